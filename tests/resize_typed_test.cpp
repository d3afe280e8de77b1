// Typed bilinear resizer (seven instances) and its exact-factor kernels
// against scalar models written from the formulas.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qimBase/qim_heap_hooks.h"
#include "qimBase/qim_resizeTemplate.h"
#include "support/log_capture.h"
#include "resize_test_util.h"
#include "zentu/qim_resize.h"

namespace {

enum class Kind { U8, S8, U16, S16, S32, U32, U16S32 };

template <typename E>
struct Inst {
    using InitFn = qimResizeBilinearState *(*)(qimMemMgr *, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                               int32_t, int32_t, int32_t);
    using ProcFn = int32_t (*)(qimResizeBilinearState *, const E *, E *, int32_t, int32_t);
    Kind kind;
    InitFn init;
    ProcFn proc;
};

const Inst<uint8_t> kU8{Kind::U8, qimResizeBilinearU8Init, qimResizeBilinearU8Process};
const Inst<int8_t> kS8{Kind::S8, qimResizeBilinearS8Init, qimResizeBilinearS8Process};
const Inst<uint16_t> kU16{Kind::U16, qimResizeBilinearU16Init, qimResizeBilinearU16Process};
const Inst<int16_t> kS16{Kind::S16, qimResizeBilinearS16Init, qimResizeBilinearS16Process};
const Inst<int32_t> kS32{Kind::S32, qimResizeBilinearS32Init, qimResizeBilinearS32Process};
const Inst<uint32_t> kU32{Kind::U32, qimResizeBilinearU32Init, qimResizeBilinearU32Process};
const Inst<uint16_t> kU16S32{Kind::U16S32, qimResizeBilinearU16S32Init, qimResizeBilinearU16S32Process};

bool is16u(Kind k) { return k == Kind::U16 || k == Kind::U16S32; }
int keyOf(Kind k, int ch) {
    int bits = (k == Kind::U8 || k == Kind::S8) ? 8 : (k == Kind::S32 || k == Kind::U32) ? 32 : 16;
    bool sgn = k == Kind::S8 || k == Kind::S16 || k == Kind::S32;
    return sgn ? -ch * (bits + 1) : ch * (bits + 1);
}

int64_t rh(int64_t a, int64_t b) { return (a + b + 1) >> 1; }
int64_t fl(int64_t v, int s) { return v >> s; }          // toward minus infinity
int64_t tr8(int64_t v) { return (v + 4) / 8; }          // toward zero
int64_t sat(Kind k, int64_t v) {
    if (k == Kind::S16) return std::min<int64_t>(32767, std::max<int64_t>(-32768, v));
    return std::min<int64_t>(65535, std::max<int64_t>(0, v));
}

template <typename E>
using PE = rt::Plane<E>;

// ---- models -----------------------------------------------------------------

template <typename E>
PE<E> modelGeneral(Kind k, const PE<E> &s, int dw, int dh) {
    const int ch = s.ch;
    PE<E> d(dw, dh, ch);
    for (int y = 0; y < dh; ++y) {
        rt::Tap ty = rt::tapOf(s.h, dh, y);
        for (int x = 0; x < dw; ++x) {
            rt::Tap tx = rt::tapOf(s.w, dw, x);
            for (int c = 0; c < ch; ++c) {
                auto H = [&](int r) { return (256 - tx.w) * int64_t(s.at(r, tx.i0, c)) + tx.w * int64_t(s.at(r, tx.i1, c)); };
                const int64_t a = H(ty.i0), b = H(ty.i1);
                const int64_t v = 256 * a + ty.w * (b - a);
                int64_t o;
                if (k == Kind::S16)
                    o = v > 0 ? (v + 32768) >> 16 : -((32768 - v) >> 16);
                else
                    o = fl(v + 32768, 16);
                d.at(y, x, c) = E(o);
            }
        }
    }
    return d;
}

template <typename E>
PE<E> modelDown2(const PE<E> &s) {
    PE<E> d(s.w / 2, s.h / 2, s.ch);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x)
            for (int c = 0; c < s.ch; ++c)
                d.at(y, x, c) = E(fl(int64_t(s.at(2 * y, 2 * x, c)) + s.at(2 * y, 2 * x + 1, c) +
                                     s.at(2 * y + 1, 2 * x, c) + s.at(2 * y + 1, 2 * x + 1, c) + 2, 2));
    return d;
}

template <typename E>
PE<E> modelDown4(const PE<E> &s, bool round) {
    PE<E> d(s.w / 4, s.h / 4, s.ch);
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x)
            for (int c = 0; c < s.ch; ++c) {
                int64_t sum = int64_t(s.at(4 * y + 1, 4 * x + 1, c)) + s.at(4 * y + 1, 4 * x + 2, c) +
                              s.at(4 * y + 2, 4 * x + 1, c) + s.at(4 * y + 2, 4 * x + 2, c);
                d.at(y, x, c) = E(fl(sum + (round ? 2 : 0), 2));
            }
    return d;
}

