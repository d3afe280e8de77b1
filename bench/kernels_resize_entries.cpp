// The image library's other resize entries: area, nearest and Lanczos-3
// resizes of gray frames, and the bilinear RGB resize of qimResizeV1, at exact
// factors and general ratios (sizes shared with the peers).
#include <memory>
#include <stdexcept>

#include "bench_registry.h"
#include "resize_entries.h"
#include "zentu/qim_resize.h"
#include "zentu/qim_resize_area.h"
#include "zentu/qim_resize_nearest.h"

namespace {

using bench::ResizeSize;

// Works in three stages: this call binds format and entry, the returned maker allocates images for
// one size, and the innermost closure runs the resize. fn is copied at each stage, so the
// temporary lambdas passed below may end. They also bring entries with different parameter lists
// to one (source, destination) form.
template <typename F>
bench::ResizeMake ours(uint32_t fmt, F fn) {
    return [fmt, fn](const ResizeSize &r) -> bench::Work {
        auto src = std::make_shared<bench::Image>(fmt, r.sw, r.sh, 1);
        auto dst = std::make_shared<bench::Image>(fmt, r.dw, r.dh);
        return [=] {
            if (fn(&src->img, &dst->img) != QIM_OK) throw std::runtime_error("resize failed");
        };
    };
}

std::string zentu(const ResizeSize &) { return "zentu"; }

// The closure copies the two pointers, not the characters, so what and entry must outlive the
// label; the string literals below do.
bench::ResizeLabel work(const char *what, const char *entry) {
    return [=](const ResizeSize &r) { return std::string(what) + " " + bench::resizeText(r) + " (`" + entry + "`)"; };
}

// Registration runs as a side effect of static initialisation. A family that returns false stops
// the && chain, and the families after it are not registered.
const bool kRegistered =
    bench::registerResizes(bench::kAreaPrefix, bench::kAreaSizes, zentu,
                           ours(QIM_FMT_GRAY, [](const ZImage *s, ZImage *d) { return qimResizeArea(s, d); }),
                           work("gray area", "qimResizeArea")) &&
    bench::registerResizes(
        bench::kNearestPrefix, bench::kNearestSizes, zentu,
        ours(QIM_FMT_GRAY, [](const ZImage *s, ZImage *d) { return qimResizeNearest(s, d, nullptr); }),
        work("gray nearest", "qimResizeNearest")) &&
    bench::registerResizes(
        bench::kLanczosPrefix, bench::kLanczosSizes, zentu,
        ours(QIM_FMT_GRAY, [](const ZImage *s, ZImage *d) { return qimResizeLanczos3(s, d, nullptr); }),
        work("gray Lanczos-3", "qimResizeLanczos3")) &&
    bench::registerResizes(bench::kRgbPrefix, bench::kRgbSizes, zentu,
                           ours(QIM_FMT_RGB888,
                                [](const ZImage *s, ZImage *d) {
                                    return qimResizeV1(s, d, QIM_RESIZE_BILINEAR, nullptr);
                                }),
                           work("RGB bilinear", "qimResizeV1"));

}  // namespace
