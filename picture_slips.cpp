#include "picture_slips.hpp"

#include "picture_file.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace picture {

namespace {

// Whether a finding is about a place in the file, as against the count of
// its entries.
bool isLocal(Kind kind)
{
    switch (kind) {
    case Kind::missingComma:
    case Kind::leftover:
    case Kind::unprintable:
    case Kind::outsideAByte:
    case Kind::otherSeparator:
    case Kind::noNumber:
    case Kind::beyondInt:
        return true;
    default:
        return false;
    }
}

// Whether asciiflip reads nothing after such a finding.
bool stops(Kind kind)
{
    return kind == Kind::noNumber || kind == Kind::beyondInt;
}

bool tellsTheEnd(Kind kind)
{
    return kind == Kind::endsEarly || kind == Kind::textAfter || kind == Kind::entriesAfter;
}

// The entries that the file holds, as the end of its reading tells, or
// nothing where that cannot be told.
std::optional<int> entriesIn(const Reading &reading)
{
    for (const Finding &finding : reading.findings) {
        if (stops(finding.kind())) {
            return std::nullopt;
        }
        if (const auto *end = std::get_if<EarlyEnd>(&finding.detail)) {
            return end->held;
        }
        if (const auto *after = std::get_if<EntriesAfter>(&finding.detail)) {
            return after->atLeast ? std::nullopt : std::optional<int>(entries + after->count);
        }
    }
    return reading.complete ? std::optional<int>(entries) : std::nullopt;
}

// The bytes as numbers (digits, with a sign before them), runs of white
// space, and other bytes one at a time.
struct Lexeme {
    enum class What { number, space, other };
    What what;
    std::size_t from;
    std::size_t to;
};

int byteAt(const std::string &bytes, std::size_t i)
{
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : -1;
}

// The lexemes of the bytes from `from`, which must be where one starts,
// until one starts past `until`.
std::vector<Lexeme> lexemesOf(const std::string &bytes, std::size_t from = 0,
                              std::size_t until = std::string::npos)
{
    std::vector<Lexeme> lexemes;
    for (std::size_t i = from; i < bytes.size() && i <= until;) {
        const int byte = byteAt(bytes, i);
        std::size_t end = i + 1;
        Lexeme::What what = Lexeme::What::other;
        if (isDigit(byte) || ((byte == '-' || byte == '+') && isDigit(byteAt(bytes, i + 1)))) {
            what = Lexeme::What::number;
            while (isDigit(byteAt(bytes, end))) {
                ++end;
            }
        } else if (isSpace(byte)) {
            what = Lexeme::What::space;
            while (isSpace(byteAt(bytes, end))) {
                ++end;
            }
        }
        lexemes.push_back({what, i, end});
        i = end;
    }
    return lexemes;
}

// The lexemes around an offset, as those of all the bytes have them: from
// a byte that ends one, some way before it, to some way after it.
std::vector<Lexeme> lexemesAround(const std::string &bytes, std::size_t offset)
{
    constexpr std::size_t reach = 64;
    std::size_t from = offset > reach ? offset - reach : 0;
    while (from > 0 && (isDigit(bytes[from - 1]) || isSpace(bytes[from - 1]) ||
                        bytes[from - 1] == '-' || bytes[from - 1] == '+')) {
        --from;
    }
    return lexemesOf(bytes, from, offset + 4 * reach);
}

// The value of a number's digits as written, up to a size that tells
// whether it is a printable code.
std::int64_t valueOf(const std::string &digits)
{
    std::int64_t value = 0;
    for (const char c : digits) {
        if (isDigit(c)) {
            value = std::min<std::int64_t>(value * 10 + (c - '0'), 1000);
        }
    }
    return digits.front() == '-' ? -value : value;
}

// Whether a digit typed after the number would make it a printable code.
bool aDigitMakesItPrintable(const std::string &number)
{
    const std::int64_t tens = valueOf(number) * 10;
    return tens + 9 >= ' ' && tens <= '~';
}

// The offset of each line's start, line 1 first.
std::vector<std::size_t> lineStartsOf(const std::string &bytes)
{
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

// The line, from 0, that the offset is on.
std::size_t lineIndexOf(const std::vector<std::size_t> &starts, std::size_t offset)
{
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) -
                                    starts.begin()) -
           1;
}

Position positionOf(const std::vector<std::size_t> &starts, std::size_t offset)
{
    const std::size_t line = lineIndexOf(starts, offset);
    return {line + 1, offset - starts[line] + 1, offset};
}

// How many numbers start on each line, from line 1.
std::vector<int> numbersPerLine(const std::string &bytes)
{
    const std::vector<std::size_t> starts = lineStartsOf(bytes);
    std::vector<int> counts(starts.size(), 0);
    for (const Lexeme &lexeme : lexemesOf(bytes)) {
        if (lexeme.what == Lexeme::What::number) {
            ++counts[lineIndexOf(starts, lexeme.from)];
        }
    }
    return counts;
}

// The count of numbers that most lines that hold any hold, where three
// lines or more hold it; else 0.
int usualCount(const std::vector<int> &perLine)
{
    std::vector<int> held;
    std::copy_if(perLine.begin(), perLine.end(), std::back_inserter(held),
                 [](int n) { return n > 0; });
    int usual = 0;
    long most = 0;
    for (const int n : held) {
        const long lines = std::count(held.begin(), held.end(), n);
        if (lines > most) {
            most = lines;
            usual = n;
        }
    }
    return most >= 3 ? usual : 0;
}

