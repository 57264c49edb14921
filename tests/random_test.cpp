// asciiflip on thousands of generated picture files, from well-formed ones to
// pure noise. Whatever a file holds, asciiflip must exit 0, say nothing on
// standard error and print exactly the 36 lines of 50 bytes that the file
// format's rules give for it.
//
// The files come from a fixed seed, so every run sees the same ones. Set
// ASCIIFLIP_RANDOM_SEED to try others; a failure prints the seed that made it.
// ASCIIFLIP_RANDOM_FILES sets how many there are.

#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <istream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace asciiflipTest {
namespace {

constexpr std::uint32_t defaultSeed = 20261220;
constexpr int shards = 8;

// How many picture files each shard makes: an eighth of
// $ASCIIFLIP_RANDOM_FILES, 4,000 unless it says another number, such as
// fewer for a build whose programs run slower, as under the sanitizers.
int filesPerShard()
{
    const char *text = std::getenv("ASCIIFLIP_RANDOM_FILES");
    const long files = text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : 4000;
    return static_cast<int>(std::clamp(files / shards, 1L, 1L << 20));
}

bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What kind of departure from a well-formed file the reader found.
enum class Departure {
    code,          // a number whose low 8 bits, or itself, are not a printable code
    noNumber,      // no digits where a number should start
    beyondInt,     // a number beyond int
    separator,     // a separator that is not a comma
    endsEarly,     // the end of the file before the last entry
    textAfter,     // anything but whitespace or entries after the last entry
    entriesAfter,  // entries after the last one
    lineOfASlip,   // the one line that holds an entry more, or fewer, than the others
};

// One place where a file departs from a well-formed one.
struct Found {
    Departure kind;
    std::size_t offset;    // of its first byte, or the file's size at its end
    std::size_t entry;     // from 1
    std::int64_t number;   // with code: the number read
    bool afterTakenStart;  // with code and beyondInt: the separator before took its first byte
    bool numberFollows;    // with separator: the next entry's number has digits
    // With a separator that is a digit or a sign: where it stands, while
    // offset is just past the code before it. With entriesAfter: how many,
    // and with lineOfASlip: how many the line holds.
    std::size_t other = 0;
    // With entriesAfter: the count stopped at its bound. With lineOfASlip:
    // how many the other lines hold.
    std::size_t more = 0;
};

// The format's rules, written out apart from any stream: reads a picture
// file the way asciiflip must, and gives the grid it must print. It also
// finds every place where the file departs from a well-formed one: 882
// codes from 32 to 126, each followed by a comma (the last may go
// without), and nothing but whitespace besides.
class ReferenceReader {
public:
    explicit ReferenceReader(std::string file) : file_(std::move(file))
    {
        for (std::size_t at = file_.find('\n'); at != std::string::npos;
             at = file_.find('\n', at + 1)) {
            lineEnds_.push_back(at);
        }
    }

    Grid grid()
    {
        Grid grid;
        int value = 0;
        for (std::size_t i = 0; i < cells; ++i) {
            const bool digits = readNumber(value, i + 1);
            if (lostSeparator_) {
                found_.at(*lostSeparator_).numberFollows = digits;
                lostSeparator_.reset();
            }
            readSeparator(i + 1);
            grid += static_cast<char>(static_cast<unsigned char>(value & 0xff));
        }
        const int slip = readWhatFollows();
        findLineOfASlip(slip);
        // Every departure but the line of a slip, which comes last, is found
        // in the order of the file.
        if (!found_.empty() && found_.back().kind == Departure::lineOfASlip) {
            const Found line = found_.back();
            found_.pop_back();
            found_.insert(std::upper_bound(
                              found_.begin(), found_.end(), line.offset,
                              [](std::size_t offset, const Found &f) { return offset < f.offset; }),
                          line);
        }
        return grid;
    }

    // After grid(): every departure, in the order of the file.
    [[nodiscard]] const std::vector<Found> &found() const { return found_; }
    [[nodiscard]] const std::string &file() const { return file_; }

private:
    [[nodiscard]] bool atEnd() const { return pos_ == file_.size(); }

    // Where the end of the file is told: at the line feed that ends its last
    // line, not on a line after it.
    [[nodiscard]] std::size_t endOfLastLine() const
    {
        return !file_.empty() && file_.back() == '\n' ? file_.size() - 1 : file_.size();
    }

    // The line, from 1, of a byte offset.
    [[nodiscard]] std::size_t lineOf(std::size_t offset) const
    {
        return 1 + static_cast<std::size_t>(
                       std::lower_bound(lineEnds_.begin(), lineEnds_.end(), offset) -
                       lineEnds_.begin());
    }

    // An optional sign and at least one digit at `at`: where it ends, or
    // nothing.
    [[nodiscard]] std::optional<std::size_t> numberAt(std::size_t at) const
    {
        if (at < file_.size() && (file_[at] == '-' || file_[at] == '+')) {
            ++at;
        }
        const std::size_t digits = at;
        while (at < file_.size() && isDigit(file_[at])) {
            ++at;
        }
        return at > digits ? std::optional<std::size_t>(at) : std::nullopt;
    }

    [[nodiscard]] std::size_t skipSpace(std::size_t at) const
    {
        while (at < file_.size() && isSpace(file_[at])) {
            ++at;
        }
        return at;
    }

    // After the last entry, read the way the checker says it counts: a
    // number, and another after each comma that follows one, at most 882,
    // and nothing after the 882nd; anything else first is text. 1 when exactly one entry follows
    // and the file ends after it, -1 when the file ended one entry short, else 0.
    int readWhatFollows()
    {
        if (failed_ || ended_) {
            const bool oneShort = !found_.empty() && found_.back().kind == Departure::endsEarly &&
                                  found_.back().entry == cells;
            return oneShort && ended_ ? -1 : 0;
        }
        std::size_t at = skipSpace(pos_);
        if (at == file_.size()) {
            return 0;
        }
        if (!numberAt(at)) {
            found_.push_back({Departure::textAfter, at, cells, 0, false, false});
            return 0;
        }
        const std::size_t start = at;
        std::size_t count = 0;
        bool toTheEnd = false;
        while (count < cells) {
            const std::optional<std::size_t> end = numberAt(at);
            if (!end) {
                break;
            }
            lines_[lineOf(at)].push_back(cells + ++count);
            at = skipSpace(*end);
            toTheEnd = at == file_.size();
            if (toTheEnd || file_[at] != ',') {
                break;
            }
            at = skipSpace(at + 1);
            toTheEnd = at == file_.size();
            if (toTheEnd) {
                break;
            }
        }
        Found found{Departure::entriesAfter, start, cells, 0, false, false};
        found.other = count;
        found.more = count == cells ? 1 : 0;
        found_.push_back(found);
        return count == 1 && toTheEnd ? 1 : 0;
    }

    // The one line whose count of entries is off by `slip` from all the
    // others, when there are three lines or more and there is one such.
    void findLineOfASlip(int slip)
    {
        if (slip == 0 || lines_.size() < 3) {
            return;
        }
        std::map<std::size_t, std::size_t> linesHolding;  // entries: how many lines hold so many
        for (const auto &line : lines_) {
            ++linesHolding[line.second.size()];
        }
        if (linesHolding.size() != 2) {
            return;
        }
        const auto odd = linesHolding.begin()->second == 1 ? linesHolding.begin()
                                                           : std::next(linesHolding.begin());
        const auto usual = odd == linesHolding.begin() ? std::next(odd) : linesHolding.begin();
        if (odd->second != 1 || usual->second < 2 ||
            static_cast<long>(odd->first) - static_cast<long>(usual->first) != slip) {
            return;
        }
        for (const auto &line : lines_) {
            if (line.second.size() == odd->first) {
                Found found{Departure::lineOfASlip,
                            lineStart(line.first),
                            std::min(line.second.front(), cells),
                            0,
                            false,
                            false};
                found.other = odd->first;
                found.more = usual->first;
                found_.push_back(found);
            }
        }
    }

