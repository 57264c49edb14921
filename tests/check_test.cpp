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

const std::string checker = CHECK_PATH;
const std::string asciiflip = ASCIIFLIP_PATH;
const std::filesystem::path sourceDir = SOURCE_DIR;
const std::string encoder = ENCODER_PATH;

// Nothing the checker is given should take it more than a moment.
constexpr std::chrono::seconds patience(10);

Result checkFile(const std::string &picture)
{
    const TempDir dir;
    dir.writePicture(picture);
    return run({checker}, dir.path(), Output::pipe, {}, patience);
}

// 882 entries of 65 ('A'), 49 to a line, so entry N stands at line
// (N - 1) / 49 + 1 and column 3 * ((N - 1) % 49) + 1.
const std::string clean = rowPerLine(filledGrid('A'));

// `text` written n times.
std::string times(std::size_t n, const std::string &text)
{
    std::string result;
    for (; n > 0; --n) {
        result += text;
    }
    return result;
}

// The clean file with entry N (from 1) replaced by `text`, its comma included.
std::string withEntry(std::size_t n, const std::string &text)
{
    const std::size_t index = n - 1;
    const std::size_t at = (index / columns * ((3 * columns) + 1)) + (index % columns * 3);
    return std::string(clean).replace(at, 3, text);
}

TEST(Check, WellFormedFilesGiveNothing)
{
    const Grid sample = sampleGrid();
    const std::string all = entries(sample, 0, cells);
    std::string signsAndZeros;
    for (std::size_t i = 0; i < cells; ++i) {
        signsAndZeros += i % 2 == 0 ? "+0" : "00";
        signsAndZeros += entries(sample, i, i + 1);
    }
    std::string spacesThenTheRest = entries(filledGrid(' '), 0, cells - 94);
    for (int code = '!'; code <= '~'; ++code) {
        spacesThenTheRest += std::to_string(code) + ",";
    }
    const struct {
        const char *name;
        std::string file;
    } cases[] = {
        {"one row per line", rowPerLine(sample)},
        {"all on one line", all},
        {"no comma after the last entry", all.substr(0, all.size() - 1)},
        {"carriage returns and line feeds", rowPerLine(sample, "\r\n")},
        {"whitespace everywhere", entries(sample, 0, cells, " \t\n\v\f\r") + " \n\t"},
        {"whitespace before a comma", "65 \t\n," + clean.substr(3)},
        {"signs and leading zeros", signsAndZeros},
        {"spaces, then every other printable character", spacesThenTheRest},
    };
    for (const auto &c : cases) {
        const Result result = checkFile(c.file);
        EXPECT_EQ(result.exitStatus, 0) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(result.err, "") << c.name;
    }
}

TEST(Check, BundledPictureAndEncoderOutputGiveNothing)
{
    const Result bundled = run({checker}, sourceDir, Output::pipe, {}, patience);
    EXPECT_EQ(bundled.exitStatus, 0) << bundled.out;
    EXPECT_EQ(bundled.out, "");

    // Every printable character, 49 to a line.
    std::string everyCharacter;
    for (std::size_t i = 0; i < 95; ++i) {
        everyCharacter += static_cast<char>(' ' + i);
        everyCharacter += i == 94 || i % columns == columns - 1 ? "\n" : "";
    }
    for (const std::string &drawing : {std::string(), everyCharacter, std::string("x\r\n")}) {
        const TempDir dir;
        const Result encoded = run({encoder}, dir.path(), Output::pipe, drawing);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;

        const Result result = checkFile(encoded.out);

        EXPECT_EQ(result.exitStatus, 0) << result.out;
        EXPECT_EQ(result.out, "");
    }
}

struct Departure {
    const char *name;
    std::string file;
    std::string report;  // every line, each after "elephantData.txt:"
    // On standard error, after "asciiflip-check: elephantData.txt: ". The
    // initialiser lets a row leave it out without a missing-field warning.
    std::string summary{};
};

