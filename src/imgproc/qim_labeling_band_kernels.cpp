// First pass of one band: provisional labels from the band's own range,
// unions recorded in the shared parent table (parents always smaller, no
// path compression: the flattening resolves the chains once), pixel counts
// and optionally rectangles per label. Blocks of 16 background pixels and
// runs of 8 run-value pixels are decided at once.
#include "qim_labeling_band.h"

#include "qimBase/qim_simd.h"

namespace {

template <bool Conn8, bool WithRect, bool Bg255, bool KeepLarger>
class BandLabeler {
public:
    static constexpr uint8_t kBg = Bg255 ? 255 : 0;
    static constexpr uint8_t kRun = Bg255 ? 0 : 255;

    BandLabeler(qimLabelBand *band, uint32_t *area, qimLabelRect *rects)
        : mParent(band->parent), mArea(area), mRects(rects), mNext(band->next), mLast(band->last) {}

    uint32_t next() const { return mNext; }

    int32_t run(const uint8_t *src, uint16_t *lab, int32_t w, int32_t rows) {
        if (!row0(src, lab, w)) return QIM_ERR_UNSUPPORTED;
        for (int32_t y = 1; y < rows; ++y) {
            const uint8_t *s = src + size_t(y) * w;
            uint16_t *l = lab + size_t(y) * w;
            if (!column0(s, l, w, y)) return QIM_ERR_UNSUPPORTED;
            int32_t x = 1;
            for (; x <= w - 16; x += 16) {
                const uint8x16_t v = vld1q_u8(s + x);
                if (allBg16(v)) {
                    vst1q_u16(l + x, vdupq_n_u16(0));
                    vst1q_u16(l + x + 8, vdupq_n_u16(0));
                    continue;
                }
                if (!half(vget_low_u8(v), s, l, w, x, y)) return QIM_ERR_UNSUPPORTED;
                if (!half(vget_high_u8(v), s, l, w, x + 8, y)) return QIM_ERR_UNSUPPORTED;
            }
            for (; x < w; ++x)
                if (!pixel(s, l, w, x, y)) return QIM_ERR_UNSUPPORTED;
        }
        return QIM_OK;
    }

private:
    static bool fg(uint8_t v) { return v != kBg; }
    static bool allBg16(uint8x16_t v) { return Bg255 ? vminvq_u8(v) == 255 : vmaxvq_u8(v) == 0; }
    static bool allBg8(uint8x8_t v) { return Bg255 ? vminv_u8(v) == 255 : vmaxv_u8(v) == 0; }
    static bool allRun8(uint8x8_t v) { return Bg255 ? vmaxv_u8(v) == 0 : vminv_u8(v) == 255; }
    static uint32_t keep(uint32_t a, uint32_t b) { return KeepLarger ? (a > b ? a : b) : (a < b ? a : b); }

    uint32_t root(uint32_t a) const {
        while (mParent[a] < a) a = mParent[a];
        return a;
    }
    void unite(uint32_t a, uint32_t b) {
        a = root(a);
        b = root(b);
        if (a < b)
            mParent[b] = uint16_t(a);
        else if (b < a)
            mParent[a] = uint16_t(b);
    }
    // Adds pixels x0..x1 of row y to label k.
    void join(uint32_t k, int32_t x0, int32_t x1, int32_t y) {
        mArea[k] += uint32_t(x1 - x0 + 1);
        if (WithRect) {
            qimLabelRect &r = mRects[k];
            if (x0 < r.x0) r.x0 = x0;
            if (x1 > r.x1) r.x1 = x1;
            if (y < r.y0) r.y0 = y;
            if (y > r.y1) r.y1 = y;
        }
    }
    // A new label for pixels x0..x1 of row y; false when the band's range is
    // exhausted.
    bool open(int32_t x0, int32_t x1, int32_t y, uint32_t *out) {
        if (mNext > mLast) return false;
        const uint32_t n = mNext++;
        mParent[n] = uint16_t(n);
        mArea[n] = uint32_t(x1 - x0 + 1);
        if (WithRect) mRects[n] = qimLabelRect{x0, y, x1, y};
        *out = n;
        return true;
    }

    bool row0(const uint8_t *s, uint16_t *l, int32_t w) {
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t v = s[x];
            if (!fg(v)) {
                l[x] = 0;
            } else if (x > 0 && s[x - 1] == v) {
                l[x] = l[x - 1];
                join(l[x], x, x, 0);
            } else {
                uint32_t n;
                if (!open(x, x, 0, &n)) return false;
                l[x] = uint16_t(n);
            }
        }
        return true;
    }

