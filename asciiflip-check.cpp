// asciiflip-check: one line for each place where a picture file departs
// from a well-formed one, leading with what was typed wrong where one slip
// explains it, with what asciiflip will show because of it and what to
// type; with --show the picture with those places marked, and with --fix
// the file mended.
// asciiflip-check(1) describes the format and every finding.

#include "output_file.hpp"
#include "picture_file.hpp"
#include "picture_report.hpp"
#include "picture_slips.hpp"
#include "tool.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace tool {
const char *const programName = "asciiflip-check";
}  // namespace tool

namespace {

using tool::complain;
using tool::trouble;

const char *const help = R"(Usage: asciiflip-check [OPTION]... [FILE]
Explain how asciiflip will read the picture file FILE (elephantData.txt when
no FILE is given; standard input when FILE is -): one line on standard output
for each place where it departs from a well-formed picture file,

    FILE:LINE:COLUMN: entry N (row R, column C): what was typed, what
    asciiflip will show; and what to type, where that is sure

and, when there is more than one, a summary by kind on standard error.

      --show          then draw the picture as asciiflip holds it, row 1
                      first, with a caret under each cell a line names
      --color[=WHEN]  mark those cells in reverse video, and the places in
                      bold, instead: WHEN is auto (the default: when standard
                      output is a terminal), always or never
      --parseable-fixits  after each line with a sure fix, that fix as GCC
                      writes one: fix-it:"FILE":{L1:C1-L2:C2}:"TEXT"
      --fix           make every sure fix in FILE, in place, and say which
                      lines were fixed and which remain; with -, write the
                      mended file on standard output and the lines on
                      standard error
      --help          show this help and exit
      --version       show the version and exit

Exit status: 0 when the file is well-formed, 1 when something is reported,
with --fix as the file is once mended,
2 when the file cannot be read or written, standard output cannot be
written, or on a usage error. See asciiflip-check(1) for the details.
)";

// The options' keys, so that the compiler holds the option loop's switch
// to a case for each.
enum Key : int {
    showKey = tool::longOnly,
    colorKey,
    fixItsKey,
    fixKey,
};

enum class When { always, never, automatic };

// WHEN as grep --color takes it, in any case; nothing for another word.
std::optional<When> whenOf(std::string word)
{
    // Only A to Z change, by arithmetic and whatever the locale: 'T' is 84, and 84 - 65 + 97 gives
    // 116, 't'. The word is a copy, so main can still quote what the user typed.
    for (char &c : word) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (word == "always" || word == "yes" || word == "force") {
        return When::always;
    }
    if (word == "never" || word == "no" || word == "none") {
        return When::never;
    }
    if (word == "auto" || word == "tty" || word == "if-tty") {
        return When::automatic;
    }
    // An empty word, as from --color=, ends here too.
    return std::nullopt;
}

// With auto, as no-color.org asks: on a terminal that is not a dumb one,
// unless NO_COLOR is set to anything. An empty TERM is a terminal that is
// not a dumb one, as GCC takes it, and an empty NO_COLOR is unset.
bool inColour(When when)
{
    // An explicit choice wins over the terminal and both environment variables.
    if (when != When::automatic) {
        return when == When::always;
    }
    const char *const term = std::getenv("TERM");
    const char *const noColor = std::getenv("NO_COLOR");
    // An unset TERM counts as dumb, and an empty NO_COLOR as unset. The null tests must stay ahead
    // of the uses: building a std::string from a null pointer is undefined.
    return isatty(STDOUT_FILENO) == 1 && term != nullptr && std::string(term) != "dumb" &&
           (noColor == nullptr || *noColor == '\0');
}

int check(const std::string &fileName, picture::ReportStyle style)
{
    // Nothing is written unless the whole file could be read.
    const std::optional<picture::Reading> picture =
        picture::readNamed(fileName, picture::Reach::toTellSlips);
    if (!picture) {
        return trouble;
    }
    if (!picture::writeReport(STDOUT_FILENO, fileName, *picture, style)) {
        complain("cannot write standard output", errno);
        return trouble;
    }
    return picture->findings.empty() ? tool::done : tool::departs;
}