const std::string zerosFrom3 =
    "asciiflip reads nothing more, so this cell and the 879 after it are zero bytes\n";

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
     "1:6: entry 2 (row 1, column 2): the separator is ';', not a comma; asciiflip skips it all "
     "the same\n"
     "elephantData.txt:1:7: entry 3 (row 1, column 3): ',' where a number should start; "
     "asciiflip reads nothing more, so this cell and the 879 after it are zero bytes\n",
     "2 findings: 1 separator that is not a comma, 1 place with no number"},
    {"ByteOrderMark", "\xef\xbb\xbf" + clean,
     "1:1: entry 1 (row 1, column 1): a byte-order mark where a number should start; asciiflip "
     "reads nothing more, so this cell and the 881 after it are zero bytes\n"},
    {"ByteOrderMarkCutShort", "\xef\xbb" + clean,
     "1:1: entry 1 (row 1, column 1): byte 239 (not ASCII) where a number should start; "
     "asciiflip reads nothing more, so this cell and the 881 after it are zero bytes\n"},
    {"FirstByteOnlyLooksLikeAByteOrderMark", "\xef" + clean,
     "1:1: entry 1 (row 1, column 1): byte 239 (not ASCII) where a number should start; "
     "asciiflip reads nothing more, so this cell and the 881 after it are zero bytes\n"},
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
     "1:6: entry 2 (row 1, column 2): the separator is ';', not a comma; asciiflip skips it all "
     "the same\n"},
    {"SeparatorNotAscii", withEntry(2, "65\xff"),
     "1:6: entry 2 (row 1, column 2): the separator is byte 255 (not ASCII), not a comma; "
     "asciiflip skips it all the same\n"},
    {"Apostrophe", withEntry(2, "65'"),
     "1:6: entry 2 (row 1, column 2): the separator is \"'\", not a comma; asciiflip skips it "
     "all the same\n"},
    {"SignAfterTheLastEntry", clean.substr(0, clean.size() - 2) + "+\n",
     "18:147: entry 882 (row 18, column 49): text after the last entry, which asciiflip "
     "ignores\n"},
    {"EntriesForTheLastComma", clean.substr(0, clean.size() - 2) + " 1,2,3\n",
     "18:148: entry 882 (row 18, column 49): 3 more entries follow the last one: as many were "
     "added somewhere before, so every cell after them shows the code of a cell before it\n"},
    {"TextAfterEntriesAfterTheLast", clean + "65,66;x",
     "19:1: entry 882 (row 18, column 49): 2 more entries follow the last one: as many were "
     "added somewhere before, so every cell after them shows the code of a cell before it\n"},
    // An entry added or lost in one line of a file laid out in lines of
    // the same length: that line is named.
    {"EntryAddedInALine", withEntry(250, "65,32,"),
     "6:1: entry 246 (row 6, column 1): line 6 holds 50 entries, the others 49: the entry added "
     "is in this line\n"
     "elephantData.txt:18:145: entry 882 (row 18, column 49): 1 more entry follows the last one: "
     "an entry was added somewhere before, so every cell after it shows its neighbour's code\n",
     "2 findings: 1 count of entries after the last one, 1 line with an entry more or fewer "
     "than the others"},
    {"EntryLostFromALine", withEntry(250, ""),
     "6:1: entry 246 (row 6, column 1): line 6 holds 48 entries, the others 49: the entry "
     "missing is in this line\n"
     "elephantData.txt:19:1: entry 882 (row 18, column 49): the file ends after 881 of the 882 "
     "entries; this cell repeats the last cell, 65 ('A')\n",
     "2 findings: 1 early end of the file, 1 line with an entry more or fewer than the others"},
    // With text after the entry added, the lines are not all read.
    {"EntryAddedToTheLastLineThenText", clean.substr(0, clean.size() - 1) + "65,x\n",
     "18:148: entry 882 (row 18, column 49): 1 more entry follows the last one: an entry was "
     "added somewhere before, so every cell after it shows its neighbour's code\n"},
    {"EntryLostFromALineOfOne", times(440, entries(filledGrid('A'), 0, 2) + "\n") + "65,\n",
     "441:1: entry 881 (row 18, column 48): line 441 holds 1 entry, the others 2: the entry "
     "missing is in this line\n"
     "elephantData.txt:442:1: entry 882 (row 18, column 49): the file ends after 881 of the 882 "
     "entries; this cell repeats the last cell, 65 ('A')\n",
     "2 findings: 1 early end of the file, 1 line with an entry more or fewer than the others"},
    // As many entries as the picture holds are counted after it, and no more.
    {"TwiceTheEntries", clean + clean,
     "19:1: entry 882 (row 18, column 49): at least 882 more entries follow the last one: as "
     "many were added somewhere before, so every cell after them shows the code of a cell "
     "before it\n"},
    {"EntryAddedToTheLastLine", clean.substr(0, clean.size() - 1) + "65,\n",
     "18:1: entry 834 (row 18, column 1): line 18 holds 50 entries, the others 49: the entry "
     "added is in this line\n"
     "elephantData.txt:18:148: entry 882 (row 18, column 49): 1 more entry follows the last one: "
     "an entry was added somewhere before, so every cell after it shows its neighbour's code\n",
     "2 findings: 1 count of entries after the last one, 1 line with an entry more or fewer "
     "than the others"},
    // The end of the file.
    {"EmptyFile", "",
     "1:1: entry 1 (row 1, column 1): the file ends before the first entry; all 882 cells are "
     "zero bytes\n"},
    {"WhitespaceOnly", " \n\t\r\n",
     "3:1: entry 1 (row 1, column 1): the file ends before the first entry; all 882 cells are "
     "zero bytes\n"},
    {"FirstRowOnly", clean.substr(0, (3 * columns) + 1),
     "2:1: entry 50 (row 2, column 1): the file ends after 49 of the 882 entries; this cell and "
     "the 832 after it repeat the last cell, 65 ('A')\n"},
    {"EndsInANumber", "65,66",
     "1:6: entry 3 (row 1, column 3): the file ends after 2 of the 882 entries; this cell and "
     "the 879 after it repeat the last cell, 66 ('B')\n"},
    {"OneEntry", "65,",
     "1:4: entry 2 (row 1, column 2): the file ends after 1 of the 882 entries; this cell and "
     "the 880 after it repeat the last cell, 65 ('A')\n"},
    {"EndsJustAfterThe881stNumber", clean.substr(0, clean.size() - 5),
     "18:1: entry 834 (row 18, column 1): line 18 holds 48 entries, the others 49: the entry "
     "missing is in this line\n"
     "elephantData.txt:18:144: entry 882 (row 18, column 49): the file ends after 881 of the 882 "
     "entries; this cell repeats the last cell, 65 ('A')\n",
     "2 findings: 1 early end of the file, 1 line with an entry more or fewer than the others"},
    {"OneShort", clean.substr(0, clean.size() - 4),
     "18:1: entry 834 (row 18, column 1): line 18 holds 48 entries, the others 49: the entry "
     "missing is in this line\n"
     "elephantData.txt:18:145: entry 882 (row 18, column 49): the file ends after 881 of the 882 "
     "entries; this cell repeats the last cell, 65 ('A')\n",
     "2 findings: 1 early end of the file, 1 line with an entry more or fewer than the others"},
    {"TextAfterTheLastEntry", clean + "\n  x,y\n",
     "20:3: entry 882 (row 18, column 49): text after the last entry, which asciiflip "
     "ignores\n"},
    // Several at once, in the order of the file.
    {"SpacesAloneBetweenNumbers", "65 66 67",
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '6' at 1:4, the "
     "first digit of the next number, as the separator, and reads the rest of that number as the "
     "next entry\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): what is left of 66 after the missing "
     "comma, code 6, is a control character, not a printable character; asciiflip writes it as "
     "it is\n"
     "elephantData.txt:1:6: entry 2 (row 1, column 2): no comma after the code; asciiflip takes "
     "'6' at 1:7, the first digit of the next number, as the separator, and reads the rest of "
     "that number as the next entry\n"
     "elephantData.txt:1:8: entry 3 (row 1, column 3): what is left of 67 after the missing "
     "comma, code 7, is a control character, not a printable character; asciiflip writes it as "
     "it is\n"
     "elephantData.txt:1:9: entry 4 (row 1, column 4): the file ends after 3 of the 882 entries; "
     "this cell and the 878 after it repeat the last cell, 7 (a control character)\n",
     "5 findings: 2 missing commas, 2 leftovers of numbers after missing commas, 1 early end of "
     "the file"},
    {"SingleDigitNumberIsLost", "65 6 66," + clean.substr(9),
     "1:1: entry 1 (row 1, column 1): line 1 holds 48 entries, the others 49: the entry missing "
     "is in this line\n"
     "elephantData.txt:1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes "
     "'6' at 1:4, which is all of the next number, as the separator; that number is lost, and "
     "the rest of the file is read out of step, one cell early\n"
     "elephantData.txt:19:1: entry 882 (row 18, column 49): the file ends after 881 of the 882 "
     "entries; this cell repeats the last cell, 65 ('A')\n",
     "3 findings: 1 missing comma, 1 early end of the file, 1 line with an entry more or fewer "
     "than the others"},
    {"SingleDigitNumberLostAtTheEnd", "65 6",
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '6' at 1:4, which "
     "is all of the next number, as the separator; that number is lost\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): the file ends after 1 of the 882 entries; "
     "this cell and the 880 after it repeat the last cell, 65 ('A')\n",
     "2 findings: 1 missing comma, 1 early end of the file"},
    {"CommaMissingAtTheEndOfALine", std::string(clean).erase((((3 * columns) + 1) * 5) - 2, 1),
     "5:147: entry 245 (row 5, column 49): no comma after the code; asciiflip takes '6' at 6:1, "
     "the first digit of the next number, as the separator, and reads the rest of that number as "
     "the next entry\n"
     "elephantData.txt:6:2: entry 246 (row 6, column 1): what is left of 65 after the missing "
     "comma, code 5, is a control character, not a printable character; asciiflip writes it as it "
     "is\n",
     "2 findings: 1 missing comma, 1 leftover of a number after a missing comma"},
    {"SignTakenFromTheNextNumber", "65 -65," + clean.substr(6),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '-' at 1:4, the "
     "sign of the next number, as the separator, and reads that number without it\n"},
    {"SignRightAfterTheCode", "65-65," + clean.substr(6),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '-', the sign of "
     "the next number, as the separator, and reads that number without it\n"},
    {"SignTakenWithNoDigitAfterIt", "65 - 65," + clean.substr(6),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '-' at 1:4 as the "
     "separator\n"},
    {"LostNumberBeforeAComma", "65 6,66," + clean.substr(9),
     "1:3: entry 1 (row 1, column 1): no comma after the code; asciiflip takes '6' at 1:4, which "
     "is all of the next number, as the separator; that number is lost\n"
     "elephantData.txt:1:5: entry 2 (row 1, column 2): ',' where a number should start; "
     "asciiflip reads nothing more, so this cell and the 880 after it are zero bytes\n",
     "2 findings: 1 missing comma, 1 place with no number"},
    {"HexAndFraction", "0x41,65.5," + clean.substr(12),
     "1:1: entry 1 (row 1, column 1): code 0 is the zero byte, not a printable character; "
     "asciiflip writes it as it is\n"
     "elephantData.txt:1:2: entry 1 (row 1, column 1): the separator is 'x', not a comma; "
     "asciiflip skips it all the same\n"
     "elephantData.txt:1:8: entry 3 (row 1, column 3): the separator is '.', not a comma; "
     "asciiflip skips it all the same\n"
     "elephantData.txt:1:9: entry 4 (row 1, column 4): code 5 is a control character, not a "
     "printable character; asciiflip writes it as it is\n",
     "4 findings: 2 codes that are not printable characters, 2 separators that are not commas"},
    {"FlawsFarApart", withEntry(100, "7, ") + "end\n",
     "3:4: entry 100 (row 3, column 2): code 7 is a control character, not a printable "
     "character; asciiflip writes it as it is\n"
     "elephantData.txt:19:1: entry 882 (row 18, column 49): text after the last entry, which "
     "asciiflip ignores\n",
     "2 findings: 1 code that is not a printable character, 1 text after the last entry"},
    {"CodeThenLetter", withEntry(5, "10,") + "x",
     "1:13: entry 5 (row 1, column 5): code 10 is a line feed, not a printable character; "
     "asciiflip writes it as it is, which breaks the line\n"
     "elephantData.txt:19:1: entry 882 (row 18, column 49): text after the last entry, which "
     "asciiflip ignores\n",
     "2 findings: 1 code that is not a printable character, 1 text after the last entry"},
};

