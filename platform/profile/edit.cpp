#include "profile/edit.h"

#include "profile/case_fold.h"
#include "profile/index.h"
#include "profile/lines.h"
#include "profile/write_rules.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace pelmor::profile {
namespace {

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t';
}

// A value that starts or ends with a blank, or is enclosed in a matching pair
// of quotes, would read back trimmed or unquoted. Enclosed in double quotes,
// it reads back whole, here and on Windows, whose reader strips one pair of
// quotes the same way; every other value is written as it is, as Windows
// writes it.
std::u16string ValueText(const std::u16string &value) {
    const std::size_t n = value.size();
    const bool quoted = n >= 2 && (value[0] == '"' || value[0] == '\'') && value[0] == value[n - 1];
    if (n > 0 && (IsBlank(value[0]) || IsBlank(value[n - 1]) || quoted))
        return u"\"" + value + u"\"";
    return value;
}

// What one pass over the file finds out for the edit.
struct Survey {
    bool sectionFound = false;
    bool inSection = false;
    std::size_t sectionBegin = 0; // the header
    std::size_t sectionEnd = 0;   // the next header, or the end of the file
    std::size_t insertAt = 0;     // after the section's last entry, or its header
    bool insertNeedsLineEnd = false;
    bool keyFound = false;
    Line key;
    bool lastLineUnended = false;
    LineEndTally ends;
};

class Editor {
  public:
    Editor(std::string_view bytes, const std::u16string &section, const std::u16string *key)
        : bytes_(reinterpret_cast<const unsigned char *>(bytes.data())), cb_(bytes.size()),
          scanner_(bytes_, cb_), section_(section), key_(key) {}

    Encoding encoding() const { return scanner_.encoding(); }

    // Walks the lines once, up to the matching entry: nothing after it
    // matters to a replacement or a deletion of the key.
    Survey Run() {
        Survey s;
        Line line;
        while (scanner_.Next(line)) {
            s.ends.Add(line.end);
            s.lastLineUnended = line.end == LineEnd::None;
            if (line.kind == LineKind::Section) {
                if (s.inSection) {
                    s.inSection = false;
                    s.sectionEnd = line.begin;
                } else if (!s.sectionFound && NameIs(line, section_)) {
                    s.sectionFound = s.inSection = true;
                    s.sectionBegin = line.begin;
                    s.insertAt = line.next;
                    s.insertNeedsLineEnd = line.end == LineEnd::None;
                }
            } else if (s.inSection && line.kind == LineKind::Entry) {
                s.insertAt = line.next;
                s.insertNeedsLineEnd = line.end == LineEnd::None;
                if (key_ != nullptr && !s.keyFound && NameIs(line, *key_)) {
                    s.keyFound = true;
                    s.key = line;
                    return s;
                }
            }
        }
        if (s.inSection)
            s.sectionEnd = cb_;
        return s;
    }

    // Whether the unit at offset is an LF, which a CR written before it would
    // join into one line end.
    bool LfAt(std::size_t offset) const {
        if (offset >= cb_)
            return false;
        char16_t unit = 0;
        UnitReader reader(encoding(), bytes_, offset, cb_);
        return reader.Next(unit) && unit == '\n';
    }

  private:
    // Compares as DecodeName and SameName would, but stops at the first
    // difference: most names in a section differ early.
    bool NameIs(const Line &line, const std::u16string &name) const {
        UnitReader reader(encoding(), bytes_, line.nameBegin, line.nameEnd);
        std::size_t matched = 0;
        for (char16_t unit; reader.Next(unit);) {
            if (unit == 0)
                continue;
            if (matched == name.size() || FoldCase(unit) != FoldCase(name[matched]))
                return false;
            ++matched;
        }
        return matched == name.size();
    }

    const unsigned char *bytes_;
    std::size_t cb_;
    LineScanner scanner_;
    const std::u16string &section_;
    const std::u16string *key_;
};

bool OnUnitBoundary(Encoding encoding, std::size_t offset) {
    return (offset - BomLength(encoding)) % UnitLength(encoding) == 0;
}

// The first bytes of the content after change, enough to tell its encoding.
std::string Head(std::string_view bytes, const Change &change) {
    constexpr std::size_t kLongestBom = 3; // EF BB BF
    std::string head(bytes.substr(0, std::min(change.begin, kLongestBom)));
    head.append(change.text, 0, kLongestBom);
    head.append(bytes.substr(change.end, kLongestBom));
    return head.substr(0, kLongestBom);
}

