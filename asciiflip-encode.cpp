// asciiflip-encode: turn a text drawing into the picture file that asciiflip
// reads.
//
// Reads the drawing from FILE, or from standard input when no FILE (or -) is
// given, and writes 18 lines of 49 decimal character codes, each code
// followed by a comma, to standard output or to OUTPUT. Short lines are
// padded with spaces and missing rows with blank rows. A carriage return
// before a line feed is dropped. A line longer than 49 characters, more than
// 18 lines, or a byte that is not printable ASCII is refused: every fault is
// named on standard error, nothing is written, and the exit status is 1.
//
// Exit status: 0 when the picture file was written, 1 when the drawing was
// refused, 2 when a file cannot be read or written, or on a usage error.

#include "companion.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace companion {
const char *const programName = "asciiflip-encode";
}  // namespace companion

namespace {

using companion::complain;
using companion::trouble;

constexpr int rows = 18;
constexpr int columns = 49;
// The largest drawing that can be accepted is 18 lines of 49 characters,
// each with a carriage return and a line feed: 918 bytes. A longer input has
// a fault within its first 919 bytes, so the faults are looked for in the
// first 1024 bytes only, and one byte more is read to tell whether the input
// goes on past them.
constexpr std::size_t cap = 1024;

const char *const help = R"(Usage: asciiflip-encode [-o OUTPUT] [FILE]
Make the picture file that asciiflip reads from a text drawing in FILE
(standard input when no FILE is given, or FILE is -): at most 18 lines of
at most 49 printable ASCII characters. The picture file goes to standard
output, or to OUTPUT. A drawing that cannot be encoded whole is refused:
every fault is named on standard error, and nothing is written.

  -o OUTPUT  write the picture file to OUTPUT, only when the drawing is
             accepted; a link is followed, and the file keeps its mode
  --help     show this help and exit
  --version  show the version and exit

Exit status: 0 when the picture file was written, 1 when the drawing was
refused, 2 when a file could not be read or written, or on a usage error.
See asciiflip-encode(1) for the details.
)";

// Whether the drawing's first bytes settle its fate: a 19th line has
// begun, or the most that is read is in.
bool settled(const std::string &bytes)
{
    if (bytes.size() > cap) {
        return true;
    }
    int lineFeeds = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && ++lineFeeds == rows) {
            return i + 1 < bytes.size();
        }
    }
    return false;
}

