// README.md as a newcomer follows it: every block of commands run as
// written, in order, in one shell, in a scratch copy of the source tree
// whose build/release is the build under test, with a home of its own;
// the output of every transcript's commands compared with the transcript;
// the tree left as it was; and the Layout table held against the tree.

#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = SOURCE_DIR;

struct Block {
    enum class Kind { commands, transcript, text };
    Kind kind;
    std::size_t line;     // where it starts in README.md, from 1
    std::string section;  // the heading it stands under
    std::vector<std::string> lines;
};

// The blocks of a Markdown text: those indented by four spaces are
// commands; fenced ones are transcripts when they are "console", and text
// otherwise.
std::vector<Block> blocksOf(const std::string &markdown)
{
    std::vector<Block> blocks;
    std::istringstream text(markdown);
    std::string section;
    bool fenced = false;
    bool indented = false;
    std::size_t number = 0;
    for (std::string line; std::getline(text, line);) {
        ++number;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            indented = false;
            if (fenced) {
                const bool console = line == "```console";
                blocks.push_back({console ? Block::Kind::transcript : Block::Kind::text,
                                  number + 1,
                                  section,
                                  {}});
            }
        } else if (fenced) {
            blocks.back().lines.push_back(line);
        } else if (line.rfind("    ", 0) == 0) {
            if (!indented) {
                blocks.push_back({Block::Kind::commands, number, section, {}});
            }
            indented = true;
            blocks.back().lines.push_back(line.substr(4));
        } else {
            indented = false;
            if (line.rfind("## ", 0) == 0) {
                section = line.substr(3);
            }
        }
    }
    return blocks;
}

const std::vector<Block> readme = blocksOf(readFile(sourceDir / "README.md"));

