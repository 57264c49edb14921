#include "picture_file.hpp"

#include "tool.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace picture {

namespace {

constexpr std::int64_t intMax = std::numeric_limits<int>::max();
constexpr std::int64_t intMin = std::numeric_limits<int>::min();
constexpr int byteValues = 256;
// The UTF-8 byte-order mark, which some editors put at the start of a file.
constexpr std::array<int, 3> byteOrderMark{0xef, 0xbb, 0xbf};

}  // namespace

bool isBeyondInt(std::int64_t code)
{
    return code > intMax || code < intMin;
}

int lowByte(std::int64_t code)
{
    if (isBeyondInt(code)) {
        return code > 0 ? byteValues - 1 : 0;
    }
    return static_cast<int>((code % byteValues + byteValues) % byteValues);
}

namespace {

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

// How many entries a line of the file holds, and which is its first.
struct LineCount {
    std::uint64_t line;
    int entries;
    int firstEntry;
};

// Walks the entries as asciiflip reads them, a token at a time with one of
// look-ahead, and on to where asciiflip-check(1) says. It fills the cells
// as asciiflip leaves them, counts the entries of each line, and notes a
// finding, as facts, at each place where the file departs from a
// well-formed one, in the order of the file.
class Walk {
public:
    explicit Walk(std::FILE *file) : in_(file) {}

    // Walks the whole way. Gives whether the file held an entry more than
    // the picture, or one fewer, with every byte of it read; else
    // Slip::none.
    Slip run()
    {
        const Slip slip = walkEntries();
        cells_.resize(entries, cells_.empty() ? '\0' : cells_.back());
        return slip;
    }

    [[nodiscard]] int readError() const { return in_.error(); }
    [[nodiscard]] const std::vector<LineCount> &lines() const { return lines_; }
    std::vector<Finding> takeFindings() { return std::move(findings_); }
    std::string takeCells() { return std::move(cells_); }

private:
    template <typename Facts> void note(Position at, int entry, Facts facts, int lastEntry = 0)
    {
        findings_.push_back({at, entry, std::max(entry, lastEntry), Detail(std::move(facts))});
    }

    // The next cell; run() gives those after the last one read.
    void fill(int byte) { cells_ += static_cast<char>(byte); }

    Slip walkEntries()
    {
        Token separator;  // the one before the entry's number, none before the first
        Token number = in_.number();
        for (int entry = 1;; ++entry) {
            if (number.is(Token::Kind::end)) {
                return fileEnds(entry - 1, number.at);
            }
            if (number.is(Token::Kind::noNumber)) {
                noNumber(entry, number, separator);
                return Slip::none;
            }
            countOnItsLine(entry, number);
            code(entry, number, separator);
            if (isBeyondInt(number.value)) {
                return Slip::none;
            }
            if (entry == entries) {
                return whatFollows();
            }
            separator = in_.separator();
            if (separator.is(Token::Kind::end)) {
                return fileEnds(entry, separator.at);
            }
            in_.take();
            Token next = in_.number();
            separatorBefore(next, entry, number, separator);
            number = std::move(next);
        }
    }

    void countOnItsLine(int entry, const Token &number)
    {
        // Entries come in the order of their lines.
        if (lines_.empty() || lines_.back().line != number.at.line) {
            lines_.push_back({number.at.line, 0, entry});
        }
        ++lines_.back().entries;
    }

    // The entry's code; `separator` is the one before it.
    void code(int entry, const Token &number, const Token &separator)
    {
        fill(lowByte(number.value));
        const bool leftover = takesStartOf(separator, number);
        if (tool::isPrintable(number.value)) {
            return;
        }
        Code found{number.value, leftover};
        if (leftover) {
            found.wholeNumber = static_cast<char>(separator.byte) + number.text;
        }
        note(number.at, entry, found);
    }

    // Where a number should start but none does; `separator` is the one before.
    void noNumber(int entry, const Token &token, const Token &separator)
    {
        NoNumber::What what = NoNumber::What::byte;
        if (isSign(token.byte)) {
            what = NoNumber::What::loneSign;
        } else if (token.byte == ',' && separator.is(Token::Kind::separator) &&
                   separator.byte == ',') {
            what = NoNumber::What::secondComma;
        } else if (token.byteOrderMark) {
            what = NoNumber::What::byteOrderMark;
        }
        fill(0);
        note(token.at, entry, NoNumber{token.byte, what});
    }

