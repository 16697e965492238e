// The checks of one resource file. Each reads the file as the line scanner of
// the profile service reads it, so what the check reports is what the
// library will see; the comparisons with a reference are in comparison.cpp.
#include "check/checks.h"

#include "check/codepage_guess.h"
#include "check/comparison.h"
#include "check/tables.h"
#include "profile/case_fold.h"
#include "profile/entry_kinds.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <new>
#include <tuple>

namespace pelmor::tool {

namespace {

constexpr std::size_t kMaxPath = kMaxPathLength;
constexpr const char *kWindowsReading = "windows-reading";

std::string HexLiteral(unsigned value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
    return out;
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The path with the letter case that the file system has, when a path that
// differs from it only in ASCII case exists.
std::optional<std::string> FindIgnoringCase(const std::string &path) {
    namespace fs = std::filesystem;
    std::string found = !path.empty() && path[0] == '/' ? "/" : "";
    std::error_code error;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        const std::string directory = found.empty() ? "." : found;
        std::string match = PathExists(found + part) ? part : std::string();
        // increment(error) rather than ++, which would throw on a failing read.
        for (fs::directory_iterator entry(fs::u8path(directory), error), last;
             !error && entry != last && match.empty(); entry.increment(error)) {
            const std::string name = entry->path().filename().u8string();
            if (std::equal(name.begin(), name.end(), part.begin(), part.end(),
                           [](char a, char b) { return AsciiUpper(a) == AsciiUpper(b); }))
                match = name;
        }
        if (match.empty())
            return std::nullopt;
        found += match + (end < path.size() ? "/" : "");
    }
    return found;
}

bool LeadsOutside(const std::string &value) {
    if (!value.empty() && (value[0] == '/' || value[0] == '\\'))
        return true;
    if (value.size() >= 2 && value[1] == ':' && std::isalpha(static_cast<unsigned char>(value[0])))
        return true;
    for (std::size_t start = 0; start <= value.size();) {
        const std::size_t end = std::min(value.find_first_of("/\\", start), value.size());
        if (value.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The offset of the first byte of [begin, end) that Windows-1252 leaves
// undefined, or end.
std::size_t FindUndefinedIn1252(const unsigned char *bytes, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; ++at) {
        if (!profile::Windows1252Defines(bytes[at]))
            return at;
    }
    return end;
}

// Whether bytes [begin, end) hold a well-formed multi-byte UTF-8 sequence.
bool HoldsUtf8Sequence(const unsigned char *bytes, std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end; ++at) {
        if (bytes[at] >= 0x80 && profile::Utf8SequenceLength(bytes, at, end) > 1)
            return true;
    }
    return false;
}

bool IsDirectory(const std::string &path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::u8path(path), error);
}

class Checker {
  public:
    Checker(const Document &document, const CheckOptions &options)
        : document_(document), options_(options),
          messages_(MessageList::BudgetFor(document.bytes.size())) {}

    MessageList Run() {
        if (!CheckEncoding())
            return std::move(messages_); // the lines of a misread file are noise
        CheckStructure();
        CheckIndex();
        for (std::size_t k = 0; k < kEntryKindCount; ++k) {
            if (tables_[k])
                CheckTable(kKinds[k], *tables_[k], ReferenceTable(kKinds[k]));
        }
        if (options_.reference != nullptr)
            CompareWithReference(PlanComparison(document_, *options_.reference));
        messages_.Sort();
        return std::move(messages_);
    }

  private:
    // A finding of check id; lowered, where given, is this finding's own
    // severity below its check's, which a project's setting still overrides.
    void Add(std::uint32_t line, std::size_t column, const char *id, const std::string &text,
             std::optional<Severity> lowered = std::nullopt) {
        const Rule *rule = FindRule(id);
        if (!Enabled(id) || document_.ignored.Ignores(line, rule))
            return;
        std::optional<Severity> raised = lowered;
        if (options_.target == Target::Windows && std::strcmp(id, kWindowsReading) == 0)
            raised = Severity::Error;
        // A project's own severity wins over the target's.
        if (const auto set = options_.severities.find(id); set != options_.severities.end())
            raised = set->second;
        messages_.Add(line, column, rule, text, raised);
    }

