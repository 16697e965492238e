#include "utf.h"

#include "profile/codec.h"

#include <algorithm>

namespace pelmor::tool {

bool FromUtf8(std::string_view utf8, std::u16string &out) {
    return profile::Decode(profile::Encoding::Utf8,
                           reinterpret_cast<const unsigned char *>(utf8.data()), 0, utf8.size(),
                           out, profile::DecodePolicy::Strict);
}

std::string EncodeUtf8(std::u16string_view units) {
    // The profile files' own encoder: a lone surrogate becomes U+FFFD.
    std::string out;
    out.reserve(units.size()); // Each unit takes a byte at least; most take one.
    profile::Encode(profile::Encoding::Utf8, units.data(), units.size(), out);
    return out;
}

std::string ShownName(std::u16string_view name) {
    if (name.size() <= kShownNameUnits)
        return EncodeUtf8(name);
    std::size_t cut = kShownNameUnits;
    if (name[cut - 1] >= 0xD800 && name[cut - 1] < 0xDC00)
        --cut; // Not between the two halves of a pair.
    return EncodeUtf8(name.substr(0, cut)) + "\xE2\x80\xA6"; // U+2026, the ellipsis
}

namespace {

// The length of the well-formed UTF-8 sequence at bytes[at], or 0 (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t SequenceLength(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned low = 0x80; // the range of the second byte
    unsigned high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only spell code points below 0x80, which one
    // byte already holds.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong U+0000, and ED A0 80 would be the surrogate U+D800.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 90 80 80 is U+10000, the first code point that needs four bytes; F4 8F BF BF is
        // U+10FFFF, the last there is.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The length test must come first, as it keeps byte(1) inside the view when a sequence is cut
    // short.
    if (bytes.size() - at < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

std::string EscapeControls(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = SequenceLength(bytes, at);
        const auto lead = static_cast<unsigned char>(bytes[at]);
        // U+0080 to U+009F are 0xC2 and the code point's own byte.
        const bool c1 =
            length == 2 && lead == 0xC2 && static_cast<unsigned char>(bytes[at + 1]) < 0xA0;
        if (lead >= 0x20 && lead != 0x7F && !c1) {
            // A malformed byte has length 0; counting it as 1 copies it unchanged and keeps the
            // loop moving.
            out.append(bytes, at, std::max<std::size_t>(length, 1));
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        // C2 85 comes out as the one escape \x85, so both bytes are skipped below.
        const unsigned value = c1 ? static_cast<unsigned char>(bytes[at + 1]) : lead;
        static const char kDigits[] = "0123456789ABCDEF";
        out += "\\x";
        out += kDigits[value >> 4];
        out += kDigits[value & 0xF];
        at += c1 ? 2 : 1;
    }
    return out;
}

std::string ValidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = SequenceLength(bytes, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid sequence right after a bad byte survives; the
            // cut sequence E2 82 gives two replacements.
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

std::optional<const char *> Utf16WithoutBom(std::string_view bytes) {
    // At most the first 512 bytes are sampled, and an odd last byte is ignored.
    const std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 256);
    std::size_t zeroHigh = 0; // little-endian ASCII: "A\0"
    std::size_t zeroLow = 0;  // big-endian ASCII: "\0A"
    for (std::size_t i = 0; i < pairs; ++i) {
        zeroHigh += bytes[2 * i] != 0 && bytes[2 * i + 1] == 0;
        zeroLow += bytes[2 * i] == 0 && bytes[2 * i + 1] != 0;
    }
    // Three quarters of the pairs must agree, 192 of 256 for a full sample, so the two counts
    // can't tie below.
    if (pairs == 0 || std::max(zeroHigh, zeroLow) * 4 < pairs * 3)
        return std::nullopt;
    return zeroHigh > zeroLow ? "UTF-16LE" : "UTF-16BE";
}

} // namespace pelmor::tool
