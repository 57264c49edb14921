#include "output_file.hpp"

#include "tool.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace tool {

namespace {

// N as the system names descriptors: decimal, without a leading zero,
// within an int; -1, which no descriptor is, for anything else.
int descriptorNumber(const std::string &digits)
{
    if (digits.empty() || digits.size() > 10 || (digits.size() > 1 && digits[0] == '0') ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const long long number = std::stoll(digits);
    return number <= INT_MAX ? static_cast<int>(number) : -1;
}

// The descriptor that a name stands for: a standard stream's, or N for
// /dev/fd/N and /proc/self/fd/N, and -1 for any other name under those
// two; nothing for the name of a file.
std::optional<int> descriptorNamed(const std::string &name)
{
    if (name == "-" || name == "/dev/stdout") {
        return STDOUT_FILENO;
    }
    if (name == "/dev/stdin") {
        return STDIN_FILENO;
    }
    if (name == "/dev/stderr") {
        return STDERR_FILENO;
    }
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.compare(0, prefix.size(), prefix) == 0) {
            return descriptorNumber(name.substr(prefix.size()));
        }
    }
    return std::nullopt;
}

// Gives 0 when fd is open for writing, else EBADF. A standard descriptor
// that was closed at start is held open for no reading or writing at all
// (holdStandardDescriptors), so it counts as closed here too.
int writableError(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    const int mode = flags & O_ACCMODE;
    return flags >= 0 && (mode == O_WRONLY || mode == O_RDWR) ? 0 : EBADF;
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file system that a directory is on, or 0 when that cannot be told.
long fileSystemOf(const std::string &directory)
{
    struct statfs system = {};
    return statfs(directory.c_str(), &system) == 0 ? static_cast<long>(system.f_type) : 0;
}

// Empty, with errno set, when the link cannot be read.
std::string linkText(const std::string &link)
{
    for (std::size_t size = 256;; size *= 2) {
        std::string text(size, '\0');
        const ssize_t n = readlink(link.c_str(), text.data(), text.size());
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < size) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
    }
}

// The name at the end of the links that `path` starts, as the system
// follows them: one that is no link, or that is not there. Empty, with
// errno set, when that cannot be told, and for a link in /proc, whose
// text need not be the name of a file (ENOENT).
std::string followLinks(std::string path)
{
    constexpr int mostLinks = 40;  // as many as the system follows in one name
    for (int links = 0; links <= mostLinks; ++links) {
        struct stat st = {};
        if (lstat(path.c_str(), &st) != 0) {
            return errno == ENOENT ? path : std::string();
        }
        if (!S_ISLNK(st.st_mode)) {
            return path;
        }
        if (fileSystemOf(directoryOf(path)) == PROC_SUPER_MAGIC) {
            errno = ENOENT;
            return {};
        }
        const std::string text = linkText(path);
        if (text.empty()) {
            return {};
        }
        path = text.front() == '/' ? text : directoryOf(path).append("/").append(text);
    }
    errno = ELOOP;
    return {};
}

