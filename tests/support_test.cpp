// The harness that every other test stands on: run() feeds any amount of
// input while it reads the output, takes a child that never reads as an
// ordinary result, bounds the child's whole life by its timeout, hands the
// child no descriptor but 0, 1 and 2, and leaves nothing of it running.

#include "support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

using std::chrono::milliseconds;

const std::string megabyte = [] {
    std::string text;
    for (int i = 0; text.size() < std::size_t{1024} * 1024; ++i) {
        text += std::to_string(i) + '\n';
    }
    return text;
}();

struct HarnessCase {
    const char *name;
    std::vector<std::string> argv;
    std::string input;
    milliseconds timeout;
    Result expected;  // out, err, exitStatus, signal and timedOut are compared
    // What the child leaves in got.txt in its directory, when that is checked.
    std::string got{};
    Output output = Output::pipe;
};

Result ended(int exitStatus, const std::string &out = {}, const std::string &err = {})
{
    Result r;
    r.exitStatus = exitStatus;
    r.out = out;
    r.err = err;
    return r;
}

Result killedAtItsTime(const std::string &out = {})
{
    Result r;
    r.signal = SIGKILL;
    r.timedOut = true;
    r.out = out;
    return r;
}

Result diedOf(int signal)
{
    Result r;
    r.signal = signal;
    return r;
}

// A shell script that starts `outside` in a session of its own, outside
// the child's process group, and then, once it is there, does `then`: the
// FIFO `left` opens for the one once the other opens it too. Its standard
// input is the child's: a shell gives an asynchronous list /dev/null
// unless told otherwise.
std::string outside(const std::string &outside, const std::string &then)
{
    return "exec 3<&0; mkfifo left; setsid sh -c ': >left; " + outside + "' <&3 & : <left; " + then;
}

