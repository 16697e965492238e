// The UTF-8 conversions of entries.h, the same on every platform: both take
// the portable engine's codec, so that bytes that are not UTF-8 are refused
// alike everywhere.
#include "entries.h"
#include "profile/codec.h"

namespace pelmor::platform {

bool Utf16OfUtf8(std::string_view utf8, std::u16string &out) {
    out.clear();
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    if (profile::Decode(profile::Encoding::Utf8, bytes, 0, utf8.size(), out,
                        profile::DecodePolicy::Strict))
        return true;
    out.clear();
    return false;
}

std::string Utf8OfUtf16(std::u16string_view utf16) {
    std::string bytes;
    profile::Encode(profile::Encoding::Utf8, utf16.data(), utf16.size(), bytes);
    return bytes;
}

} // namespace pelmor::platform
