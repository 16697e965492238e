#include "bounded_string.h"

namespace pelmor {
namespace {

// Stores source at dest with room units left (room >= 1). The room is tested
// before each source unit is read, so nothing beyond it is read.
StrResult CopyWithRoom(PelmorChar *dest, std::size_t room, const PelmorChar *source) {
    while (room != 0 && *source != 0) {
        *dest++ = *source++;
        --room;
    }
    if (room == 0) {
        dest[-1] = 0; // over the last unit stored
        return STRSAFE_E_INSUFFICIENT_BUFFER;
    }
    *dest = 0;
    return S_OK;
}

} // namespace

StrResult StringCchCopyW(PelmorChar *dest, std::size_t cchDest, const PelmorChar *source) {
    if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH)
        return E_INVALIDARG;
    return CopyWithRoom(dest, cchDest, source);
}

StrResult StringCchCatW(PelmorChar *dest, std::size_t cchDest, const PelmorChar *source) {
    if (cchDest > STRSAFE_MAX_CCH)
        return E_INVALIDARG;
    std::size_t cchDestLength = 0;
    while (cchDestLength < cchDest && dest[cchDestLength] != 0)
        ++cchDestLength;
    if (cchDestLength == cchDest) // no terminator, or cchDest == 0
        return E_INVALIDARG;
    return CopyWithRoom(dest + cchDestLength, cchDest - cchDestLength, source);
}

std::size_t StringLength(const PelmorChar *text) {
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

} // namespace pelmor
