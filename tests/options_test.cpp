// The command lines of asciiflip-check and asciiflip-encode: --help,
// --version, --, - for standard input, and usage errors, as GNU tools have them.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// The two --version cases compare this in full, so the tools must be built with the same value of
// the macro as this test.
const std::string version = ASCIIFLIP_VERSION;

// What a case expects of standard output.
enum class Out {
    exact,       // exactly `out`
    startsWith,  // `out`, then anything
    help,        // what --help alone gives
};

// The helpers below and the test fill and read this by position, so a field put in the middle
// shifts every braced list that builds one.
struct OptionCase {
    const char *name;
    std::string program;
    // Without the program itself, which the test puts in front.
    std::vector<std::string> args;
    std::string input;  // on standard input
    int exitStatus;
    // Governs `out` alone: `err` and `exitStatus` are compared exactly in every case.
    Out check;
    std::string out;
    std::string err;
};

// In the directory: "-x", "--" and "b.txt", a picture file with one departure,
// "-d", a drawing, and "picture.txt", the picture file of the drawing "dash".
const std::string flawed = rowPerLine(filledGrid('A')).replace(0, 3, "9, ");
const std::string flawReport = ":1:1: entry 1 (row 1, column 1): code 9 is a tab, not a printable "
                               "character; asciiflip writes it as it is, which moves a terminal "
                               "on to the next tab stop\n";
// The first space of flawReport follows ":1:1:", so the bold runs over "b.txt:1:1:" and is reset
// before " entry 1". The file name is fixed here, so this serves only cases that check b.txt.
const std::string colouredReport = "\x1b[1mb.txt" + flawReport.substr(0, flawReport.find(' ')) +
                                   "\x1b[m" + flawReport.substr(flawReport.find(' '));
// "c.txt", a picture file with a byte typed into its first number, which
// --fix mends.
const std::string stray = rowPerLine(filledGrid('A')).replace(1, 0, "x");
const std::string strayReport =
    ":1:2: entry 1 (row 1, column 1): 'x' inside the number 6x5; asciiflip reads codes 6 and 5 "
    "there, an entry more, so every later cell shows the code of the cell before it: line 1 holds "
    "50 entries, the others 49, and the file holds 883 entries; delete 'x'\n";
// The + 1 keeps the space after ":1:2:" in the first part, so the text becomes ":1:2: fixed: entry
// 1 ...".
const std::string strayFixed = strayReport.substr(0, strayReport.find(' ') + 1) +
                               "fixed: " + strayReport.substr(strayReport.find(' ') + 1);

// Rows `from` to 18 of the picture that --show draws of 'A's.
std::string rowsOfA(std::size_t from)
{
    std::string text;
    for (std::size_t row = from; row <= rows; ++row) {
        // Row numbers take two columns, as in " 2 | " and "10 | ". The case with --show draws row
        // 1 by hand, since its first cell is a highlighted '?', and takes the rest from
        // rowsOfA(2).
        text +=
            (row < 10 ? " " : "") + std::to_string(row) + " | " + std::string(columns, 'A') + "\n";
    }
    return text;
}

// The first line of the picture file of the drawing "dash".
const std::string dashRow = "100,97,115,104," + entries(filledGrid(' '), 0, columns - 4) + "\n";

// n lines of the picture file of blank rows.
std::string blankRows(std::size_t n)
{
    // A blank row is a full line of codes for spaces, not an empty line. After dashRow, 17 of them
    // complete the 18 rows of a picture file.
    return times(n, entries(filledGrid(' '), 0, columns) + "\n");
}

// A case whose standard output is `out` exactly.
OptionCase exact(const char *name, const std::string &program, std::vector<std::string> args,
                 int exitStatus, std::string out, std::string err = {}, std::string input = {})
{
    // This is the order of the struct, not of the parameters: `input`, the last parameter so that
    // most cases can leave it out, goes fourth.
    return {name,       program,    std::move(args), std::move(input),
            exitStatus, Out::exact, std::move(out),  std::move(err)};
}