// The lines that hold numbers but not the usual count of them, the last
// such line left out, as a layout may end on a short one.
long oddLines(const std::vector<int> &perLine, int usual)
{
    const auto last = std::find_if(perLine.rbegin(), perLine.rend(), [](int n) { return n > 0; });
    const auto end = last == perLine.rend() ? perLine.begin() : std::prev(last.base());
    return std::count_if(perLine.begin(), end, [usual](int n) { return n > 0 && n != usual; });
}

// An edit of the bytes, by offset.
struct Change {
    std::size_t from;
    std::size_t to;
    std::string was;
    std::string text;
};

std::string applied(const std::string &bytes, const Change &edit)
{
    return bytes.substr(0, edit.from) + edit.text + bytes.substr(edit.to);
}

// A slip that one edit would mend.
struct Candidate {
    Kind kind;
    Change edit;
    int numbers;  // that the edit adds to the file (+1) or takes from it (-1)
};

// Just past the number that starts at `offset`, or after it, where digits
// there that go on from digits before it are the end of a number, not the
// start of one; or the end of the bytes.
std::size_t pastNextNumber(const std::string &bytes, std::size_t offset)
{
    std::size_t at = offset;
    if (at > 0 && isDigit(byteAt(bytes, at - 1))) {
        while (isDigit(byteAt(bytes, at))) {
            ++at;
        }
    }
    while (at < bytes.size() && !isDigit(byteAt(bytes, at))) {
        ++at;
    }
    while (isDigit(byteAt(bytes, at))) {
        ++at;
    }
    return at;
}

// The most bytes that the readings of mended copies may take in all, so
// that a file of a great many findings is told in a bounded time.
constexpr std::size_t readingBudget = std::size_t{64} << 20;

class Diagnosis {
public:
    explicit Diagnosis(const Reading &reading)
        : original_(reading), bytes_(reading.bytes), now_(reading),
          starts_(lineStartsOf(reading.bytes)), explained_(reading.findings.size(), false),
          fixes_(reading.findings.size())
    {
    }

    std::vector<Finding> run()
    {
        std::uint64_t from = 0;
        while (const std::optional<std::size_t> target = nextTarget(from)) {
            const Finding &finding = now_.findings[*target];
            if (!mendAt(*target)) {
                if (stops(finding.kind())) {
                    break;
                }
                from = finding.at.offset + 1;
            }
        }
        countSlips();
        // At one place, what the reading found comes before the slip, and
        // slips come in the order they were told.
        std::vector<Finding> told;
        for (std::size_t i = 0; i < original_.findings.size(); ++i) {
            if (!explained_[i]) {
                told.push_back(original_.findings[i]);
                told.back().fix = fixes_[i];
            }
        }
        told.insert(told.end(), slips_.begin(), slips_.end());
        std::vector<std::size_t> order(told.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&told](std::size_t a, std::size_t b) {
            return told[a].at < told[b].at || (!(told[b].at < told[a].at) && a < b);
        });
        std::vector<Finding> report;
        report.reserve(told.size());
        for (const std::size_t i : order) {
            report.push_back(std::move(told[i]));
        }
        return report;
    }