// 2x by rounding half-sums (the plane kernel's cascade, per channel).
template <typename E>
PE<E> modelUp2Cascade(const PE<E> &s) {
    const int W = s.w, H = s.h, ch = s.ch;
    PE<E> d(2 * W, 2 * H, ch);
    auto q = [&](int r, int x, int c, bool right) {
        int64_t a = s.at(r, x, c), b = s.at(r, x + 1, c), m = rh(a, b);
        return right ? rh(b, m) : rh(a, m);
    };
    for (int c = 0; c < ch; ++c) {
        for (int e : {0, 1}) {
            const int r = e ? H - 1 : 0, y = e ? 2 * H - 1 : 0;
            d.at(y, 0, c) = s.at(r, 0, c);
            d.at(y, 2 * W - 1, c) = s.at(r, W - 1, c);
            for (int j = 0; j + 1 < W; ++j) d.at(y, 2 * j + 1, c) = E(q(r, j, c, 0)), d.at(y, 2 * j + 2, c) = E(q(r, j, c, 1));
        }
        for (int k = 0; k + 1 < H; ++k) {
            d.at(2 * k + 1, 0, c) = s.at(k, 0, c);
            d.at(2 * k + 2, 0, c) = s.at(k + 1, 0, c);
            d.at(2 * k + 1, 2 * W - 1, c) = s.at(k, W - 1, c);
            d.at(2 * k + 2, 2 * W - 1, c) = s.at(k + 1, W - 1, c);
            for (int j = 0; j + 1 < W; ++j)
                for (int rt_ : {0, 1}) {
                    int64_t qu = q(k, j, c, rt_), ql = q(k + 1, j, c, rt_), m = rh(qu, ql);
                    d.at(2 * k + 1, 2 * j + 1 + rt_, c) = E(rh(qu, m));
                    d.at(2 * k + 2, 2 * j + 1 + rt_, c) = E(rh(ql, m));
                }
        }
    }
    return d;
}

template <typename E>
PE<E> modelUp4Typed(const PE<E> &s) {
    const int W = s.w, H = s.h, ch = s.ch;
    PE<E> d(4 * W, 4 * H, ch);
    auto lead = [&](int64_t a, int64_t b, int p) { return (4 + (8 - p) * a + p * b) / 8; };
    for (int c = 0; c < ch; ++c) {
        for (int e : {0, 1}) {
            const int r = e ? H - 1 : 0, y0 = e ? 4 * H - 2 : 0;
            for (int y = y0; y < y0 + 2; ++y) {
                d.at(y, 0, c) = d.at(y, 1, c) = E(lead(s.at(r, 0, c), s.at(r, 0, c), 0));
                d.at(y, 4 * W - 2, c) = d.at(y, 4 * W - 1, c) = E(lead(s.at(r, W - 1, c), s.at(r, W - 1, c), 0));
                for (int j = 0; j + 1 < W; ++j)
                    for (int t = 0; t < 4; ++t)
                        d.at(y, 4 * j + 2 + t, c) = E(fl((7 - 2 * t) * int64_t(s.at(r, j, c)) + (2 * t + 1) * int64_t(s.at(r, j + 1, c)) + 4, 3));
            }
        }
        for (int k = 0; k + 1 < H; ++k)
            for (int r = 0; r < 4; ++r) {
                const int y = 4 * k + 2 + r, p = 2 * r + 1;
                d.at(y, 0, c) = d.at(y, 1, c) = E(lead(s.at(k, 0, c), s.at(k + 1, 0, c), p));
                d.at(y, 4 * W - 2, c) = d.at(y, 4 * W - 1, c) = E(lead(s.at(k, W - 1, c), s.at(k + 1, W - 1, c), p));
                for (int j = 0; j + 1 < W; ++j)
                    for (int t = 0; t < 4; ++t) {
                        auto h = [&](int row) { return tr8((7 - 2 * t) * int64_t(s.at(row, j, c)) + (2 * t + 1) * int64_t(s.at(row, j + 1, c))); };
                        d.at(y, 4 * j + 2 + t, c) = E(tr8((7 - 2 * r) * h(k) + (2 * r + 1) * h(k + 1)));
                    }
            }
    }
    return d;
}

// Format 24: rows 2m and 2m + 1 from M with P (above) and B (below).
PE<uint16_t> modelUp2U16(const PE<uint16_t> &s) {
    const int W = s.w, H = s.h;
    PE<uint16_t> d(2 * W, 2 * H);
    auto q = [&](int r, int x, bool right) {
        int64_t a = s.at(r, x), b = s.at(r, x + 1), m = rh(a, b);
        return right ? rh(b, m) : rh(a, m);
    };
    for (int m = 0; m < H; ++m) {
        const int P = m == 0 ? m : m - 1, B = m == H - 1 ? m : m + 1;
        for (int half = 0; half < 2; ++half) {
            const int N = half ? B : P, y = 2 * m + half, Ec = half ? B : m;
            d.at(y, 0) = s.at(Ec, 0);
            d.at(y, 2 * W - 1) = s.at(Ec, W - 1);
            for (int j = 0; j + 1 < W; ++j)
                for (int r : {0, 1}) {
                    int64_t qm = q(m, j, r), qn = q(N, j, r);
                    d.at(y, 2 * j + 1 + r) = uint16_t(rh(qm, rh(qm, qn)));
                }
        }
    }
    return d;
}

PE<uint16_t> modelUp2U16x4(const PE<uint16_t> &s) {
    const int W = s.w, H = s.h;
    PE<uint16_t> d(2 * W, 2 * H, 4);
    for (int m = 0; m < H; ++m)
        for (int half = 0; half < 2; ++half) {
            const int N = half ? (m == H - 1 ? m : m + 1) : (m == 0 ? m : m - 1), y = 2 * m + half;
            for (int c = 0; c < 4; ++c) {
                auto M_ = [&](int x) { return int64_t(s.at(m, x, c)); };
                auto N_ = [&](int x) { return int64_t(s.at(N, x, c)); };
                d.at(y, 0, c) = uint16_t((3 * M_(0) + N_(0) + 2) >> 2);
                d.at(y, 2 * W - 1, c) = uint16_t((3 * M_(W - 1) + N_(W - 1) + 2) >> 2);
                for (int j = 0; j + 1 < W; ++j) {
                    d.at(y, 2 * j + 1, c) = uint16_t((9 * M_(j) + 3 * M_(j + 1) + 3 * N_(j) + N_(j + 1) + 8) >> 4);
                    d.at(y, 2 * j + 2, c) = uint16_t((3 * M_(j) + 9 * M_(j + 1) + N_(j) + 3 * N_(j + 1) + 8) >> 4);
                }
            }
        }
    return d;
}