// Reads the drawing from `fd` until its end, or until what follows could
// change nothing: at most cap + 1 bytes, and nothing after the first byte of
// a 19th line. False, with errno's reason in `error`, when a read fails.
bool readDrawing(int fd, std::string &bytes, int &error)
{
    char buffer[cap + 1];
    while (!settled(bytes)) {
        const ssize_t n = read(fd, buffer, cap + 1 - bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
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

// "line 3, column 7"
std::string place(int line, int column)
{
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// What is wrong with a single byte that is not printable ASCII.
std::string byteFault(unsigned char byte)
{
    if (byte >= 0x80) {
        return "byte " + std::to_string(byte) + " is not ASCII";
    }
    return companion::quote(byte) + " is not printable ASCII";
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
    std::vector<std::string> faults;  // each "PLACE: WHAT", in the order of the drawing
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
            result.faults.push_back("line " + std::to_string(line) + ": more than " +
                                    std::to_string(rows) + " lines");
            break;
        }
        if (byte == '\n') {
            ++line;
            column = 0;
            continue;
        }
        // A carriage return that ends a line is dropped.
        if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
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
        } else if (!companion::isPrintable(byte)) {
            result.faults.push_back(place(line, column) + ": " + byteFault(byte));
        } else {
            codes[static_cast<std::size_t>(line - 1)] += std::to_string(byte) + ",";
            ++filled[static_cast<std::size_t>(line - 1)];
        }
        if (length > 0) {
            i += length - 1;
        }
    }
    if (i == end && bytes.size() > cap) {
        result.faults.push_back("byte " + std::to_string(cap + 1) + ": more than " +
                                std::to_string(cap) + " bytes, so the rest is not read");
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

}  // namespace

namespace {

// The file that -o writes aside, while it is there, for removeAsideAndDie: a
// signal handler has no other way in.
std::atomic<const char *> asidePath{nullptr};
// The signals that end the tool, after removeAsideAndDie has tidied up.
constexpr std::array<int, 3> endingSignals{SIGHUP, SIGINT, SIGTERM};

void removeAsideAndDie(int signal)
{
    const char *const path = asidePath.load();
    if (path != nullptr) {
        unlink(path);
    }
    // The signal is held back until this returns, and then ends the tool.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the file written aside on any of endingSignals, then dies of it,
// as the signal would have ended the tool; a signal that was ignored when
// the tool started stays ignored.
void removeAsideOnSignals()
{
    struct sigaction action = {};
    action.sa_handler = removeAsideAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : endingSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : endingSignals) {
        struct sigaction old = {};
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

// Holds endingSignals back while it lives, so that the file aside and
// asidePath change together.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : endingSignals) {
            sigaddset(&held, signal);
        }
        sigprocmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;
    SignalsHeld(SignalsHeld &&) = delete;
    SignalsHeld &operator=(SignalsHeld &&) = delete;

private:
    sigset_t old_{};
};

// The folder that holds `path`.
std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that `path` names once every symbolic link on the way is
// followed; it need not exist. False, with errno's reason in `error`, when
// that cannot be told.
bool followLinks(std::string path, std::string &target, int &error)
{
    // As many links as the system itself follows before it gives up.
    constexpr int mostLinks = 40;
    for (int links = 0; links <= mostLinks; ++links) {
        struct stat st = {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) {
                error = errno;
                return false;
            }
            target = path;
            return true;
        }
        if (!S_ISLNK(st.st_mode)) {
            target = path;
            return true;
        }
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0 || static_cast<std::size_t>(n) >= link.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        link.resize(static_cast<std::size_t>(n));
        if (link.front() != '/') {
            link.insert(0, folderOf(path) + "/");
        }
        path = link;
    }
    error = ELOOP;
    return false;
}

// Writes all of `text` to `fd`; false, with errno set, when that fails.
bool writeAll(int fd, const std::string &text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno != EINTR) {
            return false;
        }
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

// Gives the new file the owner and group of the old one, where the user
// may; else at least the group; else it stays the user's own.
void keepOwner(int fd, const struct stat &old)
{
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
}

// The picture file of -o. A regular file is written aside, under a name of
// mkstemp's in the same folder, then flushed to the disk and renamed over
// the old one, so that a reader never sees half a picture and a refusal
// leaves the old file as it was. Anything else but a folder, such as a
// device, is written in place.
class OutputFile {
public:
    explicit OutputFile(std::string name) : name_(std::move(name)) {}
    ~OutputFile()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (!aside_.empty()) {
            const SignalsHeld held;
            unlink(aside_.c_str());
            asidePath = nullptr;
        }
    }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    OutputFile(OutputFile &&) = delete;
    OutputFile &operator=(OutputFile &&) = delete;

    // Makes sure the file can be written, and opens what will be written.
    bool open()
    {
        struct stat st = {};
        if (stat(name_.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                return fail(EISDIR);
            }
            if (!S_ISREG(st.st_mode)) {
                fd_ = ::open(name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
                return fd_ >= 0 || fail(errno);
            }
            // It is replaced only where it could have been written.
            const int probe = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (probe < 0) {
                return fail(errno);
            }
            close(probe);
            old_ = st;
            existed_ = true;
        } else if (errno != ENOENT) {
            return fail(errno);
        }
        int error = 0;
        if (!followLinks(name_, target_, error)) {
            return fail(error);
        }
        std::string aside = folderOf(target_) + "/." + companion::programName + ".XXXXXX";
        removeAsideOnSignals();
        const SignalsHeld held;
        fd_ = mkostemp(aside.data(), O_CLOEXEC);
        if (fd_ < 0) {
            return fail(errno);
        }
        aside_ = std::move(aside);
        asidePath = aside_.c_str();
        return true;
    }

    // Writes the picture file and puts it in place.
    bool commit(const std::string &picture)
    {
        if (!writeAll(fd_, picture)) {
            return fail(errno);
        }
        if (aside_.empty()) {
            const int descriptor = fd_;
            fd_ = -1;
            return close(descriptor) == 0 || fail(errno);
        }
        if (existed_) {
            keepOwner(fd_, old_);
        }
        // The mode comes last, as a change of owner may clear its set-id bits.
        if (fchmod(fd_, existed_ ? old_.st_mode & 07777 : newFileMode()) != 0 || fsync(fd_) != 0) {
            return fail(errno);
        }
        const int descriptor = fd_;
        fd_ = -1;
        if (close(descriptor) != 0) {
            return fail(errno);
        }
        const SignalsHeld held;
        if (std::rename(aside_.c_str(), target_.c_str()) != 0) {
            return fail(errno);
        }
        aside_.clear();
        asidePath = nullptr;
        return true;
    }

private:
    // The mode a new file gets, as the shell would give it: 0666 less the umask.
    static mode_t newFileMode()
    {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }

    [[nodiscard]] bool fail(int error) const
    {
        complain("cannot write " + companion::printableName(name_), error);
        return false;
    }

    std::string name_;    // as given
    std::string target_;  // the file at the end of its links
    std::string aside_;   // the file written aside, while it is there
    int fd_ = -1;
    bool existed_ = false;
    struct stat old_ = {};
};

// Encodes the drawing in `file` ("-" for standard input) to `output`, or to
// standard output when that is null.
int encodeFile(const std::string &file, const std::string *output)
{
    std::optional<OutputFile> out;
    if (output != nullptr && !out.emplace(*output).open()) {
        return trouble;
    }
    const std::string name = companion::inputName(file);
    int fd = STDIN_FILENO;
    if (file != "-") {
        fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            complain("cannot read " + name, errno);
            return trouble;
        }
    }
    std::string bytes;
    int error = 0;
    const bool read = readDrawing(fd, bytes, error);
    if (fd != STDIN_FILENO) {
        close(fd);
    }
    if (!read) {
        complain("cannot read " + name, error);
        return trouble;
    }

    const Encoding encoding = encode(bytes);
    for (const std::string &fault : encoding.faults) {
        complain(std::string(name).append(": ").append(fault));
    }
    if (!encoding.faults.empty()) {
        return companion::departs;
    }
    const bool written =
        out ? out->commit(encoding.picture) : companion::writeOut(encoding.picture);
    return written ? companion::done : trouble;
}

}  // namespace

int main(int argc, char *argv[])
{
    const companion::CommandLine line =
        companion::readCommandLine(argc, argv, {{'o', "a file name"}}, 1);
    if (const std::optional<int> status = companion::answerAtOnce(line, help)) {
        return *status;
    }
    // -o is the only option; given more than once, the last counts.
    const std::string *output = line.options.empty() ? nullptr : &line.options.back().second;
    if (output != nullptr && output->empty()) {
        return companion::usageError("option '-o' needs a file name");
    }
    return encodeFile(line.operands.empty() ? "-" : line.operands.front(), output);
}
