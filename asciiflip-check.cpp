// asciiflip-check: explain how asciiflip will read a picture file.
//
// Reads FILE, elephantData.txt by default, by the rules that asciiflip
// follows, and writes one line for each place where the file departs from a
// well-formed picture file, in the order of their places in the file:
//
//     FILE:LINE:COLUMN: entry N (row R, column C): what asciiflip will show
//
// A well-formed picture file is 882 entries, each a decimal code from 32 to
// 126 followed by a comma, with any whitespace between them; the comma after
// the last entry may be left out. When there is more than one line, a
// summary of them by kind follows on standard error.
//
// Exit status: 0 when there is nothing to report, 1 when something is
// reported, 2 when the file cannot be opened or read, or on a usage error.

#include "companion.hpp"
#include "picture_file.hpp"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

namespace companion {
const char *const programName = "asciiflip-check";
}  // namespace companion

namespace {

using companion::complain;
using companion::trouble;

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
    const std::string shownName = companion::inputName(fileName);
    std::FILE *file = stdin;
    if (!standardInput) {
        errno = 0;
        file = std::fopen(fileName.c_str(), "rb");
        if (file == nullptr) {
            complain("cannot open " + shownName, errno);
            return trouble;
        }
    }
    const companion::PictureFile picture = companion::readPictureFile(file);
    if (!standardInput) {
        std::fclose(file);
    }
    // Nothing is written unless the whole file could be read.
    if (picture.readError != 0) {
        complain("cannot read " + shownName, picture.readError);
        return trouble;
    }
    if (!companion::writeOut(companion::reportOf(shownName, picture.findings))) {
        return trouble;
    }
    if (picture.findings.size() > 1) {
        complain(shownName + ": " + companion::summaryOf(picture.findings));
    }
    return picture.findings.empty() ? companion::done : companion::departs;
}

}  // namespace

int main(int argc, char *argv[])
{
    companion::holdStandardDescriptors();
    const companion::CommandLine line = companion::readCommandLine(argc, argv, {}, 1);
    if (const std::optional<int> status = companion::answerAtOnce(line, help)) {
        return *status;
    }
    return check(line.operands.empty() ? "elephantData.txt" : line.operands.front());
}
