// asciiflip-check: one line for each place where a picture file departs
// from a well-formed one, with what asciiflip will show because of it.
// asciiflip-check(1) describes the format and every finding.

#include "picture_file.hpp"
#include "tool.hpp"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace tool {
const char *const programName = "asciiflip-check";
}  // namespace tool

namespace {

using tool::complain;
using tool::trouble;

const char *const help = R"(Usage: asciiflip-check [FILE]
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

int check(const std::string &fileName)
{
    const std::string shownName = tool::inputName(fileName);
    const picture::Reading picture = picture::readNamed(fileName);
    // Nothing is written unless the whole file could be read.
    if (picture.readError != 0) {
        complain("cannot read " + shownName, picture.readError);
        return trouble;
    }
    if (!picture::writeReport(STDOUT_FILENO, shownName, picture.findings)) {
        complain("cannot write standard output", errno);
        return trouble;
    }
    return picture.findings.empty() ? tool::done : tool::departs;
}

}  // namespace

int main(int argc, char *argv[])
{
    tool::holdStandardDescriptors();
    const tool::CommandLine line = tool::readCommandLine(argc, argv, {}, 1);
    if (const std::optional<int> status = tool::answerAtOnce(line, help)) {
        return *status;
    }
    return check(line.operands.empty() ? "elephantData.txt" : line.operands.front());
}