// Formats 24 and 22: quarter-pixel phases, two saturated passes.
template <typename E>
PE<E> modelUp4Phase(Kind k, const PE<E> &s) {
    const int W = s.w, H = s.h;
    static const int ph[4][3] = {{3, 5, 0}, {1, 7, 0}, {0, 7, 1}, {0, 5, 3}};
    PE<E> d(4 * W, 4 * H);
    auto hp = [&](int r, int x) {
        const int j = x / 4, t = x % 4, jm = std::max(j - 1, 0), jp = std::min(j + 1, W - 1);
        return sat(k, fl(ph[t][0] * int64_t(s.at(r, jm)) + ph[t][1] * int64_t(s.at(r, j)) + ph[t][2] * int64_t(s.at(r, jp)) + 4, 3));
    };
    for (int y = 0; y < 4 * H; ++y) {
        const int m = y / 4, r = y % 4, mm = std::max(m - 1, 0), mp = std::min(m + 1, H - 1);
        for (int x = 0; x < 4 * W; ++x)
            d.at(y, x) = E(sat(k, fl(ph[r][0] * hp(mm, x) + ph[r][1] * hp(m, x) + ph[r][2] * hp(mp, x) + 4, 3)));
    }
    return d;
}

// What one Process over the whole image gives, and whether a state without
// tables declines (4).
template <typename E>
PE<E> model(Kind k, const PE<E> &s, int dw, int dh, uint32_t fmt, bool *declines) {
    const int ch = s.ch, key = keyOf(k, ch);
    *declines = false;
    const bool twoPlane = fmt == 17 || fmt == 18;
    const int sw = s.w, sh = s.h;
    const bool noDownKernel = key == 27 || key == 36 || key == 51 || key == -51 || key == -68;
    if (sw == dw && sh == dh) return s;
    if (!twoPlane) {
        if (sh == 2 * dh && sw >= 16 && sw == 2 * dw) {
            if (!noDownKernel) return modelDown2(s);
            *declines = true;
        } else if (sh == 4 * dh && sw >= 16 && sw == 4 * dw) {
            if (!noDownKernel) return modelDown4(s, (is16u(k) && (ch == 1 || ch == 4)) || (k == Kind::S16 && ch == 1));
            *declines = true;
        } else if (dh == 2 * sh && sw >= 8 && dw == 2 * sw) {
            if constexpr (std::is_same<E, uint16_t>::value) {
                if (is16u(k) && ch == 4 && (fmt == 52 || fmt == 53 || fmt == 16387)) return modelUp2U16x4(s);
                if (is16u(k) && ch == 1 && fmt == 24) return modelUp2U16(s);
            }
            if ((k == Kind::U8 && ch == 1) || k == Kind::S8 || k == Kind::S32 || k == Kind::U32) return modelUp2Cascade(s);
            *declines = true;
        } else if (dh == 4 * sh && sw >= 8 && dw == 4 * sw) {
            if constexpr (std::is_same<E, uint16_t>::value || std::is_same<E, int16_t>::value) {
                if (is16u(k) && ch == 1 && fmt == 24) return modelUp4Phase(k, s);
                if (k == Kind::S16 && ch == 1 && fmt == 22) return modelUp4Phase(k, s);
            }
            if ((k == Kind::U8 && ch == 1) || k == Kind::S8 || k == Kind::S32 || k == Kind::U32 || sh == 1)
                return modelUp4Typed(s);
            *declines = true;
        }
    }
    return modelGeneral(k, s, dw, dh);
}

template <typename E>
void checkCase(const Inst<E> &in, int sw, int sh, int dw, int dh, int ch, uint32_t fmt, std::mt19937 &rng) {
    PE<E> s(sw, sh, ch);
    s.fillRandom(rng);
    bool declines;
    const PE<E> m = model(in.kind, s, dw, dh, fmt, &declines);
    PE<E> d(dw, dh, ch);
    qimResizeBilinearState *st = in.init(nullptr, sw, sh, s.strideBytes(), dw, dh, d.strideBytes(), int32_t(fmt), ch, 0);
    ASSERT_NE(st, nullptr);
    int32_t r = in.proc(st, s.buf.data(), d.buf.data(), 0, dh);
    qimResizeBilinearGenericUnInit(st);
    ASSERT_EQ(r, declines ? QIM_ERR_UNSUPPORTED : QIM_OK)
        << "kind " << int(in.kind) << " " << sw << "x" << sh << " -> " << dw << "x" << dh << " ch " << ch;
    if (declines) {
        st = in.init(nullptr, sw, sh, s.strideBytes(), dw, dh, d.strideBytes(), int32_t(fmt), ch, 1);
        ASSERT_NE(st, nullptr);
        ASSERT_EQ(in.proc(st, s.buf.data(), d.buf.data(), 0, dh), QIM_OK);
        qimResizeBilinearGenericUnInit(st);
    }
    ASSERT_TRUE(rt::samePixels(d, m)) << "kind " << int(in.kind) << " " << sw << "x" << sh << " -> " << dw << "x"
                                      << dh << " ch " << ch << " fmt " << fmt;
    ASSERT_TRUE(d.guardsIntact());
}