    bool Enabled(const char *id) const { return options_.disabled.count(id) == 0; }

    // The encoding and the line ends. False when the file is read as another
    // encoding than it has, so that its lines mean nothing.
    bool CheckEncoding() {
        const Document &d = document_;
        if (profile::BomLength(d.encoding) == 0) {
            if (const std::optional<const char *> name = Utf16WithoutBom(d.bytes)) {
                Add(1, 1, "utf16-without-bom",
                    std::string(*name) +
                        " without a BOM: Windows and the library read it as 8-bit text, so "
                        "nothing in it is found; save it as UTF-16LE with BOM");
                return false;
            }
        }
        CheckBom();
        CheckNul();
        CheckLines();
        CheckWindowsReading();
        return true;
    }

    profile::LineKind FirstLineKind() const {
        for (const profile::Line &line : document_.Lines())
            return line.kind;
        return profile::LineKind::Blank;
    }

    // Whether Windows' profile service is to read the file. It reads no
    // entry outside a section, so a file without any header is made for a
    // program's own reader, whose format may ask for UTF-8 and its BOM:
    // then what Windows would make of it is no fault, unless --target
    // windows says that Windows reads it all the same.
    bool ReadByWindows() const { return document_.hasHeader || options_.target == Target::Windows; }

    // How Windows misreads a UTF-8 file: the first name or text beyond
    // ASCII, as it reads it there, and how many such there are.
    struct Misreading {
        std::uint32_t line = 0;
        std::size_t column = 0;
        std::string text;
        std::size_t count = 0;
    };
    std::optional<Misreading> FindMisreading() const {
        const Document &d = document_;
        if (d.encoding != profile::Encoding::Utf8 && d.encoding != profile::Encoding::Utf8Bom)
            return std::nullopt;
        Misreading found;
        const auto isAscii = [](const std::u16string &text) {
            return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
        };
        auto note = [&](const std::u16string &text, std::uint32_t line, std::size_t column,
                        const std::string &what, const std::string &consequence) {
            if (isAscii(text))
                return;
            if (found.count++ == 0) {
                found.line = line;
                found.column = column;
                found.text = what + ": Windows reads it as '" + AsCodePage1252(text) +
                             "' (in code page 1252)" + consequence;
            }
        };
        for (const Section &section : d.Sections()) {
            note(section.name, section.line, 1, "section [" + ShownName(section.name) + "]",
                 ", so it finds no section [" + ShownName(section.name) + "] there");
            for (const Entry &entry : section.entries) {
                // The key is written out only where a message needs it: it
                // may be as long as the file.
                if (!isAscii(entry.key))
                    note(entry.key, entry.line, 1, "key " + ShownName(entry.key),
                         ", so a lookup of " + ShownName(entry.key) + " finds nothing there");
                if (!isAscii(entry.value))
                    note(entry.value, entry.line, entry.valueColumn, "text " + ShownName(entry.key),
                         "");
            }
        }
        if (found.count == 0)
            return std::nullopt;
        return found;
    }

    static std::string NamesAndTexts(std::size_t count) {
        return std::to_string(count) +
               (count == 1 ? " name or text reads" : " names and texts read") + " otherwise there";
    }

