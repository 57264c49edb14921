// The command lines of asciiflip-check and asciiflip-encode: --help,
// --version, --, - for standard input, and usage errors, as GNU tools have them.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

const std::string checker = CHECK_PATH;
const std::string encoder = ENCODER_PATH;
const std::string version = ASCIIFLIP_VERSION;

// What a case expects of standard output.
enum class Out {
    exact,       // exactly `out`
    startsWith,  // `out`, then anything
};

struct OptionCase {
    const char *name;
    std::string program;
    std::vector<std::string> args;
    std::string input;  // on standard input
    int exitStatus;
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
// The first line of the picture file of the drawing "dash".
const std::string dashRow = "100,97,115,104," + entries(filledGrid(' '), 0, columns - 4) + "\n";

// n lines of the picture file of blank rows.
std::string blankRows(std::size_t n)
{
    std::string lines;
    for (; n > 0; --n) {
        lines += entries(filledGrid(' '), 0, columns) + "\n";
    }
    return lines;
}

// A case whose standard output is `out` exactly.
OptionCase exact(const char *name, const std::string &program, std::vector<std::string> args,
                 int exitStatus, std::string out, std::string err = {}, std::string input = {})
{
    return {name,       program,    std::move(args), std::move(input),
            exitStatus, Out::exact, std::move(out),  std::move(err)};
}

// A case whose standard output starts with `out`.
OptionCase startsWith(const char *name, const std::string &program, std::vector<std::string> args,
                      std::string out, std::string input = {})
{
    return {name, program,         std::move(args), std::move(input),
            0,    Out::startsWith, std::move(out),  ""};
}

// A usage error: nothing on standard output, one line and status 2.
OptionCase usage(const char *name, const std::string &program, std::vector<std::string> args,
                 const std::string &problem)
{
    const std::string tool = std::filesystem::path(program).filename().string();
    return exact(name, program, std::move(args), 2, "",
                 tool + ": " + problem + "; see '" + tool + " --help'\n");
}

// The whole of each tool's --help.
const std::string checkHelp = R"(Usage: asciiflip-check [FILE]
Explain how asciiflip will read the picture file FILE (elephantData.txt when
no FILE is given; standard input when FILE is -): one line on standard output
for each place where it departs from a well-formed picture file,

    FILE:LINE:COLUMN: entry N (row R, column C): what asciiflip will show

and, when there is more than one, a summary by kind on standard error.

  --help     show this help and exit
  --version  show the version and exit

Exit status: 0 when the file is well-formed, 1 when something is reported,
2 when the file cannot be read, standard output cannot be written, or on a
usage error. See asciiflip-check(1) for the details.
)";
const std::string encodeHelp = R"(Usage: asciiflip-encode [-o OUTPUT] [FILE]
  or:  asciiflip-encode -d [-o OUTPUT] [FILE]
Make the picture file that asciiflip reads from a text drawing in FILE, or
with -d make the drawing back from a picture file; standard input is read
when no FILE is given, or FILE is -. The output goes to standard output, or
to OUTPUT.

A drawing is at most 18 lines of at most 49 printable ASCII characters. One
that cannot be encoded whole is refused: every fault within its first 1024
bytes is named on standard error, and nothing is written. A picture file in
which asciiflip-check finds anything is refused the same way, with its lines.

  -d, --decode   make the drawing back: the picture's rows without the spaces
                 at their ends, and no blank rows after the last
  -o OUTPUT      write to OUTPUT (- for standard output) once the input is
                 accepted; an OUTPUT that is there keeps its mode, owner,
                 group, ACL and attributes
      --help     show this help and exit
      --version  show the version and exit

Exit status: 0 when the output was written, 1 when the input was refused,
2 when a file could not be read or written, or on a usage error.
See asciiflip-encode(1) for the details.
)";

const std::vector<OptionCase> optionCases{
    exact("CheckHelp", checker, {"--help"}, 0, checkHelp),
    exact("CheckHelpAfterAFile", checker, {"b.txt", "--help"}, 0, checkHelp),
    exact("CheckHelpAbbreviated", checker, {"--he"}, 0, checkHelp),
    exact("CheckHelpBeforeVersion", checker, {"--help", "--version"}, 0, checkHelp),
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
    usage("CheckTooManyFiles", checker, {"b.txt", "c.txt"}, "extra operand 'c.txt'"),
    usage("CheckExtraOperandWithALineFeed", checker, {"b.txt", "c\nd"}, "extra operand 'c\\x0ad'"),
    exact("CheckDashDashThenADashName", checker, {"--", "-x"}, 1, "-x" + flawReport),
    exact("CheckDashDashThenAnOptionName", checker, {"--", "--help"}, 2, "",
          "asciiflip-check: cannot open --help: No such file or directory\n"),
    exact("CheckSecondDashDashIsAFile", checker, {"--", "--"}, 1, "--" + flawReport),
    exact("CheckDashIsStandardInput", checker, {"-"}, 1, "standard input" + flawReport, "", flawed),
    exact("EncodeHelp", encoder, {"--help"}, 0, encodeHelp),
    exact("EncodeHelpAbbreviated", encoder, {"--hel"}, 0, encodeHelp),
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
    usage("DecodeTwoFiles", encoder, {"-d", "picture.txt", "b.txt"}, "extra operand 'b.txt'"),
    startsWith("EncodeDashIsStandardInput", encoder, {"-"}, dashRow, "dash\n"),
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, BehaveAsGnuToolsDo)
{
    const OptionCase &c = GetParam();
    const TempDir dir;
    dir.write("-x", flawed);
    dir.write("b.txt", flawed);
    dir.write("-d", "dash\n");
    dir.write("--", flawed);
    dir.write("picture.txt", dashRow + blankRows(rows - 1));
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Result result = run(argv, dir.path(), Output::pipe, c.input);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    if (c.check == Out::exact) {
        EXPECT_EQ(result.out, c.out);
    } else {
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    }
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Options, testing::ValuesIn(optionCases), CaseName());

TEST(HelpAndVersion, ThatCannotBeWrittenGiveStatusTwo)
{
    for (const std::string &program : {checker, encoder}) {
        for (const char *option : {"--help", "--version"}) {
            const TempDir dir;

            const Result result = run({program, option}, dir.path(), Output::devFull);

            const std::string tool = std::filesystem::path(program).filename().string();
            EXPECT_EQ(result.exitStatus, 2) << tool << " " << option;
            EXPECT_EQ(result.err,
                      tool + ": cannot write standard output: No space left on device\n")
                << tool << " " << option;
        }
    }
}

}  // namespace
}  // namespace asciiflipTest