const std::vector<HarnessCase> harnessCases{
    {"MegabyteThroughCat", {"/bin/cat"}, megabyte, milliseconds(20000), ended(0, megabyte)},
    {"ChildThatNeverReads", {"/bin/true"}, megabyte, milliseconds(20000), ended(0)},
    {"ChildThatClosesItsInput",
     {"/bin/sh", "-c", "exec <&-; echo done"},
     megabyte,
     milliseconds(20000),
     ended(0, "done\n")},
    {"OutlivesItsTimeoutWithItsOutputClosed",
     {"/bin/sh", "-c", "exec >&- 2>&-; sleep 5"},
     "",
     milliseconds(200),
     killedAtItsTime()},
    {"RunsPastItsTimeout", {"/bin/sleep", "5"}, "", milliseconds(200), killedAtItsTime()},
    // Killed at the deadline, it writes nothing after it, though the output
    // is read for a while after the kill.
    {"IsKilledAtItsDeadline",
     {"/bin/sh", "-c", "sleep 1; echo late; exec sleep 5"},
     "",
     milliseconds(200),
     killedAtItsTime()},
    // The deadline is the whole timeout from the start, not half of it.
    {"EndsWellWithinItsTimeout", {"/bin/sleep", "3"}, "", milliseconds(5000), ended(0)},
    // Input written to a child that never reads it cannot hold run() past
    // the deadline.
    {"FedWhileItSleepsWithItsInputOpen",
     {"/bin/sleep", "5"},
     megabyte,
     milliseconds(200),
     killedAtItsTime()},
    {"FedWhileItReadsALittleThenSleeps",
     {"/bin/sh", "-c", "head -c 8192 >/dev/null; sleep 5"},
     megabyte,
     milliseconds(200),
     killedAtItsTime()},
    {"FedWhileItsOutputsAreClosed",
     {"/bin/sh", "-c", "exec >&- 2>&-; cat >got.txt"},
     megabyte,
     milliseconds(20000),
     ended(0),
     megabyte},
    {"ClosesItsInputAndSleepsWhileFed",
     {"/bin/sh", "-c", "exec <&-; sleep 5"},
     megabyte,
     milliseconds(200),
     killedAtItsTime()},
    {"StandardErrorApart",
     {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"},
     "",
     milliseconds(20000),
     ended(3, "out\n", "err\n")},
    // A terminal that changes no byte: no carriage return before a line feed.
    {"WritesToATerminalAsItIs",
     {"/bin/sh", "-c", "[ -t 1 ] && printf 'a\\nb\\n'"},
     "",
     milliseconds(20000),
     ended(0, "a\nb\n"),
     "",
     Output::terminal},
    {"ChildGetsSigpipeAsAShellLeavesIt",
     {"/usr/bin/yes"},
     "",
     milliseconds(20000),
     diedOf(SIGPIPE),
     "",
     Output::brokenPipe},
    // What it leaves in its group is killed once it has ended, before it
    // can write.
    {"WhatItLeavesInItsGroupGoesWithIt",
     {"/bin/sh", "-c", "(sleep 0.3; echo late) & exit 0"},
     "",
     milliseconds(20000),
     ended(0)},
    // A process that left the group holds the output for a moment after the
    // child has ended, or been killed, and what it writes then is read.
    {"OutputWrittenJustAfterTheEnd",
     {"/bin/sh", "-c", outside("sleep 0.3; echo late", "exit 0")},
     "",
     milliseconds(20000),
     ended(0, "late\n")},
    {"OutputWrittenJustAfterTheKill",
     {"/bin/sh", "-c", outside("sleep 0.3; echo late", "exec sleep 5")},
     "",
     milliseconds(200),
     killedAtItsTime("late\n")},
    // ...but no longer than the grace, which does not make a timeout of an
    // end, nor run past the deadline.
    {"OutputHeldLongAfterTheEnd",
     {"/bin/sh", "-c", outside("exec sleep 3", "exit 0")},
     "",
     milliseconds(20000),
     ended(0)},
    {"OutputWrittenAfterTheDeadline",
     {"/bin/sh", "-c", outside("sleep 1.5; echo late", "exit 0")},
     "",
     milliseconds(500),
     ended(0)},
};

class Harness : public testing::TestWithParam<HarnessCase> {};

TEST_P(Harness, ReportsWhatTheChildWroteAndHowItEnded)
{
    const HarnessCase &c = GetParam();
    if (const std::string why = noTerminal(); c.output == Output::terminal && !why.empty()) {
        GTEST_SKIP() << why;
    }
    const TempDir dir;

    const Result result = run(c.argv, dir.path(), c.output, c.input, c.timeout);

    EXPECT_EQ(result.out.size(), c.expected.out.size());
    EXPECT_TRUE(result.out == c.expected.out) << result.out.substr(0, 200);
    EXPECT_EQ(result.err, c.expected.err);
    EXPECT_EQ(result.exitStatus, c.expected.exitStatus);
    EXPECT_EQ(result.signal, c.expected.signal);
    EXPECT_EQ(result.timedOut, c.expected.timedOut);
    if (!c.got.empty()) {
        EXPECT_TRUE(readFile(dir.path() / "got.txt") == c.got)
            << readFile(dir.path() / "got.txt").size() << " bytes of " << c.got.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Children, Harness, testing::ValuesIn(harnessCases), CaseName());

// The test that ChildDiesWithTheTestThatRanIt kills: it runs a child that
// writes its process ID to sleeper.pid, a FIFO, and then would sleep for a
// minute, and never ends of itself.
TEST(HarnessHelper, DISABLED_RunsASleeper)
{
    run({"/bin/sh", "-c", "echo $$ >sleeper.pid; exec sleep 60"}, std::filesystem::current_path());
}

// Runs a child of run() in a test that is then killed, as CTest kills one
// at its timeout, and gives the child's process ID.
const std::string testKilledWhileItsChildRuns = R"(
    mkfifo sleeper.pid
    "$0" --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_RunsASleeper*' >/dev/null &
    test=$!
    sleeper=$(cat sleeper.pid)
    kill -9 "$test"; { wait "$test"; } 2>/dev/null
    echo "$sleeper")";

TEST(Harness, ChildDiesWithTheTestThatRanIt)
{
    const TempDir dir;

    const Result result = run({"/bin/sh", "-c", testKilledWhileItsChildRuns,
                               std::filesystem::read_symlink("/proc/self/exe").string()},
                              dir.path(), Output::pipe, {}, milliseconds(20000));

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Killed with the test, it ends at once; else it would sleep far longer.
    EXPECT_TRUE(endsWithin(std::stoi(result.out), milliseconds(30000))) << "the child still runs";
}

// A descriptor that this process left open across exec by mistake does not
// reach the child, whatever a library preloaded into it opens of its own.
TEST(Harness, HandsTheChildNoDescriptorButTheStandardOnes)
{
    const TempDir dir;
    dir.write("stray.txt", "");
    const int stray = ::open((dir.path() / "stray.txt").c_str(), O_RDONLY);
    ASSERT_GE(stray, 0);

    const Result result = run({"/bin/ls", "-l", "/proc/self/fd"}, dir.path());

    ::close(stray);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    for (const char *standard : {" 0 -> ", " 1 -> ", " 2 -> "}) {
        EXPECT_NE(result.out.find(standard), std::string::npos) << result.out;
    }
    EXPECT_EQ(result.out.find("stray.txt"), std::string::npos) << result.out;
}

// What a process outside the child's group reads of the input, once the
// child has ended or been killed: the input ends there, and it does not
// get the rest.
struct InputEnd {
    const char *name;
    std::string script;
    milliseconds timeout;
};

const std::vector<InputEnd> inputEnds{
    {"WhenTheChildEnds", outside("sleep 1; wc -c", "exit 0"), milliseconds(20000)},
    {"WhenTheChildIsKilled", outside("sleep 1; wc -c", "exec sleep 5"), milliseconds(200)},
};

class HarnessInput : public testing::TestWithParam<InputEnd> {};

TEST_P(HarnessInput, IsClosed)
{
    const TempDir dir;

    const Result result = run({"/bin/sh", "-c", GetParam().script}, dir.path(), Output::pipe,
                              megabyte, GetParam().timeout);

    ASSERT_FALSE(result.out.empty());
    EXPECT_LT(std::stoul(result.out), megabyte.size()) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Children, HarnessInput, testing::ValuesIn(inputEnds), CaseName());

// Whatever the child leaves running in its process group is killed once
// the child has ended.
TEST(Harness, KillsWhatTheChildLeavesInItsGroup)
{
    const TempDir dir;

    const Result result = run({"/bin/sh", "-c", "sleep 60 >/dev/null 2>&1 & echo $! >left.pid"},
                              dir.path(), Output::pipe, {}, milliseconds(20000));

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const pid_t left = std::stoi(readFile(dir.path() / "left.pid"));
    // Killed, it ends at once; not killed, it would sleep far longer.
    EXPECT_TRUE(endsWithin(left, milliseconds(30000))) << "the process it left still runs";
}

// A child that leaves its process group, so that the kill at the deadline
// misses it: its input is closed there all the same, and run() reads what
// it writes until the grace after the kill, and then no longer, while it
// lives on. Here it counts its input a second after the kill, and writes
// again two seconds after that.
TEST(Harness, GivesUpOnAChildThatLeftItsGroupWithItsInputClosed)
{
    const TempDir dir;
    const std::string script =
        R"(setpgrp(0, getpgrp(getppid())) or die "setpgrp: $!";
           exec "/bin/sh", "-c", "sleep 1.2; wc -c; sleep 2; echo late")";

    const Result result =
        run({"/usr/bin/perl", "-e", script}, dir.path(), Output::pipe, megabyte, milliseconds(200));

    EXPECT_TRUE(result.timedOut);
    ASSERT_FALSE(result.out.empty()) << result.err;
    EXPECT_LT(std::stoul(result.out), megabyte.size()) << result.out;
    EXPECT_EQ(result.out.find("late"), std::string::npos) << result.out;
}

