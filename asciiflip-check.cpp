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

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace companion {
const char *const programName = "asciiflip-check";
}  // namespace companion

namespace {

using companion::complain;
using companion::departs;
using companion::nameOf;
using companion::quote;
using companion::trouble;

constexpr int rows = 18;
constexpr int columns = 49;
constexpr int entries = rows * columns;
constexpr std::int64_t intMax = std::numeric_limits<int>::max();
constexpr std::int64_t intMin = std::numeric_limits<int>::min();
constexpr int lastAscii = '\x7f';
constexpr int byteValues = 256;
constexpr int decimal = 10;
// The UTF-8 byte-order mark, which some editors put at the start of a file.
constexpr std::array<int, 3> byteOrderMark{0xef, 0xbb, 0xbf};

const char *const defaultFile = "elephantData.txt";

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

bool isPrintable(std::int64_t code)
{
    return code >= 0 && code <= lastAscii && companion::isPrintable(static_cast<int>(code));
}

// "1 missing comma", "881 missing commas".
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

// What a cell holds: "65 ('A')", or "10 (a line feed)".
std::string cell(int byte)
{
    return std::to_string(byte) + " (" + (isPrintable(byte) ? quote(byte) : nameOf(byte)) + ")";
}

// The low 8 bits of a number, which are what a cell keeps of it.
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

struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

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

// The kinds of finding, for the summary.
enum class Kind : std::uint8_t {
    missingComma,
    leftover,  // what is left of a number after a missing comma, when it is reported
    unprintable,
    outsideAByte,
    otherSeparator,
    noNumber,
    beyondInt,
    endsEarly,
    textAfter,
};

// How the summary counts a kind: "1 missing comma", "2 missing commas".
struct KindName {
    Kind kind;
    const char *one;
    const char *many;
};

constexpr std::array<KindName, 9> kindNames{{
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
}};

struct Finding {
    Position position;
    int entry;
    Kind kind;
    std::string message;
};

// "1762 findings: 881 missing commas, 881 leftovers of numbers after
// missing commas": the kinds from the most common, alike counts in the
// order of the list above.
std::string summaryOf(const std::vector<Finding> &findings)
{
    std::vector<std::pair<std::size_t, const KindName *>> counts;
    for (const KindName &name : kindNames) {
        const auto n = static_cast<std::size_t>(
            std::count_if(findings.begin(), findings.end(),
                          [&name](const Finding &f) { return f.kind == name.kind; }));
        if (n > 0) {
            counts.emplace_back(n, &name);
        }
    }
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::string summary = count(findings.size(), "finding", "findings") + ":";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        summary += (i == 0 ? " " : ", ") +
                   count(counts[i].first, counts[i].second->one, counts[i].second->many);
    }
    return summary;
}

// Reads the picture file as asciiflip does, and notes every departure.
class Checker {
public:
    explicit Checker(std::FILE *file) : in_(file) {}

    // After run(): the errno of a failed read, or 0.
    [[nodiscard]] int readError() const { return in_.error(); }

    std::vector<Finding> run()
    {
        for (int entry = 1; entry <= entries; ++entry) {
            if (!readCode(entry) || !readSeparator(entry)) {
                return findings_;
            }
        }
        // The last entry may go without its comma, so after it anything but
        // whitespace is text that asciiflip ignores, reported once.
        in_.skipSpace();
        if (in_.byte() != EOF) {
            note(in_.position(), entries, Kind::textAfter,
                 "text after the last entry, which asciiflip ignores");
        }
        return findings_;
    }

private:
    void note(Position at, int entry, Kind kind, const std::string &message)
    {
        findings_.push_back({at, entry, kind, message});
    }

