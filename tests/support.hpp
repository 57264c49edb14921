// Helpers for the tests: scratch directories, running a program and
// capturing what it writes, and the picture's two views.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace asciiflipTest {

constexpr std::size_t rows = 18;
constexpr std::size_t columns = 49;
constexpr std::size_t cells = rows * columns;

// A grid of 882 bytes, row after row, as the program holds it.
using Grid = std::string;

// The 36 lines that asciiflip must print for a grid: every row reversed, then the
// rows from the last to the first.
std::string viewsOf(const Grid &grid);

// A fresh directory that is removed, with all it holds, when the object
// dies: in $TMPDIR, or /tmp, or in `base` when one is given.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path &base);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    TempDir(TempDir &&) = delete;
    TempDir &operator=(TempDir &&) = delete;

    [[nodiscard]] const std::filesystem::path &path() const { return path_; }
    // Writes a file in the directory with exactly these bytes.
    void write(const std::string &name, const std::string &content) const;
    // Writes the picture file, elephantData.txt.
    void writePicture(const std::string &content) const { write("elephantData.txt", content); }

private:
    std::filesystem::path path_;
};

// A FIFO made at `fifo`, in place of whatever stood there, that holds
// `content` and stays open for writing while the object lives, or until
// finish(), so that the pipe does not end for its reader before then.
class FifoWriter {
public:
    FifoWriter(const std::filesystem::path &fifo, const std::string &content);
    ~FifoWriter();
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;
    FifoWriter(FifoWriter &&) = delete;
    FifoWriter &operator=(FifoWriter &&) = delete;

    // How many of the bytes written the reader has not taken yet.
    [[nodiscard]] std::size_t unread() const;
    // Writes `rest`, which the pipe's buffer must hold, and closes the
    // pipe, which ends for its reader once it has read the rest.
    void finish(const std::string &rest);

private:
    int fd_;
};

// Where the child's standard output goes.
enum class Output {
    pipe,        // a pipe, read to its end
    packets,     // a packet socket, so that every write arrives on its own
    devFull,     // /dev/full: every write fails with ENOSPC
    brokenPipe,  // a pipe whose reading end is already closed
    terminal,    // a pseudo-terminal, in raw mode, so that its bytes come as written
};

struct Result {
    int exitStatus = -1;              // the exit status, or -1 when a signal ended the child
    int signal = 0;                   // the signal that ended the child, if any
    std::string out;                  // all of standard output
    std::vector<std::string> writes;  // with Output::packets: each write as it came
    std::string err;                  // all of standard error
    bool timedOut = false;            // the child was killed when its time ran out
};

// What run() does once `when` holds, which it asks every few milliseconds
// while the child runs: it sends the child `signal`, when one is given,
// and then calls `then`, when one is given. Until then the child's
// standard input is held open after the input, so that a child reading it
// waits there.
struct Interrupt {
    std::function<bool()> when;
    int signal = 0;
    std::function<void()> then{};
};

// Runs argv[0] with these arguments in directory dir, with `input` on its
// standard input, and waits for it to end. The input is fed while the
// output is read, so any amount of either works, and a child that closes
// its standard input early (or never reads it) is an ordinary result. The
// child gets descriptors 0, 1 and 2 and no others. With a timeout, the
// child and every process it started are killed once that time has passed
// since the start, whether it is still writing or only running, and the
// result says so. The child starts with every signal at its default
// action, and dies with the process that ran it, even when that is killed.
// Whatever happens, the child's process group is killed and the child
// reaped before run() returns or throws. A child that leaves its group
// escapes the kill: its output is read no longer than a grace after the
// deadline, and it is reaped when it ends.
Result run(const std::vector<std::string> &argv, const std::filesystem::path &dir,
           Output output = Output::pipe, const std::string &input = {},
           std::chrono::milliseconds timeout = std::chrono::milliseconds::zero(),
           const Interrupt &interrupt = {});

// Whether the process `pid`, a child of this process or not, has ended or
// ends within the timeout. It is not reaped here.
bool endsWithin(pid_t pid, std::chrono::milliseconds timeout);

// Sets an environment variable, which the programs run meanwhile see, or
// with nullptr unsets it, while it lives; then puts back what was there.
class Setting {
public:
    Setting(const char *name, const char *value);
    ~Setting();
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;
    Setting(Setting &&) = delete;
    Setting &operator=(Setting &&) = delete;

private:
    const char *name_;
    std::optional<std::string> old_;
};

// Why no pseudo-terminal can be made here, as in a chroot without
// /dev/pts; nothing when one can.
std::string noTerminal();

// The program of this name to test: the one in $ASCIIFLIP_TEST_BINDIR
// when that is set, such as an install's bin directory, else the one built
// here.
std::string program(const std::string &name);

// How long the programs may take on anything a test gives them: a run
// that takes longer has hung.
constexpr std::chrono::seconds patience(10);

// The three programs under test, found so.
inline const std::string asciiflip = program("asciiflip");
inline const std::string checker = program("asciiflip-check");
inline const std::string encoder = program("asciiflip-encode");

// Put first in a shell script whose program runs traced, or with another
// effective user: LeakSanitizer cannot watch such a process, and fails it at
// its exit, so the leak check is left to the other runs.
inline const std::string withoutLeakCheck =
    R"(export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"; )";

// A file of the example that comes with asciiflip, elephant.txt or
// elephantData.txt: the one in $ASCIIFLIP_TEST_EXAMPLES when that is set,
// such as an install's, else the source tree's.
std::filesystem::path exampleFile(const std::string &name);

std::string readFile(const std::filesystem::path &file);

// The command line that runs `program` in `dir` with file permissions in
// force: the program itself for an ordinary user. Root reads files whatever
// their permissions, so for root it is a copy of the program in dir, run as
// nobody, with dir opened for others to pass through, and without a library
// preloaded into this process. Empty, and the reason in `why`, when nobody
// cannot run the program here.
std::vector<std::string> unprivileged(const std::string &program, const TempDir &dir,
                                      std::string &why);

// How GoogleTest shows a case of a table of cases: by its `name`, for any
// struct that has one. A test file's unnamed namespace, where its cases
// live, takes it in with `using asciiflipTest::operator<<;`.
template <typename Case, typename = decltype(std::declval<const Case &>().name)>
std::ostream &operator<<(std::ostream &os, const Case &c)
{
    return os << c.name;
}

// A case's test is named after it too:
// INSTANTIATE_TEST_SUITE_P(Prefix, Suite, testing::ValuesIn(cases), CaseName());
struct CaseName {
    template <typename ParamInfo> std::string operator()(const ParamInfo &info) const
    {
        return info.param.name;
    }
};

}  // namespace asciiflipTest
