/*
 * Paints a synthetic portrait and derives from it the matte, blurred image and focus map that go
 * with it. makeSample measures each pixel's signed distance to the person, turns it into a float
 * matte, adds strands, and composites the person over a painted background in RGB. That composite
 * is blurred twice and converted to 4:2:0 by the library. One Rng serves strands first and
 * background second, so the number and order of draws are part of the result. Lengths such as the
 * edge width and blur radius are pixels of a 3000-line frame, scaled by h / 3000 with a lower
 * limit for small frames.
 */
#include "portrait_sample.h"

#include <math.h>

#include <algorithm>

#include "zentu/qim_boxblur.h"
#include "zentu/qim_color.h"

namespace portrait {

namespace {

// Deterministic pseudo-random numbers (64-bit LCG, high bits).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    double next() {
        // Unsigned arithmetic wraps at 2^64, which is the generator's modulus, so the sequence is
        // the same on every platform.
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The top 53 bits fit a double exactly, and dividing by 2^53 gives a value from 0 up to
        // but not including 1.
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
    double range(double lo, double hi) { return lo + (hi - lo) * next(); }
};

// Stateless, so a lattice point or brick gets the same value whenever it is asked for. The casts
// make negative coordinates wrap in a defined way, and a different seed gives a separate pattern.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    return h ^ (h >> 15);
}

// Smooth value noise in [0, 1] on a lattice of `cell` pixels.
double noise(double x, double y, double cell, uint32_t seed) {
    const double fx = x / cell, fy = y / cell;
    // floor, not a plain cast, so that negative coordinates keep a fraction in [0, 1): -0.5 gives
    // cell -1 and fraction 0.5.
    const int ix = static_cast<int>(floor(fx)), iy = static_cast<int>(floor(fy));
    double tx = fx - ix, ty = fy - iy;
    // The curve 3t^2 - 2t^3 has zero slope at 0 and 1, so neighbouring cells join without a
    // visible crease.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    auto v = [&](int a, int b) { return (hash2(ix + a, iy + b, seed) & 0xFFFF) / 65535.0; };
    return (v(0, 0) * (1 - tx) + v(1, 0) * tx) * (1 - ty) + (v(0, 1) * (1 - tx) + v(1, 1) * tx) * ty;
}

// Rounds to nearest, then limits before the cast, because converting an out-of-range double to
// uint8_t is undefined: 254.6 gives 255, 300 gives 255, -3 gives 0.
uint8_t clampByte(double v) { return static_cast<uint8_t>(std::min(255.0, std::max(0.0, v + 0.5))); }

struct Ellipse {
    double cx, cy, rx, ry;
    // Approximate signed distance in pixels (negative inside).
    double dist(double x, double y) const {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        // Zero on the outline, but short along the longer axis: with rx 10 and ry 20, a point 10
        // pixels beyond the tip has scaled length 1.5 and yields 5.
        return (sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);
    }
};

// The person: head, hair cap, neck and shoulders, in frame pixels.
struct Person {
    Ellipse head, hair, neck, body;
    explicit Person(int w, int h) {
        const double cx = w * 0.5, s = h;
        // Widths also scale with the frame height, so the aspect ratio moves the person but does
        // not stretch it. At h = 3000 the head is centred at y 1080 with radii 300 and 390.
        head = {cx, s * 0.36, s * 0.10, s * 0.13};
        hair = {cx, s * 0.33, s * 0.112, s * 0.125};
        neck = {cx, s * 0.52, s * 0.045, s * 0.08};
        body = {cx, s * 1.05, s * 0.36, s * 0.46};
    }
    double dist(double x, double y) const {
        // The minimum of the distances is the union of the four shapes: negative as soon as the
        // point is inside one of them.
        return std::min(std::min(head.dist(x, y), hair.dist(x, y)), std::min(neck.dist(x, y), body.dist(x, y)));
    }
};

// Three 8-bit planes without row padding, in the order R, G, B. The ZImage records borrow the
// vectors' memory, so they must not outlive this object or a resize of p.
struct Planes {
    int w, h;
    std::vector<uint8_t> p[3];
    Planes(int w_, int h_) : w(w_), h(h_) {
        for (auto &v : p) v.assign(static_cast<size_t>(w) * h, 0);
    }
    ZImage plane(int i) {
        ZImage z{};
        z.fmt = QIM_FMT_GRAY;
        z.w = w;
        z.h = h;
        z.data[0] = p[i].data();
        z.stride[0] = w;
        return z;
    }
    ZImage rgb444() {
        ZImage z{};
        z.fmt = QIM_FMT_RGB444;
        z.w = w;
        z.h = h;
        for (int i = 0; i < 3; ++i) {
            z.data[i] = p[i].data();
            z.stride[i] = w;
        }
        return z;
    }
};

