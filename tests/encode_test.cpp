// asciiflip-encode: a text drawing in, the picture file that asciiflip reads
// out, and every drawing it cannot encode whole refused, with every fault
// named.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// Runs the encoder with the drawing on standard input.
Result encode(const std::string &drawing)
{
    // An empty argument list makes the encoder read its standard input, which run() fills with the
    // drawing.
    const TempDir dir;
    return run({encoder}, dir.path(), Output::pipe, drawing);
}

// The drawing as 18 rows of 49 characters: short lines and missing rows
// filled with spaces.
std::vector<std::string> padded(const std::vector<std::string> &lines)
{
    // Starting from a whole blank grid means that a row with no line in `lines` is right already,
    // and only the given lines have to be laid over it.
    std::vector<std::string> rowsOut(rows, std::string(columns, ' '));
    // There must be no more than 18 lines, since each index goes straight into the 18 rows.
    for (std::size_t r = 0; r < lines.size(); ++r) {
        // As many characters are taken out as are put in, so the row stays 49 wide as long as the
        // line is no longer than that: "ab" replaces two spaces and leaves 47.
        rowsOut[r].replace(0, lines[r].size(), lines[r]);
    }
    return rowsOut;
}

// One line of the picture file: the row's 49 codes, each followed by a comma.
std::string encodedRow(const std::string &row)
{
    std::string line;
    for (const char c : row) {
        // The cast keeps a byte above 127 from coming out negative where char is signed. "a" gives
        // "97," and a space gives "32,".
        line += std::to_string(static_cast<unsigned char>(c)) + ",";
    }
    return line + "\n";
}

// The whole picture file expected for these lines: always 18 lines of 49 codes, however few lines
// are given. It is worked out here without the encoder, so the two can be compared.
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

    // This stops the test on a failure, with the encoder's own message, before the output is
    // compared with a whole file.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, readFile(exampleFile("elephantData.txt")));
}

// Takes a drawing through both programs: the encoder makes the picture file, asciiflip shows it,
// and the output must be the views worked out from the padded drawing itself.
TEST(EncodePicture, FlipGivesTheDrawingBackInBothViews)
{
    // Between them the lines cover leading spaces, a backslash, an empty line and one that fills
    // all 49 columns; the 13 rows after them are left to the padding.
    const std::vector<std::string> lines{"  /\\_/\\", " ( o.o )  meow", "  > ^ <", "",
                                         std::string(columns, '=')};
    std::string drawing;
    for (const std::string &line : lines) {
        drawing += line + "\n";
    }
    const Result encodedDrawing = encode(drawing);
    ASSERT_EQ(encodedDrawing.exitStatus, 0) << encodedDrawing.err;
    const TempDir dir;
    // asciiflip is given no arguments, so the picture has to be in the directory it runs in.
    dir.writePicture(encodedDrawing.out);

    const Result flipped = run({asciiflip}, dir.path());

    ASSERT_EQ(flipped.exitStatus, 0) << flipped.err;
    // The rows are joined without line feeds, as a grid is a plain run of 18 * 49 = 882 cells.
    Grid picture;
    for (const std::string &row : padded(lines)) {
        picture += row;
    }
    EXPECT_EQ(flipped.out, viewsOf(picture));
}

// The expected text is spelled out in numbers here, not built with encoded(), so that a mistake in
// the padding of that helper cannot hide the same mistake in the encoder.
TEST(EncodePicture, PadsShortLinesAndMissingRowsWithSpaces)
{
    const std::string blankRow = times(49, "32,") + "\n";

    const Result result = encode("ab\n\nc\n");

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // "ab" leaves 47 spaces to fill, the empty second line all 49, and "c" 48. Those three rows
    // and 15 blank ones make 18.
    EXPECT_EQ(result.out, "97,98," + times(47, "32,") + "\n" + blankRow + "99," + times(48, "32,") +
                              "\n" + times(15, blankRow));
    // No input at all and 18 empty lines are both whole drawings, not faults, and give the same
    // blank picture.
    EXPECT_EQ(encode("").out, times(18, blankRow));
    EXPECT_EQ(encode(std::string(18, '\n')).out, times(18, blankRow));
}