// A case whose standard output starts with `out`.
OptionCase startsWith(const char *name, const std::string &program, std::vector<std::string> args,
                      std::string out, std::string input = {})
{
    // Status 0 and an empty standard error are part of what such a case expects. The encoder's
    // cases give only the first row here and leave the rows below it unchecked.
    return {name, program,         std::move(args), std::move(input),
            0,    Out::startsWith, std::move(out),  ""};
}

// A usage error: nothing on standard output, one line and status 2.
OptionCase usage(const char *name, const std::string &program, std::vector<std::string> args,
                 const std::string &problem)
{
    // The tools name themselves without their directory, both at the start of the message and in
    // the hint, as in "asciiflip-check: extra operand 'c.txt'; see 'asciiflip-check --help'".
    const std::string tool = std::filesystem::path(program).filename().string();
    return exact(name, program, std::move(args), 2, "",
                 tool + ": " + problem + "; see '" + tool + " --help'\n");
}

// A case whose standard output is the tool's --help.
OptionCase help(const char *name, const std::string &program, std::vector<std::string> args)
{
    // `out` stays empty because the test gets the expected text by running the tool with --help
    // alone.
    return {name, program, std::move(args), "", 0, Out::help, "", ""};
}

// Arguments count from left to right: --help before -x gives the help, and -x before --help the
// usage error. An abbreviated option is named in full in its error, as --ver=2 is reported for
// '--version'. Letters after one dash are read one by one, so "-decode" is -d and then an unknown
// 'e'. Control bytes in an argument come back as \x and two hex digits, so the line feed in "c\nd"
// gives 'c\x0ad', where the last d is the name's own.
const std::vector<OptionCase> optionCases{
    help("CheckHelpAfterAFile", checker, {"b.txt", "--help"}),
    help("CheckHelpAbbreviated", checker, {"--he"}),
    help("CheckHelpBeforeVersion", checker, {"--help", "--version"}),
    help("CheckHelpBeforeAFault", checker, {"--help", "-x"}),
    exact("CheckVersion", checker, {"--version"}, 0,
          "asciiflip-check (asciiflip) " + version + "\n"),
    exact("CheckVersionAbbreviated", checker, {"--vers"}, 0,
          "asciiflip-check (asciiflip) " + version + "\n"),
    usage("CheckUnknownShortOption", checker, {"-x"}, "unknown option '-x'"),
    usage("CheckUnknownLongOption", checker, {"--verbose", "b.txt"}, "unknown option '--verbose'"),
    usage("CheckUnknownOptionWithAControlByte", checker, {"-\x01"}, "unknown option '-\\x01'"),
    usage("CheckUnknownLongOptionWithAnEscape", checker, {"--\x1b[2J"},
          "unknown option '--\\x1b[2J'"),
    usage("CheckHelpWithAnArgument", checker, {"--help=all"}, "option '--help' takes no argument"),
    usage("CheckVersionWithAnArgument", checker, {"--version=2"},
          "option '--version' takes no argument"),
    usage("CheckVersionAbbreviatedWithAnArgument", checker, {"--ver=2"},
          "option '--version' takes no argument"),
    usage("CheckLongOptionWithOneDash", checker, {"-help"}, "unknown option '-h'"),
    usage("CheckFaultBeforeHelp", checker, {"-x", "--help"}, "unknown option '-x'"),
    usage("CheckTooManyFiles", checker, {"b.txt", "c.txt"}, "extra operand 'c.txt'"),
    usage("CheckExtraOperandWithALineFeed", checker, {"b.txt", "c\nd"}, "extra operand 'c\\x0ad'"),
    exact("CheckDashDashThenADashName", checker, {"--", "-x"}, 1, "-x" + flawReport),
    exact("CheckDashDashThenAnOptionName", checker, {"--", "--help"}, 2, "",
          "asciiflip-check: cannot read --help: No such file or directory\n"),
    exact("CheckSecondDashDashIsAFile", checker, {"--", "--"}, 1, "--" + flawReport),
    exact("CheckDashIsStandardInput", checker, {"-"}, 1, "standard input" + flawReport, "", flawed),
    usage("CheckColorWithAnUnknownWord", checker, {"--color=sometimes"},
          "invalid argument 'sometimes' for '--color', which takes 'always', 'never' or 'auto'"),
    usage("CheckColorWithAnEmptyWord", checker, {"--color="},
          "invalid argument '' for '--color', which takes 'always', 'never' or 'auto'"),
    usage("CheckShowWithAnArgument", checker, {"--show=all"}, "option '--show' takes no argument"),
    // As grep takes --color: spelled --colour too, abbreviated, its word in any case.
    exact("CheckColourAbbreviatedInCapitals", checker, {"--colo=NEVER", "b.txt"}, 1,
          "b.txt" + flawReport),
    exact("CheckColorWithoutAWordOnAPipe", checker, {"--color", "b.txt"}, 1, "b.txt" + flawReport),
    exact("CheckColorForcedByGrepsWord", checker, {"--color=force", "b.txt"}, 1, colouredReport),
    exact("CheckColorYesInCapitals", checker, {"--color=YES", "b.txt"}, 1, colouredReport),
    exact("CheckColorNo", checker, {"--color=no", "b.txt"}, 1, "b.txt" + flawReport),
    exact("CheckColorNone", checker, {"--color=none", "b.txt"}, 1, "b.txt" + flawReport),
    // Standard output is a pipe: auto, by its every name, gives no colour.
    exact("CheckColorTty", checker, {"--color=tty", "b.txt"}, 1, "b.txt" + flawReport),
    exact("CheckColorIfTty", checker, {"--color=if-tty", "b.txt"}, 1, "b.txt" + flawReport),
    exact("CheckColorTheLastOneCounts", checker, {"--color=always", "--color=never", "b.txt"}, 1,
          "b.txt" + flawReport),
    exact("CheckColorAlwaysWithShow", checker, {"--color=always", "--show", "b.txt"}, 1,
          colouredReport + " 1 | \x1b[7m?\x1b[m" + std::string(48, 'A') + "\n" + rowsOfA(2)),
    usage("CheckColourWithALetterMore", checker, {"--colourx=always"},
          "unknown option '--colourx=always'"),
    usage("CheckColorWithAControlByte", checker, {"--color=\x01"},
          "invalid argument '\\x01' for '--color', which takes 'always', 'never' or 'auto'"),
    usage("CheckParseableFixitsWithAnArgument", checker, {"--parseable-fixits=yes"},
          "option '--parseable-fixits' takes no argument"),
    usage("CheckFixWithAnArgument", checker, {"--fix=all"}, "option '--fix' takes no argument"),
    exact("CheckParseableFixitsAbbreviated", checker, {"--pars", "c.txt"}, 1,
          "c.txt" + strayReport + "fix-it:\"c.txt\":{1:2-1:3}:\"\"\n"),
    exact("CheckFixAbbreviatedOnStandardInput", checker, {"--fi", "-"}, 0,
          rowPerLine(filledGrid('A')),
          "standard input" + strayFixed +
              "asciiflip-check: standard input: 1 finding fixed, 0 remain\n",
          stray),
    help("EncodeHelpAbbreviated", encoder, {"--hel"}),
    help("EncodeHelpAfterOptions", encoder, {"-d", "-o", "x.txt", "--help"}),
    exact("EncodeVersion", encoder, {"--version"}, 0,
          "asciiflip-encode (asciiflip) " + version + "\n"),
    usage("EncodeUnknownShortOption", encoder, {"-x"}, "unknown option '-x'"),
    usage("EncodeUnknownLongOption", encoder, {"--output=x"}, "unknown option '--output=x'"),
    usage("EncodeTooManyFiles", encoder, {"b.txt", "c.txt"}, "extra operand 'c.txt'"),
    usage("EncodeOutputWithoutAName", encoder, {"-o"}, "option '-o' needs a file name"),
    usage("EncodeOutputWithAnEmptyName", encoder, {"-o", ""}, "option '-o' needs a file name"),
    usage("EncodeTwoOutputs", encoder, {"-o", "a.txt", "-ob.txt"},
          "multiple output files specified"),
    startsWith("EncodeDashDashThenADashName", encoder, {"--", "-d"}, dashRow),
    exact("DecodeOptionsBeforeTheFile", encoder, {"-d", "-o", "out.txt", "picture.txt"}, 0, ""),
    exact("DecodeOptionsAfterTheFile", encoder, {"picture.txt", "-o", "out.txt", "-d"}, 0, ""),
    exact("DecodeOptionsAroundTheFile", encoder, {"-ob.txt", "picture.txt", "--decode"}, 0, ""),
    exact("DecodeToStandardOutput", encoder, {"-d", "picture.txt"}, 0, "dash\n"),
    exact("DecodeAbbreviated", encoder, {"--dec", "picture.txt"}, 0, "dash\n"),
    exact("DecodeShortestAbbreviation", encoder, {"--d", "picture.txt"}, 0, "dash\n"),
    exact("DecodeStandardInput", encoder, {"-d", "-"}, 0, "dash\n", "", dashRow + blankRows(17)),
    usage("DecodeWithAnArgument", encoder, {"--decode=yes", "picture.txt"},
          "option '--decode' takes no argument"),
    usage("DecodeWithOneDash", encoder, {"-decode", "picture.txt"}, "unknown option '-e'"),
    usage("EncodeVersionWithAnArgument", encoder, {"--version=x"},
          "option '--version' takes no argument"),
    usage("DecodeTwoFiles", encoder, {"-d", "picture.txt", "b.txt"}, "extra operand 'b.txt'"),
    startsWith("EncodeDashIsStandardInput", encoder, {"-"}, dashRow, "dash\n"),
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, GetTheirDocumentedAnswer)
{
    const OptionCase &c = GetParam();
    // Each case gets a new directory, as some write into it: DecodeOptionsAroundTheFile writes its
    // output to b.txt, which other cases expect to be flawed.
    const TempDir dir;
    // Files named like options show whether an argument after "--" is taken as an operand. No file
    // may be called "--help" here, as CheckDashDashThenAnOptionName expects that it cannot be
    // read.
    dir.write("-x", flawed);
    dir.write("b.txt", flawed);
    dir.write("-d", "dash\n");
    dir.write("--", flawed);
    dir.write("c.txt", stray);
    dir.write("picture.txt", dashRow + blankRows(rows - 1));
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    // The names in the cases are relative, so the tool has to run in this directory. The pipe
    // matters too: the cases for --color without a word, and for tty and if-tty, expect no colour
    // because standard output is no terminal.
    const Result result = run(argv, dir.path(), Output::pipe, c.input);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    switch (c.check) {
    case Out::exact:
        EXPECT_EQ(result.out, c.out);
        break;
    case Out::startsWith:
        // substr stops at the end of a shorter output, so one that is cut off compares unequal
        // instead of throwing.
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
        break;
    case Out::help:
        // rfind from position 0 matches at the very start or not at all. Without this check, a
        // tool that printed nothing in both runs would pass the comparison below.
        EXPECT_EQ(result.out.rfind("Usage: ", 0), 0U) << result.out;
        // Only sameness is checked here; what the help says is checked by the Help tests below.
        EXPECT_EQ(result.out, run({c.program, "--help"}, dir.path()).out);
        break;
    }
    EXPECT_EQ(result.err, c.err);
}