// The blocks that the test does not run, and who does: installing
// packages and building the Debian package, CI and a user on a machine of
// their own; the test suite, which this is part of, CI as its first step.
bool leftToCi(const Block &block)
{
    for (const char *command : {"tools/need ", "sudo ", "ctest "}) {
        if (block.lines.front().rfind(command, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The contents of every file under dir but those in build/, by path.
std::map<std::string, std::string> filesIn(const fs::path &dir)
{
    std::map<std::string, std::string> files;
    for (auto entry = fs::recursive_directory_iterator(dir); entry != fs::end(entry); ++entry) {
        const std::string path = entry->path().lexically_relative(dir).string();
        if (path == "build" || path == ".git") {
            entry.disable_recursion_pending();
        } else if (entry->is_regular_file() && !entry->is_symlink()) {
            files[path] = readFile(entry->path());
        }
    }
    return files;
}

// A copy of the tree `from`, without its build trees, in `to`, with its
// symbolic links, such as those a package build stages, copied as links.
void copyTree(const fs::path &from, const fs::path &to)
{
    fs::create_directories(to);
    for (auto entry = fs::recursive_directory_iterator(from); entry != fs::end(entry); ++entry) {
        const fs::path path = entry->path().lexically_relative(from);
        const bool buildTree =
            entry->is_directory() && fs::exists(entry->path() / "CMakeCache.txt");
        if (path == "build" || path == ".git" || buildTree) {
            entry.disable_recursion_pending();
        } else if (entry->is_directory() && !entry->is_symlink()) {
            fs::create_directories(to / path);
        } else {
            fs::copy(entry->path(), to / path, fs::copy_options::copy_symlinks);
        }
    }
}

// One shell script of the blocks in order: commands under set -e, each
// transcript's commands with their output kept in out/N, N counting them
// all from 1.
std::string scriptOf(const std::vector<Block> &blocks, std::vector<std::string> &skipped)
{
    std::string script = "set -e\n";
    std::size_t transcribed = 0;
    for (const Block &block : blocks) {
        if (block.kind == Block::Kind::text) {
            continue;
        }
        if (block.kind == Block::Kind::commands && leftToCi(block)) {
            skipped.push_back("line " + std::to_string(block.line) + ": " + block.lines.front());
            continue;
        }
        script += "echo '== README.md line " + std::to_string(block.line) + "' >&2\n";
        if (block.kind == Block::Kind::commands) {
            for (const std::string &line : block.lines) {
                script += line + "\n";
            }
            continue;
        }
        script += "set +e\n";
        for (const std::string &line : block.lines) {
            if (line.rfind("$ ", 0) == 0) {
                script += "{ " + line.substr(2) + "\n} >\"$0/out/" + std::to_string(++transcribed) +
                          "\" 2>&1\n";
            }
        }
        script += "set -e\n";
    }
    return script;
}

// What each transcript says its commands print, in the order of scriptOf.
std::vector<std::string> transcribedOutputs(const std::vector<Block> &blocks)
{
    std::vector<std::string> outputs;
    for (const Block &block : blocks) {
        if (block.kind != Block::Kind::transcript) {
            continue;
        }
        for (const std::string &line : block.lines) {
            if (line.rfind("$ ", 0) == 0) {
                outputs.emplace_back();
            } else if (!outputs.empty()) {
                outputs.back() += line + "\n";
            }
        }
    }
    return outputs;
}

TEST(Readme, BlocksRunAsWrittenAndLeaveTheTreeAsItWas)
{
    if (const char *bin = ::getenv("ASCIIFLIP_TEST_BINDIR"); bin != nullptr && *bin != '\0') {
        GTEST_SKIP() << "the README runs the programs built in the source tree, not those in "
                     << bin;
    }
    const TempDir scratch;
    const fs::path tree = scratch.path() / "clone";
    const fs::path home = scratch.path() / "home";
    copyTree(sourceDir, tree);
    fs::create_directories(tree / "build");
    fs::create_symlink(fs::path(asciiflip).parent_path(), tree / "build" / "release");
    fs::create_directories(home);
    fs::create_directories(scratch.path() / "out");
    const std::map<std::string, std::string> before = filesIn(tree);
    std::vector<std::string> skipped;
    const std::string script = scriptOf(readme, skipped);
    const Setting homeSetting("HOME", home.c_str());
    const Setting pager("MANPAGER", "cat");

    // As a newcomer's shell, without a library preloaded into this process,
    // such as faketime's, which man's helpers, run as the user man, cannot
    // load.
    const Result result =
        run({"/usr/bin/env", "-u", "LD_PRELOAD", "/bin/sh", "-c", script, scratch.path().string()},
            tree, Output::pipe, {}, patience);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    for (const std::string &line : skipped) {
        std::cout << "left to CI: README.md " << line << "\n";
    }
    const std::vector<std::string> outputs = transcribedOutputs(readme);
    ASSERT_FALSE(outputs.empty());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(readFile(scratch.path() / "out" / std::to_string(i + 1)), outputs[i])
            << "the command of the transcript's output " << i + 1;
    }
    EXPECT_TRUE(filesIn(tree) == before) << "the README's blocks changed the tree";
    // Taken away again, the prefix install leaves no file behind.
    for (const auto &entry : fs::recursive_directory_iterator(home / ".local")) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
    }
}

// As a package build leaves the tree: a link, among the files it stages,
// to a directory beside it.
TEST(Readme, CopyOfTheTreeKeepsItsLinksAsLinks)
{
    const TempDir scratch;
    const fs::path tree = scratch.path() / "tree";
    const fs::path staged = tree / "debian" / "asciiflip" / "usr" / "share";
    fs::create_directories(staged / "asciiflip");
    scratch.write("tree/debian/asciiflip/usr/share/asciiflip/elephantData.txt", "32,\n");
    fs::create_directories(staged / "doc" / "asciiflip");
    fs::create_symlink("../../asciiflip", staged / "doc" / "asciiflip" / "examples");

    copyTree(tree, scratch.path() / "copy");

    const fs::path copied = scratch.path() / "copy" / "debian" / "asciiflip" / "usr" / "share";
    EXPECT_EQ(readFile(copied / "asciiflip" / "elephantData.txt"), "32,\n");
    ASSERT_TRUE(fs::is_symlink(copied / "doc" / "asciiflip" / "examples"));
    EXPECT_EQ(fs::read_symlink(copied / "doc" / "asciiflip" / "examples"), "../../asciiflip");
}

// What it prints, as the README shows it: the bundled picture's two views.
TEST(Readme, ShowsTheTwoViewsAsAsciiflipPrintsThem)
{
    std::string shown;
    for (const Block &block : readme) {
        if (block.section == "What it prints" && block.kind == Block::Kind::text) {
            for (const std::string &line : block.lines) {
                shown += line + "\n";
            }
        }
    }

    const Result result = run({asciiflip}, sourceDir);

    EXPECT_EQ(result.out, shown);
}

// The paths that the Layout table names in its first column.
std::vector<std::string> layoutPaths()
{
    std::vector<std::string> paths;
    std::istringstream text(readFile(sourceDir / "README.md"));
    bool inLayout = false;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("## ", 0) == 0) {
            inLayout = line == "## Layout";
        } else if (inLayout && line.rfind("| `", 0) == 0) {
            const std::string first = line.substr(0, line.find(" |", 1));
            for (std::size_t at = first.find('`'); at != std::string::npos;
                 at = first.find('`', first.find('`', at + 1) + 1)) {
                paths.push_back(first.substr(at + 1, first.find('`', at + 1) - at - 1));
            }
        }
    }
    return paths;
}

TEST(Readme, LayoutNamesEveryPartOfTheTreeAndNothingElse)
{
    const std::vector<std::string> paths = layoutPaths();
    ASSERT_FALSE(paths.empty());
    for (const std::string &path : paths) {
        EXPECT_TRUE(fs::exists(sourceDir / path)) << path << " is in the table, not in the tree";
    }
    const auto named = [&paths](const std::string &name, bool directory) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::string &path) {
            return path == name || (directory && path.rfind(name + "/", 0) == 0);
        });
    };
    for (const auto &entry : fs::directory_iterator(sourceDir)) {
        const std::string name = entry.path().filename().string();
        const bool buildTree = fs::exists(entry.path() / "CMakeCache.txt");
        if (entry.is_directory() && name != ".git" && name != "build" && !buildTree) {
            EXPECT_TRUE(named(name, true)) << name << "/ is in the tree, not in the table";
        }
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) {
            EXPECT_TRUE(named(name, false)) << name << " is in the tree, not in the table";
        }
    }
}

}  // namespace
}  // namespace asciiflipTest
