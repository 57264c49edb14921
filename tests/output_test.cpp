// The one writer of asciiflip-encode's output, encoding and decoding alike:
// standard output or a descriptor by its name as they are, a file that is
// there written in place once the output is known, a new one made only
// then, and a refusal or a failure that changes nothing and leaves nothing.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

namespace fs = std::filesystem;

using Names = std::vector<std::string>;

// The names in a directory, sorted.
Names namesIn(const fs::path &dir)
{
    Names names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat statOf(const fs::path &file)
{
    struct stat st = {};
    if (::lstat(file.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "lstat " + file.string());
    }
    return st;
}

[[noreturn]] void failed(const std::string &what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// Who runs the encoder in a row.
enum class As {
    anyone,          // whoever runs the suite
    user,            // an ordinary user: nobody, when the suite runs as root
    userAmongRoots,  // an ordinary user, on files of root's: only when the suite runs as root
    root,            // root, on files of another user's: only when the suite runs as root
    effectiveUser,   // nobody as the effective user, root as the real one: only as root
};

constexpr uid_t nobody = 65534;

// The directory a row runs in, and who runs the encoder there.
struct Place {
    fs::path dir;
    uid_t uid;
    gid_t gid;
    // What the row holds open for as long as it runs, such as a memfd,
    // and its descriptor here.
    std::shared_ptr<void> held{};
    int heldFd = -1;

    [[nodiscard]] fs::path operator/(const std::string &name) const { return dir / name; }

    // Gives a file, or a link itself, to the user who runs the encoder.
    void own(const fs::path &file) const
    {
        if (::lchown(file.c_str(), uid, gid) != 0) {
            failed("lchown " + file.string());
        }
    }
    // A file of the user's with this content and mode.
    void write(const std::string &name, const std::string &content, mode_t mode = 0644) const
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        own(dir / name);
        if (::chmod((dir / name).c_str(), mode) != 0) {
            failed("chmod " + name);
        }
    }
    void mkdir(const std::string &name, mode_t mode = 0755) const
    {
        fs::create_directory(dir / name);
        own(dir / name);
        if (::chmod((dir / name).c_str(), mode) != 0) {
            failed("chmod " + name);
        }
    }
    // A file of root's, as root makes it, with this content and mode.
    void writeAsRoot(const std::string &name, const std::string &content, mode_t mode) const
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        if (::chmod((dir / name).c_str(), mode) != 0) {
            failed("chmod " + name);
        }
    }
};

const std::string old = "old content\n";

// The picture file of the drawing "hello", which most rows give.
std::string hello()
{
    return rowPerLine(gridOfDrawing("hello\n"));
}

const std::string tabFault = "standard input:1:2: byte 9 (a tab) is not printable ASCII\n";

// Makes what the directory holds: the reason to skip the row, when that
// cannot be done here, else nothing.
using Setup = std::function<std::string(Place &)>;
// Looks at the directory once the encoder has run.
using Check = std::function<void(const Place &)>;

// Runs a tool that sets a file up, such as setfacl or unshare. The reason
// to skip the row when this machine does not take what it sets, or lacks
// the tool, else nothing.
std::string setUp(const Place &place, const std::vector<std::string> &argv)
{
    const Result result = run(argv, place.dir);
    if (result.exitStatus == 0) {
        return "";
    }
    if (result.exitStatus == 127) {
        return argv[0] + " is not there to run: " + result.err;
    }
    for (const char *unsupported :
         {"Operation not supported", "Inappropriate ioctl", "Operation not permitted"}) {
        if (result.err.find(unsupported) != std::string::npos) {
            return "this machine, or its file system, does not let it be done: " + result.err;
        }
    }
    throw std::runtime_error(argv[0] + " failed: " + result.err);
}

// The reason to skip a row that mounts in a namespace of its own, when
// none can be made here, as in a chroot; else nothing.
std::string mountNamespace(const Place &place)
{
    const Result made = run({"/usr/bin/unshare", "-m", "true"}, place.dir);
    return made.exitStatus == 0 ? "" : "no mount namespace can be made here: " + made.err;
}

// What a tool that reads a file's settings, such as getfacl, prints.
std::string settingsOf(const Place &place, const std::vector<std::string> &argv)
{
    const Result result = run(argv, place.dir);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result.out;
}

std::string nothing(Place & /*place*/)
{
    return "";
}

std::string oldFile(Place &place)
{
    place.write("old.txt", old);
    return "";
}

// old.txt, and a hard link to it, witness.txt.
std::string oldFileAndItsLink(Place &place)
{
    oldFile(place);
    fs::create_hard_link(place / "old.txt", place / "witness.txt");
    return "";
}

// target.txt, and `links` links to it, link1 to link2 and so on to the
// last, which names target.txt.
std::string chainOfLinks(Place &place, int links)
{
    place.write("target.txt", old);
    fs::create_symlink("target.txt", place / ("link" + std::to_string(links)));
    for (int i = links - 1; i > 0; --i) {
        fs::create_symlink("link" + std::to_string(i + 1), place / ("link" + std::to_string(i)));
    }
    return "";
}

const std::string aclGiven = "user::rw-\nuser:root:r--\ngroup::---\nmask::rw-\nother::---\n\n";

// The user's own f.txt, 0640, whose ACL lets root read it and its own
// group nothing.
std::string fileWithAnAcl(Place &place)
{
    place.write("f.txt", old, 0640);
    return setUp(place, {"/usr/bin/setfacl", "-m", "u:root:r,g::---,m::rw-", "f.txt"});
}

Check holds(std::string file, std::string content)
{
    return [file = std::move(file), content = std::move(content)](const Place &place) {
        EXPECT_EQ(readFile(place / file), content) << file;
    };
}

// The directory `dir` (the row's own when empty) holds these names only.
Check onlyNames(Names names, std::string dir = {})
{
    return [names = std::move(names), dir = std::move(dir)](const Place &place) {
        EXPECT_EQ(namesIn(dir.empty() ? place.dir : place / dir), names) << dir;
    };
}

Check modeIs(std::string file, mode_t mode)
{
    return [file = std::move(file), mode](const Place &place) {
        EXPECT_EQ(statOf(place / file).st_mode & 07777, mode) << file;
    };
}

Check ownedBy(std::string file, uid_t uid, gid_t gid)
{
    return [file = std::move(file), uid, gid](const Place &place) {
        EXPECT_EQ(statOf(place / file).st_uid, uid) << file;
        EXPECT_EQ(statOf(place / file).st_gid, gid) << file;
    };
}

Check aclIs(std::string file, std::string acl)
{
    return [file = std::move(file), acl = std::move(acl)](const Place &place) {
        EXPECT_EQ(settingsOf(place, {"/usr/bin/getfacl", "-cp", file}), acl) << file;
    };
}

struct OutputCase {
    const char *name;
    As as;
    Setup before;
    // Run by /bin/sh in the directory, with the encoder's command line in "$@".
    std::string script;
    int exitStatus;
    std::string err;
    std::vector<Check> after;
    std::string input = "hello\n";
    Output output = Output::pipe;
    std::string out{};  // what standard output gets
    int signal = 0;     // that ends the encoder, with exitStatus -1
    // What the row does while the encoder runs, once `when` holds.
    std::function<bool(const Place &)> when{};
    std::function<void(const Place &)> then{};