template <typename E>
void sweepInstance(const Inst<E> &in, std::initializer_list<uint32_t> fmts) {
    std::mt19937 rng(100 + int(in.kind));
    for (uint32_t fmt : fmts)
        for (int ch : {1, 3, 4})
            for (int w : {8, 9, 15, 16, 17, 23, 33, 40}) {
                const int h = 1 + int(rng() % 5);
                checkCase(in, w, h, 2 * w, 2 * h, ch, fmt, rng);
                checkCase(in, w, h, 4 * w, 4 * h, ch, fmt, rng);
                checkCase(in, w, h, w, h, ch, fmt, rng);
                checkCase(in, 2 * w, 2 * h, w, h, ch, fmt, rng);
                checkCase(in, 4 * w, 4 * h, w, h, ch, fmt, rng);
                checkCase(in, w, h, 1 + int(rng() % 50), 1 + int(rng() % 12), ch, fmt, rng);
                checkCase(in, 2 * w, 2 * h + 1, w, h, ch, fmt, rng);  // no exact ratio
            }
}

// The column table (weights, x0, x1), built four columns a vector, against
// the mapping written from the formula: widths around the vector steps,
// reductions, enlargements and the largest widths, where single precision
// rounds the positions.
TEST(ResizeTyped, ColumnTableMatchesTheMapping) {
    const int pairs[][2] = {{1, 1},     {1, 9},     {7, 3},      {9, 8},       {16, 15},    {17, 33},
                            {100, 7},   {640, 17},  {4000, 1800}, {512, 2400}, {2400, 512}, {32760, 32759},
                            {3, 32760}, {32760, 5}, {1000, 4032}, {4095, 8191}};
    for (auto &p : pairs) {
        uint16_t *t = qimResizeTypedXTable(nullptr, p[0], p[1]);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < p[1]; ++i) {
            const rt::Tap tap = rt::tapOf(p[0], p[1], i);
            ASSERT_EQ(t[i], tap.w) << p[0] << " -> " << p[1] << " column " << i;
            ASSERT_EQ(t[p[1] + i], tap.i0) << p[0] << " -> " << p[1] << " column " << i;
            ASSERT_EQ(t[2 * p[1] + i], tap.i1) << p[0] << " -> " << p[1] << " column " << i;
        }
        qimMemFree(nullptr, t);
    }
}

TEST(ResizeTyped, InstancesMatchModel) {
    sweepInstance(kU8, {QIM_FMT_GRAY, QIM_FMT_NV21});
    sweepInstance(kS8, {QIM_FMT_GRAY});
    sweepInstance(kU16, {QIM_FMT_U16, 52, 0});
    sweepInstance(kS16, {QIM_FMT_S16, 0});
    sweepInstance(kS32, {QIM_FMT_S32});
    sweepInstance(kU32, {QIM_FMT_U32});
    sweepInstance(kU16S32, {QIM_FMT_U16, 16387, 0});
}

// The general path alone over random sizes, widths to 80.
TEST(ResizeTyped, GeneralPathAcrossSizes) {
    std::mt19937 rng(5);
    for (int sw = 1; sw <= 80; sw += 3)
        for (int dw = 1; dw <= 80; dw += 5) {
            const int sh = 1 + int(rng() % 7), dh = 1 + int(rng() % 7), ch = (rng() % 2) ? 1 : 3;
            checkCase(kU8, sw, sh, dw, dh, ch, QIM_FMT_NV12, rng);
            checkCase(kS16, sw, sh, dw, dh, ch, QIM_FMT_NV12, rng);
            checkCase(kU32, sw, sh, dw, dh, ch, QIM_FMT_NV12, rng);
        }
}

