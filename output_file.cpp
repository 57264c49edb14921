#include "output_file.hpp"

#include "tool.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace tool {

namespace {

// The descriptor that a standard stream's name, or a name under /dev/fd or
// /proc/self/fd, stands for; nothing for any other name.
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
        if (name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string number = name.substr(prefix.size());
        // As the system names them: decimal, without a leading zero.
        if (number.empty() || number.size() > 9 || (number.size() > 1 && number[0] == '0') ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        return std::stoi(number);
    }
    return std::nullopt;
}

// Whether fd is open for writing; errno is EBADF when it is not.
bool isOpenForWriting(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_ACCMODE) != O_WRONLY && (flags & O_ACCMODE) != O_RDWR)) {
        errno = EBADF;
        return false;
    }
    return true;
}

std::string directoryOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool onProc(const std::string &directory)
{
    struct statfs system = {};
    return statfs(directory.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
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

// The file that a name of no file yet stands for once the links at its end
// are followed, as the system follows them when it makes a file. Empty,
// with errno set, when that cannot be told, and for a link in /proc, whose
// text need not be the name of a file.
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
        if (onProc(directoryOf(path))) {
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

// Whether a regular file may reach `size` bytes under the limit that the
// shell's ulimit -f sets; past it a write would raise SIGXFSZ.
bool withinSizeLimit(off_t size)
{
    struct rlimit limit = {};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// Writes text[from, to) at the same offsets of the file. False, with
// errno set, when a write fails.
bool writeAt(int fd, const std::string &text, std::size_t from, std::size_t to)
{
    while (from < to) {
        const ssize_t n = pwrite(fd, text.data() + from, to - from, static_cast<off_t>(from));
        if (n < 0 && errno != EINTR) {
            return false;
        }
        from += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

// Makes the regular file open on fd hold `text` and nothing else. No old
// byte is overwritten before the space for the new ones is had: the blocks
// are reserved, where the file system can, and what goes past the old end
// is written first, so that a full disk or a quota leaves the old bytes as
// they were. Then the file is cut to the new length, the set-ID bits that
// the write cleared are given back where the user may, and it is flushed to
// the disk. Gives 0, or the errno of what failed.
int rewrite(int fd, const std::string &text)
{
    struct stat before = {};
    if (fstat(fd, &before) != 0) {
        return errno;
    }
    const auto size = static_cast<off_t>(text.size());
    if (!withinSizeLimit(size)) {
        return EFBIG;
    }
    if (size > before.st_size) {
        if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
            errno != ENOSYS) {
            return errno;
        }
        if (!writeAt(fd, text, static_cast<std::size_t>(before.st_size), text.size())) {
            const int error = errno;
            if (ftruncate(fd, before.st_size) != 0) {
                return errno;
            }
            return error;
        }
    }
    const auto kept = static_cast<std::size_t>(std::min(size, before.st_size));
    if (!writeAt(fd, text, 0, kept) || ftruncate(fd, size) != 0) {
        return errno;
    }
    // Only the file's owner may give them back; for anyone else this fails,
    // as it should, and changes nothing.
    struct stat after = {};
    if (fstat(fd, &after) == 0 && after.st_mode != before.st_mode) {
        fchmod(fd, before.st_mode & 07777);
    }
    return fsync(fd) == 0 ? 0 : errno;
}

// Writes the whole output to a file of the tool's own: a regular one is
// rewritten; anything else, such as a FIFO or a device, is only written.
// Gives 0, or the errno of what failed.
int writeWhole(int fd, const std::string &text)
{
    struct stat st = {};
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    if (S_ISREG(st.st_mode)) {
        return rewrite(fd, text);
    }
    return writeAll(fd, text) ? 0 : errno;
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile()
{
    if (ownFd_) {
        close(fd_);
    }
}

bool OutputFile::open()
{
    if (const std::optional<int> fd = descriptorNamed(name_)) {
        fd_ = *fd;
        return isOpenForWriting(fd_) || fail(errno);
    }
    // Without truncating: nothing changes before the output is known.
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        return errno == ENOENT ? openNew() : fail(errno);
    }
    ownFd_ = true;
    return true;
}

// No file is made yet: only the directory it is to be made in is looked
// at, so that a refused input, or a run that is killed, leaves nothing.
bool OutputFile::openNew()
{
    newFile_ = followLinks(name_);
    if (newFile_.empty()) {
        return fail(errno);
    }
    if (faccessat(AT_FDCWD, directoryOf(newFile_).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return fail(errno);
    }
    return true;
}

bool OutputFile::commit(const std::string &text)
{
    if (!newFile_.empty()) {
        return writeNew(text);
    }
    if (!ownFd_) {
        return writeDescriptor(text);
    }
    int error = writeWhole(fd_, text);
    ownFd_ = false;
    if (close(fd_) != 0 && error == 0) {
        error = errno;
    }
    return error == 0 || fail(error);
}

// At the descriptor's offset, or its end with O_APPEND, as the shell's
// redirections leave it.
bool OutputFile::writeDescriptor(const std::string &text)
{
    struct stat st = {};
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        const int flags = fcntl(fd_, F_GETFL);
        const off_t at =
            (flags >= 0 && (flags & O_APPEND) != 0) ? st.st_size : lseek(fd_, 0, SEEK_CUR);
        if (at >= 0 && !withinSizeLimit(at + static_cast<off_t>(text.size()))) {
            return fail(EFBIG);
        }
    }
    return writeAll(fd_, text) || fail(errno);
}

// Made with O_EXCL, so that a file put there meanwhile is never written
// over, with the mode that the umask or the directory's default ACL gives
// a new file; removed again when it cannot be written whole.
bool OutputFile::writeNew(const std::string &text)
{
    if (!withinSizeLimit(static_cast<off_t>(text.size()))) {
        return fail(EFBIG);
    }
    const int fd = ::open(newFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    if (fd < 0) {
        return fail(errno);
    }
    int error = writeWhole(fd, text);
    struct stat made = {};
    const bool known = fstat(fd, &made) == 0;
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    // Only the file made here is removed, not one put in its place since.
    struct stat there = {};
    if (error != 0 && known && lstat(newFile_.c_str(), &there) == 0 &&
        made.st_dev == there.st_dev && made.st_ino == there.st_ino) {
        unlink(newFile_.c_str());
    }
    return error == 0 || fail(error);
}

bool OutputFile::fail(int error) const
{
    complain("cannot write " + (name_ == "-" ? "standard output" : printableName(name_)), error);
    return false;
}

}  // namespace tool
