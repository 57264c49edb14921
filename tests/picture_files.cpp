#include "picture_files.hpp"

namespace asciiflipTest {

Grid sampleGrid()
{
    Grid grid;
    for (std::size_t i = 0; i < cells; ++i) {
        grid += static_cast<char>('!' + (i * 7) % 94);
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
        text += std::to_string(static_cast<unsigned char>(grid[i]));
        text += ',';
    }
    return text;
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
