// An input that cannot be read, as each of the three programs reports it:
// one line on standard error with the system's reason, nothing on standard
// output, and the program's status for it.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

namespace fs = std::filesystem;

// Each row of the table names a program, a function that prepares the directory, a shell script
// that starts the program there and the exact text expected on standard error. One test body
// serves all the rows: it finds the program, prepares a scratch directory of its own, runs the
// script through run() and compares status, output and message. A row marked asUser first has its
// command line replaced by what unprivileged() gives, and is skipped when that is empty.
struct UnreadableCase {
    // CaseName makes this part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    const char *program;
    std::function<void(const TempDir &)> before;  // makes what the directory holds
    // Run by /bin/sh in the directory, with the program's command line in "$@".
    std::string script;
    // All of standard error, final newline included: one more line from the shell or the program
    // fails the test.
    std::string message;
    bool asUser = false;  // as an ordinary user, since root may read any file
};

void nothing(const TempDir & /*dir*/) {}

// A directory can be opened for reading, even by the shell's <dir; it is the read that fails, so
// the error reaches the program.
void directory(const TempDir &dir)
{
    fs::create_directory(dir.path() / "dir");
}

void pictureDirectory(const TempDir &dir)
{
    fs::create_directory(dir.path() / "elephantData.txt");
}

void danglingLink(const TempDir &dir)
{
    // The target is relative to the link's own directory, where nothing has that name, so opening
    // the link fails just as for a missing file.
    fs::create_symlink("nowhere.txt", dir.path() / "elephantData.txt");
}

void linkToItself(const TempDir &dir)
{
    fs::create_symlink("elephantData.txt", dir.path() / "elephantData.txt");
}

void pictureNoOneMayRead(const TempDir &dir)
{
    dir.writePicture(rowPerLine(sampleGrid()));
    // Comes after the write, which needs the file open. Mode 0 shuts out even the owner, but not
    // root, hence asUser in the rows that use this.
    fs::permissions(dir.path() / "elephantData.txt", fs::perms::none);
}

// Must stay above the table, whose rows append it: objects at this level are initialized in the
// order they are defined.
const std::string noSuchFile = ": No such file or directory\n";

