// Bilinear sample mapping shared by every table-driven resizer: which two
// source samples a destination index reads and with what weight. Single
// precision throughout, truncating conversions, so tables and rows computed
// anywhere in the library agree to the bit.
#ifndef ZENTU_QIM_RESIZE_MAP_H
#define ZENTU_QIM_RESIZE_MAP_H

#include <cmath>
#include <cstdint>

namespace qim {

struct BilinearTap {
    int32_t i0;  // first (left or upper) source index
    int32_t i1;  // second source index
    int32_t w;   // weight of i1, scaled by the unit (256 or 4096)
};

// Pixel-centred mapping of index i from a destination axis to a source axis
// of srcLen samples: s = scale (i + 0.5), t = s - 0.5, i0 = trunc(max(t, 0)),
// i1 = trunc(min(s + 0.5, srcLen - 1)), w = trunc(|t - i0| unit). i0 is also
// kept inside the axis; for exact arithmetic that never binds, and it keeps a
// rounding accident of the product from ever addressing a row past the end.
inline BilinearTap bilinearTap(float scale, int32_t i, int32_t srcLen, float unit) {
    const float top = static_cast<float>(srcLen - 1);
    const float s = scale * (static_cast<float>(i) + 0.5f);
    const float t = s - 0.5f;
    float a = t > 0.0f ? t : 0.0f;
    a = a < top ? a : top;
    float b = s + 0.5f;
    b = b < top ? b : top;
    b = b > 0.0f ? b : 0.0f;
    BilinearTap r;
    r.i0 = static_cast<int32_t>(a);
    r.i1 = static_cast<int32_t>(b);
    r.w = static_cast<int32_t>(std::fabs(t - static_cast<float>(r.i0)) * unit);
    return r;
}

// Corner-aligned mapping of the 12-bit linear resize's rows: s = scale i with
// scale = (srcLen - 1) / dstLen, both indices capped at the last sample.
inline BilinearTap cornerTap(float scale, int32_t i, int32_t srcLen, float unit) {
    const float s = scale * static_cast<float>(i);
    int32_t i0 = static_cast<int32_t>(s);
    int32_t i1 = static_cast<int32_t>(s + 1.0f);
    if (i0 > srcLen - 1) i0 = srcLen - 1;
    if (i1 > srcLen - 1) i1 = srcLen - 1;
    BilinearTap r;
    r.i0 = i0;
    r.i1 = i1;
    r.w = static_cast<int32_t>(std::fabs(s - static_cast<float>(i0)) * unit);
    return r;
}

}  // namespace qim

#endif
