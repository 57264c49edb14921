// asciiflip-check: one line for each place where a picture file departs
// from a well-formed one, a summary when there are several, silence for a
// well-formed file, and status 2 for a file it cannot read.

#include "picture_files.hpp"
#include "support.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// Puts `picture` into a fresh directory and runs the checker there with no argument, so it also
// exercises the choice of the file name: the checker finds the file by itself, and its report
// calls it elephantData.txt. Standard input is empty. A test that needs another name, a pipe or
// options builds its own run instead.
Result checkFile(const std::string &picture)
{
    // The directory belongs to this one call, so cases cannot see each other's files. It lives
    // until the result has been made, and so outlasts the checker that reads from it.
    const TempDir dir;
    dir.writePicture(picture);
    return run({checker}, dir.path(), Output::pipe, {}, patience);
}

// 882 entries of 65 ('A'), 49 to a line, so entry N stands at line
// (N - 1) / 49 + 1 and column 3 * ((N - 1) % 49) + 1.
const std::string clean = rowPerLine(filledGrid('A'));

// The clean file with entry N (from 1) replaced by `text`, its comma included.
std::string withEntry(std::size_t n, const std::string &text)
{
    const std::size_t index = n - 1;
    const std::size_t at = (index / columns * ((3 * columns) + 1)) + (index % columns * 3);
    // Three bytes go, whatever the length of `text`: "9, " with its space keeps all later columns
    // where they were, "300," moves the rest of the line by one, and an empty text removes the
    // entry and so leaves 881. The copy is needed because replace() edits in place and `clean` is
    // shared by the whole file.
    return std::string(clean).replace(at, 3, text);
}

// A file in which the checker must find nothing. The rows differ in layout, signs and zeros, not
// in whether their codes are printable.
struct WellFormed {
    const char *name;
    std::string file;
};

// Builds the rows in a function because two of them need loops. Each row holds exactly 882
// numbers, since one more or one fewer would be a finding in itself.
std::vector<WellFormed> wellFormedFiles()
{
    const Grid sample = sampleGrid();
    const std::string all = entries(sample, 0, cells);
    std::string signsAndZeros;
    // Entries at even places get "+0" in front and those at odd places "00", so a code of 65
    // becomes "+065" or "0065". Both must be read as decimal: taken as octal, 065 would be 53.
    for (std::size_t i = 0; i < cells; ++i) {
        signsAndZeros += i % 2 == 0 ? "+0" : "00";
        signsAndZeros += entries(sample, i, i + 1);
    }
    // The codes from 33 ('!') to 126 ('~') are 94, so 882 - 94 = 788 spaces come first to make up
    // the picture. With the space itself, all 95 printable codes occur in this one file.
    std::string spacesThenTheRest = entries(filledGrid(' '), 0, cells - 94);
    for (int code = '!'; code <= '~'; ++code) {
        spacesThenTheRest += std::to_string(code) + ",";
    }
    // The reading skips whitespace both before a number and before a comma, and these rows hold it
    // to that. In the row with whitespace before a comma, substr(3) drops the first "65," of
    // `clean`, so that the count stays 882. The last comma is optional, which the row cut by one
    // byte shows.
    return {
        {"OneRowPerLine", rowPerLine(sample)},
        {"AllOnOneLine", all},
        {"NoCommaAfterTheLastEntry", all.substr(0, all.size() - 1)},
        {"CarriageReturnsAndLineFeeds", rowPerLine(sample, "\r\n")},
        {"WhitespaceEverywhere", entries(sample, 0, cells, " \t\n\v\f\r") + " \n\t"},
        {"WhitespaceBeforeAComma", "65 \t\n," + clean.substr(3)},
        {"SignsAndLeadingZeros", signsAndZeros},
        {"SpacesThenEveryOtherPrintableCharacter", spacesThenTheRest},
    };
}

// The fixture holds no state. It exists to tie the tests below to one table, as gtest instantiates
// parameters by suite name.
class CheckWellFormed : public testing::TestWithParam<WellFormed> {};

// Silence is checked on both streams, because the findings go to standard output and the summary
// to standard error. Status 0 alone would let a stray line through.
TEST_P(CheckWellFormed, GivesNothing)
{
    const Result result = checkFile(GetParam().file);

    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Files, CheckWellFormed, testing::ValuesIn(wellFormedFiles()), CaseName());

