// The command lines of asciiflip-check and asciiflip-encode: --help,
// --version, --, - for standard input, and usage errors, as GNU tools have them.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace asciiflipTest {
namespace {

const std::string checker = CHECK_PATH;
const std::string encoder = ENCODER_PATH;
const std::string version = ASCIIFLIP_VERSION;

// What a case expects of standard output.
enum class Out : std::uint8_t {
    exact,       // exactly `out`
    startsWith,  // `out`, then anything
    help,        // `out`, then a text that names --help and --version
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

void PrintTo(const OptionCase &c, std::ostream *os)
{
    *os << c.name;
}

// In the directory: "-x" and "b.txt", a picture file with one departure,
// and "-d", a drawing.
const std::string flawed = rowPerLine(filledGrid('A')).replace(0, 3, "9, ");
const std::string flawReport = ":1:1: entry 1 (row 1, column 1): code 9 is a tab, not a printable "
                               "character; asciiflip writes it as it is, which moves a terminal "
                               "on to the next tab stop\n";
// The first line of the picture file of the drawing "dash".
const std::string dashRow = "100,97,115,104," + entries(filledGrid(' '), 0, columns - 4) + "\n";

// A case whose standard output is `out` exactly.
OptionCase exact(const char *name, const std::string &program, std::vector<std::string> args,
                 int exitStatus, std::string out, std::string err = {}, std::string input = {})
{
    return {name,       program,    std::move(args), std::move(input),
            exitStatus, Out::exact, std::move(out),  std::move(err)};
}

// A case whose standard output starts with `out`, and with `help`, goes on
// to name --help and --version.
OptionCase startsWith(const char *name, const std::string &program, std::vector<std::string> args,
                      std::string out, bool help, std::string input = {})
{
    return {name,
            program,
            std::move(args),
            std::move(input),
            0,
            help ? Out::help : Out::startsWith,
            std::move(out),
            ""};
}

// A usage error: nothing on standard output, one line and status 2.
OptionCase usage(const char *name, const std::string &program, std::vector<std::string> args,
                 const std::string &problem)
{
    const std::string tool = std::filesystem::path(program).filename().string();
    return exact(name, program, std::move(args), 2, "",
                 tool + ": " + problem + "; see '" + tool + " --help'\n");
}

const std::vector<OptionCase> optionCases{
    startsWith("CheckHelp", checker, {"--help"}, "Usage: asciiflip-check [FILE]\n", true),
    startsWith("CheckHelpAfterAFile", checker, {"b.txt", "--help"}, "Usage: asciiflip-check ",
               true),
    exact("CheckVersion", checker, {"--version"}, 0,
          "asciiflip-check (asciiflip) " + version + "\n"),
    usage("CheckUnknownShortOption", checker, {"-x"}, "unknown option '-x'"),
    usage("CheckUnknownLongOption", checker, {"--verbose", "b.txt"}, "unknown option '--verbose'"),
    usage("CheckTooManyFiles", checker, {"b.txt", "c.txt"}, "extra operand 'c.txt'"),
    exact("CheckDashDashThenADashName", checker, {"--", "-x"}, 1, "-x" + flawReport),
    exact("CheckDashDashThenAnOptionName", checker, {"--", "--help"}, 2, "",
          "asciiflip-check: cannot open --help: No such file or directory\n"),
    exact("CheckDashIsStandardInput", checker, {"-"}, 1, "standard input" + flawReport, "", flawed),
    startsWith("EncodeHelp", encoder, {"--help"}, "Usage: asciiflip-encode [-o OUTPUT] [FILE]\n",
               true),
    exact("EncodeVersion", encoder, {"--version"}, 0,
          "asciiflip-encode (asciiflip) " + version + "\n"),
    usage("EncodeUnknownShortOption", encoder, {"-x"}, "unknown option '-x'"),
    usage("EncodeUnknownLongOption", encoder, {"--output=x"}, "unknown option '--output=x'"),
    usage("EncodeTooManyFiles", encoder, {"b.txt", "c.txt"}, "extra operand 'c.txt'"),
    usage("EncodeOutputWithoutAName", encoder, {"-o"}, "option '-o' needs a file name"),
    usage("EncodeOutputWithAnEmptyName", encoder, {"-o", ""}, "option '-o' needs a file name"),
    startsWith("EncodeDashDashThenADashName", encoder, {"--", "-d"}, dashRow, false),
    startsWith("EncodeDashIsStandardInput", encoder, {"-"}, dashRow, false, "dash\n"),
};

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, BehaveAsGnuToolsDo)
{
    const OptionCase &c = GetParam();
    const TempDir dir;
    dir.write("-x", flawed);
    dir.write("b.txt", flawed);
    dir.write("-d", "dash\n");
    std::vector<std::string> argv{c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const Result result = run(argv, dir.path(), Output::pipe, c.input);

    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    if (c.check == Out::exact) {
        EXPECT_EQ(result.out, c.out);
    } else {
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out) << result.out;
    }
    if (c.check == Out::help) {
        EXPECT_NE(result.out.find("--help"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("--version"), std::string::npos) << result.out;
    }
    EXPECT_EQ(result.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, Options, testing::ValuesIn(optionCases),
                         [](const testing::TestParamInfo<OptionCase> &p) { return p.param.name; });

}  // namespace
}  // namespace asciiflipTest
