#include "support.hpp"

#include <sys/types.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace asciiflipTest {

namespace {

// Throws for a failed system call, with the errno it left, taken by the caller.
[[noreturn]] void fail(int error, const std::string &what)
{
    throw std::system_error(error, std::generic_category(), what);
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
    // Hands the descriptor over to the caller, who closes it.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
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

// A close-on-exec copy of fd numbered 3 or more, which no dup2 onto 0, 1 or
// 2 in the child can clobber, even when this process was started without
// some of them; the original is closed.
int aboveStandard(int fd)
{
    if (fd > STDERR_FILENO) {
        return fd;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    if (copy < 0) {
        fail(error, "fcntl F_DUPFD_CLOEXEC");
    }
    return copy;
}

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        fail(errno, "fcntl O_NONBLOCK");
    }
}

// Both ends are owned by readEnd and writeEnd before either is moved, so
// that neither leaks when the move of the other fails.
void keepAboveStandard(const std::array<int, 2> &fds, Fd &readEnd, Fd &writeEnd)
{
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    readEnd.reset(aboveStandard(readEnd.release()));
    writeEnd.reset(aboveStandard(writeEnd.release()));
}

void makePipe(Fd &readEnd, Fd &writeEnd)
{
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        fail(errno, "pipe2");
    }
    keepAboveStandard(fds, readEnd, writeEnd);
}

// A pseudo-terminal: the master to read, the terminal to write, raw, so
// that the line discipline changes no byte.
void makeTerminal(Fd &master, Fd &terminal)
{
    master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        fail(errno, "posix_openpt");
    }
    std::array<char, 64> name{};
    if (::ptsname_r(master.get(), name.data(), name.size()) != 0) {
        fail(errno, "ptsname_r");
    }
    terminal.reset(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios settings{};
    if (terminal.get() < 0 || ::tcgetattr(terminal.get(), &settings) != 0) {
        fail(errno, "open the terminal");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(terminal.get(), TCSANOW, &settings) != 0) {
        fail(errno, "tcsetattr");
    }
    master.reset(aboveStandard(master.release()));
    terminal.reset(aboveStandard(terminal.release()));
}

void makePacketPair(Fd &readEnd, Fd &writeEnd)
{
    std::array<int, 2> fds{};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()) != 0) {
        fail(errno, "socketpair");
    }
    keepAboveStandard(fds, readEnd, writeEnd);
}

// SIGPIPE blocked in this thread while it lives, so that feeding a child
// that has closed its input gives EPIPE instead of ending the test program.
// A SIGPIPE that arrived meanwhile is taken away before it is unblocked.
class SigpipeBlocked {
public:
    SigpipeBlocked()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
    }
    ~SigpipeBlocked()
    {
        const timespec now{};
        while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked &) = delete;
    SigpipeBlocked &operator=(const SigpipeBlocked &) = delete;
    SigpipeBlocked(SigpipeBlocked &&) = delete;
    SigpipeBlocked &operator=(SigpipeBlocked &&) = delete;

private:
    sigset_t pipe_{};
    sigset_t saved_{};
};

// A descriptor that becomes readable when the process ends. Called through
// syscall(): Debian 12's <sys/pidfd.h> declares pidfd_open without C
// linkage, so a C++ call to it does not link there.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

// The child of run(), with its own process group: on every way out of
// run(), the group is killed and the child reaped.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid), pidfd_(openPidfd(pid))
    {
        if (pidfd_.get() < 0) {
            const int error = errno;
            killGroup();
            reap();
            fail(error, "pidfd_open");
        }
    }
    ~Child()
    {
        if (!reaped_) {
            killGroup();
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    Child(Child &&) = delete;
    Child &operator=(Child &&) = delete;

    // Ends the child and everything it started that is still in its group.
    void killGroup() const { ::kill(-pid_, SIGKILL); }

    void signal(int signal) const { ::kill(pid_, signal); }

    // Readable once the child has ended, while it is not yet reaped, so
    // that its process group keeps its number until killGroup().
    [[nodiscard]] int pidfd() const { return pidfd_.get(); }

    // Waits for the child and gives its status.
    int reap()
    {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) {
                fail(errno, "waitpid");
            }
        }
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_;
    Fd pidfd_;
    bool reaped_ = false;
};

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

