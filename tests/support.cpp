#include "support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace asciiflipTest {

namespace {

[[noreturn]] void fail(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Closes its descriptor when it dies, unless released first.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&) = delete;
    Fd &operator=(Fd &&) = delete;

    [[nodiscard]] int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_;
};

void makePipe(Fd &readEnd, Fd &writeEnd)
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

void makePacketPair(Fd &readEnd, Fd &writeEnd)
{
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        fail("socketpair");
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
}

using Clock = std::chrono::steady_clock;

// How long poll may wait before the deadline: -1, for ever, when there is none.
int pollTimeout(const std::optional<Clock::time_point> &deadline)
{
    if (!deadline) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Reads whatever arrives on each descriptor until both reach their end.
// With packets set, `out` is a packet socket and each message is kept apart.
// When the deadline passes first, the child's process group is killed, and
// what it wrote until then is still read.
void drain(int out, int err, bool packets, pid_t child, std::optional<Clock::time_point> deadline,
           Result &result)
{
    std::array<pollfd, 2> fds{{{out, POLLIN, 0}, {err, POLLIN, 0}}};
    std::array<char, 65536> buffer{};
    int open = 0;
    for (const pollfd &p : fds) {
        open += p.fd >= 0 ? 1 : 0;
    }
    while (open > 0) {
        const int ready = ::poll(fds.data(), fds.size(), pollTimeout(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        if (ready == 0) {
            ::kill(-child, SIGKILL);
            result.timedOut = true;
            deadline.reset();
            continue;
        }
        for (pollfd &p : fds) {
            if (p.fd < 0 || p.revents == 0) {
                continue;
            }
            const ssize_t n = ::read(p.fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                p.fd = -1;
                --open;
                continue;
            }
            const std::string chunk(buffer.data(), static_cast<std::size_t>(n));
            if (p.fd == out) {
                result.out += chunk;
                if (packets) {
                    result.writes.push_back(chunk);
                }
            } else {
                result.err += chunk;
            }
        }
    }
}

}  // namespace

std::string viewsOf(const Grid &grid)
{
    std::string views;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::string row = grid.substr(r * columns, columns);
        views.append(row.rbegin(), row.rend());
        views += '\n';
    }
    for (std::size_t r = rows; r-- > 0;) {
        views += grid.substr(r * columns, columns);
        views += '\n';
    }
    return views;
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/asciiflip-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string &name, const std::string &content) const
{
    std::ofstream file(path_ / name, std::ios::binary);
    file << content;
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + name + " in " + path_.string());
    }
}

Result run(const std::vector<std::string> &argv, const std::filesystem::path &dir, Output output,
           const std::string &input, std::chrono::milliseconds timeout)
{
    // Everything the child needs is made before it is forked: after fork it
    // only moves descriptors around and calls exec.
    std::vector<std::string> storage(argv);
    std::vector<char *> args;
    args.reserve(storage.size() + 1);
    for (std::string &arg : storage) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    const std::string where = dir.string();

    Fd outRead;
    Fd outWrite;
    Fd errRead;
    Fd errWrite;
    Fd inRead;
    Fd inWrite;
    makePipe(errRead, errWrite);
    makePipe(inRead, inWrite);
    if (output == Output::packets) {
        makePacketPair(outRead, outWrite);
    } else if (output == Output::pipe || output == Output::brokenPipe) {
        makePipe(outRead, outWrite);
        if (output == Output::brokenPipe) {
            outRead.reset();
        }
    } else if (output == Output::devFull) {
        outWrite.reset(::open("/dev/full", O_WRONLY | O_CLOEXEC));  // NOLINT(*-vararg): POSIX open
        if (outWrite.get() < 0) {
            fail("open /dev/full");
        }
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        // A group of its own, so that a timeout can end everything it starts.
        static_cast<void>(::setpgid(0, 0));
        // A closed pipe must end the child as it would from a shell, even
        // where this process inherited SIGPIPE ignored.
        static_cast<void>(::signal(SIGPIPE, SIG_DFL));
        // dup2 clears close-on-exec on the copies, so only 0, 1 and 2 survive.
        ::dup2(inRead.get(), STDIN_FILENO);
        ::dup2(errWrite.get(), STDERR_FILENO);
        if (output == Output::closed) {
            ::close(STDOUT_FILENO);
        } else {
            ::dup2(outWrite.get(), STDOUT_FILENO);
        }
        if (::chdir(where.c_str()) == 0) {
            ::execv(args[0], args.data());
        }
        ::_exit(127);
    }

    // Also here, so that the group exists whichever of the two runs first.
    static_cast<void>(::setpgid(pid, pid));
    outWrite.reset();
    errWrite.reset();
    inRead.reset();
    // The input is small enough for the pipe's buffer, so this cannot block.
    if (!input.empty() && ::write(inWrite.get(), input.data(), input.size()) < 0) {
        fail("write to child");
    }
    inWrite.reset();

    Result result;
    std::optional<Clock::time_point> deadline;
    if (timeout > std::chrono::milliseconds::zero()) {
        deadline = Clock::now() + timeout;
    }
    drain(outRead.get(), errRead.get(), output == Output::packets, pid, deadline, result);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail("waitpid");
        }
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string readFile(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<std::string> unprivileged(const std::string &program, const TempDir &dir,
                                      std::string &why)
{
    if (::geteuid() != 0) {
        return {program};
    }
    const std::string setpriv = "/usr/bin/setpriv";
    if (!std::filesystem::exists(setpriv)) {
        why = "running as root without " + setpriv;
        return {};
    }
    namespace fs = std::filesystem;
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path copy = dir.path() / fs::path(program).filename();
    fs::copy_file(program, copy);
    std::vector<std::string> argv{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                  copy.string()};

    // 127 is the loader's status when it cannot load the program's libraries
    // (and the runner's own when exec fails), such as where nobody may not
    // pass through the root directory; none of the programs exits so itself.
    const Result probe = run(argv, dir.path());
    if (probe.exitStatus == 127) {
        why = "nobody cannot run " + program + " here: " + probe.err;
        return {};
    }
    return argv;
}

}  // namespace asciiflipTest