    // The separator after the entry's number, told by the number `next`
    // that follows it.
    void separatorBefore(const Token &next, int entry, const Token &number, const Token &separator)
    {
        if (separator.byte == ',') {
            return;
        }
        if (!isDigit(separator.byte) && !isSign(separator.byte)) {
            note(separator.at, entry, OtherSeparator{separator.byte});
            return;
        }
        // A digit or a sign, taken from the start of the next number: the
        // comma is missing right after the code, and the next cell is read
        // without that byte.
        note(number.after, entry,
             MissingComma{separator.byte, separator.at, takesStartOf(separator, next),
                          next.is(Token::Kind::number)},
             entry + 1);
    }

    // The file ends after `held` entries, at `at`: the rest repeat the last
    // code, or are zero bytes when there was none.
    Slip fileEnds(int held, Position at)
    {
        const int lastCode = cells_.empty() ? 0 : static_cast<unsigned char>(cells_.back());
        note(at, held + 1, EarlyEnd{held, lastCode});
        return held == entries - 1 ? Slip::entryMissing : Slip::none;
    }

    // After the last entry asciiflip reads nothing more than its comma. The
    // entries that follow it are counted, each a number and a comma or the
    // end of the file, up to as many as the picture holds; anything else is
    // text. One entry more is a slip only with nothing but its comma and
    // whitespace after it.
    Slip whatFollows()
    {
        // The comma after the last entry may be left out.
        if (in_.separator().byte == ',') {
            in_.take();
        }
        Token token = in_.number();
        if (token.is(Token::Kind::end)) {
            return Slip::none;
        }
        if (!token.is(Token::Kind::number)) {
            note(token.at, entries, TextAfter{});
            return Slip::none;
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
        note(start, entries, EntriesAfter{more, more == entries});
        return more == 1 && toTheEnd ? Slip::entryAdded : Slip::none;
    }

    Reader in_;
    std::vector<Finding> findings_;
    std::string cells_;
    std::vector<LineCount> lines_;  // those that hold an entry, in the order of the file
};

// Where every line that holds an entry holds the same number of them but
// one, which holds one more when an entry was added, or one fewer when one
// is missing, and there are three such lines or more, the slip is in that
// line. Other layouts tell nothing.
std::optional<Finding> lineOfTheSlip(const std::vector<LineCount> &lines, Slip slip)
{
    if (slip == Slip::none || lines.size() < 3) {
        return std::nullopt;
    }
    // The number that most lines hold is that of the first two that agree.
    const int usual = lines[0].entries == lines[1].entries ? lines[0].entries : lines[2].entries;
    const auto unusual = [usual](const LineCount &line) { return line.entries != usual; };
    const auto odd = std::find_if(lines.begin(), lines.end(), unusual);
    const int expected = usual + (slip == Slip::entryAdded ? 1 : -1);
    if (odd == lines.end() || odd->entries != expected ||
        std::count_if(lines.begin(), lines.end(), unusual) != 1) {
        return std::nullopt;
    }
    const int entry = std::min(odd->firstEntry, entries);
    return Finding{{odd->line, 1}, entry, entry, LineOfASlip{odd->line, odd->entries, usual, slip}};
}

Kind kindOf(const Code &code)
{
    if (code.afterMissingComma) {
        return Kind::leftover;
    }
    if (isBeyondInt(code.value)) {
        return Kind::beyondInt;
    }
    return code.value == lowByte(code.value) ? Kind::unprintable : Kind::outsideAByte;
}

// The other details are of one kind each.
template <typename Facts> Kind kindOf(const Facts & /*facts*/)
{
    return Facts::kind;
}

}  // namespace

Cell cellOf(int entry)
{
    return {((entry - 1) / columns) + 1, ((entry - 1) % columns) + 1};
}

Kind Finding::kind() const
{
    return std::visit([](const auto &facts) { return kindOf(facts); }, detail);
}

Reading read(std::FILE *file)
{
    Walk walk(file);
    const Slip slip = walk.run();
    Reading reading{walk.takeFindings(), walk.takeCells(), walk.readError()};
    // Every other finding was made as the file was read, and so stands in
    // the order of the file; this one goes in at its place.
    if (const std::optional<Finding> line = lineOfTheSlip(walk.lines(), slip)) {
        const auto place = std::upper_bound(
            reading.findings.begin(), reading.findings.end(), line->at,
            [](const Position &at, const Finding &finding) { return at < finding.at; });
        reading.findings.insert(place, *line);
    }
    return reading;
}

Reading readNamed(const std::string &name)
{
    if (name == "-") {
        Reading reading = read(stdin);
        // Where it can seek, the offset goes back to just after the last
        // byte read, from where the buffer read ahead.
        std::fflush(stdin);
        return reading;
    }
    errno = 0;
    std::FILE *file = std::fopen(name.c_str(), "rbe");
    if (file == nullptr) {
        Reading unread;
        unread.readError = errno != 0 ? errno : EIO;
        return unread;
    }
    Reading reading = read(file);
    std::fclose(file);
    return reading;
}

}  // namespace picture
