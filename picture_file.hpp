// The picture file that asciiflip reads, read by asciiflip's own rules: the
// cells it leaves, and each place where the file departs from a
// well-formed picture file, as facts, which picture_report.hpp words.
// asciiflip-check(1) describes the format and every finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <variant>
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

// Whether a code is beyond the range of a 32-bit int.
bool isBeyondInt(std::int64_t code);

// The byte a cell holds for a code: its low 8 bits, or, beyond an int,
// those of the int's limit, which asciiflip reads in its place.
int lowByte(std::int64_t code);

// A cell of the picture, both counts from 1.
struct Cell {
    int row;
    int column;
};

// The cell that entry N, from 1 to 882, fills.
Cell cellOf(int entry);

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

// The facts of each kind of finding. An entry's code that is not a
// printable character: 0 to 255 but not 32 to 126, outside 0 to 255, or
// beyond a 32-bit int, where only its sign is right; its kind says which.
struct Code {
    std::int64_t value = 0;
    // What is left of a number after a missing comma took its first byte,
    // which `wholeNumber` names as written.
    bool afterMissingComma = false;
    std::string wholeNumber{};
};

// A separator that is neither a comma nor a digit or a sign.
struct OtherSeparator {
    static constexpr Kind kind = Kind::otherSeparator;
    int byte = 0;
};

// A digit or a sign where the entry's comma should be, which asciiflip
// takes as its separator: the first byte of the next number.
struct MissingComma {
    static constexpr Kind kind = Kind::missingComma;
    int taken = 0;             // the byte taken
    Position takenAt{};        // where it stands
    bool restFollows = false;  // the rest of the next number follows it, and is read as an entry
    bool numberAfter = false;  // a number follows, which is read one cell early
};

// No number where an entry should start.
struct NoNumber {
    static constexpr Kind kind = Kind::noNumber;
    enum class What { byte, loneSign, secondComma, byteOrderMark };
    int byte = 0;  // the one there
    What what = What::byte;
};

// The end of the file before the last entry.
struct EarlyEnd {
    static constexpr Kind kind = Kind::endsEarly;
    int held = 0;      // the entries it holds
    int lastCode = 0;  // what the cells after them repeat: the low 8 bits of the last code
};

// Anything after the last entry and its comma that is not an entry.
struct TextAfter {
    static constexpr Kind kind = Kind::textAfter;
};

// Entries after the last one.
struct EntriesAfter {
    static constexpr Kind kind = Kind::entriesAfter;
    int count = 0;         // up to as many as the picture holds
    bool atLeast = false;  // and there may be more
};

// Whether the file holds an entry more than the picture, or one fewer.
enum class Slip { none, entryAdded, entryMissing };

// The one line that holds an entry more, or fewer, than every other.
struct LineOfASlip {
    static constexpr Kind kind = Kind::lineOfASlip;
    std::uint64_t line = 0;
    int entries = 0;  // that it holds
    int usual = 0;    // that every other line holds
    Slip slip = Slip::none;
};

using Detail = std::variant<Code, OtherSeparator, MissingComma, NoNumber, EarlyEnd, TextAfter,
                            EntriesAfter, LineOfASlip>;

struct Finding {
    Position at;  // where in the file it is reported
    int entry;    // from 1 to 882, the entry that it is about
    // The cells it touches, [entry, lastEntry]: the entry's own, and the
    // next one's too after a missing comma.
    int lastEntry;
    Detail detail;

    [[nodiscard]] Kind kind() const;
};

struct Reading {
    std::vector<Finding> findings;  // in the order of their places in the file
    // All 882 cells, row after row, as asciiflip leaves them: the low 8
    // bits of each code read, then, where the reading stopped, the zero
    // byte, 255 or the last code repeated. Every one a printable character
    // when nothing is found.
    std::string cells;
    int readError = 0;  // the errno of a failed open or read, or 0
};

// Reads the picture file as asciiflip does, and on as far as
// asciiflip-check(1) says.
Reading read(std::FILE *file);

// Opens and reads the picture file of this name, or standard input for
// "-", which, where it can seek, is left just after the last byte read.
Reading readNamed(const std::string &name);

}  // namespace picture