// The byte instance's general path with 1, 3 and 4 channels at sizes that
// reach each gather (blocks of 16 and of 8 pixels, windows of 1 to 4
// registers, steep reductions and narrow sources one pixel at a time) and
// the vertical blend of up to five rows from one pair of sums (and more
// rows than that between two source rows); widths around the vector
// lengths. The source buffer ends with its last row, so a read past it shows
// under the address sanitizer; bands on one state and on fresh states, in
// any order, give the whole image.
TEST(ResizeTyped, ByteChannelsMatchTheModelOverSizesPitchesAndBands) {
    const int sizes[][4] = {
        {120, 30, 26, 7},  {300, 9, 50, 4},  {450, 6, 50, 3},  {100, 12, 77, 9}, {160, 10, 64, 7},
        {200, 8, 64, 5},   {40, 8, 100, 37}, {33, 7, 155, 33}, {20, 5, 140, 35}, {17, 4, 25, 9},
        {15, 5, 40, 11},   {16, 3, 48, 9},   {22, 3, 7, 2},    {25, 3, 8, 2},    {28, 3, 9, 2},
        {46, 3, 15, 2},    {49, 3, 16, 2},   {52, 3, 17, 2},   {94, 3, 31, 2},   {100, 3, 33, 5},
        {230, 5, 64, 3},   {250, 4, 64, 3},
    };
    std::mt19937 rng(77);
    for (int ch : {1, 3, 4})
        for (auto &z : sizes)
            for (int pad : {0, 5}) {
                PE<uint8_t> s(z[0], z[1], ch, pad);
                s.fillRandom(rng);
                const PE<uint8_t> m = modelGeneral(Kind::U8, s, z[2], z[3]);
                std::vector<uint8_t> packed(static_cast<size_t>(s.stride) * (z[1] - 1) + z[0] * ch);
                std::copy(s.buf.begin(), s.buf.begin() + static_cast<ptrdiff_t>(packed.size()), packed.begin());
                auto make = [&](const PE<uint8_t> &d) {
                    return qimResizeBilinearU8Init(nullptr, z[0], z[1], s.strideBytes(), z[2], z[3], d.strideBytes(),
                                                   QIM_FMT_NV12, ch, 0);
                };
                const std::string what = std::to_string(z[0]) + "x" + std::to_string(z[1]) + " -> " +
                                         std::to_string(z[2]) + "x" + std::to_string(z[3]) + " ch " +
                                         std::to_string(ch) + " pad " + std::to_string(pad);
                // One state, bands in order.
                PE<uint8_t> d(z[2], z[3], ch, 3);
                qimResizeBilinearState *st = make(d);
                ASSERT_NE(st, nullptr) << what;
                for (int a = 0; a < z[3];) {
                    const int b = std::min(z[3], a + 1 + int(rng() % 6));
                    ASSERT_EQ(qimResizeBilinearU8Process(st, packed.data(), d.row(a), a, b), QIM_OK) << what;
                    a = b;
                }
                qimResizeBilinearGenericUnInit(st);
                EXPECT_TRUE(rt::samePixels(d, m)) << what;
                EXPECT_TRUE(d.guardsIntact()) << what;
                // Fresh states, bands in random order.
                PE<uint8_t> e(z[2], z[3], ch, 3);
                for (auto band : rt::randomBands(z[3], 1, rng)) {
                    st = make(e);
                    ASSERT_EQ(qimResizeBilinearU8Process(st, packed.data(), e.row(band.first), band.first,
                                                         band.second),
                              QIM_OK)
                        << what;
                    qimResizeBilinearGenericUnInit(st);
                }
                EXPECT_TRUE(rt::samePixels(e, m)) << what << " random bands";
            }
}

// ---- worked values -----------------------------------------------------------

TEST(ResizeTyped, WorkedValues) {
    // 2x reduction of the block 1, 2, 3, 4 -> 3; S8 -1, -2, -3, -4 -> -2.
    PE<uint8_t> a(16, 2), ad(8, 1);
    PE<int8_t> b(16, 2), bd(8, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x) a.at(y, x) = uint8_t(1 + 2 * y + (x & 1)), b.at(y, x) = int8_t(-a.at(y, x));
    auto *st = qimResizeBilinearU8Init(nullptr, 16, 2, a.stride, 8, 1, ad.stride, QIM_FMT_GRAY, 1, 0);
    ASSERT_EQ(qimResizeBilinearU8Process(st, a.buf.data(), ad.buf.data(), 0, 1), 0);
    qimResizeBilinearGenericUnInit(st);
    st = qimResizeBilinearS8Init(nullptr, 16, 2, b.stride, 8, 1, bd.stride, QIM_FMT_GRAY, 1, 0);
    ASSERT_EQ(qimResizeBilinearS8Process(st, b.buf.data(), bd.buf.data(), 0, 1), 0);
    qimResizeBilinearGenericUnInit(st);
    EXPECT_EQ(ad.at(0, 0), 3);
    EXPECT_EQ(bd.at(0, 0), -2);

    // Centre 1, 2, 2, 2 of a 4x4 block: U8 truncates to 1, U16 rounds to 2.
    PE<uint8_t> c(16, 4), cd(4, 1);
    PE<uint16_t> e(16, 4), ed(4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x) c.at(y, x) = 2, e.at(y, x) = 2;
    c.at(1, 1) = 1, e.at(1, 1) = 1;
    st = qimResizeBilinearU8Init(nullptr, 16, 4, c.stride, 4, 1, cd.stride, QIM_FMT_GRAY, 1, 0);
    ASSERT_EQ(qimResizeBilinearU8Process(st, c.buf.data(), cd.buf.data(), 0, 1), 0);
    qimResizeBilinearGenericUnInit(st);
    st = qimResizeBilinearU16Init(nullptr, 16, 4, e.strideBytes(), 4, 1, ed.strideBytes(), QIM_FMT_U16, 1, 0);
    ASSERT_EQ(qimResizeBilinearU16Process(st, e.buf.data(), ed.buf.data(), 0, 1), 0);
    qimResizeBilinearGenericUnInit(st);
    EXPECT_EQ(cd.at(0, 0), 1);
    EXPECT_EQ(ed.at(0, 0), 2);

    // S32 4x enlargement edge rows of -3: interior -3, the outer columns -2.
    PE<int32_t> f(8, 1), fd(32, 4);
    for (int x = 0; x < 8; ++x) f.at(0, x) = -3;
    auto *s32 = qimResizeBilinearS32Init(nullptr, 8, 1, f.strideBytes(), 32, 4, fd.strideBytes(), QIM_FMT_S32, 1, 0);
    ASSERT_EQ(qimResizeBilinearS32Process(s32, f.buf.data(), fd.buf.data(), 0, 4), 0);
    qimResizeBilinearGenericUnInit(s32);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(fd.at(y, 0), -2);
        EXPECT_EQ(fd.at(y, 1), -2);
        EXPECT_EQ(fd.at(y, 10), -3);
        EXPECT_EQ(fd.at(y, 31), -2);
    }
}

