#include "utf.h"

#include "profile/codec.h"

namespace pelmor::tool {

bool FromUtf8(std::string_view utf8, std::u16string &out) {
    return profile::Decode(profile::Encoding::Utf8,
                           reinterpret_cast<const unsigned char *>(utf8.data()), 0, utf8.size(),
                           out, profile::DecodePolicy::Strict);
}

std::string EncodeUtf8(std::u16string_view units) {
    // The profile files' own encoder: a lone surrogate becomes U+FFFD.
    std::string out;
    profile::Encode(profile::Encoding::Utf8, units.data(), units.size(), out);
    return out;
}

} // namespace pelmor::tool