void background(Planes &bg, Rng &rng) {
    const int w = bg.w, h = bg.h;
    const double s = h / 3000.0;
    const double brick = std::max(4.0, 90 * s), mortar = std::max(1.0, 6 * s);
    for (int y = 0; y < h; ++y) {
        const double v = static_cast<double>(y) / h;
        for (int x = 0; x < w; ++x) {
            double r, g, b;
            const double n1 = noise(x, y, 240 * s + 1, 1), n2 = noise(x, y, 14 * s + 1, 2);
            if (v < 0.62) {
                // A brick wall fading into a cool evening light towards the top.
                const int row = static_cast<int>(y / brick);
                // Bricks are 2 * brick long, so shifting odd rows by brick offsets them by half a
                // length.
                const double off = (row & 1) ? brick : 0;
                const double bx = fmod(x + off, 2 * brick), by = fmod(y, brick);
                const bool joint = bx < mortar || by < mortar;
                // One hash per brick, not per pixel, gives each brick a uniform brightness factor
                // from 0.75 to 1.25.
                const double tone = 0.75 + 0.5 * (hash2(static_cast<int>((x + off) / (2 * brick)), row, 3) & 255) / 255.0;
                if (joint) {
                    r = 170; g = 165; b = 160;
                } else {
                    r = 150 * tone; g = 80 * tone; b = 60 * tone;
                }
                // 1 at the top edge, 0 where the wall ends. The blend reaches at most half: at v =
                // 0.31 sky is 0.5, so red becomes 0.75 * r + 15.
                const double sky = std::max(0.0, 1.0 - v / 0.62);
                r = r * (1 - 0.5 * sky) + 60 * 0.5 * sky;
                g = g * (1 - 0.5 * sky) + 90 * 0.5 * sky;
                b = b * (1 - 0.5 * sky) + 150 * 0.5 * sky;
            } else {
                // Leaves and grass: green noise at two scales.
                r = 40 + 50 * n1; g = 90 + 90 * n1 * n2 + 30 * n2; b = 35 + 30 * n2;
            }
            const double grain = (n2 - 0.5) * 24;
            const size_t i = static_cast<size_t>(y) * w + x;
            bg.p[0][i] = clampByte(r + grain);
            bg.p[1][i] = clampByte(g + grain);
            bg.p[2][i] = clampByte(b + grain);
        }
    }
    // Small bright lights: the blur turns them into discs.
    const int lights = 60;
    for (int k = 0; k < lights; ++k) {
        // Separate declarators are evaluated left to right, which fixes the order of the draws. As
        // arguments of a single call their order would be unspecified and the picture could change
        // between compilers.
        const double lx = rng.range(0, w), ly = rng.range(0, h * 0.6), rad = std::max(1.5, rng.range(8, 24) * s);
        const double lr = rng.range(200, 255), lg = rng.range(150, 240), lb = rng.range(60, 200);
        for (int y = std::max(0, static_cast<int>(ly - rad - 1)); y <= std::min(h - 1, static_cast<int>(ly + rad + 1)); ++y)
            for (int x = std::max(0, static_cast<int>(lx - rad - 1)); x <= std::min(w - 1, static_cast<int>(lx + rad + 1)); ++x) {
                // Opaque disc with a one-pixel ramp inside its rim: for rad 10, distance 9 gives
                // 1, 9.5 gives 0.5 and 10 gives 0.
                const double a = std::min(1.0, std::max(0.0, rad - hypot(x - lx, y - ly)));
                const size_t i = static_cast<size_t>(y) * w + x;
                // Blends over what is already stored, so a later light covers an earlier one where
                // they overlap.
                bg.p[0][i] = clampByte(bg.p[0][i] * (1 - a) + lr * a);
                bg.p[1][i] = clampByte(bg.p[1][i] * (1 - a) + lg * a);
                bg.p[2][i] = clampByte(bg.p[2][i] * (1 - a) + lb * a);
            }
    }
}

