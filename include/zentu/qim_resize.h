/* Resizing of the zentu image library. */
#ifndef ZENTU_QIM_RESIZE_H
#define ZENTU_QIM_RESIZE_H

#include "qim_mem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* State of the typed bilinear resizer for one pair of sizes: column tables,
 * the cached horizontal passes of two source rows, the sizes (pitches in
 * elements) and the format that selects its fast paths. Made by an Init
 * function, mutated by every Process call, released with
 * qimResizeBilinearGenericUnInit. */
typedef struct qimResizeBilinearState {
    uint16_t *x0Table;     /* dstW left source columns */
    uint16_t *x1Table;     /* dstW right source columns */
    uint16_t *weightTable; /* dstW weights 0..255; start of tableBlock */
    uint16_t lastY0;       /* source row held by rowTop, 0xFFFF none */
    uint16_t lastY1;       /* source row held by rowBottom, 0xFFFF none */
    void *rowTop;
    void *rowBottom;
    void *rowBuf0; /* dstW x channels sums */
    void *rowBuf1;
    int32_t srcW, srcH, srcStride;
    int32_t dstW, dstH, dstStride;
    void *tableBlock; /* null when Init skipped the tables */
    qimMemMgr *memMgr;
    float scaleY;
    uint32_t fmt;
    int32_t channels;
} qimResizeBilinearState;

/* Init: sizes 1..32760, pitches in bytes; forceTables non-zero builds the
 * general path's tables even where an exact-factor kernel could serve. Null
 * when a size is out of range or memory is short.
 * Process: src is row 0 of the source plane; rows are destination rows
 * [start, end), 0 <= start <= end <= dstH. dst addresses row start, except
 * for an exact enlargement of a format other than NV12 / NV21 (dstW and dstH
 * twice, or four times, srcW and srcH, srcW >= 8): start and end are then
 * rounded down to even rows (multiples of four) and dst addresses the
 * rounded start. A call writes exactly its (rounded) rows from dst onward,
 * nothing before dst or after them, so bands that tile the image (split
 * anywhere; both ends are rounded alike) write every row once. The state's
 * row cache serves one source plane. 0, 3 (null state or pointer, bad band)
 * or 4 (no kernel for this case and no tables: make a state with forceTables
 * and call again; or a channel count other than 1, 3, 4).
 * Exported under these names, without the library's prefix. */
QIM_API qimResizeBilinearState *qimResizeBilinearU8Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH,
                                                        int32_t srcStride, int32_t dstW, int32_t dstH,
                                                        int32_t dstStride, int32_t fmt, int32_t channels,
                                                        int32_t forceTables);
QIM_API int32_t qimResizeBilinearU8Process(qimResizeBilinearState *state, const uint8_t *src, uint8_t *dst,
                                           int32_t start, int32_t end);
QIM_API qimResizeBilinearState *qimResizeBilinearS8Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH,
                                                        int32_t srcStride, int32_t dstW, int32_t dstH,
                                                        int32_t dstStride, int32_t fmt, int32_t channels,
                                                        int32_t forceTables);
QIM_API int32_t qimResizeBilinearS8Process(qimResizeBilinearState *state, const int8_t *src, int8_t *dst,
                                           int32_t start, int32_t end);
QIM_API qimResizeBilinearState *qimResizeBilinearU16Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH,
                                                         int32_t srcStride, int32_t dstW, int32_t dstH,
                                                         int32_t dstStride, int32_t fmt, int32_t channels,
                                                         int32_t forceTables);
QIM_API int32_t qimResizeBilinearU16Process(qimResizeBilinearState *state, const uint16_t *src, uint16_t *dst,
                                            int32_t start, int32_t end);
QIM_API qimResizeBilinearState *qimResizeBilinearS16Init(qimMemMgr *memMgr, int32_t srcW, int32_t srcH,
                                                         int32_t srcStride, int32_t dstW, int32_t dstH,
                                                         int32_t dstStride, int32_t fmt, int32_t channels,
                                                         int32_t forceTables);
QIM_API int32_t qimResizeBilinearS16Process(qimResizeBilinearState *state, const int16_t *src, int16_t *dst,
                                            int32_t start, int32_t end);
/* Releases a state of any instance; null does nothing. */
QIM_API void qimResizeBilinearGenericUnInit(qimResizeBilinearState *state);


/* Resize modes. */
enum {
    QIM_RESIZE_BILINEAR = 2,
    QIM_RESIZE_NEAREST = 3,
    QIM_RESIZE_LINEAR_Q12 = 4,
    QIM_RESIZE_AREA = 5
};