// GoogleTest needs the generated names to be unique within the suite and made of letters, digits
// and underscores, so a new case needs a name of its own in that form.
INSTANTIATE_TEST_SUITE_P(CommandLines, Options, testing::ValuesIn(optionCases), CaseName());

struct HelpCase {
    const char *name;
    std::string program;
    std::vector<std::string> usage;    // its first lines
    std::vector<std::string> options;  // each as a line of the list starts with it, less spaces
};

// The test looks only for the options listed here, so a new option of a tool needs an entry,
// spelled as its help shows it, argument included.
const std::vector<HelpCase> helpCases{
    {"Checker",
     checker,
     {"Usage: asciiflip-check [OPTION]... [FILE]"},
     {"--show", "--color[=WHEN]", "--parseable-fixits", "--fix", "--help", "--version"}},
    {"Encoder",
     encoder,
     {"Usage: asciiflip-encode [-o OUTPUT] [FILE]",
      "  or:  asciiflip-encode -d [-o OUTPUT] [FILE]"},
     {"-d, --decode", "-o OUTPUT", "--help", "--version"}},
};

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, GivesTheUsageEveryOptionAndTheExitStatusesWithinEightyColumns)
{
    const HelpCase &c = GetParam();
    const TempDir dir;

    const Result result = run({c.program, "--help"}, dir.path());

    // Stops the test here, since the checks below would say nothing useful about the text of a
    // failed run.
    ASSERT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines;
    std::istringstream text(result.out);
    for (std::string line; std::getline(text, line);) {
        // getline drops the line feed, so 79 leaves the last of eighty columns free. The size is
        // in bytes.
        EXPECT_LE(line.size(), 79U) << line;
        lines.push_back(line);
    }
    // Must stop the test, not just fail it: the range below would otherwise run past the end of
    // `lines`. As each case has at least one usage line, it also makes lines.back() valid further
    // down.
    ASSERT_GE(lines.size(), c.usage.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                       lines.begin() + static_cast<std::ptrdiff_t>(c.usage.size())),
              c.usage);
    for (const std::string &option : c.options) {
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&option](const std::string &line) {
            // The option has to be the first text on its line, with two spaces or more after it,
            // so "--show" in the middle of a description does not count. On an empty line both
            // searches give npos and agree; the test for an indent of two spaces turns that line
            // down.
            return line.find_first_not_of(' ') == line.find(option + "  ") &&
                   line.rfind("  ", 0) == 0;
        })) << option;
    }
    // The line feed in the search ties the words to the start of a line, and + 1 steps over it. If
    // they are missing, npos + 1 wraps to 0, so `statuses` is the whole help and the next check
    // fails instead of substr throwing.
    const std::string statuses = result.out.substr(result.out.find("\nExit status: ") + 1);
    EXPECT_EQ(statuses.rfind("Exit status: 0 when ", 0), 0U) << result.out;
    EXPECT_NE(statuses.find(", 1 when "), std::string::npos) << statuses;
    // Status 2 has to start a line of its own, while status 1 may follow status 0 on the same
    // line.
    EXPECT_NE(statuses.find("\n2 when "), std::string::npos) << statuses;
    const std::string pointer =
        "See " + std::filesystem::path(c.program).filename().string() + "(1) for the details.";
    // Compares only the end of the last line, so other words may come before the pointer. The min
    // keeps the subtraction from wrapping: for asciiflip-check the pointer has 39 characters, and
    // a last line of 10 is compared whole, from 10 - 10 = 0.
    EXPECT_EQ(
        lines.back().substr(lines.back().size() - std::min(lines.back().size(), pointer.size())),
        pointer);
}

