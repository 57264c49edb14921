// The picture file that asciiflip reads, read by asciiflip's own rules: what
// it holds, and each place where it departs from a well-formed picture file.
// asciiflip-check(1) describes the format and every finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace picture {

constexpr int rows = 18;
constexpr int columns = 49;
constexpr int entries = rows * columns;

// A place in the file, both counts from 1; the column counts bytes.
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;

    bool operator==(const Position &other) const
    {
        return line == other.line && column == other.column;
    }
    bool operator!=(const Position &other) const { return !(*this == other); }
    bool operator<(const Position &other) const
    {
        return line != other.line ? line < other.line : column < other.column;
    }
};

// The kinds of finding, in the order in which a summary names kinds that
// are found as often.
enum class Kind {
    missingComma,
    leftover,  // what is left of a number after a missing comma, when it is reported
    unprintable,
    outsideAByte,
    otherSeparator,
    noNumber,
    beyondInt,
    endsEarly,
    textAfter,
    entriesAfter,
    lineOfASlip,
};

struct Finding {
    Position position;
    int entry;  // from 1 to 882, the entry that the finding is about
    Kind kind;
    std::string message;
};

struct Reading {
    std::vector<Finding> findings;  // in the order of their places in the file
    // The cells of the entries read, one byte each, row after row: all 882
    // of them, and every one a printable character, when nothing is found.
    std::string cells;
    int readError = 0;  // the errno of a failed read, or 0
};

// Reads no further than asciiflip does, but where asciiflip-check(1) says.
Reading read(std::FILE *file);

// One line for each finding:
// "FILE:LINE:COLUMN: entry N (row R, column C): MESSAGE".
std::string reportOf(const std::string &fileName, const std::vector<Finding> &findings);

// "1762 findings: 881 missing commas, 881 leftovers of numbers after
// missing commas": the kinds from the most found.
std::string summaryOf(const std::vector<Finding> &findings);

}  // namespace picture
