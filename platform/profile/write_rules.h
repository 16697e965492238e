// Why a profile write would be refused: the one list of the rules a write
// must pass so that the file reads back as written and no other entry
// changes. The library's SaveString, the engine's edit planner and the
// pelmor tool all take their answer from here; the tool prints
// WriteRefusalText of the reason.
//
//   const WriteRefusal why = RequestRefusal(section, key, value, NameRules::Engine);
//   if (why != WriteRefusal::None)
//       report(WriteRefusalText(why));
//
// RequestRefusal judges the names and the value alone. The rules that depend
// on the file (its encoding, where the edit goes) are judged by the edit
// planner (profile/edit.h), which answers with the same reasons.
//
// Header only and free of the C runtime, since SaveString in the Windows DLL,
// which is built without one, applies the request rules before the service.
#ifndef PELMOR_PROFILE_WRITE_RULES_H
#define PELMOR_PROFILE_WRITE_RULES_H

#include <cstdint>

namespace pelmor::profile {

enum class WriteRefusal : std::uint8_t {
    None,
    NoSection,           // no section name at all
    LineBreak,           // would start a line of its own: another entry or section
    EqualsInKey,         // the first '=' ends a key: the rest would read as the value
    KeyStartsLikeLine,   // a first '[' or ';' reads as a section header or a comment
    OuterBlank,          // names read back trimmed, so the name would not match
    LoneSurrogate,       // a UTF-8 file has no form for half a character
    NotInCodePage,       // the file's code page has no such character
    OddByte,             // a UTF-16 file's odd final byte would pair with new text
    EncodingWouldChange, // the file's first bytes would announce another encoding
};

// One line of English for the tool to print after "refused: ".
constexpr const char *WriteRefusalText(WriteRefusal why) {
    switch (why) {
    case WriteRefusal::None:
        break;
    case WriteRefusal::NoSection:
        return "a write needs a section name";
    case WriteRefusal::LineBreak:
        return "a section name, key or value may not hold a line break";
    case WriteRefusal::EqualsInKey:
        return "a key may not hold '='";
    case WriteRefusal::KeyStartsLikeLine:
        return "a key may not begin with '[' or ';'";
    case WriteRefusal::OuterBlank:
        return "a section name or key may not begin or end with a blank";
    case WriteRefusal::LoneSurrogate:
        return "the text holds half of a character (a lone surrogate), which a UTF-8 file "
               "cannot store";
    case WriteRefusal::NotInCodePage:
        return "the text holds a character that the file's code page (Windows-1252) cannot "
               "store; save the file as UTF-16LE with BOM to write it";
    case WriteRefusal::OddByte:
        return "the UTF-16 file ends in an odd byte, which new text would pair with";
    case WriteRefusal::EncodingWouldChange:
        return "the edit would change the first bytes that tell the file's encoding";
    }
    return "";
}

// Which rules about names apply. Every profile service reads a key up to its
// first '=' and a line starting with '[' or ';' as a header or a comment:
// AnyService. The engine's reader also matches the names it is asked for as
// they stand, while it reads names in the file trimmed, so it adds the rule
// of outer blanks: Engine.
enum class NameRules : std::uint8_t { AnyService, Engine };

namespace rules_detail {

template <typename Unit> constexpr bool IsBlank(Unit unit) {
    return unit == ' ' || unit == '\t';
}

template <typename Unit> constexpr bool HasLineBreak(const Unit *text) {
    for (; *text != 0; ++text) {
        if (*text == '\r' || *text == '\n')
            return true;
    }
    return false;
}

template <typename Unit> constexpr bool HasOuterBlank(const Unit *text) {
    if (*text == 0)
        return false;
    const Unit *last = text;
    while (last[1] != 0)
        ++last;
    return IsBlank(*text) || IsBlank(*last);
}

template <typename Unit> constexpr WriteRefusal NameRefusal(const Unit *name, NameRules rules) {
    if (HasLineBreak(name))
        return WriteRefusal::LineBreak;
    if (rules == NameRules::Engine && HasOuterBlank(name))
        return WriteRefusal::OuterBlank;
    return WriteRefusal::None;
}

template <typename Unit> constexpr WriteRefusal KeyRefusal(const Unit *key, NameRules rules) {
    const WriteRefusal asName = NameRefusal(key, rules);
    if (asName != WriteRefusal::None)
        return asName;
    const Unit *first = key;
    while (IsBlank(*first))
        ++first;
    if (*first == '[' || *first == ';')
        return WriteRefusal::KeyStartsLikeLine;
    for (const Unit *unit = key; *unit != 0; ++unit) {
        if (*unit == '=')
            return WriteRefusal::EqualsInKey;
    }
    return WriteRefusal::None;
}

} // namespace rules_detail

// The first rule that a write of value under key in section breaks, or None.
// A null key stands for deleting the section, a null value for deleting the
// key: what is not written is not judged. A value's outer blanks and quotes
// are no reason, since the writer quotes such a value.
template <typename Unit>
constexpr WriteRefusal RequestRefusal(const Unit *section, const Unit *key, const Unit *value,
                                      NameRules rules) {
    if (section == nullptr)
        return WriteRefusal::NoSection;
    WriteRefusal why = rules_detail::NameRefusal(section, rules);
    if (why == WriteRefusal::None && key != nullptr)
        why = rules_detail::KeyRefusal(key, rules);
    if (why == WriteRefusal::None && value != nullptr && rules_detail::HasLineBreak(value))
        why = WriteRefusal::LineBreak;
    return why;
}

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_WRITE_RULES_H
