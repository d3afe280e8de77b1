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

/* An image: row r of plane p starts at data[p] + stride[p] * r. The record
 * with every field zero stands for no image; constructors zero the whole
 * record before they set fields.
 *
 * Operations that validate their images (the library's validator,
 * qimImageCheck) refuse a width or height outside 1..QIM_MAX_DIM, a pitch
 * shorter than a row, a missing plane, an odd size of a 4:2:0 code, and a
 * plane of multi-byte samples whose address or pitch is not a multiple of
 * the size of one channel sample: 2 bytes for the 16-bit codes (S16, U16,
 * UV16, codes 10, 11, 52, 53, 8193, 8194, 16387), 4 for the 32-bit and float
 * codes (S32, U32, F32, S32C3, S32C4, code 40), 8 for code 26 and U64.
 * Images the constructors lay out in a buffer of their own always qualify
 * (one laid out in a caller's buffer qualifies when the buffer starts on a
 * multiple of 8). Byte formats take any address and pitch. Operations that
 * read no format code, and the resizers for codes 54 and 55 (three 16-bit
 * channels, not validated), apply the same rule to the samples they read. */
typedef struct ZImage {
    uint32_t fmt;      /* format code, QIM_FMT_* (compared as unsigned) */
    int32_t w;         /* width in pixels */
    int32_t h;         /* height in rows */
    uint8_t *data[4];  /* first byte of row 0 of each plane; null for planes the format lacks */
    int32_t stride[4]; /* row pitch of each plane in bytes; may exceed what a row needs */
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

/* Status codes of the image operations. */
enum {
    QIM_OK = 0,
    QIM_ERR_PARAM = 3,        /* missing record, plane or pointer, size or row band out of range */
    QIM_ERR_UNSUPPORTED = 4,  /* format, mode or size the operation does not serve */
    QIM_ERR_NULLPTR = 5,      /* a buffer, table or context could not be had (failed allocation) */
    QIM_ERR_MEMCHECK = 9,     /* a broken guard tag or a pool cell out of bounds */
    QIM_ERR_NULL = -1,        /* missing object, where the function reports it negatively */
    QIM_ERR_MISMATCH = -2,    /* the two images' formats differ or do not suit the operation */
    QIM_ERR_STOPPED = -3,     /* the task queue is already stopping */
    QIM_ERR_QUEUE_FULL = -4   /* the task queue has 32 tasks pending */
};

/* Largest width or height the image validator accepts (1..QIM_MAX_DIM);
 * operations that validate their images refuse larger ones. */
#define QIM_MAX_DIM 32760

#endif
