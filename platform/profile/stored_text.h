// How the index and the scan of one entry read what a file stores: a name or
// a value with its NULs dropped, placed into a caller's buffer or matched
// against a name, and the default as the service returns it. Both go through
// these, so that they read a file alike.
#ifndef PELMOR_PROFILE_STORED_TEXT_H
#define PELMOR_PROFILE_STORED_TEXT_H

#include "profile/codec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pelmor::profile {

// A file's names and values read with NULs dropped, one unit at a time.
class StoredTextReader {
  public:
    StoredTextReader(Encoding encoding, std::string_view bytes, std::uint32_t begin,
                     std::uint32_t end)
        : reader_(encoding, reinterpret_cast<const unsigned char *>(bytes.data()), begin, end) {}
    bool Next(char16_t &unit) {
        while (reader_.Next(unit)) {
            if (unit != 0)
                return true;
        }
        return false;
    }

  private:
    UnitReader reader_;
};

// Places the units of a value read into destination, cut to capacity minus
// one and terminated; returns the count placed.
template <typename Source>
std::uint32_t PlaceValue(Source &source, char16_t *destination, std::uint32_t cchDestination) {
    std::uint32_t count = 0;
    for (char16_t unit; count + 1 < cchDestination && source.Next(unit);)
        destination[count++] = unit;
    destination[count] = 0;
    return count;
}

// The end of the run of ASCII (no NUL) from begin in a file whose encoding
// keeps ASCII as it is; begin in one that does not.
std::size_t AsciiPrefixIn(Encoding encoding, std::string_view text, std::size_t begin,
                          std::size_t end);

// The units from begin to end of bytes, placed into destination as
// PlaceValue does.
std::uint32_t PlaceStoredText(Encoding encoding, std::string_view bytes, std::size_t begin,
                              std::size_t end, char16_t *destination, std::uint32_t cchDestination);

// Whether the name from begin to end of bytes is name, in the file's folding
// of case. beyondAscii, when given, is set where the answer turned on a byte
// beyond ASCII of a file of one-byte units, which UTF-8 and Windows-1252
// read otherwise.
bool IsStoredName(Encoding encoding, std::string_view bytes, std::size_t begin, std::size_t end,
                  const char16_t *name, bool *beyondAscii = nullptr);

// The default as the service returns it: null reads as empty, and trailing
// spaces are not part of it.
std::uint32_t PlaceDefault(const char16_t *defaultValue, char16_t *destination,
                           std::uint32_t cchDestination);

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_STORED_TEXT_H
