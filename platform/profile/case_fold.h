// Case-insensitive matching of section and key names, beyond ASCII.
#ifndef PELMOR_PROFILE_CASE_FOLD_H
#define PELMOR_PROFILE_CASE_FOLD_H

#include <string_view>

namespace pelmor::profile {

// The unit that stands for every case of a unit: its simple uppercase
// mapping, as Windows compares profile names through its uppercase table.
// 'A' for 'a', 'Σ' for 'σ' and 'ς', 'I' for 'ı'; 'ß' and the Kelvin sign have
// none and stay, as do units without case and surrogates. The table is
// generated from the Unicode data (case_table.h).
inline char16_t FoldCase(char16_t unit) {
    char16_t FoldCaseBeyondAscii(char16_t unit);
    if (unit >= 0x80)
        return FoldCaseBeyondAscii(unit);
    return unit >= 'a' && unit <= 'z' ? static_cast<char16_t>(unit - 0x20) : unit;
}

// Whether two section or key names are the same name, as the reader and the
// writer match them: equal unit for unit after folding case.
inline bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_CASE_FOLD_H
