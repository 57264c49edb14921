// asciiflip on thousands of generated picture files, from well-formed ones to
// pure noise. Whatever a file holds, asciiflip must exit 0, say nothing on
// standard error and print exactly the 36 lines of 50 bytes that the file
// format's rules give for it.
//
// The files come from a fixed seed, so every run sees the same ones. Set
// ASCIIFLIP_RANDOM_SEED to try others; a failure prints the seed that made it.

#include "picture_files.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>

namespace asciiflipTest {
namespace {

const std::string asciiflip = ASCIIFLIP_PATH;
const std::string checker = CHECK_PATH;

constexpr std::uint32_t defaultSeed = 20261220;
constexpr int shards = 8;
constexpr int filesPerShard = 500;

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The format's rules, written out apart from any stream: reads a picture
// file the way asciiflip must, and gives the grid it must print. It also
// finds where the file first departs from a well-formed one: 882 codes from
// 32 to 126, each followed by a comma (the last may go without), and
// nothing but whitespace besides.
class ReferenceReader {
public:
    explicit ReferenceReader(const std::string &file) : file_(file) {}

    Grid grid()
    {
        Grid grid;
        int value = 0;
        for (std::size_t i = 0; i < cells; ++i) {
            readNumber(value);
            readSeparator(i + 1 == cells);
            grid += static_cast<char>(static_cast<unsigned char>(value & 0xff));
        }
        if (startToken()) {
            depart(pos_);
        }
        return grid;
    }

    // After grid(): the byte offset of the first departure, if there is one.
    [[nodiscard]] std::optional<std::size_t> departure() const { return departure_; }

private:
    [[nodiscard]] bool atEnd() const { return pos_ == file_.size(); }

    // Skips whitespace; false, and the reader failed, when the file ends first.
    // A reader that has failed or reached the end reads nothing more.
    bool startToken()
    {
        if (failed_ || ended_) {
            failed_ = true;
            return false;
        }
        while (!atEnd() && isSpace(file_[pos_])) {
            ++pos_;
        }
        if (atEnd()) {
            ended_ = failed_ = true;
            return false;
        }
        return true;
    }

    // An optional sign and decimal digits. No digits gives 0 and a failure;
    // a value beyond int gives the nearest limit and a failure.
    void readNumber(int &value)
    {
        if (!startToken()) {
            depart(file_.size());
            return;
        }
        const std::size_t start = pos_;
        const bool negative = file_[pos_] == '-';
        if (negative || file_[pos_] == '+') {
            ++pos_;
        }
        constexpr std::int64_t cap = std::int64_t{1} << 40;
        std::int64_t magnitude = 0;
        bool digits = false;
        while (!atEnd() && isDigit(file_[pos_])) {
            digits = true;
            if (magnitude < cap) {
                magnitude = magnitude * 10 + (file_[pos_] - '0');
            }
            ++pos_;
        }
        ended_ = atEnd();
        const std::int64_t number = negative ? -magnitude : magnitude;
        if (!digits) {
            value = 0;
            failed_ = true;
        } else if (number > INT_MAX) {
            value = INT_MAX;
            failed_ = true;
        } else if (number < INT_MIN) {
            value = INT_MIN;
            failed_ = true;
        } else {
            value = static_cast<int>(number);
        }
        if (failed_ || value < ' ' || value > '~') {
            depart(start);
        }
    }

    // The next character that is not whitespace, whatever it is.
    void readSeparator(bool last)
    {
        if (startToken()) {
            if (file_[pos_] != ',') {
                depart(pos_);
            }
            ++pos_;
        } else if (!last) {
            depart(file_.size());
        }
    }

    // Keeps the first departure only: the reader meets them in file order.
    void depart(std::size_t at)
    {
        if (!departure_) {
            departure_ = at;
        }
    }

    const std::string &file_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    bool ended_ = false;
    std::optional<std::size_t> departure_;
};

// Builds picture files of many kinds from one seed.
class FileMaker {
public:
    explicit FileMaker(std::uint32_t seed) : random_(seed) {}

    // Returns the file, and names its kind in `kind`.
    std::string make(std::string &kind)
    {
        switch (below(9)) {
        case 0:
            kind = "well-formed";
            return wellFormed();
        case 1:
            kind = "cut short";
            return wellFormed().substr(0, below(3000));
        case 2:
            kind = "followed by more";
            return wellFormed() + noise(below(200), tricky);
        case 3:
            kind = "with stray bytes";
            return withStrayBytes(wellFormed());
        case 4:
            kind = "with numbers out of range";
            return withHugeNumbers();
        case 5:
            kind = "pure random bytes";
            return noise(below(4000), "");
        case 6:
            kind = "clean";
            return clean();
        case 7:
            kind = "clean but for one byte";
            return withOneFlaw(clean());
        default:
            kind = "random tokens";
            return noise(below(4000), tricky);
        }
    }

private:
    // Bytes that steer the reader down its less common paths.
    static constexpr const char *tricky = "0123456789+-,,,;. \t\n\v\f\r\x80\xff";

