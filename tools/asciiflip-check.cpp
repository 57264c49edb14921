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
// the last entry may be left out.
//
// Exit status: 0 when there is nothing to report, 1 when something is
// reported, 2 when the file cannot be opened or read, or on a usage error.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int rows = 18;
constexpr int columns = 49;
constexpr int entries = rows * columns;
constexpr std::int64_t intMax = 2147483647;
constexpr std::int64_t intMin = -intMax - 1;
constexpr int firstPrintable = ' ';
constexpr int lastPrintable = '~';
constexpr int lastAscii = '\x7f';
constexpr int escape = '\x1b';
constexpr int byteValues = 256;
constexpr int decimal = 10;
// The UTF-8 byte-order mark, which some editors put at the start of a file.
constexpr std::array<int, 3> byteOrderMark{0xef, 0xbb, 0xbf};

const char *const program = "asciiflip-check";

// The exit statuses.
constexpr int wellFormed = 0;
constexpr int departs = 1;
constexpr int trouble = 2;

// Writes "asciiflip-check: WHAT[: REASON]" to standard error.
void complain(const std::string &what, int error = 0)
{
    std::string line = std::string(program) + ": " + what;
    if (error != 0) {
        line += ": " + std::generic_category().message(error);
    }
    line += '\n';
    // Nothing is left to tell if standard error fails too.
    static_cast<void>(std::fputs(line.c_str(), stderr));
}

bool isSpace(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool isPrintable(std::int64_t code)
{
    return code >= firstPrintable && code <= lastPrintable;
}

// What a byte that is not printable is, in words.
std::string nameOf(int byte)
{
    switch (byte) {
    case 0:
        return "the zero byte";
    case '\t':
        return "a tab";
    case '\n':
        return "a line feed";
    case '\r':
        return "a carriage return";
    case escape:
        return "the escape character";
    case lastAscii:
        return "the delete character";
    default:
        return byte < firstPrintable ? "a control character" : "not ASCII";
    }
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

// A byte of the file as a message quotes it: "'A'", or "byte 9 (a tab)".
std::string quote(int byte)
{
    if (isPrintable(byte)) {
        return std::string("'") + static_cast<char>(byte) + "'";
    }
    return "byte " + std::to_string(byte) + " (" + nameOf(byte) + ")";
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
        if (byte_ == EOF && std::ferror(file_) != 0) {
            error_ = errno != 0 ? errno : EIO;
        }
    }

    std::FILE *file_;
    int byte_ = EOF;
    int error_ = 0;
    Position position_;
};

struct Finding {
    Position position;
    std::string message;
};

// Reads the picture file as asciiflip does, and notes every departure.
class Checker {
public:
    explicit Checker(Input &input) : in_(input) {}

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
            note(in_.position(), entries, "text after the last entry, which asciiflip ignores");
        }
        return findings_;
    }