// Makes every sure fix of the report in the file, through the one writer
// of a user's file, and reports which findings were fixed, at their places
// in the file as it was, and which remain, at theirs in the file mended.
int fix(const std::string &fileName, picture::ReportStyle style)
{
    tool::OutputFile out(fileName);
    if (!out.open()) {
        return trouble;
    }
    const std::string shownName = tool::inputName(fileName);
    const std::optional<picture::Reading> picture =
        picture::readNamed(fileName, picture::Reach::whole);
    if (!picture) {
        return trouble;
    }
    // Mended only whole, and only up to the size a picture file may have.
    if (!picture->complete) {
        complain("cannot mend " + shownName, EFBIG);
        return trouble;
    }
    const picture::Mending mending = picture::mend(*picture);
    const std::vector<picture::Finding> &fixed = mending.fixed;
    const picture::Reading &now = mending.remaining;
    // A file is not touched where there is nothing to fix; the mended
    // bytes of standard input go on standard output all the same.
    if ((!fixed.empty() || fileName == "-") && !out.commit(mending.bytes)) {
        return trouble;
    }
    std::string report;
    for (const picture::Finding &finding : fixed) {
        report += picture::lineOf(shownName, finding, style.colour, "fixed: ");
    }
    report += picture::reportOf(fileName, now.findings, style);
    if (style.show) {
        report += picture::pictureOf(now, style.colour);
    }
    const int reportFd = fileName == "-" ? STDERR_FILENO : STDOUT_FILENO;
    if (!tool::writeAll(reportFd, report)) {
        complain("cannot write standard output", errno);
        return trouble;
    }
    if (!fixed.empty()) {
        const std::size_t left = now.findings.size();
        complain(shownName + ": " + std::to_string(fixed.size()) +
                 (fixed.size() == 1 ? " finding fixed, " : " findings fixed, ") +
                 std::to_string(left) + (left == 1 ? " remains" : " remain"));
    } else if (now.findings.size() > 1) {
        complain(shownName + ": " + picture::summaryOf(now.findings));
    }
    return now.findings.empty() ? tool::done : tool::departs;
}

}  // namespace

int main(int argc, char *argv[])
{
    tool::holdStandardDescriptors();
    const tool::CommandLine line = tool::readCommandLine(argc, argv,
                                                         {{showKey, "show", nullptr},
                                                          {colorKey, "color", "WHEN", true},
                                                          {colorKey, "colour", "WHEN", true},
                                                          {fixItsKey, "parseable-fixits", nullptr},
                                                          {fixKey, "fix", nullptr}},
                                                         1);
    if (const std::optional<int> status = tool::answerAtOnce(line, help)) {
        return tool::closeStandardOutput(*status);
    }
    picture::ReportStyle style;
    When when = When::automatic;
    bool mend = false;
    for (const tool::Given &given : line.options) {
        switch (static_cast<Key>(given.key)) {
        case showKey:
            style.show = true;
            break;
        case colorKey: {
            const std::string word = given.argument.value_or("auto");
            const std::optional<When> chosen = whenOf(word);
            if (!chosen) {
                return tool::usageError(
                    "invalid argument " +
                    (word.empty() ? "''" : "'" + tool::printableName(word) + "'") +
                    " for '--color', which takes 'always', 'never' or 'auto'");
            }
            when = *chosen;
            break;
        }
        case fixItsKey:
            style.fixIts = true;
            break;
        case fixKey:
            mend = true;
            break;
        }
    }
    style.colour = inColour(when);
    const std::string file = line.operands.empty() ? "elephantData.txt" : line.operands.front();
    return tool::closeStandardOutput(mend ? fix(file, style) : check(file, style));
}
