// Arbitrary file bytes and an arbitrary write (section, key, value, or a
// deletion): the write is refused, or afterwards the key reads back as
// written through the reader's own index, every other entry reads as before,
// and the bytes outside the changed entry are exactly the old ones. Planned
// from the file's index, the edit is the same to the byte, and the index
// moved to the new bytes reads as their parse.
//
// Input: [op] [section length] [key length] [value length] then the units of
// section, key and value (one byte each, see Unit), then the file's bytes.
// op: bits 0-1 choose set, set, delete key, delete section; bit 2 takes the
// section name from the file's n-th header, bit 3 the key from its n-th entry.
#include "profile/case_fold.h"
#include "profile/edit.h"
#include "profile/index.h"
#include "profile/lines.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace profile = pelmor::profile;

using pelmor::profile::ProfileIndex;

// Names the broken property before the abort that libFuzzer reports.
#define Check(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            (void)std::fprintf(stderr, "writer_fuzzer.cpp:%d: %s\n", __LINE__, #condition);        \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Bytes below 0x80 stand for themselves (line breaks, blanks, quotes, '=',
// '[' and ';' included); the others for characters that test the encoding
// and the case folding: letters with case beyond ASCII, lone and paired
// surrogates, a BOM, and others, inside and outside Windows-1252.
// A NUL would end the string early, so it stands for a blank.
char16_t Unit(std::uint8_t byte) {
    static const char16_t kSpecial[16] = {0x00E9, 0x00C9, 0x03A3, 0x03C2, 0x03C3, 0xD800,
                                          0xDC00, 0xFEFF, 0x20AC, 0xFFFD, 0x0130, 0x0131,
                                          0x00DF, 0x1E9E, 0xD83D, 0xDE00};
    return byte == 0 ? u' ' : byte < 0x80 ? byte : kSpecial[byte & 15];
}

using pelmor::profile::SameName;

struct Entry {
    std::u16string key, value;
    std::size_t begin, equalsEnd, contentEnd, next;
};
struct Section {
    bool header; // false for the lines before the first header
    std::u16string name;
    std::size_t begin, end;   // from the header to the next header
    std::size_t afterEntries; // where a new key goes
    std::vector<Entry> entries;
};

// The file as the reading rules see it, with the offsets of every line that
// an edit may touch.
struct Model {
    profile::Encoding encoding;
    std::vector<Section> sections;
    bool lastLineUnended = false;
};

Model Parse(const std::string &bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    profile::LineScanner scanner(data, bytes.size());
    Model model;
    model.encoding = scanner.encoding();
    model.sections.push_back(Section{false, u"", 0, 0, 0, {}});
    for (profile::Line line; scanner.Next(line);) {
        model.lastLineUnended = line.end == profile::LineEnd::None;
        Section &current = model.sections.back();
        if (line.kind == profile::LineKind::Section) {
            current.end = line.begin;
            Section next{true, u"", line.begin, bytes.size(), line.next, {}};
            profile::DecodeName(model.encoding, data, line.nameBegin, line.nameEnd, next.name);
            model.sections.push_back(next);
        } else if (line.kind == profile::LineKind::Entry) {
            // The '=' may be a final odd byte of UTF-16.
            const std::size_t equalsEnd =
                std::min(line.equals + profile::UnitLength(model.encoding), bytes.size());
            Entry entry{u"", u"", line.begin, equalsEnd, line.contentEnd, line.next};
            profile::DecodeName(model.encoding, data, line.nameBegin, line.nameEnd, entry.key);
            profile::DecodeName(model.encoding, data, line.valueBegin, line.valueEnd, entry.value);
            current.entries.push_back(entry);
            current.afterEntries = line.next;
        }
    }
    model.sections.back().end = bytes.size();
    return model;
}

