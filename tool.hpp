// What asciiflip-check and asciiflip-encode share as command-line tools:
// exit statuses, messages, the names of files and bytes in them, standard
// output and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tool {

// Each tool defines it, and its messages start with it.
extern const char *const programName;

constexpr int done = 0;
constexpr int departs = 1;  // the input departs from its format: refused, or reported
constexpr int trouble = 2;  // a file cannot be read or written, or a usage error

// One line of printable ASCII: a backslash as \\, any other byte outside
// printable ASCII as \xHH, and an empty name as ''.
std::string printableName(const std::string &name);

// "standard input" for "-".
std::string inputName(const std::string &file);

// An input named on the command line: descriptor 0 for "-", else the file
// opened for reading, and closed again with the object.
class Input {
public:
    explicit Input(const std::string &name);
    ~Input();
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    Input(Input &&) = delete;
    Input &operator=(Input &&) = delete;

    // The descriptor, or -1 when the file cannot be opened.
    [[nodiscard]] int fd() const { return fd_; }
    // The errno of the failed open, or 0.
    [[nodiscard]] int error() const { return error_; }

private:
    int fd_;
    int error_ = 0;
    bool own_;
};

// "a tab", "not ASCII", for a byte that is not printable.
std::string nameOf(int byte);

// "'A'", "\"'\"", or "byte 9 (a tab)".
std::string quote(int byte);

// "NAME: MESSAGE" on standard error.
void complain(const std::string &message);

// "NAME: WHAT: REASON", the reason being errno's `error`.
void complain(const std::string &what, int error);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, for
// neither reading nor writing (O_PATH), so that no file of the tool's takes
// the number and reading or writing it fails as before, with EBADF. Called
// before anything is opened.
void holdStandardDescriptors();

// Closes standard output at the end of the run, as gnulib's close_stdout
// does, so that an error that the system gives only then, as NFS may, is
// reported. Gives `status`, or `trouble` when the close fails.
int closeStandardOutput(int status);

// False, with errno set, when a write fails.
bool writeAll(int fd, const std::string &text);

// False, after saying why, when the write fails.
bool writeOut(const std::string &text);

// The keys of options that have no letter start here.
constexpr int longOnly = 256;

struct Option {
    int key;               // its letter, or longOnly and on for a long option alone
    const char *name;      // the long name, or nullptr
    const char *argument;  // what it takes, as "a file name", or nullptr
    // The argument may be left out, and is given only as --name=ARGUMENT.
    bool optional = false;
};

struct Given {
    int key;
    std::optional<std::string> argument;
};

struct CommandLine {
    enum class Action { run, help, version, usageError };
    Action action = Action::run;
    std::string problem;         // with usageError
    std::vector<Given> options;  // in the order given
    std::vector<std::string> operands;
};

// Reads it as GNU tools do: options and operands in any order, "--" ends
// the options, "-" is an operand, and a long option may be abbreviated.
// The first of --help and --version, or the first fault, settles the
// action.
CommandLine readCommandLine(int argc, char *argv[], const std::vector<Option> &own,
                            std::size_t maxOperands);

// Writes "NAME: PROBLEM; see 'NAME --help'", and gives the status.
int usageError(const std::string &problem);

// Writes the help, the version or the usage error that the command line
// asks for, and gives the status; nothing when the tool is to run.
std::optional<int> answerAtOnce(const CommandLine &line, const std::string &help);

}  // namespace tool
