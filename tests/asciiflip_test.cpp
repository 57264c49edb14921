// The asciiflip program as a user runs it: a picture file in the working
// directory, both views on standard output, failures on standard error.

#include "picture_files.hpp"
#include "support.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// Runs asciiflip in a fresh directory that holds a picture file of this content.
Result runOn(const std::string &picture, const std::vector<std::string> &args = {})
{
    // `dir` stays in scope until run() has returned, so the picture file is in place for the whole
    // of the program's run.
    const TempDir dir;
    dir.writePicture(picture);
    std::vector<std::string> argv{asciiflip};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, dir.path());
}

// Splits output into its lines, each without its line feed.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // For "a\nb\n" the feeds are found at 1 and 3, which gives "a" and "b" and leaves `start` at
    // 4, the size of the text. Empty output gives no lines and also passes the check below.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Text after the last line feed is not returned as a line, so it is reported here: "a\nb"
    // leaves `start` at 2 against a size of 3. EXPECT is needed, as GoogleTest's ASSERT macros
    // return without a value and do not compile in a function that returns one.
    EXPECT_EQ(start, text.size()) << "output does not end with a line feed";
    return lines;
}

// Only the first and the last row carry marks, and different ones at each end, so a row that is
// mirrored in the wrong view, or rows in the wrong order, cannot give the same output.
TEST(AsciiflipViews, MirrorsEveryRowThenPrintsTheRowsBottomUp)
{
    Grid grid = filledGrid('.');
    grid.replace(0, 3, "ABC");
    grid.replace(columns - 3, 3, "xyz");
    grid.replace(17 * columns, 4, "Last");
    const std::string dots(columns - 6, '.');

    const Result result = runOn(rowPerLine(grid));

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> lines = linesOf(result.out);
    // The indexes below reach 35, so the test must stop here when there are fewer lines.
    ASSERT_EQ(lines.size(), 36U);
    EXPECT_EQ(lines[0], "zyx" + dots + "CBA");
    EXPECT_EQ(lines[17], std::string(columns - 4, '.') + "tsaL");
    EXPECT_EQ(lines[18], "Last" + std::string(columns - 4, '.'));
    EXPECT_EQ(lines[35], "ABC" + dots + "xyz");
    for (std::size_t i = 1; i < 17; ++i) {
        EXPECT_EQ(lines[i], std::string(columns, '.')) << "line " << i;
        EXPECT_EQ(lines[18 + i], std::string(columns, '.')) << "line " << 18 + i;
    }
}

// The elephant that comes with asciiflip, where it is installed.
TEST(Example, ShowsTheElephantFlippedBothWays)
{
    const Grid drawing = gridOfDrawing(readFile(exampleFile("elephant.txt")));

    // The program is given no file name: it finds elephantData.txt in its working directory, so it
    // is run from the directory that holds the installed one.
    const Result result = run({asciiflip}, exampleFile("elephantData.txt").parent_path());

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, viewsOf(drawing));
}

TEST(AsciiflipViews, WritesZeroBytesAndLineFeedsInCellsAsTheyAre)
{
    Grid grid = filledGrid('#');
    grid[5] = '\0';
    grid[columns + 10] = '\n';

    const Result result = runOn(rowPerLine(grid));

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // The output is measured in bytes, 36 lines of 49 cells and a line feed, since the line feed
    // in a cell would make linesOf() count a line too many. The size is asserted before the
    // indexes below are used.
    ASSERT_EQ(result.out.size(), std::size_t{36} * 50);
    EXPECT_EQ(result.out[columns - 1 - 5], '\0');
    // Cell 10 of row 1 is mirrored to 49 - 1 - 10 = 38, and the second line starts at byte 50, so
    // the cell's line feed stands at byte 88.
    EXPECT_EQ(result.out[50 + columns - 1 - 10], '\n');
    EXPECT_EQ(result.out[(50 * 35) + 5], '\0');
    EXPECT_EQ(result.out, viewsOf(grid));
}

TEST(AsciiflipViews, FlushesEveryLineOnItsOwn)
{
    const TempDir dir;
    dir.writePicture(rowPerLine(sampleGrid()));

    const Result result = run({asciiflip}, dir.path(), Output::packets);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Comparing the whole output would not show how it was divided, so each write is looked at: 36
    // of them, each with 49 cells and the line feed that ends them.
    ASSERT_EQ(result.writes.size(), 36U);
    for (const std::string &write : result.writes) {
        EXPECT_EQ(write.size(), 50U);
        EXPECT_EQ(write.back(), '\n');
    }
    EXPECT_EQ(result.out, viewsOf(sampleGrid()));
}

