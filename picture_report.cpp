/*
 * Turns the findings of a reading into text: a line for each finding, fix-it lines, a summary by
 * kind, and the picture with the touched cells marked. The wordsFor overloads word the facts of
 * each kind of finding, messageOf picks one through the variant and adds the fix where there is
 * one, and lineOf puts the place and the cell before it. reportOf joins those lines in the order
 * of the findings, and writeReport sends them out in one write, with the picture when asked.
 * readNamed supplies the Reading, or complains and gives nothing. No state is kept between calls;
 * everything comes from the Finding or Reading passed in.
 */
#include "picture_report.hpp"

#include "picture_file.hpp"
#include "tool.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace picture {

namespace {

// The words for the findings. Each detail has its own, drawn from its
// facts and from the finding's entry and place.

std::string count(std::size_t n, const std::string &one, const std::string &many)
{
    // Only 1 takes the singular, so 0 reads "0 entries". Both forms are passed whole, since some
    // plurals change a word in the middle, as "bytes typed in numbers" does.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What writing a byte that is not printable does to its line, where that is plain.
std::string effectOf(int byte)
{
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
           (isPrintable(byte) ? tool::quote(byte) : tool::nameOf(byte)) + ")";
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
    // Entry is counted from 1, so entry 5 leaves 882 - 5 = 877 cells after it, and entry 882
    // leaves none and takes the singular words. Both phrases must read on from their subject
    // without a verb of their own being added here.
    const int after = entries - entry;
    return after == 0 ? "this cell " + doesOne
                      : "this cell and the " + std::to_string(after) + " after it " + doMany;
}

// The order of the cases matters: a number beyond an int first, then one outside a byte, then one
// above ASCII, then the control characters. Each later case relies on the earlier ones having
// returned.
std::string wordsFor(const Code &code, const Finding &finding)
{
    // Beyond an int only the sign of the value is right, so its digits must not be printed; that
    // is why this returns before value is built. The cell holds the low 8 bits of the int's limit:
    // 255 for a number too large, 0 for one too small.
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
    const std::string what = code.afterMissingComma
                                 ? "what is left of " + code.wholeNumber +
                                       " after the missing comma, code " + value + ","
                                 : "code " + value;
    const int byte = lowByte(code.value);
    // The two differ just when the code is outside 0 to 255. Code 300 leaves 300 - 256 = 44, a
    // printable comma, and the words end there; code 266 leaves 10, a line feed, so the words go
    // on to say that it is written as it is and breaks the line.
    if (code.value != byte) {
        std::string words =
            what + " is outside 0 to 255; the cell holds its low 8 bits, " + cell(byte);
        if (!isPrintable(byte)) {
            words += ", which asciiflip writes as it is" + effectOf(byte);
        }
        return words;
    }
    if (byte >= 0x80) {
        return what + " is not ASCII; asciiflip writes the byte as it is";
    }
    // What comes this far is 0 to 31 or 127, as a Code finding is about a code that is not
    // printable. The name and the effect on the line are both taken from the byte, which here
    // equals the code.
    return what + " is " + tool::nameOf(byte) +
           ", not a printable character; asciiflip writes it as it is" + effectOf(byte);
}

std::string wordsFor(const OtherSeparator &separator, const Finding & /*finding*/)
{
    return "the separator is " + tool::quote(separator.byte) +
           ", not a comma; asciiflip skips it all the same";
}

std::string wordsFor(const MissingComma &comma, const Finding &finding)
{
    std::string taken = "no comma after the code; asciiflip takes " + tool::quote(comma.taken);
    // The separator is taken after any white space, so it may stand away from the place where the
    // finding is reported. Its own place is given only when the two offsets differ.
    if (comma.takenAt != finding.at) {
        taken += " at " + placeOf(comma.takenAt);
    }
    // A sign is worded apart from a digit because losing it leaves the digits of the number whole:
    // after "32 -5" the next entry is read as 5.
    if (comma.taken == '-' || comma.taken == '+') {
        return taken + (comma.restFollows ? ", the sign of the next number, as the separator, "
                                            "and reads that number without it"
                                          : " as the separator");
    }
    // In "32 45" the 4 is taken as the separator and the 5 is read as the next entry, so the count
    // of entries still holds. In "32 7" the 7 is all there is, so the words below tell of a lost
    // number, and of the cells after it only when another number follows.
    if (comma.restFollows) {
        return taken + ", the first digit of the next number, as the separator, and reads the "
                       "rest of that number as the next entry";
    }
    return taken + ", which is all of the next number, as the separator; that number is lost" +
           (comma.numberAfter ? ", and the rest of the file is read out of step, one cell early"
                              : "");
}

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
    // The reading stops for good here, so the count runs from this entry's cell to the last one,
    // whatever the file still holds.
    return what + " where a number should start; asciiflip reads nothing more, so " +
           cellsFrom(finding.entry, "is the zero byte", "are zero bytes");
}

std::string wordsFor(const EarlyEnd &end, const Finding &finding)
{
    // With no entry held there is no last code to repeat, and the cells stay zero bytes; this case
    // must come before the words that quote lastCode.
    if (end.held == 0) {
        return "the file ends before the first entry; all " + std::to_string(entries) +
               " cells are zero bytes";
    }
    return "the file ends after " + std::to_string(end.held) + " of the " +
           std::to_string(entries) + " entries, with " + std::to_string(entries - end.held) +
           " missing; " + cellsFrom(finding.entry, "repeats", "repeat") + " the last cell, " +
           cell(end.lastCode);
}

std::string wordsFor(const TextAfter & /*text*/, const Finding & /*finding*/)
{
    return "text after the last entry, which asciiflip ignores";
}

// The finding's fix, and not only its facts, chooses the words here. With a fix the entries are
// surplus at the end; without one they are taken as the sign of entries added earlier, which shift
// the cells.
std::string wordsFor(const EntriesAfter &after, const Finding &finding)
{
    const bool one = after.count == 1;
    const std::string counted =
        after.atLeast ? "at least " + std::to_string(after.count) + " more entries"
                      : count(static_cast<std::size_t>(after.count), "more entry", "more entries");
    // Deleting them mends the file where they stand on lines of their own.
    if (finding.fix) {
        return counted + (one ? " follows" : " follow") +
               " the last one, on lines of their own, which asciiflip does not read";
    }
    return counted + (one ? " follows" : " follow") +
           " the last one: " + (one ? "an entry was" : "as many were") +
           " added somewhere before, so every cell after " +
           (one ? "it shows its neighbour's code" : "them shows the code of a cell before it");
}

std::string wordsFor(const LineOfASlip &line, const Finding & /*finding*/)
{
    return "line " + std::to_string(line.line) + " holds " +
           count(static_cast<std::size_t>(line.entries), "entry", "entries") + ", the others " +
           std::to_string(line.usual) + ": the entry " +
           (line.slip == Slip::entryAdded ? "added" : "missing") + " is in this line";
}

// The words of a slip's effect on what asciiflip reads: the codes it reads
// there, where it stops or the cells after it shift, and the counts of the
// line and the file that tell it.
std::string wordsFor(const Effect &effect)
{
    // Two codes of 3 and 2 come out as "asciiflip reads codes 3 and 2 there". When there are no
    // codes the string stays empty, and each branch below then supplies its own subject, so that
    // the sentence still begins with asciiflip.
    std::string codes;
    for (std::size_t i = 0; i < effect.codes.size(); ++i) {
        codes += (i == 0 ? "" : " and ") + std::to_string(effect.codes[i]);
    }
    if (!codes.empty()) {
        codes = "asciiflip reads code" + std::string(effect.codes.size() == 1 ? " " : "s ") +
                codes + " there";
    }
    std::string words;
    // A stop is looked at before a shift: once nothing more is read, the later cells are all one
    // byte, and no neighbour's code shows in them. Words for a shift are used only when stoppedAt
    // is 0.
    if (effect.stoppedAt != 0) {
        const bool one = effect.stoppedAt == entries;
        const std::string cells =
            one ? "cell 882" : "cells " + std::to_string(effect.stoppedAt) + " to 882";
        // A stopByte that is not 0 is the 255 left by a number beyond an int, and is quoted as a
        // cell; 0 has words of its own. Each form has to agree with "cell" or "cells" before it.
        const std::string held = effect.stopByte != 0
                                     ? (one ? " holds " : " hold ") + cell(effect.stopByte)
                                 : one ? " is the zero byte"
                                       : " are zero bytes";
        words = (codes.empty() ? "asciiflip reads" : codes + ", then") + " nothing more, so " +
                cells + held;
    } else if (effect.shift != 0) {
        words = (codes.empty() ? "asciiflip reads" : codes + ",") + " an entry " +
                (effect.shift > 0 ? "more" : "fewer") +
                ", so every later cell shows the code of the cell " +
                (effect.shift > 0 ? "before" : "after") + " it";
    } else {
        // Neither stop nor shift: the entries stay in step, and either the codes read are all
        // there is to tell, or the byte was merely skipped as a separator.
        words = codes.empty() ? "asciiflip skips it all the same" : codes;
    }
    std::vector<std::string> counts;
    if (effect.line != 0) {
        counts.push_back("line " + std::to_string(effect.line) + " holds " +
                         count(static_cast<std::size_t>(effect.inLine), "entry", "entries") +
                         ", the others " + std::to_string(effect.usual));
    }
    if (effect.inFile != 0) {
        counts.push_back("the file holds " + std::to_string(effect.inFile) + " entries");
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
        words += (i == 0 ? ": " : ", and ") + counts[i];
    }
    return words;
}

// "a space", "a line break", for the first byte of a run of white space.
std::string spaceName(int byte)
{
    // Expects one of the six bytes that isSpace accepts; the form feed is the default, so any
    // other byte would be given its name.
    switch (byte) {
    case ' ':
        return "a space";
    case '\t':
        return "a tab";
    case '\n':
        return "a line break";
    case '\r':
        return "a carriage return";
    case '\v':
        return "a vertical tab";
    default:
        return "a form feed";
    }
}

// "a tab" for one byte of white space, "white space" for more.
std::string spaceName(const std::string &space)
{
    // An empty string gives "white space" and never reaches front(), which needs at least one
    // byte.
    return space.size() == 1 ? spaceName(static_cast<unsigned char>(space.front())) : "white space";
}

// "the tab" for "a tab".
std::string the(const std::string &name)
{
    return name.compare(0, 2, "a ") == 0 ? "the " + name.substr(2) : "the " + name;
}

std::string wordsFor(const StrayByte &stray, const Finding & /*finding*/)
{
    // Before wins over after when both are set, and the erase below makes the same choice, so the
    // place named and the byte removed agree.
    const std::string where = stray.before ? " before " : stray.after ? " after " : " inside ";
    std::string number = stray.number;
    // With digits on both sides the number is shown as written, stray byte and all. That byte may
    // be unprintable, so the text goes through tool::printableName first.
    if (!stray.before && !stray.after) {
        return tool::quote(stray.byte) + " inside the number " + tool::printableName(number) +
               "; " + wordsFor(stray.effect);
    }
    // Takes the stray byte off the end where it stands, so "x32" and "32f" both read as the number
    // 32. The number holds at least that byte, which keeps size() - 1 in range.
    number.erase(stray.before ? 0 : number.size() - 1, 1);
    return tool::quote(stray.byte) + where + "the number " + number + "; " + wordsFor(stray.effect);
}

std::string wordsFor(const SpaceInNumber &space, const Finding & /*finding*/)
{
    // The two parts are joined to give the number that was meant: "3 2" is told as 32, between 3
    // and 2.
    return spaceName(space.space) + " inside the number " + space.first + space.second +
           ", between " + space.first + " and " + space.second + "; " + wordsFor(space.effect);
}

std::string wordsFor(const CommaLeftOut &comma, const Finding & /*finding*/)
{
    const std::string what = "no comma between " + comma.first + " and " + comma.second + "; ";
    // With white space between them, the next number's first digit is
    // taken for the comma, and the rest of it, a code below 32, read.
    if (comma.space != 0 && comma.effect.shift == 0 && comma.effect.stoppedAt == 0 &&
        comma.effect.codes.size() == 1) {
        // "32 32" comes here: the 3 of the second number is taken for the comma and the 2 left
        // over is read as code 2, with nothing shifted. "3232" has no byte between the numbers, so
        // it falls through to the general words of its effect.
        return what + "asciiflip takes the " + comma.second.substr(0, 1) + " of " + comma.second +
               " for the comma, and reads what is left of it, code " +
               std::to_string(comma.effect.codes.front()) + ", in the next cell";
    }
    return what + wordsFor(comma.effect);
}

std::string wordsFor(const SeparatorForComma &separator, const Finding & /*finding*/)
{
    return tool::quote(separator.byte) + " in the place of the comma after " + separator.number +
           "; " + wordsFor(separator.effect);
}

std::string wordsFor(const SecondCommaTyped &comma, const Finding & /*finding*/)
{
    return "a second comma; " + wordsFor(comma.effect);
}

std::string wordsFor(const EntryInALine &line, const Finding & /*finding*/)
{
    // 50 entries against the usual 49 means one was added, and later cells show the code before
    // them; 48 means one is missing, and they show the code after.
    const bool added = line.entries > line.usual;
    return "line " + std::to_string(line.line) + " holds " +
           count(static_cast<std::size_t>(line.entries), "entry", "entries") + ", the others " +
           std::to_string(line.usual) + ": an entry " +
           (added ? "was added to this line" : "is missing from this line") +
           ", at a place that cannot be told, so every cell after it shows the code of the cell " +
           (added ? "before" : "after") + " it, and the file holds " + std::to_string(line.inFile) +
           " entries";
}

std::string wordsFor(const LineRepeated &line, const Finding & /*finding*/)
{
    // The line is the second of the pair, so it is at least 2 and the line before it exists.
    return "line " + std::to_string(line.line) + " repeats line " + std::to_string(line.line - 1) +
           ", one line more than the picture holds, so every row from it on shows the line "
           "before it";
}

std::string wordsFor(const LinesOff &lines, const Finding & /*finding*/)
{
    // Lines of 49 show both cases: 19 of them hold 931 entries, more than 882, and 17 hold 833,
    // fewer.
    const bool more = lines.lines * lines.perLine > entries;
    return "the file holds " + std::to_string(lines.lines) + " lines of " +
           count(static_cast<std::size_t>(lines.perLine), "entry", "entries") + ", one line " +
           (more ? "more" : "fewer") + " than the " + std::to_string(entries) +
           " entries of the picture, at a place that cannot be told, so the cells after it show "
           "those of the line " +
           (more ? "before" : "after") + " them";
}

std::string wordsFor(const CutInsideAnEntry &cut, const Finding & /*finding*/)
{
    // The entry cut short counts among those held, so with 880 held it is entry 880 that is cut,
    // and 882 - 880 = 2 are missing after it.
    return "the file ends inside entry " + std::to_string(cut.held) + ", whose code " +
           std::to_string(cut.code) + " is cut short, with " + std::to_string(entries - cut.held) +
           " entries after it missing; asciiflip reads " + std::to_string(cut.code) +
           " there, and the cells after it repeat it";
}

// The words of a finding's fix: what to type.
std::string fixWords(const Finding &finding, const Edit &fix)
{
    // A lambda and not a string, because an edit that only inserts has an empty was, on which
    // front() must not be called. Only the cases that replace or delete bytes call it.
    const auto quoted = [&fix] { return tool::quote(static_cast<unsigned char>(fix.was.front())); };
    switch (finding.kind()) {
    case Kind::strayByte:
        return "delete " + quoted();
    case Kind::spaceInNumber:
        return "delete " + the(spaceName(fix.was));
    case Kind::commaLeftOut: {
        const auto &comma = std::get<CommaLeftOut>(finding.detail);
        // An empty was means an insertion, as for "3232"; otherwise the white space byte between
        // the numbers is itself made the comma, as for "32 32".
        return fix.was.empty()
                   ? "add a comma after " + comma.first
                   : "make " + the(spaceName(comma.space)) + " after " + comma.first + " a comma";
    }
    case Kind::separatorForComma:
        return "make " + quoted() + " a comma";
    case Kind::secondCommaTyped:
        return "delete the second comma";
    case Kind::lineRepeated:
        return "delete line " + std::to_string(std::get<LineRepeated>(finding.detail).line);
    case Kind::textAfter:
        // The edit tells the cases apart: a comma as the new text replaces a byte, one byte
        // removed is quoted, and a longer run is just "it", which the finding's words have already
        // named.
        return fix.text == ","       ? "make " + quoted() + " a comma"
               : fix.was.size() == 1 ? "delete " + quoted()
                                     : "delete it";
    case Kind::entriesAfter:
        return std::get<EntriesAfter>(finding.detail).count == 1 ? "delete it" : "delete them";
    default:
        // The kinds that come here are ones for which there is nothing to type. A kind that gains
        // a fix needs a case above, or messageOf would end its message with a bare "; ".
        return "";
    }
}

// How the summary counts a kind: "1 missing comma", "2 missing commas".
struct KindName {
    // Both point to string literals, which last as long as the program, so a KindName can be
    // copied and returned freely.
    const char *one;
    const char *many;
};

// The switch has no default, so a compiler that checks switches over an enum can warn when a new
// Kind is not named here. The return after it serves only a value outside the enum.
KindName nameOf(Kind kind)
{
    switch (kind) {
    case Kind::strayByte:
        return {"byte typed in a number", "bytes typed in numbers"};
    case Kind::spaceInNumber:
        return {"space inside a number", "spaces inside numbers"};
    case Kind::commaLeftOut:
        return {"comma left out", "commas left out"};
    case Kind::separatorForComma:
        return {"separator typed for a comma", "separators typed for commas"};
    case Kind::secondCommaTyped:
        return {"comma typed twice", "commas typed twice"};
    case Kind::entryInALine:
        return {"entry added to or lost from a line", "entries added to or lost from lines"};
    case Kind::lineRepeated:
        return {"line typed twice", "lines typed twice"};
    case Kind::linesOff:
        return {"line more or fewer", "lines more or fewer"};
    case Kind::cutInsideAnEntry:
        return {"entry cut short", "entries cut short"};
    case Kind::missingComma:
        return {"missing comma", "missing commas"};
    case Kind::leftover:
        return {"leftover of a number after a missing comma",
                "leftovers of numbers after missing commas"};
    case Kind::unprintable:
        return {"code that is not a printable character",
                "codes that are not printable characters"};
    case Kind::outsideAByte:
        return {"code outside 0 to 255", "codes outside 0 to 255"};
    case Kind::otherSeparator:
        return {"separator that is not a comma", "separators that are not commas"};
    case Kind::noNumber:
        return {"place with no number", "places with no number"};
    case Kind::beyondInt:
        return {"number beyond a 32-bit int", "numbers beyond a 32-bit int"};
    case Kind::endsEarly:
        return {"early end of the file", "early ends of the file"};
    case Kind::textAfter:
        return {"text after the last entry", "texts after the last entry"};
    case Kind::entriesAfter:
        return {"count of entries after the last one", "counts of entries after the last one"};
    case Kind::lineOfASlip:
        return {"line with an entry more or fewer than the others",
                "lines with an entry more or fewer than the others"};
    }
    return {"finding", "findings"};
}

// A string as GCC writes one in its fix-it lines: in double quotes, with
// a backslash before a double quote or a backslash, a tab and a line feed
// as \t and \n, and any other byte outside printable ASCII in octal.
std::string escaped(const std::string &text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        // The octal digits below need the byte as 0 to 255. Where char is signed, byte 200 would
        // be -56, and its top digit would come out as 7 and not 3.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (c == '\t') {
            quoted += "\\t";
        } else if (c == '\n') {
            quoted += "\\n";
        } else if (isPrintable(byte)) {
            quoted += c;
        } else {
            quoted += '\\';
            // Always three digits, the highest first, so that a digit following in the text is not
            // read as part of the escape. Byte 13 becomes \015 and byte 200 becomes \310.
            for (const int shift : {6, 3, 0}) {
                quoted += static_cast<char>('0' + ((byte >> shift) & 7));
            }
        }
    }
    return quoted + "\"";
}

