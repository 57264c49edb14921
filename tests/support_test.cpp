// The harness that every other test stands on: run() feeds any amount of
// input while it reads the output, takes a child that never reads as an
// ordinary result, bounds the child's whole life by its timeout, and hands
// the child no descriptor but 0, 1 and 2.

#include "support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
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
    // What the child leaves in got.txt in its folder, when that is checked.
    std::string got{};
};

Result ended(int exitStatus, const std::string &out = {}, const std::string &err = {})
{
    Result r;
    r.exitStatus = exitStatus;
    r.out = out;
    r.err = err;
    return r;
}

Result killedAtItsTime()
{
    Result r;
    r.signal = SIGKILL;
    r.timedOut = true;
    return r;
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
    {"JustPastItsTimeout", {"/bin/sleep", "1"}, "", milliseconds(200), killedAtItsTime()},
    {"FedWhileItsOutputsAreClosed",
     {"/bin/sh", "-c", "exec >&- 2>&-; sleep 0.2; cat >got.txt"},
     megabyte,
     milliseconds(20000),
     ended(0),
     megabyte},
    {"ClosesItsInputAndSleepsWhileFed",
     {"/bin/sh", "-c", "exec <&-; sleep 5"},
     megabyte,
     milliseconds(200),
     killedAtItsTime()},
    {"SeesOnlyTheStandardDescriptors",
     {"/bin/ls", "/proc/self/fd"},
     "",
     milliseconds(20000),
     // 3 is the descriptor on which ls reads the folder it lists.
     ended(0, "0\n1\n2\n3\n")},
    {"StandardErrorApart",
     {"/bin/sh", "-c", "echo out; echo err >&2; exit 3"},
     "",
     milliseconds(20000),
     ended(3, "out\n", "err\n")},
};

class Harness : public testing::TestWithParam<HarnessCase> {};

TEST_P(Harness, RunsAChildToItsEnd)
{
    const HarnessCase &c = GetParam();
    const TempDir dir;
    // A descriptor left open across exec by mistake must not reach the child.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);

    const Result result = run(c.argv, dir.path(), Output::pipe, c.input, c.timeout);

    ::close(stray);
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

}  // namespace
}  // namespace asciiflipTest