    std::size_t below(std::size_t n) { return random_() % n; }
    char anyByte() { return static_cast<char>(random_() & 0xffU); }

    std::string whitespace()
    {
        static const std::string spaces = " \t\n\v\f\r";
        std::string run;
        for (std::size_t n = below(4) == 0 ? below(4) : 0; n > 0; --n) {
            run += spaces[below(spaces.size())];
        }
        return run;
    }

    // A separator: any byte that is neither whitespace nor a digit.
    char separator()
    {
        if (below(2) == 0) {
            return ',';
        }
        for (;;) {
            const char c = anyByte();
            if (!isSpace(c) && !isDigit(c)) {
                return c;
            }
        }
    }

    std::string number()
    {
        std::int64_t value = 0;
        switch (below(5)) {
        case 0:
        case 1:
            value = static_cast<std::int64_t>(below(256));
            break;
        case 2:
            value = -static_cast<std::int64_t>(below(300));
            break;
        case 3:
            value = static_cast<std::int64_t>(random_()) - (std::int64_t{1} << 31);
            break;
        default:
            value = static_cast<std::int64_t>(below(70000));
            break;
        }
        std::string text = std::to_string(value < 0 ? -value : value);
        text.insert(0, below(8) == 0 ? below(4) : 0, '0');
        if (value < 0) {
            text.insert(0, 1, '-');
        } else if (below(8) == 0) {
            text.insert(0, 1, '+');
        }
        return text;
    }

    std::string wellFormed()
    {
        std::string file;
        for (std::size_t i = 0; i < cells; ++i) {
            file += whitespace() + number() + whitespace() + separator();
        }
        return file;
    }

    // A file that the checker must pass: printable codes, some with a plus
    // sign or leading zeros, commas, whitespace anywhere between tokens, and
    // at times no comma after the last entry.
    std::string clean()
    {
        std::string file;
        for (std::size_t i = 0; i < cells; ++i) {
            std::string code = std::to_string(' ' + below(95));
            code.insert(0, below(8) == 0 ? below(3) : 0, '0');
            if (below(8) == 0) {
                code.insert(0, 1, '+');
            }
            file += whitespace() + code + whitespace() + ',';
        }
        if (below(4) == 0) {
            file.pop_back();
        }
        return file + whitespace();
    }

    // One byte replaced by, or one inserted of, a byte from the tricky ones
    // or any at all.
    std::string withOneFlaw(std::string file)
    {
        const std::size_t at = below(file.size() + 1);
        const char flaw = below(2) == 0 ? anyByte() : tricky[below(std::string(tricky).size())];
        if (at < file.size() && below(2) == 0) {
            file[at] = flaw;
        } else {
            file.insert(at, 1, flaw);
        }
        return file;
    }

    std::string withStrayBytes(std::string file)
    {
        for (std::size_t n = 1 + below(5); n > 0; --n) {
            const std::size_t at = below(file.size());
            const std::string stray = below(2) == 0 ? std::string(1, anyByte()) : noise(1, tricky);
            if (below(2) == 0) {
                file.replace(at, 1, stray);
            } else {
                file.insert(at, stray);
            }
        }
        return file;
    }

    std::string withHugeNumbers()
    {
        static const std::array<std::string, 8> huge = {
            "2147483647",           "2147483648", "-2147483648", "-2147483649",
            "99999999999999999999", "-0",         "4294967296",  "-99999999999999999999"};
        std::string file;
        for (std::size_t i = 0; i < cells; ++i) {
            file += below(50) == 0 ? huge.at(below(huge.size())) : number();
            file += ',';
        }
        return file;
    }

    // n bytes, drawn from `alphabet`, or from every byte when it is empty.
    std::string noise(std::size_t n, const std::string &alphabet)
    {
        std::string bytes;
        for (; n > 0; --n) {
            bytes += alphabet.empty() ? anyByte() : alphabet[below(alphabet.size())];
        }
        return bytes;
    }

