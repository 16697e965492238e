#include "profile/edit.h"

#include "profile/case_fold.h"
#include "profile/lines.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace pelmor::profile {
namespace {

bool IsBlank(char16_t c) {
    return c == ' ' || c == '\t';
}

// A name read from a file has no outer blanks, so a name with them would
// never read back.
bool HasOuterBlank(const std::u16string &text) {
    return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

bool HasLineBreak(const std::u16string &text) {
    return text.find_first_of(u"\r\n") != std::u16string::npos;
}

bool HasLoneSurrogate(const std::u16string &text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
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

const char16_t *LineEndText(LineEnd end) {
    switch (end) {
    case LineEnd::CrLf:
        return u"\r\n";
    case LineEnd::Cr:
        return u"\r";
    case LineEnd::Lf:
    case LineEnd::None:
        break;
    }
    return u"\n";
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
    unsigned long ends[4] = {0, 0, 0, 0};
    LineEnd firstEnd = LineEnd::None;
};

class Editor {
  public:
    Editor(const std::string &bytes, const std::u16string &section, const std::u16string *key)
        : bytes_(reinterpret_cast<const unsigned char *>(bytes.data())), cb_(bytes.size()),
          scanner_(bytes_, cb_), section_(section), key_(key) {}

    Encoding encoding() const { return scanner_.encoding(); }

    // Walks the lines once, up to the matching entry: nothing after it
    // matters to a replacement or a deletion of the key.
    Survey Run() {
        Survey s;
        Line line;
        while (scanner_.Next(line)) {
            if (line.end != LineEnd::None) {
                ++s.ends[static_cast<int>(line.end)];
                if (s.firstEnd == LineEnd::None)
                    s.firstEnd = line.end;
            }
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

    // The line end that most lines of the file have (the first one seen on
    // a tie), or LF for a file without any.
    static LineEnd Dominant(const Survey &s) {
        LineEnd best = s.firstEnd;
        for (LineEnd end : {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr}) {
            if (s.ends[static_cast<int>(end)] > s.ends[static_cast<int>(best)])
                best = end;
        }
        return best == LineEnd::None ? LineEnd::Lf : best;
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
std::string Head(const std::string &bytes, const Change &change) {
    std::string head = bytes.substr(0, std::min<std::size_t>(change.begin, 3));
    head.append(change.text, 0, 3);
    head.append(bytes, change.end, 3);
    return head.substr(0, 3);
}

} // namespace

EditResult EditProfile(const std::string *current, const char16_t *section, const char16_t *key,
                       const char16_t *value, Change &change) {
    change = Change();
    if (section == nullptr)
        return EditResult::Refused;
    const std::u16string sectionName(section);
    if (HasLineBreak(sectionName) || HasOuterBlank(sectionName))
        return EditResult::Refused;
    std::u16string keyName;
    if (key != nullptr) {
        keyName = key;
        if (HasLineBreak(keyName) || HasOuterBlank(keyName) ||
            keyName.find(u'=') != std::u16string::npos ||
            (!keyName.empty() && (keyName[0] == '[' || keyName[0] == ';')))
            return EditResult::Refused;
    }
    std::u16string valueText;
    if (value != nullptr) {
        valueText = ValueText(value);
        if (HasLineBreak(valueText))
            return EditResult::Refused;
    }

    const std::string none;
    const std::string &bytes = current != nullptr ? *current : none;
    Editor editor(bytes, sectionName, key != nullptr ? &keyName : nullptr);
    const Encoding encoding = editor.encoding();
    // The walk stops at the matching entry; it goes through the whole file
    // when there is none, or no key to look for.
    const Survey s = editor.Run();

    if (key == nullptr) {
        if (!s.sectionFound)
            return EditResult::Unchanged;
        change.begin = s.sectionBegin;
        change.end = s.sectionEnd;
    } else if (value == nullptr) {
        if (!s.keyFound)
            return EditResult::Unchanged;
        change.begin = s.key.begin;
        change.end = s.key.next;
    } else {
        const bool utf8 = UnitLength(encoding) == 1;
        if (utf8 && HasLoneSurrogate(valueText))
            return EditResult::Refused;
        std::string encodedValue;
        Encode(encoding, valueText.data(), valueText.size(), encodedValue);
        if (s.keyFound) {
            const std::size_t begin = s.key.rawValueBegin, end = s.key.rawValueEnd;
            if (bytes.compare(begin, end - begin, encodedValue) == 0)
                return EditResult::Unchanged;
            // A final odd byte of UTF-16 that reads as the '=': units written
            // after it would pair up with it.
            if (!OnUnitBoundary(encoding, begin))
                return EditResult::Refused;
            change.begin = begin;
            change.end = end;
            change.text = std::move(encodedValue);
        } else {
            if (utf8 &&
                (HasLoneSurrogate(keyName) || (!s.sectionFound && HasLoneSurrogate(sectionName))))
                return EditResult::Refused;
            const LineEnd style = Editor::Dominant(s);
            std::u16string text;
            std::size_t at = bytes.size();
            if (s.sectionFound) {
                at = s.insertAt;
                if (s.insertNeedsLineEnd)
                    text += LineEndText(style);
            } else {
                if (s.lastLineUnended)
                    text += LineEndText(style);
                text += u"[" + sectionName + u"]" + LineEndText(style);
            }
            text += keyName + u"=" + valueText;
            // A CR written just before an LF would join it into one line end,
            // swallowing the blank line that the LF ends.
            text += style == LineEnd::Cr && editor.LfAt(at) ? u"\r\n" : LineEndText(style);
            // After a final odd byte of UTF-16, new units would pair up with it.
            if (!OnUnitBoundary(encoding, at))
                return EditResult::Refused;
            change.begin = change.end = at;
            Encode(encoding, text.data(), text.size(), change.text);
        }
    }
    // The first bytes decide the encoding: a deleted first line or a new one
    // in their place must not make the file announce another.
    const std::string head = Head(bytes, change);
    if (DetectEncoding(reinterpret_cast<const unsigned char *>(head.data()), head.size()) !=
        encoding)
        return EditResult::Refused;
    return EditResult::Changed;
}

EditResult EditProfile(const std::string *current, const char16_t *section, const char16_t *key,
                       const char16_t *value, std::string &out) {
    Change change;
    const EditResult result = EditProfile(current, section, key, value, change);
    out.clear();
    if (result == EditResult::Changed) {
        const std::string none;
        const std::string &bytes = current != nullptr ? *current : none;
        out.assign(bytes, 0, change.begin);
        out += change.text;
        out.append(bytes, change.end, std::string::npos);
    }
    return result;
}

} // namespace pelmor::profile