// Starts a cell's or a place's look on a terminal, and ends it.
const char *const reverseVideo = "\x1b[7m";
const char *const bold = "\x1b[1m";
// Ends every attribute at once, so the one string serves after both bold and reverse video.
const char *const plain = "\x1b[m";

// Which of the 882 cells the findings touch.
std::vector<bool> markedCells(const std::vector<Finding> &findings)
{
    std::vector<bool> marked(entries, false);
    for (const Finding &finding : findings) {
        // Both ends are included, and entries count from 1 where the vector counts from 0.
        // Findings that overlap mark a cell again to no effect; an entry outside 1 to 882 makes
        // at() throw.
        for (int entry = finding.entry; entry <= finding.lastEntry; ++entry) {
            marked.at(static_cast<std::size_t>(entry - 1)) = true;
        }
    }
    return marked;
}

}  // namespace

std::string messageOf(const Finding &finding)
{
    // The visit needs a wordsFor for every alternative of Detail, taking the facts and the finding
    // and returning a string. A new alternative without one does not compile, and its overload has
    // to be declared above this function to be found.
    std::string message = std::visit(
        [&finding](const auto &facts) { return wordsFor(facts, finding); }, finding.detail);
    if (finding.fix) {
        message += "; " + fixWords(finding, *finding.fix);
    }
    return message;
}

