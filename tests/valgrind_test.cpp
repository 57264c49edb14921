// asciiflip and asciiflip-check under valgrind's memcheck: no invalid
// access, no use of an unset value and no leak, and the same output as
// without it, on a good picture, an empty one, a missing one, and, for the
// checker, one with many departures.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

const std::string asciiflip = ASCIIFLIP_PATH;
const std::string checker = CHECK_PATH;
const std::filesystem::path sourceDir = SOURCE_DIR;

// valgrind's own exit status when it found an error: neither program exits so.
constexpr int memcheckError = 99;

struct MemcheckCase {
    const char *name;
    std::string program;
    std::optional<std::string> picture;  // none: no picture file at all
    int exitStatus;
    std::string out;
    std::string err;
};

void PrintTo(const MemcheckCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string messy = "65 66 67,300,-1,10,0x41,65.5;";

const std::vector<MemcheckCase> memcheckCases{
    {"Bundled", asciiflip, readFile(sourceDir / "elephantData.txt"), 0,
     viewsOf(gridOfDrawing(readFile(sourceDir / "pictures" / "elephant.txt"))), ""},
    {"Empty", asciiflip, "", 0, viewsOf(std::string(cells, '\0')), ""},
    {"Missing", asciiflip, std::nullopt, 1, "",
     "asciiflip: cannot open elephantData.txt: No such file or directory\n"},
    {"CheckerBundled", checker, readFile(sourceDir / "elephantData.txt"), 0, "", ""},
    {"CheckerMessy", checker, messy, 1,
     "elephantData.txt:1:4: entry 1 (row 1, column 1): no comma after the code; asciiflip takes "
     "'6', the first digit of the next number, as the separator, and reads the rest of that "
     "number as the next entry\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): what is left of 66 after the missing "
     "comma, code 6, is a control character, not a printable character; asciiflip writes it as "
     "it is\n"
     "elephantData.txt:1:7: entry 2 (row 1, column 2): no comma after the code; asciiflip takes "
     "'6', the first digit of the next number, as the separator, and reads the rest of that "
     "number as the next entry\n"
     "elephantData.txt:1:8: entry 3 (row 1, column 3): what is left of 67 after the missing "
     "comma, code 7, is a control character, not a printable character; asciiflip writes it as "
     "it is\n"
     "elephantData.txt:1:10: entry 4 (row 1, column 4): code 300 is outside 0 to 255; the cell "
     "holds its low 8 bits, 44 (',')\n"
     "elephantData.txt:1:14: entry 5 (row 1, column 5): code -1 is outside 0 to 255; the cell "
     "holds its low 8 bits, 255 (not ASCII), which asciiflip writes as it is\n"
     "elephantData.txt:1:17: entry 6 (row 1, column 6): code 10 is a line feed, not a printable "
     "character; asciiflip writes it as it is, which breaks the line\n"
     "elephantData.txt:1:20: entry 7 (row 1, column 7): code 0 is the zero byte, not a "
     "printable character; asciiflip writes it as it is\n"
     "elephantData.txt:1:21: entry 7 (row 1, column 7): the separator is 'x', not a comma; "
     "asciiflip skips it all the same\n"
     "elephantData.txt:1:27: entry 9 (row 1, column 9): the separator is '.', not a comma; "
     "asciiflip skips it all the same\n"
     "elephantData.txt:1:28: entry 10 (row 1, column 10): code 5 is a control character, not a "
     "printable character; asciiflip writes it as it is\n"
     "elephantData.txt:1:29: entry 10 (row 1, column 10): the separator is ';', not a comma; "
     "asciiflip skips it all the same\n"
     "elephantData.txt:1:30: entry 11 (row 1, column 11): the file ends after 10 of the 882 "
     "entries; this cell and the 871 after it repeat the last cell, 5 (a control character)\n",
     "asciiflip-check: elephantData.txt: 13 findings: 3 codes that are not printable characters, "
     "3 separators that are not commas, 2 missing commas, 2 leftovers of numbers after missing "
     "commas, 2 codes outside 0 to 255, 1 early end of the file\n"},
    {"CheckerEmpty", checker, "", 1,
     "elephantData.txt:1:1: entry 1 (row 1, column 1): the file ends before the first entry; "
     "all 882 cells are zero bytes\n",
     ""},
    {"CheckerMissing", checker, std::nullopt, 2, "",
     "asciiflip-check: cannot open elephantData.txt: No such file or directory\n"},
};

class Valgrind : public testing::TestWithParam<MemcheckCase> {};

TEST_P(Valgrind, FindsNoErrorAndChangesNothing)
{
    const MemcheckCase &c = GetParam();
    const TempDir dir;
    if (c.picture) {
        dir.writePicture(*c.picture);
    }

    const Result result =
        run({VALGRIND_PATH, "--quiet", "--error-exitcode=" + std::to_string(memcheckError),
             "--leak-check=full", "--errors-for-leak-kinds=definite,indirect",
             "--track-origins=yes", c.program},
            dir.path());

    EXPECT_NE(result.exitStatus, memcheckError) << result.err;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Memcheck, Valgrind, testing::ValuesIn(memcheckCases),
                         [](const testing::TestParamInfo<MemcheckCase> &p) {
                             return p.param.name;
                         });

}  // namespace
}  // namespace asciiflipTest
