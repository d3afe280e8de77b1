#include "portrait_run.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cjson/cJSON.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "image_io.h"
#include "output_folder.h"
#include "portrait_sample.h"
#include "zentu/zentu_lumora.h"
#include "zentu_standin.h"

#ifndef ZENTU_SAMPLES_DIR
#define ZENTU_SAMPLES_DIR "samples"
#endif

namespace portrait {

namespace {

const char kUsage[] =
    "usage: zentu_portrait [options]\n"
    "\n"
    "Finishes one portrait frame with libzentu.lumora: create, set parameters,\n"
    "initialise, process, uninitialise, destroy. Without input files it runs on a\n"
    "built-in synthetic 4000 x 3000 portrait.\n"
    "\n"
    "  --out DIR            where the results go (default: lumora-out)\n"
    "  --config PATH        lumora_config.json or its directory (default: the\n"
    "                       sample configuration of the source tree)\n"
    "  --rotation DEG       0, 90, 180, 270 or 360 (default 0)\n"
    "  --rect X0,Y0,X1,Y1   rectangle that chooses the model (default: subject box)\n"
    "  --first-model        keep the first model whatever the rectangle\n"
    "  --force-open         blend even when both measures are exactly 1\n"
    "  --verbose            echo the library's log lines\n"
    "  --sample-size WxH    size of the built-in sample (default 4000x3000)\n"
    "  --save-sample        also write the sample's inputs as raw files\n"
    "\n"
    "Your own frame (all of --input, --bokeh, --matte, --dof, --size, --dof-size\n"
    "and --subject together):\n"
    "  --input FILE         source frame, raw two-plane 4:2:0 (W x H x 3 / 2 bytes)\n"
    "  --bokeh FILE         bokeh frame, same size and format\n"
    "  --matte FILE         8-bit matte, W x H bytes (255: subject)\n"
    "  --dof FILE           8-bit depth-of-field map, DW x DH bytes\n"
    "  --size WxH           frame size (even)\n"
    "  --dof-size DWxDH     depth-of-field map size\n"
    "  --format nv21|nv12   layout of the frames (default nv21)\n"
    "  --subject X0,Y0,X1,Y1  subject box in pixels, ends inclusive (0,0,0,0: none)\n"
    "  --face X0,Y0,X1,Y1   box of the one face (optional)\n"
    "\n"
    "Writes to DIR: output.nv21 (or .nv12), output.png, input.png, bokeh.png,\n"
    "matte.png, dof.png and lumora.log (every line the library logged), after\n"
    "removing the files of those names (and of --save-sample's) that an earlier\n"
    "run left. Each is written under a temporary name and all are put in place\n"
    "at the end: when one cannot be written, none of them is left.\n"
    "Exit codes: 0 done, 1 the library failed, 2 bad arguments or input files,\n"
    "3 results could not be written.\n";

struct Options {
    std::string out = "lumora-out";
    std::string config = ZENTU_SAMPLES_DIR;
    int32_t rotation = 0;
    bool haveRect = false;
    int32_t rect[4] = {0, 0, 0, 0};
    bool firstModel = false, forceOpen = false, verbose = false, saveSample = false;
    int sampleW = 4000, sampleH = 3000;
    std::string input, bokeh, matte, dof;
    int w = 0, h = 0, dofW = 0, dofH = 0;
    uint32_t fmt = QIM_FMT_NV21;
    bool haveSubject = false, haveFace = false;
    int32_t subject[4] = {0, 0, 0, 0}, face[4] = {0, 0, 0, 0};
    bool ownFiles() const { return !input.empty() || !bokeh.empty() || !matte.empty() || !dof.empty(); }
};

bool parseInt(const std::string &s, long lo, long hi, int32_t *v) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long x = strtol(s.c_str(), &end, 10);
    if (errno || *end || x < lo || x > hi) return false;
    *v = static_cast<int32_t>(x);
    return true;
}

// A size WxH, each side read whatever its magnitude (strtol saturates), so
// that a size out of range is told apart from text that is no size at all.
bool parseSize(const std::string &s, long *w, long *h) {
    const size_t x = s.find_first_of("xX");
    auto side = [](const std::string &t, long *v) {
        char *end = nullptr;
        *v = strtol(t.c_str(), &end, 10);
        return end != t.c_str() && !*end;
    };
    return x != std::string::npos && side(s.substr(0, x), w) && side(s.substr(x + 1), h);
}

// Widths and heights the library's images take.
constexpr long kMaxSide = 32760;

int clampToInt(long v) { return static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, v))); }