// Once `when` holds, the child gets the signal, and `then` is called;
// until then its input stays open after what was given.
TEST(Harness, InterruptsTheChildOnceItsTimeComes)
{
    const TempDir dir;
    bool called = false;
    const Interrupt interrupt{[&dir] { return std::filesystem::exists(dir.path() / "ready"); },
                              SIGTERM, [&called] { called = true; }};

    const Result result = run({"/bin/sh", "-c", "head -n 1; : >ready; exec cat"}, dir.path(),
                              Output::pipe, "input\n", milliseconds(20000), interrupt);

    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM) << "exit status " << result.exitStatus;
    EXPECT_EQ(result.out, "input\n");
    EXPECT_TRUE(called);
}

// A child of this process that reads its standard input, a pipe, to its
// end, and then ends.
pid_t startReader(int input)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    std::string cat = "/bin/cat";
    char *argv[] = {cat.data(), nullptr};
    char *environment[] = {nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, cat.c_str(), &actions, nullptr, argv, environment);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

TEST(Harness, TellsWhetherAProcessEndsWithinItsTime)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const pid_t reader = startReader(pipe[0]);
    ::close(pipe[0]);
    ASSERT_GT(reader, 0);

    EXPECT_FALSE(endsWithin(reader, milliseconds(100))) << "it waits for its input";
    ::close(pipe[1]);
    EXPECT_TRUE(endsWithin(reader, milliseconds(30000))) << "its input has ended";
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(endsWithin(reader, milliseconds(0))) << "it is reaped";
}

// The reader of the FIFO gets what was written, and the pipe's end once
// the writer is gone, whether finish() was called or not.
TEST(Harness, FifoWriterCountsWhatIsUnreadAndEndsThePipeWhenItGoes)
{
    const TempDir dir;
    const std::filesystem::path fifo = dir.path() / "in";
    auto writer = std::make_unique<FifoWriter>(fifo, "hello");
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string bytes(8, '\0');

    EXPECT_EQ(writer->unread(), 5U);
    EXPECT_EQ(::read(reader, bytes.data(), 2), 2);
    EXPECT_EQ(writer->unread(), 3U);
    writer.reset();
    EXPECT_EQ(::read(reader, bytes.data(), bytes.size()), 3);
    EXPECT_EQ(::read(reader, bytes.data(), bytes.size()), 0) << "the pipe does not end";
    ::close(reader);
}