    // Windows sees no UTF-8 BOM, and reads a file without a BOM in its ANSI
    // code page, where the library on Linux reads UTF-8: every name and text
    // beyond ASCII reads otherwise there, and a name is then not found. That
    // is one cause, so one message says it for the file: the lost section
    // where the BOM stands before the first header, else the first name or
    // text that reads otherwise, else the BOM alone.
    void CheckWindowsReading() {
        const Document &d = document_;
        if (!ReadByWindows())
            return;
        const bool bom = d.encoding == profile::Encoding::Utf8Bom;
        const std::optional<Misreading> misread = FindMisreading();
        if (bom && FirstLineKind() == profile::LineKind::Section && Enabled("utf8-bom-header")) {
            Add(1, 1, "utf8-bom-header",
                "UTF-8 BOM before the section header on line 1: Windows does not recognise the "
                "BOM and reads it as part of the line, so it does not see that section" +
                    (misread ? ", and reads the file in its ANSI code page, where " +
                                   NamesAndTexts(misread->count)
                             : std::string()) +
                    "; save the file without BOM, or as UTF-16LE with BOM");
            return;
        }
        if (misread && Enabled(kWindowsReading)) {
            const char *file = bom ? "this UTF-8 file, whose BOM it does not recognise,"
                                   : "this UTF-8 file without a BOM";
            Add(misread->line, misread->column, kWindowsReading,
                misread->text + ". Windows reads " + file + " in its ANSI code page; " +
                    NamesAndTexts(misread->count) + ". Save the file as UTF-16LE with BOM");
            return;
        }
        if (bom && FirstLineKind() != profile::LineKind::Section)
            Add(1, 1, "utf8-bom",
                "UTF-8 BOM: Windows does not recognise it and reads it as part of the first line");
    }

    // The UTF-8 of text as Windows reads it in code page 1252, shortened.
    static std::string AsCodePage1252(const std::u16string &text) {
        const std::string bytes = ToUtf8(text);
        std::u16string read;
        for (const char byte : bytes)
            read += profile::Windows1252Character(static_cast<unsigned char>(byte));
        constexpr std::size_t kShown = 40;
        return read.size() > kShown ? ToUtf8(read.substr(0, kShown)) + "..." : ToUtf8(read);
    }

    void CheckBom() {
        const Document &d = document_;
        if (d.encoding == profile::Encoding::Utf16Be) {
            Add(1, 1, "utf16be",
                "UTF-16BE: Windows reads only UTF-16LE with BOM reliably; save it as UTF-16LE");
        }
    }

    void CheckNul() {
        const Document &d = document_;
        const std::size_t unit = profile::UnitLength(d.encoding);
        for (const profile::Line &line : d.Lines()) {
            for (std::size_t at = line.begin; at + unit <= line.contentEnd; at += unit) {
                if (d.bytes[at] == 0 && (unit == 1 || d.bytes[at + 1] == 0)) {
                    Add(line.number, d.Column(line, at), "nul-character",
                        "NUL character: the library drops it from names and values, and other "
                        "readers may stop there");
                    return; // one is enough to find the spot
                }
            }
        }
    }

    void CheckLines() {
        const Document &d = document_;
        meantAsUtf8_ = d.encoding != profile::Encoding::Windows1252 || MeantAsUtf8(d.bytes);
        if (!meantAsUtf8_)
            CheckCodePage();
        bool nonAsciiReported = false;
        profile::LineEnd firstEnd = profile::LineEnd::None;
        bool mixReported = false;
        for (const profile::Line &line : d.Lines()) {
            if (d.encoding == profile::Encoding::Utf16Le ||
                d.encoding == profile::Encoding::Utf16Be)
                CheckUtf16Line(line);
            else
                CheckUtf8Line(line, nonAsciiReported);
            if (line.end == profile::LineEnd::None)
                continue;
            if (firstEnd == profile::LineEnd::None) {
                firstEnd = line.end;
            } else if (line.end != firstEnd && !mixReported) {
                static const char *const kNames[] = {"none", "LF", "CRLF", "CR"};
                Add(line.number, d.Column(line, line.contentEnd), "mixed-line-ends",
                    std::string("line ends with ") + kNames[static_cast<int>(line.end)] +
                        ", while earlier lines end with " + kNames[static_cast<int>(firstEnd)] +
                        ": the file mixes line-end styles");
                mixReported = true;
            }
        }
    }

