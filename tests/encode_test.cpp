// asciiflip-encode: a text drawing in, the picture file that asciiflip reads
// out, and every drawing it cannot encode whole refused, with every fault
// named.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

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
    std::string file{};
    for (const std::string &row : padded(lines)) {
        file += encodedRow(row);
    }
    return file;
}

// The elephant that comes with asciiflip, where it is installed.
TEST(Example, PictureFileIsTheEncodedDrawing)
{
    const Result result = run({encoder, exampleFile("elephant.txt").string()},
                              exampleFile("elephantData.txt").parent_path());

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, readFile(exampleFile("elephantData.txt")));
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

struct Source {
    const char *name;
    std::string drawing;  // on standard input, or in drawing.txt when that is named
    std::vector<std::string> args;
};

const std::vector<Source> sources{
    {"LineFeeds", "one\ntwo\n", {}},
    {"CarriageReturnsAndLineFeeds", "one\r\ntwo\r\n", {}},
    {"NoLineFeedAtTheEnd", "one\ntwo", {}},
    {"CarriageReturnAndLineFeedNoneAtTheEnd", "one\r\ntwo", {}},
    {"FileNamedOnTheCommandLine", "one\r\ntwo\r\n", {"drawing.txt"}},
};

class EncodeSource : public testing::TestWithParam<Source> {};

TEST_P(EncodeSource, IsReadAlikeWhateverItsLineEnds)
{
    const Source &c = GetParam();
    const TempDir dir;
    dir.write("drawing.txt", c.drawing);
    std::vector<std::string> argv{encoder};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Result result = run(argv, dir.path(), Output::pipe, c.args.empty() ? c.drawing : "");

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, encoded({"one", "two"}));
}

INSTANTIATE_TEST_SUITE_P(Drawings, EncodeSource, testing::ValuesIn(sources), CaseName());

struct Refusal {
    const char *name;
    std::string drawing;  // given on standard input, unless a file is named
    std::string message;
    // The initialiser lets a row leave it out without a missing-field warning.
    std::string file{};
};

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

// Five lines of 49 four-byte UTF-8 characters, then "y", nine more and a
// three-byte one whose third byte is byte 1025, which tells only that the
// input goes on: its first two bytes are faults of their own.
const std::string elephantEmoji = "\xf0\x9f\x90\x98";

std::string acrossTheLastByteLookedAt()
{
    return times(5, times(columns, elephantEmoji) + "\n") + "y" + times(9, elephantEmoji) +
           "\xe2\x82\xac" + "zz";
}

