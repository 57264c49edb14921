// asciiflip-check: one line for each place where a picture file departs
// from a well-formed one, with what asciiflip will show because of it, and
// with --show the picture with those places marked.
// asciiflip-check(1) describes the format and every finding.

#include "picture_file.hpp"
#include "picture_report.hpp"
#include "tool.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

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

    FILE:LINE:COLUMN: entry N (row R, column C): what asciiflip will show

and, when there is more than one, a summary by kind on standard error.

      --show          then draw the picture as asciiflip holds it, row 1
                      first, with a caret under each cell a line names
      --color[=WHEN]  mark those cells in reverse video, and the places in
                      bold, instead: WHEN is auto (the default: when standard
                      output is a terminal), always or never
      --help          show this help and exit
      --version       show the version and exit

Exit status: 0 when the file is well-formed, 1 when something is reported,
2 when the file cannot be read, standard output cannot be written, or on a
usage error. See asciiflip-check(1) for the details.
)";

constexpr int showOption = tool::longOnly;
constexpr int colorOption = tool::longOnly + 1;

enum class When { always, never, automatic };

// WHEN as grep --color takes it, in any case; nothing for another word.
std::optional<When> whenOf(std::string word)
{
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
    return std::nullopt;
}

// With auto, as no-color.org asks: on a terminal that is not a dumb one,
// unless NO_COLOR is set to anything.
bool inColour(When when)
{
    if (when != When::automatic) {
        return when == When::always;
    }
    const char *const term = std::getenv("TERM");
    const char *const noColor = std::getenv("NO_COLOR");
    return isatty(STDOUT_FILENO) == 1 && term != nullptr && std::string(term) != "dumb" &&
           (noColor == nullptr || *noColor == '\0');
}

int check(const std::string &fileName, picture::ReportStyle style)
{
    const std::string shownName = tool::inputName(fileName);
    const picture::Reading picture = picture::readNamed(fileName);
    // Nothing is written unless the whole file could be read.
    if (picture.readError != 0) {
        complain("cannot read " + shownName, picture.readError);
        return trouble;
    }
    if (!picture::writeReport(STDOUT_FILENO, shownName, picture, style)) {
        complain("cannot write standard output", errno);
        return trouble;
    }
    return picture.findings.empty() ? tool::done : tool::departs;
}

}  // namespace

int main(int argc, char *argv[])
{
    tool::holdStandardDescriptors();
    const tool::CommandLine line = tool::readCommandLine(argc, argv,
                                                         {{showOption, "show", nullptr},
                                                          {colorOption, "color", "WHEN", true},
                                                          {colorOption, "colour", "WHEN", true}},
                                                         1);
    if (const std::optional<int> status = tool::answerAtOnce(line, help)) {
        return tool::closeStandardOutput(*status);
    }
    picture::ReportStyle style;
    When when = When::automatic;
    for (const tool::Given &given : line.options) {
        if (given.key == showOption) {
            style.show = true;
            continue;
        }
        const std::string word = given.argument.value_or("auto");
        const std::optional<When> chosen = whenOf(word);
        if (!chosen) {
            return tool::usageError("invalid argument " +
                                    (word.empty() ? "''" : "'" + tool::printableName(word) + "'") +
                                    " for '--color', which takes 'always', 'never' or 'auto'");
        }
        when = *chosen;
    }
    style.colour = inColour(when);
    return tool::closeStandardOutput(
        check(line.operands.empty() ? "elephantData.txt" : line.operands.front(), style));
}