// One way of handing the encoder the two lines "one" and "two".
struct Source {
    const char *name;
    std::string drawing;  // on standard input, or in drawing.txt when that is named
    // What follows the program's name on the command line; when empty, the drawing goes to
    // standard input.
    std::vector<std::string> args;
};

// Each row has to spell the same two lines, because the test compares them all with one expected
// file. A drawing with other text needs a test of its own.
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
    // The file is there in every case, but only the row that names it makes the encoder open it.
    dir.write("drawing.txt", c.drawing);
    std::vector<std::string> argv{encoder};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    // When the file is named, standard input is left empty, so the right output can only have come
    // from the file.
    const Result result = run(argv, dir.path(), Output::pipe, c.args.empty() ? c.drawing : "");

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, encoded({"one", "two"}));
}

INSTANTIATE_TEST_SUITE_P(Drawings, EncodeSource, testing::ValuesIn(sources), CaseName());

// A drawing that the encoder must turn down, and everything it must say about it.
struct Refusal {
    const char *name;
    std::string drawing;  // given on standard input, unless a file is named
    // The whole of standard error, compared exactly: each fault on a line of its own, in the order
    // in which it occurs in the input.
    std::string message;
    // The initialiser lets a row leave it out without a missing-field warning.
    std::string file{};
};

// The longest line that is accepted; one character more puts a fault at column 50. This and the
// strings below must stay above `refusals`, which is built from them when the program starts, in
// the order of definition.
const std::string line49(columns, 'x');
// How a message names its input when no file is given; otherwise the file's name stands in its
// place, as in the row for /dev/zero.
const std::string prefix = "standard input:";

// The faults of a drawing of 1024 zero bytes or more: the first 49 bytes,
// then the line's length, then the cap.
std::string zeroByteFaults(const std::string &name)
{
    // Bytes from column 50 on add no messages of their own: the one about the line's length stands
    // for them all, so there are 49 + 2 lines here.
    std::string faults;
    for (std::size_t column = 1; column <= columns; ++column) {
        faults += name + ":1:" + std::to_string(column) +
                  ": byte 0 (the zero byte) is not printable ASCII\n";
    }
    return faults + name + ":1:50: longer than 49 characters\n" + name +
           ":1:1025: more than 1024 bytes, so the rest is not read\n";
}

// Five lines of 49 four-byte UTF-8 characters, then "y", nine more and a
// three-byte one whose third byte is byte 1025, which tells only that the
// input goes on: its first two bytes are faults of their own.
const std::string elephantEmoji = "\xf0\x9f\x90\x98";

// Each full line takes 49 * 4 + 1 = 197 bytes, so five take 985. "y" is byte 986 and the nine
// characters end at byte 1022, which makes the three bytes of the last character 1023, 1024 and
// 1025. Changing any length here moves the character off the boundary.
std::string acrossTheLastByteLookedAt()
{
    return times(5, times(columns, elephantEmoji) + "\n") + "y" + times(9, elephantEmoji) +
           "\xe2\x82\xac" + "zz";
}

// Columns count characters, not bytes, where the UTF-8 is well formed; where it is broken or cut
// off, each byte has a column to itself.
std::string acrossTheLastByteLookedAtFaults()
{
    std::string faults;
    // Adds one message to `faults`, which it holds by reference, so the calls must come in the
    // order of the input.
    const auto fault = [&faults](int line, int column, const std::string &what) {
        faults += prefix + std::to_string(line) + ":" + std::to_string(column) + ": " + what + "\n";
    };
    const std::string emoji = "bytes 240 159 144 152 (a UTF-8 character) are not printable ASCII";
    // Every one of the 5 * 49 = 245 characters is named; the list of faults is not cut short.
    for (int line = 1; line <= 5; ++line) {
        for (int column = 1; column <= static_cast<int>(columns); ++column) {
            fault(line, column, emoji);
        }
    }
    // Column 1 of the sixth line holds "y", which is no fault, so the nine characters stand in
    // columns 2 to 10.
    for (int column = 2; column <= 10; ++column) {
        fault(6, column, emoji);
    }
    // With its third byte out of reach, the character counts as cut short, and its first two bytes
    // are reported singly.
    fault(6, 11, "byte 226 is not ASCII");
    fault(6, 12, "byte 130 is not ASCII");
    return faults + prefix + "6:13: more than 1024 bytes, so the rest is not read\n";
}