std::string acrossTheLastByteLookedAtFaults()
{
    std::string faults;
    const auto fault = [&faults](int line, int column, const std::string &what) {
        faults += prefix + "line " + std::to_string(line) + ", column " + std::to_string(column) +
                  ": " + what + "\n";
    };
    const std::string emoji = "bytes 240 159 144 152 (a UTF-8 character) are not printable ASCII";
    for (int line = 1; line <= 5; ++line) {
        for (int column = 1; column <= static_cast<int>(columns); ++column) {
            fault(line, column, emoji);
        }
    }
    for (int column = 2; column <= 10; ++column) {
        fault(6, column, emoji);
    }
    fault(6, 11, "byte 226 is not ASCII");
    fault(6, 12, "byte 130 is not ASCII");
    return faults + prefix + "byte 1025: more than 1024 bytes, so the rest is not read\n";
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
     prefix + "line 1, column 1: byte 195 is not ASCII\n" + prefix +
         "line 1, column 3: byte 169 is not ASCII\n"},
    // A tab after each form shows how many columns the form took.
    {"Utf8Overlong", "\xe0\x80\x80\t",
     prefix + "line 1, column 1: byte 224 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8OverlongOfTwoBytes", "\xc0\x80\t",
     prefix + "line 1, column 1: byte 192 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8Surrogate", "\xed\xa0\x80\t",
     prefix + "line 1, column 1: byte 237 is not ASCII\n" + prefix +
         "line 1, column 2: byte 160 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8PastTheLastCharacter", "\xf4\x90\x80\x80\t",
     prefix + "line 1, column 1: byte 244 is not ASCII\n" + prefix +
         "line 1, column 2: byte 144 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 128 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LeadThatNoCharacterHas", "\xf5\x80\x80\x80\t",
     prefix + "line 1, column 1: byte 245 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 128 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8EdgesOfTheWellFormed", "\xc2\x80\xc2\xbf\xdf\xbf\xef\xbb\xbf\xf4\x8f\xbf\xbf\t",
     prefix + "line 1, column 1: bytes 194 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 2: bytes 194 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 3: bytes 223 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix +
         "line 1, column 4: bytes 239 187 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix +
         "line 1, column 5: bytes 244 143 191 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 6: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8ThreeByteLeadE1", "\xe1\x80\x80\t",
     prefix + "line 1, column 1: bytes 225 128 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LowestAfterE0", "\xe0\xa0\x80\t",
     prefix + "line 1, column 1: bytes 224 160 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8HighestAfterEd", "\xed\x9f\xbf\t",
     prefix + "line 1, column 1: bytes 237 159 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LowestOfFourBytes", "\xf0\x90\x80\x80\t",
     prefix +
         "line 1, column 1: bytes 240 144 128 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8OverlongOfFourBytes", "\xf0\x8f\xbf\xbf\t",
     prefix + "line 1, column 1: byte 240 is not ASCII\n" + prefix +
         "line 1, column 2: byte 143 is not ASCII\n" + prefix +
         "line 1, column 3: byte 191 is not ASCII\n" + prefix +
         "line 1, column 4: byte 191 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8FourthByteNotAFollower",
     "\xf1\x80\x80"
     "A\t",
     prefix + "line 1, column 1: byte 241 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8ThirdByteNotAFollower",
     "\xe2\x82"
     "A\t",
     prefix + "line 1, column 1: byte 226 is not ASCII\n" + prefix +
         "line 1, column 2: byte 130 is not ASCII\n" + prefix +
         "line 1, column 4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LaterByteBelowTheFollowers", "\xf1\x80\x7f\x80\t",
     prefix + "line 1, column 1: byte 241 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 127 (the delete character) is not printable ASCII\n" + prefix +
         "line 1, column 4: byte 128 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LaterFollowersAtTheirLowest", "\xe2\x80\x80\xf1\x80\x80\x80\t",
     prefix + "line 1, column 1: bytes 226 128 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix +
         "line 1, column 2: bytes 241 128 128 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 3: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8AcrossTheLastByteLookedAt", acrossTheLastByteLookedAt(),
     acrossTheLastByteLookedAtFaults()},
    {"Utf8AtTheVeryEnd", "ab\xc3\xa9",
     prefix + "line 1, column 3: bytes 195 169 (a UTF-8 character) are not printable ASCII\n"},
    {"Utf8CutShortAtTheEnd", "ab\xe2\x82",
     prefix + "line 1, column 3: byte 226 is not ASCII\n" + prefix +
         "line 1, column 4: byte 130 is not ASCII\n"},
    // The most that is read: 1024 bytes, and one more to tell that the input goes on.
    {"ExactlyTheMostThatIsRead", std::string(1024, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n"},
    {"OneByteMoreThanIsRead", std::string(1025, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n" + prefix +
         "byte 1025: more than 1024 bytes, so the rest is not read\n"},
    {"FaultPastTheMostThatIsRead", times(17, line49 + "\n") + "\t" + std::string(173, 'x') + "\t",
     prefix + "line 18, column 1: byte 9 (a tab) is not printable ASCII\n" + prefix +
         "line 18, column 50: longer than 49 characters\n" + prefix +
         "byte 1025: more than 1024 bytes, so the rest is not read\n"},
    {"NineteenthLineBeforeTheMostThatIsRead", std::string(rows, '\n') + std::string(1100, 'x'),
     prefix + "line 19: more than 18 lines\n"},
    // Byte 1025 tells only that the input goes on: the carriage return
    // before it, byte 1024, ends no line within the bytes looked at.
    {"CarriageReturnAtTheLastByteLookedAt",
     std::string(990, 'y') + std::string(17, '\n') + "abcdefghijklmn\xc3\xa9\r\n",
     prefix + "line 1, column 50: longer than 49 characters\n" + prefix +
         "line 18, column 15: bytes 195 169 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 18, column 16: byte 13 (a carriage return) is not printable ASCII\n" +
         prefix + "byte 1025: more than 1024 bytes, so the rest is not read\n"},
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

INSTANTIATE_TEST_SUITE_P(Drawings, EncodeRefusal, testing::ValuesIn(refusals), CaseName());

// `lines` lines of `width` characters, each ended by a line feed.
std::string lines(std::size_t count, std::size_t width)
{
    return times(count, std::string(width, 'y') + "\n");
}

struct ReadingCase {
    const char *name;
    std::string file;     // the whole input
    std::size_t used;     // how many of its bytes the encoder takes
    bool settles = true;  // whether those bytes settle it, or only the end of the input
};

const std::vector<ReadingCase> readingCases{
    {"WholeDrawing", lines(5, 10), 55, false},
    {"UpToTheFirstByteOfANineteenthLine", std::string(rows, '\n') + "abcdefghijkl", rows + 1},
    {"NineteenthLineOfLongLines", lines(22, 40).substr(0, 900), (rows * 41) + 1},
    {"BlankNineteenthLine", std::string(rows + 5, '\n'), rows + 1},
    {"ExactlyTheBytesLookedAt", std::string(1024, 'x'), 1024, false},
    {"OneByteMore", std::string(1025, 'x'), 1025},
    {"ByteAfterTheOneThatTellsTheInputGoesOn", std::string(1026, 'x'), 1025},
    {"LongInput", std::string(5000, 'x'), 1025},
    {"EighteenthLineFeedAsTheLastByteLookedAt",
     std::string(1024 - rows, 'x') + std::string(rows, '\n') + "abc", 1025},
    {"NineteenthLineAtTheLastByteLookedAt",
     std::string(1023 - rows, 'x') + std::string(rows, '\n') + "abc", 1024},
};

class EncodeReading : public testing::TestWithParam<ReadingCase> {};

// As head(1) does, on an input that can seek: a command after the encoder
// reads on from the byte after the last it used.
TEST_P(EncodeReading, LeavesASeekableInputJustAfterTheLastByteUsed)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    dir.write("input.txt", c.file);

    const Result result =
        run({"/bin/sh", "-c", R"({ "$0" >/dev/null 2>&1; cat; } <input.txt)", encoder}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, c.file.substr(c.used));
}

// From a pipe it may read ahead, but no more than the bytes it could use.
TEST_P(EncodeReading, TakesNoMoreThanItCouldUseFromAPipe)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    dir.write("input.txt", c.file);
    // The first 1024 bytes, and the rest a while later, so that a read
    // made meanwhile sees only the first.
    const std::string script = R"({ head -c 1024 input.txt; sleep 0.2; tail -c +1025 input.txt; } |
                                  { "$0" >/dev/null 2>&1; cat; })";

    const Result result = run({"/bin/sh", "-c", script, encoder}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::size_t mostRead = std::min<std::size_t>(c.file.size(), 1025);
    EXPECT_LE(result.out.size(), c.file.size() - c.used);
    EXPECT_GE(result.out.size(), c.file.size() - std::max(c.used, mostRead));
    EXPECT_EQ(result.out, c.file.substr(c.file.size() - result.out.size()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeReading, testing::ValuesIn(readingCases), CaseName());

class EncodeReadingAnOpenPipe : public testing::TestWithParam<ReadingCase> {};

// Once what follows could change nothing, it ends without waiting for more.
TEST_P(EncodeReadingAnOpenPipe, EndsOnceItHasWhatItUses)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    const FifoWriter writer(dir.path() / "input", c.file.substr(0, c.used));

    const Result result = run({encoder, "input"}, dir.path(), Output::pipe, {}, patience);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
}

std::vector<ReadingCase> settledCases()
{
    std::vector<ReadingCase> settled;
    std::copy_if(readingCases.begin(), readingCases.end(), std::back_inserter(settled),
                 [](const ReadingCase &c) { return c.settles; });
    return settled;
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeReadingAnOpenPipe, testing::ValuesIn(settledCases()),
                         CaseName());

TEST(EncodePicture, ReadsAFileWhoseNameStartsWithADash)
{
    const TempDir dir;
    dir.write("-x", "dash\n");

    const Result result = run({encoder, "--", "-x"}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, encoded({"dash"}));
}

namespace fs = std::filesystem;

// The names in a folder, sorted.
std::vector<std::string> namesIn(const fs::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

fs::perms modeOf(const fs::path &file)
{
    return fs::status(file).permissions() & fs::perms::mask;
}

struct stat statOf(const fs::path &file)
{
    struct stat st = {};
    if (::lstat(file.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "lstat " + file.string());
    }
    return st;
}

// Who runs the encoder in a row.
enum class As {
    anyone,          // whoever runs the suite
    user,            // an ordinary user: nobody, when the suite runs as root
    userAmongRoots,  // an ordinary user, on files of root's: only when the suite runs as root
    root,            // root, on files of another user's: only when the suite runs as root
};

constexpr uid_t nobody = 65534;

// The folder a row runs in, and who runs the encoder there.
struct Place {
    fs::path dir;
    fs::path elsewhere;  // a folder on another file system, if there is one
    uid_t uid;
    gid_t gid;

    [[nodiscard]] fs::path operator/(const std::string &name) const { return dir / name; }

    // Gives a file, or a link itself, to the user who runs the encoder.
    void own(const fs::path &file) const
    {
        if (::lchown(file.c_str(), uid, gid) != 0) {
            throw std::system_error(errno, std::generic_category(), "lchown " + file.string());
        }
    }
    // A file of the user's with this content and mode.
    void write(const std::string &name, const std::string &content,
               fs::perms mode = fs::perms::owner_read | fs::perms::owner_write |
                                fs::perms::group_read | fs::perms::others_read) const
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        own(dir / name);
        fs::permissions(dir / name, mode);
    }
    void mkdir(const std::string &name) const
    {
        fs::create_directory(dir / name);
        own(dir / name);
    }
};

const std::string old = "old content\n";

// The picture file of the drawing "hello", which most rows give.
std::string hello()
{
    return encoded({"hello"});
}

// Runs a tool that sets a file up, such as setfacl. The reason to skip the
// row when the file system does not take what it sets, else nothing.
std::string setUp(const Place &place, const std::vector<std::string> &argv)
{
    const Result result = run(argv, place.dir);
    if (result.exitStatus == 0) {
        return "";
    }
    if (result.err.find("Operation not supported") != std::string::npos) {
        return "the file system here does not take it: " + result.err;
    }
    throw std::runtime_error(argv[0] + " failed: " + result.err);
}

// What a tool that reads a file's settings, such as getfacl, prints.
std::string settingsOf(const Place &place, const std::vector<std::string> &argv)
{
    const Result result = run(argv, place.dir);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

const std::string aclGiven = "user::rw-\nuser:root:r--\ngroup::---\nmask::rw-\nother::---\n\n";

// The user's own f.txt, 0640, whose ACL lets root read it and its own
// group nothing, with a hard link, witness.txt, that keeps the old file.
std::string fileWithAnAcl(const Place &place)
{
    place.write("f.txt", old,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(place / "f.txt", place / "witness.txt");
    return setUp(place, {"/usr/bin/setfacl", "-m", "u:root:r,g::---,m::rw-", "f.txt"});
}

bool asideFileIn(const fs::path &dir)
{
    const Names names = namesIn(dir);
    return std::any_of(names.begin(), names.end(), [](const std::string &name) {
        return name.rfind(".asciiflip-encode.", 0) == 0;
    });
}

struct OutputCase {
    const char *name;
    As as;
    // Makes what the folder holds; the reason to skip the row, when that
    // cannot be done here, else nothing.
    std::function<std::string(const Place &)> before;
    // Run by /bin/sh in the folder, with the encoder's command line in "$@".
    std::string script;
    int exitStatus;  // -1 when `signal` ends the encoder
    std::string err;
    std::function<void(const Place &)> after;
    int signal = 0;  // that ends the encoder
    int send = 0;    // a signal sent once a file written aside shows
    std::string input = "hello\n";
    Output output = Output::pipe;
    std::string out{};  // what standard output gets
};

std::string nothing(const Place & /*place*/)
{
    return "";
}

// A row in which `signal` comes while the picture file is written aside:
// the encoder dies of it, and leaves no file behind.
OutputCase interrupted(const char *name, int signal)
{
    return {name,
            As::anyone,
            nothing,
            R"(exec "$@" -o out.txt)",
            -1,
            "",
            [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); },
            signal,
            signal};
}

std::vector<OutputCase> outputCases()
{
    const auto oldFile = [](const Place &place) {
        place.write("old.txt", old);
        return "";
    };
    const auto onlyOld = [](const Place &place) {
        EXPECT_EQ(readFile(place / "old.txt"), old);
        EXPECT_EQ(namesIn(place.dir), Names{"old.txt"});
    };
    const std::string tabFault =
        "asciiflip-encode: standard input: line 1, column 2: byte 9 (a tab) is not printable "
        "ASCII\n";
    return {
        {"NewFileIsWritten", As::anyone, nothing, R"(exec "$@" -o new.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "new.txt"), hello());
             EXPECT_EQ(namesIn(place.dir), Names{"new.txt"});
         }},
        {"OldFileIsReplaced", As::anyone, oldFile, R"(exec "$@" -o old.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "old.txt"), hello());
             EXPECT_EQ(namesIn(place.dir), Names{"old.txt"});
         }},
        {"RefusedDrawingMakesNoFile", As::anyone, nothing, R"(exec "$@" -o new.txt)", 1, tabFault,
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }, 0, 0, "a\tb\n"},
        {"RefusedDrawingLeavesTheOldFile", As::anyone, oldFile, R"(exec "$@" -o old.txt)", 1,
         tabFault, onlyOld, 0, 0, "a\tb\n"},
        // Decoding writes through the same writer, by the same rule.
        {"DecodedDrawingReplacesTheOldFile", As::anyone, oldFile, R"(exec "$@" -d -o old.txt)", 0,
         "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "old.txt"), "hello\n");
             EXPECT_EQ(namesIn(place.dir), Names{"old.txt"});
         },
         0, 0, hello()},
        {"RefusedPictureFileLeavesTheOldFile", As::anyone, oldFile, R"(exec "$@" -d -o old.txt)", 1,
         "standard input:1:4: entry 2 (row 1, column 2): 'x' where a number should start; "
         "asciiflip reads nothing more, so this cell and the 880 after it are zero bytes\n",
         onlyOld, 0, 0, "65,x"},
        {"DecodedDrawingKeepsTheAcl", As::user, fileWithAnAcl, R"(exec "$@" -d -o f.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "f.txt"), "hello\n");
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(settingsOf(place, {"/usr/bin/getfacl", "-cp", "f.txt"}), aclGiven);
         },
         0, 0, hello()},
        {"Directory", As::anyone,
         [](const Place &place) {
             place.mkdir("folder");
             return "";
         },
         R"(exec "$@" -o folder)", 2, "asciiflip-encode: cannot write folder: Is a directory\n",
         [](const Place &place) {
             EXPECT_TRUE(fs::is_empty(place / "folder"));
             EXPECT_EQ(namesIn(place.dir), Names{"folder"});
         }},
        {"DirectoryOfThePictureFilesName", As::anyone,
         [](const Place &place) {
             place.mkdir("elephantData.txt");
             return "";
         },
         R"(exec "$@" -o elephantData.txt)", 2,
         "asciiflip-encode: cannot write elephantData.txt: Is a directory\n",
         [](const Place &place) { EXPECT_TRUE(fs::is_empty(place / "elephantData.txt")); }},
        {"NoSuchFolder", As::anyone, nothing, R"(exec "$@" -o no/such/folder/out.txt)", 2,
         "asciiflip-encode: cannot write no/such/folder/out.txt: No such file or directory\n",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }},
        {"NameWithALineFeed", As::anyone, nothing, "exec \"$@\" -o 'no\nsuch/x.txt'", 2,
         "asciiflip-encode: cannot write no\\x0asuch/x.txt: No such file or directory\n",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }},
        {"SymbolicLinkIsFollowed", As::anyone,
         [](const Place &place) {
             place.mkdir("pics");
             place.write("pics/target.txt", old);
             fs::create_hard_link(place / "pics/target.txt", place / "witness.txt");
             fs::create_symlink("pics/target.txt", place / "link");
             return "";
         },
         R"(exec "$@" -o link)", 0, "",
         [](const Place &place) {
             EXPECT_TRUE(fs::is_symlink(place / "link"));
             EXPECT_EQ(readFile(place / "pics" / "target.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(namesIn(place / "pics"), Names{"target.txt"});
         }},
        // As many links as the system follows in one name.
        {"ChainOfFortyLinksIsFollowed", As::anyone,
         [](const Place &place) {
             place.mkdir("pics");
             place.write("pics/target.txt", old);
             fs::create_hard_link(place / "pics/target.txt", place / "witness.txt");
             fs::create_symlink("pics/target.txt", place / "link40");
             for (int i = 39; i > 0; --i) {
                 fs::create_symlink("link" + std::to_string(i + 1),
                                    place / ("link" + std::to_string(i)));
             }
             return "";
         },
         R"(exec "$@" -o link1)", 0, "",
         [](const Place &place) {
             EXPECT_TRUE(fs::is_symlink(place / "link1"));
             EXPECT_TRUE(fs::is_symlink(place / "link40"));
             EXPECT_EQ(readFile(place / "pics" / "target.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(namesIn(place / "pics"), Names{"target.txt"});
         }},
        {"LinkWithALongText", As::anyone,
         [](const Place &place) {
             const std::string folder(250, 'f');
             place.mkdir(folder);
             place.write(folder + "/target.txt", old);
             fs::create_hard_link(place / folder / "target.txt", place / "witness.txt");
             fs::create_symlink(folder + "/target.txt", place / "link");
             return "";
         },
         R"(exec "$@" -o link)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / std::string(250, 'f') / "target.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(namesIn(place.dir), (Names{std::string(250, 'f'), "link", "witness.txt"}));
         }},
        {"ChainOfFortyOneLinksIsTooLong", As::anyone,
         [](const Place &place) {
             place.write("target.txt", old);
             fs::create_symlink("target.txt", place / "link41");
             for (int i = 40; i > 0; --i) {
                 fs::create_symlink("link" + std::to_string(i + 1),
                                    place / ("link" + std::to_string(i)));
             }
             return "";
         },
         R"(exec "$@" -o link1)", 2,
         "asciiflip-encode: cannot write link1: Too many levels of symbolic links\n",
         [](const Place &place) { EXPECT_EQ(readFile(place / "target.txt"), old); }},
        {"DanglingLinkMakesItsTarget", As::anyone,
         [](const Place &place) {
             place.mkdir("sub");
             fs::create_symlink("../new.txt", place / "sub" / "link");
             return "";
         },
         R"(exec "$@" -o sub/link)", 0, "",
         [](const Place &place) {
             EXPECT_TRUE(fs::is_symlink(place / "sub" / "link"));
             EXPECT_EQ(readFile(place / "new.txt"), hello());
             EXPECT_EQ(namesIn(place.dir), (Names{"new.txt", "sub"}));
         }},
        // The file written aside stands beside the target, or it could not
        // be renamed over it.
        {"LinkIntoAnotherFileSystem", As::anyone,
         [](const Place &place) {
             if (place.elsewhere.empty()) {
                 return "no folder on another file system";
             }
             std::ofstream(place.elsewhere / "target.txt") << old;
             fs::create_symlink(place.elsewhere / "target.txt", place / "link");
             return "";
         },
         R"(exec "$@" -o link)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place.elsewhere / "target.txt"), hello());
             EXPECT_EQ(namesIn(place.elsewhere), Names{"target.txt"});
             EXPECT_EQ(namesIn(place.dir), Names{"link"});
         }},
        {"FileKeepsItsMode", As::anyone,
         [](const Place &place) {
             place.write("old.txt", old, fs::perms::owner_read | fs::perms::owner_write);
             return "";
         },
         R"(exec "$@" -o old.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "old.txt"), hello());
             EXPECT_EQ(modeOf(place / "old.txt"), fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"HardLinkKeepsTheOldContents", As::anyone,
         [](const Place &place) {
             place.write("old.txt", old);
             fs::create_hard_link(place / "old.txt", place / "other.txt");
             return "";
         },
         R"(exec "$@" -o old.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "old.txt"), hello());
             EXPECT_EQ(readFile(place / "other.txt"), old);
         }},
        {"NewFileUnderUmask022", As::anyone, nothing, R"(umask 022 && exec "$@" -o new.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "new.txt"), hello());
             EXPECT_EQ(modeOf(place / "new.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read |
                                                      fs::perms::others_read);
             EXPECT_EQ(namesIn(place.dir), Names{"new.txt"});
         }},
        {"NewFileUnderUmask027", As::anyone, nothing, R"(umask 027 && exec "$@" -o new.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "new.txt"), hello());
             EXPECT_EQ(modeOf(place / "new.txt"),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
        // A FIFO stands for any file that is not a regular one, such as a
        // device: it is written, not replaced.
        {"FifoIsWrittenInPlace", As::anyone,
         [](const Place &place) {
             if (::mkfifo((place / "fifo").c_str(), 0600) != 0) {
                 throw std::system_error(errno, std::generic_category(), "mkfifo");
             }
             return "";
         },
         R"(cat fifo >got.txt & "$@" -o fifo; status=$?; wait; exit $status)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(fs::status(place / "fifo").type(), fs::file_type::fifo);
             EXPECT_EQ(readFile(place / "got.txt"), hello());
         }},
        {"FullDeviceIsReported", As::anyone, nothing, R"(exec "$@" -o /dev/full)", 2,
         "asciiflip-encode: cannot write /dev/full: No space left on device\n",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }},
        {"SocketIsReported", As::anyone,
         [](const Place &place) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             const std::string path = (place / "sock").string();
             path.copy(address.sun_path, sizeof address.sun_path - 1);
             const int bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
             ::close(fd);
             if (bound != 0) {
                 throw std::system_error(errno, std::generic_category(), "bind");
             }
             return "";
         },
         R"(exec "$@" -o sock)", 2,
         "asciiflip-encode: cannot write sock: No such device or address\n",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{"sock"}); }},
        // A rename that fails, here because the target became a folder while
        // the drawing was read, leaves the file aside behind no longer.
        {"FailedRenameIsReported", As::anyone,
         [](const Place &place) {
             place.write("out.txt", old);
             return "";
         },
         R"(mkfifo in; "$@" -o out.txt <in & exec 3>in
            until ls -A | grep -q '^\.asciiflip-encode\.'; do sleep 0.01; done
            rm out.txt; mkdir -p out.txt/x; echo hello >&3; exec 3>&-; wait $!)",
         2, "asciiflip-encode: cannot write out.txt: Is a directory\n",
         [](const Place &place) {
             EXPECT_EQ(namesIn(place.dir), (Names{"in", "out.txt"}));
             EXPECT_EQ(namesIn(place / "out.txt"), Names{"x"});
         }},
        {"ReadOnlyFileIsRefused", As::user,
         [](const Place &place) {
             place.write("readonly.txt", old,
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return "";
         },
         R"(exec "$@" -o readonly.txt)", 2,
         "asciiflip-encode: cannot write readonly.txt: Permission denied\n",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "readonly.txt"), old);
             EXPECT_EQ(namesIn(place.dir), Names{"readonly.txt"});
         }},
        {"NewFileUnderUmask277", As::user, nothing, R"(umask 277 && exec "$@" -o x.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "x.txt"), hello());
             EXPECT_EQ(modeOf(place / "x.txt"), fs::perms::owner_read);
         }},
        {"NewFileUnderUmask222", As::user, nothing, R"(umask 222 && exec "$@" -o x.txt)", 0, "",
         [](const Place &place) { EXPECT_EQ(readFile(place / "x.txt"), hello()); }},
        // Descriptor 0 is not given to a file of the encoder's, which it
        // would then read as the drawing.
        // A library preloaded into the encoder, such as faketime's, may open
        // a file as it starts, which would take the closed number: it is
        // left out.
        {"StandardInputClosed", As::user, oldFile, R"(unset LD_PRELOAD; exec "$@" -o old.txt <&-)",
         2, "asciiflip-encode: cannot read standard input: Bad file descriptor\n", onlyOld},
        {"StandardErrorClosed", As::user, oldFile, R"(unset LD_PRELOAD; exec "$@" -o old.txt 2>&-)",
         1, "", onlyOld, 0, 0, "a\tb\n"},
        {"StandardOutputInAGroup", As::anyone, nothing,
         R"({ echo head; "$@" -o /dev/stdout; echo tail; } >out.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "out.txt"), "head\n" + hello() + "tail\n");
         }},
        {"StandardOutputAppended", As::anyone, nothing,
         R"(echo log >out.txt; exec "$@" -o /dev/stdout >>out.txt)", 0, "",
         [](const Place &place) { EXPECT_EQ(readFile(place / "out.txt"), "log\n" + hello()); }},
        {"DashIsStandardOutput", As::anyone, nothing, R"(exec "$@" -o - >out.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "out.txt"), hello());
             EXPECT_EQ(namesIn(place.dir), Names{"out.txt"});
         }},
        {"DevFdOneIsStandardOutput", As::anyone, nothing, R"(exec "$@" -o /dev/fd/1)", 0, "",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }, 0, 0, "hello\n",
         Output::pipe, hello()},
        {"StandardOutputThatIsASocket", As::anyone, nothing, R"(exec "$@" -o /dev/stdout)", 0, "",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }, 0, 0, "hello\n",
         Output::packets, hello()},
        // A name under /dev/fd is opened, not taken for its link's text, here
        // "gone.txt (deleted)".
        {"DeletedFileByItsDescriptor", As::anyone, nothing,
         R"(exec 3>gone.txt; rm gone.txt; exec "$@" -o /dev/fd/3)", 0, "",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }},
        {"WritableFileInALockedFolderIsWrittenInPlace", As::user,
         [](const Place &place) {
             place.mkdir("locked");
             place.write("locked/pic.txt", old);
             fs::create_hard_link(place / "locked/pic.txt", place / "locked/witness.txt");
             fs::permissions(place / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                                   fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
             return "";
         },
         R"(exec "$@" -o locked/pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "locked/pic.txt"), hello());
             EXPECT_EQ(readFile(place / "locked/witness.txt"), hello());
             EXPECT_EQ(namesIn(place / "locked"), (Names{"pic.txt", "witness.txt"}));
             fs::permissions(place / "locked", fs::perms::owner_all);
         }},
        {"SetUidBitKeptInPlace", As::user,
         [](const Place &place) {
             place.mkdir("locked");
             place.write("locked/pic.txt", old,
                         fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
             fs::permissions(place / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             return "";
         },
         R"(exec "$@" -o locked/pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "locked/pic.txt"), hello());
             EXPECT_EQ(modeOf(place / "locked/pic.txt"),
                       fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             fs::permissions(place / "locked", fs::perms::owner_all);
         }},
        {"SharedFileInAStickyFolderIsWrittenInPlace", As::userAmongRoots,
         [](const Place &place) {
             fs::create_directory(place / "shared");
             fs::permissions(place / "shared", fs::perms::all | fs::perms::sticky_bit);
             std::ofstream(place / "shared/pic.txt") << old;
             fs::permissions(place / "shared/pic.txt",
                             fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write);
             fs::create_hard_link(place / "shared/pic.txt", place / "shared/witness.txt");
             return "";
         },
         R"(exec "$@" -o shared/pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "shared/pic.txt"), hello());
             EXPECT_EQ(readFile(place / "shared/witness.txt"), hello());
             EXPECT_EQ(statOf(place / "shared/pic.txt").st_uid, 0U);
             EXPECT_EQ(namesIn(place / "shared"), (Names{"pic.txt", "witness.txt"}));
         }},
        {"FileOfRootsStaysRoots", As::userAmongRoots,
         [](const Place &place) {
             fs::create_directory(place / "shared");
             fs::permissions(place / "shared", fs::perms::all);
             std::ofstream(place / "shared/pic.txt") << old;
             fs::permissions(place / "shared/pic.txt",
                             fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write);
             return "";
         },
         R"(exec "$@" -o shared/pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "shared/pic.txt"), hello());
             EXPECT_EQ(statOf(place / "shared/pic.txt").st_uid, 0U);
             EXPECT_EQ(statOf(place / "shared/pic.txt").st_gid, 0U);
             EXPECT_EQ(namesIn(place / "shared"), Names{"pic.txt"});
         }},
        // The system drops a set-group-ID bit that a user outside the group
        // gives, without a word: the new file would lose it.
        {"SetGidBitOfAnotherGroupIsWrittenInPlace", As::userAmongRoots,
         [](const Place &place) {
             fs::create_directory(place / "shared");
             fs::permissions(place / "shared", fs::perms::all | fs::perms::set_gid);
             place.write("shared/pic.txt", old);
             fs::create_hard_link(place / "shared/pic.txt", place / "witness.txt");
             if (::lchown((place / "shared/pic.txt").c_str(), place.uid, 0) != 0 ||
                 ::chmod((place / "shared/pic.txt").c_str(), 02755) != 0) {
                 throw std::system_error(errno, std::generic_category(), "chown or chmod");
             }
             return "";
         },
         R"(exec "$@" -o shared/pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "shared/pic.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), hello());
             EXPECT_EQ(namesIn(place / "shared"), Names{"pic.txt"});
         }},
        {"OwnerAndGroupKept", As::root,
         [](const Place &place) {
             place.write("pic.txt", old,
                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             fs::create_hard_link(place / "pic.txt", place / "witness.txt");
             if (::chown((place / "pic.txt").c_str(), nobody, nobody) != 0) {
                 throw std::system_error(errno, std::generic_category(), "chown");
             }
             return "";
         },
         R"(exec "$@" -o pic.txt)", 0, "",
         [](const Place &place) {
             const struct stat st = statOf(place / "pic.txt");
             EXPECT_EQ(readFile(place / "pic.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(st.st_uid, nobody);
             EXPECT_EQ(st.st_gid, nobody);
             EXPECT_EQ(st.st_mode & 07777, 0640U);
         }},
        {"SetIdAndStickyBitsKept", As::root,
         [](const Place &place) {
             place.write("pic.txt", old);
             if (::chown((place / "pic.txt").c_str(), nobody, nobody) != 0 ||
                 ::chmod((place / "pic.txt").c_str(), 07755) != 0) {
                 throw std::system_error(errno, std::generic_category(), "chown or chmod");
             }
             return "";
         },
         R"(exec "$@" -o pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "pic.txt"), hello());
             EXPECT_EQ(statOf(place / "pic.txt").st_mode & 07777, 07755U);
             EXPECT_EQ(statOf(place / "pic.txt").st_uid, nobody);
         }},
        {"SetUidBitKeptByItsOwner", As::user,
         [](const Place &place) {
             place.write("pic.txt", old,
                         fs::perms::set_uid | fs::perms::owner_all | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
             fs::create_hard_link(place / "pic.txt", place / "witness.txt");
             return "";
         },
         R"(exec "$@" -o pic.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "pic.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(statOf(place / "pic.txt").st_mode & 07777, 04755U);
         }},
        {"FileWithAnAclKeepsIt", As::user, fileWithAnAcl, R"(exec "$@" -o f.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "f.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(settingsOf(place, {"/usr/bin/getfacl", "-cp", "f.txt"}), aclGiven);
             EXPECT_EQ(statOf(place / "f.txt").st_mode & 07777, 0660U);
         }},
        {"FileWithAnAclIsLeftAsItWasByARefusal", As::user, fileWithAnAcl, R"(exec "$@" -o f.txt)",
         1, tabFault,
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "f.txt"), old);
             EXPECT_EQ(settingsOf(place, {"/usr/bin/getfacl", "-cp", "f.txt"}), aclGiven);
             EXPECT_EQ(namesIn(place.dir), (Names{"f.txt", "witness.txt"}));
         },
         0, 0, "a\tb\n"},
        {"FileWithAnAttributeKeepsIt", As::user,
         [](const Place &place) {
             place.write("f.txt", old);
             fs::create_hard_link(place / "f.txt", place / "witness.txt");
             return setUp(place, {"/usr/bin/setfattr", "-n", "user.note", "-v", "keep", "f.txt"});
         },
         R"(exec "$@" -o f.txt)", 0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "f.txt"), hello());
             EXPECT_EQ(readFile(place / "witness.txt"), old);
             EXPECT_EQ(settingsOf(place, {"/usr/bin/getfattr", "--absolute-names", "-n",
                                          "user.note", "--only-values", "f.txt"}),
                       "keep");
         }},
        {"FileTooLarge", As::anyone, nothing, R"(ulimit -f 1; exec "$@" -o out.txt)", -1, "",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }, SIGXFSZ},
        {"FileTooLargeWithTheSignalIgnored", As::anyone, nothing,
         R"(trap '' XFSZ; ulimit -f 1; exec "$@" -o out.txt)", 2,
         "asciiflip-encode: cannot write out.txt: File too large\n",
         [](const Place &place) { EXPECT_EQ(namesIn(place.dir), Names{}); }},
        interrupted("Sigint", SIGINT),
        interrupted("Sigterm", SIGTERM),
        interrupted("Sighup", SIGHUP),
        interrupted("Sigquit", SIGQUIT),
        interrupted("Sigusr1", SIGUSR1),
        interrupted("Sigusr2", SIGUSR2),
        interrupted("Sigalrm", SIGALRM),
        interrupted("Sigpipe", SIGPIPE),
        interrupted("Sigxcpu", SIGXCPU),
        interrupted("Sigvtalrm", SIGVTALRM),
        interrupted("Sigprof", SIGPROF),
        interrupted("Sigpoll", SIGPOLL),
        interrupted("Sigpwr", SIGPWR),
        interrupted("Sigrtmin", SIGRTMIN),
        {"SignalLeavesTheOldFile", As::anyone, oldFile, R"(exec "$@" -o old.txt)", -1, "", onlyOld,
         SIGTERM, SIGTERM},
        {"IgnoredSignalStaysIgnored", As::anyone, nothing, R"(trap '' USR1; exec "$@" -o out.txt)",
         0, "",
         [](const Place &place) {
             EXPECT_EQ(readFile(place / "out.txt"), hello());
             EXPECT_EQ(namesIn(place.dir), Names{"out.txt"});
         },
         0, SIGUSR1},
    };
}