// The range is the edit's own, up to but not including its end, so an insertion has the same place
// twice, as in {3:5-3:5}. The name is used as passed, except that "-" is replaced by its
// tool::inputName.
std::string fixItOf(const std::string &file, const Edit &fix)
{
    const std::string name = file == "-" ? tool::inputName(file) : file;
    return "fix-it:" + escaped(name) + ":{" + placeOf(fix.from) + "-" + placeOf(fix.to) +
           "}:" + escaped(fix.text) + "\n";
}

// A fix-it line follows straight after the line of its own finding. It is given file and not
// shown, since fixItOf settles the name by its own rule.
std::string reportOf(const std::string &file, const std::vector<Finding> &findings,
                     ReportStyle style)
{
    const std::string shown = tool::inputName(file);
    std::string report;
    for (const Finding &finding : findings) {
        report += lineOf(shown, finding, style.colour, "");
        if (style.fixIts && finding.fix) {
            report += fixItOf(file, *finding.fix);
        }
    }
    return report;
}

// The place is in the file and the row and column are in the picture, which need not match: entry
// 50 is row 2, column 1, on whatever line of the file it stands. The text in before goes between
// the place and the entry, with no space added after it.
std::string lineOf(const std::string &fileName, const Finding &finding, bool colour,
                   const std::string &before)
{
    const std::string place = fileName + ":" + placeOf(finding.at) + ":";
    const Cell at = cellOf(finding.entry);
    return (colour ? bold + place + plain : place) + " " + before + "entry " +
           std::to_string(finding.entry) + " (row " + std::to_string(at.row) + ", column " +
           std::to_string(at.column) + "): " + messageOf(finding) + "\n";
}