    // The same row with `text` on the encoder's standard input.
    [[nodiscard]] OutputCase given(std::string text) const
    {
        OutputCase c = *this;
        c.input = std::move(text);
        return c;
    }
    // The same row with this message of the encoder's.
    [[nodiscard]] OutputCase saying(const std::string &message) const
    {
        OutputCase c = *this;
        c.err = "asciiflip-encode: " + message + "\n";
        return c;
    }
    // The same row doing `act` while the encoder runs, once `event` holds.
    [[nodiscard]] OutputCase meanwhile(std::function<bool(const Place &)> event,
                                       std::function<void(const Place &)> act) const
    {
        OutputCase c = *this;
        c.when = std::move(event);
        c.then = std::move(act);
        return c;
    }
    // The same row with standard output on `where`, which gets `expected`.
    [[nodiscard]] OutputCase standardOutput(Output where, std::string expected) const
    {
        OutputCase c = *this;
        c.output = where;
        c.out = std::move(expected);
        return c;
    }
};

// The output is written: status 0, and nothing on standard error.
OutputCase writes(const char *name, As as, Setup before, std::string script,
                  std::vector<Check> after)
{
    return {name, as, std::move(before), std::move(script), 0, "", std::move(after)};
}

// The input is refused: status 1, and its faults.
OutputCase refuses(const char *name, As as, Setup before, std::string script, std::string err,
                   std::vector<Check> after)
{
    return {name, as, std::move(before), std::move(script), 1, std::move(err), std::move(after)};
}

// The output cannot be written: status 2, and why.
OutputCase fails(const char *name, As as, Setup before, std::string script, const std::string &why,
                 std::vector<Check> after)
{
    return {name,
            as,
            std::move(before),
            std::move(script),
            2,
            "asciiflip-encode: " + why + "\n",
            std::move(after)};
}

// The encoder is ended by `signal`, once the file holds what `after` says.
OutputCase diesOf(const char *name, As as, Setup before, std::string script, int signal,
                  std::vector<Check> after)
{
    OutputCase c{name, as, std::move(before), std::move(script), -1, "", std::move(after)};
    c.signal = signal;
    return c;
}

// A memfd of this process's own, holding more than any picture file and
// sealed with `seals`, with a link in the directory, sealed.txt, by which
// the encoder opens it.
Setup sealedFile(int seals)
{
    return [seals](Place &place) {
        const int fd = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (fd < 0) {
            failed("memfd_create");
        }
        place.held = std::shared_ptr<void>(nullptr, [fd](void * /*unused*/) { ::close(fd); });
        place.heldFd = fd;
        const std::string content(5000, 'x');
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
            ::fcntl(fd, F_ADD_SEALS, seals) != 0) {
            failed("memfd");
        }
        fs::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd),
                           place / "sealed.txt");
        return std::string();
    };
}

// The memfd that sealedFile made still holds its 5000 bytes.
void memfdIsWhole(const Place &place)
{
    std::string content(6000, '\0');
    const ssize_t n = ::pread(place.heldFd, content.data(), content.size(), 0);
    EXPECT_EQ(n, 5000);
    content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(content, std::string(5000, 'x'));
}

// A file system image, fs.img, that `make` makes, and the directory fs to
// mount it on; the reason when this machine cannot make and mount one.
Setup imageMadeBy(std::string make)
{
    return [make = std::move(make)](Place &place) {
        const Result made =
            run({"/bin/sh", "-c",
                 make + " && mkdir fs && unshare -m sh -c 'mount -o loop fs.img fs && umount fs'"},
                place.dir);
        if (made.exitStatus != 0) {
            return "no such file system can be made and mounted here: " + made.err;
        }
        return std::string();
    };
}

// ext4 and ext2 of 1 KiB blocks and few inodes; ext2 has no fallocate.
const Setup smallExt4 = imageMadeBy(
    "truncate -s 1M fs.img && mkfs.ext4 -q -F -O ^has_journal -b 1024 -m 0 -N 16 fs.img");
const Setup smallExt2 =
    imageMadeBy("truncate -s 1M fs.img && mkfs.ext2 -q -F -b 1024 -m 0 -N 16 fs.img");
// XFS of 1 KiB blocks with reflink, whose files may share their blocks;
// mkfs.xfs makes one this small only for the file system's own tests,
// which these variables tell it.
const Setup smallXfs = imageMadeBy(
    "truncate -s 32M fs.img && TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -b size=1024 "
    "-m reflink=1 fs.img");

// In a mount namespace of its own: mounts the file system on fs, sticky
// and open to all; runs `prepare`, which makes fs/f.txt, then gives that
// to the user; runs `fill`; runs the encoder with `arguments`; and keeps
// in got.txt what f.txt then holds, and in names.txt the names in fs but
// those of the files that took the inodes, i0 and on. Neither script may
// hold a single quote.
std::string onAFullFileSystem(const std::string &arguments, const std::string &prepare,
                              const std::string &fill)
{
    return R"sh(unshare -m sh -c '
        mount -o loop fs.img fs && chmod 1777 fs && )sh" +
           prepare + R"sh( && chown "$0" fs/f.txt || exit 99
        )sh" +
           fill +
           R"sh(
        "$@" )sh" +
           arguments + R"sh(; status=$?
        cat fs/f.txt >got.txt; LC_ALL=C ls fs | grep -v "^i[0-9]" >names.txt
        umount fs; exit $status' "$(stat -c %u .)" "$@")sh";
}

const std::string precious = "echo precious >fs/f.txt";
const std::string fillBlocks = "dd if=/dev/zero of=fs/fill bs=1k 2>/dev/null";
const std::string fillInodes =
    fillBlocks + R"(; i=0; while true 2>/dev/null >"fs/i$i"; do i=$((i + 1)); done)";

// fs/f.txt of `size` spaces, its blocks shared with a copy, then every
// block filled but two: the part past its old end fits, and the blocks to
// write over the shared ones do not.
std::string sharedBlocks(int size)
{
    return "printf %" + std::to_string(size) +
           "s \"\" >fs/f.txt && cp --reflink=always fs/f.txt fs/copy.txt && "
           "printf %1024s \"\" >fs/spare1 && printf %1024s \"\" >fs/spare2";
}
const std::string fillButTwoBlocks = fillBlocks + "; sync; rm fs/spare1 fs/spare2; sync";

// A drawing whose picture file is `size` bytes, from 2664 to 3546: every
// line of the picture file is 148 bytes, and one more for each code of
// three digits, here 'd'.
std::string drawingOfSize(std::size_t size)
{
    std::string drawing;
    for (std::size_t wide = size - 2664; wide > 0;) {
        const std::size_t n = std::min<std::size_t>(wide, columns);
        drawing += std::string(n, 'd') + "\n";
        wide -= n;
    }
    return drawing;
}

// The reason to skip a row that runs the encoder under strace, when strace
// is not there or cannot trace here; else nothing.
std::string canTrace(Place &place)
{
    const Result traced = run({"/bin/sh", "-c", "strace -qq -o /dev/null true"}, place.dir);
    return traced.exitStatus == 0 ? "" : "strace cannot run here: " + traced.err;
}

// old.txt of 5000 bytes, longer than any picture file, or of 4 bytes,
// shorter, for a row under strace.
const std::string longOld(5000, 'x');
const std::string shortOld = "old\n";
Setup tracedOldFile(std::string content)
{
    return [content = std::move(content)](Place &place) {
        place.write("old.txt", content);
        // The input of a row that acts while the encoder runs, whose
        // standard input is held open until then.
        place.write("in.txt", "hello\n");
        return canTrace(place);
    };
}

