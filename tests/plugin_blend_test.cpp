// The residual blend: vector pixels with a half-precision correction (the
// CPU's own and the exact emulation), scalar pixels in single precision,
// each checked against references written from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "plugin_blend_fp16.h"
#include "pplugin/zentu_lumora_plugin.h"
#include "qimBase/qim_simd_fp16.h"
#include "taskpool/task_pool.h"

namespace {

using lumora::HalfPath;

// The nearest half-precision value of f, ties to even, infinity beyond the
// half range; written with the quantum of f's binade.
float refHalf(float f) {
    if (f != f || std::isinf(f) || f == 0.0f) return f;
    int e;
    std::frexp(f, &e);                 // |f| in [2^(e-1), 2^e)
    const int q = std::max(e - 11, -24);  // 11 significant bits; subnormals below 2^-14
    const double quantum = std::ldexp(1.0, q);
    const double r = std::nearbyint(static_cast<double>(f) / quantum) * quantum;
    if (std::fabs(r) > 65504.0) return std::copysign(std::numeric_limits<float>::infinity(), f);
    return static_cast<float>(r);
}

// Round half away from zero, saturated to int16; NaN gives 0.
int32_t refToS16(float f) {
    if (f != f) return 0;
    const float r = std::round(f);
    return r > 32767.0f ? 32767 : (r < -32768.0f ? -32768 : static_cast<int32_t>(r));
}

int32_t refVectorD(int32_t zp, int32_t r, float s) {
    const int16_t t = static_cast<int16_t>(static_cast<int16_t>(zp) + r);
    return refToS16(refHalf(refHalf(static_cast<float>(t)) * refHalf(s)));
}

int32_t refScalarD(int32_t zp, int32_t r, float s) {
    const float p = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(zp) + static_cast<uint32_t>(r))) * s;
    if (p != p) return 0;
    if (p >= 65536.0f) return 65536;
    if (p <= -65536.0f) return -65536;
    return static_cast<int32_t>(std::round(p));
}

uint8_t refBlend(int32_t b, int32_t d, int32_t a) {
    const int32_t v = std::min(255, std::max(0, b + d));
    return static_cast<uint8_t>((b * (255 - a) + v * a) / 255);
}

TEST(PluginHalf, EmulationMatchesTheHalfProduct) {
    const float scales[] = {1.0f, 0.3f, -0.0123f, 3.1f, 1e-7f, 1e-4f, 7.0f, 255000.0f, -65504.0f, 0.0f};
    const bool native = qim::cpuHasHalfArithmetic();
    for (float s : scales) {
        const float32x4_t sh = qim::roundToHalf(vdupq_n_f32(s));
        for (int32_t base = -32768; base < 32768; base += 8) {
            int16_t lanes[8], got[8];
            for (int i = 0; i < 8; ++i) lanes[i] = static_cast<int16_t>(base + i);
            vst1q_s16(got, qim::mulHalfToS16(vld1q_s16(lanes), sh));
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(got[i], refToS16(refHalf(refHalf(static_cast<float>(lanes[i])) * refHalf(s))))
                    << "t " << lanes[i] << " s " << s;
#if defined(__aarch64__)
            if (native) {  // the CPU's own instructions agree
                int16_t hw[8];
                vst1q_s16(hw, nativeMul(vld1q_s16(lanes), s));
                for (int i = 0; i < 8; ++i) ASSERT_EQ(hw[i], got[i]) << "t " << lanes[i] << " s " << s;
            }
#else
            (void)native;
#endif
        }
    }
}

TEST(PluginHalf, RoundingConversion) {
    const float in[] = {0.5f, -0.5f, 1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f, 8388609.0f, 3e9f, -3e9f,
                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                        std::numeric_limits<float>::quiet_NaN(), 1.0000001f};
    const int32_t want[] = {1, -1, 2, 3, -3, 0, 0, 8388609, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0, 1};
    static_assert(sizeof(in) / sizeof(in[0]) == sizeof(want) / sizeof(want[0]), "one answer per input");
    for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); ++i) {
        int32_t got[4];
        vst1q_s32(got, qim::cvtaS32F32(vdupq_n_f32(in[i])));
        EXPECT_EQ(got[0], want[i]) << in[i];
    }
}

