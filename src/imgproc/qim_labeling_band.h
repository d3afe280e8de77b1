// First-pass kernels and seam merges of the band-parallel labelling
// (internal). Rows are packed: row y of a band is y * w samples after its
// first row; rectangle rows are rows within the band.
#ifndef ZENTU_QIM_LABELING_BAND_H
#define ZENTU_QIM_LABELING_BAND_H

#include "zentu/qim_labeling.h"

// One band during a labelling. last is the largest label the band may open:
// a kernel that would open a label past it stops and reports
// QIM_ERR_UNSUPPORTED, so no band writes into another band's range.
struct qimLabelBand {
    uint16_t *parent;
    uint32_t *area;
    uint16_t next;
    uint16_t last;
};

// 0, or QIM_ERR_UNSUPPORTED when the band runs out of labels.
int32_t qimConnectivityBandLabel4(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows, qimLabelBand *band,
                                  uint32_t *area);
int32_t qimConnectivityBandLabel8(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows, qimLabelBand *band,
                                  uint32_t *area);
int32_t qimConnectivityBandLabelRect4(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows,
                                      qimLabelBand *band, uint32_t *area, qimLabelRect *rects);
int32_t qimConnectivityBandLabelRect8(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows,
                                      qimLabelBand *band, uint32_t *area, qimLabelRect *rects);
int32_t qimConnectivityBandLabelRect4Bg255(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows,
                                           qimLabelBand *band, uint32_t *area, qimLabelRect *rects);

// Unites the labels of a band's first row (row points at it; the row above
// is row - w) with those above.
void qimConnectivityMergeBandSeam4(uint16_t *row, int32_t w, uint16_t *parent);
void qimConnectivityMergeBandSeam8(uint16_t *row, int32_t w, uint16_t *parent);

// Every non-zero entry e of lab[0..count) becomes map[e].
void qimConnectivityRemapLabels(uint16_t *lab, size_t count, const uint16_t *map);

#endif