struct ArgumentsCase {
    const char *name;
    std::vector<std::string> args;
};

const std::vector<ArgumentsCase> argumentsCases{
    {"Help", {"--help"}},
    {"UnknownOptionAndDash", {"-x", "-"}},
    {"FileThatIsNotThere", {"nonexistent.txt"}},
    {"EmptyArgument", {""}},
};

class AsciiflipArguments : public testing::TestWithParam<ArgumentsCase> {};

// The output must be the same as with no arguments, even for --help and for the name of a file
// that does not exist.
TEST_P(AsciiflipArguments, AreIgnored)
{
    const Result result = runOn(rowPerLine(sampleGrid()), GetParam().args);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, viewsOf(sampleGrid()));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, AsciiflipArguments, testing::ValuesIn(argumentsCases),
                         CaseName());

// `file` is what the program reads, byte for byte, and `grid` the 882 cells it must make of it,
// from which viewsOf() gives the expected output.
struct LoaderCase {
    const char *name;
    std::string file;
    Grid grid;
};

// The sample grid with some cells replaced, from cell `at` on.
Grid sampleWith(std::size_t at, const std::string &bytes)
{
    // The length stays at 882 only while `at` plus the size of `bytes` is within the grid; past
    // its end, replace() would make it longer.
    return sampleGrid().replace(at, bytes.size(), bytes);
}

// The sample grid's cells [0, keep), then `fill` to the end.
Grid sampleThen(std::size_t keep, char fill)
{
    // `keep` must not be above `cells`, or the unsigned subtraction wraps round to a huge length.
    return sampleGrid().substr(0, keep) + std::string(cells - keep, fill);
}

// `head`, then the sample grid from its second cell on, as many cells as fit:
// the head stands for the first entry, read as two cells.
Grid shiftedSample(const std::string &head)
{
    // With a head of two cells, 880 cells follow from the second on, which makes 882: the sample's
    // last cell drops out, as the extra entry pushes it past the end.
    return head + sampleGrid().substr(1, cells - head.size());
}