// The level of one of the kernel's protections, such as
// /proc/sys/fs/protected_fifos, from 0 to 2, or 0 when it cannot be read.
// Read without a stream, whose set-up would cost each start of a tool
// more than all the rest of its work.
int protectionLevel(const char *setting)
{
    const int fd = ::open(setting, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char digit = '0';
    const ssize_t got = ::read(fd, &digit, 1);
    ::close(fd);
    return got == 1 && digit >= '0' && digit <= '9' ? digit - '0' : 0;
}

// Whether the kernel's protection of sticky directories refuses this user
// the file, whose last name is `path`, as it refuses an open with O_CREAT:
// a regular file or a FIFO, owned by neither the user nor the directory's
// owner, in a sticky directory that others may write in, or its group
// when the protection's level is 2. The level is this machine's
// fs.protected_regular or fs.protected_fifos, and never below Debian's
// own, 2 and 1.
bool stickyDirectoryRefuses(const struct stat &file, const std::string &path)
{
    if (!S_ISREG(file.st_mode) && !S_ISFIFO(file.st_mode)) {
        return false;
    }
    struct stat directory = {};
    if (stat(directoryOf(path).c_str(), &directory) != 0 || (directory.st_mode & S_ISVTX) == 0 ||
        file.st_uid == directory.st_uid || file.st_uid == geteuid()) {
        return false;
    }
    const int level =
        S_ISREG(file.st_mode) ? 2 : std::max(1, protectionLevel("/proc/sys/fs/protected_fifos"));
    return (directory.st_mode & S_IWOTH) != 0 || ((directory.st_mode & S_IWGRP) != 0 && level >= 2);
}

// Gives EPERM when the system will refuse to write the regular file open
// on fd, or to grow it from `from` bytes to `to`, or to cut it: it is
// append-only or immutable, or a memfd sealed against it; else 0.
int refusalOf(int fd, off_t from, off_t to)
{
    struct statx attributes = {};
    constexpr std::uint64_t unchangeable = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (statx(fd, "", AT_EMPTY_PATH, 0, &attributes) == 0 &&
        (attributes.stx_attributes & attributes.stx_attributes_mask & unchangeable) != 0) {
        return EPERM;
    }
    int refused = F_SEAL_WRITE | F_SEAL_FUTURE_WRITE;
    refused |= to > from ? F_SEAL_GROW : to < from ? F_SEAL_SHRINK : 0;
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals > 0 && (seals & refused) != 0 ? EPERM : 0;
}

// Whether a regular file may reach `size` bytes under the limit that the
// shell's ulimit -f sets; past it a write would raise SIGXFSZ.
bool withinSizeLimit(off_t size)
{
    struct rlimit limit = {};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// Where the output would end in the regular file open on fd: `size` bytes
// from `from`, or from the descriptor's offset when `from` is negative, or
// from the end with O_APPEND. Nothing for a file that is not a regular one.
std::optional<off_t> endIn(int fd, std::size_t size, off_t from)
{
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    if (from < 0) {
        const int flags = fcntl(fd, F_GETFL);
        from = flags >= 0 && (flags & O_APPEND) != 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
    }
    return std::max<off_t>(from, 0) + static_cast<off_t>(size);
}

// Writes `size` bytes of `data` at `at` and on. Gives how many were
// written; fewer, with errno set, when a write fails.
std::size_t writeAt(int fd, const char *data, std::size_t size, off_t at)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n =
            pwrite(fd, data + written, size - written, at + static_cast<off_t>(written));
        if (n < 0 && errno != EINTR) {
            break;
        }
        written += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return written;
}

// Reads `size` bytes from the start of the file. False, with errno set,
// when they cannot all be read.
bool readStart(int fd, std::string &bytes, std::size_t size)
{
    bytes.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, &bytes[got], size - got, static_cast<off_t>(got));
        if (n == 0) {
            errno = EIO;  // the file was cut meanwhile
        }
        if (n <= 0 && errno != EINTR) {
            return false;
        }
        got += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

// The ending signals that can be caught, held back while it lives, so that
// no such signal ends the tool with a file half written; one that came
// meanwhile takes effect as it goes.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                 SIGUSR2, SIGPOLL, SIGPROF, SIGVTALRM, SIGXCPU, SIGXFSZ}) {
            sigaddset(&ending, signal);
        }
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals &) = delete;
    HeldSignals &operator=(const HeldSignals &) = delete;
    HeldSignals(HeldSignals &&) = delete;
    HeldSignals &operator=(HeldSignals &&) = delete;

private:
    sigset_t before_{};
};

// What became of a rewrite that failed: why the output is not there, and
// why the old bytes are not there either, or 0 when they are; or, when
// only the flush to the disk failed, that the file holds the output.
struct Failure {
    int error = 0;
    int damage = 0;
    bool unflushed = false;
};

// After a failure, writes back the first `overwritten` bytes of the file,
// kept in `old`, and cuts it back to `size`, when it has grown past it.
Failure putBack(int fd, int error, const std::string &old, std::size_t overwritten, off_t size,
                bool grown)
{
    if (writeAt(fd, old.data(), overwritten, 0) < overwritten ||
        (grown && ftruncate(fd, size) != 0)) {
        return {error, errno};
    }
    return {error, 0};
}

// The set-user-ID and set-group-ID bits that the write cleared, given back
// and added to the mode as it is now, so that a chmod made meanwhile
// stands. Only the file's owner may; for anyone else this fails, as it
// should, and changes nothing.
void giveBackSetIdBits(int fd, mode_t before)
{
    struct stat after = {};
    if (fstat(fd, &after) != 0) {
        return;
    }
    const mode_t cleared = before & (S_ISUID | S_ISGID) & ~after.st_mode;
    if (cleared != 0) {
        fchmod(fd, (after.st_mode & 07777) | cleared);
    }
}