bool parseBox(const std::string &s, int32_t box[4]) {
    std::stringstream ss(s);
    std::string part;
    int i = 0;
    while (std::getline(ss, part, ',')) {
        if (i == 4 || !parseInt(part, -kMaxSide, kMaxSide, &box[i])) return false;
        ++i;
    }
    return i == 4;
}

// Parses argv into *o; returns false with a sentence in *err.
bool parseArgs(int argc, const char *const *argv, Options *o, bool *help, std::string *err) {
    *help = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], v;
        const bool flag = a == "--first-model" || a == "--force-open" || a == "--verbose" || a == "--save-sample" ||
                          a == "--help" || a == "-h";
        if (!flag) {
            const size_t eq = a.find('=');
            const bool inlineValue = a.rfind("--", 0) == 0 && eq != std::string::npos;
            if (inlineValue) {
                v = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
            static const char *const kValued[] = {"--out", "--config", "--rotation", "--rect", "--sample-size",
                                                  "--input", "--bokeh", "--matte", "--dof", "--size",
                                                  "--dof-size", "--format", "--subject", "--face"};
            if (std::find_if(std::begin(kValued), std::end(kValued), [&](const char *k) { return a == k; }) ==
                std::end(kValued)) {
                *err = "unknown argument '" + a + "' (see --help).";
                return false;
            }
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    *err = "the option " + a + " needs a value (see --help).";
                    return false;
                }
                v = argv[++i];
            }
        }
        auto bad = [&](const char *what) {
            *err = "the value '" + v + "' of " + a + " is not " + what + ".";
            return false;
        };
        if (a == "--help" || a == "-h") *help = true;
        else if (a == "--first-model") o->firstModel = true;
        else if (a == "--force-open") o->forceOpen = true;
        else if (a == "--verbose") o->verbose = true;
        else if (a == "--save-sample") o->saveSample = true;
        else if (a == "--out") o->out = v;
        else if (a == "--config") o->config = v;
        else if (a == "--rotation") {
            if (!parseInt(v, 0, 360, &o->rotation) || o->rotation % 90) return bad("0, 90, 180, 270 or 360");
        } else if (a == "--rect") {
            if (!parseBox(v, o->rect)) return bad("four integers X0,Y0,X1,Y1");
            o->haveRect = true;
        } else if (a == "--sample-size") {
            // The sample's own limits, tighter than the library's, are checked where it is made.
            long w, h;
            if (!parseSize(v, &w, &h)) return bad("a size WxH");
            o->sampleW = clampToInt(w);
            o->sampleH = clampToInt(h);
        } else if (a == "--input") o->input = v;
        else if (a == "--bokeh") o->bokeh = v;
        else if (a == "--matte") o->matte = v;
        else if (a == "--dof") o->dof = v;
        else if (a == "--size" || a == "--dof-size") {
            long w, h;
            if (!parseSize(v, &w, &h)) return bad("a size WxH");
            if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
                *err = "the value '" + v + "' of " + a + " is outside the library's limits: widths and heights go "
                       "from 1 to " + std::to_string(kMaxSide) + ".";
                return false;
            }
            (a == "--size" ? o->w : o->dofW) = static_cast<int>(w);
            (a == "--size" ? o->h : o->dofH) = static_cast<int>(h);
        } else if (a == "--format") {
            if (v == "nv21" || v == "NV21") o->fmt = QIM_FMT_NV21;
            else if (v == "nv12" || v == "NV12") o->fmt = QIM_FMT_NV12;
            else return bad("nv21 or nv12");
        } else if (a == "--subject") {
            if (!parseBox(v, o->subject)) return bad("four integers X0,Y0,X1,Y1");
            o->haveSubject = true;
        } else if (a == "--face") {
            if (!parseBox(v, o->face)) return bad("four integers X0,Y0,X1,Y1");
            o->haveFace = true;
        } else {
            *err = "unknown argument '" + a + "' (see --help).";
            return false;
        }
    }
    return true;
}

bool boxInside(const int32_t b[4], int w, int h) {
    return b[0] >= 0 && b[1] >= 0 && b[0] <= b[2] && b[1] <= b[3] && b[2] < w && b[3] < h;
}

std::string boxText(const int32_t b[4]) {
    return "(" + std::to_string(b[0]) + "," + std::to_string(b[1]) + ")-(" + std::to_string(b[2]) + "," +
           std::to_string(b[3]) + ")";
}