// The elephant that comes with asciiflip, where it is installed.
TEST(Example, PictureFilePassesTheCheck)
{
    // The checker with no argument reads elephantData.txt in its working directory, so it is
    // started in the directory of the installed example rather than on a copy. Nothing is written
    // there. The report is added to the status check so that a failure shows what was found.
    const Result result =
        run({checker}, exampleFile("elephantData.txt").parent_path(), Output::pipe, {}, patience);

    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// A text drawing for the encoder's standard input, as opposed to the picture files that the other
// tables hold.
struct Drawing {
    const char *name;
    std::string text;
};

// Every printable character, 49 to a line.
std::string everyCharacter()
{
    std::string drawing;
    // Runs through codes 32 to 126. A line feed follows the 49th character, where i is 48, and the
    // last, where i is 94, which gives one full line of 49 and one of 46. A 50th character in a
    // line would not fit the width of the picture.
    for (std::size_t i = 0; i < 95; ++i) {
        drawing += static_cast<char>(' ' + i);
        drawing += i == 94 || i % columns == columns - 1 ? "\n" : "";
    }
    return drawing;
}

// The empty drawing must still give a whole picture, as a file with no entries is a finding. The
// row with "\r\n" passes only if the encoder leaves no code 13 or 10 in its output, since the
// checker reports both.
const std::vector<Drawing> drawings{
    {"Empty", ""},
    {"EveryPrintableCharacter", everyCharacter()},
    {"CarriageReturnAndLineFeed", "x\r\n"},
};

class CheckEncoderOutput : public testing::TestWithParam<Drawing> {};

// Ties the two programs together: what the encoder writes must be well formed by the checker's own
// rules, so a change to either one's idea of the format shows here.
TEST_P(CheckEncoderOutput, GivesNothing)
{
    const TempDir dir;
    const Result encoded = run({encoder}, dir.path(), Output::pipe, GetParam().text);
    // An assertion that ends the test, because after a failed encoding the checker would be given
    // output that says nothing about the encoder's format.
    ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;

    const Result result = checkFile(encoded.out);

    EXPECT_EQ(result.exitStatus, 0) << result.out;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Drawings, CheckEncoderOutput, testing::ValuesIn(drawings), CaseName());

// A file with at least one finding, and what must be said of it. A row serves two tests, one of
// the checker and one of the decoder, so it leaves out the name of the program, which differs
// between their summaries.
struct Departure {
    const char *name;
    // Rows that rewrite the start of the file drop as many entries from `clean` as the new text is
    // read as, so that the count gives no finding of its own. "0x41,65.5," is read as 0, 41, 65
    // and 5, four entries, and is therefore followed by clean.substr(12). Rows that are about the
    // count break this on purpose.
    std::string file;
    // Only the first line lacks the file name; any later line carries it in the string. The codes
    // quoted for cells are the low 8 bits: 300 - 256 = 44, and -300 + 512 = 212. Numbers beyond an
    // int leave 255 or 0, the low 8 bits of the limits 2147483647 and -2147483648.
    std::string report;  // every line, each after "elephantData.txt:"
    // On standard error, after "asciiflip-check: elephantData.txt: ". The
    // initialiser lets a row leave it out without a missing-field warning.
    std::string summary{};
};

// Fits only rows whose reading stops at entry 3, since 882 - 3 = 879 cells come after it. It has
// to be defined before the table, which copies it into its strings while the file's globals are
// set up in order.
const std::string zerosFrom3 =
    "asciiflip reads nothing more, so this cell and the 879 after it are zero bytes\n";

// Much here follows from how asciiflip takes a separator: it is the first byte after a number that
// is not whitespace, whatever it is. In "65 66 67" it reads 65, takes the first 6 of 66, reads the
// other 6, takes the 6 of 67 and reads 7. That makes three entries, 65, 6 and 7, so the file ends
// after 3. Where the next number has one digit, as in "65 6", the whole number is lost. Findings
// stand in the order of their places, and a summary is due from two findings on.
const std::vector<Departure> departures{
    // Codes that are not printable characters.
    {"Tab", withEntry(2, "9, "),
     "1:4: entry 2 (row 1, column 2): code 9 is a tab, not a printable character; asciiflip "
     "writes it as it is, which moves a terminal on to the next tab stop\n"},
    {"LineFeed", withEntry(50, "10,"),
     "2:1: entry 50 (row 2, column 1): code 10 is a line feed, not a printable character; "
     "asciiflip writes it as it is, which breaks the line\n"},
    {"CarriageReturn", withEntry(882, "13,"),
     "18:145: entry 882 (row 18, column 49): code 13 is a carriage return, not a printable "
     "character; asciiflip writes it as it is, which takes a terminal back to the start of the "
     "line\n"},
    {"ZeroByte", withEntry(1, "0, "),
     "1:1: entry 1 (row 1, column 1): code 0 is the zero byte, not a printable character; "
     "asciiflip writes it as it is\n"},
    {"BelowSpace", withEntry(1, "31,"),
     "1:1: entry 1 (row 1, column 1): code 31 is a control character, not a printable "
     "character; asciiflip writes it as it is\n"},
    {"Delete", withEntry(1, "127,"),
     "1:1: entry 1 (row 1, column 1): code 127 is the delete character, not a printable "
     "character; asciiflip writes it as it is\n"},
    {"NotAscii", withEntry(1, "200,"),
     "1:1: entry 1 (row 1, column 1): code 200 is not ASCII; asciiflip writes the byte as it "
     "is\n"},
    {"Escape", withEntry(2, "27,"),
     "1:4: entry 2 (row 1, column 2): code 27 is the escape character, not a printable "
     "character; asciiflip writes it as it is\n"},
    // Codes outside a byte.
    {"AboveAByte", withEntry(3, "300,"),
     "1:7: entry 3 (row 1, column 3): code 300 is outside 0 to 255; the cell holds its low 8 "
     "bits, 44 (',')\n"},
    {"MinusOne", withEntry(3, "-1,"),
     "1:7: entry 3 (row 1, column 3): code -1 is outside 0 to 255; the cell holds its low 8 "
     "bits, 255 (not ASCII), which asciiflip writes as it is\n"},
    {"LargestInt", withEntry(3, "2147483647,"),
     "1:7: entry 3 (row 1, column 3): code 2147483647 is outside 0 to 255; the cell holds its "
     "low 8 bits, 255 (not ASCII), which asciiflip writes as it is\n"},
    {"SmallestInt", withEntry(3, "-2147483648,"),
     "1:7: entry 3 (row 1, column 3): code -2147483648 is outside 0 to 255; the cell holds its "
     "low 8 bits, 0 (the zero byte), which asciiflip writes as it is\n"},
    {"FarBelowAByte", withEntry(3, "-300,"),
     "1:7: entry 3 (row 1, column 3): code -300 is outside 0 to 255; the cell holds its low 8 "
     "bits, 212 (not ASCII), which asciiflip writes as it is\n"},
    {"OutsideAByteIntoLineBreaksAndTabs", "266,269,265," + clean.substr(9),
     "1:1: entry 1 (row 1, column 1): code 266 is outside 0 to 255; the cell holds its low 8 "
     "bits, 10 (a line feed), which asciiflip writes as it is, which breaks the line\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): code 269 is outside 0 to 255; the cell "
     "holds its low 8 bits, 13 (a carriage return), which asciiflip writes as it is, which takes "
     "a terminal back to the start of the line\n"
     "elephantData.txt:1:9: entry 3 (row 1, column 3): code 265 is outside 0 to 255; the cell "
     "holds its low 8 bits, 9 (a tab), which asciiflip writes as it is, which moves a terminal "
     "on to the next tab stop\n",
     "3 findings: 3 codes outside 0 to 255"},
    // No number where one must start: nothing after it is read.
    {"Letter", withEntry(3, "A,") + "300,",
     "1:7: entry 3 (row 1, column 3): 'A' where a number should start; " + zerosFrom3},
    {"LoneSign", withEntry(3, "-,"),
     "1:7: entry 3 (row 1, column 3): '-' with no digit after it where a number should start; " +
         zerosFrom3},
    {"LetterInTheLastButOneEntry", withEntry(881, "A,"),
     "18:142: entry 881 (row 18, column 48): 'A' where a number should start; asciiflip reads "
     "nothing more, so this cell and the 1 after it are zero bytes\n"},
    {"LonePlus", withEntry(3, "+,"),
     "1:7: entry 3 (row 1, column 3): '+' with no digit after it where a number should start; " +
         zerosFrom3},
    {"SecondComma", withEntry(3, ",x,"),
     "1:7: entry 3 (row 1, column 3): a second comma where a number should start; " + zerosFrom3},
    {"CommaAtTheStart", "," + clean,
     "1:1: entry 1 (row 1, column 1): ',' where a number should start; asciiflip reads nothing "
     "more, so this cell and the 881 after it are zero bytes\n"},
    {"CommaAfterASeparatorThatWasNotOne", withEntry(2, "65;,"),
     "1:6: entry 2 (row 1, column 2): ';' after the number 65; asciiflip reads nothing more, so "
     "cells 3 to 882 are zero bytes; delete ';'\n"},
    {"ByteOrderMark", "\xef\xbb\xbf" + clean,
     "1:1: entry 1 (row 1, column 1): a byte-order mark where a number should start; asciiflip "
     "reads nothing more, so this cell and the 881 after it are zero bytes\n"},
    {"ByteOrderMarkCutShort", "\xef\xbb" + clean,
     "1:1: entry 1 (row 1, column 1): byte 239 (not ASCII) where a number should start; "
     "asciiflip reads nothing more, so this cell and the 881 after it are zero bytes\n"},
    {"FirstByteOnlyLooksLikeAByteOrderMark", "\xef" + clean,
     "1:1: entry 1 (row 1, column 1): byte 239 (not ASCII) before the number 65; asciiflip reads "
     "nothing more, so cells 1 to 882 are zero bytes; delete byte 239 (not ASCII)\n"},
    {"ByteOrderMarkInsideTheFile",
     withEntry(3, "\xef\xbb\xbf"
                  "65,"),
     "1:7: entry 3 (row 1, column 3): byte 239 (not ASCII) where a number should start; " +
         zerosFrom3},
    {"LooksLikeAByteOrderMarkButForItsFirstByte", "x\xbb\xbf" + clean,
     "1:1: entry 1 (row 1, column 1): 'x' where a number should start; asciiflip reads nothing "
     "more, so this cell and the 881 after it are zero bytes\n"},
    {"ByteOrderMarkAtTheStartOfALine",
     clean.substr(0, (3 * columns) + 1) + "\xef\xbb\xbf" + clean.substr((3 * columns) + 1),
     "2:1: entry 50 (row 2, column 1): byte 239 (not ASCII) where a number should start; "
     "asciiflip reads nothing more, so this cell and the 832 after it are zero bytes\n"},
    {"Utf8Letter", withEntry(3, "\xc3\xa9,"),
     "1:7: entry 3 (row 1, column 3): byte 195 (not ASCII) where a number should start; " +
         zerosFrom3},
    {"LastEntryMissing", clean.substr(0, clean.size() - 4) + ",\n",
     "18:145: entry 882 (row 18, column 49): a second comma where a number should start; "
     "asciiflip reads nothing more, so this cell is the zero byte\n"},
    // Numbers beyond an int: nothing after them is read.
    {"AboveInt", withEntry(50, "2147483648,"),
     "2:1: entry 50 (row 2, column 1): the number is too large for a 32-bit int; asciiflip "
     "reads the rest of its digits, then nothing more, so this cell and the 832 after it hold "
     "255 (not ASCII)\n"},
    {"FarAboveInt", withEntry(50, "+" + std::string(5000, '9') + ","),
     "2:1: entry 50 (row 2, column 1): the number is too large for a 32-bit int; asciiflip "
     "reads the rest of its digits, then nothing more, so this cell and the 832 after it hold "
     "255 (not ASCII)\n"},
    {"BelowInt", withEntry(50, "-2147483649,"),
     "2:1: entry 50 (row 2, column 1): the number is too small for a 32-bit int; asciiflip "
     "reads the rest of its digits, then nothing more, so this cell and the 832 after it hold 0 "
     "(the zero byte)\n"},
    // The first ten digits of these are a 32-bit int's limit, or just past it.
    {"TenDigitsOfTheSmallestIntAndOneMore", withEntry(50, "-21474836480,"),
     "2:1: entry 50 (row 2, column 1): the number is too small for a 32-bit int; asciiflip "
     "reads the rest of its digits, then nothing more, so this cell and the 832 after it hold 0 "
     "(the zero byte)\n"},
    {"TenDigitsJustPastTheLargestIntAndOneMore", withEntry(50, "21474836480,"),
     "2:1: entry 50 (row 2, column 1): the number is too large for a 32-bit int; asciiflip "
     "reads the rest of its digits, then nothing more, so this cell and the 832 after it hold "
     "255 (not ASCII)\n"},
    {"LastEntryTooLarge", withEntry(882, "99999999999,"),
     "18:145: entry 882 (row 18, column 49): the number is too large for a 32-bit int; "
     "asciiflip reads the rest of its digits, then nothing more, so this cell holds 255 (not "
     "ASCII)\n"},
    {"LeftoverBeyondInt", "65 52147483648," + clean.substr(6),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '5' at 1:4, the "
     "first digit of the next number, as the separator, and reads the rest of that number as the "
     "next entry\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): what is left of the next number after the "
     "missing comma is too large for a 32-bit int; asciiflip reads the rest of its digits, then "
     "nothing more, so this cell and the 880 after it hold 255 (not ASCII)\n",
     "2 findings: 1 missing comma, 1 leftover of a number after a missing comma"},
    {"CodesOutOfPrintAndOutOfAByteCountedApart", "200,65,300," + clean.substr(9),
     "1:1: entry 1 (row 1, column 1): code 200 is not ASCII; asciiflip writes the byte as it is\n"
     "elephantData.txt:1:8: entry 3 (row 1, column 3): code 300 is outside 0 to 255; the cell "
     "holds its low 8 bits, 44 (',')\n",
     "2 findings: 1 code that is not a printable character, 1 code outside 0 to 255"},
    {"BeyondIntInTheSummary", "9,-2147483649," + clean.substr(6),
     "1:1: entry 1 (row 1, column 1): code 9 is a tab, not a printable character; asciiflip "
     "writes it as it is, which moves a terminal on to the next tab stop\n"
     "elephantData.txt:1:3: entry 2 (row 1, column 2): the number is too small for a 32-bit int; "
     "asciiflip reads the rest of its digits, then nothing more, so this cell and the 880 after "
     "it hold 0 (the zero byte)\n",
     "2 findings: 1 code that is not a printable character, 1 number beyond a 32-bit int"},
    // Separators.
    {"Semicolon", withEntry(2, "65;"),
     "1:6: entry 2 (row 1, column 2): ';' in the place of the comma after 65; asciiflip skips it "
     "all the same; make ';' a comma\n"},
    {"SeparatorNotAscii", withEntry(2, "65\xff"),
     "1:6: entry 2 (row 1, column 2): byte 255 (not ASCII) in the place of the comma after 65; "
     "asciiflip skips it all the same; make byte 255 (not ASCII) a comma\n"},
    {"Apostrophe", withEntry(2, "65'"),
     "1:6: entry 2 (row 1, column 2): \"'\" in the place of the comma after 65; asciiflip skips it "
     "all the same; make \"'\" a comma\n"},
    {"SignAfterTheLastEntry", clean.substr(0, clean.size() - 2) + "+\n",
     "18:147: entry 882 (row 18, column 49): text after the last entry, which asciiflip ignores; "
     "make '+' a comma\n"},
    {"EntriesForTheLastComma", clean.substr(0, clean.size() - 2) + " 1,2,3\n",
     "18:148: entry 882 (row 18, column 49): 3 more entries follow the last one: as many were "
     "added somewhere before, so every cell after them shows the code of a cell before it\n"},
    {"TextAfterEntriesAfterTheLast", clean + "65,66;x",
     "19:1: entry 882 (row 18, column 49): 2 more entries follow the last one, on lines of their "
     "own, which asciiflip does not read; delete them\n"},
    // An entry added or lost in one line of a file laid out in lines of
    // the same length: that line is named.
    {"EntryAddedInALine", withEntry(250, "65,32,"),
     "6:1: entry 246 (row 6, column 1): line 6 holds 50 entries, the others 49: an entry was added "
     "to this line, at a place that cannot be told, so every cell after it shows the code of the "
     "cell before it, and the file holds 883 entries\n"},
    // A finding at the start of the line of the slip comes before the line's.
    {"EntryAddedInALineThatStartsWithATab", withEntry(246, "9,65,"),
     "6:1: entry 246 (row 6, column 1): code 9 is a tab, not a printable character; asciiflip "
     "writes it as it is, which moves a terminal on to the next tab stop\n"
     "elephantData.txt:6:1: entry 246 (row 6, column 1): line 6 holds 50 entries, the others 49: "
     "an entry was added to this line, at a place that cannot be told, so every cell after it "
     "shows the code of the cell before it, and the file holds 883 entries\n",
     "2 findings: 1 entry added to or lost from a line, 1 code that is not a printable character"},
    {"EntryAddedInTheSecondLine", withEntry(60, "65,32,"),
     "2:1: entry 50 (row 2, column 1): line 2 holds 50 entries, the others 49: an entry was added "
     "to this line, at a place that cannot be told, so every cell after it shows the code of the "
     "cell before it, and the file holds 883 entries\n"},
    {"EntryAddedInOneOfThreeLines",
     times(2, entries(filledGrid('A'), 0, 294) + "\n") + entries(filledGrid('A'), 0, 295) + "\n",
     "3:1: entry 589 (row 13, column 1): line 3 holds 295 entries, the others 294: an entry was "
     "added to this line, at a place that cannot be told, so every cell after it shows the code of "
     "the cell before it, and the file holds 883 entries\n"},
    {"EntryLostFromALine", withEntry(250, ""),
     "6:1: entry 246 (row 6, column 1): line 6 holds 48 entries, the others 49: an entry is "
     "missing from this line, at a place that cannot be told, so every cell after it shows the "
     "code of the cell after it, and the file holds 881 entries\n"},
    {"EntryAddedToTheLastLineWithoutItsComma", clean.substr(0, clean.size() - 1) + "65",
     "18:1: entry 834 (row 18, column 1): line 18 holds 50 entries, the others 49: an entry was "
     "added to this line, at a place that cannot be told, so every cell after it shows the code of "
     "the cell before it, and the file holds 883 entries\n"},
    // With text after the entry added, the lines are not all read.
    {"EntryAddedToTheLastLineThenText", clean.substr(0, clean.size() - 1) + "65,x\n",
     "18:148: entry 882 (row 18, column 49): 1 more entry follows the last one: an entry was "
     "added somewhere before, so every cell after it shows its neighbour's code\n"},
    {"EntryLostFromALineOfOne", times(440, entries(filledGrid('A'), 0, 2) + "\n") + "65,\n",
     "441:1: entry 881 (row 18, column 48): line 441 holds 1 entry, the others 2: an entry is "
     "missing from this line, at a place that cannot be told, so every cell after it shows the "
     "code of the cell after it, and the file holds 881 entries\n"},
    // As many entries as the picture holds are counted after it, and no more.
    {"TwiceTheEntriesButOne", clean + clean.substr(0, clean.size() - 4),
     "19:1: entry 882 (row 18, column 49): 881 more entries follow the last one, on lines of "
     "their own, which asciiflip does not read; delete them\n"},
    {"TwiceTheEntries", clean + clean,
     "19:1: entry 882 (row 18, column 49): at least 882 more entries follow the last one: as "
     "many were added somewhere before, so every cell after them shows the code of a cell "
     "before it\n"},
    {"EntryAddedToTheLastLine", clean.substr(0, clean.size() - 1) + "65,\n",
     "18:1: entry 834 (row 18, column 1): line 18 holds 50 entries, the others 49: an entry was "
     "added to this line, at a place that cannot be told, so every cell after it shows the code of "
     "the cell before it, and the file holds 883 entries\n"},
    // The line that holds the last entry and the one added: the finding is
    // about entry 882, the last that asciiflip reads.
    {"EntryAddedInTheLastOfLinesOfOne", times(881, "65,\n") + "65,65,\n",
     "882:1: entry 882 (row 18, column 49): line 882 holds 2 entries, the others 1: an entry was "
     "added to this line, at a place that cannot be told, so every cell after it shows the code of "
     "the cell before it, and the file holds 883 entries\n"},
    // The end of the file.
    {"EmptyFile", "",
     "1:1: entry 1 (row 1, column 1): the file ends before the first entry; all 882 cells are "
     "zero bytes\n"},
    {"WhitespaceOnly", " \n\t\r\n",
     "2:3: entry 1 (row 1, column 1): the file ends before the first entry; all 882 cells are zero "
     "bytes\n"},
    {"FirstRowOnly", clean.substr(0, (3 * columns) + 1),
     "1:148: entry 50 (row 2, column 1): the file ends after 49 of the 882 entries, with 833 "
     "missing; this cell and the 832 after it repeat the last cell, 65 ('A')\n"},
    {"EndsInANumber", "65,66",
     "1:6: entry 3 (row 1, column 3): the file ends after 2 of the 882 entries, with 880 missing; "
     "this cell and the 879 after it repeat the last cell, 66 ('B')\n"},
    {"OneEntry", "65,",
     "1:4: entry 2 (row 1, column 2): the file ends after 1 of the 882 entries, with 881 missing; "
     "this cell and the 880 after it repeat the last cell, 65 ('A')\n"},
    {"EndsJustAfterThe881stNumber", clean.substr(0, clean.size() - 5),
     "18:1: entry 834 (row 18, column 1): line 18 holds 48 entries, the others 49: an entry is "
     "missing from this line, at a place that cannot be told, so every cell after it shows the "
     "code of the cell after it, and the file holds 881 entries\n"},
    {"OneShort", clean.substr(0, clean.size() - 4),
     "18:1: entry 834 (row 18, column 1): line 18 holds 48 entries, the others 49: an entry is "
     "missing from this line, at a place that cannot be told, so every cell after it shows the "
     "code of the cell after it, and the file holds 881 entries\n"},
    {"TextAfterTheLastEntry", clean + "\n  x,y\n",
     "20:3: entry 882 (row 18, column 49): text after the last entry, which asciiflip ignores; "
     "delete it\n"},
    // Several at once, in the order of the file.
    {"SpacesAloneBetweenNumbers", "65 66 67",
     "1:3: entry 1 (row 1, column 1): no comma between 65 and 66; asciiflip takes the 6 of 66 for "
     "the comma, and reads what is left of it, code 6, in the next cell; make the space after 65 a "
     "comma\n"
     "elephantData.txt:1:6: entry 2 (row 1, column 2): no comma between 66 and 67; asciiflip takes "
     "the 6 of 67 for the comma, and reads what is left of it, code 7, in the next cell; make the "
     "space after 66 a comma\n"
     "elephantData.txt:1:9: entry 4 (row 1, column 4): the file ends after 3 of the 882 entries, "
     "with 879 missing; this cell and the 878 after it repeat the last cell, 7 (a control "
     "character)\n",
     "3 findings: 2 commas left out, 1 early end of the file"},
    {"SingleDigitNumberIsLost", "65 6 66," + clean.substr(9),
     "1:1: entry 1 (row 1, column 1): line 1 holds 48 entries, the others 49: an entry is missing "
     "from this line, at a place that cannot be told, so every cell after it shows the code of the "
     "cell after it, and the file holds 881 entries\n"
     "elephantData.txt:1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes "
     "'6' at 1:4, which is all of the next number, as the separator; that number is lost, and the "
     "rest of the file is read out of step, one cell early\n",
     "2 findings: 1 entry added to or lost from a line, 1 missing comma"},
    {"SingleDigitNumberLostAtTheEnd", "65 6",
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '6' at 1:4, which "
     "is all of the next number, as the separator; that number is lost\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): the file ends after 1 of the 882 entries, "
     "with 881 missing; this cell and the 880 after it repeat the last cell, 65 ('A')\n",
     "2 findings: 1 missing comma, 1 early end of the file"},
    {"CommaMissingAtTheEndOfALine", std::string(clean).erase((((3 * columns) + 1) * 5) - 2, 1),
     "5:147: entry 245 (row 5, column 49): no comma between 65 and 65; asciiflip takes the 6 of 65 "
     "for the comma, and reads what is left of it, code 5, in the next cell; add a comma after "
     "65\n"},
    {"SignTakenFromTheNextNumber", "65 -65," + clean.substr(6),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '-' at 1:4, the "
     "sign of the next number, as the separator, and reads that number without it\n"},
    {"SignRightAfterTheCode", "65-65," + clean.substr(6),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '-', the sign of "
     "the next number, as the separator, and reads that number without it\n"},
    {"SignTakenWithNoDigitAfterIt", "65 - 65," + clean.substr(6),
     "1:4: entry 1 (row 1, column 1): '-' in the place of the comma after 65; asciiflip skips it "
     "all the same; make '-' a comma\n"},
    {"LostNumberBeforeAComma", "65 6,66," + clean.substr(9),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '6' at 1:4, which "
     "is all of the next number, as the separator; that number is lost\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): ',' where a number should start; "
     "asciiflip reads nothing more, so this cell and the 880 after it are zero bytes\n",
     "2 findings: 1 missing comma, 1 place with no number"},
    {"HexAndFraction", "0x41,65.5," + clean.substr(12),
     "1:2: entry 1 (row 1, column 1): 'x' inside the number 0x41; asciiflip reads code 0 there\n"
     "elephantData.txt:1:8: entry 3 (row 1, column 3): '.' inside the number 65.5; asciiflip reads "
     "code 5 there\n",
     "2 findings: 2 bytes typed in numbers"},
    {"FlawsFarApart", withEntry(100, "7, ") + "end\n",
     "3:4: entry 100 (row 3, column 2): code 7 is a control character, not a printable character; "
     "asciiflip writes it as it is\n"
     "elephantData.txt:19:1: entry 882 (row 18, column 49): text after the last entry, which "
     "asciiflip ignores; delete it\n",
     "2 findings: 1 code that is not a printable character, 1 text after the last entry"},
    {"CodeThenLetter", withEntry(5, "10,") + "x",
     "1:13: entry 5 (row 1, column 5): code 10 is a line feed, not a printable character; "
     "asciiflip writes it as it is, which breaks the line\n"
     "elephantData.txt:19:1: entry 882 (row 18, column 49): text after the last entry, which "
     "asciiflip ignores; delete 'x'\n",
     "2 findings: 1 code that is not a printable character, 1 text after the last entry"},
};

// Two tests share this suite, so each row of the table runs through the checker and through the
// decoder.
class CheckDeparture : public testing::TestWithParam<Departure> {};

// Compares the whole output, not a part of it, so an extra finding, a changed place or another
// order fails as surely as a wrong word.
TEST_P(CheckDeparture, IsReportedAtItsPlace)
{
    const Departure &c = GetParam();

    const Result result = checkFile(c.file);

    // Checked by itself so that a run cut off by the time limit is told apart from one that gave a
    // wrong status.
    EXPECT_FALSE(result.timedOut);
    // Status 1 means that the file was read and departs from the format. Status 2 is kept for a
    // file that cannot be read or a report that cannot be written.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "elephantData.txt:" + c.report);
    // With a single finding the summary field is empty, and then standard error must be empty as
    // well, not just lack the summary.
    EXPECT_EQ(result.err,
              c.summary.empty() ? "" : "asciiflip-check: elephantData.txt: " + c.summary + "\n");
}

// The decoder refuses such a file, with the checker's own lines on standard
// error, and writes nothing.
TEST_P(CheckDeparture, RefusesItsDecodingWithTheSameLines)
{
    const Departure &c = GetParam();
    const TempDir dir;
    dir.writePicture(c.file);

    // Unlike the checker in the test above, the encoder is given the file's name as an argument,
    // the same name that the expected lines start with.
    const Result result =
        run({encoder, "-d", "elephantData.txt"}, dir.path(), Output::pipe, {}, patience);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    // A script that redirects the decoded drawing to a file must not get part of a picture, so not
    // a byte may come out before the refusal.
    EXPECT_EQ(result.out, "");
    // The findings go to standard error here, followed by the summary on the same stream, because
    // standard output is kept for the drawing. Only the summary names the program.
    EXPECT_EQ(
        result.err,
        "elephantData.txt:" + c.report +
            (c.summary.empty() ? "" : "asciiflip-encode: elephantData.txt: " + c.summary + "\n"));
}

INSTANTIATE_TEST_SUITE_P(Files, CheckDeparture, testing::ValuesIn(departures), CaseName());

// `count` entries of 65, laid out in lines that hold `perLine`, then one
// more, then two more..., each line ended by a line feed.
std::string inLines(std::size_t count, std::size_t perLine, std::size_t growth = 0)
{
    // With growth 0 the lines are alike but for a shorter last one: 883 entries in lines of 50
    // make 17 full lines and one of 33. With perLine 1 and growth 1 the lines hold 1, 2, 3 and so
    // on, up to 41, which is 861 entries, and the last holds the other 20 of 881.
    std::string file;
    // The step widens the next line, not the current one, and `done` moves in the body by what was
    // really written. perLine must be at least 1 when growth is 0, or the loop would not advance.
    for (std::size_t done = 0; done < count; perLine += growth) {
        // Cuts the last line to the entries still due, so the total is `count` however the widths
        // fall.
        const std::size_t n = std::min(perLine, count - done);
        file += entries(filledGrid('A'), 0, n) + "\n";
        done += n;
    }
    return file;
}

// A name as it is on disk and as messages must show it. The two differ where the name holds bytes
// that are not printable ASCII, or a backslash.
struct FileName {
    const char *name;
    std::string file;
    std::string shown;
};

// Bytes outside printable ASCII become \x and two hex digits, so a name can neither break a report
// line nor send an escape sequence to the terminal. A backslash is doubled, which keeps a name
// that really contains the characters \x0a distinct from one with a line feed. A space is left as
// it is.
const std::vector<FileName> fileNames{
    {"InADirectoryWithASpace", "sub/my picture.txt", "sub/my picture.txt"},
    {"WithALineFeed", "line\nfeed", "line\\x0afeed"},
    {"WithAnEscape", "escape\x1b[31m", "escape\\x1b[31m"},
    {"WithABackslash", "back\\slash", "back\\\\slash"},
    {"InUtf8", "caf\xc3\xa9", "caf\\xc3\\xa9"},
};

class CheckFileName : public testing::TestWithParam<FileName> {};

TEST_P(CheckFileName, IsShownAsPrintableText)
{
    const FileName &c = GetParam();
    const TempDir dir;
    // Needed by the one row whose name has a directory in it. The others are written straight into
    // the temporary directory.
    std::filesystem::create_directory(dir.path() / "sub");
    // The tab code gives exactly one finding, so the output is one line and the name at its head
    // is what varies between cases.
    dir.write(c.file, withEntry(2, "9, "));

    const Result result = run({checker, c.file}, dir.path());
    // The same name with a suffix does not exist, which brings the name into an error message too.
    // That message must show it in the same escaped form as the report.
    const Result missing = run({checker, c.file + "-missing"}, dir.path());

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, c.shown +
                              ":1:4: entry 2 (row 1, column 2): code 9 is a tab, not a "
                              "printable character; asciiflip writes it as it is, which moves "
                              "a terminal on to the next tab stop\n");
    EXPECT_EQ(missing.err,
              "asciiflip-check: cannot read " + c.shown + "-missing: No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(Names, CheckFileName, testing::ValuesIn(fileNames), CaseName());

// A file that departs the same way throughout, entry after entry.
std::string joined(const std::string &separator)
{
    // The separator also follows the last entry, so there are 882 of them for 882 numbers. With
    // spaces, the last is mere whitespace at the end and 881 findings remain; with semicolons, the
    // last is text after entry 882, and so the findings are 881 + 1 = 882.
    std::string file;
    for (std::size_t i = 0; i < cells; ++i) {
        file += (i == 0 ? "" : separator) + std::string("65");
    }
    return file + separator;
}

// For files whose full report would be too long to write out, or where one phrase tells the cases
// apart: the number of lines, a part of the text and the exact summary are checked.
struct ReportShape {
    const char *name;
    std::string file;
    // The number of findings, as each one takes exactly one line.
    std::size_t lines;
    std::string part;     // of the report
    std::string summary;  // after "asciiflip-check: elephantData.txt: ", when there is one
};

std::vector<ReportShape> reportShapes()
{
    // `clean` without its line feeds: all 882 entries on one line. With no other line to compare
    // it with, an added entry cannot be blamed on a line.
    std::string oneLine = clean;
    oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\n'), oneLine.end());
    // A line is named only where it alone is off by one among lines that otherwise hold the same
    // number. inLines(881, 441) gives lines of 441 and 440, and neither can be called the odd one.
    // The file of five lines holds 10, 10, 9, 10 and 10 entries, 49 in all: one line does stand
    // out, but the file is so far from 882 that its early end is the finding.
    return {
        // An entry added or lost where the lines do not hold the same number
        // of entries but one: no line is named.
        {"AllOnOneLineOneEntryAdded", oneLine + "65,", 1, "1 more entry follows", ""},
        {"RaggedLinesOneEntryLost", inLines(881, 1, 1), 1, "the file ends after 881", ""},
        {"LinesOf50AndAShortLastOneOneEntryAdded", inLines(883, 50), 1, "1 more entry follows", ""},
        {"LinesOf48AndAShortLastOneOneEntryLost", inLines(881, 48), 1, "the file ends after 881",
         ""},
        {"TwoLinesOneEntryLost", inLines(881, 441), 1, "the file ends after 881", ""},
        {"OneEntryPerLineOneLost", inLines(881, 1), 1, "the file holds 881 lines of 1 entry", ""},
        {"EvenLinesTwoEntriesAdded", clean + "65,65,", 1, "2 more entries follow", ""},
        {"EvenLinesButOneTheFileCutFarShort", inLines(20, 10) + inLines(9, 9) + inLines(20, 10), 1,
         "the file ends after 49", ""},
        // A file that departs the same way throughout says so in the summary.
        {"SpacesForCommas", joined(" "), 881, "no comma between 65 and 65",
         "881 findings: 881 commas left out"},
        {"SemicolonsForCommas", joined(";"), 882, "';' in the place of the comma after 65",
         "882 findings: 881 separators typed for commas, 1 text after the last entry"},
    };
}

class CheckReport : public testing::TestWithParam<ReportShape> {};

TEST_P(CheckReport, HasItsLinesAndSummary)
{
    const ReportShape &c = GetParam();

    const Result result = checkFile(c.file);

    EXPECT_EQ(result.exitStatus, 1);
    // Counts line feeds, so a last line without one would be missed and fail the case. The cast is
    // there because std::count returns a signed type, while the expected number is unsigned.
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')),
              c.lines);
    // Looks for the phrase anywhere in the report. In the rows with hundreds of findings it is
    // enough that one of them is of the expected kind.
    EXPECT_NE(result.out.find(c.part), std::string::npos) << result.out;
    EXPECT_EQ(result.err,
              c.summary.empty() ? "" : "asciiflip-check: elephantData.txt: " + c.summary + "\n");
}

INSTANTIATE_TEST_SUITE_P(Files, CheckReport, testing::ValuesIn(reportShapes()), CaseName());

// The file has no end, so a checker that read it whole before judging would not return. A zero
// byte cannot start a number, which settles the matter at the first byte.
TEST(Check, StopsAtTheFirstByteOfAnEndlessFileOfZeros)
{
    const TempDir dir;

    // The path is given as an argument, and the report must then start with that path instead of
    // the usual file name.
    const Result zeros = run({checker, "/dev/zero"}, dir.path(), Output::pipe, {}, patience);

    EXPECT_FALSE(zeros.timedOut);
    EXPECT_EQ(zeros.exitStatus, 1);
    EXPECT_EQ(zeros.out,
              "/dev/zero:1:1: entry 1 (row 1, column 1): byte 0 (the zero byte) where a number "
              "should start; asciiflip reads nothing more, so this cell and the 881 after it are "
              "zero bytes\n");
}

// Bytes that must be enough for the checker to give its whole report, although the end of the
// input does not come.
struct OpenPipe {
    const char *name;
    std::string content;
    std::string report;
};

// Each content ends with the byte that settles the finding. Inside the file a single byte 239 is
// enough, since a byte-order mark counts only at the very start; there all three bytes are needed.
// The digits of a number beyond an int are read to their end, so the comma after them must be
// present. For the stray letter after a whole picture no edit is offered, unlike in the table
// above where the file ends there, as more text could still follow.
const std::vector<OpenPipe> openPipes{
    {"StrayLetter", "65,x",
     "1:4: entry 2 (row 1, column 2): 'x' where a number should start; asciiflip reads "
     "nothing more, so this cell and the 880 after it are zero bytes\n"},
    {"FirstByteOfAByteOrderMarkInsideTheFile", "65,\xef",
     "1:4: entry 2 (row 1, column 2): byte 239 (not ASCII) where a number should start; "
     "asciiflip reads nothing more, so this cell and the 880 after it are zero bytes\n"},
    {"WholeByteOrderMark", "\xef\xbb\xbf",
     "1:1: entry 1 (row 1, column 1): a byte-order mark where a number should start; "
     "asciiflip reads nothing more, so this cell and the 881 after it are zero bytes\n"},
    {"NumberBeyondAnIntAndTheByteAfterItsDigits", "65," + std::string(20, '9') + ",",
     "1:4: entry 2 (row 1, column 2): the number is too large for a 32-bit int; asciiflip "
     "reads the rest of its digits, then nothing more, so this cell and the 880 after it hold "
     "255 (not ASCII)\n"},
    {"WholePictureAndAStrayLetter", clean + "x",
     "19:1: entry 882 (row 18, column 49): text after the last entry, which asciiflip "
     "ignores\n"},
    {"TwiceTheEntriesOfAPicture", clean + clean,
     "19:1: entry 882 (row 18, column 49): at least 882 more entries follow the last one: as "
     "many were added somewhere before, so every cell after them shows the code of a cell "
     "before it\n"},
};

class CheckOpenPipe : public testing::TestWithParam<OpenPipe> {};

// A pipe that holds these bytes and stays open after them: the check ends
// without waiting for more.
TEST_P(CheckOpenPipe, EndsWhereAsciiflipStopsReading)
{
    const OpenPipe &c = GetParam();
    const TempDir dir;
    // Takes the place of the usual file under the same name. It must stay alive during the run:
    // while it holds the pipe open, the checker gets no end of file and would wait if it asked for
    // another byte.
    const FifoWriter writer(dir.path() / "elephantData.txt", c.content);

    const Result result = run({checker}, dir.path(), Output::pipe, {}, patience);

    // The point of the test: a read beyond the deciding byte would block until the time limit.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "elephantData.txt:" + c.report);
}

INSTANTIATE_TEST_SUITE_P(Pipes, CheckOpenPipe, testing::ValuesIn(openPipes), CaseName());

// An input and the program that reads it. The file must contain something that stops the reading,
// since what follows is expected to be left over.
struct SeekableInput {
    const char *name;
    // Being empty also selects the checker; with any argument the encoder is run.
    std::vector<std::string> args;  // of the encoder, or else of the checker
    std::string file;               // the picture file, which is followed by "rest"
};

// The three ways for a reading to stop early: at a byte that starts no number, at text after the
// last entry, and after the digits of a number beyond an int. In that last case the comma belongs
// to what is consumed, because only it shows that the digits are over.
const std::vector<SeekableInput> seekableInputs{
    {"CheckerAtNoNumber", {}, "65,x"},
    {"CheckerAtTextAfterTheLastEntry", {}, clean + "  x"},
    {"CheckerAfterANumberBeyondAnInt", {}, "65," + std::string(20, '9') + ","},
    {"DecoderAtNoNumber", {"-d"}, "65,x"},
};

class CheckSeekableInput : public testing::TestWithParam<SeekableInput> {};

// As the file offset of a standard input that can seek shows to the
// command after it: the reading stops at its last byte.
TEST_P(CheckSeekableInput, IsLeftJustAfterTheLastByteRead)
{
    const SeekableInput &c = GetParam();
    const TempDir dir;
    // "rest" follows directly, with no line feed between, so that a program stopping even one byte
    // early or late changes what remains.
    dir.write("input.txt", c.file + "rest");
    // Both commands in the braces inherit one open file from the redirection and so share its
    // offset: cat prints from where the program left it. The program's own output and status are
    // thrown away. The "sh" is $0 of the inner shell, so "$@" begins with the program, and the "-"
    // after it names standard input.
    std::vector<std::string> argv{"/bin/sh", "-c", R"({ "$@" - >/dev/null 2>&1; cat; } <input.txt)",
                                  "sh", c.args.empty() ? checker : encoder};
    // Options go after the program's name and so land in "$@" before the final "-", which gives
    // for the decoder the command with -d and then -.
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Result result = run(argv, dir.path());

    // This is the status of cat, the last command in the braces. The program under test ends with
    // a failure status for these inputs, which is no concern here.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // A program that reads ahead in blocks has to move the offset back before it ends, or cat
    // would print less than this or nothing.
    EXPECT_EQ(result.out, "rest");
}

INSTANTIATE_TEST_SUITE_P(Inputs, CheckSeekableInput, testing::ValuesIn(seekableInputs), CaseName());

// Runs the program on a picture file of "65," and a number of 21 digits
// beyond an int, whose second half comes once the program has taken the
// first from the pipe: it reads on through all the digits, then nothing
// more.
Result readInPieces(const std::string &program)
{
    const TempDir dir;
    // The first piece holds ten nines and the second eleven. Ten are already more than 2147483647,
    // so the program knows that the number is too large before the rest arrives, which is where a
    // reader could stop too soon.
    FifoWriter pipe(dir.path() / "elephantData.txt", "65,9999999999");
    // The second piece is held back until the pipe has been emptied, so that it cannot arrive in
    // the same read as the first. Both lambdas refer to `pipe`, which must therefore outlive the
    // run below.
    const Interrupt secondHalf{[&pipe] { return pipe.unread() == 0; }, 0,
                               [&pipe] { pipe.finish("99999999999,66,"); }};
    return run({program}, dir.path(), Output::pipe, {}, patience, secondHalf);
}

// Shows that asciiflip itself behaves as the checker's message says, so that the two cannot drift
// apart unnoticed. The same input goes to the checker in the next test.
TEST(NumberBeyondAnInt, ComingInPiecesIsReadWholeByAsciiflip)
{
    const Result result = readInPieces(asciiflip);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // Entry 1 gives the 'A' and the other 881 cells hold 255. If the reading went on after the
    // digits, the 66 at the end would put a 'B' in the third cell.
    EXPECT_EQ(result.out, viewsOf("A" + std::string(cells - 1, '\xff')));
}

// The place 1:4 is the start of the number, though half of it came later, and 882 - 2 = 880 cells
// come after that entry.
TEST(NumberBeyondAnInt, ComingInPiecesIsReadWholeByTheChecker)
{
    const Result result = readInPieces(checker);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out,
              "elephantData.txt:1:4: entry 2 (row 1, column 2): the number is too large for a "
              "32-bit int; asciiflip reads the rest of its digits, then nothing more, so this "
              "cell and the 880 after it hold 255 (not ASCII)\n");
}

