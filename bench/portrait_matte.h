// A portrait-like subject matte for the labelling and filter benchmarks:
// a filled ellipse with a soft edge, hair-like strands leaving its top,
// small background islands inside it and small subject islands around it.
// Deterministic: every program that includes this builds the same frame.
#ifndef ZENTU_BENCH_PORTRAIT_MATTE_H
#define ZENTU_BENCH_PORTRAIT_MATTE_H

#include <math.h>
#include <stdint.h>

#include <vector>

namespace bench {

// Matte values 0..255 (255: subject), w x h, packed.
inline std::vector<uint8_t> portraitMatte(int w, int h) {
    std::vector<uint8_t> m(static_cast<size_t>(w) * h, 0);
    uint64_t s = 0x5DEECE66Dull;
    auto rnd = [&s](int n) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((s >> 33) % static_cast<uint64_t>(n));
    };
    auto put = [&](int x, int y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < w && y < h) m[static_cast<size_t>(y) * w + x] = v;
    };
    const double cx = w * 0.5, cy = h * 0.57, ax = w * 0.28, ay = h * 0.47;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / ax, dy = (y - cy) / ay;
            const double t = sqrt(dx * dx + dy * dy);
            // Soft edge over the outer 3 % of the radius.
            const double v = t < 0.97 ? 255.0 : (t > 1.0 ? 0.0 : 255.0 * (1.0 - t) / 0.03);
            m[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(v);
        }
    // Strands: curved, 1 or 2 pixels wide, leaving the upper half of the edge.
    for (int i = 0; i < 400; ++i) {
        double a = M_PI * (1.05 + 0.9 * rnd(1000) / 1000.0);  // upper half
        double x = cx + ax * cos(a), y = cy + ay * sin(a);
        double dir = a + (rnd(600) - 300) / 1000.0;
        const int len = 150 + rnd(450), width = 1 + rnd(2);
        const uint8_t v = static_cast<uint8_t>(200 + rnd(56));
        for (int k = 0; k < len; ++k) {
            for (int d = 0; d < width; ++d) put(static_cast<int>(x) + d, static_cast<int>(y), v);
            dir += (rnd(200) - 100) / 1500.0;
            x += cos(dir);
            y += sin(dir);
        }
    }
    // Islands: background specks in the subject, subject specks around it.
    auto disc = [&](int x0, int y0, int r, uint8_t v) {
        for (int y = -r; y <= r; ++y)
            for (int x = -r; x <= r; ++x)
                if (x * x + y * y <= r * r) put(x0 + x, y0 + y, v);
    };
    for (int i = 0; i < 1500; ++i) {
        const double a = rnd(6283) / 1000.0, t = 0.9 * rnd(1000) / 1000.0;
        disc(static_cast<int>(cx + ax * t * cos(a)), static_cast<int>(cy + ay * t * sin(a)), 1 + rnd(6),
             static_cast<uint8_t>(rnd(200)));
    }
    for (int i = 0; i < 1500; ++i) disc(rnd(w), rnd(h), 1 + rnd(5), 255);
    return m;
}

// The mask the engine labels: 255 where the matte is at most 245, else 0.
inline std::vector<uint8_t> portraitMask(int w, int h) {
    std::vector<uint8_t> m = portraitMatte(w, h);
    for (uint8_t &v : m) v = v <= 245 ? 255 : 0;
    return m;
}

}  // namespace bench

#endif
