// asciiflip-encode: a text drawing in, the picture file that asciiflip reads
// out, and every drawing it cannot encode whole refused, with every fault
// named.

#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

const std::string asciiflip = ASCIIFLIP_PATH;
const std::filesystem::path sourceDir = SOURCE_DIR;
const std::string encoder = ENCODER_PATH;

// Runs the encoder with the drawing on standard input.
Result encode(const std::string &drawing)
{
    const TempDir dir;
    return run({encoder}, dir.path(), Output::pipe, drawing);
}

// The drawing as 18 rows of 49 characters: short lines and missing rows
// filled with spaces.
std::vector<std::string> padded(const std::vector<std::string> &lines)
{
    std::vector<std::string> rowsOut(rows, std::string(columns, ' '));
    for (std::size_t r = 0; r < lines.size(); ++r) {
        rowsOut[r].replace(0, lines[r].size(), lines[r]);
    }
    return rowsOut;
}

// One line of the picture file: the row's 49 codes, each followed by a comma.
std::string encodedRow(const std::string &row)
{
    std::string line;
    for (const char c : row) {
        line += std::to_string(static_cast<unsigned char>(c)) + ",";
    }
    return line + "\n";
}

std::string encoded(const std::vector<std::string> &lines)
{
    // The initialiser lets a row leave it out without a missing-field warning.
    std::string file{};
    for (const std::string &row : padded(lines)) {
        file += encodedRow(row);
    }
    return file;
}

TEST(EncodePicture, BundledPictureFileIsTheEncodedDrawing)
{
    const std::filesystem::path drawing = sourceDir / "pictures" / "elephant.txt";

    const Result result = run({encoder, drawing.string()}, sourceDir);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, readFile(sourceDir / "elephantData.txt"));
}

TEST(EncodePicture, FlipGivesTheDrawingBackInBothViews)
{
    const std::vector<std::string> lines{"  /\\_/\\", " ( o.o )  meow", "  > ^ <", "",
                                         std::string(columns, '=')};
    std::string drawing;
    for (const std::string &line : lines) {
        drawing += line + "\n";
    }
    const Result encodedDrawing = encode(drawing);
    ASSERT_EQ(encodedDrawing.exitStatus, 0) << encodedDrawing.err;
    const TempDir dir;
    dir.writePicture(encodedDrawing.out);

    const Result flipped = run({asciiflip}, dir.path());

    ASSERT_EQ(flipped.exitStatus, 0) << flipped.err;
    Grid picture;
    for (const std::string &row : padded(lines)) {
        picture += row;
    }
    EXPECT_EQ(flipped.out, viewsOf(picture));
}

// `text` written n times.
std::string times(std::size_t n, const std::string &text)
{
    std::string result;
    for (; n > 0; --n) {
        result += text;
    }
    return result;
}

TEST(EncodePicture, PadsShortLinesAndMissingRowsWithSpaces)
{
    const std::string blankRow = times(49, "32,") + "\n";

    const Result result = encode("ab\n\nc\n");

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "97,98," + times(47, "32,") + "\n" + blankRow + "99," + times(48, "32,") +
                              "\n" + times(15, blankRow));
    EXPECT_EQ(encode("").out, times(18, blankRow));
    EXPECT_EQ(encode(std::string(18, '\n')).out, times(18, blankRow));
}

TEST(EncodePicture, ReadsEveryLineEndingAndSourceAlike)
{
    const std::string expected = encoded({"one", "two"});
    const TempDir dir;
    dir.write("drawing.txt", "one\r\ntwo\r\n");

    const struct {
        const char *name{};
        Result result;
    } cases[] = {
        {"line feeds", encode("one\ntwo\n")},
        {"carriage returns and line feeds", encode("one\r\ntwo\r\n")},
        {"no line feed at the end", encode("one\ntwo")},
        {"carriage return and line feed, none at the end", encode("one\r\ntwo")},
        {"a file named on the command line", run({encoder, "drawing.txt"}, dir.path())},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result.exitStatus, 0) << c.name << ": " << c.result.err;
        EXPECT_EQ(c.result.err, "") << c.name;
        EXPECT_EQ(c.result.out, expected) << c.name;
    }
}