// Kinds found as often are named in the order of Kind.
std::string summaryOf(const std::vector<Finding> &findings)
{
    // Only kinds that were found get a place in the map, so none is named with a count of 0.
    std::map<Kind, std::size_t> found;
    for (const Finding &finding : findings) {
        ++found[finding.kind()];
    }
    std::vector<std::pair<Kind, std::size_t>> counts(found.begin(), found.end());
    // No two pairs share a kind, so the order is total and the result does not depend on how
    // std::sort treats equals. Two missing commas and one leftover give "3 findings: 2 missing
    // commas, 1 leftover of a number after a missing comma".
    std::sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    std::string summary = count(findings.size(), "finding", "findings") + ":";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const KindName name = nameOf(counts[i].first);
        summary += (i == 0 ? " " : ", ") + count(counts[i].second, name.one, name.many);
    }
    return summary;
}

// Draws the 18 rows from the cells as asciiflip leaves them, and needs all 882 of them, as at()
// throws on a shorter string. Marks show as reverse video with colour, and as a line of carets
// under the row without it.
std::string pictureOf(const Reading &reading, bool colour)
{
    const std::vector<bool> marked = markedCells(reading.findings);
    std::string picture;
    for (int row = 1; row <= rows; ++row) {
        picture += (row < 10 ? " " : "") + std::to_string(row) + " | ";
        // As wide as the row's number, padded to two places, and its bar, so that each caret
        // stands under its cell.
        std::string carets = "   | ";
        for (int column = 1; column <= columns; ++column) {
            // Row and column count from 1 and the index from 0: row 2, column 1 is (2 - 1) * 49 +
            // 1 - 1 = 49, the cell of entry 50. markedCells uses the same index.
            const auto i = static_cast<std::size_t>(((row - 1) * columns) + column - 1);
            const int byte = static_cast<unsigned char>(reading.cells.at(i));
            // Nothing of the file reaches the terminal but printable text.
            const char shown = isPrintable(byte) ? static_cast<char>(byte) : '?';
            if (marked[i] && colour) {
                picture += reverseVideo + std::string(1, shown) + plain;
            } else {
                picture += shown;
            }
            carets += marked[i] ? '^' : ' ';
        }
        picture += "\n";
        // Cuts the spaces after the last caret, and leaves the line out altogether for a row with
        // no marks.
        const std::size_t lastCaret = carets.find_last_of('^');
        if (!colour && lastCaret != std::string::npos) {
            picture += carets.substr(0, lastCaret + 1) + "\n";
        }
    }
    return picture;
}