private:
    // The reading's own finding that a finding of the file as it is now
    // is: of a place, the one of its kind at its place in the file as read;
    // of the count, the one of its kind. Nothing for one that the reading
    // did not find, past a place where it stopped.
    [[nodiscard]] std::optional<std::size_t> own(const Finding &finding) const
    {
        const Kind kind = finding.kind();
        const bool local = isLocal(kind);
        const std::size_t at = originalOffset(static_cast<std::size_t>(finding.at.offset));
        for (std::size_t i = 0; i < original_.findings.size(); ++i) {
            const Finding &there = original_.findings[i];
            if ((!local || there.at.offset == at) && there.kind() == kind) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The reading's own findings of a place, not explained yet, from `from`
    // up to `to` in the file as read.
    [[nodiscard]] std::vector<std::size_t> ownBetween(std::size_t from, std::size_t to) const
    {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < original_.findings.size(); ++i) {
            const Finding &there = original_.findings[i];
            if (!explained_[i] && isLocal(there.kind()) && there.at.offset >= from &&
                there.at.offset < to) {
                found.push_back(i);
            }
        }
        return found;
    }

    // The first finding of the file as it is now, at `from` or after it,
    // that is the reading's own, about a place, and not explained yet.
    [[nodiscard]] std::optional<std::size_t> nextTarget(std::uint64_t from) const
    {
        for (std::size_t i = 0; i < now_.findings.size(); ++i) {
            const Finding &finding = now_.findings[i];
            if (!isLocal(finding.kind()) || finding.at.offset < from) {
                continue;
            }
            if (const std::optional<std::size_t> mine = own(finding); mine && !explained_[*mine]) {
                return i;
            }
        }
        return std::nullopt;
    }

    // The edits that would mend a slip about the finding at `offset`: of the
    // bytes from the number before it to the number after it.
    [[nodiscard]] std::vector<Candidate> candidatesAt(std::uint64_t offset) const
    {
        const std::vector<Lexeme> lexemes = lexemesAround(bytes_, static_cast<std::size_t>(offset));
        if (lexemes.empty()) {
            return {};
        }
        std::size_t at = 0;
        while (at + 1 < lexemes.size() && lexemes[at].to <= offset) {
            ++at;
        }
        std::size_t first = at;
        while (first > 0 && at - first < 3 && lexemes[first].what != Lexeme::What::number) {
            --first;
        }
        std::size_t last = at;
        while (last + 1 < lexemes.size() && last - at < 6 &&
               !(last > at && lexemes[last].what == Lexeme::What::number)) {
            ++last;
        }
        const std::size_t floor =
            edits_.empty() ? 0 : edits_.back().from + edits_.back().text.size();
        std::vector<Candidate> candidates;
        for (std::size_t i = first; i <= last; ++i) {
            if (lexemes[i].from >= floor) {
                addCandidates(lexemes, i, candidates);
            }
        }
        return candidates;
    }

    [[nodiscard]] std::string text(const Lexeme &lexeme) const
    {
        return bytes_.substr(lexeme.from, lexeme.to - lexeme.from);
    }

    void addCandidates(const std::vector<Lexeme> &lexemes, std::size_t i,
                       std::vector<Candidate> &candidates) const
    {
        const Lexeme &lexeme = lexemes[i];
        const auto isNumber = [&lexemes](std::size_t k) {
            return k < lexemes.size() && lexemes[k].what == Lexeme::What::number;
        };
        // The lexemes beside it, and the nearest ones beside it that are not
        // white space.
        const bool numberBefore = i > 0 && isNumber(i - 1);
        const bool numberAfter = isNumber(i + 1);
        std::size_t before = i;
        while (before > 0 && lexemes[before - 1].what == Lexeme::What::space) {
            --before;
        }
        std::size_t after = i + 1;
        while (after < lexemes.size() && lexemes[after].what == Lexeme::What::space) {
            ++after;
        }
        const bool solidNumberBefore = before > 0 && isNumber(before - 1);
        const bool solidNumberAfter = isNumber(after);
        const std::string written = text(lexeme);
        const Change deleted{lexeme.from, lexeme.to, written, ""};
        const Change madeAComma{lexeme.from, lexeme.to, written, ","};
        switch (lexeme.what) {
        case Lexeme::What::number: {
            // Two printable codes run together.
            const std::size_t sign = isDigit(written.front()) ? 0 : 1;
            for (std::size_t split = sign + 2; split + 2 <= written.size(); ++split) {
                if (isPrintable(valueOf(written.substr(0, split))) &&
                    isPrintable(valueOf(written.substr(split)))) {
                    candidates.push_back({Kind::commaLeftOut,
                                          {lexeme.from + split, lexeme.from + split, "", ","},
                                          1});
                }
            }
            break;
        }
        case Lexeme::What::space:
            if (numberBefore && numberAfter) {
                const std::string firstPart = text(lexemes[i - 1]);
                const std::string secondPart = text(lexemes[i + 1]);
                const bool bothPrintable =
                    isPrintable(valueOf(firstPart)) && isPrintable(valueOf(secondPart));
                if (isPrintable(valueOf(firstPart + secondPart))) {
                    candidates.push_back({Kind::spaceInNumber, deleted, -1});
                }
                // A space or a tab first, as at the end of a line, is the
                // comma mistyped; else the comma was left out.
                if (bothPrintable) {
                    const bool typedForIt = written.front() == ' ' || written.front() == '\t';
                    candidates.push_back({Kind::commaLeftOut,
                                          typedForIt ? Change{lexeme.from, lexeme.from + 1,
                                                              written.substr(0, 1), ","}
                                                     : Change{lexeme.from, lexeme.from, "", ","},
                                          0});
                }
            }
            break;
        case Lexeme::What::other:
            if (written == ",") {
                if (before > 0 && text(lexemes[before - 1]) == ",") {
                    candidates.push_back({Kind::secondCommaTyped, deleted, 0});
                }
                break;
            }
            if (numberBefore || numberAfter) {
                candidates.push_back(
                    {Kind::strayByte, deleted, numberBefore && numberAfter ? -1 : 0});
            }
            if (solidNumberBefore && solidNumberAfter) {
                candidates.push_back({Kind::separatorForComma, madeAComma, 0});
            }
            break;
        }
    }

    // Whether the mended copy reads with no finding of a place from the
    // finding, or the edit, through the number after the edit: the
    // separator after that one is the next entry's to tell. Only the bytes
    // up to there are read.
    [[nodiscard]] bool readsWell(const Candidate &candidate, const Finding &finding,
                                 const std::string &mended)
    {
        // From the number before the edit, where a finding of the comma
        // after it would stand, or from the finding to mend when that comes
        // first, through the number after the edit.
        const Change &edit = candidate.edit;
        const std::size_t from =
            std::min(numberBefore(edit.from), static_cast<std::size_t>(finding.at.offset));
        const std::size_t through = windowEnd(edit, finding, mended);
        // The bytes read go a byte further, so that the number there ends.
        const bool toTheEnd = through + 1 >= mended.size();
        if (toTheEnd && !now_.complete) {
            return false;
        }
        spent_ += through;
        const Reading reading = read(mended.substr(0, through + 1), toTheEnd, from);
        // At the end of the file, where nothing follows to bear the edit
        // out, the end must come right too, or as the file had it.
        const auto had = [this](const Finding &found, bool sameOffset) {
            return std::any_of(now_.findings.begin(), now_.findings.end(),
                               [&found, sameOffset](const Finding &there) {
                                   return there.kind() == found.kind() &&
                                          (!sameOffset || there.at.offset == found.at.offset);
                               });
        };
        return std::none_of(
            reading.findings.begin(), reading.findings.end(), [&](const Finding &found) {
                // Of the end: inside the window, or where the bytes read
                // end with the file.
                if (!isLocal(found.kind())) {
                    return found.at.offset < through || (toTheEnd && !had(found, false));
                }
                // Before the finding, what the file had there
                // stands as it was.
                return found.at.offset >= from && found.at.offset < through &&
                       !(found.at.offset < finding.at.offset && had(found, true));
            });
    }

    // Where the window that an edit must read well in ends, in the mended
    // copy: past the number after the edit, and past the number after the
    // finding to mend, which it holds too.
    [[nodiscard]] static std::size_t windowEnd(const Change &edit, const Finding &finding,
                                               const std::string &mended)
    {
        const auto target = static_cast<std::size_t>(finding.at.offset);
        const std::size_t moved =
            target >= edit.to ? target + edit.text.size() - (edit.to - edit.from) : target;
        return std::max(pastNextNumber(mended, edit.from), pastNextNumber(mended, moved));
    }

    // How far the edit's bytes stand from the finding's place.
    [[nodiscard]] static std::size_t distance(const Change &edit, const Finding &finding)
    {
        const auto at = static_cast<std::size_t>(finding.at.offset);
        return at < edit.from ? edit.from - at : at >= edit.to ? at - edit.to + 1 : 0;
    }

    // Where the number before this offset starts, or 0.
    [[nodiscard]] std::size_t numberBefore(std::size_t offset) const
    {
        std::size_t at = std::min(offset, bytes_.size());
        while (at > 0 && !isDigit(byteAt(bytes_, at - 1))) {
            --at;
        }
        return digitsAround(at, at).first;
    }

    // Whether an entry more or fewer is what the file asks for: the file
    // then reads with no finding at all, or its count of entries, or the
    // count of the edit's line against the others', comes right.
    [[nodiscard]] bool countBearsOut(const Candidate &candidate, const std::string &mended,
                                     const Reading &reading) const
    {
        if (reading.findings.empty() && reading.complete) {
            return true;
        }
        const std::optional<int> was = entriesIn(now_);
        const std::optional<int> is = entriesIn(reading);
        if (was && is && std::abs(*is - entries) < std::abs(*was - entries)) {
            return true;
        }
        const std::vector<int> perLine = numbersPerLine(mended);
        const int usual = usualCount(perLine);
        const std::size_t line = lineIndexOf(lineStartsOf(mended), candidate.edit.from);
        return usual > 0 && perLine[line] == usual &&
               oddLines(perLine, usual) < oddLines(numbersPerLine(bytes_), usual);
    }

    // Tries the edits that would mend a slip at the target finding, and
    // takes the one that the file bears out, where there is one and where
    // all that it bears out come to the same bytes.
    bool mendAt(std::size_t target)
    {
        const Finding finding = now_.findings[target];
        std::optional<Candidate> taken;
        std::string takenBytes;
        std::optional<Reading> takenReading;
        for (const Candidate &candidate : candidatesAt(finding.at.offset)) {
            if (spent_ > readingBudget) {
                return false;
            }
            std::string mended = applied(bytes_, candidate.edit);
            if (!readsWell(candidate, finding, mended)) {
                continue;
            }
            std::optional<Reading> reading;
            if (candidate.numbers != 0) {
                spent_ += mended.size();
                reading = read(mended, now_.complete);
                if (!countBearsOut(candidate, mended, *reading)) {
                    continue;
                }
            }
            if (taken && mended != takenBytes) {
                return unsureStrayByte(target);
            }
            if (!taken) {
                taken = candidate;
                takenBytes = std::move(mended);
                takenReading = std::move(reading);
            }
        }
        if (!taken) {
            return unsureStrayByte(target);
        }
        // Of the edits that come to the same bytes, such as deleting either
        // of two bytes alike, the one nearest the finding is told.
        Candidate told = *taken;
        for (const Candidate &candidate : candidatesAt(finding.at.offset)) {
            if (candidate.kind == told.kind &&
                distance(candidate.edit, finding) < distance(told.edit, finding) &&
                applied(bytes_, candidate.edit) == takenBytes) {
                told = candidate;
            }
        }
        if (!takenReading) {
            spent_ += takenBytes.size();
            takenReading = read(takenBytes, now_.complete);
        }
        take(*taken, told, target, std::move(takenBytes), std::move(*takenReading));
        return true;
    }

    // Makes the edit, and the slip's one finding of all that it explains:
    // the reading's own findings of a place from the target finding up to
    // the end of the number after the edit, which the mended copy reads
    // well; and those of the count that the mended reading no longer has,
    // where it reads to the end. The window is that of the edit that
    // read well, the slip's place that of the edit told.
    void take(const Candidate &candidate, const Candidate &told, std::size_t target,
              std::string mended, Reading reading)
    {
        const Change &edit = candidate.edit;
        // The end of the window, in the bytes as they are now.
        const std::size_t past = windowEnd(edit, now_.findings[target], mended);
        const std::size_t through = past >= edit.from + edit.text.size()
                                        ? past - edit.text.size() + (edit.to - edit.from)
                                        : edit.to;
        const auto from = static_cast<std::size_t>(
            std::min<std::uint64_t>(now_.findings[target].at.offset, edit.from));
        std::vector<std::size_t> explained =
            ownBetween(originalOffset(from), originalOffset(through));
        const bool stopped = std::any_of(reading.findings.begin(), reading.findings.end(),
                                         [](const Finding &found) { return stops(found.kind()); });
        // Those of the count are the file's as read, which earlier mends may
        // have turned into others.
        for (std::size_t i = 0; i < original_.findings.size() && !stopped; ++i) {
            const Kind kind = original_.findings[i].kind();
            if (isLocal(kind) || explained_[i]) {
                continue;
            }
            // One of the end of the file is gone only where no other takes
            // its place: mending a slip can turn text after the last entry
            // into entries after it.
            const bool gone = std::none_of(
                reading.findings.begin(), reading.findings.end(), [kind](const Finding &there) {
                    const Kind thereKind = there.kind();
                    return thereKind == kind || (tellsTheEnd(thereKind) && tellsTheEnd(kind));
                });
            if (gone) {
                explained.push_back(i);
            }
        }
        // A byte whose edit could not be told for the findings before, but
        // can for those after, is one slip; with no fix where deleting it
        // leaves one of the findings before.
        const Change &fix = told.edit;
        Candidate slip = told;
        bool sure = true;
        if (unsure_ && fix.text.empty() && fix.from == unsure_->byte && fix.to == fix.from + 1) {
            edits_.push_back(fix);
            for (const Finding &left : reading.findings) {
                const std::optional<std::size_t> mine = own(left);
                sure = sure && !(mine && std::count(unsure_->explained.begin(),
                                                    unsure_->explained.end(), *mine) != 0);
            }
            edits_.pop_back();
            explained.insert(explained.end(), unsure_->explained.begin(), unsure_->explained.end());
            slips_.pop_back();
            slip.numbers = sure ? slip.numbers : 0;
        }
        unsure_.reset();
        slips_.push_back(slipFinding(
            slip, sure ? std::optional<Edit>(originalEdit(fix)) : std::nullopt, explained));
        edits_.push_back(fix);
        bytes_ = std::move(mended);
        now_ = std::move(reading);
    }

    // Where no edit is borne out, a byte typed beside the digits of a
    // number is still one slip, with no fix: the findings of its entry, from
    // the number before it where it stands inside the digits, or from itself,
    // to the comma after it, are its.
    bool unsureStrayByte(std::size_t target)
    {
        const std::uint64_t offset = now_.findings[target].at.offset;
        const std::vector<Lexeme> lexemes = lexemesAround(bytes_, static_cast<std::size_t>(offset));
        for (std::size_t i = 0; i < lexemes.size(); ++i) {
            const Lexeme &lexeme = lexemes[i];
            const bool numberBefore = i > 0 && lexemes[i - 1].what == Lexeme::What::number;
            const bool numberAfter =
                i + 1 < lexemes.size() && lexemes[i + 1].what == Lexeme::What::number;
            // The number before is the byte's where the byte splits it from
            // the number after, or may have been typed for its last digit.
            const bool takesTheNumberBefore =
                numberBefore && (numberAfter || aDigitMakesItPrintable(text(lexemes[i - 1])));
            // Its digits: a sign before them may be a separator of its own.
            const std::size_t start =
                takesTheNumberBefore
                    ? lexemes[i - 1].from + (isDigit(byteAt(bytes_, lexemes[i - 1].from)) ? 0 : 1)
                    : lexeme.from;
            if (lexeme.what != Lexeme::What::other || bytes_[lexeme.from] == ',' ||
                !(numberBefore || numberAfter) || start > offset || lexeme.to + 1 < offset) {
                continue;
            }
            // Its entry: to the end of the number after it, or of the byte,
            // and the comma after that, where asciiflip may find no number.
            std::size_t next = numberAfter ? i + 2 : i + 1;
            while (next < lexemes.size() && lexemes[next].what == Lexeme::What::space) {
                ++next;
            }
            const bool comma = next < lexemes.size() && text(lexemes[next]) == ",";
            const std::size_t end = comma         ? lexemes[next].to
                                    : numberAfter ? lexemes[i + 1].to
                                                  : lexeme.to;
            // The target finding is among them, or the byte is no slip of it.
            if (offset >= end) {
                continue;
            }
            const std::vector<std::size_t> explained =
                ownBetween(originalOffset(start), originalOffset(end));
            // Which edit it takes cannot be told, so neither can the shift.
            const Candidate candidate{
                Kind::strayByte, {lexeme.from, lexeme.to, text(lexeme), ""}, 0};
            Finding slip = slipFinding(candidate, std::nullopt, explained);
            slips_.push_back(std::move(slip));
            unsure_ = Unsure{lexeme.from, explained};
            return false;
        }
        return false;
    }

    // The bytes [from, to) with the digits that touch them, and a sign
    // before those: where they start and end.
    [[nodiscard]] std::pair<std::size_t, std::size_t> digitsAround(std::size_t from,
                                                                   std::size_t to) const
    {
        while (from > 0 && isDigit(byteAt(bytes_, from - 1))) {
            --from;
        }
        if (from > 0 && (bytes_[from - 1] == '-' || bytes_[from - 1] == '+')) {
            --from;
        }
        const int next = byteAt(bytes_, to);
        if ((next == '-' || next == '+') && isDigit(byteAt(bytes_, to + 1)) &&
            !isDigit(byteAt(bytes_, to - 1))) {
            ++to;
        }
        while (isDigit(byteAt(bytes_, to))) {
            ++to;
        }
        return {from, to};
    }

    // The offset in the file as read of an offset in the file as mended.
    [[nodiscard]] std::size_t originalOffset(std::size_t offset) const
    {
        for (auto edit = edits_.rbegin(); edit != edits_.rend(); ++edit) {
            const std::size_t end = edit->from + edit->text.size();
            if (offset >= end) {
                offset = offset - end + edit->to;
            } else if (offset > edit->from) {
                offset = edit->from;
            }
        }
        return offset;
    }

    // An edit of the bytes as mended so far, as an edit of the file as read.
    [[nodiscard]] Edit originalEdit(const Change &edit) const
    {
        const std::size_t from = originalOffset(edit.from);
        const std::size_t to = originalOffset(edit.to);
        return {positionOf(starts_, from), positionOf(starts_, to), edit.was, edit.text};
    }

    // An edit of the file as read.
    [[nodiscard]] Edit editOf(std::size_t from, std::size_t to, std::string text) const
    {
        return {positionOf(starts_, from), positionOf(starts_, to),
                original_.bytes.substr(from, to - from), std::move(text)};
    }

    // What the reading's findings that a slip explains tell of it.
    [[nodiscard]] Effect effectOf(const std::vector<std::size_t> &explained, int shift) const
    {
        Effect effect;
        effect.shift = shift;
        for (const std::size_t i : explained) {
            const Finding &finding = original_.findings[i];
            if (std::holds_alternative<NoNumber>(finding.detail)) {
                effect.stoppedAt = finding.entry;
            } else if (const auto *code = std::get_if<Code>(&finding.detail)) {
                if (isBeyondInt(code->value)) {
                    effect.stoppedAt = finding.entry;
                    effect.stopByte = lowByte(code->value);
                } else {
                    effect.codes.push_back(code->value);
                }
            } else if (const auto *line = std::get_if<LineOfASlip>(&finding.detail)) {
                effect.line = line->line;
                effect.inLine = line->entries;
                effect.usual = line->usual;
            } else if (const auto *end = std::get_if<EarlyEnd>(&finding.detail)) {
                effect.inFile = end->held;
            } else if (const auto *more = std::get_if<EntriesAfter>(&finding.detail)) {
                effect.inFile = entries + more->count;
            }
        }
        return effect;
    }

    // The one finding of a slip, at the edit's place in the file as read.
    Finding slipFinding(const Candidate &candidate, std::optional<Edit> fix,
                        const std::vector<std::size_t> &explained)
    {
        int entry = entries;
        int lastEntry = 1;
        for (const std::size_t i : explained) {
            explained_[i] = true;
            if (isLocal(original_.findings[i].kind())) {
                entry = std::min(entry, original_.findings[i].entry);
                lastEntry = std::max(lastEntry, original_.findings[i].lastEntry);
            }
        }
        lastEntry = std::max(entry, lastEntry);
        const Effect effect = effectOf(explained, -candidate.numbers);
        const Change &edit = candidate.edit;
        Detail detail;
        switch (candidate.kind) {
        case Kind::strayByte: {
            const auto [start, end] = digitsAround(edit.from, edit.to);
            detail = StrayByte{static_cast<unsigned char>(edit.was.front()),
                               bytes_.substr(start, end - start), start == edit.from,
                               end == edit.to, effect};
            break;
        }
        case Kind::spaceInNumber: {
            const auto [start, end] = digitsAround(edit.from, edit.to);
            detail = SpaceInNumber{edit.was, bytes_.substr(start, edit.from - start),
                                   bytes_.substr(edit.to, end - edit.to), effect};
            break;
        }
        case Kind::commaLeftOut: {
            // The white space between the two numbers, if any, follows the
            // edit, or is what it makes a comma.
            const std::size_t start = digitsAround(edit.from, edit.from).first;
            std::size_t second = edit.to;
            while (isSpace(byteAt(bytes_, second))) {
                ++second;
            }
            const std::size_t end = digitsAround(second, second).second;
            const int space = !edit.was.empty()  ? static_cast<unsigned char>(edit.was.front())
                              : second > edit.to ? byteAt(bytes_, edit.to)
                                                 : 0;
            detail = CommaLeftOut{bytes_.substr(start, edit.from - start),
                                  bytes_.substr(second, end - second), space, effect};
            break;
        }
        case Kind::separatorForComma: {
            std::size_t before = edit.from;
            while (before > 0 && isSpace(byteAt(bytes_, before - 1))) {
                --before;
            }
            const auto [start, end] = digitsAround(before, before);
            detail = SeparatorForComma{static_cast<unsigned char>(edit.was.front()),
                                       bytes_.substr(start, end - start), effect};
            break;
        }
        default:
            detail = SecondCommaTyped{effect};
            break;
        }
        return {positionOf(starts_, originalOffset(edit.from)), entry, lastEntry, detail,
                std::move(fix)};
    }

    // The slips that only the count of entries tells, once those of
    // places are mended: an entry in a line, a whole line, what follows the
    // last entry, and the end of the file inside an entry.
    void countSlips()
    {
        std::optional<std::size_t> early;
        std::optional<std::size_t> after;
        std::optional<std::size_t> textAfter;
        std::optional<std::size_t> line;
        for (const Finding &finding : now_.findings) {
            const std::optional<std::size_t> mine = own(finding);
            if (!mine || explained_[*mine]) {
                continue;
            }
            const std::size_t own = *mine;
            switch (finding.kind()) {
            case Kind::endsEarly:
                early = own;
                break;
            case Kind::entriesAfter:
                after = own;
                break;
            case Kind::textAfter:
                textAfter = own;
                break;
            case Kind::lineOfASlip:
                line = own;
                break;
            default:
                break;
            }
        }
        const auto detailOf = [this](std::optional<std::size_t> i) {
            return i ? &original_.findings[*i].detail : nullptr;
        };
        const auto *end = early ? std::get_if<EarlyEnd>(detailOf(early)) : nullptr;
        const auto *more = after ? std::get_if<EntriesAfter>(detailOf(after)) : nullptr;
        const bool oneOff = (end != nullptr && end->held == entries - 1) ||
                            (more != nullptr && more->count == 1 && !more->atLeast);
        const std::optional<std::size_t> count = early ? early : after;
        if (line && oneOff && count) {
            entryInALine(*line, *count);
            return;
        }
        if (wholeLines(early, after)) {
            return;
        }
        if (textAfter && now_.complete) {
            fixTextAfter(*textAfter);
        }
        if (after && more != nullptr && !more->atLeast && now_.complete) {
            fixEntriesAfter(*after);
        }
        if (early && end != nullptr) {
            cutInsideAnEntry(*early);
        }
    }

    void entryInALine(std::size_t line, std::size_t count)
    {
        const Finding &found = original_.findings[line];
        const auto &slip = std::get<LineOfASlip>(found.detail);
        explained_[line] = true;
        explained_[count] = true;
        const int held = slip.slip == Slip::entryAdded ? entries + 1 : entries - 1;
        // Its cells are those of the whole line.
        const int last = std::min(entries, found.entry + std::max(slip.entries, slip.usual) - 1);
        slips_.push_back(
            {found.at, found.entry, last, EntryInALine{slip.line, slip.entries, slip.usual, held}});
    }

    // Every line holds the same count of entries, and the file holds one
    // line more or fewer than the picture: a line typed twice, or one more
    // or fewer, which cannot be placed.
    bool wholeLines(std::optional<std::size_t> early, std::optional<std::size_t> after)
    {
        const std::vector<int> perLine = numbersPerLine(bytes_);
        std::vector<int> held;
        std::copy_if(perLine.begin(), perLine.end(), std::back_inserter(held),
                     [](int n) { return n > 0; });
        if (held.size() < 3 ||
            std::count(held.begin(), held.end(), held.front()) != static_cast<long>(held.size())) {
            return false;
        }
        const int perEntryLine = held.front();
        const auto *end =
            early ? std::get_if<EarlyEnd>(&original_.findings[*early].detail) : nullptr;
        const auto *more =
            after ? std::get_if<EntriesAfter>(&original_.findings[*after].detail) : nullptr;
        const bool lineMore = more != nullptr && !more->atLeast && more->count == perEntryLine;
        const bool lineFewer = end != nullptr && end->held == entries - perEntryLine;
        const std::optional<std::size_t> told = lineMore ? after : early;
        if ((!lineMore && !lineFewer) || !told) {
            return false;
        }
        const std::size_t count = *told;
        explained_[count] = true;
        const Finding &found = original_.findings[count];
        const int lines = static_cast<int>(held.size());
        if (lineMore && now_.complete) {
            if (const std::optional<Finding> repeated = repeatedLine(perLine, perEntryLine)) {
                slips_.push_back(*repeated);
                return true;
            }
        }
        // Its cells are those of the last row, whose line is not read, or
        // repeats the one before.
        slips_.push_back({found.at, std::max(1, entries - perEntryLine + 1), entries,
                          LinesOff{lines, perEntryLine}});
        return true;
    }

    // In a file one line too long, the line that repeats the one before it,
    // with the fix to delete it, where deleting any line that does comes to
    // the same bytes: where all such lines follow one another.
    [[nodiscard]] std::optional<Finding> repeatedLine(const std::vector<int> &perLine,
                                                      int perEntryLine) const
    {
        const std::vector<std::size_t> starts = lineStartsOf(bytes_);
        const auto lineText = [this, &starts](std::size_t i) {
            const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : bytes_.size();
            return bytes_.substr(starts[i], end - starts[i]);
        };
        std::vector<std::size_t> repeats;
        for (std::size_t i = 1; i < starts.size(); ++i) {
            if (perLine[i] > 0 && lineText(i) == lineText(i - 1)) {
                repeats.push_back(i);
            }
        }
        if (repeats.empty() || repeats.back() - repeats.front() + 1 != repeats.size() ||
            lineText(repeats.front()).back() != '\n') {
            return std::nullopt;
        }
        const std::size_t line = repeats.front();
        int entry = 1;
        for (std::size_t i = 0; i < line; ++i) {
            entry += perLine[i];
        }
        entry = std::min(entry, entries);
        const std::size_t from = originalOffset(starts[line]);
        const std::size_t to = originalOffset(starts[line + 1]);
        return Finding{positionOf(starts_, from), entry,
                       std::min(entries, entry + perEntryLine - 1), LineRepeated{line + 1},
                       editOf(from, to, "")};
    }

    // The text after the last entry deleted: on lines of its own, those
    // lines; else the text, to its last byte that is not white space. A
    // lone byte in the place of the last entry's comma is made a comma, and
    // one before that comma deleted.
    void fixTextAfter(std::size_t text)
    {
        const std::string &bytes = original_.bytes;
        const auto from = static_cast<std::size_t>(original_.findings[text].at.offset);
        const std::size_t last = bytes.find_last_not_of(" \t\n\v\f\r");
        const int byte = byteAt(bytes, from);
        const bool punctuation = isPrintable(byte) && byte != ' ' && !isDigit(byte) &&
                                 !((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
        const bool afterTheDigits = from > 0 && isDigit(byteAt(bytes, from - 1));
        if (afterTheDigits && last == from && punctuation) {
            fixes_[text] = editOf(from, from + 1, ",");
            return;
        }
        // A byte typed between the last entry and its comma.
        if (afterTheDigits && last == from + 1 && byteAt(bytes, last) == ',') {
            fixes_[text] = editOf(from, from + 1, "");
            return;
        }
        const std::size_t lineStart = bytes.rfind('\n', from == 0 ? 0 : from - 1);
        const bool ownLine = lineStart != std::string::npos &&
                             bytes.find_first_not_of(" \t\v\f\r", lineStart + 1) == from;
        fixes_[text] =
            ownLine ? editOf(lineStart + 1, bytes.size(), "") : editOf(from, last + 1, "");
    }

    // Entries after the last one, on lines of their own: deleted, with the
    // lines that hold them.
    void fixEntriesAfter(std::size_t after)
    {
        const std::string &bytes = original_.bytes;
        const std::size_t first = static_cast<std::size_t>(original_.findings[after].at.offset);
        const std::size_t lineStart = bytes.rfind('\n', first == 0 ? 0 : first - 1);
        // The last entry, with its comma, stands on a line before them.
        if (lineStart == std::string::npos ||
            !std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(lineStart) + 1,
                         bytes.begin() + static_cast<std::ptrdiff_t>(first),
                         [](char c) { return isSpace(c); })) {
            return;
        }
        fixes_[after] = editOf(lineStart + 1, bytes.size(), "");
    }

    // A file that ends in the digits of an entry, with nothing after them
    // but white space, whose code is not printable: cut inside that entry.
    void cutInsideAnEntry(std::size_t early)
    {
        const std::string &bytes = original_.bytes;
        const auto last =
            std::find_if(bytes.rbegin(), bytes.rend(), [](char c) { return !isSpace(c); });
        if (last == bytes.rend() || !isDigit(*last)) {
            return;
        }
        for (std::size_t i = 0; i < original_.findings.size(); ++i) {
            const Finding &found = original_.findings[i];
            const auto *code = std::get_if<Code>(&found.detail);
            if (code == nullptr || code->afterMissingComma || explained_[i] ||
                found.entry != std::get<EarlyEnd>(original_.findings[early].detail).held) {
                continue;
            }
            explained_[i] = true;
            explained_[early] = true;
            const Finding &end = original_.findings[early];
            slips_.push_back(
                {end.at, found.entry, entries, CutInsideAnEntry{found.entry, code->value}});
            return;
        }
    }

    const Reading &original_;
    std::string bytes_;                // the file as read, with the slips found so far mended
    Reading now_;                      // the reading of those bytes
    std::vector<std::size_t> starts_;  // of the lines of the file as read
    std::vector<bool> explained_;      // for each of the reading's own findings
    std::vector<std::optional<Edit>> fixes_;  // for each of the reading's own findings
    std::vector<Change> edits_;               // made, each in the bytes as they were then
    std::vector<Finding> slips_;
    std::size_t spent_ = 0;  // bytes read in the readings of mended copies
    // The last slip, where it is a byte whose edit could not be told.
    struct Unsure {
        std::size_t byte;
        std::vector<std::size_t> explained;
    };
    std::optional<Unsure> unsure_;
};

// The offset in the bytes before a round of edits of an offset in the
// bytes after it; the edits are in the order of the bytes, and an offset
// inside what an edit wrote is that edit's.
std::size_t beforeTheRound(const std::vector<Change> &round, std::size_t offset)
{
    std::ptrdiff_t shift = 0;  // what the edits before have added
    for (const Change &edit : round) {
        const auto from = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(edit.from) + shift);
        if (offset < from) {
            break;
        }
        if (offset < from + edit.text.size()) {
            return edit.from;
        }
        shift += static_cast<std::ptrdiff_t>(edit.text.size()) -
                 static_cast<std::ptrdiff_t>(edit.to - edit.from);
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) - shift);
}

}  // namespace