TEST(ResizeTyped, S16RoundsHalfAwayFromZero) {
    // One sum of -128 (-0.5 x 256) with weight 0 gives -1; +128 gives 1; the
    // extreme -32768 x 256 stays -32768. Vector blocks and scalar tail alike.
    for (uint32_t n : {1u, 4u, 9u}) {
        std::vector<int32_t> top(n, -128), bot(n, 999);
        std::vector<int16_t> out(n);
        qimResizeTypedVRowS16(top.data(), bot.data(), out.data(), n, 0);
        for (auto v : out) EXPECT_EQ(v, -1);
        std::fill(top.begin(), top.end(), 128);
        qimResizeTypedVRowS16(top.data(), bot.data(), out.data(), n, 0);
        for (auto v : out) EXPECT_EQ(v, 1);
        std::fill(top.begin(), top.end(), -32768 * 256);
        std::fill(bot.begin(), bot.end(), -32768 * 256);
        qimResizeTypedVRowS16(top.data(), bot.data(), out.data(), n, 255);
        for (auto v : out) EXPECT_EQ(v, -32768);
        // Extremes apart: the partial products leave 32 bits, the sum does not.
        std::fill(top.begin(), top.end(), -32768 * 256);
        std::fill(bot.begin(), bot.end(), 32767 * 256);
        qimResizeTypedVRowS16(top.data(), bot.data(), out.data(), n, 255);
        const int64_t v = 256LL * (-32768 * 256) + 255LL * (32767LL * 256 + 32768LL * 256);
        for (auto o : out) EXPECT_EQ(o, v > 0 ? (v + 32768) >> 16 : -((32768 - v) >> 16));
    }
    // Samples all -32768 through the general path.
    PE<int16_t> s(5, 3), d(7, 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) s.at(y, x) = -32768;
    auto *st = qimResizeBilinearS16Init(nullptr, 5, 3, s.strideBytes(), 7, 4, d.strideBytes(), QIM_FMT_S16, 1, 0);
    ASSERT_EQ(qimResizeBilinearS16Process(st, s.buf.data(), d.buf.data(), 0, 4), 0);
    qimResizeBilinearGenericUnInit(st);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) ASSERT_EQ(d.at(y, x), -32768);
}

// ---- errors ---------------------------------------------------------------------

TEST(ResizeTyped, RefusesBadArguments) {
    EXPECT_EQ(qimResizeBilinearU8Init(nullptr, 0, 4, 4, 4, 4, 4, QIM_FMT_GRAY, 1, 0), nullptr);
    EXPECT_EQ(qimResizeBilinearU8Init(nullptr, 4, 4, 4, 32761, 4, 32761, QIM_FMT_GRAY, 1, 0), nullptr);
    PE<uint8_t> s(20, 6, 2), d(10, 3, 2);
    auto *st = qimResizeBilinearU8Init(nullptr, 20, 6, s.stride, 10, 3, d.stride, QIM_FMT_GRAY, 2, 1);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(qimResizeBilinearU8Process(st, s.buf.data(), d.buf.data(), 0, 3), QIM_ERR_UNSUPPORTED);
    qimResizeBilinearGenericUnInit(st);
    st = qimResizeBilinearU8Init(nullptr, 20, 6, s.stride, 10, 3, d.stride, QIM_FMT_GRAY, 1, 0);
    EXPECT_EQ(qimResizeBilinearU8Process(nullptr, s.buf.data(), d.buf.data(), 0, 3), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeBilinearU8Process(st, nullptr, d.buf.data(), 0, 3), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeBilinearU8Process(st, s.buf.data(), d.buf.data(), 0, 4), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeBilinearU8Process(st, s.buf.data(), d.buf.data(), -1, 2), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeBilinearU8Process(st, s.buf.data(), d.buf.data(), 2, 1), QIM_ERR_PARAM);
    EXPECT_EQ(qimResizeBilinearU8Process(st, s.buf.data(), d.buf.data(), 2, 2), QIM_OK);
    qimResizeBilinearGenericUnInit(st);
    for (int y = 0; y < 3; ++y) ASSERT_EQ(d.row(y)[0], PE<uint8_t>::marker());
    EXPECT_TRUE(d.guardsIntact());
    qimResizeBilinearGenericUnInit(nullptr);
}

// A U8 three-channel band [e - 4, e) of a 4x enlargement declines without
// writing; a U16 edge-only band is served.
TEST(ResizeTyped, FourTimesDeclinesBeforeWriting) {
    std::mt19937 rng(3);
    PE<uint8_t> s(8, 3, 3), d(32, 12, 3);
    s.fillRandom(rng);
    auto *st = qimResizeBilinearU8Init(nullptr, 8, 3, s.stride, 32, 12, d.stride, QIM_FMT_RGB888, 3, 0);
    EXPECT_EQ(qimResizeBilinearU8Process(st, s.buf.data(), d.row(8), 8, 12), QIM_ERR_UNSUPPORTED);
    qimResizeBilinearGenericUnInit(st);
    for (int y = 0; y < 12; ++y) ASSERT_EQ(d.row(y)[0], PE<uint8_t>::marker());
    EXPECT_TRUE(d.guardsIntact());
}