    // Takes the candidates c[0..k), uniting them; 0 when there are none.
    uint32_t merge(const uint32_t *c, int k) {
        if (k == 0) return 0;
        uint32_t kept = c[0];
        for (int i = 1; i < k; ++i) {
            if (c[i] != c[0]) unite(c[0], c[i]);
            kept = keep(kept, c[i]);
        }
        return kept;
    }

    bool decide(uint16_t *l, const uint32_t *c, int k, int32_t x, int32_t y) {
        uint32_t t = merge(c, k);
        if (t) {
            join(t, x, x, y);
        } else if (!open(x, x, y, &t)) {
            return false;
        }
        l[x] = uint16_t(t);
        return true;
    }

    bool column0(const uint8_t *s, uint16_t *l, int32_t w, int32_t y) {
        const uint8_t v = s[0];
        if (!fg(v)) {
            l[0] = 0;
            return true;
        }
        const uint8_t *su = s - w;
        const uint16_t *lu = l - w;
        uint32_t c[2];
        int k = 0;
        if (su[0] == v) c[k++] = lu[0];
        if (Conn8 && w > 1 && fg(su[1])) c[k++] = lu[1];
        return decide(l, c, k, 0, y);
    }

    bool pixel(const uint8_t *s, uint16_t *l, int32_t w, int32_t x, int32_t y) {
        const uint8_t v = s[x];
        if (!fg(v)) {
            l[x] = 0;
            return true;
        }
        const uint8_t *su = s - w;
        const uint16_t *lu = l - w;
        uint32_t c[4];
        int k = 0;
        if (s[x - 1] == v) c[k++] = l[x - 1];
        if (su[x] == v) c[k++] = lu[x];
        if (Conn8) {
            if (fg(su[x - 1])) c[k++] = lu[x - 1];
            if (x < w - 1 && fg(su[x + 1])) c[k++] = lu[x + 1];
        }
        return decide(l, c, k, x, y);
    }

    bool half(uint8x8_t v, const uint8_t *s, uint16_t *l, int32_t w, int32_t p, int32_t y) {
        if (allBg8(v)) {
            vst1q_u16(l + p, vdupq_n_u16(0));
            return true;
        }
        if (allRun8(v)) return runOf8(s, l, w, p, y);
        for (int32_t x = p; x < p + 8; ++x)
            if (!pixel(s, l, w, x, y)) return false;
        return true;
    }

    // Pixels p..p+7 all hold the run value. Labels above are non-zero exactly
    // where the row above is foreground.
    bool runOf8(const uint8_t *s, uint16_t *l, int32_t w, int32_t p, int32_t y) {
        const uint16_t *lu = l - w;
        const uint16x8_t up = vld1q_u16(lu + p);
        // Smallest non-zero label above: zeros count as 0xFFFF.
        uint32_t lo = vminvq_u16(vorrq_u16(up, vceqq_u16(up, vdupq_n_u16(0))));
        uint32_t hi = vmaxvq_u16(up);
        uint32_t extra[2];
        int ne = 0;
        if (Conn8) {
            if (lu[p - 1]) extra[ne++] = lu[p - 1];
            if (p + 8 < w && lu[p + 8]) extra[ne++] = lu[p + 8];
            for (int i = 0; i < ne; ++i) {
                if (extra[i] < lo) lo = extra[i];
                if (extra[i] > hi) hi = extra[i];
            }
        }
        uint32_t upper = 0;
        if (hi != 0) {
            upper = lo;
            if (hi != lo) {  // several different labels above: unite them
                for (int32_t i = 0; i < 8; ++i)
                    if (lu[p + i] && lu[p + i] != upper) unite(upper, lu[p + i]);
                for (int i = 0; i < ne; ++i)
                    if (extra[i] != upper) unite(upper, extra[i]);
            }
        }
        const uint32_t left = fg(s[p - 1]) ? l[p - 1] : 0;
        uint32_t t;
        if (upper && left) {
            t = keep(upper, left);
            if (upper != left) unite(upper, left);
        } else {
            t = upper | left;
        }
        if (t) {
            join(t, p, p + 7, y);
        } else if (!open(p, p + 7, y, &t)) {
            return false;
        }
        vst1q_u16(l + p, vdupq_n_u16(uint16_t(t)));
        return true;
    }

    uint16_t *mParent;
    uint32_t *mArea;
    qimLabelRect *mRects;
    uint32_t mNext;
    uint32_t mLast;
};