// Colour of the person at (x, y): face, hair, striped shirt.
// Points up to `t` pixels outside an outline (the soft edge) take its colour.
void personColour(const Person &p, double x, double y, double s, double t, double *r, double *g, double *b) {
    const double n = noise(x, y, 9 * s + 1, 7);
    // Head and hair overlap. Hair wins only above the hairline, 0.45 of the head's radius over its
    // centre (y 904.5 at h = 3000); below it the face is in front.
    if (p.head.dist(x, y) < t && !(p.hair.dist(x, y) < t && y < p.head.cy - p.head.ry * 0.45)) {
        *r = 222 + 20 * (n - 0.5); *g = 170 + 16 * (n - 0.5); *b = 140 + 14 * (n - 0.5);
        const double ey = p.head.cy - p.head.ry * 0.1, ex = p.head.rx * 0.4, er = std::max(1.5, p.head.rx * 0.09);
        if (hypot(x - (p.head.cx - ex), y - ey) < er || hypot(x - (p.head.cx + ex), y - ey) < er) {
            *r = 50; *g = 40; *b = 40;
        }
        const double my = p.head.cy + p.head.ry * 0.5;
        if (fabs(y - my) < std::max(1.0, p.head.ry * 0.03) && fabs(x - p.head.cx) < p.head.rx * 0.35) {
            *r = 170; *g = 70; *b = 70;
        }
    } else if (p.hair.dist(x, y) < t) {
        // Tall, narrow hash cells, 2 by 41 pixels at s = 1, make vertical streaks. The cast to int
        // comes before subtracting 32, since unsigned arithmetic would wrap; fine runs from -32 to
        // 31.
        const double fine =
            static_cast<int>(hash2(static_cast<int>(x / std::max(1.0, 2 * s)), static_cast<int>(y / (40 * s + 1)), 9) & 63) - 32;
        *r = 62 + fine * 0.6; *g = 42 + fine * 0.4; *b = 30 + fine * 0.3;
    } else if (p.neck.dist(x, y) < t && y < p.body.cy - p.body.ry * 0.98) {
        *r = 205 + 16 * (n - 0.5); *g = 155 + 12 * (n - 0.5); *b = 128 + 10 * (n - 0.5);
    } else {
        // The shirt is also the fallback for points near none of the shapes, so callers must ask
        // only about points that belong to the person. Stripes are half a period wide and shift
        // 0.6 pixels per row, which slants them.
        const double period = std::max(4.0, 36 * s);
        const bool stripe = fmod(x + y * 0.6 + 1e6, period) < period / 2;
        *r = stripe ? 235 : 40; *g = stripe ? 232 : 70; *b = stripe ? 225 : 140;
        *r += 10 * (n - 0.5); *g += 10 * (n - 0.5); *b += 10 * (n - 0.5);
    }
}

// Hair strands leaving the upper half of the hair cap: thin curved lines of
// partial coverage, drawn into the matte.
void strands(const Person &p, int w, int h, Rng &rng, std::vector<float> &matte) {
    const double s = h / 3000.0;
    // Full count from 1500 lines upwards, fewer below: 750 lines give 210, and very small frames
    // still get 24.
    const int count = std::max(24, static_cast<int>(420 * std::min(1.0, s * 2)));
    const double width = std::max(0.6, 1.1 * s);
    for (int k = 0; k < count; ++k) {
        // y grows downwards, so angles between pi and 2 pi, where the sine is negative, lie on the
        // upper half.
        const double a = M_PI * rng.range(1.08, 1.92);
        // Roots sit at 0.97 of the radius, just inside the cap, so that no gap opens between
        // strand and hair.
        double x = p.hair.cx + p.hair.rx * 0.97 * cos(a), y = p.hair.cy + p.hair.ry * 0.97 * sin(a);
        double dir = a + rng.range(-0.5, 0.5);
        const int len = static_cast<int>(rng.range(60, 300) * s) + 4;
        const float cov = static_cast<float>(rng.range(0.75, 1.0));
        for (int step = 0; step < len; ++step) {
            for (int yy = static_cast<int>(y - 2); yy <= static_cast<int>(y + 2); ++yy)
                for (int xx = static_cast<int>(x - 2); xx <= static_cast<int>(x + 2); ++xx) {
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const double d = hypot(xx + 0.5 - x, yy + 0.5 - y);
                    // Coverage is full up to width - 0.5 from the strand's centre and fades to 0
                    // at width + 0.5: at s = 1, full to 0.6 and gone at 1.6 pixels.
                    const float c = cov * static_cast<float>(std::min(1.0, std::max(0.0, width - d + 0.5)));
                    float &m = matte[static_cast<size_t>(yy) * w + xx];
                    // The maximum, not a sum: successive steps are one pixel apart and touch the
                    // same pixels repeatedly, and adding would build up coverage past cov. It also
                    // leaves the solid body at 1.
                    m = std::max(m, c);
                }
            // Small random turns accumulate into a curve, while each step moves exactly one pixel.
            // The draw happens even outside the frame, so clipping does not alter later strands.
            dir += rng.range(-0.06, 0.06);
            x += cos(dir);
            y += sin(dir);
        }
    }
}