// The encoder that runs under the strace whose process number the row's
// script left in strace.pid, when it is in the system call `call`.
bool encoderIsIn(const Place &place, long call)
{
    std::ifstream pidFile(place / "strace.pid");
    std::string tracer;
    std::string encoder;
    if (!(pidFile >> tracer) ||
        !(std::ifstream("/proc/" + tracer + "/task/" + tracer + "/children") >> encoder)) {
        return false;
    }
    long in = -1;
    return std::ifstream("/proc/" + encoder + "/syscall") >> in && in == call;
}

// The process number of that encoder.
pid_t tracedEncoder(const Place &place)
{
    std::string tracer;
    std::ifstream(place / "strace.pid") >> tracer;
    pid_t encoder = 0;
    std::ifstream("/proc/" + tracer + "/task/" + tracer + "/children") >> encoder;
    return encoder;
}

// The encoder under strace, which injects `faults` into its calls, and
// ends as the encoder ends. Without a preloaded library: faketime's would
// set strace's timers for its delays as far ahead as it moves the clock.
std::string underStrace(const std::string &faults, const std::string &arguments)
{
    return withoutLeakCheck + "exec env -u LD_PRELOAD strace -f -qq -o /dev/null " + faults +
           R"( "$@" )" + arguments;
}

std::vector<OutputCase> outputCases()
{
    return {
        writes("NewFileIsMade", As::anyone, nothing, R"(exec "$@" -o new.txt)",
               {holds("new.txt", hello()), onlyNames({"new.txt"})}),
        writes("OldFileIsRewritten", As::anyone, oldFile, R"(exec "$@" -o old.txt)",
               {holds("old.txt", hello()), onlyNames({"old.txt"})}),
        // Written in place, the file is the same one: its other names see it.
        writes("HardLinkSeesTheNewPicture", As::anyone, oldFileAndItsLink,
               R"(exec "$@" -o old.txt)",
               {holds("old.txt", hello()), holds("witness.txt", hello())}),
        // A library preloaded into the encoder, such as faketime's, may take
        // a descriptor as it starts: it is left out, as in the rows of closed
        // descriptors.
        writes("WithFewDescriptorsLeft", As::anyone, oldFileAndItsLink,
               R"(unset LD_PRELOAD; ulimit -n 4; exec "$@" -o old.txt)",
               {holds("witness.txt", hello())}),
        refuses("RefusedDrawingMakesNoFile", As::anyone, nothing, R"(exec "$@" -o new.txt)",
                tabFault, {onlyNames({})})
            .given("a\tb\n"),
        refuses("RefusedDrawingLeavesTheOldFile", As::anyone, oldFile, R"(exec "$@" -o old.txt)",
                tabFault, {holds("old.txt", old), onlyNames({"old.txt"})})
            .given("a\tb\n"),
        // Decoding writes through the same writer, by the same rules.
        writes("DecodedDrawingRewritesTheOldFile", As::anyone, oldFile,
               R"(exec "$@" -d -o old.txt)", {holds("old.txt", "hello\n")})
            .given(hello()),
        refuses("RefusedPictureFileLeavesTheOldFile", As::anyone, oldFile,
                R"(exec "$@" -d -o old.txt)",
                "standard input:1:4: entry 2 (row 1, column 2): 'x' where a number should start; "
                "asciiflip reads nothing more, so this cell and the 880 after it are zero bytes\n",
                {holds("old.txt", old), onlyNames({"old.txt"})})
            .given("65,x"),
        writes("DecodedDrawingKeepsTheAcl", As::user, fileWithAnAcl, R"(exec "$@" -d -o f.txt)",
               {holds("f.txt", "hello\n"), aclIs("f.txt", aclGiven)})
            .given(hello()),
        fails("DecodedDrawingToADirectory", As::anyone,
              [](Place &place) {
                  place.mkdir("dir");
                  return "";
              },
              R"(exec "$@" -d -o dir)", "cannot write dir: Is a directory", {onlyNames({}, "dir")})
            .given(hello()),
        fails("DecodedDrawingToAFullDevice", As::anyone, nothing, R"(exec "$@" -d)",
              "cannot write standard output: No space left on device", {onlyNames({})})
            .given(hello())
            .standardOutput(Output::devFull, ""),
        fails("Directory", As::anyone,
              [](Place &place) {
                  place.mkdir("elephantData.txt");
                  return "";
              },
              R"(exec "$@" -o elephantData.txt)", "cannot write elephantData.txt: Is a directory",
              {onlyNames({}, "elephantData.txt")}),
        fails("NoSuchDirectory", As::anyone, nothing, R"(exec "$@" -o no/such/dir/out.txt)",
              "cannot write no/such/dir/out.txt: No such file or directory", {onlyNames({})}),
        fails("NameWithALineFeed", As::anyone, nothing, "exec \"$@\" -o 'no\nsuch/x.txt'",
              "cannot write no\\x0asuch/x.txt: No such file or directory", {onlyNames({})}),
        writes("SymbolicLinkIsFollowed", As::anyone,
               [](Place &place) {
                   place.mkdir("pics");
                   place.write("pics/target.txt", old);
                   fs::create_symlink("pics/target.txt", place / "link");
                   return "";
               },
               R"(exec "$@" -o link)",
               {holds("pics/target.txt", hello()), onlyNames({"target.txt"}, "pics"),
                [](const Place &place) { EXPECT_TRUE(fs::is_symlink(place / "link")); }}),
        // As many links as the system follows in one name, and one more.
        writes("ChainOfFortyLinksIsFollowed", As::anyone,
               [](Place &place) { return chainOfLinks(place, 40); }, R"(exec "$@" -o link1)",
               {holds("target.txt", hello())}),
        fails("ChainOfFortyOneLinksIsTooLong", As::anyone,
              [](Place &place) { return chainOfLinks(place, 41); }, R"(exec "$@" -o link1)",
              "cannot write link1: Too many levels of symbolic links", {holds("target.txt", old)}),
        // A link to no file yet makes the file it names, once the output is known.
        writes("DanglingLinkMakesItsTarget", As::anyone,
               [](Place &place) {
                   place.mkdir("sub");
                   fs::create_symlink("../new.txt", place / "sub" / "link");
                   return "";
               },
               R"(exec "$@" -o sub/link)",
               {holds("new.txt", hello()), onlyNames({"new.txt", "sub"})}),
        writes("DanglingLinkWithALongText", As::anyone,
               [](Place &place) {
                   place.mkdir(std::string(250, 'd'));
                   fs::create_symlink(std::string(250, 'd') + "/new.txt", place / "link");
                   return "";
               },
               R"(exec "$@" -o link)", {holds(std::string(250, 'd') + "/new.txt", hello())}),
        refuses("RefusedDrawingThroughADanglingLinkMakesNoFile", As::anyone,
                [](Place &place) {
                    fs::create_symlink("new.txt", place / "link");
                    return "";
                },
                R"(exec "$@" -o link)", tabFault, {onlyNames({"link"})})
            .given("a\tb\n"),
        writes("FileKeepsItsMode", As::anyone,
               [](Place &place) {
                   place.write("old.txt", old, 0600);
                   return "";
               },
               R"(exec "$@" -o old.txt)", {holds("old.txt", hello()), modeIs("old.txt", 0600)}),
        writes("NewFileUnderUmask022", As::anyone, nothing, R"(umask 022 && exec "$@" -o new.txt)",
               {holds("new.txt", hello()), modeIs("new.txt", 0644)}),
        writes("NewFileUnderUmask002", As::anyone, nothing, R"(umask 002 && exec "$@" -o new.txt)",
               {holds("new.txt", hello()), modeIs("new.txt", 0664)}),
        writes("NewFileUnderUmask027", As::anyone, nothing, R"(umask 027 && exec "$@" -o new.txt)",
               {holds("new.txt", hello()), modeIs("new.txt", 0640)}),
        writes("NewFileUnderUmask277", As::user, nothing, R"(umask 277 && exec "$@" -o x.txt)",
               {holds("x.txt", hello()), modeIs("x.txt", 0400)}),
        writes("NewFileUnderUmask222", As::user, nothing, R"(umask 222 && exec "$@" -o x.txt)",
               {holds("x.txt", hello()), modeIs("x.txt", 0444)}),
        // A FIFO stands for any file that is not a regular one, such as a
        // device: it is written, and neither reserved nor cut.
        writes("FifoIsWritten", As::anyone,
               [](Place &place) {
                   if (::mkfifo((place / "fifo").c_str(), 0600) != 0) {
                       failed("mkfifo");
                   }
                   return "";
               },
               R"(cat fifo >got.txt & "$@" -o fifo; status=$?; wait; exit $status)",
               {holds("got.txt", hello()),
                [](const Place &place) {
                    EXPECT_EQ(fs::status(place / "fifo").type(), fs::file_type::fifo);
                }}),
        fails("FullDeviceIsReported", As::anyone, nothing, R"(exec "$@" -o /dev/full)",
              "cannot write /dev/full: No space left on device", {onlyNames({})}),
        fails("SocketIsReported", As::anyone,
              [](Place &place) {
                  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                  sockaddr_un address = {};
                  address.sun_family = AF_UNIX;
                  (place / "sock").string().copy(address.sun_path, sizeof address.sun_path - 1);
                  const int bound =
                      ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
                  ::close(fd);
                  if (bound != 0) {
                      failed("bind");
                  }
                  return "";
              },
              R"(exec "$@" -o sock)", "cannot write sock: No such device or address",
              {onlyNames({"sock"})}),
        fails("ReadOnlyFileIsRefused", As::user,
              [](Place &place) {
                  place.write("readonly.txt", old, 0444);
                  return "";
              },
              R"(exec "$@" -o readonly.txt)", "cannot write readonly.txt: Permission denied",
              {holds("readonly.txt", old), onlyNames({"readonly.txt"})}),
        // Told before any input is read: the drawing, which it would refuse,
        // is never looked at.
        fails("NewFileInADirectoryTheUserMayNotWrite", As::user,
              [](Place &place) {
                  place.mkdir("locked", 0555);
                  return "";
              },
              R"(exec "$@" -o locked/new.txt)", "cannot write locked/new.txt: Permission denied",
              {onlyNames({}, "locked")})
            .given("a\tb\n"),
        writes("WritableFileInADirectoryTheUserMayNotWrite", As::user,
               [](Place &place) {
                   place.mkdir("locked");
                   place.write("locked/pic.txt", old);
                   fs::create_hard_link(place / "locked/pic.txt", place / "locked/witness.txt");
                   ::chmod((place / "locked").c_str(), 0555);
                   return "";
               },
               R"(exec "$@" -o locked/pic.txt)",
               {holds("locked/pic.txt", hello()), holds("locked/witness.txt", hello()),
                onlyNames({"pic.txt", "witness.txt"}, "locked")}),
        writes("SetUidBitGivenBackByItsOwner", As::user,
               [](Place &place) {
                   place.write("pic.txt", old, 04755);
                   return "";
               },
               R"(exec "$@" -o pic.txt)", {holds("pic.txt", hello()), modeIs("pic.txt", 04755)}),
        writes("SharedFileInAStickyDirectory", As::userAmongRoots,
               [](Place &place) {
                   fs::create_directory(place / "shared");
                   ::chmod((place / "shared").c_str(), 01777);
                   place.writeAsRoot("shared/pic.txt", old, 0666);
                   return "";
               },
               R"(exec "$@" -o shared/pic.txt)",
               {holds("shared/pic.txt", hello()), ownedBy("shared/pic.txt", 0, 0),
                onlyNames({"pic.txt"}, "shared")}),
        // Root's file, longer than the picture file: it ends where the new
        // bytes end.
        writes("LongerFileOfRootsIsCutToTheNewLength", As::userAmongRoots,
               [](Place &place) {
                   place.writeAsRoot("pic.txt", std::string(5000, 'x'), 0666);
                   return "";
               },
               R"(exec "$@" -o pic.txt)", {holds("pic.txt", hello()), ownedBy("pic.txt", 0, 0)}),
        writes("OwnerGroupAndModeKept", As::root,
               [](Place &place) {
                   place.write("pic.txt", old, 0640);
                   if (::chown((place / "pic.txt").c_str(), nobody, nobody) != 0) {
                       failed("chown");
                   }
                   return "";
               },
               R"(exec "$@" -o pic.txt)",
               {holds("pic.txt", hello()), ownedBy("pic.txt", nobody, nobody),
                modeIs("pic.txt", 0640)}),
        writes("SetIdAndStickyBitsKept", As::root,
               [](Place &place) {
                   place.write("pic.txt", old);
                   if (::chown((place / "pic.txt").c_str(), nobody, nobody) != 0 ||
                       ::chmod((place / "pic.txt").c_str(), 07755) != 0) {
                       failed("chown or chmod");
                   }
                   return "";
               },
               R"(exec "$@" -o pic.txt)", {holds("pic.txt", hello()), modeIs("pic.txt", 07755)}),
        writes("FileWithAnAclKeepsIt", As::user, fileWithAnAcl, R"(exec "$@" -o f.txt)",
               {holds("f.txt", hello()), aclIs("f.txt", aclGiven), modeIs("f.txt", 0660)}),
        refuses("FileWithAnAclIsLeftAsItWasByARefusal", As::user, fileWithAnAcl,
                R"(exec "$@" -o f.txt)", tabFault,
                {holds("f.txt", old), aclIs("f.txt", aclGiven), onlyNames({"f.txt"})})
            .given("a\tb\n"),
        writes("FileWithAnAttributeKeepsIt", As::user,
               [](Place &place) {
                   place.write("f.txt", old);
                   return setUp(place,
                                {"/usr/bin/setfattr", "-n", "user.note", "-v", "keep", "f.txt"});
               },
               R"(exec "$@" -o f.txt)",
               {holds("f.txt", hello()),
                [](const Place &place) {
                    EXPECT_EQ(settingsOf(place, {"/usr/bin/getfattr", "--absolute-names", "-n",
                                                 "user.note", "--only-values", "f.txt"}),
                              "keep");
                }}),
        // An append-only file, or one that may not change, is refused before
        // any input is taken; in an append-only directory a refused drawing
        // leaves nothing, where nothing could be removed.
        fails("AppendOnlyFileIsRefused", As::root,
              [](Place &place) {
                  place.write("f.txt", old);
                  return setUp(place, {"/usr/bin/chattr", "+a", "f.txt"});
              },
              R"("$@" -o f.txt; status=$?; chattr -a f.txt; exit $status)",
              "cannot write f.txt: Operation not permitted", {holds("f.txt", old)}),
        refuses("RefusedDrawingInAnAppendOnlyDirectory", As::userAmongRoots,
                [](Place &place) {
                    fs::create_directory(place / "log");
                    ::chmod((place / "log").c_str(), 0777);
                    return setUp(place, {"/usr/bin/chattr", "+a", "log"});
                },
                R"("$@" -o log/new.txt; status=$?; chattr -a log; exit $status)", tabFault,
                {onlyNames({}, "log")})
            .given("a\tb\n"),
        // A file bind-mounted over another, as containers have /etc/hosts, is
        // written as the shell's > would.
        writes("BindMountedFileIsWritten", As::root,
               [](Place &place) {
                   place.write("source.txt", old);
                   place.write("f.txt", "");
                   return mountNamespace(place);
               },
               R"(unshare -m sh -c 'mount --bind source.txt f.txt && exec "$@" -o f.txt' sh "$@")",
               {holds("source.txt", hello()), holds("f.txt", "")}),
        // A file system with no block or inode left: the picture file would
        // need two blocks more than the old file has, so it is refused, and
        // the old file keeps every byte.
        fails("FullFileSystemLeavesTheOldFile", As::user, smallExt4,
              onAFullFileSystem("-o fs/f.txt", precious, fillInodes),
              "cannot write fs/f.txt: No space left on device", {holds("got.txt", "precious\n")}),
        // With an inode left, a new file is made, cannot be written whole,
        // and goes again.
        fails("FullFileSystemMakesNoFile", As::user, smallExt4,
              onAFullFileSystem("-o fs/new.txt", precious, fillBlocks),
              "cannot write fs/new.txt: No space left on device",
              {holds("names.txt", "f.txt\nfill\nlost+found\n")}),
        // ext2 reserves no blocks ahead: the part past the old end is
        // written until the disk is full, and cut off again.
        fails("FullFileSystemWithoutReservationsLeavesTheOldFile", As::user, smallExt2,
              onAFullFileSystem("-o fs/f.txt", precious, fillBlocks),
              "cannot write fs/f.txt: No space left on device", {holds("got.txt", "precious\n")}),
        writes("FileSystemWithoutReservations", As::user, smallExt2,
               onAFullFileSystem("-o fs/f.txt", precious, ":"), {holds("got.txt", hello())}),
        // On a copy-on-write file system the old bytes need new blocks to be
        // written over: the part past the old end goes in, the rest does
        // not, and the old bytes are put back.
        fails("FullCopyOnWriteFileSystemLeavesTheOldFileOfOneBlock", As::user, smallXfs,
              onAFullFileSystem("-o fs/f.txt", sharedBlocks(1024), fillButTwoBlocks),
              "cannot write fs/f.txt: No space left on device",
              {holds("got.txt", std::string(1024, ' '))}),
        fails("FullCopyOnWriteFileSystemLeavesTheOldFileOfTwoBlocks", As::user, smallXfs,
              onAFullFileSystem("-o fs/f.txt", sharedBlocks(2048), fillButTwoBlocks),
              "cannot write fs/f.txt: No space left on device",
              {holds("got.txt", std::string(2048, ' '))}),
        fails("FileTooLargeMakesNoFile", As::anyone, nothing,
              R"(ulimit -f 1; exec "$@" -o new.txt)", "cannot write new.txt: File too large",
              {onlyNames({})}),
        fails("FileTooLargeLeavesTheOldFile", As::anyone, oldFile,
              R"(ulimit -f 1; exec "$@" -o old.txt)", "cannot write old.txt: File too large",
              {holds("old.txt", old)}),
        // Killed while it waits for its input, once it has opened it.
        {"KilledWhileReadingLeavesTheOldFile",
         As::anyone,
         oldFile,
         R"(mkfifo in; "$@" -o old.txt in & exec 3>in; kill -KILL $!; { wait $!; } 2>/dev/null)",
         128 + SIGKILL,
         "",
         {holds("old.txt", old), onlyNames({"in", "old.txt"})}},
        {"KilledWhileReadingMakesNoFile",
         As::anyone,
         nothing,
         R"(mkfifo in; "$@" -o new.txt in & exec 3>in; kill -KILL $!; { wait $!; } 2>/dev/null)",
         128 + SIGKILL,
         "",
         {onlyNames({"in"})}},
        // A memfd sealed against the cut that the output needs, or against
        // any write, is refused before anything is written, and one sealed
        // against writing before any input is read.
        fails("MemfdSealedAgainstShrinkingIsLeftWhole", As::anyone, sealedFile(F_SEAL_SHRINK),
              R"(exec "$@" -o sealed.txt)", "cannot write sealed.txt: Operation not permitted",
              {memfdIsWhole}),
        fails("MemfdSealedAgainstWritingIsRefusedAtOnce", As::anyone, sealedFile(F_SEAL_WRITE),
              R"(exec "$@" -o sealed.txt)", "cannot write sealed.txt: Operation not permitted",
              {memfdIsWhole})
            .given("a\tb\n"),
        // The standard descriptors by name are written as they are.
        fails("StandardInputClosed", As::user, oldFile,
              R"(unset LD_PRELOAD; exec "$@" -o old.txt <&-)",
              "cannot read standard input: Bad file descriptor", {holds("old.txt", old)}),
        // Descriptor 2 is given to no file of the encoder's, which would
        // then get the faults.
        refuses("StandardErrorClosed", As::user, oldFile,
                R"(unset LD_PRELOAD; exec "$@" -o old.txt 2>&-)", "",
                {holds("old.txt", old), onlyNames({"old.txt"})})
            .given("a\tb\n"),
        writes("StandardOutputInAGroup", As::anyone, nothing,
               R"({ echo head; "$@" -o /dev/stdout; echo tail; } >out.txt)",
               {holds("out.txt", "head\n" + hello() + "tail\n")}),
        writes("StandardOutputAppended", As::anyone, nothing,
               R"(echo log >out.txt; exec "$@" -o /dev/stdout >>out.txt)",
               {holds("out.txt", "log\n" + hello())}),
        writes("StandardOutputByItsProcNameAppended", As::anyone, nothing,
               R"(echo log >out.txt; exec "$@" -o /proc/self/fd/1 >>out.txt)",
               {holds("out.txt", "log\n" + hello())}),
        writes("StandardErrorByNameAppended", As::anyone, nothing,
               R"(echo log >log.txt; exec "$@" -o /dev/stderr 2>>log.txt)",
               {holds("log.txt", "log\n" + hello())}),
        writes("DashIsStandardOutput", As::anyone, nothing, R"(exec "$@" -o - >out.txt)",
               {holds("out.txt", hello()), onlyNames({"out.txt"})}),
        writes("DevFdOneIsStandardOutput", As::anyone, nothing,
               R"(echo log >out.txt; exec "$@" -o /dev/fd/1 >>out.txt)",
               {holds("out.txt", "log\n" + hello())}),
        {"DevFdTwoIsStandardError",
         As::anyone,
         nothing,
         R"(exec "$@" -o /dev/fd/2)",
         0,
         hello(),
         {onlyNames({})}},
        writes("StandardOutputThatIsASocket", As::anyone, nothing, R"(exec "$@" -o /dev/stdout)",
               {onlyNames({})})
            .standardOutput(Output::packets, hello()),
        // A name under /dev/fd is the descriptor, not its link's text, here
        // "gone.txt (deleted)".
        writes("DeletedFileByItsDescriptor", As::anyone, nothing,
               R"(exec 3>gone.txt; rm gone.txt; exec "$@" -o /dev/fd/3)", {onlyNames({})}),
        fails("ClosedStandardOutputByName", As::anyone, nothing,
              R"(unset LD_PRELOAD; exec "$@" -o /proc/self/fd/1 >&-)",
              "cannot write /proc/self/fd/1: Bad file descriptor", {onlyNames({})}),
        {"ClosedStandardErrorByName",
         As::anyone,
         nothing,
         R"(unset LD_PRELOAD; exec "$@" -o /dev/stderr 2>&-)",
         2,
         "",
         {onlyNames({})}},
        // Open only for reading: refused before the drawing is read.
        fails("StandardInputByName", As::anyone, nothing, R"(exec "$@" -o /dev/stdin)",
              "cannot write /dev/stdin: Bad file descriptor", {onlyNames({})})
            .given("a\tb\n"),
        fails("ClosedDescriptorByName", As::anyone, nothing, R"(exec "$@" -o /dev/fd/7)",
              "cannot write /dev/fd/7: Bad file descriptor", {onlyNames({})}),
        // Standard input closed at start stays closed by its every name.
        fails("ClosedStandardInputByName", As::anyone, nothing,
              R"(unset LD_PRELOAD; exec "$@" -o /dev/stdin <&-)",
              "cannot write /dev/stdin: Bad file descriptor", {onlyNames({})}),
        fails("ClosedStandardInputByNumber", As::anyone, nothing,
              R"(unset LD_PRELOAD; exec "$@" -o /dev/fd/0 <&-)",
              "cannot write /dev/fd/0: Bad file descriptor", {onlyNames({})}),
        fails("ClosedStandardInputByItsProcName", As::anyone, nothing,
              R"(unset LD_PRELOAD; exec "$@" -o /proc/self/fd/0 <&-)",
              "cannot write /proc/self/fd/0: Bad file descriptor", {onlyNames({})}),
        // Descriptor 0 open for reading is not written, not even by
        // opening the file it reads again.
        fails("StandardInputFromAFileByNumber", As::anyone, oldFile,
              R"(exec "$@" -o /dev/fd/0 <old.txt)", "cannot write /dev/fd/0: Bad file descriptor",
              {holds("old.txt", old)}),
    };
}

