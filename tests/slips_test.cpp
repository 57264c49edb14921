// asciiflip-check on a picture file given one slip of the hand, or two:
// one finding for each slip, at its place, with its fix where that is
// sure, in words and as a fix-it line; and --fix, which makes the sure
// fixes in place and gives the file back byte for byte.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

namespace fs = std::filesystem;

// The sample picture, a row to a line, in which no two neighbouring codes
// are alike.
const std::string sample = rowPerLine(sampleGrid());

// Where the digits of entry N, from 1, start in the file.
std::size_t entryAt(const std::string &file, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t seen = 0;; ++at) {
        const bool starts = file[at] >= '0' && file[at] <= '9' &&
                            (at == 0 || file[at - 1] < '0' || file[at - 1] > '9');
        if (starts && ++seen == n) {
            return at;
        }
    }
}

// The sample with `length` bytes at `at` made `text`.
std::string slipped(std::size_t at, std::size_t length, const std::string &text,
                    const std::string &file = sample)
{
    return std::string(file).replace(at, length, text);
}

// Where the comma after entry N of the sample stands.
std::size_t commaAfter(std::size_t n)
{
    return sample.find(',', entryAt(sample, n));
}

// The sample's line L, from 1, with its line feed.
std::string lineOf(std::size_t line)
{
    std::size_t start = 0;
    for (std::size_t l = 1; l < line; ++l) {
        start = sample.find('\n', start) + 1;
    }
    return sample.substr(start, sample.find('\n', start) + 1 - start);
}

struct SlipCase {
    const char *name;
    std::string file;     // elephantData.txt
    std::string report;   // with --parseable-fixits, each line after "elephantData.txt:"
    bool sure;            // whether --fix gives the sample back, or leaves the file
    std::string fixed{};  // else what --fix makes of it
};

