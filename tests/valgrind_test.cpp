// The three programs under valgrind's memcheck: no invalid access, no use
// of an unset value and no leak, and the same status and output as a plain
// run of the same program on the same input: a good picture, an empty one,
// a missing one, one with many departures for the checker, and drawings
// and picture files accepted and refused for the encoder.

#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// valgrind's own exit status when it found an error: neither program exits so.
constexpr int memcheckError = 99;

struct MemcheckCase {
    const char *name;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::string> picture;  // none: no picture file at all
    std::string input;                   // on standard input
    int exitStatus;                      // of a plain run, to show the case takes its path
};

const std::string bundled = readFile(exampleFile("elephantData.txt"));
const std::string messy = "65 66 67,300,-1,10,0x41,65.5;";

const std::vector<MemcheckCase> memcheckCases{
    {"Bundled", asciiflip, {}, bundled, "", 0},
    {"Empty", asciiflip, {}, "", "", 0},
    {"Missing", asciiflip, {}, std::nullopt, "", 1},
    {"CheckerBundled", checker, {}, bundled, "", 0},
    {"CheckerMessy", checker, {}, messy, "", 1},
    {"CheckerEntriesAfterTheLast", checker, {}, bundled + "65,\n", "", 1},
    {"CheckerEmpty", checker, {}, "", "", 1},
    {"CheckerMissing", checker, {}, std::nullopt, "", 2},
    {"EncoderDrawing", encoder, {}, std::nullopt, readFile(exampleFile("elephant.txt")), 0},
    {"EncoderRefusal",
     encoder,
     {},
     std::nullopt,
     "a\tb\xc3\xa9\xe0\x80\n" + std::string(2000, 'x'),
     1},
    {"EncoderOutputFile", encoder, {"-o", "out.txt"}, std::nullopt, "hello\n", 0},
    {"DecoderBundled", encoder, {"-d", "elephantData.txt"}, bundled, "", 0},
    {"DecoderRefusal", encoder, {"-d", "-o", "out.txt", "elephantData.txt"}, messy, "", 1},
};

class Valgrind : public testing::TestWithParam<MemcheckCase> {};

TEST_P(Valgrind, FindsNoErrorAndChangesNothing)
{
    const MemcheckCase &c = GetParam();
    const TempDir dir;
    if (c.picture) {
        dir.writePicture(*c.picture);
    }
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::vector<std::string> underValgrind{VALGRIND_PATH,
                                           "--quiet",
                                           "--error-exitcode=" + std::to_string(memcheckError),
                                           "--leak-check=full",
                                           "--errors-for-leak-kinds=definite,indirect",
                                           "--track-origins=yes"};
    underValgrind.insert(underValgrind.end(), argv.begin(), argv.end());

    const Result plain = run(argv, dir.path(), Output::pipe, c.input);
    const Result result = run(underValgrind, dir.path(), Output::pipe, c.input);

    EXPECT_EQ(plain.exitStatus, c.exitStatus) << plain.err;
    EXPECT_NE(result.exitStatus, memcheckError) << result.err;
    EXPECT_EQ(result.exitStatus, plain.exitStatus) << result.err;
    EXPECT_EQ(result.err, plain.err);
    EXPECT_EQ(result.out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(Memcheck, Valgrind, testing::ValuesIn(memcheckCases), CaseName());

}  // namespace
}  // namespace asciiflipTest
