/*
 * Turns what the reader found into text for people: a line for each finding, on request the
 * picture with the touched cells marked, and a summary by kind. writeReport drives it: reportOf
 * words each finding through messageOf, pictureOf draws the cells, the joined text goes out in one
 * write, and summaryOf is used only once that write has succeeded. The functions keep no state
 * between calls. They rely on entries that run from 1 to 882 and, for the picture, on a full set
 * of cells.
 */
#include "picture_report.hpp"

#include "picture_file.hpp"
#include "tool.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace picture {

namespace {

// The words for the findings. Each detail has its own, drawn from its
// facts and from the finding's entry and place.

std::string count(std::size_t n, const std::string &one, const std::string &many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What writing a byte that is not printable does to its line, where that is plain.
std::string effectOf(int byte)
{
    // The other bytes give an empty string, so callers append the result without a test.
    switch (byte) {
    case '\n':
        return ", which breaks the line";
    case '\r':
        return ", which takes a terminal back to the start of the line";
    case '\t':
        return ", which moves a terminal on to the next tab stop";
    default:
        return "";
    }
}

// "65 ('A')", or "10 (a line feed)".
std::string cell(int byte)
{
    return std::to_string(byte) + " (" +
           (tool::isPrintable(byte) ? tool::quote(byte) : tool::nameOf(byte)) + ")";
}

// "6:1"
std::string placeOf(Position at)
{
    return std::to_string(at.line) + ":" + std::to_string(at.column);
}

// The cells from this entry's to the last, with what they do: "this cell
// and the 877 after it are zero bytes", or "this cell is the zero byte" for
// the last.
std::string cellsFrom(int entry, const std::string &doesOne, const std::string &doMany)
{
    // Entry 5 leaves 882 - 5 = 877 cells after it. Entry 882 leaves none, which makes the subject
    // singular, so callers pass the verb in both forms.
    const int after = entries - entry;
    return after == 0 ? "this cell " + doesOne
                      : "this cell and the " + std::to_string(after) + " after it " + doMany;
}

std::string wordsFor(const Code &code, const Finding &finding)
{
    // This case has to come first: beyond an int only the sign of the value is right, so the
    // number itself must not be printed. The walk stops at such a number and repeats its cell to
    // the end, which is why the words cover every cell from this one on: 255 for a large number, 0
    // for a small one.
    if (isBeyondInt(code.value)) {
        const bool large = code.value > 0;
        return std::string(code.afterMissingComma
                               ? "what is left of the next number after the missing comma"
                               : "the number") +
               " is too " + (large ? "large" : "small") +
               " for a 32-bit int; asciiflip reads the rest of its digits, then nothing more, "
               "so " +
               cellsFrom(finding.entry, "holds ", "hold ") + cell(lowByte(code.value));
    }
    const std::string value = std::to_string(code.value);
    // In "65 12" the 1 is taken as the separator and 2 is read as the code, giving "what is left
    // of 12 after the missing comma, code 2,". The last comma closes the aside before the verb
    // that follows.
    const std::string what = code.afterMissingComma
                                 ? "what is left of " + code.wholeNumber +
                                       " after the missing comma, code " + value + ","
                                 : "code " + value;
    const int byte = lowByte(code.value);
    // 300 leaves 44, a printable comma, so naming the cell is enough. 266 leaves 10, a line feed,
    // so the words go on to say that it is written as it is and breaks the line.
    if (code.value != byte) {
        std::string words =
            what + " is outside 0 to 255; the cell holds its low 8 bits, " + cell(byte);
        if (!tool::isPrintable(byte)) {
            words += ", which asciiflip writes as it is" + effectOf(byte);
        }
        return words;
    }
    // Here the value is the byte itself and is not printable, so what remains below 0x80 is 0 to
    // 31 and 127.
    if (byte >= 0x80) {
        return what + " is not ASCII; asciiflip writes the byte as it is";
    }
    return what + " is " + tool::nameOf(byte) +
           ", not a printable character; asciiflip writes it as it is" + effectOf(byte);
}

std::string wordsFor(const OtherSeparator &separator, const Finding & /*finding*/)
{
    return "the separator is " + tool::quote(separator.byte) +
           ", not a comma; asciiflip skips it all the same";
}

// The finding stands just past the code, but the byte taken may come later, after whitespace: in
// "65 66" the finding is at 1:3 and the 6 taken is at 1:4. The second place is named only when the
// two differ.
std::string wordsFor(const MissingComma &comma, const Finding &finding)
{
    std::string taken = "no comma after the code; asciiflip takes " + tool::quote(comma.taken);
    if (comma.takenAt != finding.at) {
        taken += " at " + placeOf(comma.takenAt);
    }
    // In "65-66" the sign is taken and 66 is read. In "65- 66" whitespace parts the two, so
    // restFollows is false and the sign is not called part of a number.
    if (comma.taken == '-' || comma.taken == '+') {
        return taken + (comma.restFollows ? ", the sign of the next number, as the separator, "
                                            "and reads that number without it"
                                          : " as the separator");
    }
    if (comma.restFollows) {
        return taken + ", the first digit of the next number, as the separator, and reads the "
                       "rest of that number as the next entry";
    }
    // A lone digit was taken, as in "65 7 66": 7 is used up as the separator, and 66 lands in the
    // cell meant for 7. When no number follows, nothing is read early and that clause is left out.
    return taken + ", which is all of the next number, as the separator; that number is lost" +
           (comma.numberAfter ? ", and the rest of the file is read out of step, one cell early"
                              : "");
}

// A lone sign keeps its quoted byte and adds to it, while a second comma and a byte-order mark
// replace it with a name.
std::string wordsFor(const NoNumber &none, const Finding &finding)
{
    std::string what = tool::quote(none.byte);
    switch (none.what) {
    case NoNumber::What::byte:
        break;
    case NoNumber::What::loneSign:
        what += " with no digit after it";
        break;
    case NoNumber::What::secondComma:
        what = "a second comma";
        break;
    case NoNumber::What::byteOrderMark:
        what = "a byte-order mark";
        break;
    }
    return what + " where a number should start; asciiflip reads nothing more, so " +
           cellsFrom(finding.entry, "is the zero byte", "are zero bytes");
}

std::string wordsFor(const EarlyEnd &end, const Finding &finding)
{
    // With no entry read there is no last code to repeat, so this case needs words of its own.
    // Otherwise the finding's entry is held + 1, the first cell without a code: a file of 880
    // entries is reported at entry 881, with 1 cell after it.
    if (end.held == 0) {
        return "the file ends before the first entry; all " + std::to_string(entries) +
               " cells are zero bytes";
    }
    return "the file ends after " + std::to_string(end.held) + " of the " +
           std::to_string(entries) + " entries; " + cellsFrom(finding.entry, "repeats", "repeat") +
           " the last cell, " + cell(end.lastCode);
}

std::string wordsFor(const TextAfter & /*text*/, const Finding & /*finding*/)
{
    return "text after the last entry, which asciiflip ignores";
}

std::string wordsFor(const EntriesAfter &after, const Finding & /*finding*/)
{
    // The walk stops counting at 882 and sets atLeast only then, so a count of one is always exact
    // and the singular words never meet "at least".
    const bool one = after.count == 1;
    const std::string counted =
        after.atLeast ? "at least " + std::to_string(after.count) + " more entries"
                      : count(static_cast<std::size_t>(after.count), "more entry", "more entries");
    return counted + (one ? " follows" : " follow") +
           " the last one: " + (one ? "an entry was" : "as many were") +
           " added somewhere before, so every cell after " +
           (one ? "it shows its neighbour's code" : "them shows the code of a cell before it");
}

std::string wordsFor(const LineOfASlip &line, const Finding & /*finding*/)
{
    // The slip is never Slip::none here, since lineOfTheSlip makes no finding for it; anything but
    // entryAdded therefore means a missing entry.
    return "line " + std::to_string(line.line) + " holds " +
           count(static_cast<std::size_t>(line.entries), "entry", "entries") + ", the others " +
           std::to_string(line.usual) + ": the entry " +
           (line.slip == Slip::entryAdded ? "added" : "missing") + " is in this line";
}

// How the summary counts a kind: "1 missing comma", "2 missing commas".
struct KindName {
    Kind kind;
    const char *one;
    const char *many;
};

// Each Kind needs one row here: summaryOf looks only at these rows, so a kind without one would
// count in the total but not be named. The order of the rows settles ties. The size must match the
// rows, as a spare element would be zeroed, and so pass for a second missingComma with null names.
constexpr std::array<KindName, 11> kindNames{{
    {Kind::missingComma, "missing comma", "missing commas"},
    {Kind::leftover, "leftover of a number after a missing comma",
     "leftovers of numbers after missing commas"},
    {Kind::unprintable, "code that is not a printable character",
     "codes that are not printable characters"},
    {Kind::outsideAByte, "code outside 0 to 255", "codes outside 0 to 255"},
    {Kind::otherSeparator, "separator that is not a comma", "separators that are not commas"},
    {Kind::noNumber, "place with no number", "places with no number"},
    {Kind::beyondInt, "number beyond a 32-bit int", "numbers beyond a 32-bit int"},
    {Kind::endsEarly, "early end of the file", "early ends of the file"},
    {Kind::textAfter, "text after the last entry", "texts after the last entry"},
    {Kind::entriesAfter, "count of entries after the last one",
     "counts of entries after the last one"},
    {Kind::lineOfASlip, "line with an entry more or fewer than the others",
     "lines with an entry more or fewer than the others"},
}};

// Starts a cell's or a place's look on a terminal, and ends it.
const char *const reverseVideo = "\x1b[7m";
const char *const bold = "\x1b[1m";
// Resets every attribute, so it ends reverse video and bold alike.
const char *const plain = "\x1b[m";

// Which of the 882 cells the findings touch.
std::vector<bool> markedCells(const std::vector<Finding> &findings)
{
    std::vector<bool> marked(entries, false);
    for (const Finding &finding : findings) {
        // The range includes both ends: a missing comma at entry 5 marks cells 5 and 6. Findings
        // may overlap, and a cell marked twice is simply marked.
        for (int entry = finding.entry; entry <= finding.lastEntry; ++entry) {
            marked.at(static_cast<std::size_t>(entry - 1)) = true;
        }
    }
    return marked;
}

}  // namespace

// The type of the detail picks the wordsFor overload, so a new alternative in Detail does not
// compile until it has one. The text has no line end; reportOf adds it.
std::string messageOf(const Finding &finding)
{
    return std::visit([&finding](const auto &facts) { return wordsFor(facts, finding); },
                      finding.detail);
}

std::string reportOf(const std::string &fileName, const std::vector<Finding> &findings, bool colour)
{
    std::string report;
    for (const Finding &finding : findings) {
        const std::string place = fileName + ":" + placeOf(finding.at) + ":";
        // Entry 246 is row 6, column 1: 245 / 49 + 1 and 245 % 49 + 1.
        const Cell at = cellOf(finding.entry);
        report += (colour ? bold + place + plain : place) + " entry " +
                  std::to_string(finding.entry) + " (row " + std::to_string(at.row) + ", column " +
                  std::to_string(at.column) + "): " + messageOf(finding) + "\n";
    }
    return report;
}

// Kinds found as often are named in the order of kindNames.
std::string summaryOf(const std::vector<Finding> &findings)
{
    struct Count {
        std::size_t n;
        // The index in kindNames, which both breaks ties and finds the names again after the sort.
        std::size_t order;
    };
    std::vector<Count> counts;
    for (std::size_t i = 0; i < kindNames.size(); ++i) {
        const Kind kind = kindNames.at(i).kind;
        const auto n = static_cast<std::size_t>(
            std::count_if(findings.begin(), findings.end(),
                          [kind](const Finding &finding) { return finding.kind() == kind; }));
        if (n > 0) {
            counts.push_back({n, i});
        }
    }
    // std::sort may reorder equal elements, but no two counts share an order, so the result is
    // fixed. Two missing commas, one leftover and two unprintable codes come out as missing
    // commas, unprintable codes, leftover.
    std::sort(counts.begin(), counts.end(), [](const Count &a, const Count &b) {
        return a.n != b.n ? a.n > b.n : a.order < b.order;
    });
    std::string summary = count(findings.size(), "finding", "findings") + ":";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const KindName &name = kindNames.at(counts[i].order);
        summary += (i == 0 ? " " : ", ") + count(counts[i].n, name.one, name.many);
    }
    return summary;
}

