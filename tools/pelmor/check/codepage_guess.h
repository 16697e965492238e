// Whether the texts of a legacy file read as a language writes them in the
// code page they are read in, and if not, in which one-byte code page they
// would. A file in the wrong code page still decodes, byte for byte, but its
// words come out with signs among their letters (Polish "zak³ad" for
// "zakład"), with letters of two scripts, with the case turned inside out
// (KOI8-R read as Windows-1251: "дБМЕЕ" for "Далее"), with letters that no
// one language uses together ("è" and "ø" for Czech "č" and "ř"), or with
// the rare letters of its script in place of the common ones.
#ifndef PELMOR_TOOL_CHECK_CODEPAGE_GUESS_H
#define PELMOR_TOOL_CHECK_CODEPAGE_GUESS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace pelmor::tool {

struct Document;

// KOI8-R, which Windows never reads as ANSI text but many Russian files
// are still in: its Windows number.
constexpr unsigned kKoi8R = 20866;
// ISO-8859-2, which Windows does not read as ANSI text either, and which
// differs from Windows-1250 in a few Central European letters (š, ž, ą).
constexpr unsigned kLatin2 = 28592;

// A one-byte code page as the guess reads it: the character of each byte.
struct ByteReading {
    unsigned number = 1252;
    char16_t characters[256] = {};
};
// The reading of code page number (one of the one-byte ANSI code pages,
// KOI8-R or ISO-8859-2); false for a double-byte code page or one the system lacks.
bool MakeByteReading(unsigned number, ByteReading &reading);
// "Windows-1251", "KOI8-R", "ISO-8859-2".
std::string CodePageName(unsigned number);

// How odd texts read in one code page. The words looked at are those that
// hold a character beyond ASCII; a word is odd for a sign among its
// letters, letters of two scripts, a small letter before a capital one, or
// a final form inside it. Its letters beyond ASCII are then compared with
// the letters each language uses, and where the script has a few letters
// that make up most of any text, with their share. Memory is a counter per
// byte.
class ReadingScore {
  public:
    explicit ReadingScore(const ByteReading &reading);
    // Adds the text in bytes [begin, end).
    void Add(const unsigned char *bytes, std::size_t begin, std::size_t end);

    unsigned number() const { return reading_->number; }
    std::size_t Words() const { return words_; }
    // From 0, text as a language writes it, to 1, none of it.
    double Oddness() const;
    // The share of the letters that most text of its script is made of, in
    // the script of Cyrillic, Greek, Hebrew or Arabic that has the most.
    double CommonShare() const;
    // The first odd word, as bytes of the file; end 0 for none.
    std::size_t firstOddBegin = 0, firstOddEnd = 0;

  private:
    // What each byte reads as, made once: letter, case, and the rest.
    enum Kind : std::uint8_t {
        kLetter = 1,
        kSmall = 2,
        kCapital = 4,
        kMark = 8,
        kInsideOnly = 16, // a mark or a joiner, which only words hold
        kWordPart = 32,   // no separator
        kOddBeside = 64,
        kFinal = 128,
    };
    bool Is(unsigned char byte, std::uint8_t kind) const { return (kinds_[byte] & kind) != 0; }
    bool OddSigns(const unsigned char *bytes, std::size_t wordBegin, std::size_t begin,
                  std::size_t end, std::size_t wordEnd) const;
    void AddWord(const unsigned char *bytes, std::size_t wordBegin, std::size_t wordEnd);
    bool OddLetters(const unsigned char *bytes, std::size_t begin, std::size_t end);
    // The letters beyond ASCII by how often they stand, folded to capitals.
    std::map<char16_t, std::size_t> Letters() const;
    static double ForeignShare(const std::map<char16_t, std::size_t> &letters);

    const ByteReading *reading_;
    std::size_t words_ = 0, oddWords_ = 0;
    std::array<std::size_t, 256> byteLetters_{}; // letters beyond ASCII, by their byte
    std::array<std::uint8_t, 256> kinds_{}, scripts_{};
};

// What the guess says of a legacy file: its texts read oddly in the code
// page they are read in (number 0: they do not, or too few tell), the code
// page in which they read well, and the first odd word in both readings.
struct CodePageVerdict {
    unsigned readAs = 0;
    unsigned likely = 0;
    std::size_t offset = 0; // of the first odd word
    std::string asRead, asLikely;
};
// A file read as Windows-1252 or in a one-byte code page; a double-byte
// reading is not judged.
CodePageVerdict JudgeCodePage(const Document &document);
// The code page in which the file's texts read best, where they read well
// in one (0: none), whatever the code page they are read in: a word is
// enough here.
unsigned BestReadingCodePage(const Document &document);

} // namespace pelmor::tool

#endif // PELMOR_TOOL_CHECK_CODEPAGE_GUESS_H