    // The line that holds a byte offset, or none.
    std::optional<profile::Line> LineAt(std::size_t offset) const {
        for (const profile::Line &line : document_.Lines()) {
            if (offset >= line.begin && offset < line.next)
                return line;
        }
        return std::nullopt;
    }

    // A legacy file whose texts read oddly in the code page it is read in,
    // and well in another: a warning naming that one at the first odd word.
    // Where too little tells, a file read as Windows-1252 by default gets
    // the note of what its bytes look like. Either gives the code page that
    // invalid-encoding then suggests.
    void CheckCodePage() {
        const Document &d = document_;
        const CodePageVerdict verdict = JudgeCodePage(d);
        if (verdict.likely != 0) {
            if (d.codePage == nullptr)
                likelyCodePage_ = verdict.likely;
            const std::optional<profile::Line> line = LineAt(verdict.offset);
            if (line)
                Add(line->number, d.Column(*line, verdict.offset), "codepage-mismatch",
                    "read as " + CodePageName(verdict.readAs) +
                        (d.declaredCodePage == verdict.readAs
                             ? " (as its LanguageCodePage= declares)"
                             : "") +
                        ", the texts look written in " + CodePageName(verdict.likely) + ": \"" +
                        verdict.asRead + "\" reads \"" + verdict.asLikely + "\" there; " +
                        CodePageAdvice(verdict.likely));
            return;
        }
        if (d.codePage == nullptr)
            HintCodePage();
    }

    // A legacy file read as Windows-1252 whose text looks like another code
    // page: a note naming it, on the first line that is not ASCII. A script
    // without Latin letters is named by the code page its texts read best
    // in, where one tells: Hebrew looks like Cyrillic by its bytes alone.
    void HintCodePage() {
        const Document &d = document_;
        CodePageGuess guess = GuessCodePage(d.bytes);
        if (guess.number == 1251) {
            const unsigned best = BestReadingCodePage(d);
            if (best != 0 && best != 1251 && best != 1252) {
                guess.number = best;
                guess.why = "text in " + CodePageName(best) +
                            " (its words are made of bytes beyond ASCII, which read well there)";
            }
        }
        if (guess.number == 0)
            return;
        likelyCodePage_ = guess.number;
        const std::string advice = guess.number == kKoi8R || guess.number == kLatin2
                                       ? CodePageAdvice(guess.number)
                                       : "if so, check it with " + guess.option;
        if (const std::optional<profile::Line> line = LineAt(guess.offset))
            Add(line->number, d.Column(*line, guess.offset), "codepage-hint",
                "the file is read as Windows-1252, but its text looks like " + guess.why + "; " +
                    advice);
    }

    static std::string CodePageAdvice(unsigned number) {
        if (number == kKoi8R || number == kLatin2)
            return "Windows reads no file in " + CodePageName(number) + ", so save it in " +
                   CodePageName(number == kKoi8R ? 1251 : 1250) + " or as UTF-16LE with BOM";
        return "check it with --codepage " + std::to_string(number) +
               ", and save it as UTF-16LE with BOM for Windows of every locale";
    }

    // What a text of a UTF-8 file with a broken byte becomes when the
    // library reads the whole file in the ANSI code page: the start of the
    // first value that holds a character beyond ASCII, escaped, once.
    const std::string &MisreadSample() {
        if (misreadSampled_)
            return misreadSample_;
        misreadSampled_ = true;
        const Document &d = document_;
        for (const profile::Line &line : d.Lines()) {
            if (line.kind != profile::LineKind::Entry ||
                !HoldsUtf8Sequence(d.data(), line.valueBegin, line.valueEnd))
                continue;
            std::u16string key, value;
            d.Reading().DecodeName(d.data(), line.nameBegin, line.nameEnd, key);
            d.Reading().Decode(d.data(), line.valueBegin, line.valueEnd, value);
            constexpr std::size_t kShown = 30;
            const bool cut = value.size() > kShown;
            value.resize(std::min(value.size(), kShown));
            misreadSample_ = ": " + EscapeControls(ShownName(key)) + " reads \"" +
                             EscapeControls(ToUtf8(value)) + (cut ? "...\"" : "\"");
            break;
        }
        return misreadSample_;
    }

