// The one writer of a user's file, the OUTPUT of asciiflip-encode -o and
// the FILE of asciiflip-check --fix, written in place once the output is
// known; or a descriptor named as a
// file, such as "-", written as it is. asciiflip-encode(1) says how, under
// THE OUTPUT FILE. What the tools write on standard output otherwise, such
// as a report or --help, does not go through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace tool {

class OutputFile {
public:
    // "-", "/dev/stdout", "/dev/stderr", "/dev/stdin", "/dev/fd/N" and
    // "/proc/self/fd/N" name a descriptor that is open already.
    explicit OutputFile(std::string name);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    OutputFile(OutputFile &&) = delete;
    OutputFile &operator=(OutputFile &&) = delete;

    // Makes ready to write, before any input is read: opens the file that
    // is there without changing it, or makes sure that one may be made.
    // False, after saying why, when it cannot be written; nothing has
    // changed then.
    bool open();

    // Makes `text` the whole of the output. False, after saying why, when
    // that fails: a file that was there then holds its old bytes, or the
    // message says that it is damaged, and a file that was not there is
    // not there.
    bool commit(const std::string &text);

private:
    // What open() found, decided there once.
    struct Descriptor {
        int fd;
    };
    struct Existing {
        int fd;  // opened here, and closed here
    };
    struct ToMake {
        std::string path;  // the name once the links at its end are followed
    };
    using Target = std::variant<std::monostate, Descriptor, Existing, ToMake>;

    bool openFile();
    // Where `size` bytes of output would end in a regular file; nothing
    // for any other kind of file.
    [[nodiscard]] std::optional<off_t> endOfOutput(std::size_t size) const;
    [[nodiscard]] bool fail(int error) const;

    std::string name_;
    Target target_;
};

}  // namespace tool