const std::vector<Refusal> refusals{
    {"LineTooLong", "ok\n" + line49 + "y\n", prefix + "2:50: longer than 49 characters\n"},
    {"VeryLongInput", std::string(20000, 'x'),
     prefix + "1:50: longer than 49 characters\n" + prefix +
         "1:1025: more than 1024 bytes, so the rest is not read\n"},
    {"TooManyLines", std::string(rows, '\n') + "x\n", prefix + "19: more than 18 lines\n"},
    {"BlankNineteenthLine", std::string(rows + 1, '\n'), prefix + "19: more than 18 lines\n"},
    {"LongestDrawingAndOneByteMore", times(rows, line49 + "\r\n") + "x",
     prefix + "19: more than 18 lines\n"},
    {"EndlessInput", "", zeroByteFaults("/dev/zero"), "/dev/zero"},
    {"Tab", "a\tb\n", prefix + "1:2: byte 9 (a tab) is not printable ASCII\n"},
    {"ByteBelowSpace", "a\x1f\n",
     prefix + "1:2: byte 31 (a control character) is not printable ASCII\n"},
    {"Escape", "\x1b[2J\n",
     prefix + "1:1: byte 27 (the escape character) is not printable ASCII\n"},
    {"Delete", "ab\x7f\n",
     prefix + "1:3: byte 127 (the delete character) is not printable ASCII\n"},
    {"NulByte", std::string("\n\0", 2),
     prefix + "2:1: byte 0 (the zero byte) is not printable ASCII\n"},
    {"Utf8", "caf\xc3\xa9!\n",
     prefix + "1:4: bytes 195 169 (a UTF-8 character) are not printable ASCII\n"},
    {"Utf8OfFourBytes", "\xf0\x9f\x90\x98\n",
     prefix + "1:1: bytes 240 159 144 152 (a UTF-8 character) are not printable "
              "ASCII\n"},
    {"BrokenUtf8", "\xc3(\xa9\n",
     prefix + "1:1: byte 195 is not ASCII\n" + prefix + "1:3: byte 169 is not ASCII\n"},
    // A tab after each form shows how many columns the form took.
    {"Utf8Overlong", "\xe0\x80\x80\t",
     prefix + "1:1: byte 224 is not ASCII\n" + prefix + "1:2: byte 128 is not ASCII\n" + prefix +
         "1:3: byte 128 is not ASCII\n" + prefix + "1:4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8OverlongOfTwoBytes", "\xc0\x80\t",
     prefix + "1:1: byte 192 is not ASCII\n" + prefix + "1:2: byte 128 is not ASCII\n" + prefix +
         "1:3: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8Surrogate", "\xed\xa0\x80\t",
     prefix + "1:1: byte 237 is not ASCII\n" + prefix + "1:2: byte 160 is not ASCII\n" + prefix +
         "1:3: byte 128 is not ASCII\n" + prefix + "1:4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8PastTheLastCharacter", "\xf4\x90\x80\x80\t",
     prefix + "1:1: byte 244 is not ASCII\n" + prefix + "1:2: byte 144 is not ASCII\n" + prefix +
         "1:3: byte 128 is not ASCII\n" + prefix + "1:4: byte 128 is not ASCII\n" + prefix +
         "1:5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LeadThatNoCharacterHas", "\xf5\x80\x80\x80\t",
     prefix + "1:1: byte 245 is not ASCII\n" + prefix + "1:2: byte 128 is not ASCII\n" + prefix +
         "1:3: byte 128 is not ASCII\n" + prefix + "1:4: byte 128 is not ASCII\n" + prefix +
         "1:5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8EdgesOfTheWellFormed", "\xc2\x80\xc2\xbf\xdf\xbf\xef\xbb\xbf\xf4\x8f\xbf\xbf\t",
     prefix + "1:1: bytes 194 128 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:2: bytes 194 191 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:3: bytes 223 191 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:4: bytes 239 187 191 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:5: bytes 244 143 191 191 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:6: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8ThreeByteLeadE1", "\xe1\x80\x80\t",
     prefix + "1:1: bytes 225 128 128 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LowestAfterE0", "\xe0\xa0\x80\t",
     prefix + "1:1: bytes 224 160 128 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8HighestAfterEd", "\xed\x9f\xbf\t",
     prefix + "1:1: bytes 237 159 191 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LowestOfFourBytes", "\xf0\x90\x80\x80\t",
     prefix + "1:1: bytes 240 144 128 128 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:2: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8OverlongOfFourBytes", "\xf0\x8f\xbf\xbf\t",
     prefix + "1:1: byte 240 is not ASCII\n" + prefix + "1:2: byte 143 is not ASCII\n" + prefix +
         "1:3: byte 191 is not ASCII\n" + prefix + "1:4: byte 191 is not ASCII\n" + prefix +
         "1:5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8FourthByteNotAFollower",
     "\xf1\x80\x80"
     "A\t",
     prefix + "1:1: byte 241 is not ASCII\n" + prefix + "1:2: byte 128 is not ASCII\n" + prefix +
         "1:3: byte 128 is not ASCII\n" + prefix + "1:5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8ThirdByteNotAFollower",
     "\xe2\x82"
     "A\t",
     prefix + "1:1: byte 226 is not ASCII\n" + prefix + "1:2: byte 130 is not ASCII\n" + prefix +
         "1:4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LaterByteBelowTheFollowers", "\xf1\x80\x7f\x80\t",
     prefix + "1:1: byte 241 is not ASCII\n" + prefix + "1:2: byte 128 is not ASCII\n" + prefix +
         "1:3: byte 127 (the delete character) is not printable ASCII\n" + prefix +
         "1:4: byte 128 is not ASCII\n" + prefix + "1:5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LaterFollowersAtTheirLowest", "\xe2\x80\x80\xf1\x80\x80\x80\t",
     prefix + "1:1: bytes 226 128 128 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:2: bytes 241 128 128 128 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "1:3: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8AcrossTheLastByteLookedAt", acrossTheLastByteLookedAt(),
     acrossTheLastByteLookedAtFaults()},
    {"Utf8AtTheVeryEnd", "ab\xc3\xa9",
     prefix + "1:3: bytes 195 169 (a UTF-8 character) are not printable ASCII\n"},
    {"Utf8CutShortAtTheEnd", "ab\xe2\x82",
     prefix + "1:3: byte 226 is not ASCII\n" + prefix + "1:4: byte 130 is not ASCII\n"},
    // The most that is read: 1024 bytes, and one more to tell that the input goes on.
    {"ExactlyTheMostThatIsRead", std::string(1024, 'x'),
     prefix + "1:50: longer than 49 characters\n"},
    {"OneByteMoreThanIsRead", std::string(1025, 'x'),
     prefix + "1:50: longer than 49 characters\n" + prefix +
         "1:1025: more than 1024 bytes, so the rest is not read\n"},
    {"FaultPastTheMostThatIsRead", times(17, line49 + "\n") + "\t" + std::string(173, 'x') + "\t",
     prefix + "18:1: byte 9 (a tab) is not printable ASCII\n" + prefix +
         "18:50: longer than 49 characters\n" + prefix +
         "18:175: more than 1024 bytes, so the rest is not read\n"},
    {"NineteenthLineBeforeTheMostThatIsRead", std::string(rows, '\n') + std::string(1100, 'x'),
     prefix + "19: more than 18 lines\n"},
    // Byte 1025 tells only that the input goes on: the carriage return
    // before it, byte 1024, ends no line within the bytes looked at.
    {"CarriageReturnAtTheLastByteLookedAt",
     std::string(990, 'y') + std::string(17, '\n') + "abcdefghijklmn\xc3\xa9\r\n",
     prefix + "1:50: longer than 49 characters\n" + prefix +
         "18:15: bytes 195 169 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "18:16: byte 13 (a carriage return) is not printable ASCII\n" + prefix +
         "18:17: more than 1024 bytes, so the rest is not read\n"},
    {"LoneCarriageReturn", "ab\rcd\n",
     prefix + "1:3: byte 13 (a carriage return) is not printable ASCII\n"},
    {"CarriageReturnAtTheEnd", "ab\r",
     prefix + "1:3: byte 13 (a carriage return) is not printable ASCII\n"},
    {"EveryFaultInOrder",
     "a\tb\n" + line49 + "\x01yz\n\xc3\xa9\x7f\n" + std::string(rows - 3, '\n') + "extra\n",
     prefix + "1:2: byte 9 (a tab) is not printable ASCII\n" + prefix +
         "2:50: longer than 49 characters\n" + prefix +
         "3:1: bytes 195 169 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "3:2: byte 127 (the delete character) is not printable ASCII\n" + prefix +
         "19: more than 18 lines\n"},
};

