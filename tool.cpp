/*
 * Turns a command line into a CommandLine value, answers requests that need no run, and handles
 * the descriptors and messages around a run. readCommandLine drives getopt_long and hands its
 * failures to problemOf; answerAtOnce then gives an exit status, or nothing when there is work to
 * do. Output goes through writeAll, and writeOut adds the message when that fails. Errors travel
 * in errno and in getopt's globals, so they are read before another call can change them.
 * holdStandardDescriptors belongs before the first open, closeStandardOutput after the last write.
 */
#include "tool.hpp"

#include "picture_file.hpp"

#include <getopt.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tool {

std::string printableName(const std::string &name)
{
    if (name.empty()) {
        return "''";
    }
    static const char *const hexDigits = "0123456789abcdef";
    std::string shown;
    for (const char c : name) {
        // Plain char may be signed: without the cast, byte 0xe9 would be negative and its shift
        // would index before the table. As unsigned it gives \xe9.
        const auto byte = static_cast<unsigned char>(c);
        // Doubled so that the result stays unambiguous: a name that really contains the four
        // characters \x41 shows as \\x41, not as an escaped byte.
        if (c == '\\') {
            shown += "\\\\";
        } else if (picture::isPrintable(byte)) {
            shown += c;
        } else {
            shown += "\\x";
            shown += hexDigits[byte >> 4];
            shown += hexDigits[byte & 0xf];
        }
    }
    return shown;
}

std::string inputName(const std::string &file)
{
    return file == "-" ? "standard input" : printableName(file);
}

// For "-" nothing is opened, and own_ stays false so that the destructor leaves descriptor 0 open.
Input::Input(const std::string &name) : fd_(STDIN_FILENO), own_(name != "-")
{
    if (own_) {
        // O_NOCTTY keeps a terminal named as the input from becoming the controlling terminal.
        fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        error_ = fd_ < 0 ? errno : 0;
    }
}

Input::~Input()
{
    if (own_ && fd_ >= 0) {
        close(fd_);
    }
}

std::string nameOf(int byte)
{
    switch (byte) {
    case '\0':
        return "the zero byte";
    case '\t':
        return "a tab";
    case '\n':
        return "a line feed";
    case '\r':
        return "a carriage return";
    case '\x1b':
        return "the escape character";
    case '\x7f':
        return "the delete character";
    default:
        // Meant for bytes that are not printable, as quote() ensures: 1 is a control character,
        // 200 is not ASCII, but 'A' would also come out as "not ASCII".
        return byte < ' ' ? "a control character" : "not ASCII";
    }
}

std::string quote(int byte)
{
    if (byte == '\'') {
        return "\"'\"";
    }
    if (picture::isPrintable(byte)) {
        return std::string("'") + static_cast<char>(byte) + "'";
    }
    return "byte " + std::to_string(byte) + " (" + nameOf(byte) + ")";
}

void complain(const std::string &message)
{
    const std::string line = std::string(programName) + ": " + message + "\n";
    // Nothing is left to tell if standard error fails too.
    std::fputs(line.c_str(), stderr);
}

void complain(const std::string &what, int error)
{
    complain(what + ": " + std::generic_category().message(error));
}

void holdStandardDescriptors()
{
    // The order matters: open takes the lowest free number, so going upwards each closed
    // descriptor is filled by its own open. With 0 open and 1 closed, the open at fd 1 gets 1.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            open("/dev/null", O_PATH);
        }
    }
}

int closeStandardOutput(int status)
{
    // A failed close overrides the status passed in, even one that already reports departures.
    if (close(STDOUT_FILENO) != 0) {
        complain("cannot write standard output", errno);
        return trouble;
    }
    return status;
}

bool writeAll(int fd, const std::string &text)
{
    std::size_t written = 0;
    // write may take part of the text: if 4 of 10 bytes go out, the next call starts at offset 4
    // with 6 left. Empty text makes no call and succeeds.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            // A signal that interrupts write before it transfers anything is no failure; the same
            // range is tried again.
            if (errno != EINTR) {
                return false;
            }
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    return true;
}

bool writeOut(const std::string &text)
{
    if (!writeAll(STDOUT_FILENO, text)) {
        complain("cannot write standard output", errno);
        return false;
    }
    return true;
}