INSTANTIATE_TEST_SUITE_P(Tools, Help, testing::ValuesIn(helpCases), CaseName());

struct AnswerCase {
    const char *name;
    std::string program;
    const char *option;
};

// Both answers of both tools, as each has to notice for itself that its output was lost.
const std::vector<AnswerCase> answerCases{
    {"CheckerHelp", checker, "--help"},
    {"CheckerVersion", checker, "--version"},
    {"EncoderHelp", encoder, "--help"},
    {"EncoderVersion", encoder, "--version"},
};

class Answer : public testing::TestWithParam<AnswerCase> {};

TEST_P(Answer, ThatCannotBeWrittenGivesStatusTwo)
{
    const AnswerCase &c = GetParam();
    const TempDir dir;

    // Every write to the full device fails with ENOSPC, so the same options that end with status 0
    // in the tests above must end with 2 here.
    const Result result = run({c.program, c.option}, dir.path(), Output::devFull);

    const std::string tool = std::filesystem::path(c.program).filename().string();
    EXPECT_EQ(result.exitStatus, 2);
    // The reason is the system's own English text for ENOSPC, after the tool's name without its
    // directory.
    EXPECT_EQ(result.err, tool + ": cannot write standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Tools, Answer, testing::ValuesIn(answerCases), CaseName());

}  // namespace
}  // namespace asciiflipTest
