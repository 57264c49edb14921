#include "picture_file.hpp"

#include "picture_slips.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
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

bool isPrintable(std::int64_t code)
{
    return code >= ' ' && code <= '~';
}

bool isSpace(int byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool isDigit(int byte)
{
    return byte >= '0' && byte <= '9';
}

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

bool isSign(int c)
{
    return c == '-' || c == '+';
}

// What stands past bytes in hand that end before the file does.
constexpr int unknownByte = EOF - 1;

// The file's bytes: read from a descriptor as far as the reading asks,
// and kept, or in hand.
class Source {
public:
    explicit Source(int fd) : fd_(fd) {}
    Source(std::string bytes, bool complete) : bytes_(std::move(bytes)), complete_(complete) {}

    // The byte at this offset: EOF at the end of the file and after a read
    // error, `unknownByte` past bytes in hand that are not all of it.
    int at(std::size_t offset)
    {
        while (offset >= bytes_.size()) {
            if (complete_ || error_ != 0) {
                return EOF;
            }
            if (fd_ < 0) {
                return unknownByte;
            }
            readMore();
        }
        return static_cast<unsigned char>(bytes_[offset]);
    }

    // Reads on to the end of the file, or until it holds `most` bytes.
    void readRest(std::size_t most)
    {
        while (fd_ >= 0 && !complete_ && error_ == 0 && bytes_.size() < most) {
            readMore();
        }
    }

    [[nodiscard]] int error() const { return error_; }
    [[nodiscard]] bool complete() const { return complete_; }
    [[nodiscard]] std::size_t size() const { return bytes_.size(); }
    std::string takeBytes() { return std::move(bytes_); }

private:
    void readMore()
    {
        std::array<char, 4096> buffer{};
        ssize_t n = 0;
        do {
            n = ::read(fd_, buffer.data(), buffer.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            error_ = errno;
        } else if (n == 0) {
            complete_ = true;
        } else {
            bytes_.append(buffer.data(), static_cast<std::size_t>(n));
        }
    }

    std::string bytes_;
    bool complete_ = false;
    int fd_ = -1;
    int error_ = 0;
};

// The file's bytes one at a time, with the place of each.
class Input {
public:
    explicit Input(Source &source) : source_(source) { byte_ = source_.at(0); }

    // The byte at the position, EOF at the end or after a read error, or
    // `unknownByte`.
    [[nodiscard]] int byte() const { return byte_; }
    [[nodiscard]] Position position() const { return position_; }
    // Where the end of the file is reported: at the end of its last line,
    // the line feed that ends it, not on a line after it.
    [[nodiscard]] Position endOfLastLine() const
    {
        return position_.column == 1 && position_.offset > 0 ? lastLineFeed_ : position_;
    }
    // How many bytes the reading has taken a look at.
    [[nodiscard]] std::size_t looked() const
    {
        return static_cast<std::size_t>(position_.offset) + (byte_ >= 0 ? 1 : 0);
    }

    void advance()
    {
        if (byte_ < 0) {
            return;
        }
        if (byte_ == '\n') {
            lastLineFeed_ = position_;
            ++position_.line;
            position_.column = 1;
        } else {
            ++position_.column;
        }
        ++position_.offset;
        byte_ = source_.at(static_cast<std::size_t>(position_.offset));
    }

    void skipSpace()
    {
        while (isSpace(byte_)) {
            advance();
        }
    }

private:
    Source &source_;
    int byte_ = EOF;
    Position position_;
    Position lastLineFeed_;
};

// What stands where asciiflip reads a number or a separator.
struct Token {
    // unknown: past bytes in hand that are not all of the file, where
    // what the file holds cannot be told.
    enum class Kind { end, number, noNumber, separator, unknown };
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
    explicit Reader(Source &source) : in_(source) {}

    [[nodiscard]] const Input &input() const { return in_; }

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
        if (token.byte == unknownByte || in_.byte() == unknownByte) {
            token.kind = Token::Kind::unknown;
            return token;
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
        // Its digits may go on past the bytes in hand.
        token.kind = in_.byte() == unknownByte ? Token::Kind::unknown : Token::Kind::number;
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
        if (token.byte == unknownByte) {
            token.kind = Token::Kind::unknown;
        } else if (token.byte != EOF) {
            token.kind = Token::Kind::separator;
            token.after = {token.at.line, token.at.column + 1, token.at.offset + 1};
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
    Position start;  // of the line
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
    // Findings of a place before the offset `from` are not noted.
    Walk(Source &source, std::uint64_t from) : in_(source), from_(from) {}

    // Walks the whole way. Gives whether the file held an entry more than
    // the picture, or one fewer, with every byte of it read; else
    // Slip::none.
    Slip run()
    {
        const Slip slip = walkEntries();
        cells_.resize(entries, cells_.empty() ? '\0' : cells_.back());
        return slip;
    }

    [[nodiscard]] const std::vector<LineCount> &lines() const { return lines_; }
    [[nodiscard]] std::size_t looked() const { return in_.input().looked(); }
    std::vector<Finding> takeFindings() { return std::move(findings_); }
    std::string takeCells() { return std::move(cells_); }

private:
    template <typename Facts> void note(Position at, int entry, Facts facts, int lastEntry = 0)
    {
        constexpr bool ofAPlace =
            std::is_same_v<Facts, Code> || std::is_same_v<Facts, OtherSeparator> ||
            std::is_same_v<Facts, MissingComma> || std::is_same_v<Facts, NoNumber>;
        if (ofAPlace && at.offset < from_) {
            return;
        }
        findings_.push_back({at, entry, std::max(entry, lastEntry), Detail(std::move(facts))});
    }

    // The next cell; run() gives those after the last one read.
    void fill(int byte) { cells_ += static_cast<char>(byte); }

    Slip walkEntries()
    {
        Token separator;  // the one before the entry's number, none before the first
        Token number = in_.number();
        for (int entry = 1;; ++entry) {
            if (number.is(Token::Kind::unknown)) {
                return Slip::none;
            }
            if (number.is(Token::Kind::end)) {
                return fileEnds(entry - 1);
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
            if (separator.is(Token::Kind::unknown)) {
                return Slip::none;
            }
            if (separator.is(Token::Kind::end)) {
                return fileEnds(entry);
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
        if (lines_.empty() || lines_.back().start.line != number.at.line) {
            const Position start{number.at.line, 1, number.at.offset - (number.at.column - 1)};
            lines_.push_back({start, 0, entry});
        }
        ++lines_.back().entries;
    }

    // The entry's code; `separator` is the one before it.
    void code(int entry, const Token &number, const Token &separator)
    {
        fill(lowByte(number.value));
        const bool leftover = takesStartOf(separator, number);
        if (isPrintable(number.value)) {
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

    // The file ends after `held` entries: the rest repeat the last code, or
    // are zero bytes when there was none.
    Slip fileEnds(int held)
    {
        const int lastCode = cells_.empty() ? 0 : static_cast<unsigned char>(cells_.back());
        note(in_.input().endOfLastLine(), held + 1, EarlyEnd{held, lastCode});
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
        if (token.is(Token::Kind::end) || token.is(Token::Kind::unknown)) {
            return Slip::none;
        }
        if (!token.is(Token::Kind::number)) {
            note(token.at, entries, TextAfter{});
            return Slip::none;
        }
        const Position start = token.at;
        int more = 0;
        bool toTheEnd = false;
        bool cutShort = false;  // by the end of the bytes in hand
        while (token.is(Token::Kind::number)) {
            countOnItsLine(entries + ++more, token);
            // Nothing after as many entries as the picture holds is read.
            if (more == entries) {
                break;
            }
            const Token separator = in_.separator();
            toTheEnd = separator.is(Token::Kind::end);
            cutShort = separator.is(Token::Kind::unknown);
            if (separator.byte != ',') {
                break;
            }
            in_.take();
            token = in_.number();
            toTheEnd = token.is(Token::Kind::end);
            cutShort = token.is(Token::Kind::unknown);
        }
        note(start, entries, EntriesAfter{more, more == entries || cutShort});
        return more == 1 && toTheEnd ? Slip::entryAdded : Slip::none;
    }

    Reader in_;
    std::vector<Finding> findings_;
    std::string cells_;
    std::vector<LineCount> lines_;  // those that hold an entry, in the order of the file
    std::uint64_t from_;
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
    return Finding{odd->start, entry, entry,
                   LineOfASlip{odd->start.line, odd->entries, usual, slip}};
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

namespace {

// Reads the file as asciiflip does; `looked` is how many of its bytes
// that took a look at.
Reading readFrom(Source &source, std::size_t &looked, std::uint64_t from = 0)
{
    Walk walk(source, from);
    const Slip slip = walk.run();
    looked = walk.looked();
    Reading reading{walk.takeFindings(), walk.takeCells(), source.error(), {}, false};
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

}  // namespace

Reading read(int fd, Reach reach)
{
    Source source(fd);
    std::size_t looked = 0;
    Reading reading = readFrom(source, looked);
    struct stat st = {};
    if (reach == Reach::whole || (reach == Reach::toTellSlips && !reading.findings.empty() &&
                                  fstat(fd, &st) == 0 && S_ISREG(st.st_mode))) {
        source.readRest(largestWhole + 1);
    }
    reading.readError = source.error();
    reading.complete = source.complete();
    const std::size_t read = source.size();
    reading.bytes = source.takeBytes();
    if (reach != Reach::asAsciiflip && reading.readError == 0) {
        reading.findings = diagnosed(reading);
    }
    // Where it can seek, the offset goes back to just after the last byte
    // that the reading looked at, from wherever the reading read ahead.
    if (read > looked) {
        lseek(fd, -static_cast<off_t>(read - looked), SEEK_CUR);
    }
    return reading;
}

Reading read(std::string bytes, bool complete, std::uint64_t from)
{
    Source source(std::move(bytes), complete);
    std::size_t looked = 0;
    Reading reading = readFrom(source, looked, from);
    reading.complete = complete;
    reading.bytes = source.takeBytes();
    return reading;
}

}  // namespace picture
