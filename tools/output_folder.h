// The folder a run's results go to. Every result is written completely under
// a temporary name of its own (".zentu_portrait.<name>.XXXXXX") and the
// results are renamed into place together at the end, so the folder never
// holds a partial result; what an earlier run left under the tool's names is
// removed first, so it never holds a stale one either.
#ifndef ZENTU_TOOLS_OUTPUT_FOLDER_H
#define ZENTU_TOOLS_OUTPUT_FOLDER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "image_io.h"

namespace portrait {

class OutputFolder {
  public:
    OutputFolder() = default;
    ~OutputFolder();  // removes every temporary not renamed into place
    OutputFolder(const OutputFolder &) = delete;
    OutputFolder &operator=(const OutputFolder &) = delete;

    // Opens the existing directory `path`, which sentences name as `shown`
    // (ending in '/'). Two runs on one folder would remove each other's
    // temporaries: a second one is refused while the first holds the folder.
    bool open(const std::string &path, const std::string &shown, std::string *err);

    // Removes what an earlier run left: the files of the tool's names and its
    // temporaries, nothing else. A symbolic link is removed, never its target.
    // The files named in `inputs` (this run's own input files) stay.
    bool clearEarlier(const std::vector<std::string> &inputs, std::string *err);

    using Writer = StreamWriter;
    // Writes `name` completely under a temporary name; on failure the
    // temporary is gone and *err names the file and the reason.
    bool stage(const std::string &name, const Writer &write, std::string *err);
    bool stageBytes(const std::string &name, const uint8_t *data, size_t n, std::string *err);
    bool stagePng(const std::string &name, int w, int h, int channels, const uint8_t *pixels, std::string *err);

    // Where a staged file lies until it is renamed, for a file only needed
    // during the run; drop() removes it.
    std::string stagedPath(const std::string &name) const;
    void drop(const std::string &name);

    // Renames every staged file into place. On failure none of them is left,
    // neither under its name nor as a temporary.
    bool commit(std::string *err);

    // Removes every staged temporary.
    void discard();

    // The names of the files a run can leave in the folder.
    static const std::vector<std::string> &resultNames();
    // Whether `entry` is a temporary of the tool's naming.
    static bool isTemporary(const std::string &entry);

  private:
    struct Staged {
        std::string name, temp;
    };
    int fd_ = -1;
    std::string shown_;
    std::vector<Staged> staged_;
};

}  // namespace portrait

#endif