// Makes the regular file open on fd, for reading and writing, hold `text`
// and nothing else, or else leaves it as it was. Nothing is written where
// the system will refuse a write, the growth or the cut. The old bytes that
// the new ones cover are kept; where the output is longer, the blocks it
// needs are reserved, where the file system can, and what goes past the
// old end is written first, so that a full file system or a quota
// refuses the output before an old byte goes. Then the rest is written
// over the old bytes and the file cut to the new length; a failure there
// puts the old bytes back. Last, the set-ID bits that the write cleared
// are given back, and the file is flushed to the disk.
Failure rewrite(int fd, const std::string &text)
{
    struct stat before = {};
    if (fstat(fd, &before) != 0) {
        return {errno};
    }
    const off_t oldSize = before.st_size;
    const auto newSize = static_cast<off_t>(text.size());
    if (const int refused = refusalOf(fd, oldSize, newSize)) {
        return {refused};
    }
    const auto covered = static_cast<std::size_t>(std::min(oldSize, newSize));
    std::string old;
    if (!readStart(fd, old, covered)) {
        return {errno};
    }
    if (newSize > oldSize) {
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) != 0 && errno != EOPNOTSUPP &&
            errno != ENOSYS) {
            return {errno};
        }
        const auto tail = static_cast<std::size_t>(newSize - oldSize);
        const std::size_t written = writeAt(fd, text.data() + covered, tail, oldSize);
        if (written < tail) {
            const int error = errno;
            return {error, written > 0 && ftruncate(fd, oldSize) != 0 ? errno : 0};
        }
    }
    const bool grown = newSize > oldSize;
    const std::size_t overwritten = writeAt(fd, text.data(), covered, 0);
    if (overwritten < covered) {
        return putBack(fd, errno, old, overwritten, oldSize, grown);
    }
    if (newSize < oldSize && ftruncate(fd, newSize) != 0) {
        return putBack(fd, errno, old, covered, oldSize, grown);
    }
    giveBackSetIdBits(fd, before.st_mode);
    // The file holds the output now, whether the disk does or not.
    return fsync(fd) == 0 ? Failure{} : Failure{errno, 0, true};
}

