// The picture file that asciiflip reads, read by asciiflip's own rules: the
// cells it leaves, and each place where the file departs from a
// well-formed picture file, as facts, which picture_report.hpp words;
// picture_slips.hpp tells the slip of the hand behind them.
// asciiflip-check(1) describes the format and every finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace picture {

constexpr int rows = 18;
constexpr int columns = 49;
constexpr int entries = rows * columns;

// Codes 32 to 126, the printable ASCII characters.
bool isPrintable(std::int64_t code);

// The white space that asciiflip skips: space, tab, line feed, vertical
// tab, form feed and carriage return.
bool isSpace(int byte);

bool isDigit(int byte);

// A place in the file: its byte offset from 0, and its line and column,
// both from 1; the column counts bytes.
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t offset = 0;

    bool operator==(const Position &other) const { return offset == other.offset; }
    bool operator!=(const Position &other) const { return !(*this == other); }
    bool operator<(const Position &other) const { return offset < other.offset; }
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
// are found as often: first the slips that one edit explains, then what
// the reading finds where none does.
enum class Kind {
    strayByte,
    spaceInNumber,
    commaLeftOut,
    separatorForComma,
    secondCommaTyped,
    entryInALine,
    lineRepeated,
    linesOff,
    cutInsideAnEntry,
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

// What a slip of the hand does to what asciiflip reads, as the findings it
// explains tell it.
struct Effect {
    int shift = 0;           // +1: every later cell one place on; -1: one place back
    int stoppedAt = 0;       // the entry from which the cells are all `stopByte`, or 0
    int stopByte = 0;        // the zero byte, or 255 after a number beyond an int
    std::uint64_t line = 0;  // the line that holds `inLine` entries, the others `usual`, or 0
    int inLine = 0;
    int usual = 0;
    int inFile = 0;  // the entries that the file holds, when the end tells it, or 0
    std::vector<std::int64_t> codes;  // what the cells at the slip get, when not printable
};

// A byte typed into a number, or beside it: "3x2", "32f", "x32".
struct StrayByte {
    static constexpr Kind kind = Kind::strayByte;
    int byte = 0;
    std::string number;   // as written, with the byte
    bool before = false;  // no digit before it
    bool after = false;   // no digit after it
    Effect effect{};
};

// White space between the digits of a number: "3 2".
struct SpaceInNumber {
    static constexpr Kind kind = Kind::spaceInNumber;
    std::string space;  // as typed
    std::string first;
    std::string second;
    Effect effect{};
};

// No comma between two numbers: "3232", or "32 32".
struct CommaLeftOut {
    static constexpr Kind kind = Kind::commaLeftOut;
    std::string first;
    std::string second;
    int space = 0;  // the byte between them that the comma takes the place of, or 0
    Effect effect{};
};

// A byte in the place of a comma: "32.32".
struct SeparatorForComma {
    static constexpr Kind kind = Kind::separatorForComma;
    int byte = 0;
    std::string number;  // the one before it
    Effect effect{};
};

// A comma typed twice: "32,,32".
struct SecondCommaTyped {
    static constexpr Kind kind = Kind::secondCommaTyped;
    Effect effect{};
};

// An entry added to a line, or lost from it, which cannot be placed.
struct EntryInALine {
    static constexpr Kind kind = Kind::entryInALine;
    std::uint64_t line = 0;
    int entries = 0;  // that it holds
    int usual = 0;    // that every other line holds
    int inFile = 0;   // the entries that the file holds
};

// A line typed twice, in a file of lines of the same length that holds
// one line more than the picture.
struct LineRepeated {
    static constexpr Kind kind = Kind::lineRepeated;
    std::uint64_t line = 0;  // the second of the two
};

// A whole line more or fewer, which cannot be placed.
struct LinesOff {
    static constexpr Kind kind = Kind::linesOff;
    int lines = 0;    // that the file holds
    int perLine = 0;  // entries, on each of them
};

// The end of the file inside an entry, whose code is cut short.
struct CutInsideAnEntry {
    static constexpr Kind kind = Kind::cutInsideAnEntry;
    int held = 0;  // the entries it holds, the one cut short among them
    std::int64_t code = 0;
};

using Detail =
    std::variant<Code, OtherSeparator, MissingComma, NoNumber, EarlyEnd, TextAfter, EntriesAfter,
                 LineOfASlip, StrayByte, SpaceInNumber, CommaLeftOut, SeparatorForComma,
                 SecondCommaTyped, EntryInALine, LineRepeated, LinesOff, CutInsideAnEntry>;

// An edit of the file: its bytes [from, to), which were `was`, made
// `text`.
struct Edit {
    Position from;
    Position to;
    std::string was;
    std::string text;
};

struct Finding {
    Position at;  // where in the file it is reported
    int entry;    // from 1 to 882, the entry that it is about
    // The cells it touches, [entry, lastEntry]: the entry's own, and the
    // next one's too after a missing comma.
    int lastEntry;
    Detail detail;
    std::optional<Edit> fix{};  // the edit that mends it, where that is sure

    [[nodiscard]] Kind kind() const;
};

struct Reading {
    std::vector<Finding> findings;  // in the order of their places in the file
    // All 882 cells, row after row, as asciiflip leaves them: the low 8
    // bits of each code read, then, where the reading stopped, the zero
    // byte, 255 or the last code repeated. Every one a printable character
    // when nothing is found.
    std::string cells;
    int readError = 0;      // the errno of a failed read, or 0
    std::string bytes;      // the file's bytes read, at least as many as asciiflip reads
    bool complete = false;  // and they are all of the file
};

// How much of the file a reading takes in.
enum class Reach {
    asAsciiflip,  // what asciiflip reads, and on as far as asciiflip-check(1) says
    toTellSlips,  // and, where something is found, the rest of a regular file
    whole,        // all of it, from any kind of file
};

// The largest file read to its end to tell its slips, or mended.
constexpr std::size_t largestWhole = std::size_t{1} << 20;

// Reads the picture file open on fd as asciiflip does. An input that can
// seek is left just after the last byte that asciiflip reads.
Reading read(int fd, Reach reach = Reach::asAsciiflip);

// Reads these bytes of a picture file as asciiflip does; where they are
// not `complete`, what would come after them is not told. Findings of a
// place before the offset `from` are left out.
Reading read(std::string bytes, bool complete, std::uint64_t from = 0);

}  // namespace picture