// Runs once for each row of `refusals`.
class EncodeRefusal : public testing::TestWithParam<Refusal> {};

// A refusal is exit status 1, nothing on standard output and exactly the expected messages, so
// that no part of a picture is ever written for a faulty drawing.
TEST_P(EncodeRefusal, NamesTheLineAndWritesNothing)
{
    const Refusal &c = GetParam();
    std::vector<std::string> argv{encoder};
    // A named file is read instead of standard input, which leaves the row's `drawing` without
    // effect.
    if (!c.file.empty()) {
        argv.push_back(c.file);
    }
    const TempDir dir;

    // A refusal comes at once, however long the input: a hang fails fast.
    const Result result = run(argv, dir.path(), Output::pipe, c.drawing, std::chrono::seconds(10));

    // Checked by itself, so that an encoder which tries to read /dev/zero to its end shows up as a
    // hang and not just as a wrong status.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Drawings, EncodeRefusal, testing::ValuesIn(refusals), CaseName());

// `lines` lines of `width` characters, each ended by a line feed.
std::string lines(std::size_t count, std::size_t width)
{
    // The line feed counts towards the size: lines(5, 10) is 5 * 11 = 55 bytes.
    return times(count, std::string(width, 'y') + "\n");
}

// An input, and how far into it the encoder has to read before its answer is certain.
struct ReadingCase {
    const char *name;
    std::string file;     // the whole input
    // Counted from the start of `file` and never more than its size, as the tests cut the input at
    // this point.
    std::size_t used;     // how many of its bytes the encoder takes
    // False where the bytes make up the whole input and more could still change the answer: after
    // exactly 1024 bytes, only the end of the input tells that there is no byte 1025.
    bool settles = true;  // whether those bytes settle it, or only the end of the input
};

// Two things settle an input early: the first byte of a nineteenth line, or byte 1025. With 18
// lines of 41 bytes the nineteenth starts at byte 739, which is (rows * 41) + 1. In the last two
// rows the eighteenth line feed is byte 1024 or byte 1023, so the byte that settles it is 1025 in
// the one and 1024 in the other.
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

// Three tests share these rows: a file read from its start, a file read from further in, and a
// pipe.
class EncodeReading : public testing::TestWithParam<ReadingCase> {};

// As head(1) does, on an input that can seek: a command after the encoder
// reads on from the byte after the last it used.
TEST_P(EncodeReading, LeavesASeekableInputJustAfterTheLastByteUsed)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    dir.write("input.txt", c.file);

    // The shell takes the argument after the script as $0, which is the encoder. The braces give
    // the encoder and cat the same open input, so cat starts wherever the encoder left the offset.
    // The semicolon makes the exit status cat's, since for most rows the encoder itself refuses
    // the input.
    const Result result =
        run({"/bin/sh", "-c", R"({ "$0" >/dev/null 2>&1; cat; } <input.txt)", encoder}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // What cat printed must be all that follows the used bytes; where the whole input was used,
    // that is the empty string.
    EXPECT_EQ(result.out, c.file.substr(c.used));
}

// From where the input stood when the encoder started, here 5 bytes in.
TEST_P(EncodeReading, LeavesASeekableInputJustAfterTheLastByteUsedFromWhereItStarted)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    // "taken" is the 5 bytes that dd reads off. They are not part of the case, so `used` still
    // counts from the byte after them.
    dir.write("input.txt", "taken" + c.file);
    // dd reads one byte at a time, five times, which leaves the offset at exactly 5. An encoder
    // that went to `used` from the start of the file would fail here: for WholeDrawing the offset
    // must end at 5 + 55 = 60, not 55.
    const std::string script =
        R"({ dd bs=1 count=5 of=/dev/null 2>/dev/null; "$0" >/dev/null 2>&1; cat; } <input.txt)";

    const Result result = run({"/bin/sh", "-c", script, encoder}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, c.file.substr(c.used));
}

