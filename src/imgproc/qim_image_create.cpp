// Image constructors and their frees. Every image's planes lie in one
// buffer laid out by the format's group; a bordered image's planes start
// inside its buffer and the padded view (outer) holds the buffer's start.
#include <cstring>

#include "qim_image.h"
#include "zentu/qim_image_create.h"

namespace {

using qim::Layout;

ZImage noImage() {
    ZImage img;
    memset(&img, 0, sizeof img);
    return img;
}

// The record a constructor gives back when it cannot lay the image out.
ZImage noPlanes(int32_t w, int32_t h, uint32_t fmt) {
    ZImage img = noImage();
    img.fmt = fmt;
    img.w = w;
    img.h = h;
    return img;
}

bool halfHeightChroma(Layout group) { return group == Layout::Semi420 || group == Layout::Planar420; }

// Lays the planes out from buf for W x H samples of e bytes. The caller has
// checked that the buffer holds the whole layout, so every offset fits.
void layOut(ZImage &img, Layout group, uint8_t *buf, int64_t W, int64_t H, int32_t e) {
    const int64_t row = W * e;
    img.data[0] = buf;
    switch (group) {
    case Layout::Single:
        img.stride[0] = static_cast<int32_t>(row);
        break;
    case Layout::Semi420:
        img.stride[0] = img.stride[1] = static_cast<int32_t>(row);
        img.data[1] = buf + H * row;
        break;
    case Layout::Planar420:
        img.stride[0] = static_cast<int32_t>(row);
        img.stride[1] = img.stride[2] = img.stride[0] / 2;
        img.data[1] = buf + H * img.stride[0];
        img.data[2] = img.data[1] + (H * img.stride[1]) / 2;
        break;
    case Layout::FullPlanar:
    case Layout::HalfChroma:
        img.stride[0] = img.stride[1] = static_cast<int32_t>(W);
        img.data[1] = buf + H * W;
        if (group == Layout::FullPlanar) {
            img.stride[2] = static_cast<int32_t>(W);
            img.data[2] = buf + 2 * H * W;
        }
        break;
    case Layout::None:
        break;
    }
}

// Moves the plane pointers of a padded layout past the border.
void skipBorder(ZImage &img, Layout group, int64_t W, int32_t e, int64_t padX, int64_t padY) {
    const int64_t lead = e * padX + static_cast<int64_t>(img.stride[0]) * padY;
    switch (group) {
    case Layout::Single:
        img.data[0] += lead;
        break;
    case Layout::Semi420:
        img.data[0] += lead;
        img.data[1] += e * padX + static_cast<int64_t>(img.stride[1]) * (padY / 2);
        break;
    case Layout::Planar420:
        img.data[0] += lead;
        img.data[1] += e * (padX / 2) + static_cast<int64_t>(img.stride[1]) * (padY / 2);
        img.data[2] += e * (padX / 2) + static_cast<int64_t>(img.stride[2]) * (padY / 2);
        break;
    case Layout::FullPlanar:
        for (int p = 0; p < 3; ++p) img.data[p] += e * padX + W * padY;
        break;
    default:
        break;
    }
}

}  // namespace

ZImage qimImageCreate(int32_t w, int32_t h, uint32_t fmt) {
    const qim::FormatInfo &info = qim::formatInfo(fmt);
    // No extent below one pixel: two negative extents must not make a size.
    if (info.create == Layout::None || w < 1 || h < 1) return noImage();
    int64_t size;
    if (info.create == Layout::HalfChroma) {
        if (w & 1) return noPlanes(w, h, fmt);
        size = 2 * static_cast<int64_t>(w) * h;
    } else {
        if (halfHeightChroma(info.create) && ((w | h) & 1)) return noPlanes(w, h, fmt);
        size = qimImageGetSize(w, h, fmt, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    if (size < 1 || size > INT32_MAX) return noImage();
    auto *buf = static_cast<uint8_t *>(qimMalloc(static_cast<int32_t>(size)));
    if (!buf) return noImage();
    ZImage img = noPlanes(w, h, fmt);
    layOut(img, info.create, buf, w, h, info.elem);
    return img;
}

ZImage qimImageCreateV1(int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY, ZImage *outer, void *buf,
                        int32_t bufLen) {
    ZImage img = noPlanes(w, h, fmt);
    int32_t W = 0, H = 0, e = 1;
    float factor;
    // A negative border would lay the image out past its buffer.
    const int32_t size = (padX < 0 || padY < 0) ? 0 : qimImageGetSize(w, h, fmt, padX, padY, &W, &H, &e, &factor);
    if (size < 1 || (buf && size > bufLen)) {
        if (outer) *outer = img;
        return img;
    }
    const Layout group = qim::formatInfo(fmt).createV1;
    if (group == Layout::None) {
        if (outer) *outer = img;
        return noImage();
    }
    if (!buf) {
        buf = qimMalloc(size);
        if (!buf) {
            if (outer) *outer = img;
            return noImage();
        }
    }
    layOut(img, group, static_cast<uint8_t *>(buf), W, H, e);
    if (outer) {
        *outer = img;
        // Counts bytes of border, as callers have always received it.
        outer->w = static_cast<int32_t>(w + 2 * static_cast<int64_t>(padX) * e);
        outer->h = H;
    }
    skipBorder(img, group, W, e, padX, padY);
    return img;
}

ZImage qimImageCreateV2(qimMemMgr *memMgr, int32_t w, int32_t h, uint32_t fmt, int32_t padX, int32_t padY,
                        ZImage *outer) {
    ZImage img = noPlanes(w, h, fmt);
    if (w < 1 || h < 1 || padX < 0 || padY < 0) {
        if (outer) *outer = img;
        return img;
    }
    const int32_t size = qimImageGetSize(w, h, fmt, padX, padY, nullptr, nullptr, nullptr, nullptr);
    void *buf = qimMemAlloc(memMgr, size);
    if (!buf) return img;
    ZImage result = qimImageCreateV1(w, h, fmt, padX, padY, outer, buf, size);
    if (!result.data[0]) qimMemFree(memMgr, buf);
    return result;
}

ZImage qimImageCreateV3(qimMemMgr *memMgr, int32_t w, int32_t h, uint32_t fmt) {
    return qimImageCreateV2(memMgr, w, h, fmt, 0, 0, nullptr);
}

int32_t qimImageFree(ZImage *img) {
    if (!img || !img->data[0]) return QIM_ERR_PARAM;
    qimFree(img->data[0]);
    img->data[0] = nullptr;
    return QIM_OK;
}

int32_t qimImageFreeV1(ZImage *img) {
    if (!img || !img->data[0]) return QIM_ERR_PARAM;
    qimFree(img->data[0]);
    return QIM_OK;
}

int32_t qimImageFreeV2(qimMemMgr *memMgr, ZImage *img) {
    if (!img || !img->data[0]) return QIM_ERR_PARAM;
    qimMemFree(memMgr, img->data[0]);
    img->data[0] = nullptr;
    return QIM_OK;
}

int32_t qimImageFreeV3(qimMemMgr *memMgr, ZImage *img) { return qimImageFreeV2(memMgr, img); }