    // The first byte of a line, from offset from on, that is invalid in the
    // encoding the file is read in, with why, or contentEnd. A file without
    // a BOM that is not UTF-8 as a whole reads as Windows-1252, or in the
    // code page given: where it was meant as UTF-8 its broken bytes are the
    // fault, elsewhere the bytes that its code page lacks. A file with a
    // UTF-8 BOM takes a broken byte alone.
    std::size_t FindInvalidByte(const profile::Line &line, std::size_t from, std::string &why) {
        const Document &d = document_;
        const unsigned char *bytes = d.data();
        if (meantAsUtf8_) {
            profile::UnitReader reader(profile::Encoding::Utf8, bytes, from, line.contentEnd,
                                       profile::DecodePolicy::Strict);
            for (char16_t unit; reader.Next(unit);) {
            }
            if (!reader.failed())
                return line.contentEnd;
            why = "byte " + HexLiteral(bytes[reader.offset()], 2) + " is not valid UTF-8";
            if (d.encoding == profile::Encoding::Windows1252)
                why += ", so the library reads the whole file as " + d.Reading().Name() +
                       ", the ANSI code page" + MisreadSample();
            return reader.offset();
        }
        const profile::CodePage *page = d.codePage.get();
        const std::size_t at = page != nullptr
                                   ? profile::FindUndefined(*page, bytes, from, line.contentEnd)
                                   : FindUndefinedIn1252(bytes, from, line.contentEnd);
        if (at == line.contentEnd)
            return at;
        const bool pair = page != nullptr && page->IsLead(bytes[at]) && at + 1 < line.contentEnd;
        why = (pair ? "bytes " + HexLiteral(bytes[at], 2) + " " + HexLiteral(bytes[at + 1], 2) +
                          " are"
                    : "byte " + HexLiteral(bytes[at], 2) + " is") +
              " no character of " + d.Reading().Name();
        if (page == nullptr)
            why += likelyCodePage_ != 0 && likelyCodePage_ != kKoi8R && likelyCodePage_ != kLatin2
                       ? ": if the file is in code page " + std::to_string(likelyCodePage_) +
                             ", as it looks, check it with --codepage " +
                             std::to_string(likelyCodePage_)
                       : ": if the file is in another code page, name it with --codepage";
        return at;
    }

    // Text in one-byte units: non-ASCII text where Windows reads it in its
    // own code page, and a byte invalid in the file's encoding, one per line,
    // which is enough to find the spot.
    void CheckUtf8Line(const profile::Line &line, bool &nonAsciiReported) {
        const Document &d = document_;
        const unsigned char *bytes = d.data();
        const auto *high = std::find_if(bytes + line.begin, bytes + line.contentEnd,
                                        [](unsigned char byte) { return byte >= 0x80; });
        if (high == bytes + line.contentEnd)
            return;
        // A UTF-8 file has a message of its own (windows-reading).
        if (d.encoding == profile::Encoding::Windows1252 && !nonAsciiReported && ReadByWindows()) {
            Add(line.number, d.Column(line, static_cast<std::size_t>(high - bytes)),
                "non-ascii-without-bom",
                "non-ASCII text in a file without BOM: Windows reads such a file in the ANSI "
                "code page, so it looks different there (save it as UTF-16LE with BOM)");
            nonAsciiReported = true;
        }
        // Each broken byte of a file meant as UTF-8 is a fault of its own; in
        // a legacy file one per line finds the spot.
        for (std::size_t from = line.begin; from < line.contentEnd;) {
            std::string why;
            const std::size_t invalid = FindInvalidByte(line, from, why);
            if (invalid >= line.contentEnd)
                break;
            Add(line.number, d.Column(line, invalid), "invalid-encoding", why);
            from = meantAsUtf8_ ? invalid + 1 : line.contentEnd;
        }
    }