// From a pipe it may read ahead, but no more than the bytes it could use.
// The pipe holds the first 1024 bytes, and the rest only once they have
// been taken, so that no read takes more than those.
TEST_P(EncodeReading, TakesNoMoreThanItCouldUseFromAPipe)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    // The type is spelled out because size() and the literal 1024 differ in type, and std::min
    // could not settle on one. A shorter input goes into the pipe whole.
    const std::size_t first = std::min<std::size_t>(c.file.size(), 1024);
    FifoWriter pipe(dir.path() / "input", c.file.substr(0, first));
    // When the first part has been drained, the rest is handed over; for an input of 1024 bytes or
    // less that is an empty string. The functions refer to `pipe` and `c`, which therefore have to
    // outlive the run below.
    const Interrupt rest{[&pipe] { return pipe.unread() == 0; }, 0,
                         [&pipe, &c, first] { pipe.finish(c.file.substr(first)); }};

    const Result result =
        run({"/bin/sh", "-c", R"({ "$0" >/dev/null 2>&1; cat; } <input)", encoder}, dir.path(),
            Output::pipe, {}, patience, rest);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Byte 1025 is the last that could matter, so this is as far as the encoder may read ahead,
    // even when an earlier byte has settled the input.
    const std::size_t mostRead = std::min<std::size_t>(c.file.size(), 1025);
    // At least the used bytes are gone from the pipe, and the next check allows no more than the
    // read-ahead to be gone. For the 900 bytes of long lines, 739 of them used, cat may print from
    // 0 to 161 bytes; for the 5000-byte input it must print exactly 3975.
    EXPECT_LE(result.out.size(), c.file.size() - c.used);
    EXPECT_GE(result.out.size(), c.file.size() - std::max(c.used, mostRead));
    // Whatever is left must be the unbroken end of the input, with nothing missing from its
    // middle.
    EXPECT_EQ(result.out, c.file.substr(c.file.size() - result.out.size()));
}