// Line R of the picture that --show draws, from its 49 cells.
std::string shownRow(int row, const std::string &cells)
{
    // Row numbers are padded to two characters, so the cells start after five characters in any
    // row. A line of carets starts with "   | ", also five, which puts each caret under its cell.
    // The parameter `cells` hides the constant of that name, the number of cells in the picture.
    return (row < 10 ? " " : "") + std::to_string(row) + " | " + cells + "\n";
}

// Rows `from` to 18, each of 49 'A's.
std::string rowsOfA(int from)
{
    // Supplies the unmarked rest of a picture below the row that a case is about. rowsOfA(1) is
    // the whole picture.
    std::string text;
    for (int row = from; row <= 18; ++row) {
        text += shownRow(row, std::string(columns, 'A'));
    }
    return text;
}

// The finding's text from the code on, without file name or place, because cases print it after
// different names and with or without bold.
const std::string tabInEntry2 = "code 9 is a tab, not a printable character; asciiflip writes it "
                                "as it is, which moves a terminal on to the next tab stop\n";

// One run of the checker with its options, and everything it must write on both streams.
struct Shown {
    const char *name;
    std::vector<std::string> args;
    // The same content is also sent to standard input, which matters only to the case that passes
    // "-".
    std::string file;  // elephantData.txt
    int exitStatus;
    std::string out;
    std::string err{};
};

