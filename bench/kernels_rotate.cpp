// The image library's rotations of packed 3-byte pixels, on a crop-sized and a
// frame-sized image.
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "zentu/qim_rotate.h"

namespace {

// A quarter turn exchanges the sides, so a 512 x 640 source needs a 640 x 512 destination, while a
// half turn keeps 512 x 640. Every angle other than 180 takes the quarter-turn path and is handed
// on unchanged, so callers should pass 90 or 270.
bench::Work rotateBgr(int sw, int sh, int angle) {
    const bool quarter = angle != 180;
    auto src = std::make_shared<bench::Image>(QIM_FMT_BGR888, sw, sh, 1);
    auto dst = std::make_shared<bench::Image>(QIM_FMT_BGR888, quarter ? sh : sw, quarter ? sw : sh);
    return [=] {
        // Both rotations take the destination first, the reverse of the resize entries' order;
        // swapped arguments would still be two images of the same type.
        const int32_t rc = quarter ? qim_Rotate90_B8G8R8(&dst->img, &src->img, angle)
                                   : qim_Rotate180_B8G8R8(&dst->img, &src->img);
        if (rc != QIM_OK) throw std::runtime_error("rotation failed");
    };
}

}  // namespace

ZENTU_BENCH_KERNEL(rotate_bgr_512x640_90, "zentu", "`qim_Rotate90_B8G8R8` by 90, 512 x 640") {
    return rotateBgr(512, 640, 90);
}
ZENTU_BENCH_KERNEL(rotate_bgr_512x640_270, "zentu", "`qim_Rotate90_B8G8R8` by 270, 512 x 640") {
    return rotateBgr(512, 640, 270);
}
// The angle serves here just to choose the half-turn entry, which has no angle parameter.
ZENTU_BENCH_KERNEL(rotate_bgr_512x640_180, "zentu", "`qim_Rotate180_B8G8R8`, 512 x 640") {
    return rotateBgr(512, 640, 180);
}
ZENTU_BENCH_KERNEL(rotate_bgr_2400x3000_90, "zentu", "`qim_Rotate90_B8G8R8` by 90, 2400 x 3000") {
    return rotateBgr(2400, 3000, 90);
}
ZENTU_BENCH_KERNEL(rotate_bgr_2400x3000_270, "zentu", "`qim_Rotate90_B8G8R8` by 270, 2400 x 3000") {
    return rotateBgr(2400, 3000, 270);
}
ZENTU_BENCH_KERNEL(rotate_bgr_2400x3000_180, "zentu", "`qim_Rotate180_B8G8R8`, 2400 x 3000") {
    return rotateBgr(2400, 3000, 180);
}
