// The one writer of what a tool makes: standard output, or the file that
// its -o names, written in place once the output is known.
// asciiflip-encode(1) says how, under THE OUTPUT FILE.
#pragma once

#include <string>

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
    // that fails: a file that was there then holds its old bytes, unless
    // the system failed it while they were overwritten, and a file that
    // was not there is not there.
    bool commit(const std::string &text);

private:
    bool openNew();
    bool writeDescriptor(const std::string &text);
    bool writeNew(const std::string &text);
    [[nodiscard]] bool fail(int error) const;

    std::string name_;
    int fd_ = -1;
    bool ownFd_ = false;   // fd_ was opened here, and is closed here
    std::string newFile_;  // the file to make, when none is there
};

}  // namespace tool
