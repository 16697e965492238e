// The check's report as one HTML page that opens offline: its style and
// script inline and named by hash in its Content-Security-Policy, which
// allows nothing else, so a page handed round as a CI artifact or a mail
// attachment fetches nothing and runs nothing a value smuggled in.
#include "commands/check_html.h"

#include "check/marks.h"
#include "check/placeholders.h"
#include "commands/output.h"
#include "utf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#ifndef PELMOR_VERSION
#error "the build defines PELMOR_VERSION from the project's version"
#endif

namespace pelmor::tool {

namespace {

// The page stays readable without its script: the filters are hidden until
// the script shows them.
const char kStyle[] = R"(
:root{color-scheme:light dark;--line:#8884;--error:#c62828;--warning:#b26a00;--note:#1565c0}
body{font:15px/1.45 system-ui,sans-serif;margin:0 auto;max-width:72rem;padding:1rem 1.5rem}
h1{font-size:1.5rem;margin:.2rem 0}h2{font-size:1.2rem;margin:1.5rem 0 .4rem}
table{border-collapse:collapse;margin:.4rem 0}.tables{display:flex;gap:2rem;flex-wrap:wrap;align-items:flex-start}td,th{border:1px solid var(--line);padding:.2rem .6rem;text-align:left}
td.n{text-align:right;font-variant-numeric:tabular-nums}
[hidden]{display:none!important}
form{position:sticky;top:0;background:Canvas;padding:.5rem 0;border-bottom:1px solid var(--line);display:flex;gap:1rem;flex-wrap:wrap;align-items:center}
section.file{content-visibility:auto;contain-intrinsic-size:auto 40rem}
.about{color:GrayText;margin:.2rem 0}
ol{list-style:none;padding:0;margin:0}
li.finding{border:1px solid var(--line);border-left:4px solid var(--note);border-radius:4px;margin:.5rem 0;padding:.4rem .7rem;content-visibility:auto;contain-intrinsic-size:auto 7rem}
li[data-severity=error]{border-left-color:var(--error)}li[data-severity=warning]{border-left-color:var(--warning)}
.severity{font-weight:600;text-transform:uppercase;font-size:.8rem}
[data-severity=error] .severity{color:var(--error)}[data-severity=warning] .severity{color:var(--warning)}[data-severity=note] .severity{color:var(--note)}
.where,.subject{font-family:ui-monospace,monospace;font-size:.85rem}
.message{margin:.2rem 0}
.texts{display:grid;grid-template-columns:1fr 1fr;gap:.6rem}
.texts h3{font-size:.75rem;margin:.2rem 0;color:GrayText;font-weight:500}
.texts pre{margin:0;padding:.3rem .5rem;background:#8881;border-radius:3px;white-space:pre-wrap;word-break:break-word;unicode-bidi:plaintext}
mark{background:#8883;color:inherit;border-radius:2px}
mark.differs{background:#f9a82588;outline:1px solid #e65100}
.absent{color:GrayText;font-style:italic}
)";

// Filters and findings meet as strings: a select's value is compared with the finding's data
// attribute, and an empty value lets all findings pass. With a filter set, a file section that
// keeps no finding is hidden too; with none set, a file without findings stays in view. The text
// must not hold a closing script tag, which would end the element early.
const char kScript[] = R"(
(function () {
  var form = document.getElementById('filters');
  var findings = document.querySelectorAll('li.finding');
  var files = document.querySelectorAll('section.file');
  var shown = document.getElementById('shown');
  function value(name) { return form.elements[name].value; }
  function apply() {
    var severity = value('severity'), check = value('check'), file = value('file');
    var count = 0, perFile = {};
    for (var i = 0; i < findings.length; i++) {
      var f = findings[i], d = f.dataset;
      var keep = (!severity || d.severity === severity) && (!check || d.check === check) &&
                 (!file || d.file === file);
      f.hidden = !keep;
      if (keep) { count++; perFile[d.file] = true; }
    }
    var filtered = severity || check || file;
    for (var j = 0; j < files.length; j++)
      files[j].hidden = filtered && !perFile[files[j].dataset.file];
    shown.textContent = count + ' of ' + findings.length + ' findings shown';
  }
  form.addEventListener('change', apply);
  form.addEventListener('submit', function (e) { e.preventDefault(); });
  form.hidden = false;
  apply();
})();
)";

// The plural just adds an "s": 0 gives "0 errors" and 1 gives "1 error", so the noun must be one
// that forms its plural that way.
std::string Count(std::size_t n, const char *noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// A mark of a text that a translation should keep: where it stands, and
// what tells it apart from others (a printf conversion by its argument and
// type, so that %1$s and %s are the same mark).
struct Mark {
    // A half-open range in UTF-16 units: end is where the text after the mark begins.
    std::size_t begin = 0, end = 0;
    // Compared as a whole string, so the leading words "printf", "insert" and "end" keep those
    // kinds of marks apart.
    std::string identity;
};

// Positions are UTF-16 units, not bytes. begin must not pass end, or the unsigned length wraps and
// the whole rest of the text is taken.
std::string UnitsOf(const std::u16string &text, std::size_t begin, std::size_t end) {
    return EncodeUtf8(std::u16string_view(text).substr(begin, end - begin));
}

// The arguments that one placeholder takes, as one identity.
std::string ArgumentsIdentity(const char *kind, const std::map<int, Argument> &arguments) {
    std::string identity = kind;
    // The map goes by argument number, so the order of parsing plays no part: argument 1 of type d
    // and argument 2 of type s give "printf 1:d 2:s".
    for (const auto &[number, argument] : arguments)
        identity += " " + std::to_string(number) + ":" + argument.type;
    return identity;
}

// Finds the marks of a text in the order the check reads them: the
// placeholders of each style asked for, escapes, '&' accelerators, tags,
// numbers and the punctuation that ends the text.
class MarkScanner {
  public:
    // The scanner keeps references to both parameters, so they must outlive it. MarksOf builds and
    // runs it in one expression, which is short enough even for a temporary PlaceholderStyles.
    MarkScanner(const std::u16string &text, const PlaceholderStyles &styles)
        : text_(text), styles_(styles), printf_(text, nextArgument_) {}

    // The first kProseMarksKept marks are highlighted, the rest shown
    // plain: a crafted text of a mark again and again would otherwise take
    // a record for each, many times its own bytes. The check cuts its
    // comparison there too, and reports such a text as too long anyway.
    std::vector<Mark> Run() {
        // A step goes on by the mark's length or by skip_, at least one unit either way, so the
        // loop ends and the marks come out in rising order without overlap. MarkedText relies on
        // both.
        for (std::size_t i = 0; i < text_.size() && marks_.size() < kProseMarksKept;) {
            // Set anew for each position, as SkipPlain may have left 2 from the one before.
            skip_ = 1;
            const std::size_t length = MarkAt(i);
            if (length != 0)
                marks_.push_back({i, i + length, identity_});
            i += length != 0 ? length : skip_;
        }
        // Comes last because it looks at the last mark found. It runs even when the loop stopped
        // at the limit, so the result can hold kProseMarksKept + 1 marks.
        EndPunctuation();
        // Moves the marks out, so a scanner is good for one run.
        return std::move(marks_);
    }

  private:
    // Returns the length of the mark that starts at i and leaves its name in identity_, or returns
    // 0 when none starts there. After a 0, identity_ has no meaning and skip_ tells Run how far to
    // go on.
    std::size_t MarkAt(std::size_t i) {
        const char16_t c = text_[i];
        const char16_t next = i + 1 < text_.size() ? text_[i + 1] : 0;
        // The name for the two-unit marks, such as "&F" or a backslash with n, whose branches
        // return 2 without setting one. The other marks overwrite it. At the last unit the minimum
        // keeps the range inside the text.
        identity_ = UnitsOf(text_, i, std::min(text_.size(), i + 2));
        // An '&' before a space or at the end of the text marks nothing, as next is then not above
        // ' '. "&File" gives the mark "&F", so a translation that picks another letter shows it as
        // differing.
        if (c == '&')
            return next == '&' ? SkipPlain(2) : (next > ' ' ? 2 : 0);
        if (c == '\\' && IsOneOfAscii(next, "ntr"))
            return 2;
        // "%%" is passed over as a pair; otherwise its second '%' would be tried as the start of a
        // placeholder.
        if (c == '%')
            return next == '%' ? SkipPlain(2) : PercentAt(i);
        if (c == '{' && styles_.braces && next != '{') {
            std::set<std::string> braces;
            const std::size_t length = ParseBrace(text_, i, braceCloses_, braces);
            // The smallest string of the set stands for the whole brace, so one brace stays one
            // mark even if several strings were collected from it.
            identity_ = braces.empty() ? "" : *braces.begin();
            return length;
        }
        if (c == '<')
            return TagAt(i);
        if (IsAsciiDigit(c))
            return NumberAt(i);
        return 0;
    }

    // Units that are text, not a mark, skipped whole so that "&&" starts none.
    std::size_t SkipPlain(std::size_t length) {
        skip_ = length;
        return 0;
    }

    // The order decides what a '%' is when several styles are on: a line escape, then a printf
    // conversion, then an insert, then a character escape. A '%' that parses as a conversion is
    // thus not tried as an insert. The escapes return 2 and keep the two-unit identity that MarkAt
    // set.
    std::size_t PercentAt(std::size_t i) {
        if (styles_.formatMessage && LineEscapeAt(text_, i) != 0)
            return 2;
        std::map<int, Argument> arguments;
        if (styles_.printfConversions) {
            if (const std::size_t length = printf_.Parse(i, arguments)) {
                identity_ = ArgumentsIdentity("printf", arguments);
                return length;
            }
        }
        if (!styles_.formatMessage)
            return 0;
        if (const std::size_t length = ParseInsert(text_, i, arguments)) {
            identity_ = ArgumentsIdentity("insert", arguments);
            return length;
        }
        return IsCharacterEscape(text_, i) ? 2 : 0;
    }

    // "<b>", "</b>", "<br/>", "<a href=...>": named by its name and form.
    std::size_t TagAt(std::size_t i) {
        std::size_t j = i + 1;
        const bool closing = j < text_.size() && text_[j] == '/';
        j += closing ? 1 : 0;
        const std::size_t name = j;
        // The ASCII test ends the name at a letter beyond ASCII, so "<é" has an empty name and is
        // text.
        while (j < text_.size() && text_[j] < 0x80 &&
               (IsLetter(text_[j]) || IsAsciiDigit(text_[j])))
            ++j;
        // Turns down "< b", where no name follows, and "<3", whose name starts with a digit.
        if (j == name || (j > name && IsAsciiDigit(text_[name])))
            return 0;
        const std::size_t nameEnd = j;
        // Attributes are passed over unread. Stopping at the next '<' also keeps a text full of
        // unclosed '<' from being walked to its end again for each one.
        while (j < text_.size() && text_[j] != '>' && text_[j] != '<')
            ++j;
        if (j == text_.size() || text_[j] != '>')
            return 0;
        const bool empty = text_[j - 1] == '/';
        // Attributes are left out, so a link tag has the same identity whatever its href, and a
        // changed target does not show as a difference. The name keeps its letter case, so a
        // change of case does.
        identity_ = std::string("<") + (closing ? "/" : "") + UnitsOf(text_, name, nameEnd) +
                    (empty ? "/" : "") + ">";
        return j + 1 - i;
    }

    // Digits with the separators between them, each separator a '.' in
    // its identity, as the check compares numbers.
    std::size_t NumberAt(std::size_t i) {
        // In "x25" neither digit starts a number: '2' follows a letter, and '5', which Run tries
        // next because '2' gave 0, follows a digit.
        if (i > 0 && (IsAsciiDigit(text_[i - 1]) || IsLetter(text_[i - 1])))
            return 0;
        std::size_t j = i;
        identity_.clear();
        // A separator belongs to the number when a digit follows it. "1,5" and "1.5" both get the
        // identity "1.5", while the '.' of "3." is left for EndPunctuation.
        while (j < text_.size()) {
            if (IsAsciiDigit(text_[j])) {
                identity_ += static_cast<char>(text_[j++]);
            } else if (IsOneOfAscii(text_[j], ".,") && j + 1 < text_.size() &&
                       IsAsciiDigit(text_[j + 1])) {
                identity_ += '.';
                ++j;
            } else {
                break;
            }
        }
        return j - i;
    }

    // The punctuation before the trailing blanks, as one mark.
    void EndPunctuation() {
        // After the ASCII signs come the ellipsis, the ideographic full stop, the fullwidth '!',
        // '?' and ':', and the Arabic comma and question mark.
        static const std::u16string kEnds = u".!?:;\u2026\u3002\uFF01\uFF1F\uFF1A\u060C\u061F";
        std::size_t end = text_.size();
        while (end > 0 && IsTextBlank(text_[end - 1]))
            --end;
        // For "Done?! " end is 6 and begin becomes 4, so the run "?!" is one mark with the
        // identity "end ?!". A text that ends in "." instead then differs by one mark on each
        // side.
        std::size_t begin = end;
        while (begin > 0 && kEnds.find(text_[begin - 1]) != std::u16string::npos)
            --begin;
        // A mark that already covers part of the run wins. In "A&!" the accelerator holds units 1
        // and 2, so the '!' gets no second mark and the marks stay free of overlap.
        if (begin == end || (!marks_.empty() && marks_.back().end > begin))
            return;
        marks_.push_back({begin, end, "end " + UnitsOf(text_, begin, end)});
    }

    const std::u16string &text_;
    const PlaceholderStyles &styles_;
    // Members are initialised in the order declared here: nextArgument_ must stand before printf_,
    // and text_ before braceCloses_, because the later ones are constructed from them.
    int nextArgument_ = 1;
    PrintfParser printf_;
    BraceCloseFinder braceCloses_{text_};
    std::vector<Mark> marks_;
    std::string identity_;
    std::size_t skip_ = 1; // The units to go on by when no mark starts here.
};

std::vector<Mark> MarksOf(const std::u16string &text, const PlaceholderStyles &styles) {
    return MarkScanner(text, styles).Run();
}

std::map<std::string, int> Tally(const std::vector<Mark> &marks) {
    std::map<std::string, int> tally;
    for (const Mark &mark : marks)
        ++tally[mark.identity];
    return tally;
}

// A text with its marks highlighted: those that the other text holds as
// often as this one plainly, the others as differing. Without another text
// (no reference) every mark is plain.
std::string MarkedText(const std::u16string &text, const std::vector<Mark> &marks,
                       const std::map<std::string, int> *other) {
    // Marks are compared by how often they occur, not by where. With "2 of 2" here and "2" in the
    // other text, the identity "2" counts 2 against 1, so both marks here are shown as differing.
    // A mark that merely moved stays plain.
    const std::map<std::string, int> mine = Tally(marks);
    std::string out;
    std::size_t at = 0;
    for (const Mark &mark : marks) {
        // The text is escaped slice by slice, so the mark elements put in between remain markup.
        // at moves from one mark's end to the next one's begin, which needs the marks in order and
        // apart.
        out += EscapeHtml(UnitsOf(text, at, mark.begin));
        bool differs = false;
        if (other != nullptr) {
            const auto there = other->find(mark.identity);
            // A mark unknown to the other text counts as 0 there. mine.at finds its key, since
            // mine was tallied from these same marks.
            differs = (there == other->end() ? 0 : there->second) != mine.at(mark.identity);
        }
        out += differs ? "<mark class=\"differs\">" : "<mark>";
        out += EscapeHtml(UnitsOf(text, mark.begin, mark.end)) + "</mark>";
        at = mark.end;
    }
    return out + EscapeHtml(UnitsOf(text, at, text.size()));
}

// What a finding is about: its section and entry, when its line holds one.
struct Place {
    // PlaceCursor sets an entry only together with its section, and ReferenceEntry counts on that
    // when it reads the section after testing just the entry.
    std::optional<Section> section;
    std::optional<Entry> entry;
    std::optional<Entry> missing; // Of the reference, when the finding is its absence.
};

// The places of lines asked in rising order, found in one walk.
class PlaceCursor {
  public:
    explicit PlaceCursor(const Document &document) : sections_(document.Sections()) {}

    // The cursor moves forward only, so a line lower than the one before would miss its entry. The
    // same line may be asked again, as when an entry has several findings, because a match leaves
    // the cursor where it is.
    Place At(std::uint32_t line) {
        // Dropping current_ at each step makes the next pass load the new section and start at its
        // first entry. A return from inside the loop keeps the position, and the next call goes on
        // from there.
        for (; section_ < sections_.size(); ++section_, current_.reset()) {
            if (!current_) {
                current_ = sections_[section_];
                entry_ = 0;
            }
            // With lines in rising order this holds for a line above the first section: the walk
            // moves to a later section once the line has reached its header.
            if (line < current_->line)
                return {};
            if (line == current_->line)
                return {current_, std::nullopt, std::nullopt};
            for (; entry_ < current_->entries.size(); ++entry_) {
                const Entry entry = current_->entries[entry_];
                // The line lies between two entries and belongs to the section alone. entry_
                // stays, as the next line asked may be this entry's.
                if (line < entry.line)
                    return {current_, std::nullopt, std::nullopt};
                if (line == entry.line)
                    return {current_, entry, std::nullopt};
            }
            // Past the last entry but before the next header, the line still belongs to this
            // section.
            if (section_ + 1 < sections_.size() && line < sections_[section_ + 1].line)
                return {current_, std::nullopt, std::nullopt};
        }
        return {};
    }

  private:
    SectionList sections_;
    std::size_t section_ = 0;
    std::optional<Section> current_;
    std::size_t entry_ = 0;
};

// The reference's section that each of the file's sections is compared with.
std::map<std::size_t, std::uint32_t> ComparedSections(const HtmlFile &file) {
    // Maps a section's index in this file to its partner's index in the reference. Without a
    // reference it stays empty, and ReferenceEntry and MissingEntries depend on that: they find no
    // partner and return before they would use the null pointer.
    std::map<std::size_t, std::uint32_t> compared;
    if (file.reference == nullptr)
        return compared;
    // A pair without a section of this file has no key to be looked up by, so it is passed over.
    for (const SectionPair &pair : PlanComparison(*file.document, *file.reference).pairs)
        if (pair.mine != kNoSection)
            compared.emplace(pair.mine, pair.theirs);
    return compared;
}

// The placeholder dialect of each compared table of the reference, by its
// index, as the comparison counts it: the marks are shown as it read them.
std::map<std::uint32_t, ReferenceDialect>
CountDialects(const HtmlFile &file, const std::map<std::size_t, std::uint32_t> &compared,
              const PlaceholderStyles &styles) {
    std::map<std::uint32_t, ReferenceDialect> dialects;
    for (const auto &pair : compared) {
        // Two sections of the file can share one partner. The second time added is false, so the
        // partner's entries are not counted twice.
        const auto [dialect, added] = dialects.try_emplace(pair.second, styles);
        if (!added)
            continue;
        for (const Entry &entry : file.reference->Sections()[pair.second].entries)
            dialect->second.Count(entry.value);
    }
    return dialects;
}

// What the functions for one file share, and only read. file and styles refer to objects owned by
// the caller, which must outlive the context. dialects has a key for each partner in compared, so
// StylesOf can use at() without a test.
struct FileContext {
    const HtmlFile &file;
    std::size_t index;
    std::string path; // Escaped.
    std::map<std::size_t, std::uint32_t> compared;
    const PlaceholderStyles &styles;
    std::map<std::uint32_t, ReferenceDialect> dialects;
};

// The styles that the comparison read a reference's text of the place's
// table in, and its translation.
PlaceholderStyles StylesOf(const FileContext &context, const Place &place,
                           const std::u16string &reference) {
    if (!place.section)
        return context.styles;
    const auto pair = context.compared.find(place.section->index);
    if (pair == context.compared.end())
        return context.styles;
    return context.dialects.at(pair->second).For(reference);
}

std::optional<Entry> ReferenceEntry(const FileContext &context, const Place &place) {
    if (!place.entry)
        return std::nullopt;
    const auto pair = context.compared.find(place.section->index);
    if (pair == context.compared.end())
        return std::nullopt;
    // Empty when the partner section lacks the key, which TextsOf shows as "not in the reference".
    return context.file.reference->Sections()[pair->second].Find(place.entry->key);
}

// The reference's entries that a section lacks, in the reference's order,
// which is the order the comparison reports them in: the k-th key-missing
// finding on a section's header is the k-th of them.
class MissingEntries {
  public:
    explicit MissingEntries(const FileContext &context) : context_(context) {}

    // Call it once for each message, in the order of the report: a key-missing finding uses up one
    // collected entry, so a skipped or repeated call would pair the later findings with the wrong
    // entries.
    std::optional<Entry> Next(const Place &place, const Message &m) {
        // The id is made a std::string so that == compares characters; on two char pointers it
        // would compare addresses.
        if (!place.section || place.entry || std::string(m.rule->id) != "key-missing")
            return std::nullopt;
        // The header's line tells one section from the next, so the list is built at a section's
        // first key-missing finding and then used for the others.
        if (place.section->line != line_)
            Collect(*place.section);
        if (next_ == missing_.size())
            return std::nullopt;
        // next_ moves on even when the test below fails, so later findings keep their place in the
        // count. The blank and the comma in that test bound the key: "Open" is not found in a
        // message about "OpenAll".
        const Entry &entry = missing_[next_++];
        // A message that names another key: the order was not the one expected.
        if (m.text.find(" " + ToUtf8(entry.key) + ",") == std::string::npos)
            return std::nullopt;
        return entry;
    }

  private:
    void Collect(const Section &mine) {
        line_ = mine.line;
        missing_.clear();
        next_ = 0;
        // A section without a partner leaves the list empty, and Next then returns nothing.
        const auto pair = context_.compared.find(mine.index);
        if (pair == context_.compared.end())
            return;
        const Section theirs = context_.file.reference->Sections()[pair->second];
        // An entry that IsRead turns down is left out: counting it would shift the pairing of the
        // section's later findings by one.
        for (const Entry &entry : theirs.entries)
            if (theirs.IsRead(entry) && !mine.Find(entry.key))
                missing_.push_back(entry);
    }

    const FileContext &context_;
    std::uint32_t line_ = 0;
    std::vector<Entry> missing_;
    std::size_t next_ = 0;
};

// A missing entry shows its reference text beside a placeholder, a found entry shows both texts,
// and a finding on a header or between entries shows none.
std::string TextsOf(const FileContext &context, const Place &place) {
    if (place.missing)
        return "<div class=\"texts\"><div><h3>Reference</h3><pre dir=\"auto\">" +
               MarkedText(
                   place.missing->value,
                   MarksOf(place.missing->value, StylesOf(context, place, place.missing->value)),
                   nullptr) +
               "</pre></div><div><h3>Translation</h3><pre class=\"absent\">missing here</pre>"
               "</div></div>";
    if (!place.entry)
        return "";
    const std::optional<Entry> theirs = ReferenceEntry(context, place);
    // Both texts are scanned in the styles chosen for the reference text, since identities taken
    // under different styles could not be compared.
    const PlaceholderStyles styles =
        theirs ? StylesOf(context, place, theirs->value) : context.styles;
    const std::vector<Mark> mine = MarksOf(place.entry->value, styles);
    std::string reference = "<pre class=\"absent\">not in the reference</pre>";
    // Handed on below only if there is a reference entry. A null pointer leaves the translation's
    // marks plain, whereas an empty tally would show them all as differing.
    std::map<std::string, int> theirTally;
    if (theirs) {
        const std::vector<Mark> marks = MarksOf(theirs->value, styles);
        theirTally = Tally(marks);
        const std::map<std::string, int> myTally = Tally(mine);
        reference = "<pre dir=\"auto\">" + MarkedText(theirs->value, marks, &myTally) + "</pre>";
    }
    // Without a reference theirs is empty too, so this replaces the "not in the reference" text
    // and has to come after it.
    if (context.file.reference == nullptr)
        reference = "<pre class=\"absent\">no reference given</pre>";
    return "<div class=\"texts\"><div><h3>Reference</h3>" + reference +
           "</div><div><h3>Translation</h3><pre dir=\"auto\">" +
           MarkedText(place.entry->value, mine, theirs ? &theirTally : nullptr) +
           "</pre></div></div>";
}

void PrintFinding(const FileContext &context, const Message &m, const Place &place) {
    std::string subject;
    if (place.section)
        subject = "[" + EscapeHtml(ToUtf8(place.section->name)) + "]";
    // A missing entry has no key in this file, so its key is taken from the reference. place.entry
    // and place.missing are not both set, as Next turns down a place with an entry.
    if (place.entry || place.missing)
        subject += " " + EscapeHtml(ToUtf8(place.entry ? place.entry->key : place.missing->key));
    const char *severity = SeverityName(m.severity());
    // The data attributes must equal the option values that PrintFilters writes, or the script
    // would hide the finding. The path was escaped when the context was built, and a second pass
    // would show its escapes as text. Rule ids and severity names go in unescaped, so they must
    // hold no HTML characters.
    Print("<li class=\"finding\" data-check=\"%s\" data-severity=\"%s\" data-file=\"%zu\">"
          "<div><span class=\"severity\">%s</span> <code>%s</code> "
          "<span class=\"where\">%s:%u:%zu</span></div>"
          "<p class=\"message\" dir=\"auto\">%s</p>%s%s%s%s</li>\n",
          m.rule->id, severity, context.index, severity, m.rule->id, context.path.c_str(), m.line,
          m.column, EscapeHtml(m.text).c_str(), subject.empty() ? "" : "<p class=\"subject\">",
          subject.c_str(), subject.empty() ? "" : "</p>", TextsOf(context, place).c_str());
}

std::string LineEndName(const Document &document) {
    // Indexed by the value of Dominant(), so the names must keep the order of its enumeration.
    static const char *const kNames[] = {"none", "LF", "CRLF", "CR"};
    if (!document.hasLines)
        return "none";
    return kNames[static_cast<int>(document.lineEnds.Dominant())];
}

std::string StatisticsText(const Statistics &s) {
    return std::to_string(s.translated) + " translated, " + std::to_string(s.untranslated) +
           " untranslated, " + std::to_string(s.unchanged) + " unchanged, " +
           std::to_string(s.missing) + " missing, " + std::to_string(s.extra) + " extra";
}

struct SeverityCounts {
    // The severity's value is the index, so Severity must number its values from 0 to 2.
    std::size_t counts[3] = {0, 0, 0}; // By Severity.
    // Not const, so a const Summary has to read counts directly, as PrintSummary does.
    std::size_t &operator[](Severity severity) { return counts[static_cast<int>(severity)]; }
};

void PrintFile(const HtmlFile &file, std::size_t index, const PlaceholderStyles &styles) {
    // Computed before the context, because CountDialects reads compared and the context then takes
    // it over by move.
    std::map<std::size_t, std::uint32_t> compared = ComparedSections(file);
    std::map<std::uint32_t, ReferenceDialect> dialects = CountDialects(file, compared, styles);
    FileContext context{file,
                        index,
                        EscapeHtml(file.document->path),
                        std::move(compared),
                        styles,
                        std::move(dialects)};
    SeverityCounts counts;
    // A pass of its own, as the heading with these counts is printed ahead of the first finding.
    for (const Message &m : *file.messages)
        ++counts[m.severity()];
    Print("<section class=\"file\" data-file=\"%zu\"><h2 dir=\"auto\">%s</h2>"
          "<p class=\"about\">%s, %s, %s; encoding %s, line ends %s%s%s</p>\n<ol>\n",
          index, context.path.c_str(), Count(counts[Severity::Error], "error").c_str(),
          Count(counts[Severity::Warning], "warning").c_str(),
          Count(counts[Severity::Note], "note").c_str(),
          EscapeHtml(file.document->Reading().Name()).c_str(), LineEndName(*file.document).c_str(),
          file.statistics ? "; " : "",
          file.statistics ? StatisticsText(*file.statistics).c_str() : "");
    // Both keep their position from one message to the next, so the messages must be sorted by
    // line. At goes first for each message, since Next reads the place it returns.
    PlaceCursor places(*file.document);
    MissingEntries missing(context);
    for (const Message &m : *file.messages) {
        Place place = places.At(m.line);
        place.missing = missing.Next(place, m);
        PrintFinding(context, m, place);
    }
    Print("</ol></section>\n");
}

// The summary: the files, the counts of --statistics over all of them, and
// the findings by severity and by check; and the filters over the same.
struct Summary {
    SeverityCounts bySeverity;
    std::map<std::size_t, std::size_t> byRule; // By index in Rules().
    std::optional<Statistics> statistics;
};

Summary Summarize(const HtmlReport &report) {
    Summary summary;
    for (const HtmlFile &file : report.files) {
        for (const Message &m : *file.messages) {
            ++summary.bySeverity[m.severity()];
            // The distance from the start of Rules() is the rule's index, so m.rule must point
            // into that array and not at a copy. Being a sorted map, byRule makes the table and
            // the filter list the checks in the order of Rules().
            ++summary.byRule[static_cast<std::size_t>(m.rule - Rules().data())];
        }
        // Stays behind the counting of the messages, so a file without statistics loses nothing
        // but its share of the totals.
        if (file.statistics == nullptr)
            continue;
        // The first file with statistics starts the total. If none has any, the optional stays
        // empty and PrintSummary leaves out the row.
        Statistics &total = summary.statistics ? *summary.statistics : summary.statistics.emplace();
        total.translated += file.statistics->translated;
        total.untranslated += file.statistics->untranslated;
        total.unchanged += file.statistics->unchanged;
        total.missing += file.statistics->missing;
        total.extra += file.statistics->extra;
    }
    return summary;
}

const char *Plural(Severity severity) {
    return severity == Severity::Error     ? "Errors"
           : severity == Severity::Warning ? "Warnings"
                                           : "Notes";
}

void PrintSummary(const HtmlReport &report, const Summary &summary) {
    // Unreadable files count too, so this number can be higher than that of the file sections
    // below.
    Print("<section id=\"summary\"><h2>Summary</h2><div class=\"tables\"><table>"
          "<tr><th>Files</th><td class=\"n\">%zu</td></tr>",
          report.files.size() + report.unreadable.size());
    if (summary.statistics)
        Print("<tr><th>Entries</th><td>%s</td></tr>", StatisticsText(*summary.statistics).c_str());
    // A severity without findings still gets its row, with 0, while the table of checks lists just
    // those that have findings.
    for (const Severity severity : {Severity::Error, Severity::Warning, Severity::Note})
        Print("<tr><th>%s</th><td class=\"n\">%zu</td></tr>", Plural(severity),
              summary.bySeverity.counts[static_cast<int>(severity)]);
    Print("</table>\n<table><tr><th>Check</th><th>Severity</th><th>Findings</th></tr>\n");
    for (const auto &[index, count] : summary.byRule) {
        const Rule &rule = Rules()[index];
        Print("<tr><td><code>%s</code></td><td>%s</td><td class=\"n\">%zu</td></tr>\n", rule.id,
              SeverityName(rule.severity), count);
    }
    Print("</table></div></section>\n");
}

// An option without a value attribute has its text as its value, so the severities written here
// must be spelled as SeverityName spells them. The empty value is the script's sign for no filter.
void PrintFilters(const HtmlReport &report, const Summary &summary) {
    Print("<form id=\"filters\" hidden><label>Severity <select name=\"severity\">"
          "<option value=\"\">all</option><option>error</option><option>warning</option>"
          "<option>note</option></select></label> <label>Check <select name=\"check\">"
          "<option value=\"\">all</option>");
    for (const auto &entry : summary.byRule)
        Print("<option>%s</option>", Rules()[entry.first].id);
    Print("</select></label> <label>File <select name=\"file\"><option value=\"\">all</option>");
    // A file's value is its index, the same one that PrintHtmlReport hands to PrintFile for the
    // data-file attributes.
    for (std::size_t i = 0; i < report.files.size(); ++i)
        Print("<option value=\"%zu\">%s</option>", i,
              EscapeHtml(report.files[i].document->path).c_str());
    Print("</select></label> <output id=\"shown\"></output></form>\n");
}

void PrintUnreadable(const HtmlReport &report) {
    if (report.unreadable.empty())
        return;
    Print("<section id=\"unreadable\"><h2>Files that could not be read</h2><ul>\n");
    for (const HtmlUnreadable &file : report.unreadable)
        Print("<li dir=\"auto\">%s</li>\n", EscapeHtml(file.reason).c_str());
    Print("</ul></section>\n");
}

// SHA-256 (FIPS 180-4).
std::array<std::uint8_t, 32> Sha256(std::string_view bytes) {
    static const std::uint32_t kRounds[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t hash[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // Padding fills the last block: a byte with its top bit set, zeros up to 8 bytes before the
    // block's end, then the length. 3 bytes become 3 + 1 + 52 + 8 = 64, one block. 56 bytes leave
    // no room for the length and become 56 + 1 + 63 + 8 = 128, two blocks.
    std::string padded(bytes);
    padded += '\x80';
    while (padded.size() % 64 != 56)
        padded += '\0';
    // The length of the input in bits, without the padding, written highest byte first.
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int shift = 56; shift >= 0; shift -= 8)
        padded += static_cast<char>((bits >> shift) & 0xFF);
    // n must lie from 1 to 31, as shifting a 32-bit value by 32 is undefined. The calls below use
    // 2 to 25.
    const auto rotate = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < padded.size(); block += 64) {
        std::uint32_t w[64];
        for (std::size_t i = 0; i < 16; ++i) {
            w[i] = 0;
            // The first byte becomes the highest of the word. Where char is signed, a byte of 0x80
            // or more would be sign-extended and fill the upper bits; the cast to unsigned char
            // prevents that.
            for (std::size_t b = 0; b < 4; ++b)
                w[i] = (w[i] << 8) | static_cast<unsigned char>(padded[block + 4 * i + b]);
        }
        // A word is made from those 2, 7, 15 and 16 places before it, so the words must be filled
        // in rising order.
        for (int i = 16; i < 64; ++i)
            w[i] = w[i - 16] + (rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3)) +
                   w[i - 7] + (rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10));
        std::uint32_t v[8];
        // The rounds work on a copy, because the hash from before the block is still needed: the
        // result is added to it afterwards.
        std::copy(hash, hash + 8, v);
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = v[7] +
                                     (rotate(v[4], 6) ^ rotate(v[4], 11) ^ rotate(v[4], 25)) +
                                     ((v[4] & v[5]) ^ (~v[4] & v[6])) + kRounds[i] + w[i];
            const std::uint32_t t2 = (rotate(v[0], 2) ^ rotate(v[0], 13) ^ rotate(v[0], 22)) +
                                     ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
            // t1 and t2 need the old values, so they are computed before this shift. The ranges
            // overlap, hence the copy from the end. Afterwards v[4] holds the old v[3], to which
            // t1 is added, and v[0] is stale until it is set.
            std::copy_backward(v, v + 7, v + 8);
            v[4] += t1;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i)
            hash[i] += v[i];
    }
    std::array<std::uint8_t, 32> digest{};
    // Bytes leave a word highest first: i = 5 takes hash[1] shifted right by 16.
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(hash[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

} // namespace

// Uses the standard Base64 alphabet with padding, a form that a hash in a Content-Security-Policy
// may take.
std::string Sha256Base64(std::string_view bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::array<std::uint8_t, 32> digest = Sha256(bytes);
    std::string out;
    // 32 bytes make ten groups of three and a last one of two. At i = 30 the third byte is past
    // the end, so it counts as 0 and the last character is '='. The result has 44 characters.
    for (std::size_t i = 0; i < digest.size(); i += 3) {
        const std::uint32_t group =
            (std::uint32_t(digest[i]) << 16) |
            (i + 1 < digest.size() ? std::uint32_t(digest[i + 1]) << 8 : 0) |
            (i + 2 < digest.size() ? std::uint32_t(digest[i + 2]) : 0);
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < digest.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < digest.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

// Fits element text and quoted attribute values alike, as both kinds of quotes are replaced. Apply
// it once: a second pass would escape the '&' of the first.
std::string EscapeHtml(std::string_view text) {
    std::string out;
    // Going byte by byte is enough: the five characters replaced are ASCII, and a multibyte UTF-8
    // sequence holds no ASCII byte, so other characters pass through whole.
    for (const char c : ValidUtf8(EscapeControls(text))) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void PrintHtmlReport(const HtmlReport &report) {
    // Counted before printing starts, because the title already gives the totals. Not const, since
    // they are read through the operator[] of SeverityCounts.
    Summary summary = Summarize(report);
    // A policy in a meta element governs what comes after it, so it stands before the style. The
    // hashes cover exactly the bytes between the tags, including the newline that opens each raw
    // string, so nothing may be added around the style or the script where they are printed, or
    // the browser would refuse them.
    Print("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "style-src 'sha256-%s'; script-src 'sha256-%s'; base-uri 'none'; "
          "form-action 'none'\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<title>pelmor check: %s, %s</title>\n<style>%s</style></head>\n<body>\n"
          "<header><h1>pelmor check</h1><p class=\"about\">pelmor %s</p></header>\n",
          Sha256Base64(kStyle).c_str(), Sha256Base64(kScript).c_str(),
          Count(summary.bySeverity[Severity::Error], "error").c_str(),
          Count(summary.bySeverity[Severity::Warning], "warning").c_str(), kStyle, PELMOR_VERSION);
    PrintSummary(report, summary);
    PrintUnreadable(report);
    PrintFilters(report, summary);
    for (std::size_t i = 0; i < report.files.size(); ++i)
        PrintFile(report.files[i], i, report.styles);
    // Comes after the form and the findings, because the script looks them up as soon as it runs
    // and would not find elements that are still to be parsed.
    Print("<script>%s</script>\n</body></html>\n", kScript);
}

} // namespace pelmor::tool
