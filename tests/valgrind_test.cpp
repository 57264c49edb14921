// asciiflip and asciiflip-check under valgrind's memcheck: no invalid
// access, no use of an unset value and no leak, on a good picture, an empty
// one, a missing one, and, for the checker, one with many departures.

#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace asciiflipTest {
namespace {

const std::string asciiflip = ASCIIFLIP_PATH;
const std::string checker = CHECK_PATH;
const std::filesystem::path sourceDir = SOURCE_DIR;

// valgrind's own exit status when it found an error: neither program exits so.
constexpr int memcheckError = 99;

Result underMemcheck(const std::filesystem::path &dir, const std::string &program = asciiflip)
{
    return run({VALGRIND_PATH, "--quiet", "--error-exitcode=" + std::to_string(memcheckError),
                "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
                "--track-origins=yes", program},
               dir);
}

TEST(Valgrind, FindsNoErrorOnTheBundledPicture)
{
    const Result result = underMemcheck(sourceDir);

    EXPECT_NE(result.exitStatus, memcheckError) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.size(), 36U * 50);
}

TEST(Valgrind, FindsNoErrorOnAnEmptyPicture)
{
    const TempDir dir;
    dir.writePicture("");

    const Result result = underMemcheck(dir.path());

    EXPECT_NE(result.exitStatus, memcheckError) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, viewsOf(std::string(cells, '\0')));
}

TEST(Valgrind, FindsNoErrorWhenThePictureIsMissing)
{
    const TempDir dir;

    const Result result = underMemcheck(dir.path());

    EXPECT_NE(result.exitStatus, memcheckError) << result.err;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "asciiflip: cannot open elephantData.txt: No such file or directory\n");
    EXPECT_EQ(result.out, "");
}

TEST(Valgrind, FindsNoErrorInTheChecker)
{
    const TempDir messy;
    messy.writePicture("65 66 67,300,-1,10,0x41,65.5;");
    const TempDir empty;
    empty.writePicture("");
    const TempDir missing;
    const struct {
        const std::filesystem::path &dir;
        int exitStatus;
    } cases[] = {{sourceDir, 0}, {messy.path(), 1}, {empty.path(), 1}, {missing.path(), 2}};

    for (const auto &c : cases) {
        const Result result = underMemcheck(c.dir, checker);

        EXPECT_NE(result.exitStatus, memcheckError) << c.dir << ": " << result.err;
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.dir << ": " << result.err;
    }
}

}  // namespace
}  // namespace asciiflipTest