    void CheckUtf16Line(const profile::Line &line) {
        const Document &d = document_;
        std::u16string units;
        profile::Decode(d.encoding, d.data(), line.begin, line.contentEnd, units);
        // A final odd byte reads as a unit of its own, after every whole one.
        const bool odd = (line.contentEnd - line.begin) % 2 != 0;
        const std::size_t whole = odd ? units.size() - 1 : units.size();
        const std::size_t lone = profile::FindLoneSurrogate(units.data(), whole);
        if (lone < whole)
            Add(line.number, d.Column(line, line.begin + 2 * lone), "invalid-encoding",
                "unpaired surrogate " + HexLiteral(units[lone], 4) + " is not valid UTF-16");
        else if (odd)
            Add(line.number, d.Column(line, line.contentEnd - 1), "invalid-encoding",
                "the final byte " + HexLiteral(units.back(), 2) + " is half a UTF-16 unit");
    }

    void CheckStructure() {
        const Document &d = document_;
        for (const Section &section : d.Sections()) {
            if (!section.IsFirst())
                Add(section.line, 1, "duplicate-section",
                    "section [" + ShownName(section.name) + "] again; the first one is on line " +
                        std::to_string(d.Find(section.name)->line));
            for (const Entry &entry : section.entries) {
                if (!section.IsRead(entry))
                    Add(entry.line, 1, "duplicate-key",
                        "key " + ShownName(entry.key) + " again in [" + ShownName(section.name) +
                            "]; the first one is on line " +
                            std::to_string(section.entries[entry.first].line));
            }
        }
        // A file of bare entries, without any header, is meant for a program
        // that reads such files: its entries are compared as a section of
        // the empty name. Above a file's first header they are a slip.
        bool inSection = !d.hasHeader;
        for (const profile::Line &line : d.Lines()) {
            inSection = inSection || line.kind == profile::LineKind::Section;
            if (d.IsHashComment(line))
                continue;
            if (line.kind == profile::LineKind::Other)
                Add(line.number, 1, "stray-line",
                    "neither a section header, an entry nor a comment: the library ignores it");
            else if (line.kind == profile::LineKind::Entry && !inSection)
                Add(line.number, 1, "stray-line",
                    "entry before the first section: the library ignores it");
            else if (line.kind == profile::LineKind::Comment)
                CheckIgnoreComment(line);
        }
    }

    // One message per comment, however many ids it gets wrong.
    void CheckIgnoreComment(const profile::Line &line) {
        std::u16string comment;
        document_.Reading().Decode(document_.data(), line.begin, line.contentEnd, comment);
        const IgnoreComment ignore = ParseIgnoreComment(comment);
        if (ignore.unknownCount == 0)
            return;
        std::string text = "'" + ignore.firstUnknown + "' is no check id";
        if (ignore.unknownCount > 1)
            text += " (nor are " + std::to_string(ignore.unknownCount - 1) + " more)";
        Add(line.number, 1, "unknown-ignore", text + ": the comment silences nothing by it");
    }

    void CheckIndex() {
        const Document &d = document_;
        const std::optional<Section> index = d.Find(kIndexSection);
        if (!index) {
            if (!options_.plainIni)
                Add(1, 1, "index-missing",
                    "no index section [INFO]: the library finds none of the four tables");
            return;
        }
        for (std::size_t k = 0; k < kEntryKindCount; ++k)
            CheckIndexKey(*index, k);
        for (const Section &section : d.Sections()) {
            if (!section.IsFirst() || !section.IsHeaded() ||
                profile::SameName(section.name, kIndexSection))
                continue;
            if (std::none_of(std::begin(tables_), std::end(tables_),
                             [&section](const std::optional<Section> &table) {
                                 return table && table->index == section.index;
                             }))
                Add(section.line, 1, "table-unnamed",
                    "section [" + ShownName(section.name) +
                        "] is not named in [INFO]: lookups without a table name never read it");
        }
    }