std::vector<SlipCase> slipCases()
{
    // Entry 3 is 47, and entry 4 is 54; entry 49, 87, ends line 1; entry
    // 100 is 68.
    const std::size_t third = entryAt(sample, 3);
    std::string oneLineWithATab = slipped(entryAt(sample, 600), 2, "9");
    oneLineWithATab.erase(std::remove(oneLineWithATab.begin(), oneLineWithATab.end(), '\n'),
                          oneLineWithATab.end());
    // Lines 1 to 6 on one line, and 7 to 12 on another.
    std::string twoLines;
    for (std::size_t line = 1; line <= 12; ++line) {
        const std::string text = lineOf(line);
        twoLines += text.substr(0, text.size() - 1) + (line % 6 == 0 ? "\n" : "");
    }
    std::string twinLines;
    for (std::size_t line = 1; line <= 18; ++line) {
        twinLines += line == 3 ? lineOf(2) : lineOf(line);
        twinLines += line == 10 ? lineOf(10) : "";
    }
    return {
        {"ByteInsideANumber", slipped(third + 1, 0, "x"),
         "1:8: entry 3 (row 1, column 3): 'x' inside the number 4x7; asciiflip reads codes 4 and 7 "
         "there, an entry more, so every later cell shows the code of the cell before it: line 1 "
         "holds 50 entries, the others 49, and the file holds 883 entries; delete 'x'\n"
         "fix-it:\"elephantData.txt\":{1:8-1:9}:\"\"\n",
         true},
        {"ByteAfterANumber", slipped(commaAfter(3), 0, "f"),
         "1:9: entry 3 (row 1, column 3): 'f' after the number 47; asciiflip reads nothing more, "
         "so cells 4 to 882 are zero bytes; delete 'f'\n"
         "fix-it:\"elephantData.txt\":{1:9-1:10}:\"\"\n",
         true},
        {"ByteBeforeANumber", slipped(third, 0, "x"),
         "1:7: entry 3 (row 1, column 3): 'x' before the number 47; asciiflip reads nothing more, "
         "so cells 3 to 882 are zero bytes; delete 'x'\n"
         "fix-it:\"elephantData.txt\":{1:7-1:8}:\"\"\n",
         true},
        {"LetterForADigit", slipped(third + 1, 1, "x"),
         "1:8: entry 3 (row 1, column 3): 'x' after the number 4; asciiflip reads code 4 there, "
         "then nothing more, so cells 4 to 882 are zero bytes\n",
         false},
        // Entry 1 is 33: any digit after its 3 makes a printable code.
        {"LetterForTheLastDigitOfACodeInTheThirties", slipped(1, 1, "x"),
         "1:2: entry 1 (row 1, column 1): 'x' after the number 3; asciiflip reads code 3 there, "
         "then nothing more, so cells 2 to 882 are zero bytes\n",
         false},
        {"SpaceInsideANumber", slipped(third + 1, 0, " "),
         "1:8: entry 3 (row 1, column 3): a space inside the number 47, between 4 and 7; asciiflip "
         "reads code 4 there, then nothing more, so cells 4 to 882 are zero bytes; delete the "
         "space\n"
         "fix-it:\"elephantData.txt\":{1:8-1:9}:\"\"\n",
         true},
        {"LineBreakInsideANumber", slipped(third + 1, 0, "\n"),
         "1:8: entry 3 (row 1, column 3): a line break inside the number 47, between 4 and 7; "
         "asciiflip reads code 4 there, then nothing more, so cells 4 to 882 are zero bytes; "
         "delete the line break\n"
         "fix-it:\"elephantData.txt\":{1:8-2:1}:\"\"\n",
         true},
        {"CommaLeftOut", slipped(commaAfter(3), 1, ""),
         "1:9: entry 3 (row 1, column 3): no comma between 47 and 54; asciiflip reads code 4754 "
         "there, an entry fewer, so every later cell shows the code of the cell after it: line 1 "
         "holds 48 entries, the others 49, and the file holds 881 entries; add a comma after 47\n"
         "fix-it:\"elephantData.txt\":{1:9-1:9}:\",\"\n",
         true},
        {"CommaLeftOutAtTheEndOfALine", slipped(commaAfter(49), 1, ""),
         "1:159: entry 49 (row 1, column 49): no comma between 87 and 94; asciiflip takes the 9 of "
         "94 for the comma, and reads what is left of it, code 4, in the next cell; add a comma "
         "after 87\n"
         "fix-it:\"elephantData.txt\":{1:159-1:159}:\",\"\n",
         true},
        {"SpaceForAComma", slipped(commaAfter(3), 1, " "),
         "1:9: entry 3 (row 1, column 3): no comma between 47 and 54; asciiflip takes the 5 of 54 "
         "for the comma, and reads what is left of it, code 4, in the next cell; make the space "
         "after 47 a comma\n"
         "fix-it:\"elephantData.txt\":{1:9-1:10}:\",\"\n",
         true},
        {"CommaTypedTwice", slipped(commaAfter(3), 0, ","),
         "1:10: entry 4 (row 1, column 4): a second comma; asciiflip reads nothing more, so cells "
         "4 to 882 are zero bytes; delete the second comma\n"
         "fix-it:\"elephantData.txt\":{1:10-1:11}:\"\"\n",
         true},
        {"OtherSeparatorForAComma", slipped(commaAfter(3), 1, "."),
         "1:9: entry 3 (row 1, column 3): '.' in the place of the comma after 47; asciiflip skips "
         "it all the same; make '.' a comma\n"
         "fix-it:\"elephantData.txt\":{1:9-1:10}:\",\"\n",
         true},
        {"TextAfterTheLastEntry", sample + "the end\n",
         "19:1: entry 882 (row 18, column 49): text after the last entry, which asciiflip ignores; "
         "delete it\n"
         "fix-it:\"elephantData.txt\":{19:1-20:1}:\"\"\n",
         true},
        {"OtherSeparatorForTheLastComma", slipped(commaAfter(882), 1, ";"),
         "18:158: entry 882 (row 18, column 49): text after the last entry, which asciiflip "
         "ignores; make ';' a comma\n"
         "fix-it:\"elephantData.txt\":{18:158-18:159}:\",\"\n",
         true},
        {"EntriesAfterTheLastOnALineOfTheirOwn", sample + "65,66,\n",
         "19:1: entry 882 (row 18, column 49): 2 more entries follow the last one, on lines of "
         "their own, which asciiflip does not read; delete them\n"
         "fix-it:\"elephantData.txt\":{19:1-20:1}:\"\"\n",
         true},
        {"FileCutInsideAnEntry", sample.substr(0, entryAt(sample, 880) + 1),
         "18:151: entry 880 (row 18, column 47): the file ends inside entry 880, whose code 7 is "
         "cut short, with 2 entries after it missing; asciiflip reads 7 there, and the cells after "
         "it repeat it\n",
         false},
        {"FileCutShortOfTheLastEntries", sample.substr(0, entryAt(sample, 880)),
         "18:150: entry 880 (row 18, column 47): the file ends after 879 of the 882 entries, with "
         "3 missing; this cell and the 2 after it repeat the last cell, 69 ('E')\n",
         false},
        {"LineTypedTwice", slipped(sample.find(lineOf(7)), 0, lineOf(7)),
         "8:1: entry 344 (row 8, column 1): line 8 repeats line 7, one line more than the picture "
         "holds, so every row from it on shows the line before it; delete line 8\n"
         "fix-it:\"elephantData.txt\":{8:1-9:1}:\"\"\n",
         true},
        {"LineLost", slipped(sample.find(lineOf(7)), lineOf(7).size(), ""),
         "17:159: entry 834 (row 18, column 1): the file holds 17 lines of 49 entries, one line "
         "fewer than the 882 entries of the picture, at a place that cannot be told, so the cells "
         "after it show those of the line after them\n",
         false},
        {"EntryTypedTwice", slipped(entryAt(sample, 100), 0, "68,"),
         "3:1: entry 99 (row 3, column 1): line 3 holds 50 entries, the others 49: an entry was "
         "added to this line, at a place that cannot be told, so every cell after it shows the "
         "code of the cell before it, and the file holds 883 entries\n",
         false},
        {"EntryLost", slipped(entryAt(sample, 100), 3, ""),
         "3:1: entry 99 (row 3, column 1): line 3 holds 48 entries, the others 49: an entry is "
         "missing from this line, at a place that cannot be told, so every cell after it shows the "
         "code of the cell after it, and the file holds 881 entries\n",
         false},
        // A comma left out, in line 3, and a byte typed into a number, in
        // line 12.
        {"TwoSlips", slipped(commaAfter(130), 1, "", slipped(entryAt(sample, 560) + 1, 0, "x")),
         "3:104: entry 130 (row 3, column 32): no comma between 90 and 97; asciiflip reads code "
         "9097 there, an entry fewer, so every later cell shows the code of the cell after it; add "
         "a comma after 90\n"
         "fix-it:\"elephantData.txt\":{3:104-3:104}:\",\"\n"
         "elephantData.txt:12:66: entry 559 (row 12, column 20): 'x' inside the number 9x2; "
         "asciiflip reads codes 9 and 2 there, an entry more, so every later cell shows the code "
         "of the cell before it; delete 'x'\n"
         "fix-it:\"elephantData.txt\":{12:66-12:67}:\"\"\n",
         true},
        // Two bytes for a comma: the first is skipped as the separator, and
        // either may go for the second to read well. Deleting the one
        // beside the next number is the fix; the first is then a comma.
        {"TwoControlBytesForAComma", slipped(commaAfter(3), 1, "\x1a\x1a"),
         "1:9: entry 3 (row 1, column 3): byte 26 (a control character) after the number 47; "
         "asciiflip skips it all the same\n"
         "elephantData.txt:1:10: entry 4 (row 1, column 4): byte 26 (a control character) before "
         "the number 54; asciiflip reads nothing more, so cells 4 to 882 are zero bytes; delete "
         "byte 26 (a control character)\n"
         "fix-it:\"elephantData.txt\":{1:10-1:11}:\"\"\n",
         true},
        // Two bytes alike but for which of them goes: no fix.
        {"TwoBytesForACommaEitherOfWhichMayGo", slipped(commaAfter(3), 1, "x\xde"),
         "1:9: entry 3 (row 1, column 3): 'x' after the number 47; asciiflip skips it all the "
         "same\n"
         "elephantData.txt:1:10: entry 4 (row 1, column 4): byte 222 (not ASCII) before the number "
         "54; asciiflip reads nothing more, so cells 4 to 882 are zero bytes\n",
         false},
        // No digit typed for the 'x' makes 300x printable: the code is told
        // apart from the byte, whose fix does not mend it.
        {"ByteAfterACodeThatNoDigitMakesPrintable", slipped(third, 2, "300x"),
         "1:7: entry 3 (row 1, column 3): code 300 is outside 0 to 255; the cell holds its low 8 "
         "bits, 44 (',')\n"
         "elephantData.txt:1:10: entry 3 (row 1, column 3): 'x' after the number 300; asciiflip "
         "reads nothing more, so cells 4 to 882 are zero bytes; delete 'x'\n"
         "fix-it:\"elephantData.txt\":{1:10-1:11}:\"\"\n",
         false, slipped(third, 2, "300")},
        // A digit typed for the '.' would make 4 printable: the byte is the
        // code's slip too, and deleting it would leave code 4, so no fix.
        {"ByteAfterACodeThatADigitMakesPrintable", slipped(third, 3, "4.\xff"),
         "1:8: entry 3 (row 1, column 3): '.' after the number 4; asciiflip reads code 4 there\n"
         "elephantData.txt:1:9: entry 4 (row 1, column 4): byte 255 (not ASCII) before the number "
         "54; asciiflip reads nothing more, so cells 4 to 882 are zero bytes\n",
         false},
        // Without lines to count, the count of the file's entries bears
        // the comma out, where a tab elsewhere keeps the file from reading
        // well once mended.
        {"CommaLeftOutInAFileOfOneLine", slipped(commaAfter(3), 1, "", oneLineWithATab),
         "1:9: entry 3 (row 1, column 3): no comma between 47 and 54; asciiflip reads code 4754 "
         "there, an entry fewer, so every later cell shows the code of the cell after it: the file "
         "holds 881 entries; add a comma after 47\n"
         "fix-it:\"elephantData.txt\":{1:9-1:9}:\",\"\n"
         "elephantData.txt:1:1967: entry 599 (row 13, column 11): code 9 is a tab, not a printable "
         "character; asciiflip writes it as it is, which moves a terminal on to the next tab "
         "stop\n",
         false, oneLineWithATab},
        // The '.' may stand for a digit, and deleting it, the one edit
        // that the file bears out, would leave code 4: no fix.
        {"ByteAfterACodeThatADigitMakesPrintableBeforeASpace", slipped(third, 3, "4.\xff "),
         "1:8: entry 3 (row 1, column 3): '.' after the number 4; asciiflip reads code 4 there, "
         "then nothing more, so cells 4 to 882 are zero bytes\n",
         false},
        // Entry 881 is 83, and the last, 90, is gone: that the file ends
        // after the 'x' bears out no edit of it.
        {"ByteAtTheEndOfAFileShortOfItsLastEntry", sample.substr(0, entryAt(sample, 881)) + "83x",
         "18:1: entry 834 (row 18, column 1): line 18 holds 48 entries, the others 49: an entry "
         "is missing from this line, at a place that cannot be told, so every cell after it "
         "shows the code of the cell after it, and the file holds 881 entries\n"
         "elephantData.txt:18:155: entry 881 (row 18, column 48): 'x' after the number 83; "
         "asciiflip skips it all the same\n",
         false},
        // Entry 10 is 96: asciiflip takes the 'x' for its separator, and
        // stops at the comma after it, which is the byte's finding too.
        {"ByteAndACommaAfterACode", slipped(entryAt(sample, 10) + 2, 0, "x,"),
         "1:30: entry 10 (row 1, column 10): 'x' after the number 96; asciiflip reads nothing "
         "more, so cells 11 to 882 are zero bytes\n",
         false},
        // Entry 14 is 124: a digit after its 12 makes a code up to 129.
        {"LetterForTheLastDigitOfACodeAbove119", slipped(entryAt(sample, 14) + 2, 1, "x"),
         "1:45: entry 14 (row 1, column 14): 'x' after the number 12; asciiflip reads code 12 "
         "there, then nothing more, so cells 15 to 882 are zero bytes\n",
         false},
        // A comma in 52088 would make 88 the last entry, and what follows
        // text after it: no fix.
        {"CommaThatWouldLeaveTextAfterTheLastEntry",
         sample.substr(0, entryAt(sample, 881)) + "52088b215,\n",
         "18:158: entry 881 (row 18, column 48): 'b' inside the number 52088b215; asciiflip reads "
         "codes 52088 and 215 there\n",
         false},
        // Two lines are too few to tell a line from: the end is told as
        // it is.
        {"TwoLinesOfThreeHeld", twoLines,
         "2:967: entry 589 (row 13, column 1): the file ends after 588 of the 882 entries, with "
         "294 missing; this cell and the 293 after it repeat the last cell, 100 ('d')\n",
         false},
        // Line 10 typed twice in a picture whose lines 2 and 3 are alike:
        // which line repeats cannot be told, so no fix.
        {"LineTypedTwiceWhereAnotherPairIsAlike", twinLines,
         "19:1: entry 834 (row 18, column 1): the file holds 19 lines of 49 entries, one line more "
         "than the 882 entries of the picture, at a place that cannot be told, so the cells after "
         "it show those of the line before them\n",
         false},
        // A byte between the last entry and its comma.
        {"ByteBeforeTheLastComma", slipped(commaAfter(882), 0, "x"),
         "18:158: entry 882 (row 18, column 49): text after the last entry, which asciiflip "
         "ignores; delete 'x'\n"
         "fix-it:\"elephantData.txt\":{18:158-18:159}:\"\"\n",
         true},
        // The first stops asciiflip's reading, so the second is told once
        // it is mended: --fix mends both.
        {"TwoSlipsTheFirstStoppingTheReading",
         slipped(commaAfter(60), 0, "f", slipped(commaAfter(401), 1, "")),
         "2:37: entry 60 (row 2, column 11): 'f' after the number 70; asciiflip reads nothing "
         "more, so cells 61 to 882 are zero bytes; delete 'f'\n"
         "fix-it:\"elephantData.txt\":{2:37-2:38}:\"\"\n",
         true},
    };
}