/* General entries, source first; rows are destination rows [start, end).
 * Status: QIM_OK; QIM_ERR_PARAM for a missing record or plane, an image the
 * validator refuses, sizes under an entry's limits or a bad band;
 * QIM_ERR_UNSUPPORTED for a format, pair or mode no resizer takes (nothing
 * is written then); QIM_ERR_NULLPTR when a resizer could not take memory.
 *
 * qimResize and qimResizeRows: GRAY to GRAY and NV21 to NV21 bilinear, and
 * the GRAY / Y pairs (an NV12, NV21, YUV444 or YV12 source with a GRAY
 * destination, or the reverse: plane 0 of both), mode QIM_RESIZE_BILINEAR
 * only. qimResize copies equal sizes (formats must match) before it needs
 * both images wider than 16 and higher than 2; qimResizeRows first needs
 * both wider than 16, a source higher than 2, a destination higher than 1
 * and 0 <= start < end <= dst->h, then copies equal sizes (the band widened
 * to even rows at both ends). Another mode for these pairs, and two formats
 * whose source is neither GRAY nor one of those YUV formats, print
 * "unsupported mode" on standard output. */
QIM_API int32_t qimResize(const ZImage *src, ZImage *dst, int32_t mode) QIM_SYM(qimResize);
QIM_API int32_t qimResizeRows(const ZImage *src, ZImage *dst, int32_t mode, int32_t start, int32_t end)
    QIM_SYM(qimResizeRows);

/* Every format and mode, validated (qimImageCheck, 0 <= start < end <=
 * dst->h) and logged; memMgr null: the guarded heap. Same format on both
 * sides, or the GRAY / Y pairs above, or RGBA8888 to BGR888; any other pair
 * is refused (a source other than GRAY or YUV prints "unsupported mode").
 * QIM_RESIZE_NEAREST serves GRAY, S16, U16 and the GRAY / Y pairs but those
 * from YUV444 or YV12, and NV12 and NV21 resize bilinearly in it; other
 * formats refuse it. QIM_RESIZE_LINEAR_Q12 serves GRAY and the GRAY / Y
 * pairs; every other mode, and LINEAR_Q12 for other formats, is bilinear,
 * except that NV12 and NV21 refuse mode 0. QIM_RESIZE_AREA goes to the area
 * resizer in qimResizeV1 (GRAY to GRAY only, else QIM_ERR_PARAM; the area
 * resizer's status) and is bilinear in qimResizeRowsV1. */
QIM_API int32_t qimResizeV1(const ZImage *src, ZImage *dst, int32_t mode, qimMemMgr *memMgr) QIM_SYM(qimResizeV1);
QIM_API int32_t qimResizeRowsV1(const ZImage *src, ZImage *dst, int32_t mode, int32_t start, int32_t end,
                                qimMemMgr *memMgr) QIM_SYM(qimResizeRowsV1);
/* The whole image through qimResizeRowsV1's dispatcher (validated, nothing
 * logged), split into even bands on up to 8 threads (nThreads clamped to
 * 1 .. 8) of a task queue made for the call; the bands run on the calling
 * thread when the queue cannot be made.
 * Equal sizes copy the image; otherwise both images must be at least 3 wide,
 * the source at least 2 high. QIM_RESIZE_AREA runs the area resizer on the
 * calling thread and returns its status. The status is the same on any
 * thread count: the first failing band's, in band order. */
QIM_API int32_t qimResizeThread(const ZImage *src, ZImage *dst, int32_t mode, int32_t nThreads)
    QIM_SYM(qimResizeThread);
/* qimResizeRowsV1 in mode QIM_RESIZE_BILINEAR, except that NV12 and NV21
 * reduced to exactly a quarter (destination at least 16 wide) take the
 * quarter kernels. */
QIM_API int32_t qimResizeBilinearRows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr)
    QIM_SYM(qimResizeBilinearRows);
QIM_API int32_t qimResizeBilinear(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) QIM_SYM(qimResizeBilinear);

/* Lanczos-3 (six taps per axis): GRAY, U16, S16, and NV12 / NV21 (Y plane;
 * chroma nearest by weight; the Y status when it is not 0, else the
 * chroma's); source and destination of one format. Validated (qimImageCheck,
 * 0 <= start < end <= dst->h; logged). 0, 3 (invalid image or band, formats
 * differ or unsupported), 5 (no memory). */
QIM_API int32_t qimResizeLanczos3(const ZImage *src, ZImage *dst, qimMemMgr *memMgr) QIM_SYM(qimResizeLanczos3);
QIM_API int32_t qimResizeLanczos3Rows(const ZImage *src, ZImage *dst, int32_t start, int32_t end, qimMemMgr *memMgr)
    QIM_SYM(qimResizeLanczos3Rows);

#ifdef __cplusplus
}
#endif

#endif
