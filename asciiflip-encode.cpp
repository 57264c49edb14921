// asciiflip-encode: the picture file that asciiflip reads, made from a text
// drawing, and with -d the drawing made back from a picture file. Every
// input that cannot be taken whole is refused, and nothing is written.
// asciiflip-encode(1) has the rules.

#include "output_file.hpp"
#include "picture_file.hpp"
#include "picture_report.hpp"
#include "tool.hpp"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tool {
const char *const programName = "asciiflip-encode";
}  // namespace tool

namespace {

using picture::columns;
using picture::rows;
using tool::complain;
using tool::trouble;

// The largest drawing that can be accepted is 18 lines of 49 characters,
// each with a carriage return and a line feed: 918 bytes. A longer input has
// a fault within its first 919 bytes, so the faults are looked for in the
// first 1024 bytes only, and one byte more is read to tell whether the input
// goes on past them.
constexpr std::size_t cap = 1024;

const char *const help = R"(Usage: asciiflip-encode [-o OUTPUT] [FILE]
  or:  asciiflip-encode -d [-o OUTPUT] [FILE]
Make the picture file that asciiflip reads from a text drawing in FILE, or
with -d make the drawing back from a picture file; standard input is read
when no FILE is given, or FILE is -. The output goes to standard output, or
to OUTPUT.

A drawing is at most 18 lines of at most 49 printable ASCII characters. One
that cannot be encoded whole is refused: every fault within its first 1024
bytes is named on standard error, and nothing is written. A picture file in
which asciiflip-check finds anything is refused the same way, with its lines.

  -d, --decode   make the drawing back: the picture's rows without the spaces
                 at their ends, and no blank rows after the last
  -o OUTPUT      write to OUTPUT (- for standard output) once the input is
                 accepted: a file that is there is written in place, and
                 keeps its owner, mode, ACL and other names
      --help     show this help and exit
      --version  show the version and exit

Exit status: 0 when the output was written, 1 when the input was refused,
2 when a file could not be read or written, or on a usage error.
See asciiflip-encode(1) for the details.
)";

// The options' keys, so that the compiler holds the option loop's switch
// to a case for each.
enum Key : int { decodeKey = 'd', outputKey = 'o' };

// Where a 19th line starts, when it does within the first `cap` bytes.
std::optional<std::size_t> nineteenthLine(const std::string &bytes)
{
    const std::size_t end = std::min(bytes.size(), cap);
    int lineFeeds = 0;
    for (std::size_t i = 0; i + 1 < end; ++i) {
        if (bytes[i] == '\n' && ++lineFeeds == rows) {
            return i + 1;
        }
    }
    return std::nullopt;
}

// Whether what follows could change nothing: a 19th line has begun, or a
// byte past the first `cap` tells that the input goes on.
bool settled(const std::string &bytes)
{
    return bytes.size() > cap || nineteenthLine(bytes);
}

// How many of the bytes read settle the drawing's fate.
std::size_t usedBytes(const std::string &bytes)
{
    const std::optional<std::size_t> line = nineteenthLine(bytes);
    return line ? *line + 1 : bytes.size();
}

