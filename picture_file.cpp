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

bool isBeyondInt(std::int64_t value)
{
    return value > intMax || value < intMin;
}

// The byte a cell holds for a code: its low 8 bits, or, beyond an int,
// those of the int's limit that asciiflip reads in its place.
int lowByte(std::int64_t code)
{
    if (isBeyondInt(code)) {
        return code > 0 ? byteValues - 1 : 0;
    }
    return static_cast<int>((code % byteValues + byteValues) % byteValues);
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
            if (number.beyondInt) {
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

// The words for the findings. Each detail has its own, drawn from its
// facts and from the finding's entry and place.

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
    return std::to_string(byte) + " (" +
           (tool::isPrintable(byte) ? tool::quote(byte) : tool::nameOf(byte)) + ")";
}

// "6:1"
std::string placeOf(Position at)
{
    return std::to_string(at.line) + ":" + std::to_string(at.column);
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

std::string wordsFor(const Code &code, const Finding &finding)
{
    if (isBeyondInt(code.value)) {
        const bool large = code.value > 0;
        return std::string(code.afterMissingComma
                               ? "what is left of the next number after the missing comma"
                               : "the number") +
               " is too " + (large ? "large" : "small") +
               " for a 32-bit int; asciiflip reads the rest of its digits, then nothing more, "
               "so " +
               cellsFrom(finding.entry, "holds ", "hold ") + cell(lowByte(code.value));
    }
    const std::string value = std::to_string(code.value);
    const std::string what = code.afterMissingComma
                                 ? "what is left of " + code.wholeNumber +
                                       " after the missing comma, code " + value + ","
                                 : "code " + value;
    const int byte = lowByte(code.value);
    if (code.value != byte) {
        std::string words =
            what + " is outside 0 to 255; the cell holds its low 8 bits, " + cell(byte);
        if (!tool::isPrintable(byte)) {
            words += ", which asciiflip writes as it is" + effectOf(byte);
        }
        return words;
    }
    if (byte >= 0x80) {
        return what + " is not ASCII; asciiflip writes the byte as it is";
    }
    return what + " is " + tool::nameOf(byte) +
           ", not a printable character; asciiflip writes it as it is" + effectOf(byte);
}

std::string wordsFor(const OtherSeparator &separator, const Finding & /*finding*/)
{
    return "the separator is " + tool::quote(separator.byte) +
           ", not a comma; asciiflip skips it all the same";
}

std::string wordsFor(const MissingComma &comma, const Finding &finding)
{
    std::string taken = "no comma after the code; asciiflip takes " + tool::quote(comma.taken);
    if (comma.takenAt != finding.at) {
        taken += " at " + placeOf(comma.takenAt);
    }
    if (isSign(comma.taken)) {
        return taken + (comma.restFollows ? ", the sign of the next number, as the separator, "
                                            "and reads that number without it"
                                          : " as the separator");
    }
    if (comma.restFollows) {
        return taken + ", the first digit of the next number, as the separator, and reads the "
                       "rest of that number as the next entry";
    }
    return taken + ", which is all of the next number, as the separator; that number is lost" +
           (comma.numberAfter ? ", and the rest of the file is read out of step, one cell early"
                              : "");
}

std::string wordsFor(const NoNumber &none, const Finding &finding)
{
    std::string what = tool::quote(none.byte);
    switch (none.what) {
    case NoNumber::What::byte:
        break;
    case NoNumber::What::loneSign:
        what += " with no digit after it";
        break;
    case NoNumber::What::secondComma:
        what = "a second comma";
        break;
    case NoNumber::What::byteOrderMark:
        what = "a byte-order mark";
        break;
    }
    return what + " where a number should start; asciiflip reads nothing more, so " +
           cellsFrom(finding.entry, "is the zero byte", "are zero bytes");
}

std::string wordsFor(const EarlyEnd &end, const Finding &finding)
{
    if (end.held == 0) {
        return "the file ends before the first entry; all " + std::to_string(entries) +
               " cells are zero bytes";
    }
    return "the file ends after " + std::to_string(end.held) + " of the " +
           std::to_string(entries) + " entries; " + cellsFrom(finding.entry, "repeats", "repeat") +
           " the last cell, " + cell(end.lastCode);
}

std::string wordsFor(const TextAfter & /*text*/, const Finding & /*finding*/)
{
    return "text after the last entry, which asciiflip ignores";
}

std::string wordsFor(const EntriesAfter &after, const Finding & /*finding*/)
{
    const bool one = after.count == 1;
    const std::string counted =
        after.atLeast ? "at least " + std::to_string(after.count) + " more entries"
                      : count(static_cast<std::size_t>(after.count), "more entry", "more entries");
    return counted + (one ? " follows" : " follow") +
           " the last one: " + (one ? "an entry was" : "as many were") +
           " added somewhere before, so every cell after " +
           (one ? "it shows its neighbour's code" : "them shows the code of a cell before it");
}

std::string wordsFor(const LineOfASlip &line, const Finding & /*finding*/)
{
    return "line " + std::to_string(line.line) + " holds " +
           count(static_cast<std::size_t>(line.entries), "entry", "entries") + ", the others " +
           std::to_string(line.usual) + ": the entry " +
           (line.slip == Slip::entryAdded ? "added" : "missing") + " is in this line";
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

std::string messageOf(const Finding &finding)
{
    return std::visit([&finding](const auto &facts) { return wordsFor(facts, finding); },
                      finding.detail);
}

std::string reportOf(const std::string &fileName, const std::vector<Finding> &findings)
{
    std::string report;
    for (const Finding &finding : findings) {
        const Cell at = cellOf(finding.entry);
        report += fileName + ":" + placeOf(finding.at) + ": entry " +
                  std::to_string(finding.entry) + " (row " + std::to_string(at.row) + ", column " +
                  std::to_string(at.column) + "): " + messageOf(finding) + "\n";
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
        const auto n = static_cast<std::size_t>(
            std::count_if(findings.begin(), findings.end(),
                          [kind](const Finding &finding) { return finding.kind() == kind; }));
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

bool writeReport(int fd, const std::string &fileName, const std::vector<Finding> &findings)
{
    if (!tool::writeAll(fd, reportOf(fileName, findings))) {
        return false;
    }
    if (findings.size() > 1) {
        tool::complain(fileName + ": " + summaryOf(findings));
    }
    return true;
}

}  // namespace picture
