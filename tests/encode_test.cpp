// asciiflip-encode: a text drawing in, the picture file that asciiflip reads
// out, and every drawing it cannot encode whole refused, with every fault
// named.

#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

const std::string asciiflip = ASCIIFLIP_PATH;
const std::filesystem::path sourceDir = SOURCE_DIR;
const std::string encoder = ENCODER_PATH;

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
    // The initialiser lets a row leave it out without a missing-field warning.
    std::string file{};  // NOLINT(readability-redundant-member-init)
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
    // The initialiser lets a row leave it out without a missing-field warning.
    std::string file{};  // NOLINT(readability-redundant-member-init)
};

void PrintTo(const Refusal &c, std::ostream *os)
{
    *os << c.name;
}

const std::string line49(columns, 'x');
const std::string prefix = "asciiflip-encode: standard input: ";

// The faults of a drawing of 1024 zero bytes or more: the first 49 bytes,
// then the line's length, then the cap.
std::string zeroByteFaults(const std::string &name)
{
    std::string faults;
    for (std::size_t column = 1; column <= columns; ++column) {
        faults += "asciiflip-encode: " + name + ": line 1, column " + std::to_string(column) +
                  ": byte 0 (the zero byte) is not printable ASCII\n";
    }
    return faults + "asciiflip-encode: " + name +
           ": line 1, column 50: longer than 49 characters\n"
           "asciiflip-encode: " +
           name + ": byte 1025: more than 1024 bytes, so the rest is not read\n";
}

const std::vector<Refusal> refusals{
    {"LineTooLong", "ok\n" + line49 + "y\n",
     prefix + "line 2, column 50: longer than 49 characters\n"},
    {"VeryLongInput", std::string(20000, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n" + prefix +
         "byte 1025: more than 1024 bytes, so the rest is not read\n"},
    {"TooManyLines", std::string(rows, '\n') + "x\n", prefix + "line 19: more than 18 lines\n"},
    {"BlankNineteenthLine", std::string(rows + 1, '\n'), prefix + "line 19: more than 18 lines\n"},
    {"LongestDrawingAndOneByteMore", times(rows, line49 + "\r\n") + "x",
     prefix + "line 19: more than 18 lines\n"},
    {"EndlessInput", "", zeroByteFaults("/dev/zero"), "/dev/zero"},
    {"Tab", "a\tb\n", prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n"},
    {"ByteBelowSpace", "a\x1f\n",
     prefix + "line 1, column 2: byte 31 (a control character) is not printable ASCII\n"},
    {"Escape", "\x1b[2J\n",
     prefix + "line 1, column 1: byte 27 (the escape character) is not printable ASCII\n"},
    {"Delete", "ab\x7f\n",
     prefix + "line 1, column 3: byte 127 (the delete character) is not printable ASCII\n"},
    {"NulByte", std::string("\n\0", 2),
     prefix + "line 2, column 1: byte 0 (the zero byte) is not printable ASCII\n"},
    {"Utf8", "caf\xc3\xa9!\n",
     prefix + "line 1, column 4: bytes 195 169 (a UTF-8 character) are not printable ASCII\n"},
    {"Utf8OfFourBytes", "\xf0\x9f\x90\x98\n",
     prefix + "line 1, column 1: bytes 240 159 144 152 (a UTF-8 character) are not printable "
              "ASCII\n"},
    {"BrokenUtf8", "\xc3(\xa9\n",
     prefix + "line 1, column 1: byte 195 (not ASCII) is not printable ASCII\n" + prefix +
         "line 1, column 3: byte 169 (not ASCII) is not printable ASCII\n"},
    {"LoneCarriageReturn", "ab\rcd\n",
     prefix + "line 1, column 3: byte 13 (a carriage return) is not printable ASCII\n"},
    {"CarriageReturnAtTheEnd", "ab\r",
     prefix + "line 1, column 3: byte 13 (a carriage return) is not printable ASCII\n"},
    {"EveryFaultInOrder",
     "a\tb\n" + line49 + "\x01yz\n\xc3\xa9\x7f\n" + std::string(rows - 3, '\n') + "extra\n",
     prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n" + prefix +
         "line 2, column 50: longer than 49 characters\n" + prefix +
         "line 3, column 1: bytes 195 169 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "line 3, column 2: byte 127 (the delete character) is not printable ASCII\n" + prefix +
         "line 19: more than 18 lines\n"},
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

TEST(EncodeRefusal, UnreadableInputWritesNothing)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{encoder, "missing.txt"},
         "asciiflip-encode: cannot read missing.txt: No such file or directory\n"},
        {{encoder, "folder"}, "asciiflip-encode: cannot read folder: Is a directory\n"},
        {{encoder, ""}, "asciiflip-encode: cannot read '': No such file or directory\n"},
        {{"/bin/sh", "-c", "exec \"$0\" <folder", encoder},
         "asciiflip-encode: cannot read standard input: Is a directory\n"},
        {{"/bin/sh", "-c", "exec \"$0\" - <folder", encoder},
         "asciiflip-encode: cannot read standard input: Is a directory\n"},
    };
    for (const auto &c : cases) {
        const Result result = run(c.argv, dir.path());

        EXPECT_EQ(result.exitStatus, 1) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(EncodePicture, ReadsAFileWhoseNameStartsWithADash)
{
    const TempDir dir;
    dir.write("-x", "dash\n");

    const Result result = run({encoder, "--", "-x"}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, encoded({"dash"}));
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EncodeOutputFile, HoldsThePictureFileWhenTheDrawingIsAccepted)
{
    const TempDir dir;
    dir.write("old.txt", "old content\n");
    const std::string expected = encoded({"hello"});

    for (const char *target : {"new.txt", "old.txt"}) {
        const Result result = run({encoder, "-o", target}, dir.path(), Output::pipe, "hello\n");

        EXPECT_EQ(result.exitStatus, 0) << target << ": " << result.err;
        EXPECT_EQ(result.out, "") << target;
        EXPECT_EQ(readFile(dir.path() / target), expected) << target;
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new.txt", "old.txt"}));
}

TEST(EncodeOutputFile, IsNotWrittenWhenTheDrawingIsRefused)
{
    const TempDir dir;
    dir.write("old.txt", "old content\n");

    for (const char *target : {"new.txt", "old.txt"}) {
        const Result result = run({encoder, "-o", target}, dir.path(), Output::pipe, "a\tb\n");

        EXPECT_EQ(result.exitStatus, 1) << target;
        EXPECT_EQ(result.out, "") << target;
        EXPECT_EQ(result.err, prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n")
            << target;
    }
    EXPECT_EQ(readFile(dir.path() / "old.txt"), "old content\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST(EncodeOutputFile, ThatCannotBeWrittenIsReported)
{
    const TempDir dir;

    const Result result =
        run({encoder, "-o", "no/such/folder/out.txt"}, dir.path(), Output::pipe, "hello\n");

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err,
              "asciiflip-encode: cannot write no/such/folder/out.txt: No such file or directory\n");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

}  // namespace
}  // namespace asciiflipTest