// A name under /dev/fd or /proc/self/fd that names no descriptor, and a
// new file where none can be made, as in /sys, are refused before any
// input is taken: the command after the encoder reads all of it.
// The old file, where /sys is the system's: in a chroot that has not
// mounted it, /sys is a directory like any other.
std::string oldFileAndSysfs(Place &place)
{
    struct statfs sys = {};
    if (::statfs("/sys", &sys) != 0 || sys.f_type != SYSFS_MAGIC) {
        return "no sysfs is mounted at /sys here, as in a chroot that has not mounted one";
    }
    return oldFile(place);
}

OutputCase refusedBeforeTheInput(const char *name, const std::string &output,
                                 const std::string &reason, const Setup &setup = oldFile)
{
    return fails(name, As::anyone, setup,
                 R"({ "$@" -o ')" + output + R"('; status=$?; cat; exit $status; } <old.txt)",
                 "cannot write " + output + ": " + reason, {})
        .standardOutput(Output::pipe, old);
}

std::vector<OutputCase> refusedNameCases()
{
    const std::string badDescriptor = "Bad file descriptor";
    return {
        refusedBeforeTheInput("DescriptorNumberWithALeadingZero", "/dev/fd/01", badDescriptor),
        refusedBeforeTheInput("DescriptorNumberLeftOut", "/dev/fd/", badDescriptor),
        refusedBeforeTheInput("DescriptorNumberWithALetter", "/dev/fd/1x", badDescriptor),
        refusedBeforeTheInput("DescriptorNumberOfTenDigits", "/dev/fd/1234567890", badDescriptor),
        refusedBeforeTheInput("DescriptorNumberBeyondAnInt", "/proc/self/fd/99999999999",
                              badDescriptor),
        // 2^32 + 1, which a cut to 32 bits takes for standard output.
        refusedBeforeTheInput("DescriptorNumberOneAfterTwoToThe32nd", "/dev/fd/4294967297",
                              badDescriptor),
        refusedBeforeTheInput("NewFileInSys", "/sys/kernel/asciiflip-test", "Permission denied",
                              oldFileAndSysfs),
        refusedBeforeTheInput("NewFileInProc", "/proc/self/asciiflip-test",
                              "No such file or directory"),
    };
}

