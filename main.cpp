// asciiflip: shows the picture in elephantData.txt mirrored left to right,
// then flipped top to bottom. asciiflip(1) describes the picture file.

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iostream>
#include <ostream>
#include <system_error>

// Every row is 49 characters wide; the width is part of the row type.
constexpr int rowWidth = 49;

bool initGrid(char grid[][rowWidth], int numRows, int numCols);
void printGridFlipLeftRight(const char grid[][rowWidth], int rowCount, int colCount);
void printGridFlipTopDown(const char grid[][rowWidth], int rowCount, int colCount);

namespace {
void checkColumnCount(int colCount);
bool isDirectory(const char *path);
void reportError(const char *what, int error);
}  // namespace

int main()
{
    const int numberOfRows = 18;
    const int numberOfColumns = 49;
    // Left unset on purpose: initGrid writes every cell before anything reads it.
    char charArray[numberOfRows][numberOfColumns];

    if (!initGrid(charArray, numberOfRows, numberOfColumns)) {
        return 1;
    }
    errno = 0;
    printGridFlipLeftRight(charArray, numberOfRows, numberOfColumns);
    printGridFlipTopDown(charArray, numberOfRows, numberOfColumns);

    // Writes are not checked one by one: a failed write leaves the stream
    // failed, and that is reported once, here.
    if (!std::cout) {
        reportError("cannot write standard output", errno);
        return 1;
    }
    return 0;
}

namespace {
void checkColumnCount(int colCount)
{
    if (colCount != rowWidth) {
        std::cout << "Sorry I cannot print more than 49 columns!" << std::endl;
    }
}
}  // namespace

void printGridFlipLeftRight(const char grid[][rowWidth], int rowCount, int colCount)
{
    checkColumnCount(colCount);
    colCount = rowWidth;

    for (int r = 0; r < rowCount; ++r) {
        for (int c = colCount - 1; c >= 0; --c) {
            std::cout.put(grid[r][c]);
        }
        std::cout << std::endl;
    }
}

void printGridFlipTopDown(const char grid[][rowWidth], int rowCount, int colCount)
{
    checkColumnCount(colCount);
    colCount = rowWidth;

    for (int r = rowCount - 1; r >= 0; --r) {
        for (int c = 0; c < colCount; ++c) {
            std::cout.put(grid[r][c]);
        }
        std::cout << std::endl;
    }
}

// Fills rows 0 to numRows - 1 from elephantData.txt, one character code per
// cell. Malformed content is read by the stream's own rules and is not an
// error: once a read fails nothing more is read, and every later cell repeats
// the value that read left behind.
// Returns false, after saying why on standard error, when the file cannot be
// opened or read.
bool initGrid(char grid[][rowWidth], int numRows, int numCols)
{
    numCols = rowWidth;
    const char *const fileName = "elephantData.txt";

    errno = 0;
    std::ifstream fileIn(fileName);
    if (!fileIn.is_open()) {
        reportError("cannot open elephantData.txt", errno);
        return false;
    }

    int asciiNumber = 0;
    char comma = '\0';
    // A read that fails sets errno, and once the stream is bad nothing after
    // it touches errno, so its value after the loop is that read's reason.
    errno = 0;
    for (int r = 0; r < numRows; ++r) {
        for (int c = 0; c < numCols; ++c) {
            fileIn >> asciiNumber >> comma;
            // The cell keeps the low 8 bits of the code: 256 gives 0, -1 gives 255.
            grid[r][c] = static_cast<char>(static_cast<unsigned char>(asciiNumber));
        }
    }

    const int readError = errno;
    if (fileIn.bad()) {
        reportError("cannot read elephantData.txt", readError);
        return false;
    }
    // Some standard libraries (libc++ among them) take a failed read for the
    // end of the file; a directory is the failure that can be told apart.
    if (fileIn.eof() && isDirectory(fileName)) {
        reportError("cannot read elephantData.txt", EISDIR);
        return false;
    }
    return true;
}

namespace {
bool isDirectory(const char *path)
{
    struct stat status = {};
    return ::stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// "asciiflip: WHAT: REASON", the reason being errno's `error`, unless 0.
void reportError(const char *what, int error)
{
    std::cerr << "asciiflip: " << what;
    if (error != 0) {
        std::cerr << ": " << std::generic_category().message(error);
    }
    std::cerr << std::endl;
}
}  // namespace