// How long the output may still take to close once the group has been
// killed: a process outside the group may hold it open.
constexpr std::chrono::seconds afterKill(2);

// Feeds the input and reads whatever arrives on the child's output and
// error, while it waits on the child itself, until the child has ended and
// both outputs have reached their end. It owns `in`, and closes it once the
// input is all written, the child has closed its end, or the child has
// ended. With packets set, `out` is a packet socket and each message is
// kept apart. When the deadline passes first, the child's process group is
// killed, and what it wrote until then is still read. Once the child has
// ended, whatever it left in its group is killed too.
class Exchange {
public:
    Exchange(int in, int out, int err, const std::string &input, bool packets,
             const Interrupt &interrupt, Result &result)
        : input_(input), packets_(packets), interrupt_(interrupt), result_(result)
    {
        fds_[0] = {in, POLLOUT, 0};
        fds_[1] = {out, POLLIN, 0};
        fds_[2] = {err, POLLIN, 0};
        if (input_.empty()) {
            inputWritten();
        }
    }

    void run(const Child &child, std::optional<Clock::time_point> deadline)
    {
        fds_[3] = {child.pidfd(), POLLIN, 0};
        while (fds_[3].fd >= 0 || fds_[1].fd >= 0 || fds_[2].fd >= 0) {
            int wait = pollTimeout(deadline);
            if (interrupting()) {
                wait = wait < 0 ? askEvery : std::min(wait, askEvery);
            }
            const int ready = ::poll(fds_.data(), fds_.size(), wait);
            if (interrupting() && interrupt_.when()) {
                if (interrupt_.signal != 0) {
                    child.signal(interrupt_.signal);
                }
                if (interrupt_.then) {
                    interrupt_.then();
                }
                sent_ = true;
                heldInput_.reset();
            }
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(errno, "poll");
            }
            if (ready == 0 && pollTimeout(deadline) == 0) {
                if (result_.timedOut || fds_[3].fd < 0) {
                    return;  // still open well after the end: give up on it
                }
                child.killGroup();
                result_.timedOut = true;
                closeInput();
                deadline = Clock::now() + afterKill;
                continue;
            }
            if (fds_[0].fd >= 0 && fds_[0].revents != 0) {
                feed();
            }
            for (std::size_t i = 1; i < 3; ++i) {
                if (fds_.at(i).fd >= 0 && fds_.at(i).revents != 0) {
                    drain(fds_.at(i), i == 1 ? result_.out : result_.err, i == 1 && packets_);
                }
            }
            if (fds_[3].fd >= 0 && fds_[3].revents != 0) {
                // Ended: nobody reads the input now, and what it left behind
                // has a moment to close the outputs.
                fds_[3].fd = -1;
                closeInput();
                child.killGroup();
                const Clock::time_point grace = Clock::now() + afterKill;
                deadline = deadline ? std::min(*deadline, grace) : grace;
            }
        }
    }

    ~Exchange() { closeInput(); }
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;
    Exchange(Exchange &&) = delete;
    Exchange &operator=(Exchange &&) = delete;

