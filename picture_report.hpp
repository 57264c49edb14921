// The words for what the reading of a picture file finds: one line for
// each finding, as compilers write theirs, a summary by kind, and the
// picture drawn with the cells of the findings marked.
// asciiflip-check(1) describes every finding and the drawing.
#pragma once

#include "picture_file.hpp"

#include <optional>
#include <string>
#include <vector>

namespace picture {

// What the finding means for what asciiflip shows, "code 9 is a tab, ...",
// and what to type, where that is sure.
std::string messageOf(const Finding &finding);

struct ReportStyle {
    bool show = false;    // the picture after the findings
    bool colour = false;  // in the terminal's reverse video and bold
    bool fixIts = false;  // each sure fix, after its finding, as a line of GCC's form
};

// One line for each finding of `file`, named as the tools were given it,
// "-" for standard input:
// "FILE:LINE:COLUMN: entry N (row R, column C): MESSAGE", FILE as the
// tools show a name, with the place, up to its last colon, in bold with
// colour; with fixIts, each that has a sure fix followed by its fix-it
// line.
std::string reportOf(const std::string &file, const std::vector<Finding> &findings,
                     ReportStyle style = {});

// A finding's line, with `before` just before its entry, such as
// "fixed: ".
std::string lineOf(const std::string &fileName, const Finding &finding, bool colour,
                   const std::string &before);

// "fix-it:"FILE":{L1:C1-L2:C2}:"TEXT"", as GCC's
// -fdiagnostics-parseable-fixits writes it, for an editor to make: the
// bytes from L1:C1 up to L2:C2 made TEXT. FILE is the name itself, not
// as the report shows it, so that the editor finds the file; standard
// input, "-", is "standard input".
std::string fixItOf(const std::string &file, const Edit &fix);

// "1762 findings: 881 missing commas, 881 leftovers of numbers after
// missing commas": the kinds from the most found.
std::string summaryOf(const std::vector<Finding> &findings);

// The picture as its cells hold it, row 1 first, a line " R | " and its 49
// cells each, with a cell that is not a printable character shown as '?'.
// The cells that the findings touch are marked: with `colour` in reverse
// video, else by a line of carets under their row.
std::string pictureOf(const Reading &reading, bool colour);

// Writes the report of the reading's findings to fd, and the picture with
// `show`, then, when there is more than one finding, their summary to
// standard error. False, with errno set, when the report cannot be written.
bool writeReport(int fd, const std::string &file, const Reading &reading, ReportStyle style = {});

// Reads the picture file that the tools name `file`, "-" for standard
// input, this far; nothing, after saying "cannot read NAME: REASON", when
// it cannot be opened or read.
std::optional<Reading> readNamed(const std::string &file, Reach reach);

}  // namespace picture