// The report comes first and the picture after it. Carets stop at the last mark, without trailing
// spaces. In the missing comma row, "65 333," takes the place of two entries: the first 3 serves
// as the separator and 33 remains, so cells 1 and 2 are marked and show 'A' and '!'. In the row
// with three bad codes the second replacement puts four bytes for three, so entry 4 starts at byte
// 10 and not 9. In colour no line of carets is drawn.
const std::vector<Shown> showCases{
    {"WellFormedFileAsItsRowsAlone",
     {"--show"},
     rowPerLine(gridOfDrawing("ab\n  cd\n")),
     0,
     shownRow(1, "ab" + std::string(47, ' ')) + shownRow(2, "  cd" + std::string(45, ' ')) +
         [] {
             // The drawing has two lines, so rows 3 to 18, sixteen in all, are blank. The lambda
             // is called on the spot to build them inside the table.
             std::string blank;
             for (int row = 3; row <= 18; ++row) {
                 blank += shownRow(row, std::string(columns, ' '));
             }
             return blank;
         }()},
    {"CaretUnderTheCellOfACode",
     {"--show"},
     withEntry(2, "9, "),
     1,
     "elephantData.txt:1:4: entry 2 (row 1, column 2): " + tabInEntry2 +
         shownRow(1, "A?" + std::string(47, 'A')) + "   |  ^\n" + rowsOfA(2)},
    // Written as '?', an escape, 127 and 200 cannot reach the terminal.
    {"NoByteOfTheFileRaw",
     {"--show"},
     withEntry(1, "27,").replace(6, 3, "127,").replace(10, 3, "200,"),
     1,
     "elephantData.txt:1:1: entry 1 (row 1, column 1): code 27 is the escape character, not a "
     "printable character; asciiflip writes it as it is\n"
     "elephantData.txt:1:7: entry 3 (row 1, column 3): code 127 is the delete character, not a "
     "printable character; asciiflip writes it as it is\n"
     "elephantData.txt:1:11: entry 4 (row 1, column 4): code 200 is not ASCII; asciiflip writes "
     "the byte as it is\n" +
         shownRow(1, "?A??" + std::string(45, 'A')) + "   | ^ ^^\n" + rowsOfA(2),
     "asciiflip-check: elephantData.txt: 3 findings: 3 codes that are not printable "
     "characters\n"},
    // The comma's own cell, and the next, which is read without its first
    // digit, here as a printable code, 33 ('!').
    {"MissingCommaMarksItsCellAndTheNext",
     {"--show"},
     "65 333," + clean.substr(6),
     1,
     "elephantData.txt:1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes "
     "'3' at 1:4, the first digit of the next number, as the separator, and reads the rest of "
     "that number as the next entry\n" +
         shownRow(1, "A!" + std::string(47, 'A')) + "   | ^^\n" + rowsOfA(2)},
    {"EarlyEndMarksTheFirstCellThatRepeats",
     {"--show"},
     clean.substr(0, clean.size() - 7),
     1,
     "elephantData.txt:18:142: entry 881 (row 18, column 48): the file ends after 880 of the 882 "
     "entries, with 2 missing; this cell and the 1 after it repeat the last cell, 65 ('A')\n" +
         rowsOfA(1) + "   |" + std::string(48, ' ') + "^\n"},
    // A slip marks the cells of its one finding: here the two that
    // asciiflip reads for 6x5, 6 and 5.
    {"SlipMarksItsCells",
     {"--show"},
     withEntry(3, "6x5,"),
     1,
     "elephantData.txt:1:8: entry 3 (row 1, column 3): 'x' inside the number 6x5; asciiflip reads "
     "codes 6 and 5 there, an entry more, so every later cell shows the code of the cell before "
     "it: line 1 holds 50 entries, the others 49, and the file holds 883 entries; delete 'x'\n" +
         shownRow(1, "AA??" + std::string(45, 'A')) + "   |   ^^\n" + rowsOfA(2)},
    // A line's finding marks its whole row.
    {"LineFindingMarksItsRow",
     {"--show"},
     withEntry(100, ""),
     1,
     "elephantData.txt:3:1: entry 99 (row 3, column 1): line 3 holds 48 entries, the others 49: an "
     "entry is missing from this line, at a place that cannot be told, so every cell after it "
     "shows the code of the cell after it, and the file holds 881 entries\n" +
         shownRow(1, std::string(columns, 'A')) + shownRow(2, std::string(columns, 'A')) +
         shownRow(3, std::string(columns, 'A')) + "   | " + std::string(columns, '^') + "\n" +
         rowsOfA(4)},
    {"StandardInput",
     {"--show", "-"},
     withEntry(2, "9, "),
     1,
     "standard input:1:4: entry 2 (row 1, column 2): " + tabInEntry2 +
         shownRow(1, "A?" + std::string(47, 'A')) + "   |  ^\n" + rowsOfA(2)},
    // In colour, the cell itself is marked, and its line's place is in bold.
    {"ColourMarksTheCellsInReverseVideo",
     {"--show", "--color=always"},
     withEntry(2, "9, "),
     1,
     "\x1b[1melephantData.txt:1:4:\x1b[m entry 2 (row 1, column 2): " + tabInEntry2 +
         shownRow(1, "A\x1b[7m?\x1b[m" + std::string(47, 'A')) + rowsOfA(2)},
    {"ColourWithoutShowIsThePlacesInBold",
     {"--colour=yes"},
     withEntry(2, "9, "),
     1,
     "\x1b[1melephantData.txt:1:4:\x1b[m entry 2 (row 1, column 2): " + tabInEntry2},
    {"NeverColour",
     {"--color=never", "--show"},
     withEntry(2, "9, "),
     1,
     "elephantData.txt:1:4: entry 2 (row 1, column 2): " + tabInEntry2 +
         shownRow(1, "A?" + std::string(47, 'A')) + "   |  ^\n" + rowsOfA(2)},
};

