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
// The scanner allocates nothing; the decoders of profile/codec.h append to a
// caller's string, so a reused string allocates only while it grows.
#ifndef PELMOR_PROFILE_LINES_H
#define PELMOR_PROFILE_LINES_H

#include "profile/codec.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace pelmor::profile {

enum class LineKind : std::uint8_t { Blank, Comment, Section, Entry, Other };
enum class LineEnd : std::uint8_t { None, Lf, CrLf, Cr };

// The line end that a file's new lines get, so that an edit keeps the file's
// style: the one that most of its lines end with (the first one seen on a
// tie), or LF for a file without any. Every writer of lines takes it from
// here.
class LineEndTally {
  public:
    void Add(LineEnd end) {
        if (end == LineEnd::None)
            return;
        ++counts_[static_cast<int>(end)];
        if (first_ == LineEnd::None)
            first_ = end;
    }
    LineEnd Dominant() const {
        LineEnd best = first_;
        for (const LineEnd end : {LineEnd::Lf, LineEnd::CrLf, LineEnd::Cr}) {
            if (counts_[static_cast<int>(end)] > counts_[static_cast<int>(best)])
                best = end;
        }
        return best == LineEnd::None ? LineEnd::Lf : best;
    }

  private:
    unsigned long counts_[4] = {0, 0, 0, 0};
    LineEnd first_ = LineEnd::None;
};

// The line end that a new line gets in a file whose style is style (its
// Dominant()), placed where the file's next unit is an LF when lfFollows: a
// lone CR there would join that LF into one line end and swallow the line
// it ends, so that line gets CRLF instead.
inline LineEnd NewLineEnd(LineEnd style, bool lfFollows) {
    return style == LineEnd::Cr && lfFollows ? LineEnd::CrLf : style;
}

// The units of a line end; LF for None, as for a file without any.
inline const char16_t *LineEndText(LineEnd end) {
    switch (end) {
    case LineEnd::CrLf:
        return u"\r\n";
    case LineEnd::Cr:
        return u"\r";
    case LineEnd::Lf:
    case LineEnd::None:
        break;
    }
    return u"\n";
}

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

// The ASCII value of the code unit at offset of a file's cb bytes in
// encoding, or 0x100 for any other unit, so that structure is recognised the
// same way in every encoding. A final odd byte of UTF-16 reads alone.
inline unsigned AsciiUnitAt(Encoding encoding, const unsigned char *bytes, std::size_t cb,
                            std::size_t offset) {
    unsigned value = bytes[offset];
    const bool wide = encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be;
    if (wide && offset + 1 < cb) {
        const unsigned second = bytes[offset + 1];
        value = encoding == Encoding::Utf16Le ? value | second << 8 : value << 8 | second;
    }
    return value < 0x80 ? value : 0x100;
}

// Walks the lines of a file held in memory; the bytes must outlive it.
class LineScanner {
  public:
    LineScanner(const unsigned char *bytes, std::size_t cb);
    // Reads again from offset, where a scan of the same bytes (in encoding)
    // found the line it numbered number, and up to limit, the begin of a
    // later line or the end of the file: the searches for a line end stop
    // there, so that a line read again costs its own length, not the rest
    // of the file's. A reader that keeps only where lines begin reads any
    // one of them again this way.
    LineScanner(const unsigned char *bytes, Encoding encoding, std::size_t offset,
                std::uint32_t number, std::size_t limit);

    Encoding encoding() const { return encoding_; }
    // Fills line with the next line and returns true, or false after the last.
    // An empty file has no line; a file ending in a line end has no empty line
    // after it.
    bool Next(Line &line);

  private:
    struct Landmarks;

    unsigned UnitAt(std::size_t offset) const {
        return AsciiUnitAt(encoding_, bytes_, cb_, offset);
    }
    std::size_t Step(std::size_t offset) const;
    void Trim(std::size_t &begin, std::size_t &end) const;
    // The offset of the first byte c at or after pos_, or cb_; next holds the
    // last answer, which stays good while it is not behind pos_.
    std::size_t NextByte(unsigned char c, std::size_t &next) const;
    // Fill marks for the line at pos_ and return the offset of its line end
    // (or of the file's end): by byte searches where units are one byte,
    // then unit by unit from offset on.
    std::size_t FindLandmarksInBytes(Landmarks &marks);
    std::size_t FindLandmarksInUnits(std::size_t offset, Landmarks &marks) const;
    void SetLineEnd(Line &line, std::size_t offset) const;
    void SetKind(Line &line, const Landmarks &marks) const;
    void SetEntry(Line &line, const Landmarks &marks) const;

    const unsigned char *bytes_;
    std::size_t cb_;
    std::size_t pos_;
    std::size_t unitLength_; // bytes per code unit
    std::uint32_t number_ = 0;
    Encoding encoding_;
    std::size_t nextLf_ = static_cast<std::size_t>(-1);
    std::size_t nextCr_ = static_cast<std::size_t>(-1);
};

} // namespace pelmor::profile

#endif // PELMOR_PROFILE_LINES_H