// With exec the program takes the shell's place, so the status run() sees is the program's own.
const std::vector<UnreadableCase> unreadableCases{
    {"AsciiflipPictureMissing", "asciiflip", nothing, R"(exec "$@")",
     "asciiflip: cannot open elephantData.txt" + noSuchFile},
    {"AsciiflipPictureIsADanglingLink", "asciiflip", danglingLink, R"(exec "$@")",
     "asciiflip: cannot open elephantData.txt" + noSuchFile},
    {"AsciiflipPictureIsALinkToItself", "asciiflip", linkToItself, R"(exec "$@")",
     "asciiflip: cannot open elephantData.txt: Too many levels of symbolic links\n"},
    {"AsciiflipPictureIsADirectory", "asciiflip", pictureDirectory, R"(exec "$@")",
     "asciiflip: cannot read elephantData.txt: Is a directory\n"},
    {"AsciiflipPictureMayNotBeRead", "asciiflip", pictureNoOneMayRead, R"(exec "$@")",
     "asciiflip: cannot open elephantData.txt: Permission denied\n", true},
    {"CheckerPictureMissing", "asciiflip-check", nothing, R"(exec "$@")",
     "asciiflip-check: cannot read elephantData.txt" + noSuchFile},
    {"CheckerFileMissing", "asciiflip-check", nothing, R"(exec "$@" missing.txt)",
     "asciiflip-check: cannot read missing.txt" + noSuchFile},
    {"CheckerPictureIsALinkToItself", "asciiflip-check", linkToItself, R"(exec "$@")",
     "asciiflip-check: cannot read elephantData.txt: Too many levels of symbolic links\n"},
    {"CheckerDirectory", "asciiflip-check", directory, R"(exec "$@" dir)",
     "asciiflip-check: cannot read dir: Is a directory\n"},
    {"CheckerStandardInputIsADirectory", "asciiflip-check", directory, R"(exec "$@" - <dir)",
     "asciiflip-check: cannot read standard input: Is a directory\n"},
    // A library preloaded into the program, such as faketime's, may open a
    // file as it starts, which would take the closed number: it is left out.
    {"CheckerStandardInputClosed", "asciiflip-check", nothing,
     R"(unset LD_PRELOAD; exec "$@" - <&-)",
     "asciiflip-check: cannot read standard input: Bad file descriptor\n"},
    {"CheckerPictureMayNotBeRead", "asciiflip-check", pictureNoOneMayRead, R"(exec "$@")",
     "asciiflip-check: cannot read elephantData.txt: Permission denied\n", true},
    {"EncoderFileMissing", "asciiflip-encode", nothing, R"(exec "$@" missing.txt)",
     "asciiflip-encode: cannot read missing.txt" + noSuchFile},
    {"EncoderEmptyName", "asciiflip-encode", nothing, R"(exec "$@" '')",
     "asciiflip-encode: cannot read ''" + noSuchFile},
    {"EncoderDirectory", "asciiflip-encode", directory, R"(exec "$@" dir)",
     "asciiflip-encode: cannot read dir: Is a directory\n"},
    {"EncoderStandardInputIsADirectory", "asciiflip-encode", directory, R"(exec "$@" <dir)",
     "asciiflip-encode: cannot read standard input: Is a directory\n"},
    {"EncoderDashIsADirectory", "asciiflip-encode", directory, R"(exec "$@" - <dir)",
     "asciiflip-encode: cannot read standard input: Is a directory\n"},
    {"EncoderStandardInputClosed", "asciiflip-encode", nothing,
     R"(unset LD_PRELOAD; exec "$@" <&-)",
     "asciiflip-encode: cannot read standard input: Bad file descriptor\n"},
    {"EncoderFileMayNotBeRead", "asciiflip-encode", pictureNoOneMayRead,
     R"(exec "$@" elephantData.txt)",
     "asciiflip-encode: cannot read elephantData.txt: Permission denied\n", true},
    {"DecoderFileMissing", "asciiflip-encode", nothing, R"(exec "$@" -d missing.txt)",
     "asciiflip-encode: cannot read missing.txt" + noSuchFile},
    {"DecoderDirectory", "asciiflip-encode", directory, R"(exec "$@" -d dir)",
     "asciiflip-encode: cannot read dir: Is a directory\n"},
    {"DecoderStandardInputClosed", "asciiflip-encode", nothing,
     R"(unset LD_PRELOAD; exec "$@" -d <&-)",
     "asciiflip-encode: cannot read standard input: Bad file descriptor\n"},
    {"DecoderFileMayNotBeRead", "asciiflip-encode", pictureNoOneMayRead,
     R"(exec "$@" -d elephantData.txt)",
     "asciiflip-encode: cannot read elephantData.txt: Permission denied\n", true},
};

class Unreadable : public testing::TestWithParam<UnreadableCase> {};

TEST_P(Unreadable, InputIsReportedAndNothingWritten)
{
    const UnreadableCase &c = GetParam();
    const TempDir dir;
    std::vector<std::string> command{program(c.program)};
    if (c.asUser) {
        std::string why;
        // The vector is assigned only after the call returns, so the reference to its first
        // element holds during the call.
        command = unprivileged(command.front(), dir, why);
        if (command.empty()) {
            GTEST_SKIP() << why;
        }
    }
    c.before(dir);
    // The last "sh" becomes $0, so that "$@" starts at the program. For CheckerDirectory the shell
    // thus runs asciiflip-check with the one argument dir; without it, the program's path would be
    // lost to $0.
    std::vector<std::string> argv{"/bin/sh", "-c", c.script, "sh"};
    argv.insert(argv.end(), command.begin(), command.end());

    const Result result = run(argv, dir.path());

    // Converted to a string because == on two char pointers compares addresses. A program ended by
    // a signal gives -1, which matches neither status.
    EXPECT_EQ(result.exitStatus, std::string(c.program) == "asciiflip" ? 1 : 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Unreadable, testing::ValuesIn(unreadableCases), CaseName());

}  // namespace
}  // namespace asciiflipTest