// A regular file or a FIFO of another user's in a sticky directory of a
// third, shared.
Setup othersInASharedDirectory(mode_t directoryMode, uid_t owner, bool fifo)
{
    return [directoryMode, owner, fifo](Place &place) {
        fs::create_directory(place / "shared");
        if (::chmod((place / "shared").c_str(), directoryMode) != 0) {
            failed("chmod shared");
        }
        const fs::path file = place / "shared" / "theirs";
        if (fifo) {
            if (::mkfifo(file.c_str(), 0666) != 0) {
                failed("mkfifo");
            }
        } else {
            place.writeAsRoot("shared/theirs", old, 0666);
        }
        if (::chmod(file.c_str(), 0666) != 0 || ::chown(file.c_str(), owner, owner) != 0) {
            failed("chown " + file.string());
        }
        return std::string();
    };
}

// The file holds the old bytes after each fault of the write, injected on
// purpose, or the message says that it is damaged; and an ending signal
// during the write takes effect once the write is done. The file's rules
// in a sticky directory and under a chmod made meanwhile.
std::vector<OutputCase> writeCases()
{
    return {
        fails("GrowthThatFailsLeavesTheOldFile", As::anyone, tracedOldFile(shortOld),
              underStrace("-e inject=pwrite64:error=ENOSPC:when=1", "-o old.txt"),
              "cannot write old.txt: No space left on device", {holds("old.txt", shortOld)}),
        fails("WriteOverTheOldBytesThatFailsPutsThemBack", As::anyone, tracedOldFile(shortOld),
              underStrace("-e inject=pwrite64:error=ENOSPC:when=2", "-o old.txt"),
              "cannot write old.txt: No space left on device", {holds("old.txt", shortOld)}),
        fails("FirstWriteOverALongerFileThatFails", As::anyone, tracedOldFile(longOld),
              underStrace("-e inject=pwrite64:error=EIO:when=1", "-o old.txt"),
              "cannot write old.txt: Input/output error", {holds("old.txt", longOld)}),
        fails("CutThatFailsPutsTheOldBytesBack", As::anyone, tracedOldFile(longOld),
              underStrace("-e inject=ftruncate:error=EIO", "-o old.txt"),
              "cannot write old.txt: Input/output error", {holds("old.txt", longOld)}),
        fails("OldBytesThatCannotBePutBackAreSaidToBeDamaged", As::anyone, tracedOldFile(longOld),
              underStrace("-e inject=ftruncate:error=EIO -e inject=pwrite64:error=EIO:when=2",
                          "-o old.txt"),
              "cannot write old.txt: Input/output error; old.txt is damaged, as its old bytes "
              "cannot be put back: Input/output error",
              {holds("old.txt", hello() + longOld.substr(hello().size()))}),
        fails("FlushThatFailsIsReported", As::anyone, tracedOldFile(longOld),
              underStrace("-e inject=fsync:error=EIO", "-o old.txt"),
              "old.txt holds the new output, but cannot be flushed to the disk: Input/output error",
              {holds("old.txt", hello())}),
        fails("CloseThatFailsIsReported", As::anyone, tracedOldFile(longOld),
              underStrace(R"(-P "$PWD/old.txt" -e inject=close:error=EIO)", "-o old.txt"),
              "old.txt holds the new output, but cannot be flushed to the disk: Input/output error",
              {holds("old.txt", hello())}),
        fails("NewFileThatFailsAtTheCloseIsRemoved", As::anyone, canTrace,
              underStrace(R"(-P "$PWD/new.txt" -e inject=close:error=EIO)", "-o new.txt"),
              "cannot write new.txt: Input/output error", {onlyNames({})}),
        fails("NewFileThatCannotBeFlushedIsRemoved", As::anyone, canTrace,
              underStrace("-e inject=fsync:error=EIO", "-o new.txt"),
              "cannot write new.txt: Input/output error", {onlyNames({})}),
        diesOf("SignalBetweenTheTwoWritesWaitsForTheEnd", As::anyone, tracedOldFile(shortOld),
               underStrace("-e inject=pwrite64:signal=TERM:when=1", "-o old.txt"), SIGTERM,
               {holds("old.txt", hello())}),
        diesOf("SignalBeforeTheCutWaitsForTheEnd", As::anyone, tracedOldFile(longOld),
               underStrace("-e inject=pwrite64:signal=HUP:when=1", "-o old.txt"), SIGHUP,
               {holds("old.txt", hello())}),
        diesOf("SignalAtTheCutWaitsForTheEnd", As::anyone, tracedOldFile(longOld),
               underStrace("-e inject=ftruncate:signal=PIPE", "-o old.txt"), SIGPIPE,
               {holds("old.txt", hello())}),
        diesOf("SignalWhileANewFileIsWrittenWaitsForTheEnd", As::anyone, canTrace,
               underStrace("-e inject=pwrite64:signal=TERM:when=1", "-o new.txt"), SIGTERM,
               {holds("new.txt", hello())}),
        // Made append-only once the encoder has opened it: refused before
        // anything is written.
        fails("MadeAppendOnlyWhileItWaitsForItsInput", As::root,
              [](Place &place) {
                  place.write("f.txt", longOld);
                  return setUp(place, {"/usr/bin/chattr", "-a", "f.txt"});
              },
              R"(mkfifo in; "$@" -o f.txt in & exec 3>in; chattr +a f.txt; echo hello >&3
                 exec 3>&-; wait $!; status=$?; chattr -a f.txt; exit $status)",
              "cannot write f.txt: Operation not permitted", {holds("f.txt", longOld)}),
        fails("ShorterFileMadeAppendOnlyWhileItWaitsForItsInput", As::root,
              [](Place &place) {
                  place.write("f.txt", shortOld);
                  return setUp(place, {"/usr/bin/chattr", "-a", "f.txt"});
              },
              R"(mkfifo in; "$@" -o f.txt in & exec 3>in; chattr +a f.txt; echo hello >&3
                 exec 3>&-; wait $!; status=$?; chattr -a f.txt; exit $status)",
              "cannot write f.txt: Operation not permitted", {holds("f.txt", shortOld)}),
        // Held once it has reserved the blocks, while its file size limit
        // falls to 1024 bytes: the part past the old end is written up to
        // there, then cut off again, and the signal that the write raised
        // takes effect once it is done.
        diesOf("PartOfTheGrowthWrittenIsCutOffAgain", As::anyone, tracedOldFile(shortOld),
               "echo $$ >strace.pid; ulimit -c 0; " +
                   underStrace("-e inject=fallocate:delay_exit=3000000", "-o old.txt in.txt"),
               SIGXFSZ, {holds("old.txt", shortOld)})
            .saying("cannot write old.txt: File too large")
            .meanwhile([](const Place &place) { return encoderIsIn(place, SYS_fallocate); },
                       [](const Place &place) {
                           const rlimit small{1024, 1024};
                           if (::prlimit(tracedEncoder(place), RLIMIT_FSIZE, &small, nullptr) !=
                               0) {
                               failed("prlimit");
                           }
                       }),
        // Held in its cut, after the write over the old bytes, while the
        // owner makes it 0600: the mode stands.
        writes("ChmodMadeWhileItWritesStands", As::anyone, tracedOldFile(longOld),
               underStrace("-e inject=ftruncate:delay_enter=3000000", "-o old.txt in.txt"),
               {holds("old.txt", hello()), modeIs("old.txt", 0600), holds("cut.txt", "not yet\n")})
            .meanwhile(
                [](const Place &place) {
                    const std::string content = readFile(place / "old.txt");
                    return content.size() == longOld.size() &&
                           content.compare(0, hello().size(), hello()) == 0;
                },
                [](const Place &place) {
                    if (::chmod((place / "old.txt").c_str(), 0600) != 0) {
                        failed("chmod");
                    }
                    // The test holds only when the cut is still to come.
                    std::ofstream(place / "cut.txt")
                        << (fs::file_size(place / "old.txt") == longOld.size() ? "not yet\n"
                                                                               : "done\n");
                }),
        // Refused as the shell's > refuses them, before any input is read,
        // and whatever this machine's fs.protected_regular says.
        fails("AnotherUsersFileInAStickyDirectory", As::userAmongRoots,
              othersInASharedDirectory(01777, 1, false), R"(exec "$@" -o shared/theirs)",
              "cannot write shared/theirs: Permission denied", {holds("shared/theirs", old)})
            .given("a\tb\n"),
        fails("AnotherUsersFileInAStickyDirectoryOfItsGroup", As::userAmongRoots,
              othersInASharedDirectory(01775, 1, false), R"(exec "$@" -o shared/theirs)",
              "cannot write shared/theirs: Permission denied", {holds("shared/theirs", old)})
            .given("a\tb\n"),
        fails("AnotherUsersFifoInAStickyDirectory", As::userAmongRoots,
              othersInASharedDirectory(01777, 1, true), R"(exec "$@" -o shared/theirs)",
              "cannot write shared/theirs: Permission denied", {})
            .given("a\tb\n"),
        // Where the machine's own level for FIFOs is 2, as a file bound over
        // its setting makes it here, the group's FIFO is refused too; at
        // Debian's 1 it would be written, once a reader opened it.
        fails("AnotherUsersFifoInAStickyDirectoryOfItsGroupAtTheMachinesLevelTwo",
              As::userAmongRoots,
              [](Place &place) {
                  std::string why = mountNamespace(place);
                  if (!why.empty()) {
                      return why;
                  }
                  place.writeAsRoot("level", "2\n", 0644);
                  return othersInASharedDirectory(01775, 1, true)(place);
              },
              R"(unshare -m sh -c 'mount --bind level /proc/sys/fs/protected_fifos &&
                 exec "$@" -o shared/theirs' sh "$@")",
              "cannot write shared/theirs: Permission denied", {})
            .given("a\tb\n"),
        fails("AnotherUsersFileInAStickyDirectoryToRoot", As::root,
              othersInASharedDirectory(01777, nobody, false), R"(exec "$@" -o shared/theirs)",
              "cannot write shared/theirs: Permission denied", {holds("shared/theirs", old)})
            .given("a\tb\n"),
        writes("AnotherUsersFileInADirectoryThatIsNotSticky", As::userAmongRoots,
               othersInASharedDirectory(0777, 1, false), R"(exec "$@" -o shared/theirs)",
               {holds("shared/theirs", hello())}),
        writes("TheirOwnFileInTheirStickyDirectory", As::root,
               [](Place &place) {
                   othersInASharedDirectory(01777, nobody, false)(place);
                   if (::chown((place / "shared").c_str(), nobody, nobody) != 0) {
                       failed("chown shared");
                   }
                   return std::string();
               },
               R"(exec "$@" -o shared/theirs)", {holds("shared/theirs", hello())}),
    };
}