    // The entry's number: an optional sign, then decimal digits. False when
    // asciiflip reads nothing after it.
    bool readCode(int entry)
    {
        in_.skipSpace();
        if (in_.byte() == EOF) {
            settleLostNumber(false);
            fileEnds(entry - 1);
            return false;
        }
        const Position start = in_.position();
        const int first = in_.byte();
        const bool negative = first == '-';
        if (isSign(first)) {
            in_.advance();
        }
        settleLostNumber(isDigit(in_.byte()));
        if (!isDigit(in_.byte())) {
            noNumber(entry, start, first);
            return false;
        }
        // The digits as written, for a message about what is left of a number.
        std::string digits;
        std::int64_t magnitude = 0;
        for (; isDigit(in_.byte()); in_.advance()) {
            if (takenFromNext_) {
                digits += static_cast<char>(in_.byte());
            }
            magnitude = magnitude * decimal + (in_.byte() - '0');
            // Past any int: no need to read the rest of it.
            if (magnitude > -intMin) {
                break;
            }
        }
        const std::int64_t code = negative ? -magnitude : magnitude;
        // After a missing comma that took the first byte of this number,
        // what asciiflip reads is what is left of it, and the message says so.
        const std::string leftOf =
            takenFromNext_ ? "what is left of " + (takenByte_ + digits) + " after the missing comma"
                           : "";
        takenFromNext_ = false;
        if (code > intMax || code < intMin) {
            const bool large = code > intMax;
            // Reading stopped inside the number, so the rest of it is not known.
            note(start, entry, leftOf.empty() ? Kind::beyondInt : Kind::leftover,
                 std::string(leftOf.empty()
                                 ? "the number"
                                 : "what is left of the next number after the missing comma") +
                     " is too " + (large ? "large" : "small") +
                     " for a 32-bit int; asciiflip reads nothing more, so " +
                     cellsFrom(entry, "holds ", "hold ") + cell(large ? byteValues - 1 : 0));
            return false;
        }
        checkCode(entry, start, code, leftOf);
        last_ = lowByte(code);
        return true;
    }

    // `leftOf` is empty, or says what the code is left of after a missing comma.
    void checkCode(int entry, Position at, std::int64_t code, const std::string &leftOf)
    {
        if (isPrintable(code)) {
            return;
        }
        const std::string number = leftOf.empty() ? "code " + std::to_string(code)
                                                  : leftOf + ", code " + std::to_string(code) + ",";
        const auto kind = [&leftOf](Kind plain) { return leftOf.empty() ? plain : Kind::leftover; };
        const int byte = lowByte(code);
        if (code != byte) {
            std::string message =
                number + " is outside 0 to 255; the cell holds its low 8 bits, " + cell(byte);
            if (!isPrintable(byte)) {
                message += ", which asciiflip writes as it is" + effectOf(byte);
            }
            note(at, entry, kind(Kind::outsideAByte), message);
        } else if (byte > lastAscii) {
            note(at, entry, kind(Kind::unprintable),
                 number + " is not ASCII; asciiflip writes the byte as it is");
        } else {
            note(at, entry, kind(Kind::unprintable),
                 number + " is " + nameOf(byte) +
                     ", not a printable character; asciiflip writes it as it is" + effectOf(byte));
        }
    }

    void noNumber(int entry, Position at, int first)
    {
        std::string what = quote(first);
        if (isSign(first)) {
            what += " with no digit after it";
        } else if (first == ',' && afterComma_) {
            what = "a second comma";
        } else if (first == byteOrderMark[0] && at.line == 1 && at.column == 1 &&
                   readRestOfByteOrderMark()) {
            what = "a byte-order mark";
        }
        note(at, entry, Kind::noNumber,
             what + " where a number should start; asciiflip reads nothing more, so " +
                 cellsFrom(entry, "is the zero byte", "are zero bytes"));
    }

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

    // The character after the number, whatever it is. False when the file
    // ends before it.
    bool readSeparator(int entry)
    {
        // A number that runs to the end of the file leaves nothing to read.
        in_.skipSpace();
        if (in_.byte() == EOF) {
            if (entry < entries) {
                fileEnds(entry);
            }
            return false;
        }
        const Position at = in_.position();
        const int separator = in_.byte();
        if (entry == entries && separator != ',') {
            // The last comma may be left out: what stands in its place is
            // text after the last entry, which run() reports.
            return true;
        }
        in_.advance();
        afterComma_ = separator == ',';
        if (separator == ',') {
            return true;
        }
        if (isDigit(separator) || isSign(separator)) {
            missingComma(entry, at, separator);
        } else {
            note(at, entry, Kind::otherSeparator,
                 "the separator is " + quote(separator) +
                     ", not a comma; asciiflip skips it all the same");
        }
        return true;
    }