// Sections and entries compared as a reader sees them, offsets left out.
bool SameReading(const Model &a, const Model &b) {
    if (a.sections.size() != b.sections.size())
        return false;
    for (std::size_t s = 0; s < a.sections.size(); ++s) {
        const Section &x = a.sections[s], &y = b.sections[s];
        if (x.header != y.header || x.name != y.name || x.entries.size() != y.entries.size())
            return false;
        for (std::size_t e = 0; e < x.entries.size(); ++e) {
            if (x.entries[e].key != y.entries[e].key || x.entries[e].value != y.entries[e].value)
                return false;
        }
    }
    return true;
}

// Whether the file's encoding can hold text without losing a character.
bool Holds(profile::Encoding encoding, const std::u16string &text) {
    std::string ignored;
    return profile::Encode(encoding, text.data(), text.size(), ignored,
                           profile::EncodePolicy::Fail);
}

bool IsAscii(const std::string &bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasAny(const std::u16string &text, const char16_t *units) {
    return text.find_first_of(units) != std::u16string::npos;
}

bool OuterBlank(const std::u16string &text) {
    return !text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                             text.back() == '\t');
}

// One write of the input: its names and value, and which edit it is.
struct Write {
    std::u16string section, key, value;
    bool deleteSection = false;
    bool deleteKey = false;
    const char16_t *KeyArgument() const { return deleteSection ? nullptr : key.c_str(); }
    const char16_t *ValueArgument() const {
        return deleteSection || deleteKey ? nullptr : value.c_str();
    }
};

// Reads the write from the input's head; at moves past its units.
Write ReadWrite(const std::uint8_t *data, std::size_t size, std::size_t &at) {
    Write write;
    std::u16string *text[3] = {&write.section, &write.key, &write.value};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t n = data[1 + i] % (i == 2 ? 64 : 16); n > 0 && at < size; --n)
            text[i]->push_back(Unit(data[at++]));
    }
    write.deleteSection = (data[0] & 3) == 3;
    write.deleteKey = (data[0] & 3) == 2;
    return write;
}

// Names taken from the file when the input asks, so that writes hit existing
// entries often.
void TakeNamesFromFile(const std::uint8_t *data, const Model &old, Write &write) {
    const unsigned op = data[0];
    if ((op & 4) != 0 && old.sections.size() > 1)
        write.section = old.sections[1 + data[1] % (old.sections.size() - 1)].name;
    if ((op & 8) == 0)
        return;
    for (const Section &each : old.sections) {
        if (each.header && SameName(each.name, write.section) && !each.entries.empty()) {
            write.key = each.entries[data[2] % each.entries.size()].key;
            break;
        }
    }
}

// The first section that the write's name finds, and in it the first entry.
struct Target {
    const Section *section = nullptr;
    std::size_t sectionIndex = 0;
    const Entry *entry = nullptr;
    std::size_t entryIndex = 0;
};

Target FindTarget(const Model &old, const Write &write) {
    Target target;
    for (std::size_t s = 0; s < old.sections.size() && target.section == nullptr; ++s) {
        if (old.sections[s].header && SameName(old.sections[s].name, write.section)) {
            target.section = &old.sections[s];
            target.sectionIndex = s;
        }
    }
    if (target.section == nullptr || write.KeyArgument() == nullptr)
        return target;
    const std::vector<Entry> &entries = target.section->entries;
    for (std::size_t e = 0; e < entries.size() && target.entry == nullptr; ++e) {
        if (SameName(entries[e].key, write.key)) {
            target.entry = &entries[e];
            target.entryIndex = e;
        }
    }
    return target;
}

// Whether a name, key or value breaks a rule of what reads back as written.
bool BreaksTextRules(const Write &write, profile::Encoding encoding) {
    const bool key = write.KeyArgument() != nullptr;
    const bool value = write.ValueArgument() != nullptr;
    const std::u16string &k = write.key;
    return HasAny(write.section, u"\r\n") || OuterBlank(write.section) ||
           !Holds(encoding, write.section) ||
           (key && (HasAny(k, u"\r\n=") || OuterBlank(k) ||
                    (!k.empty() && (k[0] == '[' || k[0] == ';')) || !Holds(encoding, k))) ||
           (value && (HasAny(write.value, u"\r\n") || !Holds(encoding, write.value)));
}