// The limit of ulimit -f, to the byte, on every kind of output; and the
// rest of what the writer's code decides.
std::vector<OutputCase> edgeCases()
{
    // ulimit -f counts 512-byte blocks in this shell: 6 is 3072 bytes.
    const std::string atTheLimit = drawingOfSize(3072);
    return {
        writes("PictureAsLargeAsTheSizeLimit", As::anyone, nothing,
               R"(ulimit -f 6; exec "$@" -o new.txt)",
               {holds("new.txt", rowPerLine(gridOfDrawing(atTheLimit))),
                [](const Place &place) { EXPECT_EQ(fs::file_size(place / "new.txt"), 3072U); }})
            .given(atTheLimit),
        fails("PictureOneBytePastTheSizeLimit", As::anyone, nothing,
              R"(ulimit -f 6; exec "$@" -o new.txt)", "cannot write new.txt: File too large",
              {onlyNames({})})
            .given(drawingOfSize(3073)),
        fails("AppendedStandardOutputPastTheSizeLimit", As::anyone,
              [](Place &place) {
                  place.write("f.txt", std::string(3000, 'x'));
                  return std::string();
              },
              R"(ulimit -f 6; exec "$@" -o /dev/stdout >>f.txt)",
              "cannot write /dev/stdout: File too large", {holds("f.txt", std::string(3000, 'x'))}),
        fails("StandardOutputAtAnOffsetPastTheSizeLimit", As::anyone, nothing,
              R"(exec 1<>f.txt; printf %3000s ""; ulimit -f 6; exec "$@" -o /dev/stdout)",
              "cannot write /dev/stdout: File too large", {holds("f.txt", std::string(3000, ' '))}),
        writes("PipeHasNoSizeLimit", As::anyone, nothing, R"(ulimit -f 1; exec "$@" -o -)", {})
            .standardOutput(Output::pipe, hello()),
        // An error that the system gives only at the close, as NFS may.
        fails("StandardOutputThatFailsAtTheClose", As::anyone, canTrace,
              underStrace(R"(-P "$PWD/out.txt" -e inject=close:error=EIO)", "-o - >out.txt"),
              "cannot write standard output: Input/output error", {holds("out.txt", hello())}),
        writes("SameOutputNamedTwice", As::anyone, nothing, R"(exec "$@" -o new.txt -o new.txt)",
               {holds("new.txt", hello())}),
        // Made only once the input is read, and never over a file put there
        // meanwhile.
        fails("FilePutThereWhileItReadsIsNotWrittenOver", As::anyone, nothing,
              R"(mkfifo in; "$@" -o new.txt in & exec 3>in; echo other >new.txt; echo hello >&3
                 exec 3>&-; wait $!)",
              "cannot write new.txt: File exists", {holds("new.txt", "other\n")}),
        // A write that the file refuses, every time.
        fails("FileOfProcThatRefusesTheWrite", As::anyone, nothing,
              R"(exec "$@" -o /proc/self/oom_score_adj)",
              "cannot write /proc/self/oom_score_adj: Invalid argument", {onlyNames({})}),
        writes("ChainOfFortyLinksToNoFileMakesIt", As::anyone,
               [](Place &place) {
                   chainOfLinks(place, 40);
                   fs::remove(place / "target.txt");
                   return std::string();
               },
               R"(exec "$@" -o link1)", {holds("target.txt", hello())}),
        fails("ChainOfFortyOneLinksToNoFileIsTooLong", As::anyone,
              [](Place &place) {
                  chainOfLinks(place, 41);
                  fs::remove(place / "target.txt");
                  return std::string();
              },
              R"(exec "$@" -o link1)", "cannot write link1: Too many levels of symbolic links",
              {[](const Place &place) { EXPECT_FALSE(fs::exists(place / "target.txt")); }}),
        writes("OldFileOfTwentyMegabytes", As::anyone,
               [](Place &place) {
                   place.write("old.txt", std::string(std::size_t{20} << 20U, 'x'));
                   return std::string();
               },
               R"(exec "$@" -o old.txt)", {holds("old.txt", hello())}),
        // The directory that a new file is to be made in is that at the end
        // of the link, looked at for the effective user.
        fails("DanglingLinkIntoADirectoryTheUserMayNotWrite", As::user,
              [](Place &place) {
                  place.mkdir("locked", 0555);
                  fs::create_symlink("locked/new.txt", place / "link");
                  return std::string();
              },
              R"(exec "$@" -o link)", "cannot write link: Permission denied",
              {onlyNames({}, "locked")})
            .given("a\tb\n"),
        fails("DirectoryThatOnlyTheRealUserMayWrite", As::effectiveUser,
              [](Place &place) {
                  fs::create_directory(place / "roots");
                  return std::string();
              },
              R"(exec "$@" -o roots/new.txt)", "cannot write roots/new.txt: Permission denied",
              {onlyNames({}, "roots")})
            .given("a\tb\n"),
    };
}

