/* A program of an integrator's: built against an installed copy of the
 * library, it calls the engine's version function and the image library's
 * heap and image functions, and prints which library file it runs on. */
#define _GNU_SOURCE
#include <dlfcn.h>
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

int main(void) {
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

    Dl_info info;
    if (!dladdr((void *)zentuLumoraGetVersion, &info) || !info.dli_fname) return fail("dladdr failed");
    printf("version %u.%u.%u (%s)\nlibrary %s\n", (unsigned)v.major, (unsigned)v.minor, (unsigned)v.patch,
           v.versionText, info.dli_fname);
    return 0;
}
