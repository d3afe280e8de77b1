// Runs one named kernel of the registry, for counting its instructions:
//   PROGRAM --list               name<TAB>label of every kernel
//   PROGRAM --work               name<TAB>description of every described name
//   PROGRAM NAME [LABEL] [REPS]  prepares the kernel, then runs it REPS times
//                                (default 1); LABEL picks among entries of
//                                one name (default: the first).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>

#include "bench_registry.h"

int main(int argc, char **argv) {
    auto &kernels = bench::registry();
    if (argc < 2 || !strcmp(argv[1], "--help")) {
        fprintf(stderr, "usage: %s --list | --work | NAME [LABEL] [REPS]\n", argv[0]);
        return 2;
    }
    if (!strcmp(argv[1], "--list")) {
        for (const auto &k : kernels) printf("%s\t%s\n", k.name.c_str(), k.label.c_str());
        return 0;
    }
    if (!strcmp(argv[1], "--work")) {
        std::set<std::string> seen;
        for (const auto &k : kernels) {
            if (!seen.insert(k.name).second) continue;
            const std::string work = bench::workOf(k.name);
            if (!work.empty()) printf("%s\t%s\n", k.name.c_str(), work.c_str());
        }
        return 0;
    }
    const char *label = nullptr;
    int reps = 1;
    for (int i = 2; i < argc; ++i) {
        char *end = nullptr;
        const long v = strtol(argv[i], &end, 10);
        if (end && *end == '\0' && end != argv[i]) reps = static_cast<int>(v);
        else label = argv[i];
    }
    for (const auto &k : kernels) {
        if (k.name != argv[1] || (label && k.label != label)) continue;
        try {
            const bench::Work work = k.setup();
            for (int i = 0; i < reps; ++i) work();
        } catch (const std::exception &e) {
            fprintf(stderr, "%s (%s): %s\n", k.name.c_str(), k.label.c_str(), e.what());
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "no kernel %s%s%s\n", argv[1], label ? " labelled " : "", label ? label : "");
    return 2;
}