    [[nodiscard]] std::size_t lineStart(std::size_t line) const
    {
        std::size_t at = 0;
        for (std::size_t l = 1; l < line; ++l) {
            at = file_.find('\n', at) + 1;
        }
        return at;
    }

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
    // a value beyond int gives the nearest limit and a failure. True when
    // there were digits.
    bool readNumber(int &value, std::size_t entry)
    {
        const bool wasReading = !failed_;
        if (!startToken()) {
            if (wasReading) {
                found_.push_back({Departure::endsEarly, endOfLastLine(), entry, 0, false, false});
            }
            return false;
        }
        const std::size_t start = pos_;
        const bool afterTakenStart = takenStart_ == start;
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
        if (digits) {
            lines_[lineOf(start)].push_back(entry);
            numberEnd_ = pos_;
        }
        const std::int64_t number = negative ? -magnitude : magnitude;
        if (!digits) {
            value = 0;
            failed_ = true;
            found_.push_back({Departure::noNumber, start, entry, 0, false, false});
        } else if (number > INT_MAX || number < INT_MIN) {
            value = number > INT_MAX ? INT_MAX : INT_MIN;
            failed_ = true;
            found_.push_back({Departure::beyondInt, start, entry, number, afterTakenStart, false});
        } else {
            value = static_cast<int>(number);
            if (value < ' ' || value > '~') {
                found_.push_back({Departure::code, start, entry, number, afterTakenStart, false});
            }
        }
        return digits;
    }

    // The next character that is not whitespace, whatever it is.
    void readSeparator(std::size_t entry)
    {
        const bool wasReading = !failed_;
        if (!startToken()) {
            if (wasReading && entry < cells) {
                found_.push_back(
                    {Departure::endsEarly, endOfLastLine(), entry + 1, 0, false, false});
            }
            return;
        }
        const char separator = file_[pos_];
        // After the last entry, what stands in its comma's place is read
        // with what follows.
        if (entry == cells && separator != ',') {
            return;
        }
        if (separator != ',') {
            const bool takenFromANumber =
                isDigit(separator) || separator == '-' || separator == '+';
            Found found{
                Departure::separator, takenFromANumber ? numberEnd_ : pos_, entry, 0, false, false};
            found.other = pos_;
            found_.push_back(found);
            // A digit or sign taken from the next number's start.
            if (pos_ + 1 < file_.size() && isDigit(file_[pos_ + 1]) &&
                (isDigit(separator) || separator == '-' || separator == '+')) {
                takenStart_ = pos_ + 1;
            } else if (isDigit(separator) && entry < cells) {
                lostSeparator_ = found_.size() - 1;
            }
        }
        ++pos_;
    }

    std::string file_;
    std::size_t pos_ = 0;
    bool failed_ = false;
    bool ended_ = false;
    std::vector<Found> found_;
    std::optional<std::size_t> takenStart_;
    std::optional<std::size_t> lostSeparator_;
    std::size_t numberEnd_ = 0;  // just past the last number's digits
    // The entries that start on each line, by line number.
    std::map<std::size_t, std::vector<std::size_t>> lines_;
    std::vector<std::size_t> lineEnds_;  // the offset of each line break
};

// Builds picture files of many kinds from one seed.
class FileMaker {
public:
    explicit FileMaker(std::uint32_t seed) : random_(seed) {}

    // Returns the file, and names its kind in `kind`.
    // A drawing that the encoder accepts: up to 18 lines of up to 49
    // printable characters, some ending in spaces or with a carriage
    // return before the line feed, the last at times with no line feed.
    std::string drawing()
    {
        std::string text;
        const std::size_t count = below(rows + 1);
        for (std::size_t line = 0; line < count; ++line) {
            const std::size_t width = below(4) == 0 ? 0 : below(columns + 1);
            for (std::size_t c = 0; c < width; ++c) {
                text += below(3) == 0 ? ' ' : static_cast<char>(' ' + below(95));
            }
            if (line + 1 < count || below(4) != 0) {
                text += below(4) == 0 ? "\r\n" : "\n";
            }
        }
        return text;
    }

    std::string make(std::string &kind)
    {
        switch (below(10)) {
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
        case 8:
            kind = "in lines, one entry added or lost";
            return inLinesWithASlip();
        default:
            kind = "random tokens";
            return noise(below(4000), tricky);
        }
    }

    // A picture file as the encoder writes one: printable codes, each with
    // its comma, 49 to a line.
    std::string encoded()
    {
        std::string file;
        for (std::size_t i = 0; i < cells; ++i) {
            file += std::to_string(' ' + below(95)) + (i % 49 == 48 ? ",\n" : ",");
        }
        return file;
    }