// A refusal only for inputs that could not read back, or where the file's
// bytes leave no room for a faithful edit.
void CheckRefusal(const Write &write, const Model &old, const std::string &before,
                  const profile::Change &change) {
    const bool utf16 = profile::UnitLength(old.encoding) == 2;
    const bool oddUtf16 = utf16 && (before.size() - profile::BomLength(old.encoding)) % 2 != 0;
    // A legacy file whose last bytes that are not UTF-8 would go.
    const bool wouldTurnUtf8 = old.encoding == profile::Encoding::Windows1252 &&
                               change.refusal == profile::WriteRefusal::EncodingWouldChange;
    Check(BreaksTextRules(write, old.encoding) || oddUtf16 || wouldTurnUtf8);
}

// A deletion removes exactly the bytes of its section or entry, or nothing.
void ExpectDeletion(const Write &write, const Target &target, const std::string &before,
                    const std::string &after, Model &expected) {
    if (write.deleteSection && target.section != nullptr) {
        expected.sections.erase(expected.sections.begin() +
                                static_cast<std::ptrdiff_t>(target.sectionIndex));
        Check(after ==
              before.substr(0, target.section->begin) + before.substr(target.section->end));
    } else if (write.deleteKey && target.entry != nullptr) {
        auto &entries = expected.sections[target.sectionIndex].entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(target.entryIndex));
        Check(after == before.substr(0, target.entry->begin) + before.substr(target.entry->next));
    } else {
        Check(after == before);
    }
}

// A new value keeps the key, the '=' and what precedes them, and the line
// end with all after it.
void ExpectReplacement(const Write &write, const Target &target, const std::string &before,
                       const std::string &after, Model &expected) {
    const Entry &entry = *target.entry;
    expected.sections[target.sectionIndex].entries[target.entryIndex].value = write.value;
    const std::size_t tail = before.size() - entry.contentEnd;
    Check(after.size() >= entry.equalsEnd + tail);
    Check(after.compare(0, entry.equalsEnd, before, 0, entry.equalsEnd) == 0);
    Check(after.compare(after.size() - tail, tail, before, entry.contentEnd, tail) == 0);
}

// A new entry, after the last entry of its section, or a new section at the
// end: only bytes added, at that one place.
void ExpectInsertion(const Write &write, const Target &target, const std::string &before,
                     const std::string &after, Model &expected) {
    std::size_t insertAt = before.size();
    const Entry added{write.key, write.value, 0, 0, 0, 0};
    if (target.section != nullptr) {
        expected.sections[target.sectionIndex].entries.push_back(added);
        insertAt = target.section->afterEntries;
    } else {
        expected.sections.push_back(Section{true, write.section, 0, 0, 0, {}});
        expected.sections.back().entries.push_back(added);
    }
    Check(after.size() > before.size());
    Check(after.compare(0, insertAt, before, 0, insertAt) == 0);
    const std::size_t tail = before.size() - insertAt;
    Check(after.compare(after.size() - tail, tail, before, insertAt, tail) == 0);
}

// The reader's own index agrees on the written entry.
void CheckReadBack(const Write &write, const std::string &after) {
    const ProfileIndex index(after, pelmor::profile::HashKey{1, 2});
    std::vector<char16_t> buffer(write.value.size() + 2);
    const std::uint32_t count =
        index.Read(write.section.c_str(), write.key.c_str(), u"<missing>", buffer.data(),
                   static_cast<std::uint32_t>(buffer.size()));
    Check(std::u16string(buffer.data(), count) == write.value);
}