    void CheckIndexKey(const Section &index, std::size_t k) {
        const Kind &kind = kKinds[k];
        const std::string key = ToUtf8(kind.tableKey);
        const std::optional<Entry> name = index.Find(kind.tableKey);
        std::u16string table;
        const TableName resolved = TableNameOf(document_, kind, table);
        if (!name) {
            Add(index.line, 1, "index-key-missing",
                "[INFO] has no " + key + ": the library finds no " + kind.word + " table");
        } else if (name->value.empty()) {
            Add(name->line, name->valueColumn, "index-key-missing",
                key + " is empty: the library finds no " + kind.word + " table");
        } else if (resolved != TableName::Whole) {
            Add(name->line, name->valueColumn, "index-key-missing",
                key + " names a table of " + std::to_string(name->value.size()) +
                    " characters: the library takes no name of " + std::to_string(kMaxPath) +
                    " or more from the index, as it may be a longer one cut, and finds no " +
                    kind.word + " table");
        } else if (!(tables_[k] = document_.Find(table))) {
            Add(name->line, name->valueColumn, "index-table-missing",
                key + " names [" + ToUtf8(name->value) + "], which does not exist");
        }
    }

    // The entries of one section of the translation, read as kind; theirs
    // is the reference's section that it is compared with, if any.
    void CheckTable(const Kind &kind, const Section &table, const std::optional<Section> &theirs) {
        for (const Entry &entry : table.entries) {
            if (!table.IsRead(entry))
                continue;
            // Written out only for a message: a key may be as long as the file.
            const auto what = [&] { return std::string(kind.word) + " " + ShownName(entry.key); };
            if (entry.value.empty()) {
                if (IsGapHere(theirs, entry.key))
                    Add(entry.line, entry.valueColumn, "empty-value",
                        what() + " is empty: the library reads an empty entry as missing");
            } else if (!kind.isFile && entry.value.size() > kMaxTextLength) {
                Add(entry.line, entry.valueColumn, "text-too-long",
                    what() + " has " + std::to_string(entry.value.size()) +
                        " characters: the library cuts it to its first " +
                        std::to_string(kMaxTextLength));
            } else if (kind.isFile) {
                CheckFileEntry(what(), entry);
            }
        }
    }

    std::optional<Section> ReferenceTable(const Kind &kind) const {
        return options_.reference != nullptr ? TableOf(*options_.reference, kind) : std::nullopt;
    }

    // Whether an empty entry is the translation's gap: so when there is no
    // table to compare with, or the reference has the key with text. A key
    // that the reference holds empty is the reference's own gap, and one that
    // it lacks is a key-extra, not also an empty one.
    static bool IsGapHere(const std::optional<Section> &theirs, const std::u16string &key) {
        if (!theirs)
            return true;
        const std::optional<Entry> other = theirs->Find(key);
        return other && !other->value.empty();
    }

    void CheckFileEntry(const std::string &what, const Entry &entry) {
        std::u16string base;
        if (options_.base)
            FromUtf8(*options_.base, base);
        const std::size_t joined = base.size() + entry.value.size();
        if (entry.value.size() >= kMaxPath || joined > kMaxPath) {
            Add(entry.line, entry.valueColumn, "path-too-long",
                what + " has " + std::to_string(entry.value.size()) + " characters, " +
                    std::to_string(joined) +
                    " joined to the base directory: the library refuses entries of " +
                    std::to_string(kMaxPath) + " or more and joined paths over " +
                    std::to_string(kMaxPath));
            return;
        }
        if (!options_.base)
            return;
        const std::string value = ToUtf8(entry.value);
        if (LeadsOutside(value))
            Add(entry.line, entry.valueColumn, "path-outside-base",
                what + " leads outside the base directory: " + value);
        else if (!PathExists(*options_.base + value))
            ReportMissingFile(what, entry, value);
    }