class CheckSlip : public testing::TestWithParam<SlipCase> {};

TEST_P(CheckSlip, IsOneFindingAtItsPlaceWithItsFix)
{
    const SlipCase &c = GetParam();
    const TempDir dir;
    dir.writePicture(c.file);

    const Result result =
        run({checker, "--parseable-fixits"}, dir.path(), Output::pipe, {}, patience);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "elephantData.txt:" + c.report);
}

TEST_P(CheckSlip, FixGivesTheFileBackWhereItIsSure)
{
    const SlipCase &c = GetParam();
    const TempDir dir;
    dir.writePicture(c.file);

    const Result result = run({checker, "--fix"}, dir.path(), Output::pipe, {}, patience);

    const std::string mended = c.sure ? sample : c.file;
    EXPECT_EQ(readFile(dir.path() / "elephantData.txt"), c.fixed.empty() ? mended : c.fixed);
    // As a check of the file as mended ends.
    EXPECT_EQ(result.exitStatus, run({checker}, dir.path()).exitStatus) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Files, CheckSlip, testing::ValuesIn(slipCases()), CaseName());

// A comma left out in line 3, which --fix mends, and a tab in line 13,
// which it cannot.
const std::string commaAndTab =
    slipped(commaAfter(130), 1, "", slipped(entryAt(sample, 600), 2, "9"));