// Loads the caller's files with exact size checks.
bool loadOwnFrame(const Options &o, Frame *f, std::string *err) {
    std::vector<std::string> missing;
    if (o.input.empty()) missing.push_back("--input");
    if (o.bokeh.empty()) missing.push_back("--bokeh");
    if (o.matte.empty()) missing.push_back("--matte");
    if (o.dof.empty()) missing.push_back("--dof");
    if (!o.w) missing.push_back("--size");
    if (!o.dofW) missing.push_back("--dof-size");
    if (!o.haveSubject) missing.push_back("--subject");
    if (!missing.empty()) {
        *err = "a frame of your own needs";
        for (size_t i = 0; i < missing.size(); ++i) *err += (i ? ", " : " ") + missing[i];
        *err += " as well.";
        return false;
    }
    if ((o.w | o.h) & 1) {
        *err = "the frame size " + std::to_string(o.w) + " x " + std::to_string(o.h) +
               " is odd: 4:2:0 frames have an even width and height.";
        return false;
    }
    const bool noSubject = !o.subject[0] && !o.subject[1] && !o.subject[2] && !o.subject[3];
    if (!noSubject && !boxInside(o.subject, o.w, o.h)) {
        *err = "the subject box " + boxText(o.subject) + " does not lie inside the " + std::to_string(o.w) + " x " +
               std::to_string(o.h) + " frame.";
        return false;
    }
    if (o.haveFace && !boxInside(o.face, o.w, o.h)) {
        *err = "the face box " + boxText(o.face) + " does not lie inside the frame.";
        return false;
    }
    f->w = o.w;
    f->h = o.h;
    f->fmt = o.fmt;
    f->dofW = o.dofW;
    f->dofH = o.dofH;
    const size_t frame = static_cast<size_t>(o.w) * o.h * 3 / 2, plane = static_cast<size_t>(o.w) * o.h;
    if (!readExact(o.input, frame, "input frame", &f->input, err) ||
        !readExact(o.bokeh, frame, "bokeh frame", &f->bokeh, err) ||
        !readExact(o.matte, plane, "matte", &f->matte, err) ||
        !readExact(o.dof, static_cast<size_t>(o.dofW) * o.dofH, "depth-of-field map", &f->dof, err))
        return false;
    std::copy(o.subject, o.subject + 4, f->subject);
    if (o.haveFace) {
        std::copy(o.face, o.face + 4, f->face);
        f->faceCount = 1;
    }
    return true;
}

// What the tool knows of the configuration, for explaining the decision.
struct ConfigFacts {
    bool ok = false;
    std::vector<double> iouThres, matThres;
    std::vector<std::string> models;
    int borderResolution = 0;
};

ConfigFacts readConfigFacts(const std::string &path) {
    ConfigFacts c;
    struct stat st {};
    std::string file = path;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) file = path + "/lumora_config.json";
    std::ifstream in(file, std::ios::binary);
    if (!in) return c;
    std::stringstream ss;
    ss << in.rdbuf();
    cJSON *root = cJSON_Parse(ss.str().c_str());
    if (!root) return c;
    const cJSON *net = cJSON_GetObjectItemCaseSensitive(root, "network_configs");
    auto numbers = [&](const char *key, std::vector<double> *v) {
        const cJSON *a = cJSON_GetObjectItemCaseSensitive(net, key), *e = nullptr;
        cJSON_ArrayForEach(e, a) if (cJSON_IsNumber(e)) v->push_back(e->valuedouble);
    };
    numbers("iouThres", &c.iouThres);
    numbers("matThres", &c.matThres);
    const cJSON *names = cJSON_GetObjectItemCaseSensitive(net, "modelNames"), *e = nullptr;
    cJSON_ArrayForEach(e, names) if (cJSON_IsString(e)) c.models.push_back(e->valuestring);
    const cJSON *br = cJSON_GetObjectItemCaseSensitive(net, "borderResolution");
    if (cJSON_IsNumber(br)) c.borderResolution = br->valueint;
    c.ok = c.iouThres.size() >= 3 && c.matThres.size() >= 3;
    cJSON_Delete(root);
    return c;
}

// The library's log lines of one run, kept by the stand-in log.
struct LogLine {
    int prio;
    std::string text;
};

std::vector<LogLine> takeLog() {
    std::vector<LogLine> lines;
    const size_t n = zlogTestCount();
    std::vector<char> tag(64), text(4096);
    for (size_t i = 0; i < n; ++i) {
        int prio = 0;
        if (zlogTestLine(i, &prio, tag.data(), tag.size(), text.data(), text.size()) == 0)
            lines.push_back({prio, text.data()});
    }
    return lines;
}