    std::mt19937 random_;
};

std::uint32_t baseSeed()
{
    const char *text = std::getenv("ASCIIFLIP_RANDOM_SEED");
    return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
                           : defaultSeed;
}

// The first bytes of a file, escaped so that a failure message can show them.
std::string preview(const std::string &file)
{
    std::ostringstream text;
    for (const char c : file.substr(0, 120)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127 && byte != '\\') {
            text << c;
        } else {
            text << "\\x" << std::hex << static_cast<int>(byte) << std::dec;
        }
    }
    return text.str() + (file.size() > 120 ? "..." : "");
}

// Each shard makes its own files from the seed and its number.
class RandomPictures : public testing::TestWithParam<int> {
protected:
    // Writes each of the shard's files in turn as the picture file in dir_
    // and hands it to `check`, until a check fails.
    template <typename Check> void forEachFile(Check check)
    {
        const std::uint32_t base = baseSeed();
        const std::uint32_t seed = base + static_cast<std::uint32_t>(GetParam());
        FileMaker maker(seed);
        for (int i = 0; i < filesPerShard && !HasFatalFailure(); ++i) {
            std::string kind;
            const std::string file = maker.make(kind);
            SCOPED_TRACE(testing::Message() << "ASCIIFLIP_RANDOM_SEED=" << base << ", shard seed "
                                            << seed << ", file " << i << " (" << kind << ", "
                                            << file.size() << " bytes): " << preview(file));
            dir_.writePicture(file);
            check(file);
        }
    }

    const TempDir dir_;
};

TEST_P(RandomPictures, PrintWhatTheFormatRulesGive)
{
    forEachFile([this](const std::string &file) {
        const Result result = run({asciiflip}, dir_.path());

        ASSERT_EQ(result.exitStatus, 0);
        ASSERT_EQ(result.err, "");
        ASSERT_EQ(result.out.size(), 36U * 50);
        for (std::size_t end = 49; end < result.out.size(); end += 50) {
            ASSERT_EQ(result.out[end], '\n') << "byte " << end;
        }
        ASSERT_EQ(result.out, viewsOf(ReferenceReader(file).grid()));
    });
}

// One line of the checker's report.
struct ReportLine {
    long long line = 0;
    long long column = 0;
    int entry = 0;
    int row = 0;
    int column49 = 0;  // the entry's column in the picture
};

// Whether the stream goes on with exactly this text, which it then passes.
bool literal(std::istream &in, const std::string &text)
{
    for (const char c : text) {
        if (in.get() != c) {
            return false;
        }
    }
    return true;
}

// Reads "elephantData.txt:LINE:COLUMN: entry N (row R, column C): MESSAGE",
// where MESSAGE is printable text; nothing when the line is not in that form.
std::optional<ReportLine> parseReport(const std::string &text)
{
    std::istringstream in(text);
    in >> std::noskipws;
    ReportLine r;
    if (!literal(in, "elephantData.txt:") || !(in >> r.line) || !literal(in, ":") ||
        !(in >> r.column) || !literal(in, ": entry ") || !(in >> r.entry) ||
        !literal(in, " (row ") || !(in >> r.row) || !literal(in, ", column ") ||
        !(in >> r.column49) || !literal(in, "): ")) {
        return std::nullopt;
    }
    const std::string message = text.substr(static_cast<std::size_t>(in.tellg()));
    const bool printable =
        std::all_of(message.begin(), message.end(), [](char c) { return c >= ' ' && c <= '~'; });
    if (message.empty() || !printable) {
        return std::nullopt;
    }
    return r;
}

// Line and column, from 1, of a byte offset: "LINE:COLUMN".
std::string positionOf(const std::string &file, std::size_t offset)
{
    const std::string before = file.substr(0, offset);
    const std::size_t lineStart =
        before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
    const auto lines = std::count(before.begin(), before.end(), '\n');
    return std::to_string(lines + 1) + ":" + std::to_string(offset - lineStart + 1);
}

TEST_P(RandomPictures, CheckerReportsTheFirstDeparture)
{
    forEachFile([this](const std::string &file) {
        ReferenceReader reader(file);
        static_cast<void>(reader.grid());
        const std::optional<std::size_t> departure = reader.departure();

        const Result result = run({checker}, dir_.path());

        ASSERT_EQ(result.err, "");
        if (!departure) {
            ASSERT_EQ(result.exitStatus, 0) << result.out;
            ASSERT_EQ(result.out, "");
            return;
        }
        ASSERT_EQ(result.exitStatus, 1);
        ASSERT_EQ(result.out.rfind("elephantData.txt:" + positionOf(file, *departure) + ": ", 0),
                  0U)
            << result.out;
        // Every line in form, in the order of the file.
        std::istringstream lines(result.out);
        std::pair<long long, long long> previous{0, 0};
        for (std::string text; std::getline(lines, text);) {
            const std::optional<ReportLine> report = parseReport(text);
            ASSERT_TRUE(report) << text;
            const std::pair<long long, long long> here{report->line, report->column};
            ASSERT_LT(previous, here) << text;
            previous = here;
            ASSERT_GE(report->entry, 1) << text;
            ASSERT_LE(report->entry, 882) << text;
            ASSERT_EQ(report->row, (report->entry - 1) / 49 + 1) << text;
            ASSERT_EQ(report->column49, (report->entry - 1) % 49 + 1) << text;
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomPictures, testing::Range(0, shards));

}  // namespace
}  // namespace asciiflipTest
