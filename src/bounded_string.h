// Bounded copy and append of 16-bit strings, with the result codes of the
// Windows safe-string functions of the same names. Both never write beyond
// cchDest units, leave the destination terminated whenever they write to it,
// and write nothing at all when they answer E_INVALIDARG.
#ifndef PELMOR_BOUNDED_STRING_H
#define PELMOR_BOUNDED_STRING_H

#include "pelmor.h"

#include <cstddef>
#include <cstdint>

namespace pelmor {

using StrResult = std::int32_t;

// A Windows build may have seen the system's definitions of the first two
// codes already; they have these same values.
#ifndef S_OK
constexpr StrResult S_OK = 0;
#endif
#ifndef E_INVALIDARG
constexpr StrResult E_INVALIDARG = static_cast<StrResult>(0x80070057u);
#endif
#ifndef STRSAFE_E_INSUFFICIENT_BUFFER
constexpr StrResult STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<StrResult>(0x8007007Au);
#endif
#ifndef STRSAFE_MAX_CCH
constexpr std::size_t STRSAFE_MAX_CCH = 0x7FFFFFFF;
#endif

// S_OK: the whole source was stored. STRSAFE_E_INSUFFICIENT_BUFFER: the first
// cchDest - 1 units were stored and terminated. E_INVALIDARG: cchDest is 0 or
// above STRSAFE_MAX_CCH; nothing written. No source unit beyond the first
// cchDest is read.
StrResult StringCchCopyW(PelmorChar *dest, std::size_t cchDest, const PelmorChar *source);

// As StringCchCopyW, storing behind the text already in dest. E_INVALIDARG
// also when dest holds no terminator within its first cchDest units.
StrResult StringCchCatW(PelmorChar *dest, std::size_t cchDest, const PelmorChar *source);

// Length of a terminated string, in units.
std::size_t StringLength(const PelmorChar *text);

} // namespace pelmor

#endif // PELMOR_BOUNDED_STRING_H