class CheckDeparture : public testing::TestWithParam<Departure> {};

TEST_P(CheckDeparture, IsReportedAtItsPlace)
{
    const Departure &c = GetParam();

    const Result result = checkFile(c.file);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "elephantData.txt:" + c.report);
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

    const Result result =
        run({encoder, "-d", "elephantData.txt"}, dir.path(), Output::pipe, {}, patience);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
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
    std::string file;
    for (std::size_t done = 0; done < count; perLine += growth) {
        const std::size_t n = std::min(perLine, count - done);
        file += entries(filledGrid('A'), 0, n) + "\n";
        done += n;
    }
    return file;
}

TEST(Check, NamesNoLineWhereTheLinesDoNotAgree)
{
    std::string oneLine = clean;
    oneLine.erase(std::remove(oneLine.begin(), oneLine.end(), '\n'), oneLine.end());
    const struct {
        const char *name;
        std::string file;
        std::string finding;  // the one thing reported
    } cases[] = {
        {"all on one line, one entry added", oneLine + "65,", "1 more entry follows"},
        {"ragged lines, one entry lost", inLines(881, 1, 1), "the file ends after 881"},
        {"lines of 50 and a short last one, one entry added", inLines(883, 50),
         "1 more entry follows"},
        {"lines of 48 and a short last one, one entry lost", inLines(881, 48),
         "the file ends after 881"},
        {"two lines, one entry lost", inLines(881, 441), "the file ends after 881"},
        {"one entry per line, one lost", inLines(881, 1), "the file ends after 881"},
        {"even lines, two entries added", clean + "65,65,", "2 more entries follow"},
        {"even lines but one, the file cut far short",
         inLines(20, 10) + inLines(9, 9) + inLines(20, 10), "the file ends after 49"},
    };
    for (const auto &c : cases) {
        const Result result = checkFile(c.file);

        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 1)
            << c.name << result.out;
        EXPECT_NE(result.out.find(c.finding), std::string::npos) << c.name << ": " << result.out;
    }
}

