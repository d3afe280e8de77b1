/* Image record, format codes and status codes of the zentu image library. */
#ifndef ZENTU_QIM_TYPES_H
#define ZENTU_QIM_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QIM_EXTERN_C extern "C"
#else
#define QIM_EXTERN_C
#endif

/* Exported entry points: default visibility, C linkage. */
#define QIM_API QIM_EXTERN_C __attribute__((visibility("default")))

/* Every exported image-library function is written under its plain name and
 * carries the library's symbol prefix through an assembler label, so callers
 * of this header use the plain names too. */
#define QIM_PREFIX_STR "zentuCV_3_0_75_"
#define QIM_SYM(name) __asm__(QIM_PREFIX_STR #name)

typedef struct ZImage {
    uint32_t fmt;      /* format code, QIM_FMT_* */
    int32_t w;         /* width in pixels */
    int32_t h;         /* height in rows */
    uint8_t *data[4];  /* first byte of row 0 of each plane */
    int32_t stride[4]; /* row pitch of each plane in bytes */
} ZImage;

/* Format codes (one numbering for the whole library). Codes without a name
 * are used by number. */
enum {
    QIM_FMT_BGR888 = 1,
    QIM_FMT_RGB888 = 2,
    QIM_FMT_RGBA8888 = 7,
    QIM_FMT_I420 = 8,
    QIM_FMT_GRAY = 9,
    QIM_FMT_NV12 = 17,
    QIM_FMT_NV21 = 18,
    QIM_FMT_YUV444 = 19,
    QIM_FMT_YV12 = 20,
    QIM_FMT_S32 = 21,
    QIM_FMT_S16 = 22,
    QIM_FMT_U32 = 23,
    QIM_FMT_U16 = 24,
    QIM_FMT_F32 = 25,
    QIM_FMT_HSV888 = 33,
    QIM_FMT_HSV = 34,
    QIM_FMT_RGB444 = 35,
    QIM_FMT_S32C3 = 38,
    QIM_FMT_S32C4 = 39,
    QIM_FMT_UV = 41,
    QIM_FMT_UV16 = 43,
    QIM_FMT_YUYV = 44,
    QIM_FMT_U64 = 47
};

/* Status codes of every image operation. */
enum {
    QIM_OK = 0,
    QIM_ERR_PARAM = 3,
    QIM_ERR_UNSUPPORTED = 4,
    QIM_ERR_NULLPTR = 5,
    QIM_ERR_MEMCHECK = 9,
    QIM_ERR_NULL = -1,
    QIM_ERR_MISMATCH = -2,
    QIM_ERR_STOPPED = -3,
    QIM_ERR_QUEUE_FULL = -4
};

/* Largest width or height an image operation accepts. */
#define QIM_MAX_DIM 32760

#endif
