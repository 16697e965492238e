// Case-insensitive matching of section and key names, beyond ASCII.
#ifndef PELMOR_POSIX_CASE_FOLD_H
#define PELMOR_POSIX_CASE_FOLD_H

namespace pelmor::platform {

// The unit that stands for every case of unit: 'a' for 'A', 'ä' for 'Ä',
// 'σ' for 'Σ' and 'ς'. Units that have no case, and surrogates, stay.
char16_t FoldCase(char16_t unit);

} // namespace pelmor::platform

#endif // PELMOR_POSIX_CASE_FOLD_H
