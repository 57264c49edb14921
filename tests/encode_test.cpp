// tools/asciiflip-encode: a text drawing in, the picture file that asciiflip reads
// out, and every drawing it cannot encode whole refused.

#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

const std::string asciiflip = ASCIIFLIP_PATH;
const std::filesystem::path sourceDir = SOURCE_DIR;
const std::string encoder = (sourceDir / "tools" / "asciiflip-encode").string();

// Runs the encoder with the drawing on standard input.
Result encode(const std::string &drawing)
{
    const TempDir dir;
    return run({encoder}, dir.path(), Output::pipe, drawing);
}

// The drawing as 18 rows of 49 characters: short lines and missing rows
// filled with spaces.
std::vector<std::string> padded(const std::vector<std::string> &lines)
{
    std::vector<std::string> rowsOut(rows, std::string(columns, ' '));
    for (std::size_t r = 0; r < lines.size(); ++r) {
        rowsOut[r].replace(0, lines[r].size(), lines[r]);
    }
    return rowsOut;
}

// One line of the picture file: the row's 49 codes, each followed by a comma.
std::string encodedRow(const std::string &row)
{
    std::string line;
    for (const char c : row) {
        line += std::to_string(static_cast<unsigned char>(c)) + ",";
    }
    return line + "\n";
}

std::string encoded(const std::vector<std::string> &lines)
{
    std::string file;
    for (const std::string &row : padded(lines)) {
        file += encodedRow(row);
    }
    return file;
}

TEST(EncodePicture, BundledPictureFileIsTheEncodedDrawing)
{
    const std::filesystem::path drawing = sourceDir / "pictures" / "elephant.txt";

    const Result result = run({encoder, drawing.string()}, sourceDir);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, readFile(sourceDir / "elephantData.txt"));
}

TEST(EncodePicture, FlipGivesTheDrawingBackInBothViews)
{
    const std::vector<std::string> lines{"  /\\_/\\", " ( o.o )  meow", "  > ^ <", "",
                                         std::string(columns, '=')};
    std::string drawing;
    for (const std::string &line : lines) {
        drawing += line + "\n";
    }
    const Result encodedDrawing = encode(drawing);
    ASSERT_EQ(encodedDrawing.exitStatus, 0) << encodedDrawing.err;
    const TempDir dir;
    dir.writePicture(encodedDrawing.out);

    const Result flipped = run({asciiflip}, dir.path());

    ASSERT_EQ(flipped.exitStatus, 0) << flipped.err;
    Grid picture;
    for (const std::string &row : padded(lines)) {
        picture += row;
    }
    EXPECT_EQ(flipped.out, viewsOf(picture));
}

// `text` written n times.
std::string times(std::size_t n, const std::string &text)
{
    std::string result;
    for (; n > 0; --n) {
        result += text;
    }
    return result;
}

TEST(EncodePicture, PadsShortLinesAndMissingRowsWithSpaces)
{
    const std::string blankRow = times(49, "32,") + "\n";

    const Result result = encode("ab\n\nc\n");

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "97,98," + times(47, "32,") + "\n" + blankRow + "99," + times(48, "32,") +
                              "\n" + times(15, blankRow));
    EXPECT_EQ(encode("").out, times(18, blankRow));
    EXPECT_EQ(encode(std::string(18, '\n')).out, times(18, blankRow));
}

TEST(EncodePicture, ReadsEveryLineEndingAndSourceAlike)
{
    const std::string expected = encoded({"one", "two"});
    const TempDir dir;
    dir.write("drawing.txt", "one\r\ntwo\r\n");

    const struct {
        const char *name{};
        Result result;
    } cases[] = {
        {"line feeds", encode("one\ntwo\n")},
        {"carriage returns and line feeds", encode("one\r\ntwo\r\n")},
        {"no line feed at the end", encode("one\ntwo")},
        {"carriage return and line feed, none at the end", encode("one\r\ntwo")},
        {"a file named on the command line", run({encoder, "drawing.txt"}, dir.path())},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result.exitStatus, 0) << c.name << ": " << c.result.err;
        EXPECT_EQ(c.result.err, "") << c.name;
        EXPECT_EQ(c.result.out, expected) << c.name;
    }
}

struct Refusal {
    const char *name;
    std::string drawing;  // given on standard input, unless a file is named
    std::string message;
    std::string file{};
};

void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

const std::string line49(columns, 'x');
const std::string prefix = "asciiflip-encode: standard input: ";

const std::vector<Refusal> refusals{
    {"LineTooLong", "ok\n" + line49 + "y\n",
     prefix + "line 2, column 50: longer than 49 characters\n"},
    {"VeryLongInput", std::string(20000, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n"},
    {"TooManyLines", std::string(rows, '\n') + "x\n", prefix + "line 19: more than 18 lines\n"},
    {"BlankNineteenthLine", std::string(rows + 1, '\n'), prefix + "line 19: more than 18 lines\n"},
    {"LongestDrawingAndOneByteMore", times(rows, line49 + "\r\n") + "x",
     prefix + "line 19: more than 18 lines\n"},
    {"EndlessInput", "",
     "asciiflip-encode: /dev/zero: line 1, column 1: byte 0 is not printable ASCII\n", "/dev/zero"},
    {"Tab", "a\tb\n", prefix + "line 1, column 2: byte 9 is not printable ASCII\n"},
    {"ByteBelowSpace", "a\x1f\n", prefix + "line 1, column 2: byte 31 is not printable ASCII\n"},
    {"Delete", "ab\x7f\n", prefix + "line 1, column 3: byte 127 is not printable ASCII\n"},
    {"NulByte", std::string("\n\0", 2),
     prefix + "line 2, column 1: byte 0 is not printable ASCII\n"},
    {"Utf8", "caf\xc3\xa9\n", prefix + "line 1, column 4: byte 195 is not printable ASCII\n"},
    {"LoneCarriageReturn", "ab\rcd\n",
     prefix + "line 1, column 3: byte 13 is not printable ASCII\n"},
    {"CarriageReturnAtTheEnd", "ab\r",
     prefix + "line 1, column 3: byte 13 is not printable ASCII\n"},
};

class EncodeRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(EncodeRefusal, NamesTheLineAndWritesNothing)
{
    const Refusal &c = GetParam();
    std::vector<std::string> argv{encoder};
    if (!c.file.empty()) {
        argv.push_back(c.file);
    }
    const TempDir dir;

    // A refusal comes at once, however long the input: a hang fails fast.
    const Result result = run(argv, dir.path(), Output::pipe, c.drawing, std::chrono::seconds(10));

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Drawings, EncodeRefusal, testing::ValuesIn(refusals),
                         [](const testing::TestParamInfo<Refusal> &p) { return p.param.name; });

TEST(EncodeRefusal, UnreadableFileOrBadUsageWritesNothing)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"missing.txt"}, "asciiflip-encode: cannot read missing.txt: No such file or directory\n"},
        {{"folder"}, "asciiflip-encode: cannot read folder: Is a directory\n"},
        {{"a.txt", "b.txt"}, "asciiflip-encode: usage: asciiflip-encode [FILE]\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv{encoder};
        argv.insert(argv.end(), c.args.begin(), c.args.end());

        const Result result = run(argv, dir.path());

        EXPECT_EQ(result.exitStatus, 1) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

}  // namespace
}  // namespace asciiflipTest
