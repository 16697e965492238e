// Line-level scanner for profile (INI) files, shared by the reader, the writer
// and the checking tool. It works on the file's bytes as they are: every
// offset is a byte offset into the whole file (the BOM included), so a writer
// can replace exactly one range and a checker can point at a column.
//
//   Encoding encoding = DetectEncoding(bytes, cb);   // and BomLength(encoding)
//   LineScanner scanner(bytes, cb);                  // skips the BOM itself
//   Line line;
//   while (scanner.Next(line))
//       if (line.kind == LineKind::Entry)
//           DecodeName(scanner.encoding(), bytes, line.nameBegin, line.nameEnd, key);
//
// Reading rules: CRLF, LF and a lone CR end a line; blanks are spaces and
// tabs; a line whose first non-blank character is ';' is a comment; one whose
// first non-blank character is '[' and which holds a ']' is a section header,
// its name running to the last ']' of the line; any other line with an '=' is
// an entry, its key before the first '='; the rest is Other and is no entry.
// Names, keys and values are trimmed of blanks, and a value enclosed in one
// matching pair of quotes (double or single) loses them. A NUL ends nothing
// and belongs to no name, key or value: the decoders drop it.
//
// The scanner allocates nothing; the decoders append to a caller's string, so
// a reused string allocates only while it grows.
#ifndef PELMOR_PROFILE_LINES_H
#define PELMOR_PROFILE_LINES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pelmor::profile {

enum class Encoding : std::uint8_t {
    Utf8,    // no BOM: read as UTF-8, each invalid byte as the character of its value
    Utf8Bom, // EF BB BF
    Utf16Le, // FF FE
    Utf16Be, // FE FF
};

// The encoding a file's first bytes announce, and the length of that BOM.
Encoding DetectEncoding(const unsigned char *bytes, std::size_t cb);
std::size_t BomLength(Encoding encoding);
// Bytes per code unit: 1 for UTF-8, 2 for UTF-16.
std::size_t UnitLength(Encoding encoding);

// Reads UTF-16 code units out of a byte range in the given encoding, one at a
// time: a character outside the BMP yields its two surrogates, and a byte that
// is not part of valid UTF-8 yields the character of the same value. A final
// odd byte of a UTF-16 file reads as the character of its value.
class UnitReader {
  public:
    UnitReader(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end)
        : bytes_(bytes), pos_(begin), end_(end), encoding_(encoding) {}

    // Stores the next unit and returns true, or false at the end of the range.
    // ASCII in UTF-8, the common case, takes the inline path.
    bool Next(char16_t &unit) {
        if (pendingLow_ == 0 && pos_ < end_ && encoding_ != Encoding::Utf16Le &&
            encoding_ != Encoding::Utf16Be && bytes_[pos_] < 0x80) {
            unit = bytes_[pos_++];
            return true;
        }
        return NextSlow(unit);
    }

  private:
    bool NextSlow(char16_t &unit);

    const unsigned char *bytes_;
    std::size_t pos_;
    std::size_t end_;
    char16_t pendingLow_ = 0;
    Encoding encoding_;
};

// Appends the units of bytes [begin, end) to out, exactly (NULs kept); no BOM
// is skipped, so pass the offset after it.
void Decode(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
            std::u16string &out);

// Appends a name, key or value range of a Line to out as it reads: NULs dropped.
void DecodeName(Encoding encoding, const unsigned char *bytes, std::size_t begin, std::size_t end,
                std::u16string &out);

// Appends text in encoding to out, without a BOM (BomBytes gives it). A lone
// surrogate has no UTF-8 form and is written as U+FFFD in UTF-8 files; UTF-16
// files take it as it is.
void Encode(Encoding encoding, const char16_t *text, std::size_t cch, std::string &out);
void BomBytes(Encoding encoding, std::string &out);

enum class LineKind : std::uint8_t { Blank, Comment, Section, Entry, Other };
enum class LineEnd : std::uint8_t { None, Lf, CrLf, Cr };

// One line. Offsets are bytes into the whole file, ranges half-open. For a
// Section, name* is the trimmed name inside the brackets; for an Entry, name*
// is the trimmed key, rawValue* the trimmed text after the '=' and value* the
// same without a matching pair of quotes (equal to rawValue* otherwise). For
// other kinds those fields are 0. Columns: (offset - begin) / UnitLength + 1
// counts code units from 1.
struct Line {
    std::uint32_t number = 0;   // 1-based
    std::size_t begin = 0;      // first byte of the line
    std::size_t contentEnd = 0; // where the line end starts (or the file ends)
    std::size_t next = 0;       // first byte of the following line
    LineEnd end = LineEnd::None;
    LineKind kind = LineKind::Blank;
    std::size_t nameBegin = 0, nameEnd = 0;
    std::size_t equals = 0; // offset of the '=' of an Entry
    std::size_t rawValueBegin = 0, rawValueEnd = 0;
    std::size_t valueBegin = 0, valueEnd = 0;
};

// Walks the lines of a file held in memory; the bytes must outlive it.
class LineScanner {
  public:
    LineScanner(const unsigned char *bytes, std::size_t cb);

    Encoding encoding() const { return encoding_; }
    // Fills line with the next line and returns true, or false after the last.
    // An empty file has no line; a file ending in a line end has no empty line
    // after it.
    bool Next(Line &line);

  private:
    // The ASCII value of the unit at offset, or 0x100 for any other unit, so
    // that structure is recognised the same way in every encoding.
    unsigned UnitAt(std::size_t offset) const;
    std::size_t Step(std::size_t offset) const;
    void Trim(std::size_t &begin, std::size_t &end) const;
    // The offset of the first byte c at or after pos_, or cb_; next holds the
    // last answer, which stays good while it is not behind pos_.
    std::size_t NextByte(unsigned char c, std::size_t &next) const;

    const unsigned char *bytes_;
    std::size_t cb_;
    std::size_t pos_;
    std::size_t unit_;
    std::uint32_t number_ = 0;
    Encoding encoding_;
    std::size_t nextLf_ = static_cast<std::size_t>(-1);
    std::size_t nextCr_ = static_cast<std::size_t>(-1);
};

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_LINES_H
