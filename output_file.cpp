#include "output_file.hpp"

#include "tool.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace tool {

namespace {

// The file written aside while it is there: the signal handler has no
// other way to it.
std::atomic<const char *> asidePath{nullptr};

// The signals whose default action ends the process and that can be
// caught, less those that tell of a fault in the program itself.
sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGPOLL, SIGPROF, SIGPWR, SIGQUIT,
                             SIGTERM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU, SIGXFSZ}) {
        sigaddset(&set, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        sigaddset(&set, signal);
    }
    return set;
}

void removeAsideAndDie(int signal)
{
    const char *const path = asidePath.load();
    if (path != nullptr) {
        unlink(path);
    }
    // Held until the handler returns, the signal then ends the process.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A signal that was ignored when the tool started stays ignored.
void removeAsideOnEndingSignals()
{
    struct sigaction action = {};
    action.sa_handler = removeAsideAndDie;
    action.sa_mask = endingSignals();
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction old = {};
        if (sigismember(&action.sa_mask, signal) == 1 && sigaction(signal, nullptr, &old) == 0 &&
            old.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

// Holds the ending signals back while it lives, so that the file aside and
// asidePath change together.
class SignalsHeld {
public:
    SignalsHeld()
    {
        const sigset_t held = endingSignals();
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

bool isStandardOutput(const std::string &name)
{
    return name == "-" || name == "/dev/stdout" || name == "/dev/fd/1";
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool onProc(const std::string &folder)
{
    struct statfs system = {};
    return statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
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

// The file that `path` names once the links at its end are followed as the
// system follows them; it need not exist. Empty, with errno set, when that
// cannot be told, and empty for a link in /proc, as those of /dev/fd are,
// whose text need not be the name of a file.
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
        if (onProc(folderOf(path))) {
            return {};
        }
        const std::string text = linkText(path);
        if (text.empty()) {
            return {};
        }
        path = text.front() == '/' ? text : folderOf(path).append("/").append(text);
    }
    errno = ELOOP;
    return {};
}

std::uint64_t randomBits()
{
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (static_cast<std::uint64_t>(now.tv_nsec) << 24U) ^
               static_cast<std::uint64_t>(now.tv_sec) ^ static_cast<std::uint64_t>(getpid());
    }
    return bits;
}

// A file's extended attributes, ACLs among them, by name.
using Attributes = std::map<std::string, std::string>;

// Nothing when they cannot all be read.
std::optional<Attributes> attributesOf(int fd)
{
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) {
        return errno == ENOTSUP ? std::optional<Attributes>(Attributes()) : std::nullopt;
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    if (flistxattr(fd, names.data(), names.size()) != size) {
        return std::nullopt;
    }
    Attributes attributes;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        const ssize_t length = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (length < 0) {
            return std::nullopt;
        }
        std::string value(static_cast<std::size_t>(length), '\0');
        if (fgetxattr(fd, name.c_str(), value.data(), value.size()) != length) {
            return std::nullopt;
        }
        attributes.emplace(name, std::move(value));
    }
    return attributes;
}

// Gives the new file the old one's owner, group, attributes and mode. False
// when it cannot be made the same in every one of them.
bool makeLike(int fd, const struct stat &old, const Attributes &attributes)
{
    struct stat now = {};
    if (fstat(fd, &now) != 0 || ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
                                 fchown(fd, old.st_uid, old.st_gid) != 0)) {
        return false;
    }
    std::optional<Attributes> inherited = attributesOf(fd);
    if (!inherited) {
        return false;
    }
    for (const auto &[name, value] : *inherited) {
        if (attributes.count(name) == 0 && fremovexattr(fd, name.c_str()) != 0) {
            return false;
        }
    }
    for (const auto &[name, value] : attributes) {
        const auto had = inherited->find(name);
        if ((had == inherited->end() || had->second != value) &&
            fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) {
            return false;
        }
    }
    // A mode with set-ID bits that the user may not give is cut short
    // without an error, so it is looked at again, with the rest.
    if (fchmod(fd, old.st_mode & 07777) != 0 || fstat(fd, &now) != 0) {
        return false;
    }
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid &&
           (now.st_mode & 07777) == (old.st_mode & 07777) && attributesOf(fd) == attributes;
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile()
{
    if (fd_ >= 0) {
        close(fd_);
    }
    removeAside();
}

bool OutputFile::open()
{
    if (isStandardOutput(name_)) {
        return true;
    }
    // Opened without truncating, so that nothing changes yet, and only to
    // tell whether it may be written when it is then replaced.
    fd_ = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        return errno == ENOENT ? openNew() : fail(errno);
    }
    if (fstat(fd_, &old_) != 0) {
        return fail(errno);
    }
    way_ = Way::inPlace;
    if (S_ISREG(old_.st_mode)) {
        tryReplacing();
    }
    return true;
}

// A file that is not there yet is made aside and renamed into place, so
// that it never stands there half written. It gets the mode and ACL that
// the umask, or the folder's default ACL, gives a new file.
bool OutputFile::openNew()
{
    target_ = followLinks(name_);
    if (target_.empty() || onProc(folderOf(target_))) {
        return fail(ENOENT);
    }
    if (!makeAside(S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) {
        return fail(errno);
    }
    way_ = Way::replace;
    return true;
}

// Replaces the file when the new one can be made the same as the old in
// every way but its contents; else it is to be written in place.
void OutputFile::tryReplacing()
{
    const std::string target = followLinks(name_);
    const std::optional<Attributes> attributes = attributesOf(fd_);
    if (target.empty() || !attributes) {
        return;
    }
    target_ = target;
    if (!makeAside(S_IRUSR | S_IWUSR)) {
        return;
    }
    if (!makeLike(asideFd_, old_, *attributes)) {
        removeAside();
        return;
    }
    way_ = Way::replace;
}

bool OutputFile::makeAside(mode_t mode)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr std::size_t choices = sizeof letters - 1;
    removeAsideOnEndingSignals();
    const SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folderOf(target_) + "/." + programName + ".";
        std::uint64_t bits = randomBits();
        for (int i = 0; i < 6; ++i, bits /= choices) {
            path += letters[bits % choices];
        }
        asideFd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (asideFd_ >= 0) {
            aside_ = std::move(path);
            asidePath = aside_.c_str();
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

void OutputFile::removeAside()
{
    if (asideFd_ >= 0) {
        close(asideFd_);
        asideFd_ = -1;
    }
    if (!aside_.empty()) {
        const SignalsHeld held;
        unlink(aside_.c_str());
        aside_.clear();
        asidePath = nullptr;
    }
}

bool OutputFile::commit(const std::string &text)
{
    switch (way_) {
    case Way::standardOutput:
        return writeOut(text);
    case Way::inPlace:
        return writeInPlace(text);
    case Way::replace:
        return replace(text);
    }
    return false;
}

bool OutputFile::writeInPlace(const std::string &text)
{
    if (S_ISREG(old_.st_mode) && ftruncate(fd_, 0) != 0) {
        return fail(errno);
    }
    if (!writeAll(fd_, text)) {
        return fail(errno);
    }
    // A write by a user who may not keep them clears the set-ID bits; the
    // owner may give them back, and anyone else may not.
    struct stat now = {};
    if (fstat(fd_, &now) == 0 && now.st_mode != old_.st_mode) {
        fchmod(fd_, old_.st_mode & 07777);
    }
    return close(std::exchange(fd_, -1)) == 0 || fail(errno);
}

bool OutputFile::replace(const std::string &text)
{
    if (!writeAll(asideFd_, text)) {
        return fail(errno);
    }
    // A write by a user who may not keep them clears the set-ID bits.
    if ((fd_ >= 0 && fchmod(asideFd_, old_.st_mode & 07777) != 0) || fsync(asideFd_) != 0 ||
        close(std::exchange(asideFd_, -1)) != 0) {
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

bool OutputFile::fail(int error) const
{
    complain("cannot write " + printableName(name_), error);
    return false;
}

}  // namespace tool