// The edit planned from the file's index is the one the walk over its lines
// plans, to the byte and the reason.
void CheckIndexPlanning(const ProfileIndex &index, const std::string &file, const Write &write,
                        profile::EditResult walked, const profile::Change &change) {
    profile::Change planned;
    const profile::EditResult result = profile::EditProfile(
        &file, write.section.c_str(), write.KeyArgument(), write.ValueArgument(), planned, &index);
    Check(result == walked);
    Check(planned.begin == change.begin && planned.end == change.end);
    Check(planned.text == change.text && planned.refusal == change.refusal);
    // A writer reads the entry that names a table from the index as well.
    if (write.KeyArgument() != nullptr) {
        std::u16string walkedValue, indexedValue;
        Check(profile::ReadEntry(file, write.section.c_str(), write.key.c_str(), walkedValue) ==
              index.ReadValue(write.section.c_str(), write.key.c_str(), indexedValue));
        Check(walkedValue == indexedValue);
    }
}

// The answer of one read, whole.
std::u16string ReadOf(const ProfileIndex &index, const char16_t *section, const char16_t *key,
                      std::size_t room) {
    std::vector<char16_t> buffer(room);
    const std::uint32_t count = index.Read(section, key, u"<missing>", buffer.data(),
                                           static_cast<std::uint32_t>(buffer.size()));
    return std::u16string(buffer.data(), count);
}

// The index of the edited file made from the old one and the change, when
// it can be, answers every read as a parse of the new bytes does.
void CheckMovedIndex(const ProfileIndex &index, const profile::Change &change,
                     const std::string &after, const Model &now) {
    std::string bytes = after;
    const profile::ChangedRange range{change.begin, change.end, change.begin + change.text.size()};
    ProfileIndex moved;
    if (!index.WithValueChanged(bytes, range, moved))
        return;
    const ProfileIndex parsed(after, pelmor::profile::HashKey{3, 4});
    Check(moved.bytes() == after && moved.encoding() == parsed.encoding());
    const std::size_t room = 2 * after.size() + 4;
    Check(ReadOf(moved, nullptr, nullptr, room) == ReadOf(parsed, nullptr, nullptr, room));
    for (const Section &section : now.sections) {
        const char16_t *name = section.name.c_str();
        Check(ReadOf(moved, name, nullptr, room) == ReadOf(parsed, name, nullptr, room));
        for (const Entry &entry : section.entries) {
            const char16_t *key = entry.key.c_str();
            Check(ReadOf(moved, name, key, room) == ReadOf(parsed, name, key, room));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 4)
        return 0;
    std::size_t at = 4;
    Write write = ReadWrite(data, size, at);
    const std::string file(reinterpret_cast<const char *>(data + at), size - at);
    const Model old = Parse(file);
    TakeNamesFromFile(data, old, write);

    std::string after;
    const profile::EditResult result = profile::EditProfile(
        &file, write.section.c_str(), write.KeyArgument(), write.ValueArgument(), after);
    profile::Change change;
    Check(result == profile::EditProfile(&file, write.section.c_str(), write.KeyArgument(),
                                         write.ValueArgument(), change));
    const ProfileIndex index(file, pelmor::profile::HashKey{3, 4});
    CheckIndexPlanning(index, file, write, result, change);
    if (result == profile::EditResult::Refused) {
        CheckRefusal(write, old, file, change);
        return 0;
    }
    if (result == profile::EditResult::Unchanged)
        after = file;
    const Model now = Parse(after);
    if (result == profile::EditResult::Changed)
        CheckMovedIndex(index, change, after, now);
    // A legacy file left with ASCII alone reads the same as UTF-8.
    Check(now.encoding == old.encoding ||
          (old.encoding == profile::Encoding::Windows1252 && IsAscii(after)));

    // The reading the edit should leave, and the bytes it may touch.
    const Target target = FindTarget(old, write);
    Model expected = old;
    if (write.deleteSection || write.deleteKey)
        ExpectDeletion(write, target, file, after, expected);
    else if (target.entry != nullptr)
        ExpectReplacement(write, target, file, after, expected);
    else
        ExpectInsertion(write, target, file, after, expected);
    Check(SameReading(now, expected));
    if (write.ValueArgument() != nullptr)
        CheckReadBack(write, after);
    return 0;
}