// Runs with --show for the most part, but colour without the picture is covered as well.
class CheckShow : public testing::TestWithParam<Shown> {};

TEST_P(CheckShow, DrawsThePictureWithTheFindingsMarked)
{
    const Shown &c = GetParam();
    const TempDir dir;
    dir.writePicture(c.file);
    // The options come from the table, after the program's name. Most rows name no file and so
    // read the one in the directory.
    std::vector<std::string> argv{checker};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    // The output is a pipe here, so colour appears only where an option asks for it. What the
    // environment decides is left to the tests on a terminal.
    const Result result = run(argv, dir.path(), Output::pipe, c.file, patience);

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Pictures, CheckShow, testing::ValuesIn(showCases), CaseName());

// An environment and options, and whether the checker should then use colour on a terminal.
struct Terminal {
    const char *name;
    std::vector<std::string> args;
    // Unset and "dumb" have the same effect, no colour, unless an option demands it.
    const char *term;     // TERM, or nullptr for none
    // Unset and empty are alike: only a value that is not empty turns colour off.
    const char *noColor;  // NO_COLOR, or nullptr for none
    bool colour;
};

// The order of precedence is the point: --color=always and --color=never override the environment,
// while a bare --color still leaves colour on. Without an option, colour needs a TERM that is set
// and not "dumb", and no NO_COLOR with a value.
const std::vector<Terminal> terminals{
    {"Coloured", {}, "xterm", nullptr, true},
    {"ColouredWithColorAlone", {"--color"}, "xterm", nullptr, true},
    {"ColouredWhenNoColorIsEmpty", {}, "xterm", "", true},
    {"NotWithNoColorSet", {}, "xterm", "1", false},
    {"NotOnADumbTerminal", {}, "dumb", nullptr, false},
    {"NotWithoutTerm", {}, nullptr, nullptr, false},
    {"NotWhenAskedNever", {"--color=never"}, "xterm", nullptr, false},
    {"AlwaysOverNoColor", {"--color=always"}, "dumb", "1", true},
};