    // One slip of those that a hand makes in such a file: a letter, a
    // space or a line break typed into a number or beside it, or a comma
    // left out, typed twice, or typed as another byte.
    std::string withOneSlip(std::string file)
    {
        std::vector<std::size_t> digits;
        std::vector<std::size_t> commas;
        for (std::size_t i = 0; i < file.size(); ++i) {
            (file[i] == ',' ? commas : digits).push_back(i);
        }
        const std::size_t digit = digits.at(below(digits.size()));
        const std::size_t comma = commas.at(below(commas.size()));
        static const std::string letters = "xfqZk";
        switch (below(6)) {
        case 0:
            return file.insert(digit + below(2), 1, letters[below(letters.size())]);
        case 1:
            return file.insert(digit, 1, below(2) == 0 ? ' ' : '\n');
        case 2:
            return file.erase(comma, 1);
        case 3:
            return file.replace(comma, 1, below(2) == 0 ? " " : ",,");
        default:
            return file.replace(comma, 1, 1, ".;:/"[below(4)]);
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

    // Printable codes laid out in lines of the same length, or at times
    // ragged, with one entry added or taken away somewhere.
    std::string inLinesWithASlip()
    {
        static const std::array<std::size_t, 6> lengths{49, 98, 63, 18, 7, 50};
        const std::size_t perLine = lengths.at(below(lengths.size()));
        std::vector<std::string> codes;
        codes.reserve(cells + 1);
        for (std::size_t i = 0; i < cells; ++i) {
            codes.push_back(std::to_string(' ' + below(95)) + ",");
        }
        const std::size_t at = below(cells);
        if (below(2) == 0) {
            codes.erase(codes.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(at), "65,");
        }
        const bool ragged = below(4) == 0;
        std::string file;
        std::size_t onThisLine = 0;
        for (const std::string &code : codes) {
            file += code;
            if (++onThisLine == (ragged ? perLine + below(3) : perLine)) {
                file += "\n";
                onThisLine = 0;
            }
        }
        return file + (onThisLine > 0 && below(2) == 0 ? "\n" : "");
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
        const int files = filesPerShard();
        for (int i = 0; i < files && !HasFatalFailure(); ++i) {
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

// Reads a line of text from its start: each step takes what it expects
// and says whether it was there. Failing steps leave it failed.
class Cursor {
public:
    explicit Cursor(std::string text) : text_(std::move(text)) {}

    // The exact text.
    bool take(const std::string &expected) { return maybe(expected) || (ok_ = false); }
    // Whether the exact text comes next, taken if so; no failure if not.
    bool maybe(const std::string &expected)
    {
        if (ok_ && text_.compare(at_, expected.size(), expected) == 0) {
            at_ += expected.size();
            return true;
        }
        return false;
    }
    // A decimal number, with an optional minus sign.
    bool number(std::int64_t &value)
    {
        const std::size_t start = at_;
        if (ok_ && at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        if (!ok_ || at_ == text_.size() || !isDigit(text_[at_])) {
            return ok_ = false;
        }
        while (at_ < text_.size() && isDigit(text_[at_])) {
            ++at_;
        }
        value = std::stoll(text_.substr(start, at_ - start));
        return true;
    }
    // The digits and sign of a number as written, such as "-012".
    bool numberText(std::string &value)
    {
        const std::size_t start = at_;
        while (ok_ && at_ < text_.size() &&
               (isDigit(text_[at_]) || text_[at_] == '-' || text_[at_] == '+')) {
            ++at_;
        }
        value = text_.substr(start, at_ - start);
        return ok_ = ok_ && !value.empty();
    }
    // A byte as the messages quote it: 'c', "'", or byte N (what it is).
    bool quoted(int &byte)
    {
        std::int64_t code = 0;
        if (maybe("\"'\"")) {
            byte = '\'';
        } else if (maybe("byte ") && number(code) && take(" (") && skipPast(")")) {
            byte = static_cast<int>(code);
        } else if (ok_ && text_.compare(at_, 1, "'") == 0 && at_ + 2 < text_.size() &&
                   text_[at_ + 2] == '\'') {
            byte = static_cast<unsigned char>(text_[at_ + 1]);
            at_ += 3;
        } else {
            return ok_ = false;
        }
        return ok_;
    }
    // What a cell holds: N ('c') or N (what it is).
    bool cellValue(int &byte)
    {
        std::int64_t code = 0;
        if (!number(code) || !take(" (")) {
            return false;
        }
        byte = static_cast<int>(code);
        if (byte >= ' ' && byte <= '~') {
            int quotedByte = -1;
            return quoted(quotedByte) && quotedByte == byte && take(")");
        }
        return skipPast(")");
    }
    bool skipPast(const std::string &text)
    {
        const std::size_t found = ok_ ? text_.find(text, at_) : std::string::npos;
        if (found == std::string::npos) {
            return ok_ = false;
        }
        at_ = found + text.size();
        return true;
    }
    [[nodiscard]] bool atEnd() const { return ok_ && at_ == text_.size(); }
    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] std::string rest() const { return text_.substr(std::min(at_, text_.size())); }

private:
    std::string text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Every phrase of the checker's lines that these tests expect, so that a
// change of wording is made here alone.
struct Phrases {
    // Of what the reading finds.
    const char *notPrintable = ", not a printable character; asciiflip writes it as it is";
    const char *outsideAByte = " is outside 0 to 255; the cell holds its low 8 bits, ";
    const char *writtenAsItIs = ", which asciiflip writes as it is";
    const char *notAscii = " is not ASCII; asciiflip writes the byte as it is";
    const std::vector<const char *> effects{
        ", which breaks the line", ", which takes a terminal back to the start of the line",
        ", which moves a terminal on to the next tab stop"};
    const char *leftOf = "what is left of ";
    const char *afterTheMissingComma = " after the missing comma";
    const char *leftOfTheNext = "what is left of the next number after the missing comma";
    const char *theNumber = "the number";
    const char *tooLarge = " is too large";
    const char *tooSmall = " is too small";
    const char *beyondInt =
        " for a 32-bit int; asciiflip reads the rest of its digits, then nothing more, so ";
    const char *secondComma = "a second comma";
    const char *byteOrderMark = "a byte-order mark";
    const char *loneSign = " with no digit after it";
    const char *noNumber = " where a number should start; asciiflip reads nothing more, so ";
    const char *noComma = "no comma after the code; asciiflip takes ";
    const char *firstDigit = ", the first digit of the next number, as the separator, and reads "
                             "the rest of that number as the next entry";
    const char *lostNumber = ", which is all of the next number, as the separator; that number "
                             "is lost";
    const char *outOfStep = ", and the rest of the file is read out of step, one cell early";
    const char *sign = ", the sign of the next number, as the separator, and reads that number "
                       "without it";
    const char *asTheSeparator = " as the separator";
    const char *theSeparatorIs = "the separator is ";
    const char *skipped = ", not a comma; asciiflip skips it all the same";
    const char *textAfter = "text after the last entry, which asciiflip ignores";
    const char *oneMore = " the last one: an entry was added somewhere before, so every cell "
                          "after it shows its neighbour's code";
    const char *asMany = " the last one: as many were added somewhere before, so every cell "
                         "after them shows the code of a cell before it";
    const char *ownLines = " the last one, on lines of their own, which asciiflip does not read";
    const char *firstEntry = "the file ends before the first entry; all 882 cells are zero bytes";
    const char *endsAfter = "the file ends after ";
    const char *missing = " missing; ";
    const char *theLastCell = " the last cell, ";
    // Of a slip, and its fix.
    const char *inside = " inside the number ";
    const char *after = " after the number ";
    const char *before = " before the number ";
    const char *between = ", between ";
    const char *noCommaBetween = "no comma between ";
    const char *takesThe = "asciiflip takes the ";
    const char *forTheComma = " for the comma, and reads what is left of it, code ";
    const char *inTheNextCell = ", in the next cell";
    const char *inThePlace = " in the place of the comma after ";
    const char *reads = "asciiflip reads";
    const char *there = " there";
    const char *nothingMore = " nothing more, so ";
    const char *anEntry = " an entry ";
    const char *everyLaterCell = ", so every later cell shows the code of the cell ";
    const char *skipsIt = "asciiflip skips it all the same";
    const char *holds = " holds ";
    const char *theOthers = ", the others ";
    const char *theFileHolds = "the file holds ";
    const char *anEntryWasAdded = "an entry was added to this line";
    const char *anEntryIsMissing = "an entry is missing from this line";
    const char *cannotBeTold = ", at a place that cannot be told, so every cell after it shows "
                               "the code of the cell ";
    const char *repeats = " repeats line ";
    const char *oneLineMore = ", one line more than the picture holds, so every row from it on "
                              "shows the line before it";
    const char *linesOf = " lines of ";
    const char *thanThePicture = " than the 882 entries of the picture, at a place that cannot be "
                                 "told, so the cells after it show those of the line ";
    const char *endsInside = "the file ends inside entry ";
    const char *cutShort = " is cut short, with ";
    const char *afterItMissing = " entries after it missing; asciiflip reads ";
    const char *repeatIt = " there, and the cells after it repeat it";
    const char *deleteIt = "; delete it";
    const char *deleteThem = "; delete them";
    const char *makeIt = "; make ";
    const char *aComma = " a comma";
};

const Phrases says;

// Line and column, from 1, of byte offsets in a file: "LINE:COLUMN", and
// back.
class Positions {
public:
    explicit Positions(const std::string &file)
    {
        for (std::size_t i = 0; i < file.size(); ++i) {
            if (file[i] == '\n') {
                lineStarts_.push_back(i + 1);
            }
        }
    }

    [[nodiscard]] std::string of(std::size_t offset) const
    {
        // The last line that starts at or before the offset.
        const auto line = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - 1;
        return std::to_string(line - lineStarts_.begin() + 1) + ":" +
               std::to_string(offset - *line + 1);
    }

    [[nodiscard]] std::size_t offsetOf(std::size_t line, std::size_t column) const
    {
        return lineStarts_.at(line - 1) + column - 1;
    }

private:
    std::vector<std::size_t> lineStarts_{0};
};

// A line of the report, and the fix-it line after it, when there is one.
struct ReportLine {
    std::string text;
    std::string fixIt;
    std::size_t offset;  // of its place
    std::size_t entry;
};

// Checks one line of the report against the departure the reader found
// there, and against the grid it read. Empty when all is well, else what is
// wrong.
class ClaimCheck {
public:
    ClaimCheck(const ReferenceReader &reader, Grid grid)
        : file_(reader.file()), positions_(file_), grid_(std::move(grid))
    {
    }

    // The place and the entry that every line starts with, taken.
    [[nodiscard]] std::string head(std::size_t offset, std::size_t entry) const
    {
        return "elephantData.txt:" + positions_.of(offset) + ": entry " + std::to_string(entry) +
               " (row " + std::to_string(((entry - 1) / columns) + 1) + ", column " +
               std::to_string(((entry - 1) % columns) + 1) + "): ";
    }

    std::string operator()(const std::string &line, const Found &found)
    {
        Cursor in(line);
        in.take(head(found.offset, found.entry));
        if (!in.ok()) {
            return "not at the place or entry of the departure, " + positions_.of(found.offset) +
                   " entry " + std::to_string(found.entry);
        }
        switch (found.kind) {
        case Departure::code:
            return code(in, found);
        case Departure::noNumber:
            return noNumber(in, found);
        case Departure::beyondInt:
            return beyondInt(in, found);
        case Departure::separator:
            return separator(in, found);
        case Departure::endsEarly:
            return endsEarly(in, found);
        case Departure::textAfter:
            return textAfter(in, found);
        case Departure::entriesAfter:
            return entriesAfter(in, found);
        case Departure::lineOfASlip:
            return lineOfASlip(in, found);
        }
        return "an unknown departure";
    }

private:
    static std::string verdict(const Cursor &in)
    {
        return in.atEnd() ? "" : "the message does not read as expected from: " + in.rest();
    }

    static void effect(Cursor &in)
    {
        for (const char *effect : says.effects) {
            if (in.maybe(effect)) {
                return;
            }
        }
    }

    // "what is left of N after the missing comma", where N is the file's
    // text from the byte taken as the separator on.
    std::string leftOf(Cursor &in, const Found &found) const
    {
        std::string whole;
        in.take(says.leftOf);
        in.numberText(whole);
        in.take(says.afterTheMissingComma);
        const std::size_t from = found.offset - 1;
        if (in.ok() && file_.compare(from, whole.size(), whole) != 0) {
            return "names " + whole + " as the number cut short, not what the file holds";
        }
        return "";
    }

    // "this cell and the N after it VERB", or "this cell VERB1" for the last,
    // and every one of those cells holds `value`.
    std::string cellsFrom(Cursor &in, std::size_t entry, const std::string &doesOne,
                          const std::string &doMany, int value) const
    {
        if (entry == cells) {
            in.take("this cell " + doesOne);
        } else {
            in.take("this cell and the " + std::to_string(cells - entry) + " after it " + doMany);
        }
        for (std::size_t i = entry - 1; in.ok() && i < cells; ++i) {
            if (static_cast<unsigned char>(grid_[i]) != value) {
                return "cell " + std::to_string(i + 1) + " does not hold " + std::to_string(value);
            }
        }
        return "";
    }

    std::string code(Cursor &in, const Found &found) const
    {
        std::string wrong;
        if (found.afterTakenStart) {
            wrong = leftOf(in, found);
            in.take(", ");
        }
        std::int64_t number = 0;
        in.take("code ") && in.number(number);
        if (found.afterTakenStart) {
            in.take(",");
        }
        if (!wrong.empty() || !in.ok()) {
            return wrong.empty() ? verdict(in) : wrong;
        }
        if (number != found.number) {
            return "names code " + std::to_string(number) + " for " + std::to_string(found.number);
        }
        const int held = static_cast<unsigned char>(grid_[found.entry - 1]);
        int claimed = -1;
        if (in.maybe(says.outsideAByte)) {
            if (number >= 0 && number <= 255) {
                return "calls a code in 0 to 255 outside it";
            }
            in.cellValue(claimed);
            if (claimed < ' ' || claimed > '~') {
                in.take(says.writtenAsItIs);
                effect(in);
            }
        } else if (in.maybe(says.notAscii)) {
            claimed = static_cast<int>(number);
            if (number < 128 || number > 255) {
                return "calls code " + std::to_string(number) + " not ASCII";
            }
        } else {
            in.take(" is ") && in.skipPast(says.notPrintable);
            effect(in);
            claimed = static_cast<int>(number);
            if (number < 0 || number > 127) {
                return "calls code " + std::to_string(number) + " a control character";
            }
        }
        if (in.ok() && claimed != held) {
            return "says the cell holds " + std::to_string(claimed) + ", but it holds " +
                   std::to_string(held);
        }
        return verdict(in);
    }

    std::string noNumber(Cursor &in, const Found &found) const
    {
        const int first = static_cast<unsigned char>(file_[found.offset]);
        if (in.maybe(says.secondComma)) {
            // The comma before it, past whitespace, must be the separator.
            std::size_t before = found.offset;
            while (before > 0 && isSpace(file_[before - 1])) {
                --before;
            }
            if (first != ',' || before == 0 || file_[before - 1] != ',') {
                return "calls it a second comma";
            }
        } else if (in.maybe(says.byteOrderMark)) {
            if (found.offset != 0 || file_.compare(0, 3, "\xef\xbb\xbf") != 0) {
                return "calls it a byte-order mark";
            }
        } else {
            int byte = -1;
            in.quoted(byte);
            if (in.ok() && byte != first) {
                return "quotes byte " + std::to_string(byte) + " for " + std::to_string(first);
            }
            if (first == '-' || first == '+') {
                in.take(says.loneSign);
            }
        }
        in.take(says.noNumber);
        const std::string wrong =
            cellsFrom(in, found.entry, "is the zero byte", "are zero bytes", 0);
        return wrong.empty() ? verdict(in) : wrong;
    }

    std::string beyondInt(Cursor &in, const Found &found) const
    {
        in.take(found.afterTakenStart ? says.leftOfTheNext : says.theNumber);
        const bool large = found.number > 0;
        in.take(large ? says.tooLarge : says.tooSmall);
        in.take(says.beyondInt);
        const int value = large ? 255 : 0;
        const std::string wrong = cellsFrom(in, found.entry, "holds ", "hold ", value);
        int claimed = -1;
        in.cellValue(claimed);
        if (in.ok() && claimed != value) {
            return "says the cells hold " + std::to_string(claimed);
        }
        return wrong.empty() ? verdict(in) : wrong;
    }

    std::string separator(Cursor &in, const Found &found) const
    {
        const int byte = static_cast<unsigned char>(file_[found.other]);
        const bool next = found.other + 1 < file_.size() && isDigit(file_[found.other + 1]);
        int quotedByte = -1;
        if (isDigit(static_cast<char>(byte)) || byte == '-' || byte == '+') {
            // Placed just past the code; the byte taken is named with its
            // own place when it stands elsewhere.
            in.take(says.noComma) && in.quoted(quotedByte);
            if (found.other != found.offset) {
                in.take(" at " + positions_.of(found.other));
            }
            if (isDigit(static_cast<char>(byte)) && next) {
                in.take(says.firstDigit);
            } else if (isDigit(static_cast<char>(byte))) {
                in.take(says.lostNumber);
                if (found.numberFollows) {
                    in.take(says.outOfStep);
                }
            } else if (next) {
                in.take(says.sign);
            } else {
                in.take(says.asTheSeparator);
            }
        } else {
            in.take(says.theSeparatorIs) && in.quoted(quotedByte) && in.take(says.skipped);
        }
        if (in.ok() && quotedByte != byte) {
            return "quotes byte " + std::to_string(quotedByte) + " for " + std::to_string(byte);
        }
        return verdict(in);
    }

    // The text is deleted to the end of its last byte; a lone byte in the
    // last comma's place is made a comma.
    std::string textAfter(Cursor &in, const Found &found) const
    {
        in.take(says.textAfter);
        if (in.maybe(says.makeIt)) {
            int byte = -1;
            in.quoted(byte) && in.take(says.aComma);
            if (in.ok() && byte != static_cast<unsigned char>(file_[found.offset])) {
                return "makes byte " + std::to_string(byte) + " a comma, which is not there";
            }
        } else if (!in.maybe(says.deleteIt) && in.maybe("; delete ")) {
            int byte = -1;
            if (in.quoted(byte) && byte != static_cast<unsigned char>(file_[found.offset])) {
                return "deletes byte " + std::to_string(byte) + ", which is not there";
            }
        }
        return verdict(in);
    }

    // Where they stand on lines of their own, they are to be deleted.
    std::string entriesAfter(Cursor &in, const Found &found) const
    {
        const std::size_t n = found.other;
        if (found.more != 0) {
            in.take("at least " + std::to_string(n) + " more entries follow");
        } else {
            in.take(std::to_string(n) + (n == 1 ? " more entry follows" : " more entries follow"));
        }
        if (in.maybe(says.ownLines)) {
            const std::size_t lineStart = file_.rfind('\n', found.offset);
            if (lineStart == std::string::npos ||
                file_.find_first_not_of(" \t\v\f\r", lineStart + 1) != found.offset) {
                return "says the entries after the last one stand on lines of their own";
            }
            in.take(n == 1 ? says.deleteIt : says.deleteThem);
        } else {
            in.take(n == 1 ? says.oneMore : says.asMany);
        }
        return verdict(in);
    }

    std::string lineOfASlip(Cursor &in, const Found &found) const
    {
        const bool added = found.other > found.more;
        const std::string line = positions_.of(found.offset);
        in.take("line " + line.substr(0, line.find(':')) + " holds " + std::to_string(found.other) +
                (found.other == 1 ? " entry" : " entries") + ", the others " +
                std::to_string(found.more) + ": the entry " + (added ? "added" : "missing") +
                " is in this line");
        return verdict(in);
    }

    std::string endsEarly(Cursor &in, const Found &found) const
    {
        const std::size_t held = found.entry - 1;
        if (held == 0) {
            in.take(says.firstEntry);
            const bool zeros = grid_ == std::string(cells, '\0');
            return zeros ? verdict(in) : "the cells are not all zero bytes";
        }
        in.take(says.endsAfter + std::to_string(held) + " of the 882 entries, with " +
                std::to_string(cells - held) + says.missing);
        const int last = static_cast<unsigned char>(grid_[held - 1]);
        std::string wrong = cellsFrom(in, found.entry, "repeats", "repeat", last);
        in.take(says.theLastCell);
        int claimed = -1;
        in.cellValue(claimed);
        if (in.ok() && claimed != last) {
            wrong = "names " + std::to_string(claimed) + " as the last cell, which holds " +
                    std::to_string(last);
        }
        return wrong.empty() ? verdict(in) : wrong;
    }

    std::string file_;
    Positions positions_;
    Grid grid_;
};

// What a slip's line claims, taken from its words.
// The bytes of white space, by the names that slips give them, and a run
// of more than one.
constexpr std::array<std::pair<char, const char *>, 7> spaceNames{{{0, "white space"},
                                                                   {' ', "space"},
                                                                   {'\t', "tab"},
                                                                   {'\n', "line break"},
                                                                   {'\r', "carriage return"},
                                                                   {'\v', "vertical tab"},
                                                                   {'\f', "form feed"}}};

struct SlipClaims {
    bool local = false;  // a slip at a place, which explains what the reading finds there
    std::vector<std::int64_t> codes;
    std::size_t stopAt = 0;  // the cells from here on are all `stopByte`
    int stopByte = 0;
    int shift = 0;  // an entry more (+1) or fewer (-1)
    std::size_t line = 0;
    std::size_t inLine = 0;
    std::size_t usual = 0;
    std::size_t inFile = 0;
    // Of a slip told by the count: a line repeated, lines more or fewer, an
    // entry cut short.
    std::size_t repeatedLine = 0;
    std::size_t lines = 0;
    std::size_t perLine = 0;
    std::size_t cutEntry = 0;
    std::int64_t cutCode = 0;
};

// Reads a slip's line, after its place and entry, into its claims: false
// when it is no slip's line. What the line says of the slip itself, such as
// "'x' inside the number 3x2", is held against the file at its place.
class SlipReader {
public:
    explicit SlipReader(const std::string &file) : file_(file) {}

    // Empty when the line reads as a slip's, and its claims are in
    // `claims`; "not a slip" when it is none; else what is wrong.
    std::string operator()(Cursor &in, std::size_t offset, SlipClaims &claims) const
    {
        int byte = -1;
        Cursor look = in;
        if (look.quoted(byte) &&
            (look.maybe(says.inside) || look.maybe(says.after) || look.maybe(says.before))) {
            claims.local = true;
            in = look;
            // Past the number as written, which holds the byte.
            in.skipPast("; ");
            if (file_[offset] != static_cast<char>(byte)) {
                return "names byte " + std::to_string(byte) + ", not the one at its place";
            }
            effect(in, claims);
            fix(in, "delete ", byte);
            return verdict(in);
        }
        look = in;
        if (look.quoted(byte) && look.maybe(says.inThePlace)) {
            claims.local = true;
            in = look;
            in.skipPast("; ");
            if (file_[offset] != static_cast<char>(byte)) {
                return "names byte " + std::to_string(byte) + ", not the one at its place";
            }
            effect(in, claims);
            in.take(says.makeIt) && in.quoted(byte) && in.take(says.aComma);
            return verdict(in);
        }
        for (const auto &[spaceByte, name] : spaceNames) {
            const bool run = spaceByte == 0;
            if (in.maybe(run ? std::string(name) : std::string("a ") + name)) {
                claims.local = true;
                in.take(says.inside) && in.skipPast(says.between) && in.skipPast("; ");
                const bool there =
                    run ? isSpace(file_[offset]) && offset + 1 < file_.size() &&
                              isSpace(file_[offset + 1])
                        : file_[offset] == spaceByte &&
                              (offset + 1 == file_.size() || !isSpace(file_[offset + 1]));
                if (!there) {
                    return std::string("names ") + name + ", which is not there";
                }
                effect(in, claims);
                in.take(std::string("; delete the ") + name);
                return verdict(in);
            }
        }
        if (in.maybe(says.noCommaBetween)) {
            claims.local = true;
            std::string first;
            in.numberText(first) && in.take(" and ") && in.skipPast("; ");
            if (in.maybe(says.takesThe)) {
                std::int64_t code = 0;
                in.skipPast(says.forTheComma) && in.number(code) && in.take(says.inTheNextCell);
                claims.codes.push_back(code);
            } else {
                effect(in, claims);
            }
            if (!in.maybe("; add a comma after " + first)) {
                in.take(says.makeIt) && in.skipPast(" after " + first + says.aComma);
            }
            return verdict(in);
        }
        if (in.maybe(says.secondComma)) {
            claims.local = true;
            in.take("; ");
            effect(in, claims);
            in.take("; delete the second comma");
            return verdict(in);
        }
        if (in.maybe(says.endsInside)) {
            std::int64_t entry = 0;
            in.number(entry) && in.take(", whose code ") && in.number(claims.cutCode) &&
                in.take(says.cutShort) && in.skipPast(says.afterItMissing) &&
                in.take(std::to_string(claims.cutCode) + says.repeatIt);
            claims.cutEntry = static_cast<std::size_t>(entry);
            return verdict(in);
        }
        if (in.maybe(says.theFileHolds)) {
            std::int64_t lines = 0;
            std::int64_t perLine = 0;
            in.number(lines) && in.take(says.linesOf) && in.number(perLine) &&
                in.skipPast(" than") && in.skipPast("them");
            claims.lines = static_cast<std::size_t>(lines);
            claims.perLine = static_cast<std::size_t>(perLine);
            return verdict(in);
        }
        if (in.maybe("line ")) {
            std::int64_t line = 0;
            in.number(line);
            claims.line = static_cast<std::size_t>(line);
            if (in.maybe(says.repeats)) {
                claims.repeatedLine = claims.line;
                claims.line = 0;
                in.take(std::to_string(line - 1) + says.oneLineMore + "; delete line " +
                        std::to_string(line));
                return verdict(in);
            }
            std::int64_t inLine = 0;
            std::int64_t usual = 0;
            std::int64_t inFile = 0;
            in.take(says.holds) && in.number(inLine) && in.skipPast(says.theOthers) &&
                in.number(usual) && in.take(": ");
            const bool added = in.maybe(says.anEntryWasAdded);
            (added || in.take(says.anEntryIsMissing)) && in.take(says.cannotBeTold) &&
                in.take(added ? "before" : "after") && in.take(" it, and the file holds ") &&
                in.number(inFile) && in.take(" entries");
            claims.inLine = static_cast<std::size_t>(inLine);
            claims.usual = static_cast<std::size_t>(usual);
            claims.inFile = static_cast<std::size_t>(inFile);
            return verdict(in);
        }
        return "not a slip";
    }

private:
    static std::string verdict(const Cursor &in)
    {
        return in.atEnd() ? "" : "the slip's words do not read as expected from: " + in.rest();
    }

    static void fix(Cursor &in, const std::string &verb, int byte)
    {
        int quoted = -1;
        if (in.maybe("; " + verb) && in.quoted(quoted) && quoted != byte) {
            in.take("the byte at its place");
        }
    }

    // "asciiflip reads code(s) A and B there", "then nothing more, so
    // cells S to 882 are zero bytes", "an entry more, so every later cell
    // shows the code of the cell before it", ": line L holds K entries, the
    // others U, and the file holds T entries", or "asciiflip skips it all
    // the same".
    static void effect(Cursor &in, SlipClaims &claims)
    {
        if (in.maybe(says.skipsIt)) {
            return;
        }
        in.take(says.reads);
        if (in.maybe(" code") && (in.maybe("s ") || in.take(" "))) {
            do {
                std::int64_t code = 0;
                in.number(code);
                claims.codes.push_back(code);
            } while (in.maybe(" and "));
            in.take(says.there);
            in.maybe(", then") || in.maybe(",");
        }
        if (in.maybe(says.nothingMore)) {
            std::int64_t from = 0;
            if (in.maybe("cell 882 ")) {
                from = cells;
                if (!in.maybe("is the zero byte")) {
                    in.take("holds ") && in.cellValue(claims.stopByte);
                }
            } else {
                in.take("cells ") && in.number(from) && in.take(" to 882 ");
                if (!in.maybe("are zero bytes")) {
                    in.take("hold ") && in.cellValue(claims.stopByte);
                }
            }
            claims.stopAt = static_cast<std::size_t>(from);
        } else if (in.maybe(says.anEntry)) {
            const bool more = in.maybe("more");
            (more || in.take("fewer")) && in.take(says.everyLaterCell) &&
                in.take(more ? "before it" : "after it");
            claims.shift = more ? 1 : -1;
        }
        if (in.maybe(": line ")) {
            std::int64_t line = 0;
            std::int64_t inLine = 0;
            std::int64_t usual = 0;
            in.number(line) && in.take(says.holds) && in.number(inLine) &&
                in.skipPast(says.theOthers) && in.number(usual);
            claims.line = static_cast<std::size_t>(line);
            claims.inLine = static_cast<std::size_t>(inLine);
            claims.usual = static_cast<std::size_t>(usual);
            in.maybe(", and ");
        } else {
            in.maybe(": ");
        }
        if (in.maybe(says.theFileHolds)) {
            std::int64_t inFile = 0;
            in.number(inFile) && in.take(" entries");
            claims.inFile = static_cast<std::size_t>(inFile);
        }
    }

    const std::string &file_;
};

// Takes the picture that --show draws off the end of `lines`, the lines of
// the checker's output, and holds its rows against asciiflip's views: the
// top-down view, whose rows run from the last, gives each row, with every
// byte that is not printable shown as '?'. Every line's entry has a caret
// under its cell.
void checkShownPicture(std::vector<ReportLine> &lines, const std::string &views)
{
    ASSERT_EQ(views.size(), 36U * 50);
    ASSERT_GE(lines.size(), rows);
    std::vector<std::string> carets(rows);
    for (std::size_t r = rows; r-- > 0;) {
        if (lines.back().text.rfind("   | ", 0) == 0) {
            carets[r] = lines.back().text;
            lines.pop_back();
        }
        ASSERT_FALSE(lines.empty()) << "no row " << r + 1;
        std::string row = views.substr((rows + (rows - 1 - r)) * 50, columns);
        const auto unprintable = [](char c) { return c < ' ' || c > '~'; };
        std::replace_if(row.begin(), row.end(), unprintable, '?');
        std::string shown = std::to_string(r + 1);
        shown.insert(0, 2 - shown.size(), ' ').append(" | ").append(row);
        ASSERT_EQ(lines.back().text, shown);
        lines.pop_back();
    }
    for (const ReportLine &line : lines) {
        const std::size_t r = (line.entry - 1) / columns;
        const std::size_t column = 5 + ((line.entry - 1) % columns);
        ASSERT_LT(column, carets[r].size()) << "no caret for entry " << line.entry;
        ASSERT_EQ(carets[r][column], '^') << "no caret for entry " << line.entry;
    }
}

// The report's lines, each with its fix-it line, and its place and entry.
std::vector<ReportLine> reportLines(const std::string &report, const Positions &positions)
{
    std::vector<ReportLine> lines;
    std::istringstream text(report);
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("fix-it:", 0) == 0 && !lines.empty()) {
            lines.back().fixIt = line;
            continue;
        }
        ReportLine read{line, "", 0, 0};
        Cursor in(line);
        std::int64_t at[3] = {0, 0, 0};
        if (in.take("elephantData.txt:") && in.number(at[0]) && in.take(":") && in.number(at[1]) &&
            in.take(": entry ") && in.number(at[2])) {
            read.offset = positions.offsetOf(static_cast<std::size_t>(at[0]),
                                             static_cast<std::size_t>(at[1]));
            read.entry = static_cast<std::size_t>(at[2]);
        }
        lines.push_back(read);
    }
    return lines;
}

// The file with a fix-it line's edit made: fix-it:"FILE":{L1:C1-L2:C2}:"TEXT".
// A fix-it line's edit: the bytes [from, to) of the file become `text`.
struct FixIt {
    std::size_t from;
    std::size_t to;
    std::string text;
};

FixIt fixItOf(const std::string &file, const Positions &positions, const std::string &line)
{
    Cursor in(line);
    std::int64_t place[4] = {0, 0, 0, 0};
    in.take("fix-it:\"elephantData.txt\":{") && in.number(place[0]) && in.take(":") &&
        in.number(place[1]) && in.take("-") && in.number(place[2]) && in.take(":") &&
        in.number(place[3]) && in.take("}:\"");
    const std::size_t from =
        positions.offsetOf(static_cast<std::size_t>(place[0]), static_cast<std::size_t>(place[1]));
    const std::size_t to =
        place[2] > static_cast<std::int64_t>(std::count(file.begin(), file.end(), '\n')) + 1
            ? file.size()
            : positions.offsetOf(static_cast<std::size_t>(place[2]),
                                 static_cast<std::size_t>(place[3]));
    return {from, to, in.rest().substr(0, in.rest().size() - 1)};
}

// The file with these fix-its made, which do not overlap.
std::string withFixIts(std::string file, std::vector<FixIt> fixIts)
{
    std::sort(fixIts.begin(), fixIts.end(),
              [](const FixIt &a, const FixIt &b) { return a.from > b.from; });
    for (const FixIt &fix : fixIts) {
        file.replace(fix.from, fix.to - fix.from, fix.text);
    }
    return file;
}

// How many numbers start on each line of the file that holds any.
std::vector<std::size_t> numbersPerLine(const std::string &file)
{
    std::vector<std::size_t> counts;
    std::istringstream text(file);
    for (std::string line; std::getline(text, line);) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            n += isDigit(line[i]) && (i == 0 || !isDigit(line[i - 1])) ? 1U : 0U;
        }
        if (n > 0) {
            counts.push_back(n);
        }
    }
    return counts;
}

// The departures of an entry that no line has told yet, with their places
// and the words that a line would have for them.
std::string untoldAt(std::size_t entry, const std::vector<Found> &found,
                     const std::vector<bool> &told, const Positions &positions)
{
    std::string untold;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!told[i] && found[i].entry == entry) {
            untold += "\nuntold: departure of kind " +
                      std::to_string(static_cast<int>(found[i].kind)) + " at " +
                      positions.of(found[i].offset);
        }
    }
    return untold;
}

// Whether the reading of the file reads to its last entry, and finds
// nothing but white space after it.
bool endsWell(const std::string &file)
{
    ReferenceReader reader(file);
    reader.grid();
    const std::vector<Found> &found = reader.found();
    return std::none_of(found.begin(), found.end(), [](const Found &one) {
        return one.kind == Departure::endsEarly || one.kind == Departure::textAfter ||
               one.kind == Departure::entriesAfter || one.kind == Departure::noNumber ||
               one.kind == Departure::beyondInt;
    });
}

bool isLocalDeparture(Departure kind)
{
    return kind == Departure::code || kind == Departure::noNumber || kind == Departure::beyondInt ||
           kind == Departure::separator;
}

TEST_P(RandomPictures, CheckerReportsEveryDepartureTruly)
{
    forEachFile([this](const std::string &file) {
        ReferenceReader reader(file);
        const Grid grid = reader.grid();
        const std::vector<Found> &found = reader.found();
        const Positions positions(file);

        // With the picture after the report, whose rows are asciiflip's own.
        const Result result =
            run({checker, "--show", "--color=never", "--parseable-fixits"}, dir_.path());
        const Result views = run({asciiflip}, dir_.path());

        ASSERT_EQ(result.exitStatus, found.empty() ? 0 : 1) << result.out;
        std::vector<ReportLine> lines = reportLines(result.out, positions);
        checkShownPicture(lines, views.out);
        ClaimCheck check(reader, grid);
        const SlipReader slipOf(file);
        std::vector<bool> told(found.size(), false);
        std::vector<FixIt> fixItsSoFar;
        std::size_t nextLocal = 0;
        const auto local = [&found](std::size_t i) { return isLocalDeparture(found[i].kind); };
        for (std::size_t l = 0; l < lines.size(); ++l) {
            const ReportLine &line = lines[l];
            const bool printable = std::all_of(line.text.begin(), line.text.end(),
                                               [](char c) { return c >= ' ' && c <= '~'; });
            ASSERT_TRUE(printable) << line.text;
            while (nextLocal < found.size() && (!local(nextLocal) || told[nextLocal])) {
                ++nextLocal;
            }
            // As the reading found it: the next departure of a place, or one
            // of the count at this place.
            std::optional<std::size_t> as;
            for (std::size_t i = 0; i < found.size() && !as; ++i) {
                if (!told[i] && found[i].offset == line.offset && found[i].entry == line.entry &&
                    (local(i) ? i == nextLocal : true) && check(line.text, found[i]).empty()) {
                    as = i;
                }
            }
            if (as) {
                told[*as] = true;
                continue;
            }
            // Else a slip's, which explains departures, and whose claims hold.
            Cursor in(line.text);
            in.take(check.head(line.offset, line.entry));
            SlipClaims claims;
            const std::string wrong = slipOf(in, line.offset, claims);
            ASSERT_EQ(wrong, "") << line.text << untoldAt(line.entry, found, told, positions);
            // A slip explains the departures up to the next line's place, but
            // for those of the next line's entry and on, which the next
            // line, a slip itself, may explain from before its place.
            const std::size_t until = l + 1 < lines.size() ? lines[l + 1].offset : file.size() + 1;
            const std::size_t nextEntry = l + 1 < lines.size() ? lines[l + 1].entry : cells + 1;
            SlipClaims next;
            if (l + 1 < lines.size()) {
                Cursor nextIn(lines[l + 1].text);
                nextIn.take(check.head(lines[l + 1].offset, lines[l + 1].entry));
                slipOf(nextIn, lines[l + 1].offset, next);
            }
            std::size_t explained = 0;
            std::size_t codes = 0;
            std::size_t firstExplained = line.offset;
            for (std::size_t i = nextLocal; claims.local && i < found.size(); ++i) {
                // A code between two slips is the one's that reads it.
                const bool claimed = found[i].kind == Departure::code &&
                                     codes < claims.codes.size() &&
                                     found[i].number == claims.codes[codes];
                const bool nextClaims = found[i].kind == Departure::code && !claimed &&
                                        !next.codes.empty() &&
                                        found[i].number == next.codes.front();
                // A separator stands where its byte does, past the code
                // before it.
                const std::size_t at =
                    found[i].kind == Departure::separator ? found[i].other : found[i].offset;
                if (!local(i) || told[i] || at >= until || nextClaims ||
                    (nextEntry > line.entry && found[i].entry >= nextEntry && !claimed)) {
                    continue;
                }
                ASSERT_GE(found[i].entry, line.entry) << line.text;
                ASSERT_LE(found[i].entry, line.entry + 2) << line.text;
                if (found[i].kind == Departure::code && codes < claims.codes.size()) {
                    ASSERT_EQ(found[i].number, claims.codes[codes++]) << line.text;
                }
                told[i] = true;
                firstExplained = std::min(firstExplained, found[i].offset);
                ++explained;
            }
            ASSERT_TRUE(!claims.local || explained > 0)
                << "a slip that explains nothing: " << line.text;
            ASSERT_EQ(codes, claims.codes.size()) << "codes it does not read: " << line.text;
            if (claims.stopAt != 0) {
                for (std::size_t i = claims.stopAt - 1; i < cells; ++i) {
                    ASSERT_EQ(static_cast<unsigned char>(grid[i]), claims.stopByte) << line.text;
                }
            }
            // What it says of the counts is what the reading finds of them.
            // Its shift, and those of the slips before it, may mend the end.
            if (!line.fixIt.empty()) {
                fixItsSoFar.push_back(fixItOf(file, positions, line.fixIt));
            }
            for (std::size_t i = 0; i < found.size(); ++i) {
                const Found &count = found[i];
                const bool lineCount =
                    count.kind == Departure::lineOfASlip && claims.line != 0 &&
                    positions.of(count.offset) == std::to_string(claims.line) + ":1" &&
                    count.other == claims.inLine && count.more == claims.usual;
                const bool fileCount =
                    claims.inFile != 0 &&
                    ((count.kind == Departure::endsEarly && count.entry - 1 == claims.inFile) ||
                     (count.kind == Departure::entriesAfter && count.more == 0 &&
                      cells + count.other == claims.inFile));
                const bool lineCut =
                    (claims.lines != 0 || claims.repeatedLine != 0) &&
                    (count.kind == Departure::endsEarly || count.kind == Departure::entriesAfter);
                const bool entryCut =
                    claims.cutEntry != 0 &&
                    ((count.kind == Departure::endsEarly && count.entry - 1 == claims.cutEntry) ||
                     (count.kind == Departure::code && count.entry == claims.cutEntry &&
                      count.number == claims.cutCode));
                // An entry more pushes the file's last entries past the
                // picture, or an entry fewer reads them short of it: what
                // follows, or the early end, is the slip's, and its fix, if
                // it has one, mends it.
                const bool shifted =
                    (claims.shift > 0 && (count.kind == Departure::textAfter ||
                                          count.kind == Departure::entriesAfter)) ||
                    (claims.shift < 0 && count.kind == Departure::endsEarly);
                const bool shiftedAway =
                    shifted && (line.fixIt.empty() || endsWell(withFixIts(file, fixItsSoFar)));
                if (!told[i] && (lineCount || fileCount || lineCut || entryCut || shiftedAway)) {
                    told[i] = true;
                }
            }
            // Its fix mends the file from the slip, or the first departure
            // it explains, up to the next line's place.
            if (!line.fixIt.empty() && claims.local) {
                // Up to the first departure that it leaves to a later line.
                std::size_t upTo = until;
                for (std::size_t i = 0; i < found.size(); ++i) {
                    if (local(i) && !told[i] && found[i].offset >= line.offset) {
                        upTo = std::min(upTo, found[i].offset);
                    }
                }
                const FixIt fix = fixItOf(file, positions, line.fixIt);
                const std::string mended = withFixIts(file, {fix});
                ReferenceReader again(mended);
                again.grid();
                const long moved =
                    static_cast<long>(mended.size()) - static_cast<long>(file.size());
                for (const Found &left : again.found()) {
                    const auto at = static_cast<long>(left.offset);
                    // What asciiflip never read past a stop is not the slip's:
                    // from the separator of the entry where it stopped on.
                    if (claims.stopAt != 0 &&
                        (left.entry > claims.stopAt ||
                         (left.entry == claims.stopAt && left.kind == Departure::separator))) {
                        continue;
                    }
                    // Of two bytes typed for one comma, deleting one leaves the
                    // other, which asciiflip skips as it skipped the first.
                    const bool skippedAsBefore =
                        left.kind == Departure::separator && left.offset == fix.from &&
                        std::any_of(found.begin(), found.end(), [&fix](const Found &was) {
                            return was.kind == Departure::separator && was.offset == fix.from;
                        });
                    ASSERT_FALSE(!skippedAsBefore && isLocalDeparture(left.kind) &&
                                 at >= static_cast<long>(std::min(line.offset, firstExplained)) &&
                                 at < static_cast<long>(upTo) + moved)
                        << "its fix leaves " << positions.of(left.offset) << " (kind "
                        << static_cast<int>(left.kind) << ", " << left.number << "): " << line.text;
                }
            }
            // Lines more or fewer: the file's lines hold as many numbers as it
            // says.
            if (claims.lines != 0) {
                const std::vector<std::size_t> perLine = numbersPerLine(file);
                ASSERT_EQ(perLine.size(), claims.lines) << line.text;
                for (const std::size_t n : perLine) {
                    ASSERT_EQ(n, claims.perLine) << line.text;
                }
            }
            if (claims.repeatedLine != 0) {
                std::istringstream text(file);
                std::vector<std::string> fileLines;
                for (std::string one; std::getline(text, one);) {
                    fileLines.push_back(one);
                }
                ASSERT_LT(claims.repeatedLine - 1, fileLines.size()) << line.text;
                ASSERT_EQ(fileLines[claims.repeatedLine - 1], fileLines[claims.repeatedLine - 2])
                    << line.text;
            }
        }
        for (std::size_t i = 0; i < found.size(); ++i) {
            ASSERT_TRUE(told[i]) << "no line tells the departure at "
                                 << positions.of(found[i].offset) << " (kind "
                                 << static_cast<int>(found[i].kind) << ")";
        }
        // More than one line: a summary that counts them all, kind by kind.
        if (lines.size() < 2) {
            ASSERT_EQ(result.err, "");
            return;
        }
        const std::string summaryHead =
            "asciiflip-check: elephantData.txt: " + std::to_string(lines.size()) + " findings: ";
        ASSERT_EQ(result.err.substr(0, summaryHead.size()), summaryHead);
        ASSERT_EQ(result.err.back(), '\n');
        std::size_t sum = 0;
        std::istringstream kinds(result.err.substr(summaryHead.size()));
        for (std::string kind; std::getline(kinds, kind, ',');) {
            sum += std::stoul(kind);
            kinds >> std::ws;
        }
        ASSERT_EQ(sum, lines.size()) << result.err;
    });
}

// The decoder refuses exactly the files that the checker reports anything
// for, with the checker's lines; what it gives for the others encodes to a
// file that asciiflip shows as it shows the original.
TEST_P(RandomPictures, DecodeWhatTheCheckerPassesAndRefuseTheRest)
{
    forEachFile([this](const std::string &file) {
        const Result checked = run({checker}, dir_.path());
        const Result decoded = run({encoder, "-d", "elephantData.txt"}, dir_.path());

        if (checked.exitStatus != 0) {
            ASSERT_EQ(decoded.exitStatus, 1);
            ASSERT_EQ(decoded.out, "");
            std::string summary = checked.err;
            if (!summary.empty()) {
                summary.replace(0, std::string("asciiflip-check").size(), "asciiflip-encode");
            }
            ASSERT_EQ(decoded.err, checked.out + summary);
            return;
        }
        ASSERT_EQ(decoded.exitStatus, 0) << decoded.err;
        const TempDir again;
        const Result encoded =
            run({encoder, "-o", "elephantData.txt"}, again.path(), Output::pipe, decoded.out);
        ASSERT_EQ(encoded.exitStatus, 0) << encoded.err;
        ASSERT_EQ(run({asciiflip}, again.path()).out, viewsOf(ReferenceReader(file).grid()));
    });
}

// The fix-it lines of the checker's report of the file, as the picture
// file in dir: where they stand in it, and what they put there.
std::vector<FixIt> fixItsFor(const std::string &file, const TempDir &dir)
{
    dir.writePicture(file);
    const Result result = run({checker, "--parseable-fixits"}, dir.path());
    const Positions positions(file);
    std::vector<FixIt> fixIts;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("fix-it:", 0) == 0) {
            fixIts.push_back(fixItOf(file, positions, line));
        }
    }
    return fixIts;
}