// Returns false when the write fails, and then gives no summary either. The summary goes through
// tool::complain and not into fd, and only for two findings or more, as a single one would just be
// repeated.
bool writeReport(int fd, const std::string &file, const Reading &reading, ReportStyle style)
{
    std::string report = reportOf(file, reading.findings, style);
    if (style.show) {
        report += pictureOf(reading, style.colour);
    }
    if (!tool::writeAll(fd, report)) {
        return false;
    }
    if (reading.findings.size() > 1) {
        tool::complain(tool::inputName(file) + ": " + summaryOf(reading.findings));
    }
    return true;
}

// An empty result means that the complaint has already been made, so a caller need not make
// another. A read that fails partway gives nothing, not the cells read so far.
std::optional<Reading> readNamed(const std::string &file, Reach reach)
{
    const std::string name = tool::inputName(file);
    // Must outlive the read below, which uses its descriptor. The Reading holds its own strings
    // and findings, so it can be returned after this is gone.
    const tool::Input in(file);
    if (in.fd() < 0) {
        tool::complain("cannot read " + name, in.error());
        return std::nullopt;
    }
    Reading reading = read(in.fd(), reach);
    if (reading.readError != 0) {
        tool::complain("cannot read " + name, reading.readError);
        return std::nullopt;
    }
    return reading;
}

}  // namespace picture