class CheckOnATerminal : public testing::TestWithParam<Terminal> {};

// Without --color, or with auto, as grep and GCC choose.
TEST_P(CheckOnATerminal, ColoursAsTheEnvironmentSays)
{
    const Terminal &c = GetParam();
    // Some systems give a test no terminal to run on. The case is then skipped with the reason,
    // not failed, as it would say nothing about the checker.
    if (const std::string why = noTerminal(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TempDir dir;
    dir.writePicture(withEntry(2, "9, "));
    std::vector<std::string> argv{checker, "--show"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // Both settings are objects that must stay in scope until the checker has been started, since
    // it takes its environment from this process.
    const Setting term("TERM", c.term);
    const Setting noColor("NO_COLOR", c.noColor);

    const Result result = run(argv, dir.path(), Output::terminal, {}, patience);

    EXPECT_EQ(result.exitStatus, 1);
    // Looks for the tab's cell in reverse video, written as '?', and compares the outcome with the
    // expected choice, so that colour where none is due fails as well.
    EXPECT_EQ(result.out.find("\x1b[7m?\x1b[m") != std::string::npos, c.colour) << result.out;
    // Without colour there must be no escape byte at all, not even for the bold places, and the
    // caret line has to mark the cell instead.
    if (!c.colour) {
        EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("\n   |  ^\n"), std::string::npos) << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, CheckOnATerminal, testing::ValuesIn(terminals), CaseName());

// A picture chosen for the length of its report. The empty file gives a single finding, and the
// numbers parted by spaces give 881.
struct ReportSize {
    const char *name;
    std::string picture;
};

// A short report fails at its one write; a long one, far past any buffer,
// as well.
const std::vector<ReportSize> reportSizes{
    {"ShortReport", ""},
    {"LongReport", joined(" ")},
};

// Separate from the other suites because here the output itself fails, whatever the report says.
class CheckOutput : public testing::TestWithParam<ReportSize> {};

TEST_P(CheckOutput, ThatCannotBeWrittenGivesStatusTwo)
{
    const TempDir dir;
    dir.writePicture(GetParam().picture);

    // Standard output is /dev/full, on which a write fails with "No space left on device".
    const Result result = run({checker}, dir.path(), Output::devFull);

    // Both files have findings, which would give status 1. The failed output must win, or a caller
    // would take a lost report for a complete one.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "asciiflip-check: cannot write standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Reports, CheckOutput, testing::ValuesIn(reportSizes), CaseName());

// An error that the system gives only at the close of standard output, as
// NFS may, made here by strace.
TEST(CheckOutputFile, ThatFailsAtTheCloseGivesStatusTwo)
{
    const TempDir dir;
    dir.writePicture(withEntry(2, "9, "));
    // A trial run on a harmless command. strace may not be installed, or tracing may be forbidden,
    // as in some containers.
    const Result traced = run({"/bin/sh", "-c", "strace -qq -o /dev/null true"}, dir.path());
    if (traced.exitStatus != 0) {
        GTEST_SKIP() << "strace cannot run here: " << traced.err;
    }

    // -P limits strace to calls on out.txt, so that only its close is made to fail with EIO and
    // other files close as usual. The shell opens out.txt before it is replaced by strace, and the
    // checker inherits it as standard output. The raw string lets the quotes reach the shell,
    // which fills in $PWD and the checker's path.
    const std::string closeFails =
        withoutLeakCheck +
        R"(exec strace -qq -o /dev/null -P "$PWD/out.txt" -e inject=close:error=EIO "$@" >out.txt)";
    // "sh" becomes $0, so "$@" in the command is the checker alone. strace ends with the status of
    // the program it traces, and that is how the checker's status gets here.
    const Result result =
        run({"/bin/sh", "-c", closeFails, "sh", checker}, dir.path(), Output::pipe, {}, patience);

    // All writes succeeded, so only a program that checks the result of closing its output can
    // notice this error. Without that check the status would be the 1 of a file with findings.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "asciiflip-check: cannot write standard output: Input/output error\n");
    // Shows that the report had reached the file, so the error reported is the one from the close
    // and not from an earlier write.
    EXPECT_NE(readFile(dir.path() / "out.txt").find(tabInEntry2), std::string::npos);
}

}  // namespace
}  // namespace asciiflipTest