TEST(Harness, SettingHoldsWhileItLivesThenPutsBackWhatWasThere)
{
    const char *name = "ASCIIFLIP_TEST_SETTING";
    const Setting old(name, "old");
    {
        const Setting changed(name, "new");
        EXPECT_STREQ(::getenv(name), "new");
    }
    EXPECT_STREQ(::getenv(name), "old");
    {
        const Setting unset(name, nullptr);
        EXPECT_EQ(::getenv(name), nullptr);
        {
            const Setting set(name, "new");
        }
        EXPECT_EQ(::getenv(name), nullptr) << "a variable that was unset";
    }
    EXPECT_STREQ(::getenv(name), "old");
}

// Sets a signal's action while it lives, then puts back the one before.
class SignalAction {
public:
    SignalAction(int signal, void (*handler)(int)) : signal_(signal)
    {
        struct sigaction action = {};
        action.sa_handler = handler;
        ::sigaction(signal, &action, &old_);
    }
    ~SignalAction() { ::sigaction(signal_, &old_, nullptr); }
    SignalAction(const SignalAction &) = delete;
    SignalAction &operator=(const SignalAction &) = delete;
    SignalAction(SignalAction &&) = delete;
    SignalAction &operator=(SignalAction &&) = delete;

private:
    int signal_;
    struct sigaction old_ = {};
};

// The child gets every signal at its default action, whatever the process
// that runs it ignores.
TEST(Harness, GivesTheChildSigpipeFromATestThatIgnoresIt)
{
    const TempDir dir;
    const SignalAction ignored(SIGPIPE, SIG_IGN);

    const Result result = run({"/usr/bin/yes"}, dir.path(), Output::brokenPipe);

    EXPECT_EQ(result.signal, SIGPIPE) << result.err;
}

// The programs of an install, or of another build, are those tested.
TEST(Harness, TestsTheProgramsOfTheDirectoryGivenByTheEnvironment)
{
    const Setting bin("ASCIIFLIP_TEST_BINDIR", "/opt/elsewhere/bin");

    EXPECT_EQ(program("asciiflip-check"), "/opt/elsewhere/bin/asciiflip-check");
}

// Set but empty, it names no directory: the programs built here are
// tested, not "/asciiflip-check".
TEST(Harness, TestsTheProgramsBuiltHereWhenTheEnvironmentGivesAnEmptyDirectory)
{
    std::string built;
    {
        const Setting unset("ASCIIFLIP_TEST_BINDIR", nullptr);
        built = program("asciiflip-check");
    }
    const Setting empty("ASCIIFLIP_TEST_BINDIR", "");

    EXPECT_EQ(program("asciiflip-check"), built);
}

// A project of one test, which is skipped with its reason while the file
// `skip` is in its build tree, run by CTest as this project's tests are.
const std::string projectOfOneSkip = R"cmake(cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME maybe COMMAND sh -c
  "if [ -e skip ]; then printf 'x.cpp:1: Skipped\\nno terminal here\\n[  SKIPPED ] maybe\\n'; fi")
set_tests_properties(maybe PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_POST_TEST \"sh @LIST@ ${CMAKE_BINARY_DIR}/Testing/Temporary/LastTest.log\")")
)cmake";

// The end of a test run lists the tests that it skipped, each with its
// reason, and none that the run before it skipped.
TEST(TestRun, EndsWithTheTestsItSkippedAndWhy)
{
    const TempDir dir;
    std::string project = projectOfOneSkip;
    project.replace(project.find("@LIST@"), 6, SOURCE_DIR "/tests/list-skipped");
    dir.write("CMakeLists.txt", project);
    const Result configured = run({"/bin/sh", "-c", "cmake -S . -B build"}, dir.path());
    ASSERT_EQ(configured.exitStatus, 0) << configured.err;
    const std::vector<std::string> ctest{"/bin/sh", "-c", "ctest --test-dir build"};
    dir.write("build/skip", "");

    const Result skipped = run(ctest, dir.path());
    std::filesystem::remove(dir.path() / "build/skip");
    const Result passed = run(ctest, dir.path());

    EXPECT_NE(skipped.out.find("The tests skipped, and why:\n  maybe: no terminal here\n"),
              std::string::npos)
        << skipped.out;
    EXPECT_EQ(passed.out.find("skipped"), std::string::npos) << passed.out;
}

TEST(Harness, MakesScratchDirectoriesInTmpdir)
{
    const TempDir base;
    const Setting tmpdir("TMPDIR", base.path().c_str());

    const TempDir scratch;

    EXPECT_EQ(scratch.path().parent_path(), base.path());
}

}  // namespace
}  // namespace asciiflipTest
