/*
 * Builds 882-cell grids in memory and spells them out as a picture file's decimal codes;
 * rowPerLine() gets each line from entries().
 */
#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>

namespace asciiflipTest {

Grid sampleGrid()
{
    Grid grid;
    for (std::size_t i = 0; i < cells; ++i) {
        // 7 shares no factor with 94, so 94 cells in a row take each code from '!' to '~' once:
        // cell 13 is '|' (33 + 91), cell 14 wraps to '%' (33 + 4).
        grid += static_cast<char>('!' + ((i * 7) % 94));
    }
    return grid;
}

Grid filledGrid(char cell)
{
    return {std::string(cells, cell)};
}

std::string entries(const Grid &grid, std::size_t begin, std::size_t end, const std::string &before)
{
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
        text += before;
        // Without the cast, a byte such as 0xff would give -1 rather than 255 where char is
        // signed.
        text += std::to_string(static_cast<unsigned char>(grid[i]));
        text += ',';
    }
    return text;
}

Grid gridOfDrawing(const std::string &drawing)
{
    Grid grid;
    std::istringstream lines(drawing);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), columns) << line;
        // EXPECT_LE records a failure but goes on, so std::min keeps the subtraction from wrapping
        // on a line that is too long.
        grid += line + std::string(columns - std::min(line.size(), columns), ' ');
    }
    EXPECT_LE(grid.size(), cells);
    return grid + std::string(cells - std::min(grid.size(), cells), ' ');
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

std::string rowPerLine(const Grid &grid, const std::string &lineEnd)
{
    std::string text;
    for (std::size_t r = 0; r < rows; ++r) {
        text += entries(grid, r * columns, (r + 1) * columns) + lineEnd;
    }
    return text;
}

}  // namespace asciiflipTest
