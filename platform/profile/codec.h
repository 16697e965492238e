// The one codec of the profile engine: which encoding a file is in, its
// bytes to UTF-16 code units and back. The reader, the writer, the edit
// planner and the tool all convert here; so do the tables of the other
// Windows code pages (CodePage), in which the tool reads a legacy file when
// told to.
//
//   const Encoding encoding = DetectEncoding(bytes, cb);
//   Decode(encoding, bytes, BomLength(encoding), cb, units);        // lenient
//   if (!Encode(encoding, units.data(), units.size(), out, EncodePolicy::Fail))
//       ...  // the encoding cannot hold the text
//
// Decoding is lenient by default: the reader must take any file, and a byte
// that is no part of valid UTF-8 reads as the character of its value.
// DecodePolicy::Strict instead stops at the first such byte, for text that
// must be well formed (the tool's command line). Encoding replaces what the
// encoding cannot hold (U+FFFD in UTF-8, '?' in Windows-1252) by default, or
// with EncodePolicy::Fail refuses, for writes that must not lose characters.
#ifndef PELMOR_PROFILE_CODEC_H
#define PELMOR_PROFILE_CODEC_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmor::profile {

enum class Encoding : std::uint8_t {
    Utf8,        // no BOM, and the whole file is valid UTF-8
    Utf8Bom,     // EF BB BF; a byte that is not UTF-8 reads as the character of its value
    Utf16Le,     // FF FE
    Utf16Be,     // FE FF
    Windows1252, // no BOM and not valid UTF-8: a legacy file in the Western code page
};

// The encoding of a file from its bytes: the BOM, or for a file without one
// whether the whole file is valid UTF-8 (ASCII is).
Encoding DetectEncoding(const unsigned char *bytes, std::size_t cb);
std::size_t BomLength(Encoding encoding);
// Bytes per code unit: 1 for UTF-8 and Windows-1252, 2 for UTF-16.
std::size_t UnitLength(Encoding encoding);
void BomBytes(Encoding encoding, std::string &out);

// Whether bytes [0, cb) are well-formed UTF-8: shortest forms of scalar
// values only. ASCII runs take four words at a time.
bool IsValidUtf8(const unsigned char *bytes, std::size_t cb);

// The character of a Windows-1252 byte. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the characters of the
// same number, as the Windows service reads them.
char16_t Windows1252Character(unsigned char byte);

enum class DecodePolicy : std::uint8_t {
    Lenient, // a byte that is no part of valid UTF-8 reads as the character of its value
    Strict,  // such a byte ends the decoding, and failed() tells
};

// Reads UTF-16 code units out of a byte range in the given encoding, one at a
// time: a character outside the BMP yields its two surrogates. A final odd
// byte of a UTF-16 file reads as the character of its value.
class UnitReader {
  public:
    UnitReader(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
               DecodePolicy policy = DecodePolicy::Lenient)
        : bytes_(bytes), pos_(begin), end_(end), encoding_(encoding),
          wide_(encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be), policy_(policy) {}

    // Stores the next unit and returns true, or false at the end of the range
    // (or, strict, at a byte that is not UTF-8). ASCII in a file of one-byte
    // units, the common case, takes the inline path.
    bool Next(char16_t &unit) {
        if (pendingLow_ == 0 && pos_ < end_ && !wide_ && bytes_[pos_] < 0x80) {
            unit = bytes_[pos_++];
            return true;
        }
        return NextSlow(unit);
    }

    // Strict only: the decoding stopped at a byte that is not UTF-8, at offset().
    bool failed() const { return failed_; }
    std::size_t offset() const { return pos_; }

  private:
    bool NextSlow(char16_t &unit);
    bool NextUtf8(char16_t &unit);

    const unsigned char *bytes_;
    std::size_t pos_;
    std::size_t end_;
    char16_t pendingLow_ = 0;
    Encoding encoding_;
    bool wide_;
    DecodePolicy policy_;
    bool failed_ = false;
};

// Appends the units of bytes [begin, end) to out, exactly (NULs kept); no BOM
// is skipped, so pass the offset after it. Strict: returns false at the first
// byte that is not UTF-8, out holding what came before it.
bool Decode(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
            std::u16string &out, DecodePolicy policy = DecodePolicy::Lenient);

