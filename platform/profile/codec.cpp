/*
 * Turns a file's bytes into UTF-16 units and back, for UTF-8, UTF-16, Windows-1252 and
 * table-driven code pages of one or two bytes a character. DetectEncoding picks an encoding from a
 * byte order mark or, without one, from whether the bytes are well-formed UTF-8. Decoding pulls
 * units one at a time through UnitReader; encoding appends to a string and cuts it back to its old
 * length when the policy is to fail on a character that cannot be written. A CodePage must be
 * filled through SetByte and SetPair before it is read or written.
 */
#include "profile/codec.h"

#include <algorithm>
#include <cstring>

namespace pelmor::profile {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxScalar = 0x10FFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char16_t kHighFirst = 0xD800, kHighLast = 0xDBFF;
constexpr char16_t kLowFirst = 0xDC00, kLowLast = 0xDFFF;

// Takes 32 bits so that a whole code point can be tested as well as a unit: cut to 16 bits,
// 0x1D800 would pass for the surrogate 0xD800.
bool IsHigh(char32_t unit) {
    return unit >= kHighFirst && unit <= kHighLast;
}
bool IsLow(char32_t unit) {
    return unit >= kLowFirst && unit <= kLowLast;
}
// One range test is enough because the low surrogates start right after the high ones: 0xDBFF + 1
// is 0xDC00.
bool IsSurrogate(char32_t unit) {
    return unit >= kHighFirst && unit <= kLowLast;
}

// Windows-1252 0x80-0x9F; the rest of the code page is Latin-1. The five
// undefined bytes stand for the characters of their own number.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
constexpr unsigned kWindows1252HighFirst = 0x80;

// The length of the well-formed UTF-8 sequence at bytes[pos] (complete,
// shortest, a scalar value) with its code point in code, or 0.
std::size_t Utf8Sequence(const unsigned char *bytes, std::size_t pos, std::size_t end,
                         char32_t &code) {
    // Read without a bounds check, so pos must lie below end.
    const unsigned lead = bytes[pos];
    std::size_t extra = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // 0xC0 and 0xC1 could start only an overlong form of an ASCII character, and 0xF5 and up only
    // a value past 0x10FFFF, so neither is a lead here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, code = lead & 0x07, minimum = kFirstSupplementary;
    } else {
        return 0;
    }
    // A sequence that end cuts off counts as malformed, and the loop below cannot read past end.
    if (end - pos <= extra)
        return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const unsigned next = bytes[pos + k];
        if ((next & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, then gives 0x82, then
        // 0x20AC.
        code = code << 6 | (next & 0x3F);
    }
    // The minimum rejects overlong forms that the lead alone does not show: E0 80 80 decodes to 0,
    // below 0x800.
    if (code < minimum || code > kMaxScalar || IsSurrogate(code))
        return 0;
    return extra + 1;
}

// The number of bytes from pos on that are ASCII: four words at a time
// while the run lasts (files are mostly ASCII, and the whole file is checked
// whenever its encoding is detected), then a word, then a byte at a time up
// to the first byte that is not.
std::size_t AsciiRun(const unsigned char *bytes, std::size_t pos, std::size_t end) {
    // The top bit of each of eight bytes. A word is only tested for a set bit, so the machine's
    // byte order does not matter.
    constexpr std::uint64_t kHighBits = 0x8080808080808080U;
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    constexpr std::size_t kBlock = 4 * kWord;
    std::size_t at = pos;
    for (std::uint64_t words[4] = {}; end - at >= kBlock; at += kBlock) {
        // Copied rather than read through a cast pointer, since bytes + at need not be aligned for
        // a 64-bit word.
        std::memcpy(words, bytes + at, kBlock);
        if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0)
            break;
    }
    for (std::uint64_t word = 0; end - at >= kWord; at += kWord) {
        std::memcpy(&word, bytes + at, kWord);
        if ((word & kHighBits) != 0)
            break;
    }
    // Finds the exact end of the run: the loops above stop at the start of a block or word that
    // holds a non-ASCII byte, or when less than a word is left.
    while (at < end && bytes[at] < 0x80)
        ++at;
    return at - pos;
}