// Where a legacy file's bytes could read otherwise: valid UTF-8 beyond ASCII.
struct Utf8Reading {
    bool valid = true;
    bool ascii = true;
};

void Judge(std::string_view bytes, std::size_t begin, std::size_t end, Utf8Reading &reading) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    reading.valid = reading.valid && IsValidUtf8(data + begin, end - begin);
    reading.ascii = reading.ascii && std::all_of(data + begin, data + end,
                                                 [](unsigned char byte) { return byte < 0x80; });
}

// Whether the content after change reads in the encoding it had. The first
// bytes decide a BOM; a file without one is Windows-1252 exactly while it is
// not valid UTF-8 as a whole. The change starts and ends beside ASCII (a
// line start or end, a '=' or a blank) or at an end of the file, so no UTF-8
// sequence spans its edges and each part can be judged alone: valid UTF-8
// stays valid, while a legacy file may lose the last bytes that kept it so,
// and would then read otherwise unless all that is left is ASCII.
bool KeepsEncoding(std::string_view bytes, Encoding encoding, const Change &change) {
    const std::string head = Head(bytes, change);
    const Encoding announced =
        DetectEncoding(reinterpret_cast<const unsigned char *>(head.data()), head.size());
    if (BomLength(encoding) != 0 || BomLength(announced) != 0)
        return announced == encoding;
    if (encoding == Encoding::Utf8)
        return true;
    Utf8Reading reading;
    Judge(bytes, 0, change.begin, reading);
    Judge(change.text, 0, change.text.size(), reading);
    Judge(bytes, change.end, bytes.size(), reading);
    return !reading.valid || reading.ascii;
}

// A write's names and value, as the planner works with them.
struct Request {
    std::u16string section;
    const std::u16string *key;   // null: delete the section
    const std::u16string *value; // null: delete the key; else the text to write
};

EditResult Refuse(Change &change, WriteRefusal why) {
    change = Change();
    change.refusal = why;
    return EditResult::Refused;
}

// Encodes text for the file, or answers why the file cannot hold it: a
// character replaced on the way would be lost.
WriteRefusal EncodeFor(Encoding encoding, const std::u16string &text, std::string &out) {
    if (Encode(encoding, text.data(), text.size(), out, EncodePolicy::Fail))
        return WriteRefusal::None;
    return encoding == Encoding::Windows1252 ? WriteRefusal::NotInCodePage
                                             : WriteRefusal::LoneSurrogate;
}

// A new value for the key found, whose value as written is [begin, end):
// only its text between the blanks changes.
EditResult ReplaceValue(std::string_view bytes, Encoding encoding, std::size_t begin,
                        std::size_t end, const std::u16string &value, Change &change) {
    std::string encoded;
    const WriteRefusal why = EncodeFor(encoding, value, encoded);
    if (why != WriteRefusal::None)
        return Refuse(change, why);
    if (bytes.compare(begin, end - begin, encoded) == 0)
        return EditResult::Unchanged;
    // A final odd byte of UTF-16 that reads as the '=': units written after
    // it would pair up with it.
    if (!OnUnitBoundary(encoding, begin))
        return Refuse(change, WriteRefusal::OddByte);
    change.begin = begin;
    change.end = end;
    change.text = std::move(encoded);
    return EditResult::Changed;
}

// A new entry: after the section's last entry, or in a new section at the
// end of the file, with the line end that most lines of the file have.
EditResult InsertEntry(std::string_view bytes, const Editor &editor, const Survey &s,
                       const Request &request, Change &change) {
    const Encoding encoding = editor.encoding();
    const LineEnd style = s.ends.Dominant();
    std::u16string text;
    std::size_t at = bytes.size();
    if (s.sectionFound) {
        at = s.insertAt;
        if (s.insertNeedsLineEnd)
            text += LineEndText(style);
    } else {
        if (s.lastLineUnended)
            text += LineEndText(style);
        text += u"[" + request.section + u"]" + LineEndText(style);
    }
    text += *request.key + u"=" + *request.value;
    text += LineEndText(NewLineEnd(style, editor.LfAt(at)));
    const WriteRefusal why = EncodeFor(encoding, text, change.text);
    if (why != WriteRefusal::None)
        return Refuse(change, why);
    // After a final odd byte of UTF-16, new units would pair up with it.
    if (!OnUnitBoundary(encoding, at))
        return Refuse(change, WriteRefusal::OddByte);
    change.begin = change.end = at;
    return EditResult::Changed;
}

