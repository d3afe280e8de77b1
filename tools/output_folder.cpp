#include "output_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "image_io.h"

namespace portrait {

namespace {

const char kTempPrefix[] = ".zentu_portrait.";
constexpr size_t kSuffixLength = 6;

// Files a run writes for itself and never renames into place: the property
// file the library reads while it runs.
const char *const kScratchNames[] = {"lumora.prop"};

std::string randomSuffix() {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static uint64_t s = static_cast<uint64_t>(getpid()) << 32;
    s ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    uint64_t v = s >> 16;
    std::string r;
    for (size_t i = 0; i < kSuffixLength; ++i, v /= 62) r += kChars[v % 62];
    return r;
}

bool isSuffixChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

const std::vector<std::string> &OutputFolder::resultNames() {
    static const std::vector<std::string> kNames = {
        "output.nv21", "output.nv12", "output.png", "input.png",  "bokeh.png",  "matte.png",  "dof.png",
        "lumora.log",  "input.nv21",  "input.nv12", "bokeh.nv21", "bokeh.nv12", "matte.gray", "dof.gray"};
    return kNames;
}

bool OutputFolder::isTemporary(const std::string &entry) {
    const size_t prefix = sizeof kTempPrefix - 1;
    if (entry.size() < prefix + 2 + kSuffixLength || entry.compare(0, prefix, kTempPrefix) != 0) return false;
    const size_t dot = entry.size() - kSuffixLength - 1;
    if (entry[dot] != '.' || !std::all_of(entry.begin() + dot + 1, entry.end(), isSuffixChar)) return false;
    const std::string name = entry.substr(prefix, dot - prefix);
    const auto &names = resultNames();
    return std::find(names.begin(), names.end(), name) != names.end() ||
           std::find(std::begin(kScratchNames), std::end(kScratchNames), name) != std::end(kScratchNames);
}

OutputFolder::~OutputFolder() {
    discard();
    if (fd_ >= 0) close(fd_);
}

bool OutputFolder::open(const std::string &path, const std::string &shown, std::string *err) {
    shown_ = shown;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        *err = "cannot open the directory '" + path + "': " + strerror(errno) + ".";
        return false;
    }
    // Where the file system has no locks, runs are simply not kept apart.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        *err = "another zentu_portrait run is writing its results to '" + shown_ + "'.";
        return false;
    }
    return true;
}

bool OutputFolder::clearEarlier(const std::vector<std::string> &inputs, std::string *err) {
    // An input is known by its file, whatever path reaches it: the link
    // named on the command line as well as the file behind it.
    std::vector<std::pair<dev_t, ino_t>> keep;
    for (const auto &p : inputs) {
        struct stat st {};
        if (stat(p.c_str(), &st) == 0) keep.emplace_back(st.st_dev, st.st_ino);
        if (lstat(p.c_str(), &st) == 0) keep.emplace_back(st.st_dev, st.st_ino);
    }
    auto remove = [&](const std::string &entry, bool ours) {
        struct stat st {};
        if (fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return true;
            *err = "cannot remove the earlier '" + shown_ + entry + "': " + strerror(errno) + ".";
            return false;
        }
        if (std::find(keep.begin(), keep.end(), std::make_pair(st.st_dev, st.st_ino)) != keep.end()) return true;
        // A directory of a temporary's name is nobody's temporary.
        if (!ours && S_ISDIR(st.st_mode)) return true;
        // unlink, never a recursive removal: a directory under a result's
        // name is reported, and a symbolic link goes without its target.
        if (unlinkat(fd_, entry.c_str(), 0) != 0 && errno != ENOENT) {
            *err = "cannot remove the earlier '" + shown_ + entry + "': " + strerror(errno) + ".";
            return false;
        }
        return true;
    };
    for (const auto &name : resultNames())
        if (!remove(name, true)) return false;

    // Temporaries a run left when it was killed.
    const int listFd = openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!d) {
        *err = "cannot list the directory '" + shown_ + "': " + strerror(errno) + ".";
        if (listFd >= 0) close(listFd);
        return false;
    }
    std::vector<std::string> temps;
    while (const dirent *e = readdir(d))
        if (isTemporary(e->d_name)) temps.push_back(e->d_name);
    closedir(d);
    for (const auto &t : temps)
        if (!remove(t, false)) return false;
    return true;
}

bool OutputFolder::stage(const std::string &name, const Writer &write, std::string *err) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = kTempPrefix + name + "." + randomSuffix();
        fd = openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        *err = "cannot create '" + shown_ + name + "': " + strerror(errno) + ".";
        return false;
    }
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        *err = "cannot write '" + shown_ + name + "': " + strerror(errno) + ".";
        close(fd);
        unlinkat(fd_, temp.c_str(), 0);
        return false;
    }
    if (!writeAndClose(f, shown_ + name, write, err)) {
        unlinkat(fd_, temp.c_str(), 0);
        return false;
    }
    drop(name);  // a name staged again keeps the newer file
    staged_.push_back({name, temp});
    return true;
}

bool OutputFolder::stageBytes(const std::string &name, const uint8_t *data, size_t n, std::string *err) {
    return stage(name, [&](FILE *f, std::string *why) { return writeBytes(f, data, n, why); }, err);
}

bool OutputFolder::stagePng(const std::string &name, int w, int h, int channels, const uint8_t *pixels,
                            std::string *err) {
    return stage(name, [&](FILE *f, std::string *why) { return writePngTo(f, w, h, channels, pixels, why); },
                 err);
}

std::string OutputFolder::stagedPath(const std::string &name) const {
    for (const auto &s : staged_)
        if (s.name == name) return shown_ + s.temp;
    return "";
}

void OutputFolder::drop(const std::string &name) {
    for (auto it = staged_.begin(); it != staged_.end(); ++it)
        if (it->name == name) {
            unlinkat(fd_, it->temp.c_str(), 0);
            staged_.erase(it);
            return;
        }
}

bool OutputFolder::commit(std::string *err) {
    for (size_t i = 0; i < staged_.size(); ++i) {
        if (renameat(fd_, staged_[i].temp.c_str(), fd_, staged_[i].name.c_str()) == 0) continue;
        *err = "cannot put '" + shown_ + staged_[i].name + "' in place: " + strerror(errno) + ".";
        // All or nothing: the results already in place go too.
        for (size_t j = 0; j < i; ++j) unlinkat(fd_, staged_[j].name.c_str(), 0);
        staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(i));
        discard();
        return false;
    }
    staged_.clear();
    return true;
}

void OutputFolder::discard() {
    for (const auto &s : staged_) unlinkat(fd_, s.temp.c_str(), 0);
    staged_.clear();
}

}  // namespace portrait