// Each allocation of Init failing in turn: the state (silent), the column
// table, the first and the second row buffer (one line each); null every
// time, and nothing left behind.
TEST(ResizeTyped, InitReleasesEverythingWhenMemoryIsShort) {
    const char *expected[] = {nullptr, "./../../src/qimBase/qim_resizeTemplate.h 1510 ptr=",
                              "./../../src/qimBase/qim_resizeTemplate.h 1518 ptr=",
                              "./../../src/qimBase/qim_resizeTemplate.h 1519 ptr="};
    for (long at = 0; at < 4; ++at) {
        ztest::LogCapture log;
        qim::setHeapFailAt(at);
        EXPECT_EQ(qimResizeBilinearU16Init(nullptr, 30, 20, 60, 47, 13, 94, QIM_FMT_U16, 3, 0), nullptr);
        qim::setHeapFailAt(-1);
        const auto texts = log.texts();
        if (!expected[at]) {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(expected[at], 0), 0u) << texts[0];
    }
}

// ---- bands --------------------------------------------------------------------------

// First destination row a band's dst addresses: start, rounded down to the
// row pairs (groups of four) of an exact 2x (4x) enlargement that a fast path
// serves.
int bandBase(int sw, int sh, int dw, int dh, uint32_t fmt, int start) {
    if (fmt == QIM_FMT_NV12 || fmt == QIM_FMT_NV21 || sw < 8) return start;
    if (dh == 2 * sh && dw == 2 * sw) return start & ~1;
    if (dh == 4 * sh && dw == 4 * sw) return start & ~3;
    return start;
}

// A band of an exact enlargement written into a buffer that holds only the
// band's rounded rows, dst at its first row, with guard elements before and
// after: every rounded row is written as one whole-image call writes it and
// nothing outside. A state without tables that declines (4) is retried with
// tables, as the image workers do.
template <typename E>
void checkBandBuffer(const Inst<E> &in, int sw, int sh, int factor, int ch, uint32_t fmt,
                     std::initializer_list<std::pair<int, int>> bands, std::mt19937 &rng) {
    const int dw = factor * sw, dh = factor * sh;
    PE<E> s(sw, sh, ch);
    s.fillRandom(rng);
    auto process = [&](E *dst, int stride, int a, int b) -> int32_t {
        int32_t r = QIM_ERR_UNSUPPORTED;
        for (int force = 0; force < 2 && r != QIM_OK; ++force) {
            qimResizeBilinearState *st = in.init(nullptr, sw, sh, s.strideBytes(), dw, dh,
                                                 stride * int(sizeof(E)), int32_t(fmt), ch, force);
            if (!st) return QIM_ERR_NULLPTR;
            r = in.proc(st, s.buf.data(), dst, a, b);
            qimResizeBilinearGenericUnInit(st);
        }
        return r;
    };
    PE<E> whole(dw, dh, ch);
    ASSERT_EQ(process(whole.row(0), whole.stride, 0, dh), QIM_OK);
    const int stride = dw * ch + 3, guard = 2 * stride;
    for (auto [a, b] : bands) {
        SCOPED_TRACE("kind " + std::to_string(int(in.kind)) + " x" + std::to_string(factor) + " ch " +
                     std::to_string(ch) + " fmt " + std::to_string(fmt) + " band [" + std::to_string(a) + ", " +
                     std::to_string(b) + ")");
        const int mask = factor == 2 ? ~1 : ~3, s0 = a & mask, s1 = b & mask;
        const int rows = std::max(0, s1 - s0);
        std::vector<E> buf(static_cast<size_t>(2 * guard + rows * stride), PE<E>::marker());
        E *dst = buf.data() + guard;
        ASSERT_EQ(process(dst, stride, a, b), QIM_OK);
        for (int i = 0; i < guard; ++i) {
            ASSERT_EQ(buf[i], PE<E>::marker()) << "before dst, element " << i;
            ASSERT_EQ(buf[buf.size() - 1 - i], PE<E>::marker()) << "after the band, element " << i;
        }
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const E want = x < dw * ch ? whole.row(s0 + y)[x] : PE<E>::marker();
                ASSERT_EQ(dst[y * stride + x], want) << "row " << s0 + y << " element " << x;
            }
    }
}

TEST(ResizeTyped, EnlargementBandsWriteTheirRoundedRowsFromDst) {
    std::mt19937 rng(31);
    const auto two = {std::pair{1, 8}, {2, 8}, {3, 9}, {0, 16}, {6, 16}, {14, 16}, {0, 2}, {4, 6}, {1, 2}, {7, 15}};
    const auto four = {std::pair{1, 4}, {5, 13}, {4, 8}, {8, 16}, {12, 16}, {0, 16}, {3, 9}, {13, 16}, {2, 3},
                       {4, 12}};
    for (int ch : {1, 3, 4}) {
        checkBandBuffer(kU8, 9, 8, 2, ch, QIM_FMT_GRAY, two, rng);
        checkBandBuffer(kU8, 9, 4, 4, ch, QIM_FMT_GRAY, four, rng);
        checkBandBuffer(kS8, 9, 8, 2, ch, QIM_FMT_GRAY, two, rng);
        checkBandBuffer(kS8, 9, 4, 4, ch, QIM_FMT_GRAY, four, rng);
        checkBandBuffer(kS32, 8, 8, 2, ch, QIM_FMT_S32, two, rng);
        checkBandBuffer(kS32, 8, 4, 4, ch, QIM_FMT_S32, four, rng);
        checkBandBuffer(kU32, 10, 8, 2, ch, QIM_FMT_U32, two, rng);
        checkBandBuffer(kU32, 10, 4, 4, ch, QIM_FMT_U32, four, rng);
        checkBandBuffer(kU16, 8, 8, 2, ch, 0, two, rng);
        checkBandBuffer(kU16, 8, 4, 4, ch, 0, four, rng);
        checkBandBuffer(kS16, 8, 8, 2, ch, 0, two, rng);
        checkBandBuffer(kS16, 8, 4, 4, ch, 0, four, rng);
    }
    // The format-keyed 16-bit enlargers.
    checkBandBuffer(kU16, 9, 8, 2, 1, QIM_FMT_U16, two, rng);
    checkBandBuffer(kU16, 9, 4, 4, 1, QIM_FMT_U16, four, rng);
    checkBandBuffer(kU16, 8, 8, 2, 4, 52, two, rng);
    checkBandBuffer(kU16S32, 8, 8, 2, 4, 16387, two, rng);
    checkBandBuffer(kU16S32, 9, 4, 4, 1, QIM_FMT_U16, four, rng);
    checkBandBuffer(kS16, 9, 4, 4, 1, QIM_FMT_S16, four, rng);
    // Rows several vector blocks wide.
    checkBandBuffer(kU8, 41, 8, 2, 1, QIM_FMT_GRAY, two, rng);
    checkBandBuffer(kU8, 33, 4, 4, 1, QIM_FMT_GRAY, four, rng);
    // A one-row source: every row of a 4x band is an edge row.
    checkBandBuffer(kU8, 12, 1, 4, 1, QIM_FMT_GRAY, {std::pair{0, 4}, {1, 4}, {0, 3}}, rng);
    checkBandBuffer(kS32, 12, 1, 2, 3, QIM_FMT_S32, {std::pair{0, 2}, {1, 2}}, rng);
}