// Reads the drawing from `fd` until it is settled or ends. Gives 0, or the
// errno of a failed read.
int readDrawing(int fd, std::string &bytes)
{
    char buffer[cap + 1];
    while (!settled(bytes)) {
        const ssize_t n = read(fd, buffer, cap + 1 - bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return 0;
}

// Leaves an input that can seek just after the last byte used, from where
// the reading stopped, which need not be the start. Gives 0, or the errno
// of a failed seek; a pipe cannot seek, and is left as it is.
int seekBackTo(int fd, const std::string &bytes)
{
    const std::size_t used = usedBytes(bytes);
    const off_t back = static_cast<off_t>(used) - static_cast<off_t>(bytes.size());
    return bytes.size() == used || lseek(fd, back, SEEK_CUR) >= 0 || errno == ESPIPE ? 0 : errno;
}

// The length of the UTF-8 character of more than one byte that starts at
// bytes[i] and ends before `end`, as RFC 3629 has them; 0 where none does.
std::size_t utf8Length(const std::string &bytes, std::size_t i, std::size_t end)
{
    const auto at = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    std::size_t length = 0;
    // The range of the byte after the lead, which rules out overlong forms,
    // surrogates and values past U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : low;
        high = lead == 0xed ? 0x9f : high;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : low;
        high = lead == 0xf4 ? 0x8f : high;
    } else {
        return 0;
    }
    if (i + length > end || at(i + 1) < low || at(i + 1) > high) {
        return 0;
    }
    for (std::size_t k = i + 2; k < i + length; ++k) {
        if (at(k) < 0x80 || at(k) > 0xbf) {
            return 0;
        }
    }
    return length;
}

// "3:7", the line and the column, as compilers and asciiflip-check place
// what they say.
std::string place(int line, int column)
{
    return std::to_string(line) + ":" + std::to_string(column);
}

// What is wrong with a single byte that is not printable ASCII.
std::string byteFault(unsigned char byte)
{
    if (byte >= 0x80) {
        return "byte " + std::to_string(byte) + " is not ASCII";
    }
    return tool::quote(byte) + " is not printable ASCII";
}

// "bytes 195 169 (a UTF-8 character) are not printable ASCII"
std::string characterFault(const std::string &bytes, std::size_t i, std::size_t length)
{
    std::string codes = "bytes";
    for (std::size_t k = i; k < i + length; ++k) {
        codes += " " + std::to_string(static_cast<unsigned char>(bytes[k]));
    }
    return codes + " (a UTF-8 character) are not printable ASCII";
}

struct Encoding {
    std::vector<std::string> faults;  // each "LINE:COLUMN: WHAT", in the order of the drawing
    std::string picture;              // when there is no fault
};

// Encodes the drawing, or names every fault that keeps it from being encoded whole.
Encoding encode(const std::string &bytes)
{
    Encoding result;
    std::vector<std::string> codes(rows);
    std::vector<int> filled(rows, 0);
    const std::size_t end = std::min(bytes.size(), cap);
    int line = 1;
    int column = 0;
    std::size_t i = 0;
    for (; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (line > rows) {
            result.faults.push_back(std::to_string(line) + ": more than " + std::to_string(rows) +
                                    " lines");
            break;
        }
        if (byte == '\n') {
            ++line;
            column = 0;
            continue;
        }
        // A carriage return that ends a line is dropped.
        if (byte == '\r' && i + 1 < end && bytes[i + 1] == '\n') {
            continue;
        }
        ++column;
        const std::size_t length = utf8Length(bytes, i, end);
        // Past the 49th character only the length is a fault: the rest must go.
        if (column > columns) {
            if (column == columns + 1) {
                result.faults.push_back(place(line, column) + ": longer than " +
                                        std::to_string(columns) + " characters");
            }
        } else if (length > 0) {
            result.faults.push_back(place(line, column) + ": " + characterFault(bytes, i, length));
        } else if (!picture::isPrintable(byte)) {
            result.faults.push_back(place(line, column) + ": " + byteFault(byte));
        } else {
            codes[static_cast<std::size_t>(line - 1)] += std::to_string(byte) + ",";
            ++filled[static_cast<std::size_t>(line - 1)];
        }
        if (length > 0) {
            i += length - 1;
        }
    }
    // At the first byte past them, in its place.
    if (i == end && bytes.size() > cap) {
        result.faults.push_back(place(line, column + 1) + ": more than " + std::to_string(cap) +
                                " bytes, so the rest is not read");
    }
    if (!result.faults.empty()) {
        return result;
    }
    // Short lines and missing rows are padded with spaces, code 32.
    for (std::size_t r = 0; r < codes.size(); ++r) {
        for (int c = filled[r]; c < columns; ++c) {
            codes[r] += "32,";
        }
        result.picture += codes[r] + "\n";
    }
    return result;
}

// The drawing that a picture's cells make.
std::string drawingOf(const std::string &cells)
{
    std::string drawing(cells.size() + rows, '\n');
    std::size_t at = 0;
    std::size_t kept = 0;  // the drawing's length up to its last row that is not blank
    for (std::size_t start = 0; start < cells.size(); start += columns) {
        std::size_t end = start + columns;
        while (end > start && cells[end - 1] == ' ') {
            --end;
        }
        at += cells.copy(&drawing[at], end - start, start) + 1;
        kept = end > start ? at : kept;
    }
    drawing.resize(kept);
    return drawing;
}

// Encodes the drawing in `file` ("-" for standard input) to `output`.
int encodeFile(const std::string &file, const std::string &output)
{
    tool::OutputFile out(output);
    if (!out.open()) {
        return trouble;
    }
    const std::string name = tool::inputName(file);
    const tool::Input in(file);
    std::string bytes;
    if (const int error = in.fd() < 0 ? in.error() : readDrawing(in.fd(), bytes)) {
        complain("cannot read " + name, error);
        return trouble;
    }
    if (const int error = seekBackTo(in.fd(), bytes)) {
        complain("cannot seek " + name, error);
        return trouble;
    }
    // Each fault at its place, as the checker's lines stand, with no name
    // of the program before it; like any message, told as far as standard
    // error takes it.
    const Encoding encoding = encode(bytes);
    std::string faults;
    for (const std::string &fault : encoding.faults) {
        faults.append(name).append(":").append(fault).append("\n");
    }
    tool::writeAll(STDERR_FILENO, faults);
    if (!encoding.faults.empty()) {
        return tool::departs;
    }
    return out.commit(encoding.picture) ? tool::done : trouble;
}

// Decodes the picture file `file` ("-" for standard input) to `output`.
int decodeFile(const std::string &file, const std::string &output)
{
    tool::OutputFile out(output);
    if (!out.open()) {
        return trouble;
    }
    const std::optional<picture::Reading> picture =
        picture::readNamed(file, picture::Reach::toTellSlips);
    if (!picture) {
        return trouble;
    }
    // The checker's own report, on standard error.
    if (!picture->findings.empty()) {
        return picture::writeReport(STDERR_FILENO, file, *picture) ? tool::departs : trouble;
    }
    return out.commit(drawingOf(picture->cells)) ? tool::done : trouble;
}

}  // namespace

int main(int argc, char *argv[])
{
    tool::holdStandardDescriptors();
    const tool::CommandLine line = tool::readCommandLine(
        argc, argv, {{decodeKey, "decode", nullptr}, {outputKey, nullptr, "a file name"}}, 1);
    if (const std::optional<int> status = tool::answerAtOnce(line, help)) {
        return tool::closeStandardOutput(*status);
    }
    bool decode = false;
    std::optional<std::string> output;
    for (const tool::Given &given : line.options) {
        switch (static_cast<Key>(given.key)) {
        case decodeKey:
            decode = true;
            break;
        case outputKey:
            // The same name twice is one output, as sort -o takes it.
            if (given.argument.value_or("").empty()) {
                return tool::usageError("option '-o' needs a file name");
            }
            if (output && output != given.argument) {
                return tool::usageError("multiple output files specified");
            }
            output = given.argument;
            break;
        }
    }
    const std::string file = line.operands.empty() ? "-" : line.operands.front();
    const std::string to = output.value_or("-");
    return tool::closeStandardOutput(decode ? decodeFile(file, to) : encodeFile(file, to));
}
