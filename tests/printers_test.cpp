// The loader and the printers called directly, with counts that the
// program itself never passes. main.cpp is compiled into this test with its
// main renamed, so these are the program's own functions.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

// Declared by hand, so these signatures must be kept in step with the definitions in main.cpp.
bool initGrid(char grid[][49], int numRows, int numCols);
void printGridFlipLeftRight(const char grid[][49], int rowCount, int colCount);
void printGridFlipTopDown(const char grid[][49], int rowCount, int colCount);

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// The grid as the program holds it: a plain array of fixed-width rows.
struct Rows {
    char cell[rows][columns];

    // The rows lie end to end without padding, so one read from the first cell covers them all.
    // The explicit length keeps zero bytes, at which a plain C string would stop.
    [[nodiscard]] std::string flat() const { return {&cell[0][0], std::size_t{cells}}; }
};
using Printer = void (*)(const char[][49], int, int);

constexpr int fullWidth = 49;
const std::string guardLine = "Sorry I cannot print more than 49 columns!\n";

// Sends everything written to the stream into a string while it lives.
class Capture {
public:
    // The inner rdbuf() call yields the buffer to write to; the outer one installs it and returns
    // the stream's old buffer, which is kept for the destructor.
    explicit Capture(std::ostream &stream) : stream_(stream), saved_(stream.rdbuf(buffer_.rdbuf()))
    {
    }
    // Runs before buffer_ is destroyed, so the stream is never left pointing at a dead buffer.
    ~Capture() { stream_.rdbuf(saved_); }
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    Capture(Capture &&) = delete;
    Capture &operator=(Capture &&) = delete;

    [[nodiscard]] std::string text() const { return buffer_.str(); }

private:
    std::ostream &stream_;
    // Must stay declared before saved_: members are initialised in this order, and the initialiser
    // of saved_ already uses buffer_.
    std::ostringstream buffer_;
    std::streambuf *saved_;
};

Rows rowsOf(const Grid &grid)
{
    Rows result{};
    // Writes no terminator, so a full grid fits exactly; cells that a shorter grid doesn't reach
    // stay zero from the initialisation above.
    grid.copy(&result.cell[0][0], cells);
    return result;
}

std::string print(Printer printer, const Rows &grid, int rowCount, int colCount)
{
    const Capture out(std::cout);
    printer(grid.cell, rowCount, colCount);
    // The text is copied out before `out` is destroyed, and std::cout is back to normal by the
    // time the caller's assertion runs.
    return out.text();
}

std::string row(const Grid &grid, std::size_t r)
{
    return grid.substr(r * columns, columns);
}

std::string reversed(const std::string &text)
{
    return {text.rbegin(), text.rend()};
}

class ColumnCount : public testing::TestWithParam<int> {};

// The column count decides only whether the guard line appears: with 10 or 60 the rows are still
// 49 wide. The row count does matter, as a top-down print of 2 rows starts at row 1, not at the
// grid's last row.
TEST_P(ColumnCount, OtherThan49GivesTheGuardLineThenFullRows)
{
    const Grid sample = sampleGrid();
    const Rows grid = rowsOf(sample);
    const std::string leftRight = reversed(row(sample, 0)) + "\n" + reversed(row(sample, 1)) + "\n";
    const std::string topDown = row(sample, 1) + "\n" + row(sample, 0) + "\n";

    EXPECT_EQ(print(printGridFlipLeftRight, grid, 2, GetParam()), guardLine + leftRight);
    EXPECT_EQ(print(printGridFlipTopDown, grid, 2, GetParam()), guardLine + topDown);
}

// 48 and 50 sit right beside the accepted width; 0 and -1 would print nothing if the count were
// used as a loop bound.
INSTANTIATE_TEST_SUITE_P(Printers, ColumnCount, testing::Values(10, 48, 50, 60, 0, -1));

TEST(Printers, WriteNoGuardLineForAColumnCountOf49)
{
    const Grid sample = sampleGrid();
    const Rows grid = rowsOf(sample);

    EXPECT_EQ(print(printGridFlipLeftRight, grid, 2, fullWidth),
              reversed(row(sample, 0)) + "\n" + reversed(row(sample, 1)) + "\n");
    EXPECT_EQ(print(printGridFlipTopDown, grid, 2, fullWidth),
              row(sample, 1) + "\n" + row(sample, 0) + "\n");
}

