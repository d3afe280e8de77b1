/* A program of an integrator's: built against an installed copy of the
 * library, it calls the engine's version function and the image library's
 * heap and image functions, runs an engine made from the installed sample
 * configuration (argument: its directory) on one small frame, and prints
 * which library file it runs on and every file loaded into it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

/* Every public C header compiles on its own in a C program. */
#include <zentu/qim_boxblur.h>
#include <zentu/qim_color.h>
#include <zentu/qim_core.h>
#include <zentu/qim_image_create.h>
#include <zentu/qim_labeling.h>
#include <zentu/qim_mem.h>
#include <zentu/qim_resize.h>
#include <zentu/qim_resize_area.h>
#include <zentu/qim_resize_nearest.h>
#include <zentu/qim_resize_v1.h>
#include <zentu/qim_rotate.h>
#include <zentu/qim_thread.h>
#include <zentu/qim_types.h>
#include <zentu/zentu_lumora.h>

static int fail(const char *what) {
    fprintf(stderr, "consumer: %s\n", what);
    return 1;
}

enum { kW = 64, kH = 48 };

/* A packed image over buf: NV21 (two planes) or gray. */
static ZImage packed(uint32_t fmt, uint8_t *buf) {
    ZImage im;
    memset(&im, 0, sizeof im);
    im.fmt = fmt;
    im.w = kW;
    im.h = kH;
    im.data[0] = buf;
    im.stride[0] = kW;
    if (fmt == QIM_FMT_NV21) {
        im.data[1] = buf + kW * kH;
        im.stride[1] = kW;
    }
    return im;
}

/* Create, subject box, init, one synthetic portrait frame (flat source and
 * bokeh, a disc of subject in the matte and the depth-of-field map), uninit,
 * destroy. Outside the subject box the output is the bokeh frame. */
static int runEngine(const char *samples) {
    static uint8_t src[kW * kH * 3 / 2], bokeh[kW * kH * 3 / 2], out[kW * kH * 3 / 2];
    static uint8_t matte[kW * kH], dof[kW * kH];
    const int32_t box[4] = {12, 6, 51, 41};
    memset(src, 200, kW * kH);
    memset(src + kW * kH, 128, kW * kH / 2);
    memset(bokeh, 60, kW * kH);
    memset(bokeh + kW * kH, 128, kW * kH / 2);
    memset(out, 0x5a, sizeof out);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int dx = x - 32, dy = y - 24, subject = dx * dx + dy * dy < 14 * 14;
            matte[y * kW + x] = subject ? 255 : 0;
            dof[y * kW + x] = subject || x % 10 == 0 ? 255 : 0;
        }

    LumoraCreateParam create;
    memset(&create, 0, sizeof create);
    if (snprintf(create.cfgfilePath, sizeof create.cfgfilePath, "%s", samples) >= (int)sizeof create.cfgfilePath)
        return fail("the samples directory's name is too long");
    create.logLevel = 0;
    void *engine = zentuLumoraCreate(&create);
    if (!engine) return fail("zentuLumoraCreate failed");
    int32_t rect[4] = {box[0], box[1], box[2], box[3]};
    int32_t rc = zentuLumoraSetParam(engine, LUMORA_PARAM_RECT, rect);
    if (rc != 0) return fail("zentuLumoraSetParam (subject rectangle) failed");
    rc = zentuLumoraInit(engine);
    if (rc != 0) {
        fprintf(stderr, "consumer: zentuLumoraInit returned %d\n", (int)rc);
        return 1;
    }
    ZImage s = packed(QIM_FMT_NV21, src), b = packed(QIM_FMT_NV21, bokeh), o = packed(QIM_FMT_NV21, out);
    ZImage m = packed(QIM_FMT_GRAY, matte), d = packed(QIM_FMT_GRAY, dof);
    LumoraPreInfo pre;
    memset(&pre, 0, sizeof pre);
    pre.x0 = box[0], pre.y0 = box[1], pre.x1 = box[2], pre.y1 = box[3];
    rc = zentuLumoraProcess(engine, &s, &b, &m, &d, NULL, &pre, &o);
    if (rc != 0) {
        fprintf(stderr, "consumer: zentuLumoraProcess returned %d\n", (int)rc);
        return 1;
    }
    int blended = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int inside = x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
            const int differs = out[y * kW + x] != bokeh[y * kW + x];
            if (differs && !inside) return fail("the output outside the box is not the bokeh frame");
            blended |= differs;
        }
    printf("frame %dx%d %s\n", kW, kH, blended ? "blended" : "not blended");
    zentuLumoraUninit(engine);
    zentuLumoraDestroy(&engine);
    if (engine) return fail("zentuLumoraDestroy left the handle");
    return 0;
}

static int printLoaded(struct dl_phdr_info *info, size_t size, void *arg) {
    (void)size;
    (void)arg;
    if (info->dlpi_name && info->dlpi_name[0]) printf("loaded %s\n", info->dlpi_name);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) return fail("usage: consumer SAMPLES_DIR");
    const LumoraVersion v = zentuLumoraGetVersion();
    char prefix[64];
    snprintf(prefix, sizeof prefix, "lumora V%u.%u.%u_", (unsigned)v.major, (unsigned)v.minor, (unsigned)v.patch);
    if (!v.versionText || strncmp(v.versionText, prefix, strlen(prefix)) != 0 || !v.buildTime ||
        !strstr(v.versionText, v.buildTime))
        return fail("the version record does not hold together");

    unsigned char *p = qimMalloc(100);
    if (!p) return fail("qimMalloc failed");
    memset(p, 0x5a, 100);
    qimFree(p);

    /* A pool memory manager (its creation opens the call-stack library). */
    qimMemMgr *mgr = qimMemMgrCreate(4096, "consumer", 0);
    if (!mgr) return fail("qimMemMgrCreate failed");
    p = qimMemAlloc(mgr, 100);
    if (!p) return fail("qimMemAlloc failed");
    memset(p, 0x5a, 100);
    qimMemFree(mgr, p);
    if (qimMemGetUsedSize(mgr) != 0) return fail("the manager still holds a block");
    qimMemMgrDestroy(mgr);

    /* An odd-sized gray image, copied and compared. */
    ZImage a = qimImageCreate(33, 7, QIM_FMT_GRAY), b = qimImageCreate(33, 7, QIM_FMT_GRAY);
    if (!a.data[0] || !b.data[0]) return fail("qimImageCreate failed");
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) a.data[0][y * a.stride[0] + x] = (unsigned char)(x * 7 + y);
    if (qimImageCopy(&b, &a) != QIM_OK) return fail("qimImageCopy failed");
    for (int y = 0; y < a.h; ++y)
        if (memcmp(a.data[0] + y * a.stride[0], b.data[0] + y * b.stride[0], (size_t)a.w) != 0)
            return fail("the copy differs");
    if (qimImageFree(&a) != QIM_OK || qimImageFree(&b) != QIM_OK || a.data[0] || b.data[0])
        return fail("qimImageFree failed");

    if (runEngine(argv[1]) != 0) return 1;

    Dl_info info;
    if (!dladdr((void *)zentuLumoraGetVersion, &info) || !info.dli_fname) return fail("dladdr failed");
    printf("version %u.%u.%u (%s)\nlibrary %s\n", (unsigned)v.major, (unsigned)v.minor, (unsigned)v.patch,
           v.versionText, info.dli_fname);
    dl_iterate_phdr(printLoaded, NULL);
    return 0;
}
