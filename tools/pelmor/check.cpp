// The checks of a resource file. Each reads the file as the line scanner of
// the profile service reads it, so what the check reports is what the
// library will see.
#include "check.h"
#include "entry_kinds.h"
#include "profile/case_fold.h"
#include "utf.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace pelmor::tool {

namespace {

constexpr std::size_t kMaxPath = kMaxPathLength;
constexpr std::size_t kMaxText = kMaxTextLength;

// word names the kind in messages; isFile decides whether an entry is checked as a path or for its
// text length.
struct Kind {
    const char *word;
    std::u16string tableKey;
    bool isFile;
};

// The entry kinds' table, with the keys in UTF-16 as the checks compare them.
std::vector<Kind> MakeKinds() {
    std::vector<Kind> kinds;
    for (const EntryKindInfo &info : kEntryKinds)
        kinds.push_back({info.command,
                         std::u16string(info.tableKey, info.tableKey + std::strlen(info.tableKey)),
                         info.isFile});
    return kinds;
}

// Row k here belongs to slot k of the Checker's tables_, so both follow the order of kEntryKinds.
const std::vector<Kind> kKinds = MakeKinds();

// Folds ASCII letters only. Section names and keys go through profile::FoldCase instead, so the
// two must not be swapped.
char16_t Fold(char16_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c;
}

// Section names and keys match regardless of case, as the profile service
// matches them.
std::u16string Folded(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), profile::FoldCase);
    return text;
}

using profile::SameName;

std::string U8(const std::u16string &text) {
    return ToUtf8(text);
}

// Writes exactly digits hex digits, highest first: Hex(0xD83D, 4) shifts by 12, 8, 4 and 0 and
// gives "0xD83D". Bits above the requested digits are dropped.
std::string Hex(unsigned value, int digits) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out = "0x";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += kDigits[(value >> shift) & 0xF];
    return out;
}

std::string List(const std::vector<std::string> &items) {
    if (items.empty())
        return "none";
    std::string out;
    for (const std::string &item : items)
        out += (out.empty() ? "" : " ") + item;
    return out;
}

// Every unit from 0x80 up counts as a letter, punctuation included. A text such as "100 %" has
// none, so Compare does not report it as untranslated when it equals the reference.
bool HasLetter(const std::u16string &text) {
    return std::any_of(text.begin(), text.end(),
                       [](char16_t c) { return (Fold(c) >= 'A' && Fold(c) <= 'Z') || c >= 0x80; });
}

// The table of kind as the library resolves it without a table name.
const Section *TableOf(const Document &document, const Kind &kind) {
    // Two lookups: the kind's key in [INFO] gives a section name, and that name gives the table.
    // The result is null when either section, the key or its value is missing.
    const Section *index = document.Find(u"INFO");
    const Entry *name = index != nullptr ? index->Find(kind.tableKey) : nullptr;
    return name != nullptr && !name->value.empty() ? document.Find(name->value) : nullptr;
}

// The path with the letter case that the file system has, when a path that
// differs from it only in ASCII case exists.
std::optional<std::string> FindIgnoringCase(const std::string &path) {
    namespace fs = std::filesystem;
    // found grows by one path component per round, and starts as "/" only for an absolute path so
    // that a relative one stays relative. For "res/Logo.bmp" with "logo.bmp" on disk it becomes
    // "res", "res/", then "res/logo.bmp".
    std::string found = !path.empty() && path[0] == '/' ? "/" : "";
    std::error_code error;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        // Doubled slashes and a trailing one produce empty parts; skipping them turns "a//b" into
        // "a/b".
        if (part.empty())
            continue;
        // A relative path starts with found empty, and a directory iterator needs a name to open.
        const std::string directory = found.empty() ? "." : found;
        // An exact match wins, so a directory is listed only for a component whose spelling
        // differs.
        if (fs::exists(found + part, error)) {
            found += part;
        } else {
            // increment(error) rather than ++, which would throw on a failing read.
            std::string match;
            // A directory that cannot be opened sets error, which ends the loop with no match and
            // so returns nothing. If several names differ only in case, the first one listed is
            // taken.
            for (fs::directory_iterator entry(directory, error), last;
                 !error && entry != last && match.empty(); entry.increment(error)) {
                const std::string name = entry->path().filename().string();
                // This form of std::equal also requires equal lengths, so a name that merely
                // begins like part does not match. Bytes beyond ASCII must be identical.
                if (std::equal(name.begin(), name.end(), part.begin(), part.end(),
                               [](char a, char b) {
                                   return Fold(static_cast<unsigned char>(a)) ==
                                          Fold(static_cast<unsigned char>(b));
                               }))
                    match = name;
            }
            if (match.empty())
                return std::nullopt;
            found += match;
        }
        // The last component gets no slash unless the path itself ended in one.
        if (end < path.size())
            found += '/';
    }
    return found;
}

