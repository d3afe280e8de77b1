// Paths of the libraries opened with dlopen: "$ORIGIN/" settings name files
// beside the library (here, in the archive the tests link, the build tree's
// library directory), the rest pass unchanged, and what cannot be resolved
// gives no path at all.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orna_standin.h"
#include "zentu_dlopen_path.h"

namespace {

using zentu::dlopenPath;

std::string dirOf(const std::string &file) { return file.substr(0, file.rfind('/') + 1); }

TEST(DlopenPath, Settings) {
    // The runtime stand-in these tests link lies where "$ORIGIN" points.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&ornaTestReset), &info), 0);
    const std::string origin = dirOf(info.dli_fname);
    char buf[zentu::kDlopenPathMax];
    ASSERT_STREQ(dlopenPath("$ORIGIN/liborna.so", buf, sizeof buf), info.dli_fname);
    EXPECT_STREQ(dlopenPath(ZENTU_ORNA_PATH, buf, sizeof buf), info.dli_fname);

    const char *const asIs[] = {"/vendor/lib64/liborna.so", "libzentu.qel.pstack.so", "lib/$ORIGIN/x.so",
                                "$ORIGINx.so", "$ORIGIN"};
    for (const char *s : asIs) EXPECT_EQ(dlopenPath(s, buf, sizeof buf), s) << s;

    // dlopen of a null or empty name would hand out the program's symbols.
    EXPECT_EQ(dlopenPath(nullptr, buf, sizeof buf), nullptr);
    EXPECT_EQ(dlopenPath("", buf, sizeof buf), nullptr);
    EXPECT_EQ(dlopenPath("$ORIGIN/x.so", nullptr, 0), nullptr);
}

TEST(DlopenPath, ResolvedPathFitsOrIsRefused) {
    char probe[zentu::kDlopenPathMax];
    const size_t dirLen = strlen(dlopenPath("$ORIGIN/", probe, sizeof probe));
    ASSERT_GT(dirLen, 1u);
    const std::string name(40, 'n');
    const std::string setting = "$ORIGIN/" + name;
    const size_t need = dirLen + name.size() + 1;  // with the terminating NUL
    for (size_t cap : {need - 1, need, need + 1}) {
        SCOPED_TRACE(cap);
        std::string buf(cap + 8, '\x7f');
        const char *got = dlopenPath(setting.c_str(), &buf[0], cap);
        if (cap < need) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_EQ(got, buf.data());
            EXPECT_EQ(std::string(got), std::string(probe) + name);
        }
        EXPECT_EQ(buf.substr(cap), std::string(8, '\x7f')) << "written past cap";
    }
}

}  // namespace