TEST_P(RandomPictures, FixMakesTheFixItsUntilNoneAreLeft)
{
    // Each file takes a few runs of the checker: one in eight is enough.
    int files = 0;
    forEachFile([this, &files](const std::string &file) {
        if (files++ % 8 != 0) {
            return;
        }
        const Result fixed = run({checker, "--fix", "-"}, dir_.path(), Output::pipe, file);

        // Each round makes the fix-its that the checker gives for the file
        // as the round before left it.
        const TempDir round;
        std::string rounds = file;
        for (std::vector<FixIt> fixIts = fixItsFor(rounds, round); !fixIts.empty();
             fixIts = fixItsFor(rounds, round)) {
            const std::string mended = withFixIts(rounds, fixIts);
            ASSERT_NE(mended, rounds) << "fix-its that change nothing";
            rounds = mended;
        }
        ASSERT_EQ(fixed.out, rounds);
        ASSERT_EQ(fixed.exitStatus, run({checker}, round.path()).exitStatus);
    });
}

// A file of the encoder's given one slip: where the checker has a fix for
// it, --fix gives the file back as it was, and else leaves it as it is.
TEST_P(RandomPictures, FixGivesBackThePictureBeforeASureSlip)
{
    FileMaker maker(baseSeed() + static_cast<std::uint32_t>(GetParam()));
    const TempDir dir;
    const int files = filesPerShard() / 4;
    for (int i = 0; i < files && !HasFatalFailure(); ++i) {
        const std::string picture = maker.encoded();
        const std::string slipped = maker.withOneSlip(picture);
        SCOPED_TRACE(testing::Message() << "ASCIIFLIP_RANDOM_SEED=" << baseSeed() << ", file " << i
                                        << ": " << preview(slipped));
        dir.writePicture(slipped);
        const Result report = run({checker, "--parseable-fixits"}, dir.path());
        const Result fixed = run({checker, "--fix", "-"}, dir.path(), Output::pipe, slipped);

        const bool sure = report.out.find("\nfix-it:") != std::string::npos;
        ASSERT_EQ(fixed.out, sure ? picture : slipped) << report.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomPictures, testing::Range(0, shards));

// What decoding the picture file of a drawing gives: the drawing with a
// carriage return before a line feed dropped, the spaces at the ends of
// lines and the blank lines at the end dropped, and a line feed after the
// last line.
std::string whatComesBack(const std::string &drawing)
{
    std::vector<std::string> lines;
    std::istringstream text(drawing);
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    std::string back;
    for (const std::string &line : lines) {
        back += line + "\n";
    }
    return back;
}

class RandomDrawings : public testing::TestWithParam<int> {};

TEST_P(RandomDrawings, ComeBackFromTheirPictureFiles)
{
    const std::uint32_t seed = baseSeed() + static_cast<std::uint32_t>(GetParam());
    FileMaker maker(seed);
    const TempDir dir;
    const int files = filesPerShard() / 4;
    for (int i = 0; i < files && !HasFatalFailure(); ++i) {
        const std::string drawing = maker.drawing();
        SCOPED_TRACE(testing::Message() << "ASCIIFLIP_RANDOM_SEED=" << baseSeed() << ", shard seed "
                                        << seed << ", drawing " << i << ": " << preview(drawing));

        const Result picture = run({encoder}, dir.path(), Output::pipe, drawing);
        ASSERT_EQ(picture.exitStatus, 0) << picture.err;
        const Result back = run({encoder, "-d"}, dir.path(), Output::pipe, picture.out);

        ASSERT_EQ(back.exitStatus, 0) << back.err;
        ASSERT_EQ(back.out, whatComesBack(drawing));
        ASSERT_EQ(run({encoder}, dir.path(), Output::pipe, back.out).out, picture.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, RandomDrawings, testing::Range(0, shards));

}  // namespace
}  // namespace asciiflipTest
