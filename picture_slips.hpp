// What was typed wrong in a picture file: where one slip of the hand, such
// as a byte typed into a number, a comma left out or typed twice, or a line
// typed twice, explains several findings of the reading, that slip is the
// one finding of them all, at its place, with the edit that mends it where
// the file bears it out. asciiflip-check(1) names each slip it tells.
#pragma once

#include "picture_file.hpp"

#include <string>
#include <vector>

namespace picture {

// The findings of the reading as a report gives them: each slip that
// explains some as one finding, and the others as the reading found them,
// in the order of their places.
std::vector<Finding> diagnosed(const Reading &reading);

struct Mending {
    std::string bytes;           // the file mended
    std::vector<Finding> fixed;  // at their places in the file as it was
    Reading remaining;           // the reading of the file mended, and its findings
};

// Every sure fix of the reading's findings made, and those that the file
// so mended then tells, round after round, until none is left.
Mending mend(const Reading &reading);

}  // namespace picture
