// Case-insensitive matching of section and key names, beyond ASCII.
#ifndef PELMOR_POSIX_CASE_FOLD_H
#define PELMOR_POSIX_CASE_FOLD_H

namespace pelmor::platform {

// The unit that stands for every case of unit: 'a' for 'A', 'ä' for 'Ä',
// 'σ' for 'Σ' and 'ς'. Units that have no case, and surrogates, stay.
inline char16_t FoldCase(char16_t unit) {
    char16_t FoldCaseBeyondAscii(char16_t unit);
    if (unit >= 0x80)
        return FoldCaseBeyondAscii(unit);
    return unit >= 'A' && unit <= 'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
}

} // namespace pelmor::platform

#endif // PELMOR_POSIX_CASE_FOLD_H