bool LeadsOutside(const std::string &value) {
    // Both separators are tested here and below, since entries may be written with Windows paths;
    // "C:x.bmp" is caught by the drive letter test that follows.
    if (!value.empty() && (value[0] == '/' || value[0] == '\\'))
        return true;
    if (value.size() >= 2 && value[1] == ':' && std::isalpha(static_cast<unsigned char>(value[0])))
        return true;
    for (std::size_t start = 0; start <= value.size();) {
        // The clamp to size() also ends the loop: npos + 1 would wrap to 0 and start over.
        const std::size_t end = std::min(value.find_first_of("/\\", start), value.size());
        // Whole components are compared, so "a..b" passes while "sub/../x.bmp" is reported,
        // although it would end up inside the base.
        if (value.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Serves a single run over one document: messages_ only grows, so a second Run would repeat each
// message. It holds references, so the document and the options must outlive it.
class Checker {
  public:
    Checker(const Document &document, const CheckOptions &options)
        : document_(document), options_(options) {}

    std::vector<Message> Run() {
        CheckEncoding();
        CheckStructure();
        // Fills tables_, which the table checks and the comparison below read, so it has to come
        // before both.
        CheckIndex();
        for (std::size_t k = 0; k < kEntryKindCount; ++k) {
            if (tables_[k] != nullptr)
                CheckTable(kKinds[k], *tables_[k]);
        }
        // A kind is compared only when both files resolve its table; CheckIndex has already
        // reported one that is absent here.
        if (options_.reference != nullptr) {
            for (std::size_t k = 0; k < kEntryKindCount; ++k) {
                const Section *theirs = TableOf(*options_.reference, kKinds[k]);
                if (tables_[k] != nullptr && theirs != nullptr)
                    Compare(kKinds[k], *tables_[k], *theirs);
            }
        }
        // The checks add messages in their own order, not by line. The stable sort keeps messages
        // at the same place in the order the checks ran.
        std::stable_sort(messages_.begin(), messages_.end(),
                         [](const Message &a, const Message &b) {
                             return a.line != b.line ? a.line < b.line : a.column < b.column;
                         });
        return messages_;
    }

  private:
    void Add(std::uint32_t line, std::size_t column, Severity severity, const char *id,
             std::string text) {
        messages_.push_back({line, column, severity, id, std::move(text)});
    }

    void CheckEncoding() {
        const Document &d = document_;
        if (d.encoding == profile::Encoding::Utf8Bom) {
            // The scanner has already stepped over the BOM, so the first line can be recognised as
            // a header here.
            const bool header = !d.lines.empty() && d.lines[0].kind == profile::LineKind::Section;
            Add(1, 1, Severity::Warning, "utf8-bom",
                std::string("UTF-8 BOM: Windows does not recognise it and reads it as part of "
                            "the first line") +
                    (header ? ", so the section header on line 1 is lost there" : ""));
        }
        // Lives outside the loop and is passed by reference, so that the warning appears once per
        // file and not once per line.
        bool nonAsciiReported = false;
        const profile::LineEnd *firstEnd = nullptr;
        bool mixReported = false;
        for (const profile::Line &line : d.lines) {
            if (d.encoding == profile::Encoding::Utf16Le ||
                d.encoding == profile::Encoding::Utf16Be)
                CheckUtf16Line(line);
            else
                CheckUtf8Line(line, nonAsciiReported);
            // A last line without a line end has no style to compare.
            if (line.end == profile::LineEnd::None)
                continue;
            if (firstEnd == nullptr) {
                firstEnd = &line.end;
            } else if (line.end != *firstEnd && !mixReported) {
                // Indexed by the value of the line end, so the names must stay in the order of the
                // LineEnd enumerators.
                static const char *const kNames[] = {"none", "LF", "CRLF", "CR"};
                Add(line.number, d.Column(line, line.contentEnd), Severity::Warning,
                    "mixed-line-ends",
                    std::string("line ends with ") + kNames[static_cast<int>(line.end)] +
                        ", while earlier lines end with " + kNames[static_cast<int>(*firstEnd)] +
                        ": the file mixes line-end styles");
                mixReported = true;
            }
        }
    }

    // Every unit that the scanner decoded is encoded again; where the bytes
    // differ, the scanner met a byte that is not UTF-8 and read it alone.
    void CheckUtf8Line(const profile::Line &line, bool &nonAsciiReported) {
        const Document &d = document_;
        profile::UnitReader reader(d.encoding, d.bytes.data(), line.begin, line.contentEnd);
        // The reader hands out units without their byte positions, so at follows along by adding
        // the size of each re-encoded character.
        std::size_t at = line.begin;
        for (char16_t unit; reader.Next(unit);) {
            std::u16string units(1, unit);
            char16_t low = 0;
            // A character beyond U+FFFF arrives as two units and must be encoded as a pair: 0xD83D
            // and 0xDE00 together give the four bytes F0 9F 98 80.
            if (unit >= 0xD800 && unit < 0xDC00 && reader.Next(low))
                units.push_back(low);
            std::string encoded;
            profile::Encode(profile::Encoding::Utf8, units.data(), units.size(), encoded);
            // The bound comes first so that memcmp does not read past the line's content when a
            // sequence is cut short at its end.
            const bool valid = at + encoded.size() <= line.contentEnd &&
                               std::memcmp(&d.bytes[at], encoded.data(), encoded.size()) == 0;
            // Tested before validity, so a bad byte can bring both this warning and the error
            // below. A file with a BOM is excluded, having its own warning.
            if (d.bytes[at] >= 0x80 && d.encoding == profile::Encoding::Utf8 && !nonAsciiReported) {
                Add(line.number, d.Column(line, at), Severity::Warning, "non-ascii-without-bom",
                    "non-ASCII text in a file without BOM: Windows reads such a file in the ANSI "
                    "code page, so it looks different there (save it as UTF-16LE with BOM)");
                nonAsciiReported = true;
            }
            if (!valid) {
                Add(line.number, d.Column(line, at), Severity::Error, "invalid-encoding",
                    "byte " + Hex(d.bytes[at], 2) + " is not valid UTF-8");
                return; // One per line is enough to find the spot.
            }
            // Right only because the bytes were just found equal; after a mismatch the encoded
            // size says nothing about the bytes read, and the loop has to stop.
            at += encoded.size();
        }
    }

    void CheckUtf16Line(const profile::Line &line) {
        const Document &d = document_;
        std::u16string units;
        profile::Decode(d.encoding, d.bytes.data(), line.begin, line.contentEnd, units);
        for (std::size_t i = 0; i < units.size(); ++i) {
            // Units are two bytes wide, so unit i starts 2 * i bytes into the line.
            const std::size_t at = line.begin + 2 * i;
            const char16_t unit = units[i];
            std::string problem;
            const bool high = unit >= 0xD800 && unit < 0xDC00;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            // With an odd byte count the last unit has one byte: in 5 bytes of content the third
            // unit starts at 4, and 4 + 1 is the end.
            if (at + 1 == line.contentEnd) {
                problem = "the final byte " + Hex(unit, 2) + " is half a UTF-16 unit";
            } else if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                       units[i + 1] <= 0xDFFF) {
                ++i; // a valid pair
                continue;
            } else if (high || low) {
                problem = "unpaired surrogate " + Hex(unit, 4) + " is not valid UTF-16";
            }
            if (!problem.empty()) {
                Add(line.number, d.Column(line, at), Severity::Error, "invalid-encoding", problem);
                return;
            }
        }
    }

    void CheckStructure() {
        const Document &d = document_;
        std::map<std::u16string, std::uint32_t> firstSection;
        for (const Section &section : d.sections) {
            const auto inserted = firstSection.emplace(Folded(section.name), section.line);
            if (!inserted.second)
                Add(section.line, 1, Severity::Error, "duplicate-section",
                    "section [" + U8(section.name) + "] again; the first one is on line " +
                        std::to_string(inserted.first->second));
            // Starts empty for each section, so the same key in two sections is no duplicate, even
            // if the sections share a name.
            std::map<std::u16string, std::uint32_t> firstKey;
            for (const Entry &entry : section.entries) {
                const auto key = firstKey.emplace(Folded(entry.key), entry.line);
                if (!key.second)
                    Add(entry.line, 1, Severity::Error, "duplicate-key",
                        "key " + U8(entry.key) + " again in [" + U8(section.name) +
                            "]; the first one is on line " + std::to_string(key.first->second));
            }
        }
        // These findings need the raw lines: LoadDocument puts neither unrecognised lines nor
        // entries before the first header into a section.
        bool inSection = false;
        for (const profile::Line &line : d.lines) {
            inSection = inSection || line.kind == profile::LineKind::Section;
            if (line.kind == profile::LineKind::Other)
                Add(line.number, 1, Severity::Warning, "stray-line",
                    "neither a section header, an entry nor a comment: the library ignores it");
            else if (line.kind == profile::LineKind::Entry && !inSection)
                Add(line.number, 1, Severity::Warning, "stray-line",
                    "entry before the first section: the library ignores it");
        }
    }

    void CheckIndex() {
        const Document &d = document_;
        const Section *index = d.Find(u"INFO");
        // One message stands for all the missing tables. Returning here leaves tables_ null
        // throughout, so Run checks and compares no table.
        if (index == nullptr) {
            Add(1, 1, Severity::Error, "index-missing",
                "no index section [INFO]: the library finds none of the four tables");
            return;
        }
        // The last condition of the chain stores the table in tables_[k] and tests it at once, so
        // the slot stays null whenever one of these messages is added.
        for (std::size_t k = 0; k < kEntryKindCount; ++k) {
            const Kind &kind = kKinds[k];
            const std::string key = U8(kind.tableKey);
            const Entry *name = index->Find(kind.tableKey);
            if (name == nullptr) {
                // An absent key has no line of its own, so the message points at the [INFO]
                // header; the other two point at the value.
                Add(index->line, 1, Severity::Error, "index-key-missing",
                    "[INFO] has no " + key + ": the library finds no " + kind.word + " table");
            } else if (name->value.empty()) {
                Add(name->line, name->valueColumn, Severity::Error, "index-key-missing",
                    key + " is empty: the library finds no " + kind.word + " table");
            } else if ((tables_[k] = d.Find(name->value)) == nullptr) {
                Add(name->line, name->valueColumn, Severity::Error, "index-table-missing",
                    key + " names [" + U8(name->value) + "], which does not exist");
            }
        }
        for (const Section &section : d.sections) {
            // Skips later sections of a repeated name, which CheckStructure reports, and the index
            // itself, which no index key has to name.
            if (d.Find(section.name) != &section || SameName(section.name, u"INFO"))
                continue;
            // Comparing addresses works because tables_ and Find both point into d.sections, which
            // does not change during a run.
            if (std::find(std::begin(tables_), std::end(tables_), &section) == std::end(tables_))
                Add(section.line, 1, Severity::Warning, "table-unnamed",
                    "section [" + U8(section.name) +
                        "] is not named in [INFO]: lookups without a table name never read it");
        }
    }

    // Only the first of duplicate keys is read, so only it is checked.
    static bool IsRead(const Section &section, const Entry &entry) {
        // Compares addresses, so entry must be an element of section.entries and not a copy of
        // one.
        return section.Find(entry.key) == &entry;
    }

    void CheckTable(const Kind &kind, const Section &table) {
        for (const Entry &entry : table.entries) {
            if (!IsRead(table, entry))
                continue;
            const std::string what = std::string(kind.word) + " " + U8(entry.key);
            if (entry.value.empty()) {
                Add(entry.line, entry.valueColumn, Severity::Error, "empty-value",
                    what + " is empty: the library reads an empty entry as missing");
            } else if (!kind.isFile && entry.value.size() > kMaxText) {
                // The length is in UTF-16 units, so a character beyond U+FFFF counts twice. A text
                // of exactly kMaxText units passes.
                Add(entry.line, entry.valueColumn, Severity::Error, "text-too-long",
                    what + " has " + std::to_string(entry.value.size()) +
                        " characters: the library cuts it to its first " +
                        std::to_string(kMaxText));
            } else if (kind.isFile) {
                CheckFileEntry(what, entry);
            }
        }
    }

    void CheckFileEntry(const std::string &what, const Entry &entry) {
        // Stays empty without a base option, which makes the joined length that of the entry
        // alone. The base is converted so that both lengths count UTF-16 units.
        std::u16string base;
        if (options_.base)
            FromUtf8(*options_.base, base);
        const std::size_t joined = base.size() + entry.value.size();
        // The two limits differ by one: an entry must be shorter than kMaxPath, while a joined
        // path may reach it. With a base of 10 units, an entry of kMaxPath - 10 passes and one
        // unit more is reported.
        if (entry.value.size() >= kMaxPath || joined > kMaxPath) {
            Add(entry.line, entry.valueColumn, Severity::Error, "path-too-long",
                what + " has " + std::to_string(entry.value.size()) + " characters, " +
                    std::to_string(joined) +
                    " joined to the base directory: the library refuses entries of " +
                    std::to_string(kMaxPath) + " or more and joined paths over " +
                    std::to_string(kMaxPath));
            return;
        }
        // Without a base directory there is no place to look for the file, so only the lengths can
        // be checked.
        if (!options_.base)
            return;
        const std::string value = U8(entry.value);
        const std::string path = *options_.base + value;
        std::error_code error;
        // Tested before any look at the disk, so an entry is reported for leading outside whether
        // or not its file exists.
        if (LeadsOutside(value)) {
            Add(entry.line, entry.valueColumn, Severity::Error, "path-outside-base",
                what + " leads outside the base directory: " + value);
        } else if (!std::filesystem::exists(path, error)) {
            // exists also returns false when the query fails, so an unreadable path ends up here
            // too. A match in another case lowers the finding to a warning.
            if (const std::optional<std::string> other = FindIgnoringCase(path))
                Add(entry.line, entry.valueColumn, Severity::Warning, "file-case",
                    what + ": " + path + " exists only as " + *other +
                        ", which a case-sensitive file system does not find");
            else
                Add(entry.line, entry.valueColumn, Severity::Error, "file-missing",
                    what + ": " + path + " does not exist" + SeparatorHint());
        }
    }

    // A base directory given without its separator is the likeliest cause
    // of a missing file, since the library joins with nothing between.
    std::string SeparatorHint() const {
        // Requires a base to be set; CheckFileEntry returns earlier when there is none.
        const std::string &base = *options_.base;
        std::error_code error;
        // A base that is no directory, such as the file name prefix "res/img_", gets no hint,
        // because a slash would not make it one.
        if (base.empty() || base.back() == '/' || !std::filesystem::is_directory(base, error))
            return {};
        return " (the entry is appended to the base directory as it is: give --base " + base + "/)";
    }

    // Goes over the reference's entries for keys missing here, then over this table's entries for
    // extra keys and differing texts.
    void Compare(const Kind &kind, const Section &mine, const Section &theirs) {
        const Document &reference = *options_.reference;
        for (const Entry &entry : theirs.entries) {
            // IsRead keeps a key that the reference holds twice from being reported twice. The
            // message goes to the table's header, as the missing key has no line.
            if (IsRead(theirs, entry) && mine.Find(entry.key) == nullptr)
                Add(mine.line, 1, Severity::Error, "key-missing",
                    "[" + U8(mine.name) + "] lacks " + kind.word + " " + U8(entry.key) +
                        ", which the reference has (" + reference.path + ":" +
                        std::to_string(entry.line) + ")");
        }
        for (const Entry &entry : mine.entries) {
            if (!IsRead(mine, entry))
                continue;
            const Entry *other = theirs.Find(entry.key);
            const std::string what = std::string(kind.word) + " " + U8(entry.key);
            if (other == nullptr) {
                Add(entry.line, 1, Severity::Warning, "key-extra",
                    what + " is not in the reference's [" + U8(theirs.name) + "]");
                continue;
            }
            // For file entries only the keys are compared. An empty value has no text to compare,
            // and CheckTable reports one in this file.
            if (kind.isFile || entry.value.empty() || other->value.empty())
                continue;
            // Stays a warning and does not end the comparison, since some words are rightly the
            // same in both languages.
            if (entry.value == other->value && HasLetter(entry.value))
                Add(entry.line, entry.valueColumn, Severity::Warning, "same-as-reference",
                    what + " is the same as in the reference: not translated yet?");
            const TextMarks here = FindMarks(entry.value);
            const TextMarks there = FindMarks(other->value);
            if (here.inOrder != there.inOrder || here.anyOrder != there.anyOrder)
                Add(entry.line, entry.valueColumn, Severity::Error, "placeholder-mismatch",
                    what + ": placeholders differ from the reference: " + List(here.all) +
                        " here, " + List(there.all) + " there");
            // Only the number counts, because the letter may change with the language: "&File" and
            // "&Datei" have one each.
            if (here.accelerators.size() != there.accelerators.size())
                Add(entry.line, entry.valueColumn, Severity::Warning, "accelerator-mismatch",
                    what + ": accelerators differ from the reference: " + List(here.accelerators) +
                        " here, " + List(there.accelerators) + " there");
        }
    }

    const Document &document_;
    const CheckOptions &options_;
    std::vector<Message> messages_;
    // Slot k is the table of kKinds[k], null until CheckIndex resolves it.
    const Section *tables_[kEntryKindCount] = {};
};

} // namespace

// Returns the first match in file order, which is what makes IsRead true for the first of
// duplicate keys. The pointer leads into entries and lasts only while that vector is unchanged.
const Entry *Section::Find(const std::u16string &key) const {
    for (const Entry &entry : entries) {
        if (SameName(entry.key, key))
            return &entry;
    }
    return nullptr;
}

// With repeated names the first section wins, so entries under a later header of the same name are
// not found through it.
const Section *Document::Find(const std::u16string &name) const {
    for (const Section &section : sections) {
        if (SameName(section.name, name))
            return &section;
    }
    return nullptr;
}

std::size_t Document::Column(const profile::Line &line, std::size_t offset) const {
    // Divides the byte distance by the unit size: in a UTF-16 line, 6 bytes from the start is (6 /
    // 2) + 1, column 4.
    return (offset - line.begin) / profile::UnitLength(encoding) + 1;
}

// Expects a fresh document, since lines and sections are appended to what is there. The result is
// false when the file cannot be opened.
bool LoadDocument(const std::string &path, Document &document) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    document.path = path;
    document.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad())
        return false;
    // Taken after the bytes are in place, since filling the vector can move its storage. The
    // scanned lines hold offsets into these bytes, so the bytes must stay with the document.
    const unsigned char *bytes = document.bytes.data();
    profile::LineScanner scanner(bytes, document.bytes.size());
    // Must be set before the loop, because decoding the names and computing the columns depend on
    // it.
    document.encoding = scanner.encoding();
    for (profile::Line line; scanner.Next(line);) {
        document.lines.push_back(line);
        if (line.kind == profile::LineKind::Section) {
            Section section;
            profile::DecodeName(document.encoding, bytes, line.nameBegin, line.nameEnd,
                                section.name);
            section.line = line.number;
            document.sections.push_back(std::move(section));
        } else if (line.kind == profile::LineKind::Entry && !document.sections.empty()) {
            Entry entry;
            profile::DecodeName(document.encoding, bytes, line.nameBegin, line.nameEnd, entry.key);
            profile::DecodeName(document.encoding, bytes, line.valueBegin, line.valueEnd,
                                entry.value);
            entry.line = line.number;
            entry.valueColumn = document.Column(line, line.valueBegin);
            // An entry belongs to the header last seen, even when that header repeats an earlier
            // name.
            document.sections.back().entries.push_back(std::move(entry));
        }
    }
    return true;
}

std::vector<Message> CheckDocument(const Document &document, const CheckOptions &options) {
    // Each call builds its own Checker, so no messages or tables carry over from one file to the
    // next.
    return Checker(document, options).Run();
}

} // namespace pelmor::tool