    // A digit or a sign taken as the separator, from the start of the next
    // number: told by the byte after it, which asciiflip reads next anyway.
    void missingComma(int entry, Position at, int separator)
    {
        const bool restFollows = isDigit(in_.byte());
        const std::string taken = "no comma after the code; asciiflip takes " + quote(separator);
        std::string message;
        if (isDigit(separator) && restFollows) {
            message = taken + ", the first digit of the next number, as the separator, and reads "
                              "the rest of that number as the next entry";
        } else if (isDigit(separator)) {
            // Whether the file goes on out of step is told by the next entry.
            message = taken + ", which is all of the next number, as the separator; that number "
                              "is lost";
            lostNumber_ = findings_.size();
        } else if (restFollows) {
            message = taken + ", the sign of the next number, as the separator, and reads that "
                              "number without it";
        } else {
            message = taken + " as the separator";
        }
        note(at, entry, Kind::missingComma, message);
        takenFromNext_ = restFollows;
        takenByte_ = static_cast<char>(separator);
    }

    // After a number lost to a missing comma: says whether a number follows
    // it, which puts the rest of the file out of step.
    void settleLostNumber(bool numberFollows)
    {
        if (lostNumber_ == noLostNumber) {
            return;
        }
        if (numberFollows) {
            findings_.at(lostNumber_).message +=
                ", and the rest of the file is read out of step, one cell early";
        }
        lostNumber_ = noLostNumber;
    }

    // The file ends after `held` entries: the rest repeat the last code, or
    // are zero bytes when there was none.
    void fileEnds(int held)
    {
        const int entry = held + 1;
        if (held == 0) {
            note(in_.position(), entry, Kind::endsEarly,
                 "the file ends before the first entry; all " + std::to_string(entries) +
                     " cells are zero bytes");
            return;
        }
        note(in_.position(), entry, Kind::endsEarly,
             "the file ends after " + std::to_string(held) + " of the " + std::to_string(entries) +
                 " entries; " + cellsFrom(entry, "repeats", "repeat") + " the last cell, " +
                 cell(last_));
    }

    static constexpr std::size_t noLostNumber = std::numeric_limits<std::size_t>::max();

    Input in_;
    std::vector<Finding> findings_;
    int last_ = 0;
    bool afterComma_ = false;
    // The last separator was the start of the next number, and its rest follows.
    bool takenFromNext_ = false;
    char takenByte_ = '\0';
    // The finding of a number lost to a missing comma, until the next entry tells its effect.
    std::size_t lostNumber_ = noLostNumber;
};

struct FileCloser {
    void operator()(std::FILE *file) const
    {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr's deleter.
        static_cast<void>(std::fclose(file));
    }
};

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

// Checks one file, and writes what it finds.
int check(const std::string &fileName)
{
    const bool standardInput = fileName == "-";
    const std::string shownName = companion::inputName(fileName);
    std::unique_ptr<std::FILE, FileCloser> opened;
    if (!standardInput) {
        errno = 0;
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr owns and closes it.
        opened.reset(std::fopen(fileName.c_str(), "rb"));
        const int error = errno;
        if (!opened) {
            complain("cannot open " + shownName, error);
            return trouble;
        }
    }
    Checker checker(standardInput ? stdin : opened.get());
    const std::vector<Finding> findings = checker.run();
    // Nothing is written unless the whole file could be read.
    if (checker.readError() != 0) {
        complain("cannot read " + shownName, checker.readError());
        return trouble;
    }

    std::string report;
    for (const Finding &finding : findings) {
        report += shownName + ":" + std::to_string(finding.position.line) + ":" +
                  std::to_string(finding.position.column) + ": " + entryName(finding.entry) + ": " +
                  finding.message + "\n";
    }
    if (!companion::writeOut(report)) {
        return trouble;
    }
    if (findings.size() > 1) {
        complain(shownName + ": " + summaryOf(findings));
    }
    return findings.empty() ? companion::done : departs;
}

}  // namespace

int main(int argc, char *argv[])
{
    using companion::CommandLine;
    const CommandLine line = companion::readCommandLine(argc, argv, {}, 1);
    switch (line.action) {
    case CommandLine::Action::help:
    case CommandLine::Action::version:
        return companion::helpOrVersion(line.action, help);
    case CommandLine::Action::usageError:
        return companion::usageError(line.problem);
    case CommandLine::Action::run:
        break;
    }
    return check(line.operands.empty() ? defaultFile : line.operands.front());
}
