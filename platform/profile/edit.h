// The edit that one profile write makes to a file's bytes: one entry set or
// deleted, or one section deleted, and every other byte kept as it was.
#ifndef PELMOR_PROFILE_EDIT_H
#define PELMOR_PROFILE_EDIT_H

#include "profile/write_rules.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmor::profile {

class ProfileIndex;

enum class EditResult {
    Changed,   // the change (or the new content) is filled in
    Unchanged, // the file already reads as asked: nothing to write
    Refused,   // the request cannot be written so that it reads back as given
};

// A write's change of a file: bytes [begin, end) become text. A refused
// edit says why in refusal and changes nothing.
struct Change {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
    WriteRefusal refusal = WriteRefusal::None;
};

// Computes the change that a write makes to a profile file. current is the
// file's content, or null for a missing file (which becomes UTF-8 without a
// BOM, lines ending in LF). section must not be null; a null key deletes the
// section, a null value the key. Names match case-insensitively; the first
// matching section and key are the ones changed, and the lines before the
// first header belong to no section.
//
// Refused: what RequestRefusal refuses under the engine's rules, a lone
// surrogate where the file is UTF-8, text after an odd final byte of UTF-16,
// and an edit after which the file would announce another encoding
// (profile/write_rules.h lists the reasons).
//
// index, when given, must be the parse of exactly *current (the bytes
// compared, not a stamp): a new value for a key that it finds is then placed
// without walking the lines, to the same change.
EditResult EditProfile(const std::string *current, const char16_t *section, const char16_t *key,
                       const char16_t *value, Change &change, const ProfileIndex *index = nullptr);

// The same for content held in any buffer; exists is false for a missing
// file (bytes are then empty).
EditResult EditContent(std::string_view bytes, bool exists, const char16_t *section,
                       const char16_t *key, const char16_t *value, Change &change,
                       const ProfileIndex *index = nullptr);

// The same, giving the whole new content (for Changed; empty otherwise).
EditResult EditProfile(const std::string *current, const char16_t *section, const char16_t *key,
                       const char16_t *value, std::string &out);

// The value of key in section of a file's content, as a read of the file
// gives it: the first matching section and key, the value unquoted and its
// NULs dropped. False when there is none. A writer reads with it from the
// very content that its write then changes.
bool ReadEntry(std::string_view bytes, const char16_t *section, const char16_t *key,
               std::u16string &value);

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_EDIT_H