// One case of a printer called with a row count that leaves it nothing to print.
struct NoRows {
    const char *name;
    Printer printer;
    int rowCount;
};

const std::vector<NoRows> noRows{
    {"LeftRightZero", printGridFlipLeftRight, 0},
    {"LeftRightMinusOne", printGridFlipLeftRight, -1},
    {"LeftRightMinusEighteen", printGridFlipLeftRight, -18},
    {"TopDownZero", printGridFlipTopDown, 0},
    {"TopDownMinusOne", printGridFlipTopDown, -1},
    {"TopDownMinusEighteen", printGridFlipTopDown, -18},
};

class RowCount : public testing::TestWithParam<NoRows> {};

TEST_P(RowCount, OfZeroOrLessWritesNoRows)
{
    const NoRows &c = GetParam();
    const Rows grid = rowsOf(sampleGrid());

    EXPECT_EQ(print(c.printer, grid, c.rowCount, fullWidth), "");
    // The width check doesn't depend on there being rows, so the guard line comes out even when
    // nothing follows it.
    EXPECT_EQ(print(c.printer, grid, c.rowCount, 60), guardLine);
}

INSTANTIATE_TEST_SUITE_P(Printers, RowCount, testing::ValuesIn(noRows), CaseName());

TEST(Printers, WithOneRowWriteRowZeroOnly)
{
    const Grid sample = sampleGrid();
    const Rows grid = rowsOf(sample);

    EXPECT_EQ(print(printGridFlipLeftRight, grid, 1, fullWidth), reversed(row(sample, 0)) + "\n");
    // Top-down begins at row rowCount - 1, which is row 0 here, so the single row comes out
    // unchanged.
    EXPECT_EQ(print(printGridFlipTopDown, grid, 1, fullWidth), row(sample, 0) + "\n");
}

// Runs each test in a scratch directory, as the loader reads a fixed name
// from the working directory.
class Loader : public testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the change below, since the working directory belongs to the whole process
        // and later tests would inherit it.
        home_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    // Googletest calls this before it destroys the fixture, so the process has left the scratch
    // directory by the time dir_ goes.
    void TearDown() override { std::filesystem::current_path(home_); }

    TempDir dir_;

private:
    std::filesystem::path home_;
};

TEST_F(Loader, FillsFullRowsWhateverColumnCountItIsGiven)
{
    dir_.writePicture(rowPerLine(sampleGrid()));
    const Grid untouched = filledGrid('?');
    Rows grid = rowsOf(untouched);

    // Two rows take 2 * 49 = 98 entries, not the 20 that a width of 10 suggests. The file holds
    // 882, and the unread rest is no failure.
    EXPECT_TRUE(initGrid(grid.cell, 2, 10));

    const std::string loaded = grid.flat();
    const Grid sample = sampleGrid();
    EXPECT_EQ(row(loaded, 0), row(sample, 0));
    EXPECT_EQ(row(loaded, 1), row(sample, 1));
    // From cell 98 on the '?' filling must survive, which shows that the loader stops at the row
    // count.
    EXPECT_EQ(loaded.substr(2 * columns), untouched.substr(2 * columns));
}

TEST_F(Loader, WithNoRowsStillOpensTheFileAndStoresNothing)
{
    const Rows untouched = rowsOf(filledGrid('?'));
    Rows grid = untouched;
    {
        // This case has to come before writePicture(), while the scratch directory is still empty.
        // The inner block gives std::cerr back before the second case starts.
        const Capture err(std::cerr);
        EXPECT_FALSE(initGrid(grid.cell, 0, fullWidth));
        EXPECT_EQ(err.text(),
                  "asciiflip: cannot open elephantData.txt: No such file or directory\n");
    }

    dir_.writePicture(rowPerLine(sampleGrid()));
    EXPECT_TRUE(initGrid(grid.cell, 0, fullWidth));
    // Compared once after both calls, so it covers the failed open as well as the successful one.
    EXPECT_EQ(grid.flat(), untouched.flat());
}

}  // namespace
}  // namespace asciiflipTest