// Any tiling of [0, dstH), odd and empty bands included, on one state in
// random order and on one state per band at once, equals one whole band.
template <typename E>
void checkBands(const Inst<E> &in, int sw, int sh, int dw, int dh, int ch, uint32_t fmt, std::mt19937 &rng) {
    PE<E> s(sw, sh, ch);
    s.fillRandom(rng);
    PE<E> whole(dw, dh, ch);
    auto run = [&](PE<E> &d, int a, int b, qimResizeBilinearState *shared) {
        qimResizeBilinearState *st =
            shared ? shared : in.init(nullptr, sw, sh, s.strideBytes(), dw, dh, d.strideBytes(), int32_t(fmt), ch, 0);
        E *at = d.row(bandBase(sw, sh, dw, dh, fmt, a));
        int32_t r = in.proc(st, s.buf.data(), at, a, b);
        if (!shared) qimResizeBilinearGenericUnInit(st);
        if (r != QIM_OK) {
            st = in.init(nullptr, sw, sh, s.strideBytes(), dw, dh, d.strideBytes(), int32_t(fmt), ch, 1);
            r = in.proc(st, s.buf.data(), at, a, b);
            qimResizeBilinearGenericUnInit(st);
        }
        return r;
    };
    ASSERT_EQ(run(whole, 0, dh, nullptr), 0);
    for (int trial = 0; trial < 3; ++trial) {
        std::uniform_int_distribution<int> cut(0, dh);
        std::vector<int> cuts{0, dh, cut(rng), cut(rng), cut(rng), cut(rng)};
        std::sort(cuts.begin(), cuts.end());
        std::vector<std::pair<int, int>> bands;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) bands.emplace_back(cuts[i], cuts[i + 1]);
        std::shuffle(bands.begin(), bands.end(), rng);
        PE<E> seq(dw, dh, ch), par(dw, dh, ch);
        qimResizeBilinearState *st =
            in.init(nullptr, sw, sh, s.strideBytes(), dw, dh, seq.strideBytes(), int32_t(fmt), ch, 1);
        for (auto [a, b] : bands)
            ASSERT_EQ(in.proc(st, s.buf.data(), seq.row(bandBase(sw, sh, dw, dh, fmt, a)), a, b), 0);
        qimResizeBilinearGenericUnInit(st);
        std::vector<std::thread> ts;
        for (auto [a, b] : bands) ts.emplace_back([&, a = a, b = b] { run(par, a, b, nullptr); });
        for (auto &t : ts) t.join();
        ASSERT_TRUE(rt::samePixels(seq, whole)) << sw << "x" << sh << " -> " << dw << "x" << dh << " ch " << ch;
        ASSERT_TRUE(rt::samePixels(par, whole)) << sw << "x" << sh << " -> " << dw << "x" << dh << " ch " << ch;
        ASSERT_TRUE(seq.guardsIntact() && par.guardsIntact());
    }
}

TEST(ResizeTypedThreads, BandTilingsEqualOneBand) {
    std::mt19937 rng(21);
    for (int ch : {1, 3, 4}) {
        checkBands(kU8, 9, 6, 18, 12, ch, QIM_FMT_GRAY, rng);
        checkBands(kU8, 9, 6, 36, 24, ch, QIM_FMT_GRAY, rng);
        checkBands(kU8, 34, 14, 17, 7, ch, QIM_FMT_GRAY, rng);
        checkBands(kU8, 13, 9, 29, 17, ch, QIM_FMT_GRAY, rng);
        checkBands(kS8, 9, 5, 36, 20, ch, QIM_FMT_GRAY, rng);
        checkBands(kS32, 10, 5, 20, 10, ch, QIM_FMT_S32, rng);
        checkBands(kU16, 8, 5, 32, 20, ch, QIM_FMT_U16, rng);
        checkBands(kU16, 8, 5, 16, 10, ch, 52, rng);
        checkBands(kS16, 8, 5, 32, 20, ch, QIM_FMT_S16, rng);
        checkBands(kU16S32, 64, 20, 16, 5, ch, QIM_FMT_U16, rng);
    }
}

}  // namespace