// Needs all 882 cells. A Reading whose file could not be opened has none, and at() would throw.
std::string pictureOf(const Reading &reading, bool colour)
{
    const std::vector<bool> marked = markedCells(reading.findings);
    std::string picture;
    for (int row = 1; row <= rows; ++row) {
        picture += (row < 10 ? " " : "") + std::to_string(row) + " | ";
        // As wide as the row number, padded to two places, and its bar, so that each caret falls
        // under its cell.
        std::string carets = "   | ";
        for (int column = 1; column <= columns; ++column) {
            const auto i = static_cast<std::size_t>(((row - 1) * columns) + column - 1);
            // Where char is signed, a cell of 255 would become -1 without the cast.
            const int byte = static_cast<unsigned char>(reading.cells.at(i));
            // Nothing of the file reaches the terminal but printable text.
            const char shown = tool::isPrintable(byte) ? static_cast<char>(byte) : '?';
            if (marked[i] && colour) {
                // The character is made a string first, because adding a char to a const char *
                // would move the pointer instead of joining text.
                picture += reverseVideo + std::string(1, shown) + plain;
            } else {
                picture += shown;
            }
            carets += marked[i] ? '^' : ' ';
        }
        picture += "\n";
        // A row without marks gets no caret line, and the spaces after the last caret are cut.
        // With colour the cells carry the marks themselves.
        const std::size_t lastCaret = carets.find_last_of('^');
        if (!colour && lastCaret != std::string::npos) {
            picture += carets.substr(0, lastCaret + 1) + "\n";
        }
    }
    return picture;
}

bool writeReport(int fd, const std::string &fileName, const Reading &reading, ReportStyle style)
{
    std::string report = reportOf(fileName, reading.findings, style.colour);
    if (style.show) {
        report += pictureOf(reading, style.colour);
    }
    // False means that the report was not written whole; the summary is then left out too.
    if (!tool::writeAll(fd, report)) {
        return false;
    }
    // A single finding's own line already says all that a summary would, so only two or more get
    // one. It goes through tool::complain and is not part of the report written to fd.
    if (reading.findings.size() > 1) {
        tool::complain(fileName + ": " + summaryOf(reading.findings));
    }
    return true;
}

}  // namespace picture