struct Timer {
    std::string name;
    double ms;
};

// Reads what the engine logged: its timers, measures and verdict.
struct LogFacts {
    std::vector<Timer> timers;
    bool haveIou12 = false, haveIou3 = false;
    float iou1 = 0, iou2 = 0, iou3 = 0;
    int verdict = 0;  // 1 executed, -1 bypass, 0 not seen
    int netW = 0, netH = 0;
    std::vector<std::string> errors;
};

LogFacts readLog(const std::vector<LogLine> &lines) {
    LogFacts f;
    for (const auto &l : lines) {
        const char *t = l.text.c_str();
        const char *body = strstr(t, "]: ");
        body = body ? body + 3 : t;
        char name[128];
        float cost = 0, avg = 0;
        int idx = 0, w = 0, h = 0;
        if (sscanf(body, "-- %127s ------------------------ cost %fms avg %fms", name, &cost, &avg) == 3) {
            f.timers.push_back({name, cost});
        } else if (sscanf(body, "iou1 is %f, iou2 is %f", &f.iou1, &f.iou2) == 2) {
            f.haveIou12 = true;
        } else if (sscanf(body, "iou3 is %f", &f.iou3) == 1) {
            f.haveIou3 = true;
        } else if (strstr(body, "lumora [executed].")) {
            f.verdict = 1;
        } else if (strstr(body, "[bypass].")) {
            f.verdict = -1;
        } else if (sscanf(body, "initNetProcData in shape %d: w %d, h %d", &idx, &w, &h) == 3 && idx == 0) {
            f.netW = w;
            f.netH = h;
        } else if (l.prio >= 6 && (strstr(body, "CHECK") || strstr(body, "fail") || strstr(body, "error"))) {
            f.errors.push_back(body);
        }
    }
    return f;
}

double msSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Where the output differs from the bokeh frame, in luma pixels.
struct Diff {
    size_t pixels = 0;
    int32_t box[4] = {0, 0, -1, -1};
};

Diff diffFrames(const Frame &f, const std::vector<uint8_t> &out) {
    Diff d;
    int x0 = f.w, y0 = f.h, x1 = -1, y1 = -1;
    auto mark = [&](int xa, int ya, int xb, int yb) {
        x0 = std::min(x0, xa); y0 = std::min(y0, ya);
        x1 = std::max(x1, xb); y1 = std::max(y1, yb);
    };
    for (int y = 0; y < f.h; ++y)
        for (int x = 0; x < f.w; ++x) {
            const size_t i = static_cast<size_t>(y) * f.w + x;
            if (out[i] != f.bokeh[i]) {
                ++d.pixels;
                mark(x, y, x, y);
            }
        }
    const size_t c0 = static_cast<size_t>(f.w) * f.h;
    for (int y = 0; y < f.h / 2; ++y)
        for (int x = 0; x < f.w; ++x) {
            const size_t i = c0 + static_cast<size_t>(y) * f.w + x;
            if (out[i] != f.bokeh[i]) mark(x & ~1, 2 * y, (x & ~1) + 1, 2 * y + 1);
        }
    if (x1 >= 0) {
        d.box[0] = x0; d.box[1] = y0; d.box[2] = x1; d.box[3] = y1;
    }
    return d;
}

bool makeDir(const std::string &dir, std::string *err) {
    std::string sofar;
    std::stringstream ss(dir);
    std::string part;
    if (!dir.empty() && dir[0] == '/') sofar = "/";
    while (std::getline(ss, part, '/')) {
        if (part.empty()) continue;
        sofar += part;
        if (mkdir(sofar.c_str(), 0777) != 0 && errno != EEXIST) {
            *err = "cannot create the directory '" + sofar + "': " + strerror(errno) + ".";
            return false;
        }
        sofar += "/";
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *err = "'" + dir + "' is not a directory.";
        return false;
    }
    return true;
}

