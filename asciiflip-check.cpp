// asciiflip-check: one line for each place where a picture file departs
// from a well-formed one, with what asciiflip will show because of it.
// asciiflip-check(1) describes the format and every finding.

#include "picture_file.hpp"
#include "tool.hpp"

#include <cerrno>
#include <cstdio>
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
    const bool standardInput = fileName == "-";
    const std::string shownName = tool::inputName(fileName);
    std::FILE *file = stdin;
    if (!standardInput) {
        errno = 0;
        file = std::fopen(fileName.c_str(), "rb");
        if (file == nullptr) {
            complain("cannot open " + shownName, errno);
            return trouble;
        }
    }
    const picture::Reading picture = picture::read(file);
    if (!standardInput) {
        std::fclose(file);
    }
    // Nothing is written unless the whole file could be read.
    if (picture.readError != 0) {
        complain("cannot read " + shownName, picture.readError);
        return trouble;
    }
    if (!tool::writeOut(picture::reportOf(shownName, picture.findings))) {
        return trouble;
    }
    if (picture.findings.size() > 1) {
        complain(shownName + ": " + picture::summaryOf(picture.findings));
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