// Opens the file that is there: a regular one for reading too, so that
// its old bytes can be kept, and anything else, such as a FIFO or a
// device, for writing only. Without truncating: nothing changes before
// the output is known. The sticky directory's rule is looked at before,
// as a FIFO's open waits for a reader, and after, on the file opened.
// Gives the descriptor, or -1 with errno set.
int openThere(const std::string &name)
{
    // At the end of a link in /proc, as of a memfd, there is no
    // directory, and so no sticky one.
    const std::string last = followLinks(name);
    struct stat st = {};
    const bool there = stat(name.c_str(), &st) == 0;
    if (there && !last.empty() && stickyDirectoryRefuses(st, last)) {
        errno = EACCES;
        return -1;
    }
    const int access = there && S_ISREG(st.st_mode) ? O_RDWR : O_WRONLY;
    const int fd = ::open(name.c_str(), access | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 && !last.empty() && (fstat(fd, &st) != 0 || stickyDirectoryRefuses(st, last))) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// Why no file can be made in a directory of /proc or of /sys, as the system
// answers a try; 0 for a directory of any other file system.
int pseudoFileSystemError(const std::string &directory)
{
    switch (fileSystemOf(directory)) {
    case PROC_SUPER_MAGIC:
        return ENOENT;
    case SYSFS_MAGIC:
        return EACCES;
    default:
        return 0;
    }
}

// Writes the output to the file that is there, open on fd, and closes
// it: a regular one is rewritten; anything else, such as a FIFO or a
// device, is only written.
Failure writeThere(int fd, const std::string &text, bool regular)
{
    Failure failure;
    if (regular) {
        failure = rewrite(fd, text);
    } else {
        failure.error = writeAll(fd, text) ? 0 : errno;
    }
    // As NFS may, where a write is flushed only now.
    if (close(fd) != 0 && failure.error == 0) {
        failure = {errno, 0, regular};
    }
    return failure;
}

// Makes the file and writes the output to it. It is made with O_EXCL, so
// that a file put there meanwhile is never written over, and with the mode
// that the umask or the directory's default ACL gives a new file; it is
// removed again when it cannot be written whole. Gives 0, or the errno of
// what failed.
int makeFile(const std::string &path, const std::string &text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    if (fd < 0) {
        return errno;
    }
    int error = rewrite(fd, text).error;
    struct stat made = {};
    const bool known = fstat(fd, &made) == 0;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    // Only the file made here is removed, not one put in its place since.
    struct stat there = {};
    if (error != 0 && known && lstat(path.c_str(), &there) == 0 && made.st_dev == there.st_dev &&
        made.st_ino == there.st_ino) {
        unlink(path.c_str());
    }
    return error;
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile()
{
    if (const auto *existing = std::get_if<Existing>(&target_)) {
        close(existing->fd);
    }
}

bool OutputFile::open()
{
    if (const std::optional<int> fd = descriptorNamed(name_)) {
        if (const int error = writableError(*fd)) {
            return fail(error);
        }
        target_ = Descriptor{*fd};
        return true;
    }
    return openFile();
}

bool OutputFile::openFile()
{
    const int fd = openThere(name_);
    if (fd < 0 && errno != ENOENT) {
        return fail(errno);
    }
    if (fd >= 0) {
        target_ = Existing{fd};
        struct stat st = {};
        if (fstat(fd, &st) != 0) {
            return fail(errno);
        }
        if (S_ISREG(st.st_mode)) {
            const int refused = refusalOf(fd, st.st_size, st.st_size);
            return refused == 0 || fail(refused);
        }
        return true;
    }
    // No file is made yet: only the directory it is to be made in is looked
    // at, so that a refused input, or a run that is killed, leaves nothing.
    std::string path = followLinks(name_);
    if (path.empty()) {
        return fail(errno);
    }
    const std::string directory = directoryOf(path);
    if (const int error = pseudoFileSystemError(directory)) {
        return fail(error);
    }
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return fail(errno);
    }
    target_ = ToMake{std::move(path)};
    return true;
}

std::optional<off_t> OutputFile::endOfOutput(std::size_t size) const
{
    if (const auto *descriptor = std::get_if<Descriptor>(&target_)) {
        return endIn(descriptor->fd, size, -1);
    }
    if (const auto *existing = std::get_if<Existing>(&target_)) {
        return endIn(existing->fd, size, 0);
    }
    return static_cast<off_t>(size);
}

bool OutputFile::commit(const std::string &text)
{
    // Where a write would raise SIGXFSZ, nothing is written.
    const std::optional<off_t> end = endOfOutput(text.size());
    if (end && !withinSizeLimit(*end)) {
        return fail(EFBIG);
    }
    // From the first write to a file of its own to the last word on it, so
    // that the run ends with the old file or the new one.
    std::optional<HeldSignals> held;
    if (std::holds_alternative<ToMake>(target_) ||
        (std::holds_alternative<Existing>(target_) && end)) {
        held.emplace();
    }
    Failure failure{EBADF};  // when it is not open
    if (const auto *descriptor = std::get_if<Descriptor>(&target_)) {
        // At its offset, or its end with O_APPEND, as the shell's
        // redirections leave it.
        failure.error = writeAll(descriptor->fd, text) ? 0 : errno;
    } else if (const auto *existing = std::get_if<Existing>(&target_)) {
        const int fd = existing->fd;
        target_ = std::monostate{};
        // A file that is not a regular one has no end.
        failure = writeThere(fd, text, end.has_value());
    } else if (const auto *toMake = std::get_if<ToMake>(&target_)) {
        failure.error = makeFile(toMake->path, text);
    }
    const std::string shown = printableName(name_);
    if (failure.unflushed) {
        complain(shown + " holds the new output, but cannot be flushed to the disk", failure.error);
        return false;
    }
    if (failure.damage != 0) {
        complain("cannot write " + shown + ": " + std::generic_category().message(failure.error) +
                     "; " + shown + " is damaged, as its old bytes cannot be put back",
                 failure.damage);
        return false;
    }
    return failure.error == 0 || fail(failure.error);
}

bool OutputFile::fail(int error) const
{
    complain("cannot write " + (name_ == "-" ? "standard output" : printableName(name_)), error);
    return false;
}

}  // namespace tool