// The library's timers are switched on through the stand-in's property file:
// the caller's own file (if ZENTU_PROPERTY_FILE names one) with our settings
// after it, so that ours win. The file is a temporary of the output folder,
// gone when the library is; the previous setting is restored.
class PropertyFile {
  public:
    PropertyFile(OutputFolder *folder, bool forceOpen, std::string *err) : folder_(folder) {
        const char *prev = getenv("ZENTU_PROPERTY_FILE");
        if (prev) {
            hadPrev_ = true;
            prev_ = prev;
        }
        std::string text;
        if (hadPrev_ && !prev_.empty()) {
            std::ifstream in(prev_);
            std::stringstream ss;
            ss << in.rdbuf();
            text = ss.str();
            if (!text.empty() && text.back() != '\n') text += '\n';
        }
        text += "zentu.lumora.dumpTime=1\n";
        if (forceOpen) text += "zentu.lumora.forceOpen=1\n";
        ok_ = folder_->stageBytes(kName, reinterpret_cast<const uint8_t *>(text.data()), text.size(), err);
        if (ok_) setenv("ZENTU_PROPERTY_FILE", folder_->stagedPath(kName).c_str(), 1);
    }
    ~PropertyFile() {
        if (!ok_) return;
        if (hadPrev_) setenv("ZENTU_PROPERTY_FILE", prev_.c_str(), 1);
        else unsetenv("ZENTU_PROPERTY_FILE");
        folder_->drop(kName);
    }
    bool ok() const { return ok_; }

  private:
    static constexpr const char *kName = "lumora.prop";
    OutputFolder *folder_;
    std::string prev_;
    bool hadPrev_ = false, ok_ = false;
};

// Captures the platform log for the run; echoes it only when asked.
class LogCapture {
  public:
    explicit LogCapture(bool verbose) {
        zlogTestSetQuiet(verbose ? 0 : 1);
        zlogTestCaptureStart();
    }
    ~LogCapture() {
        zlogTestCaptureStop();
        zlogTestSetQuiet(0);
    }
};

// Explains the decision from the engine's measures and the thresholds.
void explain(FILE *out, const Frame &f, const Options &o, const ConfigFacts &c, const LogFacts &lf, int32_t rc) {
    const bool noSubject = !f.subject[0] && !f.subject[1] && !f.subject[2] && !f.subject[3];
    const char *verdict = lf.verdict > 0 ? "blended" : "not blended";
    if (rc != 0) verdict = rc == 3 ? "refused (invalid images or record)" : "failed: the output holds the bokeh frame";
    fprintf(out, "decision: %s\n", verdict);
    if (rc == 3) return;
    if (noSubject) {
        fprintf(out, "  the subject box is all zero: no subject, no blending\n");
        return;
    }
    if (!lf.haveIou12) return;
    auto thr = [&](const std::vector<double> &v, size_t i) { return i < v.size() ? v[i] : 0.0; };
    const double t0 = thr(c.iouThres, 0), t1 = thr(c.iouThres, 1), t2 = thr(c.iouThres, 2);
    const int m0 = static_cast<int>(thr(c.matThres, 0)), m1 = static_cast<int>(thr(c.matThres, 1)),
              m2 = static_cast<int>(thr(c.matThres, 2));
    fprintf(out, "  iou1 %.6f %s %.3f  (share of the matte's background below %d that the depth of field also "
                 "puts out of focus)\n",
            lf.iou1, lf.iou1 > t0 ? ">" : "<=", t0, m0);
    fprintf(out, "  iou2 %.6f %s %.3f  (the same for the matte below %d)\n", lf.iou2, lf.iou2 > t1 ? ">" : "<=", t1,
            m1);
    if (lf.iou1 > t0 && lf.iou2 > t1) {
        if (lf.iou1 == 1.0f && lf.iou2 == 1.0f)
            fprintf(out, "  both pass and are exactly 1%s\n",
                    o.forceOpen ? "; zentu.lumora.forceOpen is set, so the frame is blended"
                                : ": the rendering needs no repair (--force-open blends anyway)");
        else
            fprintf(out, "  both pass: the network repairs the subject box\n");
        return;
    }
    if (f.faceCount != 1) {
        fprintf(out, "  the measures do not both pass and no single face is given: no blending\n");
        return;
    }
    if (!lf.haveIou3) {
        fprintf(out, "  the measures do not both pass; the box cut at the face is empty: no blending\n");
        return;
    }
    fprintf(out, "  the measures do not both pass; over the box cut at the face (matte below %d):\n", m2);
    fprintf(out, "  iou3 %.6f %s %.3f: %s\n", lf.iou3, lf.iou3 > t2 ? ">" : "<=", t2,
            lf.iou3 > t2 ? "blended" : "no blending");
}

}  // namespace