// Appends a name, key or value range of a Line to out as it reads: NULs dropped.
void DecodeName(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
                std::u16string &out);

enum class EncodePolicy : std::uint8_t {
    Replace, // what the encoding cannot hold becomes U+FFFD (UTF-8) or '?' (Windows-1252)
    Fail,    // what the encoding cannot hold fails the whole text
};

// Appends text in encoding to out, without a BOM (BomBytes gives it). UTF-8
// cannot hold a lone surrogate, Windows-1252 any character outside its code
// page; UTF-16 holds every unit as it is. Returns false (Fail only) when
// text holds such a character; out is then left as it was.
bool Encode(Encoding encoding, const char16_t *text, std::size_t cch, std::string &out,
            EncodePolicy policy = EncodePolicy::Replace);

// Whether Windows-1252 assigns a character to the byte: all but the five
// that Windows reads as the C1 controls of their own number.
bool Windows1252Defines(unsigned char byte);

// The length of the well-formed UTF-8 sequence at bytes[pos] (complete,
// shortest, a scalar value), or 0 when the byte starts none.
std::size_t Utf8SequenceLength(const unsigned char *bytes, std::size_t pos, std::size_t end);

// A Windows code page other than 1252, single- or double-byte, as tables of
// the characters of its bytes and pairs. The engine reads every legacy file
// as Windows-1252; the tool reads one in another code page when told to, and
// fills the tables from the system's own conversion, which the engine may not
// call. Characters outside the BMP have no place in these code pages.
class CodePage {
  public:
    static constexpr char16_t kUndefined = 0xFFFF;

    explicit CodePage(unsigned number);

    unsigned number() const { return number_; }
    // Whether the byte begins a pair (double-byte code pages only).
    bool IsLead(unsigned char byte) const { return leadRow_[byte] >= 0; }
    // Filling: the character of a byte alone, or of a lead byte and a trail
    // byte (which makes lead a lead byte). Characters already given keep the
    // first sequence that gave them as their encoding. A C1 control or a
    // private-use character counts as undefined: Windows reads a byte that
    // its code page leaves undefined as the C1 control of its number, and
    // the user-defined pairs of 936, 949 and 950 as private-use characters,
    // where glibc's conversion knows neither; so both systems give one table.
    void SetByte(unsigned char byte, char16_t character);
    void SetPair(unsigned char lead, unsigned char trail, char16_t character);

    // The character at bytes[pos] (before end), kUndefined for a byte or pair
    // the code page lacks; returns how many bytes it took (a lead byte whose
    // pair is undefined takes one, so that what follows reads on).
    std::size_t Read(const unsigned char *bytes, std::size_t pos, std::size_t end,
                     char16_t &character) const;
    // The bytes of a character (one, or lead then trail) appended to out, or
    // false when the code page lacks it.
    bool Write(char16_t character, std::string &out) const;

  private:
    unsigned number_;
    char16_t single_[256];
    std::int16_t leadRow_[256];          // row of pairs_ for a lead byte, or -1
    std::vector<char16_t> pairs_;        // 256 trails per lead byte
    std::vector<std::uint16_t> bytesOf_; // per character: byte, or lead << 8 | trail; 0: none
};

// Decodes bytes [begin, end) in page: what it lacks reads as U+FFFD.
void DecodeCodePage(const CodePage &page, const unsigned char *bytes, std::size_t begin,
                    std::size_t end, std::u16string &out);
// The offset of the first byte of [begin, end) that starts no character of
// page, or end.
std::size_t FindUndefined(const CodePage &page, const unsigned char *bytes, std::size_t begin,
                          std::size_t end);
// Appends text in page to out. Fail: false, out as it was, when page lacks a
// character; Replace: such a character becomes '?'.
bool EncodeCodePage(const CodePage &page, const char16_t *text, std::size_t cch, std::string &out,
                    EncodePolicy policy);

// The offset of the first unit of text that belongs to no well-formed
// surrogate pair and is a surrogate, or cch when every surrogate is paired.
std::size_t FindLoneSurrogate(const char16_t *text, std::size_t cch);

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_CODEC_H