// Blurs each colour plane as a separate gray image. On failure dst may hold only some finished
// planes, and the caller must drop it.
bool blur(Planes &src, Planes &dst, int radius, std::string *err) {
    for (int i = 0; i < 3; ++i) {
        ZImage a = src.plane(i), b = dst.plane(i);
        const int32_t rc = qimBoxBlurGray(&a, &b, radius);
        if (rc != QIM_OK) {
            *err = "the library's box blur refused the sample (code " + std::to_string(rc) + ").";
            return false;
        }
    }
    return true;
}

bool toYuv(Planes &rgb, uint32_t fmt, std::vector<uint8_t> *out, std::string *err) {
    const int w = rgb.w, h = rgb.h;
    // A full-size luma plane plus half as many chroma bytes: 64 x 48 takes 3072 + 1536 = 4608.
    // This relies on the even sizes makeSample enforces.
    out->assign(static_cast<size_t>(w) * h * 3 / 2, 0);
    ZImage src = rgb.rgb444();
    ZImage dst{};
    dst.fmt = QIM_FMT_NV21;
    dst.w = w;
    dst.h = h;
    dst.data[0] = out->data();
    dst.data[1] = out->data() + static_cast<size_t>(w) * h;
    // The chroma rows have w / 2 pairs of two bytes, hence the same stride as luma.
    dst.stride[0] = dst.stride[1] = w;
    const int32_t rc = qimColorRGB444toNV21u8V1(&src, &dst);
    if (rc != QIM_OK) {
        *err = "the library's colour conversion refused the sample (code " + std::to_string(rc) + ").";
        return false;
    }
    if (fmt == QIM_FMT_NV12)  // V, U pairs to U, V pairs
        for (size_t i = static_cast<size_t>(w) * h; i + 1 < out->size(); i += 2) std::swap((*out)[i], (*out)[i + 1]);
    return true;
}

}  // namespace