std::vector<LoaderCase> loaderCases()
{
    const Grid sample = sampleGrid();
    const std::string all = entries(sample, 0, cells);
    const std::string firstThree = entries(sample, 0, 3);
    const std::string afterThree = entries(sample, 3, cells);
    const std::string fromSecond = entries(sample, 1, cells);
    std::string onePerLine;
    for (std::size_t i = 0; i < cells; ++i) {
        onePerLine += entries(sample, i, i + 1) + "\n";
    }
    const Grid lastOfRowZero =
        sample.substr(0, columns) + std::string(cells - columns, sample[columns - 1]);

    // Codes are cut to their low eight bits: 300 is 256 + 44, so 0x2c, and -190 gives 66. One byte
    // after a number is skipped as the separator, whatever it is: "0x41" reads as 0 and 41, and in
    // "65 66" the first 6 goes, which leaves 6. Where no number starts, the rest is zeros; past an
    // int's range it is the low byte of the nearest limit, 0xff or 0. Strings with a zero byte
    // inside are given their length, since they would otherwise end at it.
    return {
        {"OneRowPerLine", rowPerLine(sample), sample},
        {"AllOnOneLine", all, sample},
        {"OneEntryPerLine", onePerLine, sample},
        {"CrLfLineEnds", rowPerLine(sample, "\r\n"), sample},
        {"EveryWhitespaceBeforeNumbers", entries(sample, 0, cells, " \t\n\v\f\r"), sample},
        {"WhitespaceBeforeSeparators", "65 \t\n\v\f\r,66\r\n,", "AB" + std::string(cells - 2, 'B')},
        {"NoSeparatorAfterTheLastEntry", all.substr(0, all.size() - 1), sample},
        {"NothingAfterTheLastEntryIsRead", all + "65,66,x\n\xff", sample},
        {"AFirstOfSpaces", "65," + entries(filledGrid(' '), 1, cells),
         filledGrid(' ').replace(0, 1, "A")},
        {"FirstRowOnly", rowPerLine(sample).substr(0, entries(sample, 0, columns).size() + 1),
         lastOfRowZero},
        {"TooFewEntriesRepeatTheLast", entries(sample, 0, 100), sampleThen(100, sample[99])},
        {"CodesKeepTheirLowEightBits", "300,-1,065,256,+66,-190," + entries(sample, 6, cells),
         sampleWith(0, std::string("\x2c\xff\x41\x00\x42\x42", 6))},
        {"IntLimitsAreInRange", "2147483647,-2147483648," + entries(sample, 2, cells),
         sampleWith(0, std::string("\xff\x00", 2))},
        {"HexPrefixIsNotRead", "0x41," + fromSecond, shiftedSample(std::string("\x00)", 2))},
        {"DecimalFractionSplits", "65.5," + fromSecond, shiftedSample("A\x05")},
        {"SpacesAloneDoNotSeparate", "65 66 67", "A\x06" + std::string(cells - 2, '\x07')},
        {"ByteOrderMarkGivesZeros", "\xef\xbb\xbf" + rowPerLine(sample), filledGrid('\0')},
        {"LetterGivesZerosFromThere", firstThree + "A," + afterThree, sampleThen(3, '\0')},
        {"LoneSignGivesZerosFromThere", firstThree + "-," + afterThree, sampleThen(3, '\0')},
        {"DoubledSeparatorGivesZerosFromThere", firstThree + "," + afterThree, sampleThen(3, '\0')},
        {"AboveIntRangeGivesTheMaximum", firstThree + "2147483648," + afterThree,
         sampleThen(3, '\xff')},
        {"FarAboveIntRangeGivesTheMaximum", firstThree + "99999999999999999999999," + afterThree,
         sampleThen(3, '\xff')},
        {"BelowIntRangeGivesTheMinimum", firstThree + "-2147483649," + afterThree,
         sampleThen(3, '\0')},
        {"EmptyFileGivesZeros", "", filledGrid('\0')},
        {"WhitespaceOnlyGivesZeros", " \t\r\n\v\f\n", filledGrid('\0')},
    };
}

class AsciiflipLoader : public testing::TestWithParam<LoaderCase> {};

TEST_P(AsciiflipLoader, ReadsTheFileByItsFormatRules)
{
    const LoaderCase &c = GetParam();
    // A slip in the helpers that build the grids stops the case here, instead of looking like a
    // wrong reading by the program.
    ASSERT_EQ(c.grid.size(), cells) << "the case's own grid is malformed";

    const Result result = runOn(c.file);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, viewsOf(c.grid));
}

INSTANTIATE_TEST_SUITE_P(Layouts, AsciiflipLoader, testing::ValuesIn(loaderCases()), CaseName());

struct OutputFailure {
    const char *name;
    std::string script;  // run by /bin/sh with asciiflip as $0
    Output output;
    const char *message;
};

const std::vector<OutputFailure> outputFailures{
    {"FullDevice", R"(exec "$0")", Output::devFull,
     "asciiflip: cannot write standard output: No space left on device\n"},
    // A library preloaded into asciiflip, such as faketime's, may open a
    // file as it starts, which would take the closed number: it is left out.
    {"ClosedDescriptor", R"(unset LD_PRELOAD; exec "$0" >&-)", Output::pipe,
     "asciiflip: cannot write standard output: Bad file descriptor\n"},
};

class AsciiflipOutput : public testing::TestWithParam<OutputFailure> {};

TEST_P(AsciiflipOutput, ThatCannotBeWrittenIsReported)
{
    const OutputFailure &c = GetParam();
    const TempDir dir;
    dir.writePicture(rowPerLine(sampleGrid()));

    // The argument after the script becomes the shell's $0. The scripts start it with exec, so the
    // exit status is asciiflip's own and not one the shell made.
    const Result result = run({"/bin/sh", "-c", c.script, asciiflip}, dir.path(), c.output);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Outputs, AsciiflipOutput, testing::ValuesIn(outputFailures), CaseName());

TEST(AsciiflipFailure, ClosedPipeEndsTheProgramWithSigpipe)
{
    const TempDir dir;
    dir.writePicture(rowPerLine(sampleGrid()));

    const Result result = run({asciiflip}, dir.path(), Output::brokenPipe);

    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace asciiflipTest