template <bool Conn8, bool WithRect, bool Bg255, bool KeepLarger>
int32_t labelBand(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows, qimLabelBand *band, uint32_t *area,
                  qimLabelRect *rects) {
    BandLabeler<Conn8, WithRect, Bg255, KeepLarger> k(band, area, rects);
    const int32_t r = k.run(src, label, w, rows);
    band->next = uint16_t(k.next());
    return r;
}

uint32_t rootOf(const uint16_t *parent, uint32_t a) {
    while (parent[a] < a) a = parent[a];
    return a;
}

void uniteIn(uint16_t *parent, uint32_t a, uint32_t b) {
    a = rootOf(parent, a);
    b = rootOf(parent, b);
    if (a < b)
        parent[b] = uint16_t(a);
    else if (b < a)
        parent[a] = uint16_t(b);
}

// Upper label of column x for a seam of connectivity 8: the label above, or
// else the diagonal ones (united when both are set).
inline uint32_t upper8(const uint16_t *up, int32_t w, int32_t x, uint16_t *parent) {
    if (up[x]) return up[x];
    const uint32_t a = x > 0 ? up[x - 1] : 0;
    const uint32_t b = x < w - 1 ? up[x + 1] : 0;
    if (a && b && a != b) {
        uniteIn(parent, a, b);
        return a < b ? a : b;
    }
    return a ? a : b;
}

template <bool Conn8>
void mergeSeam(uint16_t *row, int32_t w, uint16_t *parent) {
    const uint16_t *up = row - w;
    auto upper = [&](int32_t x) -> uint32_t { return Conn8 ? upper8(up, w, x, parent) : up[x]; };
    uint32_t carry = 0;
    {
        const uint32_t c = row[0];
        if (c) {
            const uint32_t u = upper(0);
            if (u) {
                uniteIn(parent, c, u);
                carry = u;
            } else {
                carry = c;
            }
        }
    }
    for (int32_t x = 1; x < w; ++x) {
        const uint32_t d = row[x];
        if (!d) {
            carry = 0;
            continue;
        }
        const uint32_t e = upper(x);
        if (!carry) {
            if (!e) {
                carry = d;
            } else {
                row[x] = uint16_t(e);
                uniteIn(parent, d, e);
            }
        } else {
            if (!e || e == carry || carry < e) {
                row[x] = uint16_t(carry);
            } else {
                row[x] = uint16_t(e);
                uniteIn(parent, carry, e);
                uniteIn(parent, d, e);
            }
            carry = 0;
        }
    }
}

}  // namespace

int32_t qimConnectivityBandLabel4(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows, qimLabelBand *band,
                                  uint32_t *area) {
    return labelBand<false, false, false, true>(src, label, w, rows, band, area, nullptr);
}

int32_t qimConnectivityBandLabel8(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows, qimLabelBand *band,
                                  uint32_t *area) {
    return labelBand<true, false, false, false>(src, label, w, rows, band, area, nullptr);
}

int32_t qimConnectivityBandLabelRect4(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows,
                                      qimLabelBand *band, uint32_t *area, qimLabelRect *rects) {
    return labelBand<false, true, false, true>(src, label, w, rows, band, area, rects);
}

int32_t qimConnectivityBandLabelRect8(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows,
                                      qimLabelBand *band, uint32_t *area, qimLabelRect *rects) {
    return labelBand<true, true, false, false>(src, label, w, rows, band, area, rects);
}

int32_t qimConnectivityBandLabelRect4Bg255(const uint8_t *src, uint16_t *label, int32_t w, int32_t rows,
                                           qimLabelBand *band, uint32_t *area, qimLabelRect *rects) {
    return labelBand<false, true, true, false>(src, label, w, rows, band, area, rects);
}

void qimConnectivityMergeBandSeam4(uint16_t *row, int32_t w, uint16_t *parent) { mergeSeam<false>(row, w, parent); }

void qimConnectivityMergeBandSeam8(uint16_t *row, int32_t w, uint16_t *parent) { mergeSeam<true>(row, w, parent); }

void qimConnectivityRemapLabels(uint16_t *lab, size_t count, const uint16_t *map) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        if (vmaxvq_u16(vld1q_u16(lab + i)) == 0) continue;
        for (size_t j = i; j < i + 8; ++j)
            if (lab[j]) lab[j] = map[lab[j]];
    }
    for (; i < count; ++i)
        if (lab[i]) lab[i] = map[lab[i]];
}