bool makeSample(int w, int h, uint32_t fmt, Frame *f, std::string *err) {
    // OR-ing the sizes leaves the low bit set if either is odd, so one test covers both.
    if (w < 64 || h < 48 || (w | h) & 1 || w > 8192 || h > 8192) {
        *err = "the built-in sample needs an even width of 64 to 8192 and an even height of 48 to 8192.";
        return false;
    }
    if (fmt != QIM_FMT_NV21 && fmt != QIM_FMT_NV12) {
        *err = "the built-in sample is NV21 or NV12.";
        return false;
    }
    *f = Frame{};
    // From here *f is already overwritten, so after a later failure it holds sizes but not a full
    // set of buffers; use it only when the result is true.
    f->w = w;
    f->h = h;
    f->fmt = fmt;
    const double s = h / 3000.0;
    Rng rng(0x5EED1234ull);
    const Person person(w, h);
    const size_t n = static_cast<size_t>(w) * h;

    // The true matte: the person's outline with a soft edge, then the strands.
    const double edge = std::max(1.0, 4.0 * s);
    std::vector<float> matte(n), coarse(n), dist(n);
    // With erode 18, coarse is 0 until 18 pixels inside the outline and 1 from 19. In the band
    // between this and the true edge the bokeh shows blurred subject.
    const double erode = std::max(2.0, 18 * s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double d = person.dist(x + 0.5, y + 0.5);
            dist[i] = static_cast<float>(d);
            // The ramp is centred on the outline: with edge 4, d = -2 gives 1, 0 gives 0.5, 1
            // gives 0.25 and 2 gives 0.
            matte[i] = static_cast<float>(std::min(1.0, std::max(0.0, 0.5 - d / edge)));
            // The renderer's matte: hard, pulled in from the edge, no strands.
            coarse[i] = static_cast<float>(std::min(1.0, std::max(0.0, -d - erode)));
        }
    // Must run before compositing, which reads the matte to decide where the person is drawn. dist
    // stays as it was, which is how strand pixels are told apart below.
    strands(person, w, h, rng, matte);

    Planes scene(w, h), src(w, h);
    background(scene, rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (matte[i] == 0) {
                for (int k = 0; k < 3; ++k) src.p[k][i] = scene.p[k][i];
                continue;
            }
            double c[3] = {70, 50, 36};  // strands: hair colour
            // Soft-edge pixels lie up to edge / 2 outside the outline. Passing edge as the
            // tolerance lets them match their own shape; with 0 they would fall through to the
            // shirt colour.
            if (dist[i] < edge) personColour(person, x + 0.5, y + 0.5, s, edge, &c[0], &c[1], &c[2]);
            for (int k = 0; k < 3; ++k) src.p[k][i] = clampByte(scene.p[k][i] * (1 - matte[i]) + c[k] * matte[i]);
        }

    // Bokeh: the whole frame blurred twice (a smoother kernel than one box),
    // the sharp subject pasted back through the coarse matte.
    const int radius = std::max(2, static_cast<int>(25 * s));
    Planes tmp(w, h), blurred(w, h);
    if (!blur(src, tmp, radius, err) || !blur(tmp, blurred, radius, err)) return false;
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            blurred.p[k][i] = clampByte(blurred.p[k][i] * (1 - coarse[i]) + src.p[k][i] * coarse[i]);
    if (!toYuv(src, fmt, &f->input, err) || !toYuv(blurred, fmt, &f->bokeh, err)) return false;

    f->matte.resize(n);
    // Starts as an inverted, empty box, so the first subject pixel sets all four sides.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t m = clampByte(255.0 * matte[static_cast<size_t>(y) * w + x]);
            f->matte[static_cast<size_t>(y) * w + x] = m;
            // Half coverage counts as subject: 0.5 becomes 127.5, which rounds to 128. Strong
            // strand pixels therefore widen the box too.
            if (m >= 128) {
                x0 = std::min(x0, x); x1 = std::max(x1, x);
                y0 = std::min(y0, y); y1 = std::max(y1, y);
            }
        }
    f->subject[0] = x0; f->subject[1] = y0; f->subject[2] = x1; f->subject[3] = y1;
    const Ellipse &hd = person.head;
    f->face[0] = static_cast<int32_t>(hd.cx - hd.rx);
    // Starts 0.6 of the radius above the centre instead of at the crown, leaving out most of the
    // hair: 846 to 1470 at h = 3000.
    f->face[1] = static_cast<int32_t>(hd.cy - hd.ry * 0.6);
    f->face[2] = static_cast<int32_t>(hd.cx + hd.rx);
    f->face[3] = static_cast<int32_t>(hd.cy + hd.ry);
    f->faceCount = 1;

    // Depth of field at a quarter of the size: in focus over the person and
    // a margin around the hair, the background further away towards the top.
    f->dofW = std::max(2, (w / 4) & ~1);
    f->dofH = std::max(2, (h / 4) & ~1);
    f->dof.resize(static_cast<size_t>(f->dofW) * f->dofH);
    const double margin = 45 * s;
    for (int y = 0; y < f->dofH; ++y)
        for (int x = 0; x < f->dofW; ++x) {
            // Maps the small pixel's centre to frame coordinates by the real ratio, as rounding to
            // even can make it differ from 4: w = 70 gives dofW 16, and x = 0 lands at 2.1875.
            const double fx = (x + 0.5) * w / f->dofW, fy = (y + 0.5) * h / f->dofH;
            const double d = person.dist(fx, fy);
            // Dividing by s makes the falloff independent of resolution. At s = 1, d = 545 and
            // mid-height this is 200 - 20 - 30 = 150. The cap of 235 keeps background distinct
            // from the in-focus 255.
            const double far = std::min(235.0, std::max(20.0, 200 - (d - margin) * 0.04 / s - 60 * (1 - fy / h)));
            f->dof[static_cast<size_t>(y) * f->dofW + x] = d < margin ? 255 : static_cast<uint8_t>(far);
        }
    return true;
}

}  // namespace portrait