// A folder on another file system than the scratch folders, if there is one.
std::string otherFileSystem()
{
    struct stat here = {};
    struct stat there = {};
    const TempDir probe;
    if (::stat(probe.path().c_str(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev || ::access("/dev/shm", W_OK) != 0) {
        return "";
    }
    return "/dev/shm";
}

// Whether this process may give a file to nobody, as root outside a user
// namespace that maps no such user may.
bool canGiveToNobody(const TempDir &dir)
{
    dir.write("probe", "");
    const bool given = ::chown((dir.path() / "probe").c_str(), nobody, nobody) == 0;
    fs::remove(dir.path() / "probe");
    return given;
}

class EncodeOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(EncodeOutput, FollowsTheRuleForItsFile)
{
    const OutputCase &c = GetParam();
    const TempDir dir;
    if ((c.as == As::userAmongRoots || c.as == As::root) && !canGiveToNobody(dir)) {
        GTEST_SKIP() << "this process cannot give a file to nobody (" << nobody
                     << "): it is not root, or nobody is no user in its user namespace";
    }
    std::vector<std::string> command{encoder};
    Place place{dir.path() / "m", {}, ::geteuid(), ::getegid()};
    if (c.as == As::user || c.as == As::userAmongRoots) {
        std::string why;
        command = unprivileged(encoder, dir, why);
        if (command.empty()) {
            GTEST_SKIP() << why;
        }
        if (::geteuid() == 0) {
            place.uid = nobody;
            place.gid = nobody;
        }
    }
    fs::create_directory(place.dir);
    place.own(place.dir);
    static const std::string elsewhere = otherFileSystem();
    std::optional<TempDir> other;
    if (!elsewhere.empty()) {
        place.elsewhere = other.emplace(elsewhere).path();
    }
    const std::string skip = c.before(place);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    std::vector<std::string> argv{"/bin/sh", "-c", c.script, "sh"};
    argv.insert(argv.end(), command.begin(), command.end());
    const Interrupt interrupt{c.send, [&place] { return asideFileIn(place.dir); }};

    const Result result =
        run(argv, place.dir, c.output, c.input, std::chrono::seconds(10), interrupt);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    c.after(place);
}

INSTANTIATE_TEST_SUITE_P(Targets, EncodeOutput, testing::ValuesIn(outputCases()), CaseName());

TEST(EncodeOutputFile, StandardOutputThatCannotBeWrittenIsReported)
{
    const TempDir dir;

    const Result result = run({encoder}, dir.path(), Output::devFull, "hello\n");

    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "asciiflip-encode: cannot write standard output: No space left on device\n");
}

}  // namespace
}  // namespace asciiflipTest
