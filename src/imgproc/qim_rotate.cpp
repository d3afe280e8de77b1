// Rotation by multiples of 90 degrees. Samples of E bytes (1 gray, 2 chroma
// pair, 3 packed pixel) move whole, through the row kernels the engine's
// rotation shares.
#include "imgproc/qim_rotate.h"

#include "imgproc/qim_plane_view.h"
#include "qimBase/qim_rotate_kernels.h"
#include "zentu/qim_rotate.h"

namespace {

enum class Turn { Cw, Ccw, Half, None };

Turn turnOf(int32_t angle) {
    switch (angle) {
        case 90:
        case -270:
            return Turn::Cw;
        case 270:
        case -90:
            return Turn::Ccw;
        case 180:
        case -180:
            return Turn::Half;
        default:
            return Turn::None;
    }
}

inline bool quarter(Turn t) { return t == Turn::Cw || t == Turn::Ccw; }

// A plane that can be read or written over w x h elements of E bytes.
bool planeFits(const ZImage &img, int E) {
    return img.data[0] && img.w >= 1 && img.h >= 1 && img.stride[0] >= static_cast<int64_t>(img.w) * E;
}

bool sizesFit(const ZImage &dst, const ZImage &src, Turn t) {
    return quarter(t) ? dst.w == src.h && dst.h == src.w : dst.w == src.w && dst.h == src.h;
}

inline bool bandOk(int32_t start, int32_t end, int32_t h) { return start >= 0 && start <= end && end <= h; }

// Rows [start, end) of dst from src for a turn whose sizes are checked.
template <int E>
int32_t rotatePlane(ZImage *dst, const ZImage *src, Turn t, int32_t start, int32_t end) {
    if (!planeFits(*dst, E) || !planeFits(*src, E)) return QIM_ERR_PARAM;
    const qim::RotateTurn turn = t == Turn::Cw    ? qim::RotateTurn::Clockwise
                                 : t == Turn::Ccw ? qim::RotateTurn::CounterClockwise
                                                  : qim::RotateTurn::Half;
    qim::rotateRows({dst->data[0], dst->stride[0], dst->w, dst->h}, {src->data[0], src->stride[0], src->w, src->h}, E,
                    turn, start, end);
    return QIM_OK;
}

// NV21 as a whole: Y, then the VU plane.
int32_t rotateNV21(ZImage *dst, const ZImage *src, int32_t angle) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    // Each chroma plane is addressed with its own pitch; a missing one is
    // refused before the Y plane is touched.
    ZImage dv, sv;
    if ((qim::chromaPlaneView(dst, QIM_FMT_UV, &dv) | qim::chromaPlaneView(src, QIM_FMT_UV, &sv)) != QIM_OK)
        return QIM_ERR_PARAM;
    const int32_t r = qimRotateGrayRestrictAngleRows(dst, src, angle, 0, dst->h);
    if (r != QIM_OK) return r;
    return qimRotateUVRestrictAngleRows(&dv, &sv, angle, 0, dv.h);
}

}  // namespace

int32_t qimRotateGray90Rows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end) {
    const Turn t = turnOf(angle);
    if (!dst || !src || !quarter(t)) return QIM_ERR_PARAM;
    if (!sizesFit(*dst, *src, t) || !bandOk(start, end, dst->h)) return QIM_ERR_PARAM;
    return rotatePlane<1>(dst, src, t, start, end);
}

int32_t qimRotateGrayRestrictAngleRows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    if (end < start || start < 0 || end < 0) return QIM_ERR_PARAM;
    if (end > dst->h) return QIM_ERR_PARAM;
    const Turn t = turnOf(angle);
    if (quarter(t)) return qimRotateGray90Rows(dst, src, angle, start, end);
    if (t != Turn::Half || !sizesFit(*dst, *src, t)) return QIM_ERR_PARAM;
    return rotatePlane<1>(dst, src, t, start, end);
}

int32_t qimRotateUVRestrictAngleRows(ZImage *dst, const ZImage *src, int32_t angle, int32_t start, int32_t end) {
    if (!dst || !src || end < start || start < 0 || end < 0 || end > dst->h) return QIM_ERR_PARAM;
    const Turn t = turnOf(angle);
    if (t == Turn::None || !sizesFit(*dst, *src, t)) return QIM_ERR_PARAM;
    return rotatePlane<2>(dst, src, t, start, end);
}

int32_t qim_Rotate90_GRAY(ZImage *dst, const ZImage *src, int32_t angle) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    return qimRotateGray90Rows(dst, src, angle, 0, dst->h);
}

int32_t qim_Rotate180_GRAY(ZImage *dst, const ZImage *src) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    return qimRotateGrayRestrictAngleRows(dst, src, 180, 0, dst->h);
}

int32_t qim_Rotate90_NV21(ZImage *dst, const ZImage *src, int32_t angle) { return rotateNV21(dst, src, angle); }

int32_t qim_Rotate180_NV21(ZImage *dst, const ZImage *src) { return rotateNV21(dst, src, 180); }

int32_t qim_Rotate90_B8G8R8(ZImage *dst, const ZImage *src, int32_t angle) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    const Turn t = turnOf(angle);
    // A half turn has its own entry; refusing other angles keeps a caller
    // from taking an untouched destination for a rotated one.
    if (!quarter(t)) return QIM_ERR_UNSUPPORTED;
    if (!sizesFit(*dst, *src, t)) return QIM_ERR_PARAM;
    return rotatePlane<3>(dst, src, t, 0, dst->h);
}

int32_t qim_Rotate180_B8G8R8(ZImage *dst, const ZImage *src) {
    if (!dst || !src) return QIM_ERR_PARAM;
    if (dst->fmt != src->fmt) return QIM_ERR_MISMATCH;
    if (!sizesFit(*dst, *src, Turn::Half)) return QIM_ERR_PARAM;
    return rotatePlane<3>(dst, src, Turn::Half, 0, dst->h);
}
