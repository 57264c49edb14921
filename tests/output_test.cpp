// The one writer of asciiflip-encode's output, encoding and decoding alike:
// standard output or a descriptor by its name as they are, a file that is
// there written in place once the output is known, a new one made only
// then, and a refusal or a failure that changes nothing and leaves nothing.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
};

constexpr uid_t nobody = 65534;

// The directory a row runs in, and who runs the encoder there.
struct Place {
    fs::path dir;
    uid_t uid;
    gid_t gid;
    // What the row holds open for as long as it runs, such as a memfd.
    std::shared_ptr<void> held{};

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

const std::string tabFault =
    "asciiflip-encode: standard input: line 1, column 2: byte 9 (a tab) is not printable ASCII\n";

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

    // The same row with `text` on the encoder's standard input.
    [[nodiscard]] OutputCase given(std::string text) const
    {
        OutputCase c = *this;
        c.input = std::move(text);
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

// A memfd of this process's own that may not shrink, holding more than any
// picture file, with a link in the directory, sealed.txt, by which the
// encoder opens it.
std::string sealedFile(Place &place)
{
    const int fd = ::memfd_create("sealed", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        failed("memfd_create");
    }
    place.held = std::shared_ptr<void>(nullptr, [fd](void * /*unused*/) { ::close(fd); });
    const std::string content(5000, 'x');
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) {
        failed("memfd");
    }
    fs::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd),
                       place / "sealed.txt");
    return "";
}

// An ext4 file system of 1 KiB blocks in fs.img, whose blocks and inodes a
// script fills once it has mounted it; the reason when this machine cannot
// mount one.
std::string smallFileSystem(Place &place)
{
    const Result made = run({"/bin/sh", "-c",
                             "truncate -s 1M fs.img && mkfs.ext4 -q -F -O ^has_journal -b 1024 -m "
                             "0 -N 16 fs.img && mkdir fs && "
                             "unshare -m sh -c 'mount -o loop fs.img fs && umount fs'"},
                            place.dir);
    if (made.exitStatus != 0) {
        return "no ext4 file system can be made and mounted here: " + made.err;
    }
    return "";
}

// In a mount namespace of its own: mounts the file system on fs, with
// f.txt, "precious", the user's; fills every block and then, with
// `inodesToo`, every inode; runs the encoder with `arguments`; and keeps in
// got.txt what f.txt then holds, and in names.txt the names in fs but
// those of the files that took the inodes.
std::string onAFullFileSystem(const std::string &arguments, bool inodesToo)
{
    const std::string fillInodes =
        inodesToo ? R"(i=0; while true 2>/dev/null >"fs/i$i"; do i=$((i + 1)); done)" : "";
    return R"sh(unshare -m sh -c '
        mount -o loop fs.img fs && chmod 1777 fs && echo precious >fs/f.txt &&
            chown "$0" fs/f.txt || exit 99
        dd if=/dev/zero of=fs/fill bs=1k 2>/dev/null
        )sh" +
           fillInodes + R"sh(
        "$@" )sh" +
           arguments + R"sh(; status=$?
        cat fs/f.txt >got.txt; LC_ALL=C ls fs | grep -v "^i[0-9]" >names.txt
        umount fs; exit $status' "$(stat -c %u .)" "$@")sh";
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
        fails("FullFileSystemLeavesTheOldFile", As::user, smallFileSystem,
              onAFullFileSystem("-o fs/f.txt", true),
              "cannot write fs/f.txt: No space left on device", {holds("got.txt", "precious\n")}),
        // With an inode left, a new file is made, cannot be written whole,
        // and goes again.
        fails("FullFileSystemMakesNoFile", As::user, smallFileSystem,
              onAFullFileSystem("-o fs/new.txt", false),
              "cannot write fs/new.txt: No space left on device",
              {holds("names.txt", "f.txt\nfill\nlost+found\n")}),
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
        // A cut that the system refuses is reported.
        fails("CutThatFailsIsReported", As::anyone, sealedFile, R"(exec "$@" -o sealed.txt)",
              "cannot write sealed.txt: Operation not permitted", {}),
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
        fails("StandardInputByName", As::anyone, nothing, R"(exec "$@" -o /dev/stdin)",
              "cannot write /dev/stdin: Bad file descriptor", {onlyNames({})}),
        fails("ClosedDescriptorByName", As::anyone, nothing, R"(exec "$@" -o /dev/fd/7)",
              "cannot write /dev/fd/7: Bad file descriptor", {onlyNames({})}),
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

TEST_P(EncodeOutput, FollowsTheRulesForItsFile)
{
    const OutputCase &c = GetParam();
    const TempDir dir;
    if ((c.as == As::userAmongRoots || c.as == As::root) && !canGiveToNobody(dir)) {
        GTEST_SKIP() << "this process cannot give a file to nobody (" << nobody
                     << "): it is not root, or nobody is no user in its user namespace";
    }
    std::vector<std::string> command{encoder};
    Place place{dir.path() / "m", ::geteuid(), ::getegid()};
    if (c.as == As::user || c.as == As::userAmongRoots) {
        std::string why;
        command = unprivileged(encoder, dir, why);
        if (command.empty()) {
            GTEST_SKIP() << why;
        }
        if (::geteuid() == 0) {
            place.uid = nobody;
            place.gid = nobody;
        }
    }
    fs::create_directory(place.dir);
    place.own(place.dir);
    const std::string skip = c.before(place);
    if (!skip.empty()) {
        GTEST_SKIP() << skip;
    }
    std::vector<std::string> argv{"/bin/sh", "-c", c.script, "sh"};
    argv.insert(argv.end(), command.begin(), command.end());

    const Result result = run(argv, place.dir, c.output, c.input, patience);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    for (const Check &check : c.after) {
        check(place);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, EncodeOutput, testing::ValuesIn(outputCases()), CaseName());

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