EditResult Plan(std::string_view bytes, const Editor &editor, const Survey &s,
                const Request &request, Change &change) {
    if (request.key == nullptr) {
        if (!s.sectionFound)
            return EditResult::Unchanged;
        change.begin = s.sectionBegin;
        change.end = s.sectionEnd;
        return EditResult::Changed;
    }
    if (request.value == nullptr) {
        if (!s.keyFound)
            return EditResult::Unchanged;
        change.begin = s.key.begin;
        change.end = s.key.next;
        return EditResult::Changed;
    }
    if (s.keyFound)
        return ReplaceValue(bytes, editor.encoding(), s.key.rawValueBegin, s.key.rawValueEnd,
                            *request.value, change);
    return InsertEntry(bytes, editor, s, request, change);
}

// The edit found by a walk over the lines. The walk stops at the matching
// entry; it goes through the whole file when there is none, or no key to
// look for.
EditResult PlanByWalk(std::string_view bytes, const Request &request, Encoding &encoding,
                      Change &change) {
    Editor editor(bytes, request.section, request.key);
    encoding = editor.encoding();
    const Survey s = editor.Run();
    return Plan(bytes, editor, s, request, change);
}

// A new value for a key that the file's index finds: the entry the walk
// would stop at, without the walk. False when the index cannot tell.
bool PlanFromIndex(std::string_view bytes, const ProfileIndex *index, const Request &request,
                   Encoding &encoding, Change &change, EditResult &result) {
    std::size_t begin = 0, end = 0;
    if (index == nullptr || index->bytes().size() != bytes.size() || request.key == nullptr ||
        request.value == nullptr ||
        !index->FindValueAsWritten(request.section.c_str(), request.key->c_str(), begin, end))
        return false;
    encoding = index->encoding();
    result = ReplaceValue(bytes, encoding, begin, end, *request.value, change);
    return true;
}

} // namespace

EditResult EditProfile(const std::string *current, const char16_t *section, const char16_t *key,
                       const char16_t *value, Change &change, const ProfileIndex *index) {
    return EditContent(current != nullptr ? std::string_view(*current) : std::string_view(),
                       current != nullptr, section, key, value, change, index);
}

EditResult EditContent(std::string_view bytes, bool exists, const char16_t *section,
                       const char16_t *key, const char16_t *value, Change &change,
                       const ProfileIndex *index) {
    change = Change();
    // Every read of the bytes below may take their address.
    if (bytes.data() == nullptr)
        bytes = "";
    const WriteRefusal why = RequestRefusal(section, key, value, NameRules::Engine);
    if (why != WriteRefusal::None)
        return Refuse(change, why);
    const std::u16string keyName = key != nullptr ? key : u"";
    const std::u16string valueText = value != nullptr ? ValueText(value) : u"";
    const Request request{section, key != nullptr ? &keyName : nullptr,
                          value != nullptr ? &valueText : nullptr};

    Encoding encoding = Encoding::Utf8;
    EditResult result = EditResult::Unchanged;
    if (!PlanFromIndex(bytes, exists ? index : nullptr, request, encoding, change, result))
        result = PlanByWalk(bytes, request, encoding, change);
    if (result != EditResult::Changed)
        return result;
    // A deleted first line or a new one in its place must not make the file
    // announce another encoding, nor may a legacy file turn into UTF-8.
    if (!KeepsEncoding(bytes, encoding, change))
        return Refuse(change, WriteRefusal::EncodingWouldChange);
    return EditResult::Changed;
}

EditResult EditProfile(const std::string *current, const char16_t *section, const char16_t *key,
                       const char16_t *value, std::string &out) {
    Change change;
    const EditResult result = EditProfile(current, section, key, value, change);
    out.clear();
    if (result == EditResult::Changed) {
        const std::string none;
        std::string_view bytes = current != nullptr ? *current : none;
        out.assign(bytes, 0, change.begin);
        out += change.text;
        out.append(bytes, change.end, std::string::npos);
    }
    return result;
}

bool ReadEntry(std::string_view bytes, const char16_t *section, const char16_t *key,
               std::u16string &value) {
    value.clear();
    if (section == nullptr || key == nullptr)
        return false;
    const std::u16string sectionName = section;
    const std::u16string keyName = key;
    Editor editor(bytes, sectionName, &keyName);
    const Survey s = editor.Run();
    if (!s.keyFound)
        return false;
    DecodeName(editor.encoding(), reinterpret_cast<const unsigned char *>(bytes.data()),
               s.key.valueBegin, s.key.valueEnd, value);
    return true;
}

} // namespace pelmor::profile