// Whether this process may give a file to nobody, as root outside a user
// namespace that maps no such user may.
bool canGiveToNobody(const TempDir &dir)
{
    dir.write("probe", "");
    const bool given = ::chown((dir.path() / "probe").c_str(), nobody, nobody) == 0;
    fs::remove(dir.path() / "probe");
    return given;
}

class EncodeOutput : public testing::TestWithParam<OutputCase> {};

// The command line of setpriv that runs a program as nobody, turned into
// one that makes nobody only its effective user and group, and keeps root
// the real one.
std::vector<std::string> effectiveOnly(const std::vector<std::string> &command)
{
    std::vector<std::string> changed;
    for (const std::string &word : command) {
        if (word == "--reuid=65534") {
            changed.insert(changed.end(), {"--ruid=0", "--euid=65534"});
        } else if (word == "--regid=65534") {
            changed.insert(changed.end(), {"--rgid=0", "--egid=65534"});
        } else {
            changed.push_back(word);
        }
    }
    return changed;
}

TEST_P(EncodeOutput, FollowsTheRulesForItsFile)
{
    const OutputCase &c = GetParam();
    const TempDir dir;
    const bool amongRoots =
        c.as == As::userAmongRoots || c.as == As::root || c.as == As::effectiveUser;
    if (amongRoots && !canGiveToNobody(dir)) {
        GTEST_SKIP() << "this process cannot give a file to nobody (" << nobody
                     << "): it is not root, or nobody is no user in its user namespace";
    }
    std::vector<std::string> command{encoder};
    Place place{dir.path() / "m", ::geteuid(), ::getegid()};
    if (c.as == As::user || c.as == As::userAmongRoots || c.as == As::effectiveUser) {
        std::string why;
        command = unprivileged(encoder, dir, why);
        if (command.empty()) {
            GTEST_SKIP() << why;
        }
        if (::geteuid() == 0 && c.as != As::effectiveUser) {
            place.uid = nobody;
            place.gid = nobody;
        }
    }
    if (c.as == As::effectiveUser) {
#ifdef __SANITIZE_ADDRESS__
        GTEST_SKIP() << "LeakSanitizer fails a program whose effective user is not its real one "
                        "at its exit, and cannot be told not to, as such a program cannot read "
                        "its own environment from /proc";
#endif
        command = effectiveOnly(command);
        fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);
    }
    fs::create_directory(place.dir);
    place.own(place.dir);
    if (c.as == As::effectiveUser) {
        fs::permissions(place.dir, fs::perms::others_all, fs::perm_options::add);
    }
    const std::string skip = c.before(place);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    std::vector<std::string> argv{"/bin/sh", "-c", c.script, "sh"};
    argv.insert(argv.end(), command.begin(), command.end());
    Interrupt interrupt;
    if (c.when) {
        interrupt = {[&c, &place] { return c.when(place); }, 0, [&c, &place] { c.then(place); }};
    }

    const Result result = run(argv, place.dir, c.output, c.input, patience, interrupt);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_EQ(result.signal, c.signal);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    for (const Check &check : c.after) {
        check(place);
    }
}

std::vector<OutputCase> allCases()
{
    std::vector<OutputCase> cases = outputCases();
    for (const auto &more : {refusedNameCases(), writeCases(), edgeCases()}) {
        cases.insert(cases.end(), more.begin(), more.end());
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, EncodeOutput, testing::ValuesIn(allCases()), CaseName());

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