const std::string tabOnly = slipped(entryAt(sample, 600), 2, "9");

struct FixCase {
    const char *name;
    std::vector<std::string> args;  // of the checker
    std::string file;               // elephantData.txt
    std::string input;              // on standard input
    int exitStatus;
    std::string out;
    std::string err;
    std::string after;  // what elephantData.txt then holds
};

std::vector<FixCase> fixCases()
{
    const std::string commaFixed =
        ":3:104: fixed: entry 130 (row 3, column 32): no comma between 90 and 97; asciiflip reads "
        "code 9097 there, an entry fewer, so every later cell shows the code of the cell after it: "
        "line 3 holds 48 entries, the others 49, and the file holds 881 entries; add a comma after "
        "90\n";
    const std::string tabRemains =
        ":13:37: entry 600 (row 13, column 12): code 9 is a tab, not a printable character; "
        "asciiflip writes it as it is, which moves a terminal on to the next tab stop\n";
    return {
        {"SaysWhatWasFixedAndWhatRemains",
         {"--fix"},
         commaAndTab,
         "",
         1,
         "elephantData.txt" + commaFixed + "elephantData.txt" + tabRemains,
         "asciiflip-check: elephantData.txt: 1 finding fixed, 1 remains\n",
         tabOnly},
        {"OfAWellFormedFileSaysNothing", {"--fix"}, sample, "", 0, "", "", sample},
        {"WithNothingSureToFixReportsAsTheCheckDoes",
         {"--fix"},
         tabOnly,
         "",
         1,
         "elephantData.txt" + tabRemains,
         "",
         tabOnly},
        {"OfStandardInputWritesTheMendedFileThere",
         {"--fix", "-"},
         "",
         commaAndTab,
         1,
         tabOnly,
         "standard input" + commaFixed + "standard input" + tabRemains +
             "asciiflip-check: standard input: 1 finding fixed, 1 remains\n",
         ""},
        {"OfStandardInputWithNothingToFixWritesItAsItIs",
         {"--fix", "-"},
         "",
         sample,
         0,
         sample,
         "",
         ""},
        // The second slip is told once the first, which stops the
        // reading, is mended; each is placed in the file as it was.
        {"InRoundsPlacesEachFixInTheFileAsItWas",
         {"--fix"},
         slipped(commaAfter(60), 0, "f", slipped(commaAfter(401), 1, "")),
         "",
         0,
         "elephantData.txt:2:37: fixed: entry 60 (row 2, column 11): 'f' after the number 70; "
         "asciiflip reads nothing more, so cells 61 to 882 are zero bytes; delete 'f'\n"
         "elephantData.txt:9:29: fixed: entry 401 (row 9, column 9): no comma between 107 and 114; "
         "asciiflip reads code 107114 there, an entry fewer, so every later cell shows the code of "
         "the cell after it: line 9 holds 48 entries, the others 49, and the file holds 881 "
         "entries; add a comma after 107\n",
         "asciiflip-check: elephantData.txt: 2 findings fixed, 0 remain\n",
         sample},
        // Text after the last entry, which asciiflip does not read, of more
        // than a mebibyte.
        {"OfAFileLargerThanItMends",
         {"--fix"},
         sample + std::string(std::size_t{1} << 20U, 'x'),
         "",
         2,
         "",
         "asciiflip-check: cannot mend elephantData.txt: File too large\n",
         sample + std::string(std::size_t{1} << 20U, 'x')},
    };
}