    // A file that is not there as written: found in another letter case,
    // found with '\' read as a separator, or missing.
    void ReportMissingFile(const std::string &what, const Entry &entry, const std::string &value) {
        const std::string path = *options_.base + value;
        if (value.find('\\') != std::string::npos) {
            std::string slashed = value;
            std::replace(slashed.begin(), slashed.end(), '\\', '/');
            if (PathExists(*options_.base + slashed)) {
                Add(entry.line, entry.valueColumn, "path-backslash",
                    what + ": " + value + " has '\\' as its separator; Windows finds " +
                        *options_.base + slashed + ", but a host on Linux does not: write '/'");
                return;
            }
            Add(entry.line, entry.valueColumn, "file-missing",
                what + ": " + path + " does not exist, nor does " + *options_.base + slashed +
                    " (with '\\' read as a separator)");
            return;
        }
        if (const std::optional<std::string> other = FindIgnoringCase(path))
            Add(entry.line, entry.valueColumn, "file-case",
                what + ": " + path + " exists only as " + *other +
                    ", which a case-sensitive file system does not find");
        else
            Add(entry.line, entry.valueColumn, "file-missing",
                what + ": " + path + " does not exist" + SeparatorHint());
    }

    // A base directory given without its separator is the likeliest cause
    // of a missing file, since the library joins with nothing between.
    std::string SeparatorHint() const {
        const std::string &base = *options_.base;
        if (base.empty() || base.back() == '/' || base.back() == '\\' || !IsDirectory(base))
            return {};
        return " (the entry is appended to the base directory as it is: give --base " + base + "/)";
    }

    // Each section of the plan with its counterpart. A table of the
    // translation that is missing is reported by the index checks; any
    // other missing section here, and each section the reference lacks.
    void CompareWithReference(const SectionPlan &plan) {
        const Document &reference = *options_.reference;
        const AddMessage add = [this](std::uint32_t line, std::size_t column, const char *id,
                                      const std::string &text, std::optional<Severity> lowered) {
            Add(line, column, id, text, lowered);
        };
        for (const SectionPair &pair : plan.pairs) {
            const Section theirs = reference.Sections()[pair.theirs];
            if (pair.mine != kNoSection) {
                const Section mine = document_.Sections()[pair.mine];
                if (!pair.table && !IsTable(pair.mine))
                    CheckTable(pair.kind(), mine, theirs);
                CompareTables(pair.kind(), mine, theirs, reference, options_.styles, add);
            } else if (!pair.table && KeysWithText(theirs) != 0) {
                Add(1, 1, "key-missing",
                    "no section [" + ShownName(theirs.name) + "], which the reference has with " +
                        Keys(KeysWithText(theirs)) + " (" + reference.path + ":" +
                        std::to_string(theirs.line) + ")");
            }
        }
        for (const std::uint32_t index : plan.extra) {
            const Section section = document_.Sections()[index];
            Add(section.line, 1, "key-extra",
                "section [" + ShownName(section.name) + "] (" + Keys(section.KeyCount()) +
                    ") is not in the reference");
        }
    }

    bool IsTable(std::uint32_t section) const {
        return std::any_of(std::begin(tables_), std::end(tables_),
                           [section](const std::optional<Section> &table) {
                               return table && table->index == section;
                           });
    }

    static std::string Keys(std::size_t count) {
        return std::to_string(count) + (count == 1 ? " key" : " keys");
    }

    const Document &document_;
    const CheckOptions &options_;
    MessageList messages_;
    std::optional<Section> tables_[kEntryKindCount];
    bool meantAsUtf8_ = true;
    unsigned likelyCodePage_ = 0; // of a file read as Windows-1252 by default
    bool misreadSampled_ = false;
    std::string misreadSample_;
};

} // namespace

MessageList CheckDocument(const Document &document, const CheckOptions &options) {
    return Checker(document, options).Run();
}

} // namespace pelmor::tool