namespace {

// getopt_long's values for --help and --version, apart from any option's.
constexpr int helpOption = -2;
// Below -1, which getopt_long returns at the end of the options.
constexpr int versionOption = -3;

std::string spelled(const Option &option)
{
    return option.key < longOnly ? "-" + std::string(1, static_cast<char>(option.key))
                                 : "--" + std::string(option.name);
}

// What is wrong with a command line on which getopt_long found `letter`,
// its ':' for a missing argument or '?' for an unknown option; `word` is
// the word it was reading.
std::string problemOf(int letter, const std::vector<Option> &own,
                      const std::vector<struct option> &longOptions, const std::string &word)
{
    if (letter == ':') {
        for (const Option &option : own) {
            if (option.key == optopt) {
                return "option '" + spelled(option) + "' needs " + option.argument;
            }
        }
    }
    // A long option that takes no argument, given one, leaves its value in
    // optopt; an unknown long option leaves 0.
    if (word.compare(0, 2, "--") == 0 && optopt != 0) {
        // For "--help=x" optopt is -2, the value in the table's help entry, which gives "option
        // '--help' takes no argument". The null name skips the closing entry.
        for (const struct option &option : longOptions) {
            if (option.name != nullptr && option.val == optopt) {
                return "option '--" + std::string(option.name) + "' takes no argument";
            }
        }
    }
    // In a cluster such as "-dz" optopt names the one unknown letter, so the message says "-z";
    // for an unknown long option the whole word is shown.
    const std::string option = optopt != 0 ? "-" + std::string(1, static_cast<char>(optopt)) : word;
    return "unknown option '" + printableName(option) + "'";
}

}  // namespace

CommandLine readCommandLine(int argc, char *argv[], const std::vector<Option> &own,
                            std::size_t maxOperands)
{
    // The leading ':' makes a missing argument ':' rather than '?', and
    // keeps getopt's own messages unwritten.
    std::string shortOptions = ":";
    // An option 'o' that needs an argument and a 'd' that takes none make the string ":o:d".
    for (const Option &option : own) {
        if (option.key < longOnly) {
            shortOptions += static_cast<char>(option.key);
            shortOptions += option.argument == nullptr ? "" : option.optional ? "::" : ":";
        }
    }
    std::vector<struct option> longOptions;
    // Three more than the tool's own: help, version and the zero entry that ends the table.
    longOptions.reserve(own.size() + 3);
    longOptions.push_back({"help", no_argument, nullptr, helpOption});
    longOptions.push_back({"version", no_argument, nullptr, versionOption});
    for (const Option &option : own) {
        if (option.name != nullptr) {
            const int takes = option.argument == nullptr ? no_argument
                              : option.optional          ? optional_argument
                                                         : required_argument;
            // With a null flag, getopt_long returns the key itself, so the long and short
            // spellings of an option reach the loop below as the same value.
            longOptions.push_back({option.name, takes, nullptr, option.key});
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    CommandLine line;
    const auto fault = [&line](const std::string &problem) {
        line.action = CommandLine::Action::usageError;
        line.problem = problem;
        return line;
    };
    opterr = 0;
    for (;;) {
        // optind is not reset here, so this reading is for one command line per process.
        const int letter =
            getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (letter == -1) {
            break;
        }
        switch (letter) {
        case helpOption:
            line.action = CommandLine::Action::help;
            return line;
        case versionOption:
            line.action = CommandLine::Action::version;
            return line;
        case ':':
        case '?':
            return fault(problemOf(letter, own, longOptions, argv[optind - 1]));
        default:
            // A null optarg becomes nullopt, which keeps an option without an argument apart from
            // one given an empty argument.
            line.options.push_back(
                {letter, optarg != nullptr ? std::optional<std::string>(optarg) : std::nullopt});
            break;
        }
    }
    // By default getopt_long has moved the operands behind the options by now, so they run from
    // optind to the end.
    for (int i = optind; i < argc; ++i) {
        // Tested before adding: with a maximum of 1 the second operand is the fault, with 0 the
        // first.
        if (line.operands.size() == maxOperands) {
            return fault("extra operand '" + printableName(argv[i]) + "'");
        }
        line.operands.emplace_back(argv[i]);
    }
    return line;
}

int usageError(const std::string &problem)
{
    complain(problem + "; see '" + programName + " --help'");
    return trouble;
}

std::optional<int> answerAtOnce(const CommandLine &line, const std::string &help)
{
    switch (line.action) {
    case CommandLine::Action::help:
        return writeOut(help) ? done : trouble;
    case CommandLine::Action::version:
        return writeOut(std::string(programName) + " (asciiflip) " + ASCIIFLIP_VERSION + "\n")
                   ? done
                   : trouble;
    case CommandLine::Action::usageError:
        return usageError(line.problem);
    case CommandLine::Action::run:
        break;
    }
    return std::nullopt;
}

}  // namespace tool
