#include "profile/stored_text.h"

#include "profile/case_fold.h"

namespace pelmor::profile {

namespace {

struct TextSource {
    const char16_t *text;
    std::size_t remaining;
    bool Next(char16_t &unit) {
        if (remaining == 0)
            return false;
        unit = *text++;
        --remaining;
        return true;
    }
};

} // namespace

std::size_t AsciiPrefixIn(Encoding encoding, std::string_view text, std::size_t begin,
                          std::size_t end) {
    if (encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be)
        return begin;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    while (begin < end && bytes[begin] < 0x80 && bytes[begin] != 0)
        ++begin;
    return begin;
}

// The index and the scan place a value and match a name through these, so
// that both read a file alike.
std::uint32_t PlaceStoredText(Encoding encoding, std::string_view bytes, std::size_t begin,
                              std::size_t end, char16_t *destination,
                              std::uint32_t cchDestination) {
    // The ASCII that begins most values is copied as it stands; the decoder
    // takes over at the first byte that is not.
    const std::size_t ascii = AsciiPrefixIn(encoding, bytes, begin, end);
    std::uint32_t count = 0;
    for (; begin < ascii && count + 1 < cchDestination; ++begin)
        destination[count++] = static_cast<unsigned char>(bytes[begin]);
    StoredTextReader rest(encoding, bytes, static_cast<std::uint32_t>(begin),
                          static_cast<std::uint32_t>(end));
    for (char16_t unit; count + 1 < cchDestination && rest.Next(unit);)
        destination[count++] = unit;
    destination[count] = 0;
    return count;
}

bool IsStoredName(Encoding encoding, std::string_view bytes, std::size_t begin, std::size_t end,
                  const char16_t *name, bool *beyondAscii) {
    // Most names that differ do so in their first units, which are ASCII:
    // those are compared as they are found.
    const bool wide = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
    for (; !wide && begin < end; ++begin, ++name) {
        const auto byte = static_cast<unsigned char>(bytes[begin]);
        if (byte >= 0x80 && beyondAscii != nullptr)
            *beyondAscii = true;
        if (byte >= 0x80 || byte == 0)
            break;
        if (*name == 0 || FoldCase(byte) != FoldCase(*name))
            return false;
    }
    StoredTextReader reader(encoding, bytes, static_cast<std::uint32_t>(begin),
                            static_cast<std::uint32_t>(end));
    for (char16_t unit; reader.Next(unit); ++name) {
        if (*name == 0 || FoldCase(unit) != FoldCase(*name))
            return false;
    }
    return *name == 0;
}

std::uint32_t PlaceDefault(const char16_t *defaultValue, char16_t *destination,
                           std::uint32_t cchDestination) {
    TextSource source{defaultValue, 0};
    if (defaultValue != nullptr) {
        std::size_t length = 0;
        while (defaultValue[length] != 0)
            ++length;
        while (length > 0 && defaultValue[length - 1] == ' ')
            --length;
        source.remaining = length;
    }
    return PlaceValue(source, destination, cchDestination);
}

} // namespace pelmor::profile