int run(int argc, const char *const *argv, FILE *out, FILE *err) {
    Options o;
    std::string msg;
    bool help = false;
    if (!parseArgs(argc, argv, &o, &help, &msg)) {
        fprintf(err, "zentu_portrait: %s\n", msg.c_str());
        return kExitUsage;
    }
    if (help) {
        fputs(kUsage, out);
        return kExitOk;
    }
    LumoraCreateParam cp{};
    if (o.config.size() >= sizeof cp.cfgfilePath || o.out.size() >= sizeof cp.dumpPath) {
        fprintf(err, "zentu_portrait: the configuration path and the output directory must be shorter than "
                     "256 characters.\n");
        return kExitUsage;
    }

    Frame f;
    if (o.ownFiles() || o.w || o.haveSubject) {
        if (!loadOwnFrame(o, &f, &msg)) {
            fprintf(err, "zentu_portrait: %s\n", msg.c_str());
            return kExitUsage;
        }
        fprintf(out, "frame: %d x %d %s from %s, subject box %s%s\n", f.w, f.h,
                f.fmt == QIM_FMT_NV12 ? "NV12" : "NV21", o.input.c_str(), boxText(f.subject).c_str(),
                f.faceCount == 1 ? (", face " + boxText(f.face)).c_str() : ", no face");
    } else {
        const auto t0 = std::chrono::steady_clock::now();
        if (!makeSample(o.sampleW, o.sampleH, o.fmt, &f, &msg)) {
            fprintf(err, "zentu_portrait: %s\n", msg.c_str());
            return kExitUsage;
        }
        fprintf(out, "frame: built-in synthetic portrait %d x %d %s (made in %.0f ms), subject box %s, face %s, "
                     "depth of field %d x %d\n",
                f.w, f.h, f.fmt == QIM_FMT_NV12 ? "NV12" : "NV21", msSince(t0), boxText(f.subject).c_str(), boxText(f.face).c_str(), f.dofW, f.dofH);
    }
    if (!makeDir(o.out, &msg)) {
        fprintf(err, "zentu_portrait: %s\n", msg.c_str());
        return kExitOutput;
    }
    std::string dir = o.out + "/";
    if (char *abs = realpath(o.out.c_str(), nullptr)) {  // tell where the pictures are, wherever we ran
        dir = std::string(abs) + "/";
        free(abs);
    }
    // From here on every result is staged and put in place at the end; a
    // result that cannot be written takes the others with it, so that the
    // folder holds either all of this run's results or none of them.
    OutputFolder folder;
    const std::vector<std::string> inputs = {o.input, o.bokeh, o.matte, o.dof};
    if (!folder.open(o.out, dir, &msg) || !folder.clearEarlier(inputs, &msg)) {
        fprintf(err, "zentu_portrait: %s\n", msg.c_str());
        return kExitOutput;
    }
    auto writeFailed = [&]() {
        folder.discard();
        fprintf(err, "zentu_portrait: %s\n", msg.c_str());
        return kExitOutput;
    };
    const char *ext = f.fmt == QIM_FMT_NV12 ? "nv12" : "nv21";
    const size_t frameBytes = f.input.size(), planeBytes = static_cast<size_t>(f.w) * f.h;
    const bool saveSample = o.saveSample && !o.ownFiles();
    if (saveSample && (!folder.stageBytes(std::string("input.") + ext, f.input.data(), frameBytes, &msg) ||
                       !folder.stageBytes(std::string("bokeh.") + ext, f.bokeh.data(), frameBytes, &msg) ||
                       !folder.stageBytes("matte.gray", f.matte.data(), planeBytes, &msg) ||
                       !folder.stageBytes("dof.gray", f.dof.data(), f.dof.size(), &msg)))
        return writeFailed();
    // The pictures of the inputs, before the engine cleans the matte in place.
    std::vector<uint8_t> rgb;
    if (!yuv420ToRgb(f.fmt, f.w, f.h, f.input.data(), &rgb, &msg) ||
        !folder.stagePng("input.png", f.w, f.h, 3, rgb.data(), &msg) ||
        !yuv420ToRgb(f.fmt, f.w, f.h, f.bokeh.data(), &rgb, &msg) ||
        !folder.stagePng("bokeh.png", f.w, f.h, 3, rgb.data(), &msg) ||
        !folder.stagePng("matte.png", f.w, f.h, 1, f.matte.data(), &msg) ||
        !folder.stagePng("dof.png", f.dofW, f.dofH, 1, f.dof.data(), &msg))
        return writeFailed();

    const ConfigFacts cfg = readConfigFacts(o.config);
    const int32_t *rect = o.haveRect ? o.rect : f.subject;

    std::vector<uint8_t> output(frameBytes, 0);
    ZImage in = yuvImage(f.fmt, f.w, f.h, f.input.data());
    ZImage bokeh = yuvImage(f.fmt, f.w, f.h, f.bokeh.data());
    ZImage outImg = yuvImage(f.fmt, f.w, f.h, output.data());
    ZImage matte = grayImage(f.w, f.h, f.matte.data());
    ZImage dof = grayImage(f.dofW, f.dofH, f.dof.data());
    LumoraPreInfo pre{};
    pre.x0 = f.subject[0];
    pre.y0 = f.subject[1];
    pre.x1 = f.subject[2];
    pre.y1 = f.subject[3];
    pre.faceRect = f.face;
    pre.faceCount = f.faceCount;

    struct Call {
        const char *name;
        double ms;
    };
    std::vector<Call> calls;
    int32_t processRc = 0;
    int exitCode = kExitOk;
    bool processed = false, created = false;
    // A library failure is told once the results are in place, pointing at
    // the log only if it was kept.
    std::string libraryFailure;
    std::vector<LogLine> log;
    void *pool = MemPoolTestCreate();
    long poolLive = 0;
    {
        PropertyFile props(&folder, o.forceOpen, &msg);
        if (!props.ok()) {
            MemPoolTestDestroy(pool);
            return writeFailed();
        }
        LogCapture capture(o.verbose);
        const LumoraVersion ver = zentuLumoraGetVersion();
        fprintf(out, "library: %s\n", ver.versionText ? ver.versionText : "(no version text)");
        snprintf(cp.cfgfilePath, sizeof cp.cfgfilePath, "%s", o.config.c_str());
        snprintf(cp.dumpPath, sizeof cp.dumpPath, "%s", o.out.c_str());
        cp.logLevel = 1;  // the engine's verdict lines are debug lines
        auto t = std::chrono::steady_clock::now();
        void *handle = zentuLumoraCreate(&cp);
        calls.push_back({"zentuLumoraCreate", msSince(t)});
        created = handle != nullptr;
        if (!created) exitCode = kExitLibrary;
        if (created) {
            int32_t firstModel = o.firstModel ? 1 : 0, rotation = o.rotation;
            int32_t rectCopy[4] = {rect[0], rect[1], rect[2], rect[3]};
            t = std::chrono::steady_clock::now();
            int32_t rc = zentuLumoraSetParam(handle, LUMORA_PARAM_RECT, rectCopy);
            if (rc == 0) rc = zentuLumoraSetParam(handle, LUMORA_PARAM_MEMPOOL, pool);
            if (rc == 0) rc = zentuLumoraSetParam(handle, LUMORA_PARAM_ROTATION, &rotation);
            if (rc == 0) rc = zentuLumoraSetParam(handle, LUMORA_PARAM_FIRST_MODEL, &firstModel);
            calls.push_back({"zentuLumoraSetParam x4", msSince(t)});
            if (rc != 0) {
                fprintf(err, "zentu_portrait: the library refused a parameter (zentuLumoraSetParam gave %d).\n", rc);
                exitCode = kExitLibrary;
            }
            if (exitCode == kExitOk) {
                t = std::chrono::steady_clock::now();
                rc = zentuLumoraInit(handle);
                calls.push_back({"zentuLumoraInit", msSince(t)});
                if (rc != 0) {
                    libraryFailure = "initialisation failed (zentuLumoraInit gave " + std::to_string(rc) + ")";
                    exitCode = kExitLibrary;
                }
            }
            if (exitCode == kExitOk) {
                t = std::chrono::steady_clock::now();
                processRc = zentuLumoraProcess(handle, &in, &bokeh, &matte, &dof, nullptr, &pre, &outImg);
                processed = true;
                calls.push_back({"zentuLumoraProcess (whole frame)", msSince(t)});
                if (processRc != 0) {
                    libraryFailure =
                        "processing failed (zentuLumoraProcess gave " + std::to_string(processRc) + ")";
                    exitCode = kExitLibrary;
                }
                t = std::chrono::steady_clock::now();
                zentuLumoraUninit(handle);
                calls.push_back({"zentuLumoraUninit", msSince(t)});
            }
            t = std::chrono::steady_clock::now();
            zentuLumoraDestroy(&handle);
            calls.push_back({"zentuLumoraDestroy", msSince(t)});
        }
        log = takeLog();
        poolLive = MemPoolTestLive(pool);
    }
    MemPoolTestDestroy(pool);
    const LogFacts lf = readLog(log);
    auto libraryErrors = [&]() {
        for (const auto &e : lf.errors)
            fprintf(err, "  library: %s%s", e.c_str(), !e.empty() && e.back() == '\n' ? "" : "\n");
    };

    // lumora.log is made from the lines captured in memory, so it is staged
    // like every other result. When the results cannot be kept, a library
    // failure is told with the library's complaints instead of a pointer to
    // the log (--verbose echoes every line as it is logged).
    auto keepResults = [&]() {
        std::string text;
        for (const auto &l : log) {
            text += std::to_string(l.prio) + " " + l.text;
            if (text.back() != '\n') text += '\n';
        }
        if (!folder.stageBytes("lumora.log", reinterpret_cast<const uint8_t *>(text.data()), text.size(), &msg))
            return false;
        if (processed && (!folder.stageBytes(std::string("output.") + ext, output.data(), output.size(), &msg) ||
                          !yuv420ToRgb(f.fmt, f.w, f.h, output.data(), &rgb, &msg) ||
                          !folder.stagePng("output.png", f.w, f.h, 3, rgb.data(), &msg)))
            return false;
        return folder.commit(&msg);
    };

    if (processed) {
        if (cfg.models.size() == 2) {
            const long rw = static_cast<long>(rect[2]) - rect[0] + 1, rh = static_cast<long>(rect[3]) - rect[1] + 1;
            const bool second = !o.firstModel && std::max(rw, rh) > cfg.borderResolution;
            fprintf(out, "model: %s (rectangle %ld x %ld, borderResolution %d%s)",
                    cfg.models[second ? 1 : 0].c_str(), rw, rh, cfg.borderResolution,
                    o.firstModel ? ", first model kept" : "");
            if (lf.netW) fprintf(out, ", network input %d x %d", lf.netW, lf.netH);
            fprintf(out, ", rotation %d\n", o.rotation);
        }
        explain(out, f, o, cfg, lf, processRc);
        fprintf(out, "library timers (zentu.lumora.dumpTime):\n");
        if (lf.timers.empty()) fprintf(out, "  (none logged)\n");
        for (const auto &t : lf.timers) fprintf(out, "  %-32s %10.3f ms\n", t.name.c_str(), t.ms);
        fprintf(out, "calls (wall clock):\n");
        for (const auto &c : calls) fprintf(out, "  %-32s %10.3f ms\n", c.name, c.ms);
        if (poolLive) fprintf(out, "warning: the memory pool still holds %ld blocks after destroy\n", poolLive);

        const Diff d = diffFrames(f, output);
        if (d.box[2] >= 0) {
            const bool inside = d.box[0] >= f.subject[0] && d.box[1] >= f.subject[1] &&
                                d.box[2] <= f.subject[2] && d.box[3] <= f.subject[3];
            fprintf(out, "output: differs from the bokeh frame in %zu luma pixels, within %s, %s the subject box %s\n",
                    d.pixels, boxText(d.box).c_str(), inside ? "inside" : "NOT inside", boxText(f.subject).c_str());
        } else
            fprintf(out, "output: the bokeh frame unchanged\n");
    }
    const bool kept = keepResults();
    if (!created) {
        fprintf(err, "zentu_portrait: the library refused the configuration '%s' (zentuLumoraCreate gave no "
                     "handle).\n",
                o.config.c_str());
        libraryErrors();
    } else if (!libraryFailure.empty()) {
        if (kept) {
            fprintf(err, "zentu_portrait: %s; see %slumora.log.\n", libraryFailure.c_str(), dir.c_str());
        } else {
            fprintf(err, "zentu_portrait: %s.\n", libraryFailure.c_str());
            libraryErrors();
        }
    }
    if (!kept) return writeFailed();
    if (saveSample)
        fprintf(out, "sample inputs: %sinput.%s bokeh.%s matte.gray dof.gray (--size %dx%d --dof-size %dx%d "
                     "--subject %d,%d,%d,%d --face %d,%d,%d,%d)\n",
                dir.c_str(), ext, ext, f.w, f.h, f.dofW, f.dofH, f.subject[0], f.subject[1], f.subject[2],
                f.subject[3], f.face[0], f.face[1], f.face[2], f.face[3]);
    if (!processed) return exitCode;
    fprintf(out, "pictures: %soutput.png (finished frame), %sinput.png, %sbokeh.png, %smatte.png, %sdof.png\n",
            dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
    fprintf(out, "raw: %soutput.%s (%d x %d %s); library log: %slumora.log\n", dir.c_str(), ext, f.w, f.h,
            f.fmt == QIM_FMT_NV12 ? "NV12" : "NV21", dir.c_str());
    return exitCode;
}

}  // namespace portrait