private:
    // How often, in milliseconds, whether to interrupt the child is asked.
    static constexpr int askEvery = 5;

    // Whether an interrupt is still to come.
    [[nodiscard]] bool interruptToCome() const
    {
        return (interrupt_.signal != 0 || interrupt_.then) && !sent_;
    }

    [[nodiscard]] bool interrupting() const { return interruptToCome() && fds_[3].fd >= 0; }

    // Closes the input, or holds it open, out of poll's sight, for an
    // interrupt to come.
    void inputWritten()
    {
        if (interruptToCome()) {
            heldInput_.reset(fds_[0].fd);
            fds_[0].fd = -1;
        } else {
            closeInput();
        }
    }

    void closeInput()
    {
        heldInput_.reset();
        if (fds_[0].fd >= 0) {
            ::close(fds_[0].fd);
            fds_[0].fd = -1;
        }
    }

    void feed()
    {
        const std::size_t chunk = std::min<std::size_t>(input_.size() - fed_, 65536);
        const ssize_t n = ::write(fds_[0].fd, input_.data() + fed_, chunk);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                return;
            }
            if (errno != EPIPE) {
                fail(errno, "write to child");
            }
            closeInput();  // the child has closed its input: it wants no more
            return;
        }
        fed_ += static_cast<std::size_t>(n);
        if (fed_ == input_.size()) {
            inputWritten();
        }
    }

    void drain(pollfd &p, std::string &into, bool keepWrites)
    {
        const ssize_t n = ::read(p.fd, buffer_.data(), buffer_.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        }
        if (n <= 0) {
            p.fd = -1;  // closed by the Fd that owns it
            return;
        }
        into.append(buffer_.data(), static_cast<std::size_t>(n));
        if (keepWrites) {
            result_.writes.emplace_back(buffer_.data(), static_cast<std::size_t>(n));
        }
    }

    const std::string &input_;
    std::size_t fed_ = 0;
    bool packets_;
    const Interrupt &interrupt_;
    bool sent_ = false;
    Fd heldInput_;
    Result &result_;
    // The input, the output, the error and the child's pidfd.
    std::array<pollfd, 4> fds_{};
    std::array<char, 65536> buffer_{};
};

// The attributes and file actions of posix_spawn, destroyed with the object.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;
    SpawnSetup(SpawnSetup &&) = delete;
    SpawnSetup &operator=(SpawnSetup &&) = delete;

    posix_spawnattr_t *attributes() { return &attributes_; }
    posix_spawn_file_actions_t *actions() { return &actions_; }

private:
    posix_spawnattr_t attributes_{};
    posix_spawn_file_actions_t actions_{};
};

