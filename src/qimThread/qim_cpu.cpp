// Chip model from the system's files, its big cores, and binding the calling
// thread to CPUs.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "qim_cpu_sys.h"
#include "qim_thread_internal.h"

namespace {

constexpr int32_t kUnset = -1;

// Process-wide, each filled on first use. Concurrent first callers determine
// the same value from the same files.
std::atomic<int32_t> gCpuType{kUnset};
std::atomic<int32_t> gSysfsType{kUnset};
std::atomic<int32_t> gCoreNum{0};

struct Prefix {
    const char *text;
    qimCpuType type;
};

// First match wins.
const Prefix kSysfsModels[] = {
    {"660", QIM_CPU_SDM660}, {"710", QIM_CPU_SDM710}, {"670", QIM_CPU_SDM710}, {"6150", QIM_CPU_SM6150},
    {"636", QIM_CPU_SDM636}, {"439", QIM_CPU_SDM439}, {"712", QIM_CPU_SDM710}, {"845", QIM_CPU_SDM845},
    {"855", QIM_CPU_SDM855}, {"980", QIM_CPU_SYSFS_980}, {"665", QIM_CPU_SDM660},
};

// Compared on their first 6 characters.
const Prefix kQualcommChips[] = {
    {"SDM660", QIM_CPU_SDM660}, {"SDM710", QIM_CPU_SDM710}, {"SDM670", QIM_CPU_SDM710}, {"SM6150", QIM_CPU_SM6150},
    {"SDM636", QIM_CPU_SDM636}, {"SDM439", QIM_CPU_SDM439}, {"SDM712", QIM_CPU_SDM710}, {"SDM845", QIM_CPU_SDM845},
    {"SDM855", QIM_CPU_SDM855}, {"SM8150", QIM_CPU_SDM855},
};

const Prefix kMediatekChips[] = {
    {"MT6762", QIM_CPU_MT6762},
    {"MT6765", QIM_CPU_MT6765},
    {"MT6771", QIM_CPU_MT6771},
    {"MT6885", QIM_CPU_MT6885},
};

bool startsWith(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

template <size_t N>
const Prefix *findPrefix(const Prefix (&table)[N], const char *s) {
    for (const Prefix &p : table)
        if (startsWith(s, p.text)) return &p;
    return nullptr;
}

// Model from the cpuinfo line that holds "Hardware"; `model` is what the
// lines before it gave.
int32_t modelFromHardwareLine(const char *line, int32_t model) {
    // Widths keep the words inside their buffers whatever the line holds.
    char word[64] = "";
    if (sscanf(line, "Hardware        : %63s", word) != 1) word[0] = '\0';
    if (strncmp(word, "Qualcomm", 8) == 0) {
        char chip[64] = "";
        if (sscanf(line, "Hardware        : Qualcomm Technologies, Inc %63s", chip) != 1) chip[0] = '\0';
        const Prefix *p = findPrefix(kQualcommChips, chip);
        return p ? p->type : model;
    }
    if (word[0] == 'M' && word[1] == 'T') {
        const Prefix *p = findPrefix(kMediatekChips, word);
        return p ? p->type : QIM_CPU_MTK;
    }
    return qimGetCpuTypeFromSysfs();
}

struct BigCores {
    int32_t first, last, num;
    bool known;
};

BigCores bigCoresOf(int32_t model) {
    switch (model) {
        case QIM_CPU_SDM660:
        case QIM_CPU_SDM636:
        case QIM_CPU_SDM845:
        case QIM_CPU_SDM855:
        case QIM_CPU_MT6771:
        case QIM_CPU_MT6885:
            return {4, 7, 4, true};
        case QIM_CPU_SDM710:
        case QIM_CPU_SM6150:
        case QIM_CPU_SYSFS_980:
            return {6, 7, 2, true};
        case QIM_CPU_SDM439:
        case QIM_CPU_MT6762:
        case QIM_CPU_MT6765:
            return {0, 3, 4, true};
        default:
            return {0, 7, 0, false};
    }
}

// The affinity set of CPUs from..to; indices outside the set add nothing, and
// the loop never runs past the set's size.
cpu_set_t rangeSet(int64_t from, int64_t to) {
    cpu_set_t set;
    CPU_ZERO_S(sizeof set, &set);
    if (from < 0) from = 0;
    if (to > qim::cpusys::kSetCpus - 1) to = qim::cpusys::kSetCpus - 1;
    for (int64_t i = from; i <= to; ++i) CPU_SET_S(static_cast<size_t>(i), sizeof set, &set);
    return set;
}

// The cached model, or the one read() determines, kept from then on.
template <class F>
qimCpuType cachedModel(std::atomic<int32_t> &cache, F read) {
    int32_t model = cache.load(std::memory_order_acquire);
    if (model == kUnset) {
        model = read();
        cache.store(model, std::memory_order_release);
    }
    return static_cast<qimCpuType>(model);
}

int32_t readSysfsModel() {
    int32_t model = QIM_CPU_UNKNOWN;
    if (FILE *f = qim::cpusys::openSysfsCpuType()) {
        char line[512];
        if (fgets(line, sizeof line, f)) {
            line[strcspn(line, "\r\n")] = '\0';
            if (line[0] != '\0') {
                const Prefix *p = findPrefix(kSysfsModels, line);
                model = p ? p->type : QIM_CPU_OTHER;
            }
        }
        fclose(f);
    }
    return model;
}

int32_t readCpuinfoModel() {
    int32_t model = QIM_CPU_UNKNOWN;
    if (FILE *f = qim::cpusys::openCpuinfo()) {
        char line[512];
        while (fgets(line, sizeof line, f)) {
            if (!strstr(line, "Hardware")) {
                model = qimGetCpuTypeFromSysfs();
                continue;
            }
            model = modelFromHardwareLine(line, model);
            break;
        }
        fclose(f);
    }
    return model;
}

}  // namespace

qimCpuType qimGetCpuTypeFromSysfs() { return cachedModel(gSysfsType, readSysfsModel); }

qimCpuType qimGetCpuType(void) { return cachedModel(gCpuType, readCpuinfoModel); }

int32_t qimGetCoreNum(void) {
    const int32_t cached = gCoreNum.load(std::memory_order_acquire);
    if (cached > 0) return cached;
    const long n = qim::cpusys::configuredCpus();
    // A failed count is not kept: the next call asks again.
    if (n <= 0) return 1;
    const int32_t count = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    gCoreNum.store(count, std::memory_order_release);
    return count;
}

int32_t qimGetBigCoreNum(void) {
    (void)qimGetCoreNum();
    return bigCoresOf(qimGetCpuType()).num;
}

int32_t qimGetBigCoreId(int32_t *first, int32_t *last) {
    const int32_t n = qimGetCoreNum();
    int32_t f = 0, l = n - 1, ret = 1;
    if (n == 8) {
        const BigCores big = bigCoresOf(qimGetCpuType());
        if (big.known) {
            f = big.first;
            l = big.last;
        } else {
            ret = 0;
        }
    }
    if (first) *first = f;
    if (last) *last = l;
    return ret;
}

int32_t qimBindingCoreIdx(int32_t cpu) { return qim::cpusys::setAffinity(rangeSet(cpu, cpu)); }

int32_t qimBindingCores(int32_t from, int32_t to) { return qim::cpusys::setAffinity(rangeSet(from, to)); }

int32_t qimAutoBindingCoreIdx(int32_t k) {
    int32_t first, last;
    qimGetBigCoreId(&first, &last);
    const int64_t cpu = k < 0 ? first : std::min<int64_t>(last, static_cast<int64_t>(first) + k);
    qim::cpusys::setAffinity(rangeSet(cpu, cpu));
    return 0;
}

int32_t qimBindingAllBigCore(void) {
    int32_t first, last;
    qimGetBigCoreId(&first, &last);
    qim::cpusys::setAffinity(rangeSet(first, last));
    return 0;
}

int32_t qimBindingAllSmallCore(void) {
    int32_t first, last;
    qimGetBigCoreId(&first, &last);
    const int64_t n = qimGetCoreNum();
    if (static_cast<int64_t>(last) - first + 1 >= n) return 0;
    if (first > 0) {
        qim::cpusys::setAffinity(rangeSet(0, first - 1));
    } else if (static_cast<int64_t>(last) + 1 < n) {
        qim::cpusys::setAffinity(rangeSet(static_cast<int64_t>(last) + 1, n - 1));
    }
    return 0;
}

int32_t qimBindingCoresByMask(const char *bytes, int32_t n) {
    if (static_cast<uint32_t>(n) > 64) return QIM_ERR_PARAM;
    if (!bytes) return QIM_OK;
    cpu_set_t set;
    CPU_ZERO_S(sizeof set, &set);
    for (int32_t i = 0; i < n; ++i)
        if (bytes[i]) CPU_SET_S(static_cast<size_t>(i), sizeof set, &set);
    qim::cpusys::setAffinity(set);
    return QIM_OK;
}

int32_t qimBindingCoresGetMask(char *bytes, int32_t n) {
    if (!bytes || n <= 0 || n > 16384) return QIM_ERR_PARAM;
    memset(bytes, 0, static_cast<size_t>(n));
    if (n >= 65) return QIM_ERR_PARAM;
    cpu_set_t set;
    if (qim::cpusys::getAffinity(set) != 0) CPU_ZERO_S(sizeof set, &set);
    for (int32_t i = 0; i < n; ++i) bytes[i] = CPU_ISSET_S(static_cast<size_t>(i), sizeof set, &set) ? 1 : 0;
    return QIM_OK;
}

namespace qim {

void cpuTestResetCaches() {
    gCpuType.store(kUnset);
    gSysfsType.store(kUnset);
    gCoreNum.store(0);
}

}  // namespace qim