// Appends one code point in its shortest form: 0xE9 becomes C3 A9. It checks nothing, so the
// caller must have replaced surrogates first.
void PutUtf8(char32_t code, std::string &out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < kFirstSupplementary) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// On failure the units before the bad one are already in out; Encode takes them off again.
bool EncodeUtf8(const char16_t *text, std::size_t cch, std::string &out, EncodePolicy policy) {
    for (std::size_t i = 0; i < cch; ++i) {
        char32_t code = text[i];
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        if (IsHigh(code) && i + 1 < cch && IsLow(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
            // 0x1F600.
            code = kFirstSupplementary + ((code - kHighFirst) << 10) + (text[i + 1] - kLowFirst);
            ++i;
        } else if (IsSurrogate(code)) {
            if (policy == EncodePolicy::Fail)
                return false;
            code = kReplacement;
        }
        PutUtf8(code, out);
    }
    return true;
}

// Cannot fail and so takes no policy: a lone surrogate is written as it stands.
void EncodeUtf16(Encoding encoding, const char16_t *text, std::size_t cch, std::string &out) {
    const bool little = encoding == Encoding::Utf16Le;
    for (std::size_t i = 0; i < cch; ++i) {
        const auto low = static_cast<char>(text[i] & 0xFF);
        const auto high = static_cast<char>(text[i] >> 8);
        out += little ? low : high;
        out += little ? high : low;
    }
}

// The Windows-1252 byte of a character, or -1 when the code page lacks it.
int Windows1252Byte(char16_t unit) {
    // Characters 0x80 to 0x9F are left to the table search, which finds just the five that stand
    // for undefined bytes: 0x81 gives byte 0x81, while character 0x80 gives -1, as byte 0x80 is
    // 0x20AC.
    if (unit < kWindows1252HighFirst || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (unsigned i = 0; i < sizeof kWindows1252High / sizeof kWindows1252High[0]; ++i) {
        if (kWindows1252High[i] == unit)
            return static_cast<int>(kWindows1252HighFirst + i);
    }
    return -1;
}

bool EncodeWindows1252(const char16_t *text, std::size_t cch, std::string &out,
                       EncodePolicy policy) {
    for (std::size_t i = 0; i < cch; ++i) {
        const int byte = Windows1252Byte(text[i]);
        if (byte >= 0) {
            out += static_cast<char>(byte);
            continue;
        }
        if (policy == EncodePolicy::Fail)
            return false;
        out += '?';
        // A pair is one character, so one mark.
        if (IsHigh(text[i]) && i + 1 < cch && IsLow(text[i + 1]))
            ++i;
    }
    return true;
}

} // namespace

// The marks are tested first, as FF FE and FE FF are not valid UTF-8 and would fall through to
// Windows-1252. Empty and pure ASCII input come out as Utf8; a single malformed sequence makes the
// whole input Windows1252.
Encoding DetectEncoding(const unsigned char *bytes, std::size_t cb) {
    if (cb >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return Encoding::Utf8Bom;
    if (cb >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return Encoding::Utf16Le;
    if (cb >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return Encoding::Utf16Be;
    return IsValidUtf8(bytes, cb) ? Encoding::Utf8 : Encoding::Windows1252;
}

// Must agree with the number of bytes that BomBytes appends for the same encoding.
std::size_t BomLength(Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
    case Encoding::Windows1252:
        return 0;
    case Encoding::Utf8Bom:
        return 3;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return 2;
    }
    return 0;
}

std::size_t UnitLength(Encoding encoding) {
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1;
}

void BomBytes(Encoding encoding, std::string &out) {
    switch (encoding) {
    case Encoding::Utf8:
    case Encoding::Windows1252:
        break;
    case Encoding::Utf8Bom:
        out += "\xEF\xBB\xBF";
        break;
    case Encoding::Utf16Le:
        out += "\xFF\xFE";
        break;
    case Encoding::Utf16Be:
        out += "\xFE\xFF";
        break;
    }
}

bool IsValidUtf8(const unsigned char *bytes, std::size_t cb) {
    std::size_t pos = 0;
    while (pos < cb) {
        pos += AsciiRun(bytes, pos, cb);
        // Utf8Sequence reads bytes[pos] at once, so the loop must end here when the ASCII run
        // reached the end.
        if (pos == cb)
            break;
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(bytes, pos, cb, code);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

char16_t Windows1252Character(unsigned char byte) {
    if (byte >= kWindows1252HighFirst && byte < 0xA0)
        return kWindows1252High[byte - kWindows1252HighFirst];
    return byte;
}

// An undefined byte is recognised by its table entry being its own number: 0x81 holds 0x0081, so
// the answer is false; 0x80 holds 0x20AC, so it is true.
bool Windows1252Defines(unsigned char byte) {
    return byte < kWindows1252HighFirst || byte >= 0xA0 ||
           kWindows1252High[byte - kWindows1252HighFirst] != byte;
}

std::size_t Utf8SequenceLength(const unsigned char *bytes, std::size_t pos, std::size_t end) {
    char32_t code = 0;
    return Utf8Sequence(bytes, pos, end, code);
}

namespace {

// C1 controls and the private use area. SetByte and SetPair store these as undefined, so a
// CodePage reports such a byte where Windows1252Character would pass it through.
bool IsPlaceholderCharacter(char16_t character) {
    return (character >= 0x80 && character <= 0x9F) || (character >= 0xE000 && character <= 0xF8FF);
}

} // namespace

// bytesOf_ has one entry for every char16_t value, so lookups need no range check; 0 in it means
// that the character has no bytes yet. A leadRow_ of -1 means that the byte starts no pair.
CodePage::CodePage(unsigned number) : number_(number), bytesOf_(std::size_t(1) << 16, 0) {
    std::fill(std::begin(single_), std::end(single_), kUndefined);
    std::fill(std::begin(leadRow_), std::end(leadRow_), std::int16_t{-1});
}

void CodePage::SetByte(unsigned char byte, char16_t character) {
    if (IsPlaceholderCharacter(character))
        character = kUndefined;
    single_[byte] = character;
    // The first bytes given for a character are the ones Write uses, whether they came from
    // SetByte or SetPair, so the order of these calls decides between duplicates.
    if (character != kUndefined && bytesOf_[character] == 0)
        bytesOf_[character] = byte;
}

void CodePage::SetPair(unsigned char lead, unsigned char trail, char16_t character) {
    if (IsPlaceholderCharacter(character))
        character = kUndefined;
    // The first pair of a lead adds a row of 256 undefined trails, even when its own character is
    // undefined. From then on Read treats the byte as a lead and no longer looks at its single_
    // entry. For the second lead seen, row 1, trail 0x40 lies at 256 + 64 = 320.
    if (leadRow_[lead] < 0) {
        leadRow_[lead] = static_cast<std::int16_t>(pairs_.size() / 256);
        pairs_.resize(pairs_.size() + 256, kUndefined);
    }
    pairs_[static_cast<std::size_t>(leadRow_[lead]) * 256 + trail] = character;
    if (character != kUndefined && bytesOf_[character] == 0)
        bytesOf_[character] = static_cast<std::uint16_t>(lead << 8 | trail);
}

// Gives the character at pos, which must lie below end, and returns the bytes it took, at least 1,
// so that callers' loops advance.
std::size_t CodePage::Read(const unsigned char *bytes, std::size_t pos, std::size_t end,
                           char16_t &character) const {
    const unsigned char first = bytes[pos];
    const std::int16_t row = leadRow_[first];
    if (row < 0) {
        character = single_[first];
        return 1;
    }
    character = kUndefined;
    // A lead with no trail before end is undefined and one byte long.
    if (end - pos < 2)
        return 1;
    character = pairs_[static_cast<std::size_t>(row) * 256 + bytes[pos + 1]];
    // An undefined pair uses up just its lead. The second byte is then read afresh, so a line
    // break after a stray lead is not swallowed.
    return character == kUndefined ? 1 : 2;
}

bool CodePage::Write(char16_t character, std::string &out) const {
    const std::uint16_t code = bytesOf_[character];
    // A 0 entry means unmapped, except for character 0 itself, which is written as one zero byte.
    if (code == 0 && character != 0)
        return false;
    // A pair is stored as lead << 8 | trail, so 81 40 is 0x8140 and goes out lead first; a value
    // up to 0xFF is a single byte.
    if (code > 0xFF)
        out += static_cast<char>(code >> 8);
    out += static_cast<char>(code & 0xFF);
    return true;
}

void DecodeCodePage(const CodePage &page, const unsigned char *bytes, std::size_t begin,
                    std::size_t end, std::u16string &out) {
    for (std::size_t pos = begin; pos < end;) {
        char16_t character = 0;
        pos += page.Read(bytes, pos, end, character);
        out.push_back(character == CodePage::kUndefined ? char16_t{kReplacement} : character);
    }
}

// Returns end when every character is defined. begin must be the start of a character, since a
// trail byte taken as a first byte would shift the reading of what follows.
std::size_t FindUndefined(const CodePage &page, const unsigned char *bytes, std::size_t begin,
                          std::size_t end) {
    for (std::size_t pos = begin; pos < end;) {
        char16_t character = 0;
        const std::size_t length = page.Read(bytes, pos, end, character);
        if (character == CodePage::kUndefined)
            return pos;
        pos += length;
    }
    return end;
}

bool EncodeCodePage(const CodePage &page, const char16_t *text, std::size_t cch, std::string &out,
                    EncodePolicy policy) {
    const std::size_t before = out.size();
    for (std::size_t i = 0; i < cch; ++i) {
        if (page.Write(text[i], out))
            continue;
        if (policy == EncodePolicy::Fail) {
            // Earlier characters of this text may already be in out; what the caller had there
            // before stays.
            out.resize(before);
            return false;
        }
        out += '?';
        if (IsHigh(text[i]) && i + 1 < cch && IsLow(text[i + 1]))
            ++i;
    }
    return true;
}

bool UnitReader::NextSlow(char16_t &unit) {
    // Comes before the end check: when a supplementary character is the last one, pos_ has reached
    // end_ while its low half is still owed. 0 can mean none because a low surrogate is at least
    // 0xDC00.
    if (pendingLow_ != 0) {
        unit = pendingLow_;
        pendingLow_ = 0;
        return true;
    }
    if (pos_ >= end_)
        return false;
    if (wide_) {
        // An odd last byte becomes a unit of its own number, so it is not lost and nothing past
        // end_ is read.
        if (end_ - pos_ < 2) {
            unit = bytes_[pos_++];
            return true;
        }
        const unsigned b0 = bytes_[pos_], b1 = bytes_[pos_ + 1];
        pos_ += 2;
        // The bytes 41 00 are 0x0041 in little-endian order and 0x4100 in big-endian order.
        unit = static_cast<char16_t>(encoding_ == Encoding::Utf16Le ? b0 | b1 << 8 : b0 << 8 | b1);
        return true;
    }
    if (encoding_ == Encoding::Windows1252) {
        unit = Windows1252Character(bytes_[pos_++]);
        return true;
    }
    return NextUtf8(unit);
}

bool UnitReader::NextUtf8(char16_t &unit) {
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(bytes_, pos_, end_, code);
    if (length == 0) {
        // Pulling end_ back to the bad byte makes later calls of NextSlow stop there too, instead
        // of going on past the failure.
        if (policy_ == DecodePolicy::Strict) {
            failed_ = true;
            end_ = pos_;
            return false;
        }
        // Otherwise one byte is taken as the character of its own number, 0xE9 as U+00E9, and
        // decoding resumes at the byte after it.
        unit = bytes_[pos_++];
        return true;
    }
    pos_ += length;
    if (code >= kFirstSupplementary) {
        // Twenty bits remain, ten for each half: 0x10FFFF leaves 0xFFFFF and gives DBFF, then DFFF
        // on the next call.
        code -= kFirstSupplementary;
        unit = static_cast<char16_t>(kHighFirst + (code >> 10));
        pendingLow_ = static_cast<char16_t>(kLowFirst + (code & 0x3FF));
    } else {
        unit = static_cast<char16_t>(code);
    }
    return true;
}

// Appends to out. When it returns false, the units before the malformed sequence stay there.
bool Decode(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
            std::u16string &out, DecodePolicy policy) {
    UnitReader reader(encoding, bytes, begin, end, policy);
    for (char16_t unit; reader.Next(unit);)
        out.push_back(unit);
    return !reader.failed();
}

void DecodeName(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
                std::u16string &out) {
    // No encoding here gives more units than bytes (four UTF-8 bytes give two units), so this room
    // is enough for the whole name.
    out.reserve(out.size() + (end - begin));
    // ASCII, most of what most files hold, is itself in the byte encodings,
    // and is taken without the reader.
    if (encoding != Encoding::Utf16Le && encoding != Encoding::Utf16Be) {
        // Moves begin itself, so the reader below starts at the first byte that is not ASCII. Zero
        // bytes are dropped here as zero units are below.
        for (; begin < end && bytes[begin] < 0x80; ++begin) {
            if (bytes[begin] != 0)
                out.push_back(bytes[begin]);
        }
    }
    UnitReader reader(encoding, bytes, begin, end);
    for (char16_t unit; reader.Next(unit);) {
        if (unit != 0)
            out.push_back(unit);
    }
}

bool Encode(Encoding encoding, const char16_t *text, std::size_t cch, std::string &out,
            EncodePolicy policy) {
    const std::size_t before = out.size();
    bool done = true;
    switch (encoding) {
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        EncodeUtf16(encoding, text, cch, out);
        break;
    case Encoding::Windows1252:
        done = EncodeWindows1252(text, cch, out, policy);
        break;
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        done = EncodeUtf8(text, cch, out, policy);
        break;
    }
    // The encoders may stop halfway, so out goes back to its old length and the caller sees either
    // the whole text or none of it.
    if (!done)
        out.resize(before);
    return done;
}

// Returns the index of the first surrogate without a partner, or cch when there is none. In D83D
// D83D DE00 it is 0: the first unit is not followed by a low half.
std::size_t FindLoneSurrogate(const char16_t *text, std::size_t cch) {
    for (std::size_t i = 0; i < cch; ++i) {
        if (IsHigh(text[i]) && i + 1 < cch && IsLow(text[i + 1]))
            ++i;
        else if (IsSurrogate(text[i]))
            return i;
    }
    return cch;
}

} // namespace pelmor::profile