// Starts argv[0] in directory `where`, in a process group of its own (so
// that a timeout can end everything it starts), with every signal at its
// default action and none blocked, and with in, out and err as its
// descriptors 0, 1 and 2 and no other: every descriptor here is 3 or
// above, so none is clobbered.
// posix_spawn does not copy this process's memory, as fork does, which is
// much of a run's cost under the sanitizers.
pid_t spawn(std::vector<char *> &args, const std::string &where, int in, int out, int err)
{
    SpawnSetup setup;
    sigset_t every{};
    sigfillset(&every);
    posix_spawnattr_setpgroup(setup.attributes(), 0);
    posix_spawnattr_setsigdefault(setup.attributes(), &every);
    sigset_t none{};
    sigemptyset(&none);
    posix_spawnattr_setsigmask(setup.attributes(), &none);
    posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                                     POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t *actions = setup.actions();
    posix_spawn_file_actions_adddup2(actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(actions, err, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(actions, out, STDOUT_FILENO);
    // Nothing but 0, 1 and 2 goes through exec, whatever this process had open.
    posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addchdir_np(actions, where.c_str());

    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], actions, setup.attributes(), args.data(), environ);
    if (error != 0) {
        fail(error, "cannot run " + std::string(args[0]) + " in " + where);
    }
    return pid;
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

TempDir::TempDir() : TempDir(::getenv("TMPDIR") != nullptr ? ::getenv("TMPDIR") : "/tmp") {}

TempDir::TempDir(const std::filesystem::path &base)
{
    std::string pattern = (base / "asciiflip-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail(errno, "mkdtemp " + pattern);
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

FifoWriter::FifoWriter(const std::filesystem::path &fifo, const std::string &content)
{
    std::filesystem::remove(fifo);
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        fail(errno, "mkfifo " + fifo.string());
    }
    // Opened for reading too, so that the open does not wait for a reader.
    fd_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        fail(errno, "open " + fifo.string());
    }
    if (::write(fd_, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        const int error = errno;
        ::close(fd_);
        fail(error, "write " + fifo.string());
    }
}

FifoWriter::~FifoWriter()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::size_t FifoWriter::unread() const
{
    int bytes = 0;
    if (::ioctl(fd_, FIONREAD, &bytes) != 0) {
        fail(errno, "ioctl FIONREAD");
    }
    return static_cast<std::size_t>(bytes);
}

void FifoWriter::finish(const std::string &rest)
{
    if (::write(fd_, rest.data(), rest.size()) != static_cast<ssize_t>(rest.size())) {
        fail(errno, "write to the FIFO");
    }
    ::close(fd_);
    fd_ = -1;
}

Result run(const std::vector<std::string> &argv, const std::filesystem::path &dir, Output output,
           const std::string &input, std::chrono::milliseconds timeout, const Interrupt &interrupt)
{
    std::optional<Clock::time_point> deadline;
    if (timeout > std::chrono::milliseconds::zero()) {
        deadline = Clock::now() + timeout;
    }
    std::vector<std::string> storage{DIE_WITH_PARENT_PATH, std::to_string(::getpid())};
    storage.insert(storage.end(), argv.begin(), argv.end());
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
    setNonBlocking(inWrite.get());
    if (output == Output::packets) {
        makePacketPair(outRead, outWrite);
    } else if (output == Output::terminal) {
        makeTerminal(outRead, outWrite);
    } else if (output == Output::pipe || output == Output::brokenPipe) {
        makePipe(outRead, outWrite);
        if (output == Output::brokenPipe) {
            outRead.reset();
        }
    } else if (output == Output::devFull) {
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (full < 0) {
            fail(errno, "open /dev/full");
        }
        outWrite.reset(aboveStandard(full));
    }

    const SigpipeBlocked blocked;
    const pid_t pid = spawn(args, where, inRead.get(), outWrite.get(), errWrite.get());
    Child child(pid);
    outWrite.reset();
    errWrite.reset();
    inRead.reset();

    Result result;
    {
        // The writing end of the input is the exchange's to close.
        Exchange exchange(inWrite.release(), outRead.get(), errRead.get(), input,
                          output == Output::packets, interrupt, result);
        exchange.run(child, deadline);
    }

    // Whatever the child left running in its group goes with it.
    child.killGroup();
    const int status = child.reap();
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

bool endsWithin(pid_t pid, std::chrono::milliseconds timeout)
{
    const Fd pidfd(openPidfd(pid));
    if (pidfd.get() < 0) {
        if (errno == ESRCH) {
            return true;  // gone, and reaped already
        }
        fail(errno, "pidfd_open");
    }
    pollfd ended{pidfd.get(), POLLIN, 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(timeout.count()));
    if (ready < 0) {
        fail(errno, "poll");
    }
    return ready == 1;
}

Setting::Setting(const char *name, const char *value) : name_(name)
{
    if (const char *old = ::getenv(name)) {
        old_ = old;
    }
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

Setting::~Setting()
{
    if (old_) {
        ::setenv(name_, old_->c_str(), 1);
    } else {
        ::unsetenv(name_);
    }
}

std::string noTerminal()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return "no pseudo-terminal can be made here: " + std::generic_category().message(errno);
    }
    ::close(master);
    return "";
}

std::string program(const std::string &name)
{
    const char *directory = ::getenv("ASCIIFLIP_TEST_BINDIR");
    return (directory != nullptr && *directory != '\0'
                ? std::filesystem::path(directory)
                : std::filesystem::path(ASCIIFLIP_BUILT_DIR)) /
           name;
}

std::filesystem::path exampleFile(const std::string &name)
{
    const char *directory = ::getenv("ASCIIFLIP_TEST_EXAMPLES");
    if (directory != nullptr && *directory != '\0') {
        return std::filesystem::path(directory) / name;
    }
    const std::filesystem::path source = SOURCE_DIR;
    return name == "elephant.txt" ? source / "pictures" / name : source / name;
}

std::string readFile(const std::filesystem::path &file)
{
    const std::ifstream in(file, std::ios::binary);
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
    // A library preloaded into this process, such as faketime's, may not
    // work for nobody (its semaphore is root's) and says so on standard
    // error: nobody's program runs without it.
    std::vector<std::string> argv{
        "/usr/bin/env",   "-u",         "LD_PRELOAD", setpriv, "--reuid=65534", "--regid=65534",
        "--clear-groups", copy.string()};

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
