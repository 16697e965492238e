// The checks' rules, and the list that keeps a file's messages in little
// memory.
#include "check/messages.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <tuple>

namespace pelmor::tool {

namespace {

// A stored text names its rule by position here, so the position has to fit the 16 bits of
// TextHeader::rule. The vector is const and its elements stay where they are, which keeps the Rule
// pointers handed out by FindRule and held in messages valid. Ids have to be distinct, as a lookup
// stops at the first match.
const std::vector<Rule> kRules = {
    {"utf8-bom-header", Severity::Error,
     "a UTF-8 BOM before a section header on line 1, which Windows then does not see"},
    {"utf8-bom", Severity::Warning, "a UTF-8 BOM, which Windows reads as part of the first line"},
    {"utf16be", Severity::Warning, "UTF-16BE, which Windows does not read reliably"},
    {"utf16-without-bom", Severity::Error, "UTF-16 without a BOM, which Windows reads as ANSI"},
    {"nul-character", Severity::Warning, "a NUL character in the file"},
    {"non-ascii-without-bom", Severity::Warning,
     "non-ASCII text in a file without BOM, which Windows reads in the ANSI code page"},
    {"windows-reading", Severity::Warning,
     "a name or text of a UTF-8 file that Windows reads in the ANSI code page, so otherwise "
     "(an error with --target windows)"},
    {"invalid-encoding", Severity::Error,
     "bytes that are invalid in the encoding the file is read in"},
    {"codepage-hint", Severity::Note,
     "a legacy file whose text looks like another code page than Windows-1252"},
    {"codepage-mismatch", Severity::Warning,
     "a legacy file whose texts read oddly in the code page it is read in, and well in "
     "another"},
    {"mixed-line-ends", Severity::Warning, "line ends of more than one style"},
    {"stray-line", Severity::Warning, "a line that the library ignores"},
    {"unknown-ignore", Severity::Warning,
     "a '; pelmor: ignore' comment naming an id that is no check"},
    {"duplicate-section", Severity::Error, "a section header again"},
    {"duplicate-key", Severity::Error, "a key again in its section"},
    {"index-missing", Severity::Error, "no index section [INFO]"},
    {"no-index", Severity::Note,
     "a reference without an index section [INFO]: every section compared by name"},
    {"index-key-missing", Severity::Error, "an index key missing or empty"},
    {"index-table-missing", Severity::Error, "an index key naming a section that does not exist"},
    {"table-unnamed", Severity::Warning, "a section that the index does not name"},
    {"empty-value", Severity::Error, "an empty entry, which reads as missing"},
    {"text-too-long", Severity::Error, "a text longer than the library reads"},
    {"path-too-long", Severity::Error, "a file entry longer than the library takes"},
    {"path-outside-base", Severity::Error, "a file entry that leads outside the base directory"},
    {"file-missing", Severity::Error, "a file entry whose file does not exist"},
    {"file-case", Severity::Warning, "a file entry whose file exists in another letter case"},
    {"path-backslash", Severity::Warning, "a file entry with '\\' as its separator"},
    {"key-missing", Severity::Error, "a key of the reference that the translation lacks"},
    {"key-extra", Severity::Warning, "a key that the reference does not have"},
    {"same-as-reference", Severity::Warning, "a text the same as the reference's"},
    {"placeholder-mismatch", Severity::Error, "placeholders that differ from the reference"},
    {"accelerator-mismatch", Severity::Warning, "'&' accelerators that differ from the reference"},
    {"whitespace-mismatch", Severity::Warning,
     "trailing whitespace that differs from the reference"},
    {"leading-whitespace-mismatch", Severity::Warning,
     "leading blanks or line breaks that differ from the reference"},
    {"punctuation-mismatch", Severity::Warning, "end punctuation that differs from the reference"},
    {"escape-mismatch", Severity::Warning, "escapes (\\n, \\t) whose count differs"},
    {"bracket-mismatch", Severity::Warning, "brackets that differ from the reference"},
    {"quote-mismatch", Severity::Warning, "quotes that do not pair up, where the reference's do"},
    {"number-mismatch", Severity::Warning, "a number of the reference missing"},
    {"url-mismatch", Severity::Warning, "a URL or e-mail address of the reference missing"},
    {"tag-mismatch", Severity::Error, "markup tags that differ from the reference"},
    {"repeated-word", Severity::Warning,
     "a word twice in a row, which the reference does not have"},
    {"text-much-longer", Severity::Note, "a text much longer than the reference's"},
};

// The top bit of Record::line, which leaves 31 bits for the line number itself. Whoever reads a
// line from a record has to mask it out.
constexpr std::uint32_t kInFile = UINT32_C(1) << 31;

// A message's text in the block or the file: its length (4 bytes), its
// rule's index in Rules() (2), its raised severity plus one (1; 0: none), a
// byte of padding and the text, padded to a multiple of the alignment.
struct TextHeader {
    // Counts the text's bytes alone, without header or padding, so that reading an entry back
    // leaves out the zero bytes at its end.
    std::uint32_t length;
    std::uint16_t rule;
    // Severity::Note has the value 0, hence the plus one: Note is stored as 1, Warning as 2, Error
    // as 3.
    std::uint8_t raised;
    std::uint8_t padding;
};

std::string Stored(const std::string &text, std::size_t rule, std::optional<Severity> raised,
                   std::size_t align) {
    const TextHeader header{
        static_cast<std::uint32_t>(text.size()), static_cast<std::uint16_t>(rule),
        static_cast<std::uint8_t>(raised ? static_cast<int>(*raised) + 1 : 0), 0};
    std::string out(sizeof header, '\0');
    std::memcpy(out.data(), &header, sizeof header);
    out += text;
    // Rounds up to whole units, so that the next entry starts at a multiple of align too: with the
    // 8-byte header and align 4, a text of 5 bytes makes 13, and (13 + 3) / 4 * 4 gives 16.
    out.resize((out.size() + align - 1) / align * align, '\0');
    return out;
}

} // namespace

// The rule has to point into kRules itself, as FindRule's result does: its index comes from
// subtracting pointers, which means nothing for a copy of a Rule.
void MessageList::Add(std::uint32_t line, std::size_t column, const Rule *rule,
                      const std::string &text, std::optional<Severity> raised) {
    const std::string stored =
        Stored(text, static_cast<std::size_t>(rule - kRules.data()), raised, kTextAlign);
    std::uint64_t offset = texts_.size();
    bool inFile = false;
    const std::size_t needed = texts_.size() + stored.size();
    // Where no temporary file can be made or written, memory it is.
    if ((spilling_ || needed > textsInMemory_) && !spillFailed_) {
        inFile = spill_.Append(stored, offset);
        spillFailed_ = !inFile;
        spilling_ = inFile;
    }
    // Records hold offsets in units of 4 bytes, so 32 bits reach 16 GiB of texts. The check comes
    // before the record is added, so no record gets a truncated offset.
    if (offset / kTextAlign > UINT32_MAX)
        throw std::bad_alloc(); // more text than any file's messages have
    // With a budget of 32 MiB and a capacity of 20 MiB, doubling would take 40 MiB; reserving
    // takes exactly 32. Below half the budget, doubling cannot pass it and is left alone.
    if (!inFile) {
        // The block's last growth stops at the budget rather than doubling.
        if (needed > texts_.capacity() && needed <= textsInMemory_ &&
            texts_.capacity() >= textsInMemory_ / 2)
            texts_.reserve(textsInMemory_);
        texts_ += stored;
    }
    // The line is masked first, so that only inFile decides the flag that operator[] goes by.
    records_.push_back({(line & ~kInFile) | (inFile ? kInFile : 0),
                        static_cast<std::uint32_t>(column),
                        static_cast<std::uint32_t>(offset / kTextAlign)});
}

// The records are sorted where they are. Those of one place keep the order
// they were added in, which is that of their texts: first those in memory,
// then those in the file, each by offset.
void MessageList::Sort() {
    // The flag is taken out of the line and compared only after the column. Left in, it would put
    // every message whose text is in the file behind all the others, whatever their lines.
    const auto key = [](const Record &r) {
        return std::make_tuple(r.line & ~kInFile, r.column, r.line & kInFile, r.text);
    };
    // std::sort does not keep equal elements in order, but no two keys are equal, as each entry
    // has its own offset. Only the small records move; the texts stay in place.
    std::sort(records_.begin(), records_.end(),
              [&key](const Record &x, const Record &y) { return key(x) < key(y); });
}

// Builds the message anew from its record and stored entry at each call, with a file read where
// the text was spilled. The index has to be below size().
Message MessageList::operator[](std::size_t index) const {
    const Record &record = records_[index];
    const std::uint64_t offset = std::uint64_t{record.text} * kTextAlign;
    TextHeader header{};
    std::string text;
    bool read = false;
    if ((record.line & kInFile) == 0) {
        std::memcpy(&header, texts_.data() + offset, sizeof header);
        text.assign(texts_, static_cast<std::size_t>(offset) + sizeof header, header.length);
        read = true;
    } else if (spill_.Read(offset, sizeof header, text)) {
        // The string serves as the buffer for both reads, so the header is copied out before the
        // second read replaces it. That read needs the header's length.
        std::memcpy(&header, text.data(), sizeof header);
        read = spill_.Read(offset + sizeof header, header.length, text);
    }
    Message message{record.line & ~kInFile, record.column, &kRules[header.rule], std::move(text),
                    std::nullopt};
    if (header.raised != 0)
        message.raised = static_cast<Severity>(header.raised - 1);
    // A failed read does not drop the message: its line and column come from the record, and this
    // text replaces whatever the read left.
    if (!read)
        message.text = "(the text of this message could not be read back from its temporary file)";
    return message;
}

const std::vector<Rule> &Rules() {
    return kRules;
}

const char *SeverityName(Severity severity) {
    switch (severity) {
    case Severity::Error:
        return "error";
    case Severity::Warning:
        return "warning";
    case Severity::Note:
        return "note";
    }
    // Reached only by a value outside the enumeration. Without a default case, compilers can warn
    // when a new severity is not handled above.
    return "";
}

// Compares characters, not pointers, and case counts. An unknown or empty id gives null, which
// callers have to check before they use the rule.
const Rule *FindRule(const std::string &id) {
    for (const Rule &rule : kRules) {
        if (id == rule.id)
            return &rule;
    }
    return nullptr;
}

} // namespace pelmor::tool
