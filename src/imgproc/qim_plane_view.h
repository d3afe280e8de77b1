// Views of one plane of an image as an image of its own (internal).
#ifndef ZENTU_QIM_PLANE_VIEW_H
#define ZENTU_QIM_PLANE_VIEW_H

#include "zentu/qim_types.h"

namespace qim {

// The chroma plane (plane 1) of a two-plane 4:2:0 image as a one-plane record
// of format viewFmt (QIM_FMT_UV for 8-bit pairs, QIM_FMT_UV16 for 16-bit ones):
// w / 2 pairs by h / 2 rows whose row pitch is exactly the plane's stride[1]
// (rounding it to whole pairs would shear odd pitches). Nothing is allocated
// and the view owns nothing. bytes, when given, gets the plane's length
// h x stride[1] / 2, formed in 64 bits. A missing image or plane is refused
// with QIM_ERR_PARAM and the view is left as it was.
inline int32_t chromaPlaneView(const ZImage *img, uint32_t viewFmt, ZImage *view, int64_t *bytes = nullptr) {
    if (!img || !view || !img->data[1]) return QIM_ERR_PARAM;
    ZImage v{};
    v.fmt = viewFmt;
    v.w = img->w / 2;
    v.h = img->h / 2;
    v.data[0] = img->data[1];
    v.stride[0] = img->stride[1];
    *view = v;
    if (bytes) *bytes = static_cast<int64_t>(img->h) * img->stride[1] / 2;
    return QIM_OK;
}

}  // namespace qim

#endif
