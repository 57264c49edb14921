// Grids and picture files written by hand for the tests.
#pragma once

#include "support.hpp"

#include <cstddef>
#include <string>

namespace asciiflipTest {

// A grid of 882 printable characters in which no two neighbouring cells
// are alike, so that a lost or shifted cell shows.
Grid sampleGrid();

// A grid of one character throughout.
Grid filledGrid(char cell);

// Cells [begin, end) of the grid as entries "CODE,", each preceded by `before`.
std::string entries(const Grid &grid, std::size_t begin, std::size_t end,
                    const std::string &before = "");

// The grid of a text drawing: its lines padded with spaces to 49 columns,
// and blank rows after them up to 18.
Grid gridOfDrawing(const std::string &drawing);

// `text` written n times.
std::string times(std::size_t n, const std::string &text);

// The whole grid, one row per line, each line ended by `lineEnd`.
std::string rowPerLine(const Grid &grid, const std::string &lineEnd = "\n");

}  // namespace asciiflipTest