class CheckFix : public testing::TestWithParam<FixCase> {};

TEST_P(CheckFix, MendsTheFileInPlace)
{
    const FixCase &c = GetParam();
    const TempDir dir;
    if (!c.file.empty()) {
        dir.writePicture(c.file);
    }
    // A time long past, which a write would change; as read back, which
    // under faketime is not the time set.
    const fs::path picture = dir.path() / "elephantData.txt";
    fs::file_time_type past{};
    if (!c.file.empty()) {
        fs::last_write_time(picture, fs::file_time_type(std::chrono::hours(24 * 365)));
        past = fs::last_write_time(picture);
    }
    std::vector<std::string> argv{checker};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Result result = run(argv, dir.path(), Output::pipe, c.input, patience);

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    if (!c.file.empty()) {
        EXPECT_EQ(readFile(picture), c.after);
        // Not touched where nothing was fixed.
        EXPECT_EQ(fs::last_write_time(picture) == past, c.after == c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CheckFix, testing::ValuesIn(fixCases()), CaseName());

// Through the one writer of a user's file: one that cannot be written is
// left as it was.
TEST(CheckFixOfAFile, ThatTheUserMayNotWriteIsRefusedAndLeft)
{
    const TempDir dir;
    std::string why;
    const std::vector<std::string> command = unprivileged(checker, dir, why);
    if (command.empty()) {
        GTEST_SKIP() << why;
    }
    const fs::path picture = dir.path() / "elephantData.txt";
    dir.writePicture(commaAndTab);
    fs::permissions(picture,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::vector<std::string> argv = command;
    argv.insert(argv.end(), {"--fix", picture.string()});

    const Result result = run(argv, dir.path(), Output::pipe, {}, patience);

    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "asciiflip-check: cannot write " + picture.string() + ": Permission denied\n");
    EXPECT_EQ(readFile(picture), commaAndTab);
}

// An editor reads the fix-it's file name back as GCC quotes it, so the
// name is the file's own, not the report's printable one.
TEST(CheckFixIts, NameTheFileItselfQuotedAsGccQuotesIt)
{
    const TempDir dir;
    const std::string name = "a\"b\\c\td\ne\001f\377.txt";
    dir.write(name, slipped(commaAfter(3), 1, ""));

    const Result result =
        run({checker, "--parseable-fixits", name}, dir.path(), Output::pipe, {}, patience);

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    const std::string fixIt = R"(fix-it:"a\"b\\c\td\ne\001f\377.txt":{1:9-1:9}:",")";
    EXPECT_NE(result.out.find("\n" + fixIt + "\n"), std::string::npos) << result.out;
}

// With --show, the picture drawn is the mended file's, as a plain --show
// then draws it.
TEST(CheckFixOfAFile, ShowsThePictureAsMended)
{
    const TempDir dir;
    dir.writePicture(slipped(commaAfter(3), 1, ""));

    const Result fixed = run({checker, "--fix", "--show"}, dir.path(), Output::pipe, {}, patience);
    const Result shown = run({checker, "--show"}, dir.path(), Output::pipe, {}, patience);

    ASSERT_EQ(fixed.exitStatus, 0) << fixed.err;
    ASSERT_EQ(shown.exitStatus, 0) << shown.err;
    ASSERT_FALSE(shown.out.empty());
    ASSERT_GT(fixed.out.size(), shown.out.size());
    EXPECT_EQ(fixed.out.substr(fixed.out.size() - shown.out.size()), shown.out);
}

}  // namespace
}  // namespace asciiflipTest
