// The encodings in which the tool reads and writes a file's texts: the
// engine's codec, and for a legacy file (no BOM, not UTF-8) the code page
// that --codepage names in place of Windows-1252, as the Windows of that
// locale reads such a file.
#ifndef PELMOR_TOOL_CODEPAGE_H
#define PELMOR_TOOL_CODEPAGE_H

#include "arguments.h"
#include "profile/codec.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pelmor::tool {

using CodePagePtr = std::shared_ptr<const profile::CodePage>;

// --codepage N: the code page of legacy files, or null when the option is
// not given or names 1252, which the engine reads itself. False, with the
// reason in error, for a number that is no ANSI code page of Windows or one
// that the system cannot convert.
bool CodePageOption(const Arguments &arguments, CodePagePtr &page, std::string &error);

// How the texts of one file are stored.
struct TextEncoding {
    profile::Encoding encoding = profile::Encoding::Utf8;
    const profile::CodePage *codePage = nullptr; // a legacy file's, when not Windows-1252

    // "UTF-8", "Windows-1251", ...
    std::string Name() const;
    // Appends bytes [begin, end) as text; DecodeName drops NULs, as names
    // and values read.
    void Decode(const unsigned char *bytes, std::size_t begin, std::size_t end,
                std::u16string &out) const;
    void DecodeName(const unsigned char *bytes, std::size_t begin, std::size_t end,
                    std::u16string &out) const;
    // Appends text in this encoding; false, with out unchanged, when it
    // cannot hold a character of it.
    bool Encode(const std::u16string &text, std::string &out) const;
    // The offset of the first character of text that this encoding cannot
    // hold, or npos.
    std::size_t FirstUnwritable(const std::u16string &text) const;
};

// The encoding of a file's bytes, with page for a legacy file.
TextEncoding EncodingOf(const std::string &bytes, const profile::CodePage *page);

// Why text cannot be written, for a message: KEY: "→" (U+2192) cannot be
// written in Windows-1252. at is what FirstUnwritable found.
std::string UnwritableReason(const std::string &key, const std::u16string &text, std::size_t at,
                             const TextEncoding &encoding);

// Whether a file without BOM that is not UTF-8 as a whole was meant as UTF-8
// with some bytes broken, rather than written in a legacy code page: its
// well-formed multi-byte UTF-8 sequences, each counted by its bytes after
// the first, are at least as many as its bytes that fit none. Text in a
// legacy code page forms such a sequence only by chance, and most of its
// bytes beyond ASCII then fit none: so one "Ö" and one stray byte are UTF-8.
bool MeantAsUtf8(std::string_view bytes);

// The code page that a legacy file looks written in when reading it as
// Windows-1252 seems wrong (number 0: none), why, and the offset of its
// first byte that is not ASCII. What it looks at, in this order:
// - 932: the bytes beyond ASCII pair up as Shift-JIS lead and trail bytes,
//   most leads in 0x81-0x9F (kana, the common kanji) and most trails not
//   ASCII; Windows-1252 text has few bytes in 0x81-0x9F, and those are
//   quotes and dashes followed by a blank or a letter.
// - 1251, or 936/949/950/874: words (runs of letters and bytes beyond ASCII)
//   made of such bytes with hardly an ASCII letter between them, as a
//   script without Latin letters gives: at least 12 bytes, four times the
//   ASCII letters of those words. Western words have an accent among
//   several plain letters (French "été" is the densest, at two in three).
//   Where a fifth or more of those bytes lie in 0x80-0xBF, which a Cyrillic
//   code page keeps for signs, it is rather a double-byte code page or Thai.
//   Greek (1253) and the other one-byte scripts look like 1251 here; Big5
//   (950), whose trail bytes are often ASCII letters, may go unnoticed.
// - 1250: bytes that are letters in Windows-1250 but signs in Windows-1252
//   (0xB3 is l with stroke there, superscript three here) after a letter,
//   inside a word or, for ą, ł and ż, at its end: at least three times, of
//   two bytes or more. Western text puts ¹, ³ or ¿ after a letter only as
//   in "m³", which is one byte.
struct CodePageGuess {
    unsigned number = 0;
    std::string why;
    std::string option; // "--codepage 1251"
    std::size_t offset = 0;
};
CodePageGuess GuessCodePage(std::string_view bytes);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CODEPAGE_H
