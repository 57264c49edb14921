// The one writer of what a tool makes: standard output, or the file that
// its -o names. asciiflip-encode(1) says how that file is written.
#pragma once

#include <sys/stat.h>

#include <string>

namespace tool {

class OutputFile {
public:
    // "-", "/dev/stdout" and "/dev/fd/1" name standard output itself.
    explicit OutputFile(std::string name);
    // Without a commit, the file is left as it was.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    OutputFile(OutputFile &&) = delete;
    OutputFile &operator=(OutputFile &&) = delete;

    // Makes ready to write, before any input is read. False, after saying
    // why, when the file cannot be written; nothing has changed then.
    bool open();

    // Makes `text` the whole of the output. False, after saying why, when
    // that fails: a file that was to be replaced is then left as it was.
    bool commit(const std::string &text);

private:
    enum class Way { standardOutput, inPlace, replace };

    bool openNew();
    void tryReplacing();
    // Makes the new file beside the target, as the signals remove it.
    bool makeAside(mode_t mode);
    bool writeInPlace(const std::string &text);
    bool replace(const std::string &text);
    void removeAside();
    [[nodiscard]] bool fail(int error) const;

    std::string name_;
    Way way_ = Way::standardOutput;
    int fd_ = -1;           // the file itself, open for writing in place
    struct stat old_ = {};  // the file itself, when there is one
    std::string target_;    // the file at the end of the links, to be replaced
    std::string aside_;     // the new file written beside it, while it is there
    int asideFd_ = -1;
};

}  // namespace tool