std::vector<Finding> diagnosed(const Reading &reading)
{
    if (reading.findings.empty()) {
        return {};
    }
    return Diagnosis(reading).run();
}

Mending mend(const Reading &reading)
{
    Mending mending{reading.bytes, {}, reading};
    const std::vector<std::size_t> starts = lineStartsOf(reading.bytes);
    std::vector<std::vector<Change>> rounds;  // the edits of each, in the bytes before it
    const auto asRead = [&rounds](std::size_t offset) {
        for (auto round = rounds.rbegin(); round != rounds.rend(); ++round) {
            offset = beforeTheRound(*round, offset);
        }
        return offset;
    };
    for (int round = 0; round < entries; ++round) {
        // The sure fixes, in the order of the file, but any that overlaps
        // the one before it.
        std::vector<Change> edits;
        for (const Finding &finding : mending.remaining.findings) {
            if (!finding.fix) {
                continue;
            }
            const Edit &fix = *finding.fix;
            const auto from = static_cast<std::size_t>(fix.from.offset);
            if (!edits.empty() && from < edits.back().to) {
                continue;
            }
            edits.push_back({from, static_cast<std::size_t>(fix.to.offset), fix.was, fix.text});
            Finding fixed = finding;
            fixed.at = positionOf(starts, asRead(static_cast<std::size_t>(finding.at.offset)));
            fixed.fix = Edit{positionOf(starts, asRead(from)),
                             positionOf(starts, asRead(edits.back().to)), fix.was, fix.text};
            mending.fixed.push_back(std::move(fixed));
        }
        if (edits.empty()) {
            break;
        }
        for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
            mending.bytes.replace(edit->from, edit->to - edit->from, edit->text);
        }
        rounds.push_back(std::move(edits));
        mending.remaining = read(mending.bytes, true);
        mending.remaining.findings = diagnosed(mending.remaining);
    }
    return mending;
}

}  // namespace picture