TEST(Check, NamesTheFileAsGivenInPrintableText)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "sub");
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"sub/my picture.txt", "sub/my picture.txt"},
        {"line\nfeed", "line\\x0afeed"},
        {"escape\x1b[31m", "escape\\x1b[31m"},
        {"back\\slash", "back\\\\slash"},
        {"caf\xc3\xa9", "caf\\xc3\\xa9"},
    };
    for (const auto &c : cases) {
        dir.write(c.name, withEntry(2, "9, "));

        const Result result = run({checker, c.name}, dir.path());

        EXPECT_EQ(result.exitStatus, 1) << c.shown;
        EXPECT_EQ(result.out, c.shown +
                                  ":1:4: entry 2 (row 1, column 2): code 9 is a tab, not a "
                                  "printable character; asciiflip writes it as it is, which moves "
                                  "a terminal on to the next tab stop\n");
        const Result missing = run({checker, c.name + "-missing"}, dir.path());
        EXPECT_EQ(missing.err, "asciiflip-check: cannot open " + c.shown +
                                   "-missing: No such file or directory\n");
    }
}

// A file that departs the same way throughout, entry after entry.
std::string joined(const std::string &separator)
{
    std::string file;
    for (std::size_t i = 0; i < cells; ++i) {
        file += (i == 0 ? "" : separator) + std::string("65");
    }
    return file + separator;
}

