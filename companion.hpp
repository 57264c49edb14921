// What asciiflip-check and asciiflip-encode share: their exit statuses, how
// they name a file and a byte, how they write a message and standard output,
// and how they read their command lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace companion {

// The tool's name, as its messages start with it; each tool defines it.
extern const char *const programName;

// The exit statuses.
constexpr int done = 0;     // the input is well-formed, or was encoded
constexpr int departs = 1;  // the input departs from its format, or was refused
constexpr int trouble = 2;  // a file could not be read or written, or a usage error

// Whether a byte, or a character code, is printable ASCII: 32 to 126.
bool isPrintable(std::int64_t code);

// A file name as the messages show it: one line of printable ASCII, with a
// backslash written \\ and any other byte outside printable ASCII \xHH;
// an empty name is ''.
std::string printableName(const std::string &name);

// The name of the file that a tool reads: "standard input" for "-", else
// the printable name.
std::string inputName(const std::string &file);

// What a byte that is not printable is, in words: "a tab", "not ASCII".
std::string nameOf(int byte);

// A byte as a message quotes it: "'A'", "\"'\"", or "byte 9 (a tab)".
std::string quote(int byte);

// Writes "NAME: MESSAGE" to standard error.
void complain(const std::string &message);

// Writes "NAME: WHAT: REASON", the reason being errno's `error`.
void complain(const std::string &what, int error);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, the
// other way round (for writing on 0, for reading on 1 and 2), so that no
// file of the tool's takes its number and the tool's reads or writes there
// fail as they would have. Called before anything else is opened.
void holdStandardDescriptors();

// False, with errno set, when a write fails.
bool writeAll(int fd, const std::string &text);

// Writes text to standard output; false, after saying why, when that fails.
bool writeOut(const std::string &text);

// An option of the tool's own, besides --help and --version.
struct Option {
    char letter;
    const char *name;      // its long name, as "decode", or nullptr for none
    const char *argument;  // what it takes, as "a file name", or nullptr for nothing
};

// What a command line asks for.
struct CommandLine {
    enum class Action { run, help, version, usageError };
    Action action = Action::run;
    std::string problem;  // with usageError: what is wrong
    // The tool's own options, in the order given, each with its argument.
    std::vector<std::pair<char, std::string>> options;
    std::vector<std::string> operands;
};

// Reads the command line as GNU tools do, with getopt_long: options and
// operands in any order, "--" ends the options, "-" is an operand, and a
// long option may be abbreviated. The first of --help and --version, or the
// first fault, settles the action; at most `maxOperands` operands are taken.
CommandLine readCommandLine(int argc, char *argv[], const std::vector<Option> &own,
                            std::size_t maxOperands);

// Writes a usage error, "NAME: PROBLEM; see 'NAME --help'", and gives the
// status for it.
int usageError(const std::string &problem);

// Carries out what a command line asks that needs no input: writes `help`
// or the version, or the usage error, and gives the status to exit with;
// nothing when the tool is to run.
std::optional<int> answerAtOnce(const CommandLine &line, const std::string &help);

}  // namespace companion
