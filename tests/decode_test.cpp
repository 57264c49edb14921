// asciiflip-encode -d: a picture file back to its drawing, and the round
// trip both ways. Its refusals are tested with the checker's findings, in
// check_test.cpp, and its -o with the encoder's, in encode_test.cpp.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace asciiflipTest {
namespace {

using asciiflipTest::operator<<;

// Runs the encoder with these arguments and `input` on standard input.
Result encoderWith(const std::vector<std::string> &args, const std::string &input)
{
    const TempDir dir;
    std::vector<std::string> argv{encoder};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, dir.path(), Output::pipe, input, patience);
}

// The elephant that comes with asciiflip, where it is installed.
TEST(Example, PictureFileDecodesToTheDrawing)
{
    const Result result =
        run({encoder, "-d", "elephantData.txt"}, exampleFile("elephantData.txt").parent_path());

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, readFile(exampleFile("elephant.txt")));
}

struct RoundTrip {
    const char *name;
    std::string drawing;
    std::string back;  // what decoding its picture file gives
};

// Every row of the picture, each full.
const std::string fullRows = [] {
    std::string drawing;
    for (std::size_t r = 0; r < rows; ++r) {
        drawing += std::string(columns, '#') + "\n";
    }
    return drawing;
}();

const std::vector<RoundTrip> roundTrips{
    {"PlainLines", "ab\ncd\n", "ab\ncd\n"},
    {"NoLineFeedAtTheEnd", "ab\ncd", "ab\ncd\n"},
    {"CarriageReturnsBeforeLineFeedsDropped", "ab\r\ncd\r\n", "ab\ncd\n"},
    {"SpacesAtTheEndsOfLinesDropped", "ab   \n  cd  \n", "ab\n  cd\n"},
    {"LeadingSpacesKept", "   x\n", "   x\n"},
    {"BlankLinesBeforeAndBetweenKept", "\n\na\n\n\nb\n", "\n\na\n\n\nb\n"},
    {"BlankLinesAtTheEndDropped", "a\n\n   \n\n", "a\n"},
    {"ShortLinesAndMissingRows", "a\nbb\n ccc  \r\n", "a\nbb\n ccc\n"},
    {"EmptyDrawing", "", ""},
    {"AllBlank", std::string(rows, '\n'), ""},
    {"SpacesOnly", "     \n  \n", ""},
    {"EveryRowFull", fullRows, fullRows},
    {"LastRowOnly", std::string(rows - 1, '\n') + "last", std::string(rows - 1, '\n') + "last\n"},
};

class DecodeRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(DecodeRoundTrip, GivesTheDrawingBackSaveForWhatTheEncoderDrops)
{
    const RoundTrip &c = GetParam();
    const Result picture = encoderWith({}, c.drawing);
    ASSERT_EQ(picture.exitStatus, 0) << picture.err;

    const Result back = encoderWith({"-d"}, picture.out);

    EXPECT_EQ(back.exitStatus, 0) << back.err;
    EXPECT_EQ(back.err, "");
    EXPECT_EQ(back.out, c.back);
    // And the drawing that came back makes the same picture file again.
    EXPECT_EQ(encoderWith({}, back.out).out, picture.out);
}

INSTANTIATE_TEST_SUITE_P(Drawings, DecodeRoundTrip, testing::ValuesIn(roundTrips), CaseName());

struct Layout {
    const char *name;
    std::string file;
    bool asTheEncoderWritesIt;
};

// The sample grid holds no space, so its drawing is its 18 rows.
std::string sampleDrawing()
{
    std::string drawing;
    for (std::size_t r = 0; r < rows; ++r) {
        drawing += sampleGrid().substr(r * columns, columns) + "\n";
    }
    return drawing;
}

std::vector<Layout> layouts()
{
    const Grid sample = sampleGrid();
    const std::string all = entries(sample, 0, cells);
    std::string ragged;
    for (std::size_t i = 0, perLine = 1; i < cells; i += perLine++) {
        ragged += entries(sample, i, std::min(cells, i + perLine)) + "\n";
    }
    std::string signsAndZeros;
    for (std::size_t i = 0; i < cells; ++i) {
        signsAndZeros += (i % 2 == 0 ? "+0" : "00") + entries(sample, i, i + 1);
    }
    return {
        {"OneRowPerLine", rowPerLine(sample), true},
        {"AllOnOneLine", all, false},
        {"RaggedLines", ragged, false},
        {"NoCommaAfterTheLastEntry", all.substr(0, all.size() - 1), false},
        {"CarriageReturnsAndLineFeeds", rowPerLine(sample, "\r\n"), false},
        {"WhitespaceEverywhere", entries(sample, 0, cells, " \t\n\v\f\r") + " \n\t", false},
        {"SignsAndLeadingZeros", signsAndZeros, false},
    };
}

class DecodeLayout : public testing::TestWithParam<Layout> {};

// Decoding reads any well-formed file as asciiflip does, and encoding what
// it gives makes a file that asciiflip shows the same; one laid out as the
// encoder writes files comes back byte for byte.
TEST_P(DecodeLayout, GivesADrawingThatEncodesToTheSamePicture)
{
    const Layout &c = GetParam();
    const TempDir dir;
    dir.writePicture(c.file);
    const Result shown = run({asciiflip}, dir.path());

    const Result drawing = run({encoder, "-d", "elephantData.txt"}, dir.path());
    ASSERT_EQ(drawing.exitStatus, 0) << drawing.err;
    EXPECT_EQ(drawing.out, sampleDrawing());
    const Result picture =
        run({encoder, "-o", "elephantData.txt"}, dir.path(), Output::pipe, drawing.out);

    ASSERT_EQ(picture.exitStatus, 0) << picture.err;
    EXPECT_EQ(run({asciiflip}, dir.path()).out, shown.out);
    if (c.asTheEncoderWritesIt) {
        EXPECT_EQ(readFile(dir.path() / "elephantData.txt"), c.file);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeLayout, testing::ValuesIn(layouts()), CaseName());

}  // namespace
}  // namespace asciiflipTest