TEST(Check, SummarisesAFileThatDepartsTheSameWayThroughout)
{
    const struct {
        std::string file;
        std::size_t lines;
        std::string summary;
    } cases[] = {
        {joined(" "), 1762,
         "1762 findings: 881 missing commas, 881 leftovers of numbers after missing commas"},
        {joined(";"), 882,
         "882 findings: 881 separators that are not commas, 1 text after the "
         "last entry"},
    };
    for (const auto &c : cases) {
        const Result result = checkFile(c.file);

        EXPECT_EQ(result.exitStatus, 1) << c.summary;
        EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')),
                  c.lines);
        EXPECT_EQ(result.err, "asciiflip-check: elephantData.txt: " + c.summary + "\n");
    }
}

TEST(Check, StopsReadingWhereAsciiflipDoes)
{
    // /dev/zero never ends: its first byte is no number, and that must end the check.
    const TempDir dir;
    const Result zeros = run({checker, "/dev/zero"}, dir.path(), Output::pipe, {}, patience);
    EXPECT_FALSE(zeros.timedOut);
    EXPECT_EQ(zeros.exitStatus, 1);
    EXPECT_EQ(zeros.out,
              "/dev/zero:1:1: entry 1 (row 1, column 1): byte 0 (the zero byte) where a number "
              "should start; asciiflip reads nothing more, so this cell and the 881 after it are "
              "zero bytes\n");

    // A pipe that holds these bytes and stays open after them: the check
    // must end without waiting for more.
    const struct {
        const char *name;
        std::string content;
        std::string report;
    } cases[] = {
        {"a stray letter", "65,x",
         "1:4: entry 2 (row 1, column 2): 'x' where a number should start; asciiflip reads "
         "nothing more, so this cell and the 880 after it are zero bytes\n"},
        {"the first byte of a byte-order mark inside the file", "65,\xef",
         "1:4: entry 2 (row 1, column 2): byte 239 (not ASCII) where a number should start; "
         "asciiflip reads nothing more, so this cell and the 880 after it are zero bytes\n"},
        {"a whole byte-order mark", "\xef\xbb\xbf",
         "1:1: entry 1 (row 1, column 1): a byte-order mark where a number should start; "
         "asciiflip reads nothing more, so this cell and the 881 after it are zero bytes\n"},
        {"a number beyond an int, and the byte after its digits",
         "65," + std::string(20, '9') + ",",
         "1:4: entry 2 (row 1, column 2): the number is too large for a 32-bit int; asciiflip "
         "reads the rest of its digits, then nothing more, so this cell and the 880 after it hold "
         "255 (not ASCII)\n"},
        {"a whole picture and a stray letter", clean + "x",
         "19:1: entry 882 (row 18, column 49): text after the last entry, which asciiflip "
         "ignores\n"},
        {"twice the entries of a picture", clean + clean,
         "19:1: entry 882 (row 18, column 49): at least 882 more entries follow the last one: as "
         "many were added somewhere before, so every cell after them shows the code of a cell "
         "before it\n"},
    };
    const std::filesystem::path fifo = dir.path() / "elephantData.txt";
    for (const auto &c : cases) {
        const FifoWriter writer(fifo, c.content);

        const Result result = run({checker}, dir.path(), Output::pipe, {}, patience);

        EXPECT_FALSE(result.timedOut) << c.name;
        EXPECT_EQ(result.exitStatus, 1) << c.name;
        EXPECT_EQ(result.out, "elephantData.txt:" + c.report) << c.name;
    }
}

