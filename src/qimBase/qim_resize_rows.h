// Row cache and row-pair walk shared by the table-driven resizers.
#ifndef ZENTU_QIM_RESIZE_ROWS_H
#define ZENTU_QIM_RESIZE_ROWS_H

#include <cstdint>
#include <utility>

namespace qim {

// Makes top and bottom hold the horizontal passes of source rows y0 and y1,
// given the rows they held (last0, last1; 0xFFFF: none): both reused when
// unchanged, one pass when the new upper row is the old lower one (the
// buffers swap), else two. filter(row, buffer) runs one pass.
template <typename Buf, typename Last, typename Filter>
void cacheRows(Buf *&top, Buf *&bottom, Last &last0, Last &last1, int32_t y0, int32_t y1, Filter filter) {
    if (y0 == static_cast<int32_t>(last0) && y1 == static_cast<int32_t>(last1)) return;
    if (y0 == static_cast<int32_t>(last1)) {
        std::swap(top, bottom);
    } else {
        filter(y0, top);
    }
    filter(y1, bottom);
    last0 = static_cast<Last>(y0);
    last1 = static_cast<Last>(y1);
}

// Destination rows of [start, end) two at a time; a band with an odd number
// of rows ends with the pair (end - 2, end - 1), so row end - 2 is produced
// twice; a one-row band produces its row alone.
template <typename Row>
void forRowPairs(int32_t start, int32_t end, Row row) {
    if (end - start == 1) {
        row(start);
        return;
    }
    for (int32_t i = start; i < end; i += 2) {
        const int32_t a = i + 1 < end ? i : end - 2;
        row(a);
        row(a + 1);
    }
}

}  // namespace qim

#endif