struct Refusal {
    const char *name;
    std::string drawing;  // given on standard input, unless a file is named
    std::string message;
    // The initialiser lets a row leave it out without a missing-field warning.
    std::string file{};
};

const std::string line49(columns, 'x');
const std::string prefix = "asciiflip-encode: standard input: ";

// The faults of a drawing of 1024 zero bytes or more: the first 49 bytes,
// then the line's length, then the cap.
std::string zeroByteFaults(const std::string &name)
{
    std::string faults;
    for (std::size_t column = 1; column <= columns; ++column) {
        faults += "asciiflip-encode: " + name + ": line 1, column " + std::to_string(column) +
                  ": byte 0 (the zero byte) is not printable ASCII\n";
    }
    return faults + "asciiflip-encode: " + name +
           ": line 1, column 50: longer than 49 characters\n"
           "asciiflip-encode: " +
           name + ": byte 1025: more than 1024 bytes, so the rest is not read\n";
}

const std::vector<Refusal> refusals{
    {"LineTooLong", "ok\n" + line49 + "y\n",
     prefix + "line 2, column 50: longer than 49 characters\n"},
    {"VeryLongInput", std::string(20000, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n" + prefix +
         "byte 1025: more than 1024 bytes, so the rest is not read\n"},
    {"TooManyLines", std::string(rows, '\n') + "x\n", prefix + "line 19: more than 18 lines\n"},
    {"BlankNineteenthLine", std::string(rows + 1, '\n'), prefix + "line 19: more than 18 lines\n"},
    {"LongestDrawingAndOneByteMore", times(rows, line49 + "\r\n") + "x",
     prefix + "line 19: more than 18 lines\n"},
    {"EndlessInput", "", zeroByteFaults("/dev/zero"), "/dev/zero"},
    {"Tab", "a\tb\n", prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n"},
    {"ByteBelowSpace", "a\x1f\n",
     prefix + "line 1, column 2: byte 31 (a control character) is not printable ASCII\n"},
    {"Escape", "\x1b[2J\n",
     prefix + "line 1, column 1: byte 27 (the escape character) is not printable ASCII\n"},
    {"Delete", "ab\x7f\n",
     prefix + "line 1, column 3: byte 127 (the delete character) is not printable ASCII\n"},
    {"NulByte", std::string("\n\0", 2),
     prefix + "line 2, column 1: byte 0 (the zero byte) is not printable ASCII\n"},
    {"Utf8", "caf\xc3\xa9!\n",
     prefix + "line 1, column 4: bytes 195 169 (a UTF-8 character) are not printable ASCII\n"},
    {"Utf8OfFourBytes", "\xf0\x9f\x90\x98\n",
     prefix + "line 1, column 1: bytes 240 159 144 152 (a UTF-8 character) are not printable "
              "ASCII\n"},
    {"BrokenUtf8", "\xc3(\xa9\n",
     prefix + "line 1, column 1: byte 195 is not ASCII\n" + prefix +
         "line 1, column 3: byte 169 is not ASCII\n"},
    // A tab after each form shows how many columns the form took.
    {"Utf8Overlong", "\xe0\x80\x80\t",
     prefix + "line 1, column 1: byte 224 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8OverlongOfTwoBytes", "\xc0\x80\t",
     prefix + "line 1, column 1: byte 192 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8Surrogate", "\xed\xa0\x80\t",
     prefix + "line 1, column 1: byte 237 is not ASCII\n" + prefix +
         "line 1, column 2: byte 160 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8PastTheLastCharacter", "\xf4\x90\x80\x80\t",
     prefix + "line 1, column 1: byte 244 is not ASCII\n" + prefix +
         "line 1, column 2: byte 144 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 128 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8LeadThatNoCharacterHas", "\xf5\x80\x80\x80\t",
     prefix + "line 1, column 1: byte 245 is not ASCII\n" + prefix +
         "line 1, column 2: byte 128 is not ASCII\n" + prefix +
         "line 1, column 3: byte 128 is not ASCII\n" + prefix +
         "line 1, column 4: byte 128 is not ASCII\n" + prefix +
         "line 1, column 5: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8EdgesOfTheWellFormed", "\xc2\x80\xc2\xbf\xdf\xbf\xef\xbb\xbf\xf4\x8f\xbf\xbf\t",
     prefix + "line 1, column 1: bytes 194 128 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 2: bytes 194 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 3: bytes 223 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix +
         "line 1, column 4: bytes 239 187 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix +
         "line 1, column 5: bytes 244 143 191 191 (a UTF-8 character) are not printable ASCII\n" +
         prefix + "line 1, column 6: byte 9 (a tab) is not printable ASCII\n"},
    {"Utf8AtTheVeryEnd", "ab\xc3\xa9",
     prefix + "line 1, column 3: bytes 195 169 (a UTF-8 character) are not printable ASCII\n"},
    {"Utf8CutShortAtTheEnd", "ab\xe2\x82",
     prefix + "line 1, column 3: byte 226 is not ASCII\n" + prefix +
         "line 1, column 4: byte 130 is not ASCII\n"},
    // The most that is read: 1024 bytes, and one more to tell that the input goes on.
    {"ExactlyTheMostThatIsRead", std::string(1024, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n"},
    {"OneByteMoreThanIsRead", std::string(1025, 'x'),
     prefix + "line 1, column 50: longer than 49 characters\n" + prefix +
         "byte 1025: more than 1024 bytes, so the rest is not read\n"},
    {"FaultPastTheMostThatIsRead", times(17, line49 + "\n") + "\t" + std::string(173, 'x') + "\t",
     prefix + "line 18, column 1: byte 9 (a tab) is not printable ASCII\n" + prefix +
         "line 18, column 50: longer than 49 characters\n" + prefix +
         "byte 1025: more than 1024 bytes, so the rest is not read\n"},
    {"NineteenthLineBeforeTheMostThatIsRead", std::string(rows, '\n') + std::string(1100, 'x'),
     prefix + "line 19: more than 18 lines\n"},
    {"LoneCarriageReturn", "ab\rcd\n",
     prefix + "line 1, column 3: byte 13 (a carriage return) is not printable ASCII\n"},
    {"CarriageReturnAtTheEnd", "ab\r",
     prefix + "line 1, column 3: byte 13 (a carriage return) is not printable ASCII\n"},
    {"EveryFaultInOrder",
     "a\tb\n" + line49 + "\x01yz\n\xc3\xa9\x7f\n" + std::string(rows - 3, '\n') + "extra\n",
     prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n" + prefix +
         "line 2, column 50: longer than 49 characters\n" + prefix +
         "line 3, column 1: bytes 195 169 (a UTF-8 character) are not printable ASCII\n" + prefix +
         "line 3, column 2: byte 127 (the delete character) is not printable ASCII\n" + prefix +
         "line 19: more than 18 lines\n"},
};

class EncodeRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(EncodeRefusal, NamesTheLineAndWritesNothing)
{
    const Refusal &c = GetParam();
    std::vector<std::string> argv{encoder};
    if (!c.file.empty()) {
        argv.push_back(c.file);
    }
    const TempDir dir;

    // A refusal comes at once, however long the input: a hang fails fast.
    const Result result = run(argv, dir.path(), Output::pipe, c.drawing, std::chrono::seconds(10));

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.message);
}

INSTANTIATE_TEST_SUITE_P(Drawings, EncodeRefusal, testing::ValuesIn(refusals), CaseName());

TEST(EncodeRefusal, UnreadableInputWritesNothing)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const struct {
        std::vector<std::string> argv;
        std::string message;
    } cases[] = {
        {{encoder, "missing.txt"},
         "asciiflip-encode: cannot read missing.txt: No such file or directory\n"},
        {{encoder, "folder"}, "asciiflip-encode: cannot read folder: Is a directory\n"},
        {{encoder, ""}, "asciiflip-encode: cannot read '': No such file or directory\n"},
        {{"/bin/sh", "-c", "exec \"$0\" <folder", encoder},
         "asciiflip-encode: cannot read standard input: Is a directory\n"},
        {{"/bin/sh", "-c", "exec \"$0\" - <folder", encoder},
         "asciiflip-encode: cannot read standard input: Is a directory\n"},
    };
    for (const auto &c : cases) {
        const Result result = run(c.argv, dir.path());

        EXPECT_EQ(result.exitStatus, 2) << c.message;
        EXPECT_EQ(result.out, "") << c.message;
        EXPECT_EQ(result.err, c.message);
    }
}

TEST(EncodePicture, ReadsAFileWhoseNameStartsWithADash)
{
    const TempDir dir;
    dir.write("-x", "dash\n");

    const Result result = run({encoder, "--", "-x"}, dir.path());

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, encoded({"dash"}));
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(EncodeOutputFile, HoldsThePictureFileWhenTheDrawingIsAccepted)
{
    const TempDir dir;
    dir.write("old.txt", "old content\n");
    const std::string expected = encoded({"hello"});

    for (const char *target : {"new.txt", "old.txt"}) {
        const Result result = run({encoder, "-o", target}, dir.path(), Output::pipe, "hello\n");

        EXPECT_EQ(result.exitStatus, 0) << target << ": " << result.err;
        EXPECT_EQ(result.out, "") << target;
        EXPECT_EQ(readFile(dir.path() / target), expected) << target;
    }
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new.txt", "old.txt"}));
}

TEST(EncodeOutputFile, IsNotWrittenWhenTheDrawingIsRefused)
{
    const TempDir dir;
    dir.write("old.txt", "old content\n");

    for (const char *target : {"new.txt", "old.txt"}) {
        const Result result = run({encoder, "-o", target}, dir.path(), Output::pipe, "a\tb\n");

        EXPECT_EQ(result.exitStatus, 1) << target;
        EXPECT_EQ(result.out, "") << target;
        EXPECT_EQ(result.err, prefix + "line 1, column 2: byte 9 (a tab) is not printable ASCII\n")
            << target;
    }
    EXPECT_EQ(readFile(dir.path() / "old.txt"), "old content\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"old.txt"});
}

TEST(EncodeOutputFile, ThatCannotBeWrittenIsReported)
{
    const TempDir dir;

    const Result result =
        run({encoder, "-o", "no/such/folder/out.txt"}, dir.path(), Output::pipe, "hello\n");

    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "asciiflip-encode: cannot write no/such/folder/out.txt: No such file or directory\n");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

namespace fs = std::filesystem;

// The permission bits of a file.
fs::perms modeOf(const fs::path &file)
{
    return fs::status(file).permissions() & fs::perms::mask;
}

// The command line that runs argv with this umask in force.
std::vector<std::string> underUmask(const std::string &mask, std::vector<std::string> argv)
{
    argv.insert(argv.begin(), {"/bin/sh", "-c", "umask " + mask + R"( && exec "$0" "$@")"});
    return argv;
}

struct OutputCase {
    const char *name;
    std::function<void(const fs::path &)> before;  // makes what the directory holds
    std::vector<std::string> argv;                 // run in the directory, "hello" on input
    int exitStatus;
    std::string err;
    std::function<void(const fs::path &)> after;  // checks what the directory holds
};

// The picture file of the drawing "hello", which every case gives.
std::string hello()
{
    return encoded({"hello"});
}
const std::string old = "old content\n";

// The cases, made when the suite is instantiated.
std::vector<OutputCase> outputCases()
{
    return {
        {"Directory",
         [](const fs::path &dir) { fs::create_directory(dir / "folder"); },
         {encoder, "-o", "folder"},
         2,
         "asciiflip-encode: cannot write folder: Is a directory\n",
         [](const fs::path &dir) {
             EXPECT_TRUE(fs::is_empty(dir / "folder"));
             EXPECT_EQ(namesIn(dir), std::vector<std::string>{"folder"});
         }},
        {"DirectoryOfThePictureFilesName",
         [](const fs::path &dir) { fs::create_directory(dir / "elephantData.txt"); },
         {encoder, "-o", "elephantData.txt"},
         2,
         "asciiflip-encode: cannot write elephantData.txt: Is a directory\n",
         [](const fs::path &dir) { EXPECT_TRUE(fs::is_empty(dir / "elephantData.txt")); }},
        {"SymbolicLinkIsFollowed",
         [](const fs::path &dir) {
             fs::create_directory(dir / "pics");
             std::ofstream(dir / "pics" / "target.txt") << old;
             fs::create_symlink("pics/target.txt", dir / "link");
         },
         {encoder, "-o", "link"},
         0,
         "",
         [](const fs::path &dir) {
             EXPECT_TRUE(fs::is_symlink(dir / "link"));
             EXPECT_EQ(readFile(dir / "pics" / "target.txt"), hello());
             EXPECT_EQ(namesIn(dir / "pics"), std::vector<std::string>{"target.txt"});
         }},
        {"DanglingLinkMakesItsTarget",
         [](const fs::path &dir) {
             fs::create_directory(dir / "sub");
             fs::create_symlink("../new.txt", dir / "sub" / "link");
         },
         {encoder, "-o", "sub/link"},
         0,
         "",
         [](const fs::path &dir) {
             EXPECT_TRUE(fs::is_symlink(dir / "sub" / "link"));
             EXPECT_EQ(readFile(dir / "new.txt"), hello());
         }},
        {"FileKeepsItsMode",
         [](const fs::path &dir) {
             std::ofstream(dir / "old.txt") << old;
             fs::permissions(dir / "old.txt", fs::perms::owner_read | fs::perms::owner_write);
         },
         {encoder, "-o", "old.txt"},
         0,
         "",
         [](const fs::path &dir) {
             EXPECT_EQ(readFile(dir / "old.txt"), hello());
             EXPECT_EQ(modeOf(dir / "old.txt"), fs::perms::owner_read | fs::perms::owner_write);
         }},
        {"HardLinkKeepsTheOldContents",
         [](const fs::path &dir) {
             std::ofstream(dir / "old.txt") << old;
             fs::create_hard_link(dir / "old.txt", dir / "other.txt");
         },
         {encoder, "-o", "old.txt"},
         0,
         "",
         [](const fs::path &dir) {
             EXPECT_EQ(readFile(dir / "old.txt"), hello());
             EXPECT_EQ(readFile(dir / "other.txt"), old);
         }},
        {"NewFileUnderAKnownUmask", [](const fs::path &) {},
         underUmask("022", {encoder, "-onew.txt"}), 0, "",
         [](const fs::path &dir) {
             EXPECT_EQ(readFile(dir / "new.txt"), hello());
             EXPECT_EQ(modeOf(dir / "new.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                    fs::perms::group_read | fs::perms::others_read);
             EXPECT_EQ(namesIn(dir), std::vector<std::string>{"new.txt"});
         }},
        {"NameWithALineFeed",
         [](const fs::path &) {},
         {encoder, "-o", "no\nsuch/x.txt"},
         2,
         "asciiflip-encode: cannot write no\\x0asuch/x.txt: No such file or directory\n",
         [](const fs::path &dir) { EXPECT_TRUE(fs::is_empty(dir)); }},
        // A FIFO in the scratch folder stands for any file that is not a
        // regular one, such as a device: it is written, not replaced.
        {"FifoIsWrittenInPlace",
         [](const fs::path &dir) {
             if (mkfifo((dir / "fifo").c_str(), 0600) != 0) {
                 throw std::system_error(errno, std::generic_category(), "mkfifo");
             }
         },
         {"/bin/sh", "-c", R"(cat fifo >got.txt & "$0" -o fifo; status=$?; wait; exit $status)",
          encoder},
         0,
         "",
         [](const fs::path &dir) {
             EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
             EXPECT_EQ(readFile(dir / "got.txt"), hello());
         }},
    };
}

class EncodeOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(EncodeOutput, IsWrittenAsCarefulToolsDo)
{
    const OutputCase &c = GetParam();
    const TempDir dir;
    c.before(dir.path());

    const Result result =
        run(c.argv, dir.path(), Output::pipe, "hello\n", std::chrono::seconds(10));

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    c.after(dir.path());
}

INSTANTIATE_TEST_SUITE_P(Targets, EncodeOutput, testing::ValuesIn(outputCases()), CaseName());

// As a user who is not root, in a folder that user may write: a file the
// user may not write is refused, and a strict umask does not keep the file
// from being written.
TEST(EncodeOutputFile, FollowsTheUsersPermissions)
{
    const struct {
        const char *name;
        const char *umask;
        int exitStatus;
        std::string err;
        std::string readOnly;  // what m/readonly.txt holds afterwards
        std::string written;   // what m/x.txt holds afterwards
    } cases[] = {
        {"a read-only file", "022", 2,
         "asciiflip-encode: cannot write m/readonly.txt: Permission denied\n", old, ""},
        {"umask 277", "277", 0, "", old, hello()},
        {"umask 222", "222", 0, "", old, hello()},
    };
    for (const auto &c : cases) {
        const TempDir dir;
        std::string why;
        std::vector<std::string> argv = unprivileged(encoder, dir, why);
        if (argv.empty()) {
            GTEST_SKIP() << why;
        }
        fs::create_directory(dir.path() / "m");
        fs::permissions(dir.path() / "m", fs::perms::all);
        dir.write("m/readonly.txt", old);
        fs::permissions(dir.path() / "m" / "readonly.txt",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const std::string target = c.written.empty() ? "m/readonly.txt" : "m/x.txt";
        argv.insert(argv.end(), {"-o", target});

        const Result result = run(underUmask(c.umask, argv), dir.path(), Output::pipe, "hello\n");

        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.name << ": " << result.err;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(readFile(dir.path() / "m" / "readonly.txt"), c.readOnly) << c.name;
        if (!c.written.empty()) {
            EXPECT_EQ(readFile(dir.path() / "m" / "x.txt"), c.written) << c.name;
        }
        const std::vector<std::string> expected =
            c.written.empty() ? std::vector<std::string>{"readonly.txt"}
                              : std::vector<std::string>{"readonly.txt", "x.txt"};
        EXPECT_EQ(namesIn(dir.path() / "m"), expected) << c.name;
    }
}

struct Interrupted {
    bool sawAsideFile = false;  // the file written aside was seen
    int signal = 0;             // the signal that ended the child, or 0
};

// Starts argv with standard input a pipe that stays open, so that it waits
// there; once a file written aside shows in `folder`, sends it `signal`, and
// waits for its end.
Interrupted interruptWhenAsideFileShows(const std::vector<std::string> &argv,
                                        const fs::path &folder, int signal)
{
    std::array<int, 2> input{};
    if (pipe2(input.data(), O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGHUP, SIGINT, SIGTERM}) {
        sigaddset(&defaults, s);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &arg : argv) {
        args.push_back(const_cast<char *>(arg.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input[0]);
    if (spawned != 0) {
        close(input[1]);
        throw std::system_error(spawned, std::generic_category(), "posix_spawn");
    }

    Interrupted result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!result.sawAsideFile && std::chrono::steady_clock::now() < deadline) {
        for (const std::string &name : namesIn(folder)) {
            result.sawAsideFile = result.sawAsideFile || name.rfind(".asciiflip-encode.", 0) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, signal);
    // The signal is taken before the end of the input can be read. A child
    // that goes on all the same is killed after a while.
    close(input[1]);
    int status = 0;
    const auto killAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > killAt) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// A signal that comes while the picture file is being made: the tool dies
// of it, and leaves neither the file nor anything aside.
TEST(EncodeOutputFile, SignalLeavesNoFileBehind)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const TempDir dir;
        const Interrupted result = interruptWhenAsideFileShows(
            {encoder, "-o", (dir.path() / "out.txt").string()}, dir.path(), signal);

        EXPECT_TRUE(result.sawAsideFile) << strsignal(signal);
        EXPECT_EQ(result.signal, signal) << strsignal(signal);
        EXPECT_TRUE(fs::is_empty(dir.path())) << strsignal(signal);
    }
}

TEST(EncodeOutputFile, StandardOutputThatCannotBeWrittenIsReported)
{
    const TempDir dir;

    const Result result = run({encoder}, dir.path(), Output::devFull, "hello\n");

    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err,
              "asciiflip-encode: cannot write standard output: No space left on device\n");
}

}  // namespace
}  // namespace asciiflipTest
