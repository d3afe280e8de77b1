// libyuv and OpenCV on the work of bench/kernels_rotate.cpp.
#include "peers_rotate.h"

// Each row expands to three entries, so the six rows register eighteen. The size and angle in the
// name repeat the numbers and must agree.
static const bench::Registrar kRotatePeers[] = {
    ZENTU_ROTATE_PEERS("rotate_bgr_512x640_90", 512, 640, 90),
    ZENTU_ROTATE_PEERS("rotate_bgr_512x640_270", 512, 640, 270),
    ZENTU_ROTATE_PEERS("rotate_bgr_512x640_180", 512, 640, 180),
    ZENTU_ROTATE_PEERS("rotate_bgr_2400x3000_90", 2400, 3000, 90),
    ZENTU_ROTATE_PEERS("rotate_bgr_2400x3000_270", 2400, 3000, 270),
    ZENTU_ROTATE_PEERS("rotate_bgr_2400x3000_180", 2400, 3000, 180),
};