// A number beyond an int on a pipe that stays open: asciiflip reads on
// through its digits, waiting for the one after them, and so does the
// checker, however many there are.
TEST(Check, ReadsTheDigitsOfANumberBeyondAnIntAsAsciiflipDoes)
{
    const TempDir dir;
    const std::filesystem::path fifo = dir.path() / "elephantData.txt";
    for (const std::string &program : {asciiflip, checker}) {
        const FifoWriter writer(fifo, "65," + std::string(20, '9'));

        const Result result =
            run({program}, dir.path(), Output::pipe, {}, std::chrono::milliseconds(300));

        EXPECT_TRUE(result.timedOut) << program << " ended: " << result.out;
    }
}

TEST(Check, UnreadableFileGivesStatusTwoAndNothingOnStandardOutput)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "asciiflip-check: cannot open elephantData.txt: No such file or directory\n"},
        {{"missing.txt"}, "asciiflip-check: cannot open missing.txt: No such file or directory\n"},
        {{"folder"}, "asciiflip-check: cannot read folder: Is a directory\n"},
        {{"a.txt", "b.txt"},
         "asciiflip-check: extra operand 'b.txt'; see 'asciiflip-check --help'\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> argv{checker};
        argv.insert(argv.end(), c.args.begin(), c.args.end());

        const Result result = run(argv, dir.path());

        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(Check, OutputThatCannotBeWrittenGivesStatusTwo)
{
    // A short report fails only at the last flush; a long one, far past
    // any buffer, fails while it is written.
    for (const std::string &picture : {std::string(), joined(" ")}) {
        const TempDir dir;
        dir.writePicture(picture);

        const Result result = run({checker}, dir.path(), Output::devFull);

        EXPECT_EQ(result.exitStatus, 2) << picture.size();
        EXPECT_EQ(result.err,
                  "asciiflip-check: cannot write standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace asciiflipTest