private:
    // "entry 5 (row 1, column 5)"
    static std::string name(int entry)
    {
        return "entry " + std::to_string(entry) + " (row " +
               std::to_string((entry - 1) / columns + 1) + ", column " +
               std::to_string((entry - 1) % columns + 1) + ")";
    }

    // "this cell and the 877 after it", "this cell" for the last.
    static std::string fromHere(int entry)
    {
        const int after = entries - entry;
        return after == 0 ? "this cell"
                          : "this cell and the " + std::to_string(after) + " after it";
    }

    void note(Position at, int entry, const std::string &message)
    {
        findings_.push_back({at, name(entry) + ": " + message});
    }

    // The entry's number: an optional sign, then decimal digits. False when
    // asciiflip reads nothing after it.
    bool readCode(int entry)
    {
        in_.skipSpace();
        if (in_.byte() == EOF) {
            fileEnds(entry - 1);
            return false;
        }
        const Position start = in_.position();
        const int first = in_.byte();
        const bool negative = first == '-';
        if (first == '-' || first == '+') {
            in_.advance();
        }
        if (!isDigit(in_.byte())) {
            noNumber(entry, start, first);
            return false;
        }
        std::int64_t magnitude = 0;
        for (; isDigit(in_.byte()); in_.advance()) {
            magnitude = magnitude * decimal + (in_.byte() - '0');
            // Past any int: no need to read the rest of it.
            if (magnitude > -intMin) {
                break;
            }
        }
        const std::int64_t code = negative ? -magnitude : magnitude;
        if (code > intMax || code < intMin) {
            const bool large = code > intMax;
            note(start, entry,
                 std::string("the number is too ") + (large ? "large" : "small") +
                     " for a 32-bit int; asciiflip reads nothing more, so " + fromHere(entry) +
                     (entry == entries ? " holds " : " hold ") + cell(large ? byteValues - 1 : 0));
            return false;
        }
        checkCode(entry, start, code);
        last_ = lowByte(code);
        return true;
    }

    void checkCode(int entry, Position at, std::int64_t code)
    {
        if (isPrintable(code)) {
            return;
        }
        const std::string number = "code " + std::to_string(code);
        const int byte = lowByte(code);
        if (code != byte) {
            std::string message =
                number + " is outside 0 to 255; the cell holds its low 8 bits, " + cell(byte);
            if (!isPrintable(byte)) {
                message += ", which asciiflip writes as it is" + effectOf(byte);
            }
            note(at, entry, message);
        } else if (byte > lastAscii) {
            note(at, entry, number + " is not ASCII; asciiflip writes the byte as it is");
        } else {
            note(at, entry,
                 number + " is " + nameOf(byte) +
                     ", not a printable character; asciiflip writes it as it is" + effectOf(byte));
        }
    }

    void noNumber(int entry, Position at, int first)
    {
        std::string what = quote(first);
        if (first == '-' || first == '+') {
            what += " with no digit after it";
        } else if (first == ',' && afterComma_) {
            what = "a second comma";
        } else if (first == byteOrderMark[0] && isByteOrderMark()) {
            what = "a byte-order mark";
        }
        note(at, entry,
             what + " where a number should start; asciiflip reads nothing more, so " +
                 fromHere(entry) + (entry == entries ? " is the zero byte" : " are zero bytes"));
    }

    // At the first byte of a byte-order mark: whether the next two complete it.
    // asciiflip reads nothing more after this place, and needs nothing beyond it.
    bool isByteOrderMark()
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
        if (isDigit(separator) || separator == '-' || separator == '+') {
            note(at, entry,
                 "no comma after the code; asciiflip takes " + quote(separator) +
                     stolen(separator));
        } else {
            note(at, entry,
                 "the separator is " + quote(separator) +
                     ", not a comma; asciiflip skips it all the same");
        }
        return true;
    }

    // What taking a digit or a sign as the separator does to the number it
    // starts, told by the byte after it, which asciiflip reads next anyway.
    [[nodiscard]] std::string stolen(int separator) const
    {
        const bool more = isDigit(in_.byte());
        if (isDigit(separator)) {
            return more ? ", the first digit of the next number, as the separator, and reads the "
                          "rest of that number as the next entry"
                        : ", which is all of the next number, as the separator; that number is "
                          "lost, and the rest of the file is read out of step, one cell early";
        }
        return more ? ", the sign of the next number, as the separator, and reads that number "
                      "without it"
                    : " as the separator";
    }

    // The file ends after `held` entries: the rest repeat the last code, or
    // are zero bytes when there was none.
    void fileEnds(int held)
    {
        const int entry = held + 1;
        if (held == 0) {
            note(in_.position(), entry,
                 "the file ends before the first entry; all " + std::to_string(entries) +
                     " cells are zero bytes");
            return;
        }
        note(in_.position(), entry,
             "the file ends after " + std::to_string(held) + " of the " + std::to_string(entries) +
                 " entries; " + fromHere(entry) + (entry == entries ? " repeats" : " repeat") +
                 " the last cell, " + cell(last_));
    }

    Input &in_;
    std::vector<Finding> findings_;
    int last_ = 0;
    bool afterComma_ = false;
};

struct FileCloser {
    void operator()(std::FILE *file) const
    {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr's deleter.
        static_cast<void>(std::fclose(file));
    }
};

}  // namespace

int main(int argc, char *argv[])
{
    if (argc > 2) {
        complain(std::string("usage: ") + program + " [FILE]");
        return trouble;
    }
    const std::string fileName = argc == 2 ? argv[1] : "elephantData.txt";

    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the unique_ptr owns and closes it.
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        complain("cannot open " + fileName, errno);
        return trouble;
    }
    Input input(file.get());
    const std::vector<Finding> findings = Checker(input).run();
    // Nothing is written unless the whole file could be read.
    if (input.error() != 0) {
        complain("cannot read " + fileName, input.error());
        return trouble;
    }

    std::string report;
    for (const Finding &finding : findings) {
        report += fileName + ":" + std::to_string(finding.position.line) + ":" +
                  std::to_string(finding.position.column) + ": " + finding.message + "\n";
    }
    if (std::fwrite(report.data(), 1, report.size(), stdout) != report.size() ||
        std::fflush(stdout) != 0) {
        complain("cannot write standard output", errno);
        return trouble;
    }
    return findings.empty() ? wellFormed : departs;
}