// Three packed images of one size (the residual, the bokeh, the alpha).
struct BlendImages {
    int32_t w, h;
    std::vector<uint8_t> res, bok, alp;
    ZImage r{}, b{}, a{};
    BlendImages(int32_t width, int32_t height)
        : w(width), h(height), res(static_cast<size_t>(width) * height * 3), bok(res.size()),
          alp(static_cast<size_t>(width) * height) {
        auto setup = [&](ZImage &img, std::vector<uint8_t> &bytes, uint32_t fmt, int32_t pb) {
            img.fmt = fmt;
            img.w = width;
            img.h = height;
            img.data[0] = bytes.data();
            img.stride[0] = width * pb;
        };
        setup(r, res, QIM_FMT_RGB888, 3);
        setup(b, bok, QIM_FMT_RGB888, 3);
        setup(a, alp, QIM_FMT_GRAY, 1);
    }
};

// Every (b, r, a) through one form: rows are (a, q) with channel k holding
// bokeh 3q + k; residual bytes run through 0 .. 255 along the rows.
void checkAllCombinations(int32_t zp, float scale, const std::vector<int32_t> &alphas, bool vectorForm,
                          HalfPath path) {
    const float s = 255.0f * scale;
    int32_t dRef[256];
    for (int32_t r = 0; r < 256; ++r) dRef[r] = vectorForm ? refVectorD(zp, r, s) : refScalarD(zp, r, s);
    const int32_t w = vectorForm ? 256 : 7;  // all vector, or all scalar
    const int32_t rowsPerQ = vectorForm ? 1 : 37;
    const int32_t qs = 86;
    BlendImages im(w, qs * rowsPerQ);
    for (int32_t alpha : alphas) {
        for (int32_t y = 0; y < im.h; ++y) {
            const int32_t q = y / rowsPerQ, m = y % rowsPerQ;
            for (int32_t x = 0; x < w; ++x) {
                for (int k = 0; k < 3; ++k) {
                    const size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
                    im.res[i] = static_cast<uint8_t>(m * 7 + x + 85 * k);
                    im.bok[i] = static_cast<uint8_t>(3 * q + k);
                }
                im.alp[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(alpha);
            }
        }
        const std::vector<uint8_t> res0 = im.res;
        // Two bands, split off the 16-row grid.
        lumora::residualBlendRows(&im.r, &im.b, &im.a, zp, s, 0, 5, path);
        lumora::residualBlendRows(&im.r, &im.b, &im.a, zp, s, 5, im.h, path);
        for (size_t i = 0; i < im.res.size(); ++i) {
            const uint8_t want = refBlend(im.bok[i], dRef[res0[i]], alpha);
            ASSERT_EQ(im.res[i], want) << "zp " << zp << " scale " << scale << " b " << int(im.bok[i]) << " r "
                                       << int(res0[i]) << " a " << alpha << (vectorForm ? " vector" : " scalar");
        }
    }
}

struct BlendCase {
    int32_t zp;
    float scale;
    bool formsDiffer;
};

const BlendCase kBlendCases[] = {
    {-128, 0.0123f, true},
    {0, 1.0f / 255.0f, false},  // s = 1: d = r in both forms
    {-100, 0.0021f, true},
    {17, -0.0061f, true},
    {0, 1000.0f, false},  // s overflows half: d saturates, and b + d must not wrap
};

TEST(PluginBlend, FormsDifferWhereHalfPrecisionRounds) {
    for (const BlendCase &c : kBlendCases) {
        int differ = 0;
        for (int32_t r = 0; r < 256; ++r) {
            const float s = 255.0f * c.scale;
            for (int32_t b = 0; b < 256; ++b)
                differ += refBlend(b, refVectorD(c.zp, r, s), 255) != refBlend(b, refScalarD(c.zp, r, s), 255);
        }
        EXPECT_EQ(differ > 0, c.formsDiffer) << c.zp << " " << c.scale;
    }
}

TEST(PluginBlend, EveryCombinationInBothForms) {
    // Every (b, r, a) once, through the vector form as the CPU runs it; for
    // the other forms and pairs every (b, r) with the alphas that matter.
    std::vector<int32_t> allAlphas;
    for (int32_t a = 0; a < 256; ++a) allAlphas.push_back(a);
    const std::vector<int32_t> someAlphas = {0, 1, 64, 127, 128, 200, 254, 255};
    for (size_t i = 0; i < sizeof(kBlendCases) / sizeof(kBlendCases[0]); ++i) {
        const BlendCase &c = kBlendCases[i];
        checkAllCombinations(c.zp, c.scale, i == 0 ? allAlphas : someAlphas, true, HalfPath::Auto);
        checkAllCombinations(c.zp, c.scale, someAlphas, true, HalfPath::Emulated);
        checkAllCombinations(c.zp, c.scale, someAlphas, false, HalfPath::Auto);
    }
}

TEST(PluginBlend, PixelPositionChoosesTheForm) {
    // Widths around the vector length: the first 8 * floor(w / 8) pixels of
    // each row take the vector form, the rest the scalar form.
    const int32_t zp = -128;
    const float s = 255.0f * 0.0123f;
    for (int32_t w : {1, 7, 8, 9, 15, 16, 17, 31, 33}) {
        BlendImages im(w, 3);
        for (size_t i = 0; i < im.res.size(); ++i) {
            im.res[i] = static_cast<uint8_t>(i * 37 + 11);
            im.bok[i] = static_cast<uint8_t>(i * 91 + 5);
        }
        for (size_t i = 0; i < im.alp.size(); ++i) im.alp[i] = static_cast<uint8_t>(i * 53 + 200);
        const std::vector<uint8_t> res0 = im.res;
        lumora::residualBlendRows(&im.r, &im.b, &im.a, zp, s, 0, im.h, HalfPath::Auto);
        const int32_t vecEnd = w >= 8 ? w / 8 * 8 : 0;
        for (int32_t y = 0; y < im.h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    const size_t i = (static_cast<size_t>(y) * w + x) * 3 + k;
                    const int32_t d = x < vecEnd ? refVectorD(zp, res0[i], s) : refScalarD(zp, res0[i], s);
                    ASSERT_EQ(im.res[i], refBlend(im.bok[i], d, im.alp[static_cast<size_t>(y) * w + x]))
                        << "w " << w << " x " << x;
                }
    }
}

TEST(PluginBlend, SaturatingEdges) {
    // zp 0, s = 1, r = 10: d = 10, so a bokeh value of 250 gives 255.
    BlendImages im(9, 1);  // 8 vector pixels and one scalar pixel
    std::fill(im.res.begin(), im.res.end(), 10);
    std::fill(im.bok.begin(), im.bok.end(), 250);
    std::fill(im.alp.begin(), im.alp.end(), 255);
    lumora::residualBlendRows(&im.r, &im.b, &im.a, 0, 1.0f, 0, 1);
    for (uint8_t v : im.res) EXPECT_EQ(v, 255);
    // A huge scale: the correction saturates, and b + d neither wraps nor
    // overflows, in either form.
    std::fill(im.res.begin(), im.res.end(), 1);
    lumora::residualBlendRows(&im.r, &im.b, &im.a, 0, 3.0e38f, 0, 1);
    for (uint8_t v : im.res) EXPECT_EQ(v, 255);
    std::fill(im.res.begin(), im.res.end(), 1);
    lumora::residualBlendRows(&im.r, &im.b, &im.a, 0, -3.0e38f, 0, 1);
    for (uint8_t v : im.res) EXPECT_EQ(v, 0);
}

TEST(PluginBlendThreads, BandsOnTheTaskPoolMatchOneThread) {
    TaskPool *tp = taskPoolCreate(4, 0, "tuVeil", 0);
    lumora::BlendingPluginParam params;
    params.set({}, {0.0123f}, {}, {-128}, 0, nullptr, tp);
    lumora::BlendingEndPlugin threaded(nullptr), single(nullptr);
    threaded.init(params);
    params.pool = nullptr;
    single.init(params);
    BlendImages a(77, 61), b(77, 61);
    for (size_t i = 0; i < a.res.size(); ++i) {
        a.res[i] = b.res[i] = static_cast<uint8_t>(i * 37 + 11);
        a.bok[i] = b.bok[i] = static_cast<uint8_t>(i * 91 + 5);
    }
    for (size_t i = 0; i < a.alp.size(); ++i) a.alp[i] = b.alp[i] = static_cast<uint8_t>(i * 53 + 200);
    const std::vector<uint8_t> res0 = a.res;
    ASSERT_EQ(threaded.addResidualAndBlend(&a.r, &a.b, &a.a, -128, 255.0f, 0.0123f), 0);  // 4 bands of 16 rows
    ASSERT_EQ(single.addResidualAndBlend(&b.r, &b.b, &b.a, -128, 255.0f, 0.0123f), 0);
    EXPECT_EQ(a.res, b.res);
    const float s = 255.0f * 0.0123f;
    for (size_t i = 0; i < res0.size(); ++i) {
        const size_t px = i / 3;
        const int32_t d = px % 77 < 72 ? refVectorD(-128, res0[i], s) : refScalarD(-128, res0[i], s);
        ASSERT_EQ(a.res[i], refBlend(a.bok[i], d, a.alp[px])) << i;
    }
    EXPECT_EQ(single.addResidualAndBlend(&b.r, &b.b, &b.r, 0, 255.0f, 1.0f), 3);  // alpha not gray
    BlendImages small(77, 60);
    EXPECT_EQ(single.addResidualAndBlend(&b.r, &b.b, &small.a, 0, 255.0f, 1.0f), 3);  // sizes differ
    taskPoolDestroy(tp);
}

}  // namespace