INSTANTIATE_TEST_SUITE_P(Inputs, EncodeReading, testing::ValuesIn(readingCases), CaseName());

// A fixture of its own, because only some of the reading cases can be run against a pipe that
// stays open.
class EncodeReadingAnOpenPipe : public testing::TestWithParam<ReadingCase> {};

// Once what follows could change nothing, it ends without waiting for more.
TEST_P(EncodeReadingAnOpenPipe, EndsOnceItHasWhatItUses)
{
    const ReadingCase &c = GetParam();
    const TempDir dir;
    // Only the used bytes are written and finish() is not called, so an encoder that waited for
    // the end of the input would hang until its time ran out.
    const FifoWriter writer(dir.path() / "input", c.file.substr(0, c.used));

    const Result result = run({encoder, "input"}, dir.path(), Output::pipe, {}, patience);

    EXPECT_FALSE(result.timedOut);
    // Every case that is settled early is a refusal, for a nineteenth line or for more than 1024
    // bytes; a drawing that can be encoded is known to be whole only at the end of the input.
    EXPECT_EQ(result.exitStatus, 1);
}

// Leaves out WholeDrawing and ExactlyTheBytesLookedAt, for which the encoder rightly goes on
// waiting for more. A new row in `readingCases` joins this test unless it sets `settles` to false.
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

    // "--" marks the end of the options, so that "-x" after it is taken as a file name.
    const Result result = run({encoder, "--", "-x"}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, encoded({"dash"}));
}

}  // namespace
}  // namespace asciiflipTest
