#include "picture_file.hpp"

#include "tool.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace picture {

namespace {

using tool::isPrintable;
using tool::nameOf;
using tool::quote;

constexpr std::int64_t intMax = std::numeric_limits<int>::max();
constexpr std::int64_t intMin = std::numeric_limits<int>::min();
constexpr int byteValues = 256;
// The UTF-8 byte-order mark, which some editors put at the start of a file.
constexpr std::array<int, 3> byteOrderMark{0xef, 0xbb, 0xbf};

bool isSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isSign(int c)
{
    return c == '-' || c == '+';
}

std::string count(std::size_t n, const std::string &one, const std::string &many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What writing a byte that is not printable does to its line, where that is plain.
std::string effectOf(int byte)
{
    switch (byte) {
    case '\n':
        return ", which breaks the line";
    case '\r':
        return ", which takes a terminal back to the start of the line";
    case '\t':
        return ", which moves a terminal on to the next tab stop";
    default:
        return "";
    }
}

// "65 ('A')", or "10 (a line feed)".
std::string cell(int byte)
{
    return std::to_string(byte) + " (" + (isPrintable(byte) ? quote(byte) : nameOf(byte)) + ")";
}

int lowByte(std::int64_t number)
{
    return static_cast<int>((number % byteValues + byteValues) % byteValues);
}

// "entry 5 (row 1, column 5)"
std::string entryName(int entry)
{
    return "entry " + std::to_string(entry) + " (row " +
           std::to_string(((entry - 1) / columns) + 1) + ", column " +
           std::to_string(((entry - 1) % columns) + 1) + ")";
}

// The cells from this entry's to the last, with what they do: "this cell
// and the 877 after it are zero bytes", or "this cell is the zero byte" for
// the last.
std::string cellsFrom(int entry, const std::string &doesOne, const std::string &doMany)
{
    const int after = entries - entry;
    return after == 0 ? "this cell " + doesOne
                      : "this cell and the " + std::to_string(after) + " after it " + doMany;
}

// "6:1"
std::string placeOf(Position at)
{
    return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The file's bytes one at a time, with the line and column of each.
class Input {
public:
    explicit Input(std::FILE *file) : file_(file) { read(); }

    // The byte at the position, or EOF at the end or after a read error.
    [[nodiscard]] int byte() const { return byte_; }
    [[nodiscard]] Position position() const { return position_; }
    // The errno of a failed read, or 0.
    [[nodiscard]] int error() const { return error_; }

    void advance()
    {
        if (byte_ == EOF) {
            return;
        }
        if (byte_ == '\n') {
            ++position_.line;
            position_.column = 1;
        } else {
            ++position_.column;
        }
        read();
    }

    void skipSpace()
    {
        while (isSpace(byte_)) {
            advance();
        }
    }

private:
    void read()
    {
        byte_ = std::getc(file_);
        // A failed read leaves its reason in errno, which ferror keeps.
        if (byte_ == EOF && std::ferror(file_) != 0) {
            error_ = errno != 0 ? errno : EIO;
        }
    }

    std::FILE *file_;
    int byte_ = EOF;
    int error_ = 0;
    Position position_;
};

// What stands where asciiflip reads a number or a separator.
struct Token {
    enum class Kind { end, number, noNumber, separator };
    Kind kind = Kind::end;
    Position at;     // of its first byte; with end, where the file ends
    Position after;  // just past it
    int byte = EOF;  // noNumber and separator: the byte there
    // number: its value; beyond a 32-bit int, only its sign is right.
    std::int64_t value = 0;
    bool beyondInt = false;
    std::string text;            // number within an int: its sign and digits as written
    bool byteOrderMark = false;  // noNumber: a whole UTF-8 byte-order mark starts the file

    [[nodiscard]] bool is(Kind k) const { return kind == k; }
};

// Reads the picture file by asciiflip's rules, a number or a separator at
// a time, and says what it read and where.
class Reader {
public:
    explicit Reader(std::FILE *file) : in_(file) {}

    // The errno of a failed read, or 0.
    [[nodiscard]] int error() const { return in_.error(); }

    // Where asciiflip reads a number: whitespace, an optional sign, then
    // decimal digits, every one of them, as asciiflip reads them all even
    // past an int.
    Token number()
    {
        in_.skipSpace();
        Token token;
        token.at = in_.position();
        token.byte = in_.byte();
        if (token.byte == EOF) {
            return token;
        }
        const bool negative = token.byte == '-';
        if (isSign(token.byte)) {
            token.text += static_cast<char>(token.byte);
            in_.advance();
        }
        if (!isDigit(in_.byte())) {
            token.kind = Token::Kind::noNumber;
            token.byteOrderMark = token.byte == byteOrderMark[0] && token.at == Position{} &&
                                  readRestOfByteOrderMark();
            return token;
        }
        token.kind = Token::Kind::number;
        std::int64_t magnitude = 0;
        for (; isDigit(in_.byte()); in_.advance()) {
            // Past any int, the rest of the digits change nothing.
            if (magnitude <= -intMin) {
                magnitude = magnitude * 10 + (in_.byte() - '0');
                token.text += static_cast<char>(in_.byte());
            }
        }
        token.after = in_.position();
        token.value = negative ? -magnitude : magnitude;
        token.beyondInt = token.value > intMax || token.value < intMin;
        return token;
    }

    // Where asciiflip reads a separator: whitespace, then any byte, which
    // take() takes.
    Token separator()
    {
        in_.skipSpace();
        Token token;
        token.at = in_.position();
        token.byte = in_.byte();
        if (token.byte != EOF) {
            token.kind = Token::Kind::separator;
            token.after = {token.at.line, token.at.column + 1};
        }
        return token;
    }
    void take() { in_.advance(); }

private:
    // At the file's first byte, the first of a byte-order mark: reads on for
    // as long as the bytes match, to tell whether the whole mark is there.
    // asciiflip itself reads nothing after that first byte.
    bool readRestOfByteOrderMark()
    {
        for (std::size_t i = 1; i < byteOrderMark.size(); ++i) {
            in_.advance();
            if (in_.byte() != byteOrderMark.at(i)) {
                return false;
            }
        }
        return true;
    }

    Input in_;
};

// Whether the separator was the first byte of the number after it, a digit
// or a sign taken from the start of `number`, which asciiflip reads without it.
bool takesStartOf(const Token &separator, const Token &number)
{
    return separator.is(Token::Kind::separator) &&
           (isDigit(separator.byte) || isSign(separator.byte)) && number.is(Token::Kind::number) &&
           number.at == separator.after && isDigit(number.text.front());
}

// How the summary counts a kind: "1 missing comma", "2 missing commas".
struct KindName {
    Kind kind;
    const char *one;
    const char *many;
};

constexpr std::array<KindName, 11> kindNames{{
    {Kind::missingComma, "missing comma", "missing commas"},
    {Kind::leftover, "leftover of a number after a missing comma",
     "leftovers of numbers after missing commas"},
    {Kind::unprintable, "code that is not a printable character",
     "codes that are not printable characters"},
    {Kind::outsideAByte, "code outside 0 to 255", "codes outside 0 to 255"},
    {Kind::otherSeparator, "separator that is not a comma", "separators that are not commas"},
    {Kind::noNumber, "place with no number", "places with no number"},
    {Kind::beyondInt, "number beyond a 32-bit int", "numbers beyond a 32-bit int"},
    {Kind::endsEarly, "early end of the file", "early ends of the file"},
    {Kind::textAfter, "text after the last entry", "texts after the last entry"},
    {Kind::entriesAfter, "count of entries after the last one",
     "counts of entries after the last one"},
    {Kind::lineOfASlip, "line with an entry more or fewer than the others",
     "lines with an entry more or fewer than the others"},
}};

// Explains what the reader reads, a token at a time with one of look-ahead:
// a finding for each place where the file departs from a well-formed one,
// each made whole once.
class Explainer {
public:
    explicit Explainer(std::FILE *file) : in_(file) {}

    Reading run()
    {
        const int slip = explainEntries();
        noteLineOfTheSlip(slip);
        return {std::move(findings_), std::move(cells_), in_.error()};
    }

private:
    // Holds how many entries a line of the file holds, and the first of them.
    struct Line {
        int entries = 0;
        int first = 0;
    };

    void note(Position at, int entry, Kind kind, const std::string &message)
    {
        findings_.push_back({at, entry, kind, message});
    }

    // The entries, as asciiflip reads them, and what follows them. Gives
    // -1 when the file ends one entry short, 1 when it holds one entry more,
    // both with every byte read; else 0.
    int explainEntries()
    {
        Token separator;  // the one before the entry's number, none before the first
        Token number = in_.number();
        for (int entry = 1;; ++entry) {
            if (number.is(Token::Kind::end)) {
                return fileEnds(entry - 1, number.at);
            }
            if (number.is(Token::Kind::noNumber)) {
                noNumber(entry, number, separator);
                return 0;
            }
            countOnItsLine(entry, number);
            explainCode(entry, number, separator);
            if (number.beyondInt) {
                return 0;
            }
            if (entry == entries) {
                return explainWhatFollows();
            }
            separator = in_.separator();
            if (separator.is(Token::Kind::end)) {
                return fileEnds(entry, separator.at);
            }
            in_.take();
            Token next = in_.number();
            explainSeparator(entry, number, separator, next);
            number = std::move(next);
        }
    }

    void countOnItsLine(int entry, const Token &number)
    {
        // Entries come in the order of their lines.
        if (lines_.empty() || lines_.back().first != number.at.line) {
            lines_.emplace_back(number.at.line, Line());
        }
        Line &line = lines_.back().second;
        line.first = line.entries == 0 ? entry : line.first;
        ++line.entries;
    }

    // The entry's code; `separator` is the one before it.
    void explainCode(int entry, const Token &number, const Token &separator)
    {
        const bool leftover = takesStartOf(separator, number);
        if (number.beyondInt) {
            const bool large = number.value > 0;
            note(number.at, entry, leftover ? Kind::leftover : Kind::beyondInt,
                 std::string(leftover ? "what is left of the next number after the missing comma"
                                      : "the number") +
                     " is too " + (large ? "large" : "small") +
                     " for a 32-bit int; asciiflip reads the rest of its digits, then nothing "
                     "more, so " +
                     cellsFrom(entry, "holds ", "hold ") + cell(large ? byteValues - 1 : 0));
            return;
        }
        const int byte = lowByte(number.value);
        lastCode_ = byte;
        cells_ += static_cast<char>(byte);
        if (isPrintable(number.value)) {
            return;
        }
        const std::string code = std::to_string(number.value);
        const std::string what =
            leftover ? "what is left of " + std::string(1, static_cast<char>(separator.byte)) +
                           number.text + " after the missing comma, code " + code + ","
                     : "code " + code;
        const Kind kind = leftover ? Kind::leftover : Kind::unprintable;
        if (number.value != byte) {
            std::string message =
                what + " is outside 0 to 255; the cell holds its low 8 bits, " + cell(byte);
            if (!isPrintable(byte)) {
                message += ", which asciiflip writes as it is" + effectOf(byte);
            }
            note(number.at, entry, leftover ? Kind::leftover : Kind::outsideAByte, message);
        } else if (byte >= 0x80) {
            note(number.at, entry, kind,
                 what + " is not ASCII; asciiflip writes the byte as it is");
        } else {
            note(number.at, entry, kind,
                 what + " is " + nameOf(byte) +
                     ", not a printable character; asciiflip writes it as it is" + effectOf(byte));
        }
    }

    // Where a number should start but none does; `separator` is the one before.
    void noNumber(int entry, const Token &token, const Token &separator)
    {
        std::string what = quote(token.byte);
        if (isSign(token.byte)) {
            what += " with no digit after it";
        } else if (token.byte == ',' && separator.is(Token::Kind::separator) &&
                   separator.byte == ',') {
            what = "a second comma";
        } else if (token.byteOrderMark) {
            what = "a byte-order mark";
        }
        note(token.at, entry, Kind::noNumber,
             what + " where a number should start; asciiflip reads nothing more, so " +
                 cellsFrom(entry, "is the zero byte", "are zero bytes"));
    }

    // The separator after the entry's number, told by the number that follows.
    void explainSeparator(int entry, const Token &number, const Token &separator, const Token &next)
    {
        if (separator.byte == ',') {
            return;
        }
        if (!isDigit(separator.byte) && !isSign(separator.byte)) {
            note(separator.at, entry, Kind::otherSeparator,
                 "the separator is " + quote(separator.byte) +
                     ", not a comma; asciiflip skips it all the same");
            return;
        }
        // A digit or a sign, taken from the start of the next number: the
        // comma is missing right after the code.
        std::string taken = "no comma after the code; asciiflip takes " + quote(separator.byte);
        if (separator.at != number.after) {
            taken += " at " + placeOf(separator.at);
        }
        const bool restFollows = takesStartOf(separator, next);
        std::string message;
        if (isDigit(separator.byte) && restFollows) {
            message = taken + ", the first digit of the next number, as the separator, and reads "
                              "the rest of that number as the next entry";
        } else if (isDigit(separator.byte)) {
            message = taken + ", which is all of the next number, as the separator; that number "
                              "is lost";
            if (next.is(Token::Kind::number)) {
                message += ", and the rest of the file is read out of step, one cell early";
            }
        } else if (restFollows) {
            message = taken + ", the sign of the next number, as the separator, and reads that "
                              "number without it";
        } else {
            message = taken + " as the separator";
        }
        note(number.after, entry, Kind::missingComma, message);
    }

    // The file ends after `held` entries, at `at`: the rest repeat the last
    // code, or are zero bytes when there was none. -1 when one entry is
    // missing, else 0.
    int fileEnds(int held, Position at)
    {
        const int entry = held + 1;
        if (held == 0) {
            note(at, entry, Kind::endsEarly,
                 "the file ends before the first entry; all " + std::to_string(entries) +
                     " cells are zero bytes");
            return 0;
        }
        note(at, entry, Kind::endsEarly,
             "the file ends after " + std::to_string(held) + " of the " + std::to_string(entries) +
                 " entries; " + cellsFrom(entry, "repeats", "repeat") + " the last cell, " +
                 cell(lastCode_));
        return held == entries - 1 ? -1 : 0;
    }

    // After the last entry asciiflip reads nothing more than its comma. The
    // entries that follow it are counted, each a number and a comma or the
    // end of the file, up to as many as the picture holds; anything else is
    // text. 1 when exactly one entry follows and nothing but its comma and
    // whitespace after it; else 0.
    int explainWhatFollows()
    {
        // The comma after the last entry may be left out.
        if (in_.separator().byte == ',') {
            in_.take();
        }
        Token token = in_.number();
        if (token.is(Token::Kind::end)) {
            return 0;
        }
        if (!token.is(Token::Kind::number)) {
            note(token.at, entries, Kind::textAfter,
                 "text after the last entry, which asciiflip ignores");
            return 0;
        }
        const Position start = token.at;
        int more = 0;
        bool toTheEnd = false;
        while (token.is(Token::Kind::number)) {
            countOnItsLine(entries + ++more, token);
            // Nothing after as many entries as the picture holds is read.
            if (more == entries) {
                break;
            }
            const Token separator = in_.separator();
            toTheEnd = separator.is(Token::Kind::end);
            if (separator.byte != ',') {
                break;
            }
            in_.take();
            token = in_.number();
            toTheEnd = token.is(Token::Kind::end);
        }
        const std::string counted =
            more == entries ? "at least " + std::to_string(more) + " more entries"
                            : count(static_cast<std::size_t>(more), "more entry", "more entries");
        note(start, entries, Kind::entriesAfter,
             counted + (more == 1 ? " follows" : " follow") +
                 " the last one: " + (more == 1 ? "an entry was" : "as many were") +
                 " added somewhere before, so every cell after " +
                 (more == 1 ? "it shows its neighbour's code"
                            : "them shows the code of a cell before it"));
        return more == 1 && toTheEnd ? 1 : 0;
    }

    // Where every line that holds an entry but one holds the same number of
    // them, and that one holds one more (`slip` 1) or one fewer (-1), the
    // slip is in that line. Other layouts tell nothing.
    void noteLineOfTheSlip(int slip)
    {
        if (slip == 0 || lines_.size() < 3) {
            return;
        }
        // The number that most lines hold is that of the first two that agree.
        const auto first = lines_.begin();
        const auto second = std::next(first);
        const int usual = first->second.entries == second->second.entries
                              ? first->second.entries
                              : std::next(second)->second.entries;
        const auto unusual = [usual](const auto &line) { return line.second.entries != usual; };
        const auto odd = std::find_if(lines_.begin(), lines_.end(), unusual);
        const bool oneOdd = odd != lines_.end() && odd->second.entries == usual + slip &&
                            std::count_if(lines_.begin(), lines_.end(), unusual) == 1;
        if (!oneOdd) {
            return;
        }
        // Every other finding was made as the file was read, and so stands
        // in the order of the file; this one goes in at its place.
        const Position at{odd->first, 1};
        const auto place =
            std::upper_bound(findings_.begin(), findings_.end(), at,
                             [](const Position &p, const Finding &f) { return p < f.position; });
        findings_.insert(
            place, {at, std::min(odd->second.first, entries), Kind::lineOfASlip,
                    "line " + std::to_string(odd->first) + " holds " +
                        count(static_cast<std::size_t>(odd->second.entries), "entry", "entries") +
                        ", the others " + std::to_string(usual) + ": the entry " +
                        (slip > 0 ? "added" : "missing") + " is in this line"});
    }

    Reader in_;
    std::vector<Finding> findings_;
    std::string cells_;
    int lastCode_ = 0;  // what the cells after the last entry read repeat
    // By line number, those that hold an entry.
    std::vector<std::pair<std::uint64_t, Line>> lines_;
};

}  // namespace

Reading read(std::FILE *file)
{
    return Explainer(file).run();
}

std::string reportOf(const std::string &fileName, const std::vector<Finding> &findings)
{
    std::string report;
    for (const Finding &finding : findings) {
        report += fileName + ":" + placeOf(finding.position) + ": " + entryName(finding.entry) +
                  ": " + finding.message + "\n";
    }
    return report;
}

// Kinds found as often are named in the order of kindNames.
std::string summaryOf(const std::vector<Finding> &findings)
{
    struct Count {
        std::size_t n;
        std::size_t order;
    };
    std::vector<Count> counts;
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        const Kind kind = kindNames.at(i).kind;
        const auto n = static_cast<std::size_t>(std::count_if(
            findings.begin(), findings.end(), [kind](const Finding &f) { return f.kind == kind; }));
        if (n > 0) {
            counts.push_back({n, i});
        }
    }
    std::sort(counts.begin(), counts.end(), [](const Count &a, const Count &b) {
        return a.n != b.n ? a.n > b.n : a.order < b.order;
    });
    std::string summary = count(findings.size(), "finding", "findings") + ":";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const KindName &name = kindNames.at(counts[i].order);
        summary += (i == 0 ? " " : ", ") + count(counts[i].n, name.one, name.many);
    }
    return summary;
}

}  // namespace picture
