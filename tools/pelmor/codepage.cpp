/*
 * Finds, guesses and applies the encoding of a file's bytes. CodePageOption loads the page that
 * --codepage names, and EncodingOf joins it to the detected encoding; a null page stands for
 * Windows-1252 throughout. The methods of TextEncoding then convert with the page if there is one,
 * else with the encoding. MeantAsUtf8 and GuessCodePage work on raw bytes alone, the latter by
 * counting in two passes and weighing the counts against fixed thresholds. FirstUnwritable finds a
 * character that the encoding cannot hold, and UnwritableReason words the message for such a
 * place.
 */
#include "codepage.h"

#include "system.h"
#include "utf.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace pelmor::tool {

namespace {

// The code pages in which Windows reads ANSI text: its ANSI code pages.
constexpr unsigned kAnsiCodePages[] = {874,  932,  936,  949,  950,  1250, 1251,
                                       1252, 1253, 1254, 1255, 1256, 1257, 1258};

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The units of the character at text[at]: two for a surrogate pair.
std::size_t CharacterLength(const std::u16string &text, std::size_t at) {
    // A high surrogate without its low one counts as a single unit, so loops that step by this
    // length get past broken text. The position must lie within the text.
    return IsHighSurrogate(text[at]) && at + 1 < text.size() && IsLowSurrogate(text[at + 1]) ? 2
                                                                                             : 1;
}

} // namespace

bool CodePageOption(const Arguments &arguments, CodePagePtr &page, std::string &error) {
    // Cleared first, so that no failure leaves an earlier page in place.
    page.reset();
    if (!arguments.Has("codepage"))
        return true;
    const std::string &given = arguments.Value("codepage");
    unsigned number = 0;
    // Five digits at most keep std::stoul from throwing and the number within range. The test for
    // empty is needed because all_of is true of no characters.
    const bool digits =
        !given.empty() && given.size() <= 5 &&
        std::all_of(given.begin(), given.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        number = static_cast<unsigned>(std::stoul(given));
    if (!digits || std::find(std::begin(kAnsiCodePages), std::end(kAnsiCodePages), number) ==
                       std::end(kAnsiCodePages)) {
        error = "--codepage: '" + given +
                "' is no code page in which Windows reads ANSI text: give 874, 932, 936, 949, "
                "950 or 1250 to 1258";
        return false;
    }
    // Windows-1252 has an encoding of its own in the profile engine and needs no table, so the
    // page stays null.
    if (number == 1252)
        return true;
    // Loaded apart and handed over only when complete.
    auto loaded = std::make_shared<profile::CodePage>(number);
    if (!LoadCodePage(number, *loaded, error)) {
        error = "--codepage " + given + ": " + error;
        return false;
    }
    page = std::move(loaded);
    return true;
}

// Sequences weigh their length less one, broken bytes one each. Two sequences of two bytes against
// one broken byte give 2 to 1, so true; pure ASCII gives 0 and false.
bool MeantAsUtf8(std::string_view bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t sequences = 0;
    std::size_t broken = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        if (data[at] < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = profile::Utf8SequenceLength(data, at, bytes.size());
        if (length == 0) {
            // Going on by a single byte lets a sequence that starts right after a broken byte
            // still be found.
            ++broken;
            ++at;
        } else {
            // A legacy code page forms a sequence of three or four bytes
            // far more rarely than one of two.
            sequences += length - 1;
            at += length;
        }
    }
    // A tie goes to UTF-8.
    return sequences != 0 && sequences >= broken;
}

namespace {

bool IsAsciiLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

// A letter as Windows-1252 reads the byte: ASCII, Latin-1's letters, and
// the letters of 0x80-0x9F (Š, Œ, Ž, š, œ, ž, Ÿ, ƒ).
bool IsWindows1252Letter(unsigned char byte) {
    if (IsAsciiLetter(byte))
        return true;
    // From 0xC0 up only the multiplication and division signs are no letters.
    if (byte >= 0xC0)
        return byte != 0xD7 && byte != 0xF7;
    return byte == 0x83 || byte == 0x8A || byte == 0x8C || byte == 0x8E || byte == 0x9A ||
           byte == 0x9C || byte == 0x9E || byte == 0x9F;
}

// Letters of Windows-1250 that Windows-1252 reads as signs or leaves
// undefined: Ť Ź ť ź Ł Ą Ş Ż ł ą ş Ľ ľ ż.
bool IsWindows1250LetterOnly(unsigned char byte) {
    static const unsigned char kBytes[] = {0x8D, 0x8F, 0x9D, 0xA3, 0xA5, 0xAA, 0xAF,
                                           0xB3, 0xB9, 0xBA, 0xBC, 0xBE, 0xBF};
    return std::find(std::begin(kBytes), std::end(kBytes), byte) != std::end(kBytes);
}

// CountWords fills the first offset, the word counts and, through CountCentral, the central ones;
// CountShiftJis fills its own four. GuessCodePage reads them all.
struct ByteCounts {
    std::size_t firstHigh = std::string::npos;
    // Shift-JIS
    std::size_t pairs = 0, lowLeads = 0, highTrails = 0, strays = 0;
    // Windows-1250 letters that are signs in Windows-1252, after letters.
    std::size_t central = 0;
    // Kept as a set because the guess asks for different bytes: one sign repeated, as in "m³", is
    // no proof.
    std::set<unsigned char> centralBytes;
    // Words that hold bytes beyond ASCII.
    std::size_t wordHigh = 0, wordAscii = 0, wordSigns = 0;
};

// A letter of Windows-1250 that Windows-1252 reads as a sign, after a
// letter: inside a word, or for ą, ł and ż (¹, ³ and ¿ there) also at its
// end, where Polish puts them often.
void CountCentral(const unsigned char *data, std::size_t cb, std::size_t at, ByteCounts &counts) {
    const unsigned char byte = data[at];
    if (!IsWindows1250LetterOnly(byte) || at == 0 || !IsWindows1252Letter(data[at - 1]))
        return;
    // "są" ends in 0xB9 after a letter and counts. Another of these bytes at a word's end does
    // not, nor does any of them at its start.
    const bool inside = at + 1 < cb && IsWindows1252Letter(data[at + 1]);
    const bool endsWord = byte == 0xB9 || byte == 0xB3 || byte == 0xBF;
    if (!inside && !endsWord)
        return;
    ++counts.central;
    counts.centralBytes.insert(byte);
}

void CountShiftJis(const unsigned char *data, std::size_t cb, ByteCounts &counts) {
    for (std::size_t at = 0; at < cb;) {
        const unsigned lead = data[at];
        // These bytes stand alone in Shift-JIS and count neither for nor against it.
        if (lead < 0x80 || (lead >= 0xA1 && lead <= 0xDF)) { // ASCII, half-width kana
            ++at;
            continue;
        }
        // At the end of the data the trail is 0, which is no trail byte, so a lead cut off there
        // is a stray.
        const unsigned trail = at + 1 < cb ? data[at + 1] : 0;
        const bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        const bool isTrail = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC);
        if (!isLead || !isTrail) {
            ++counts.strays;
            ++at;
            continue;
        }
        ++counts.pairs;
        counts.lowLeads += lead <= 0x9F;
        counts.highTrails += trail >= 0x80;
        // The trail goes with its lead: in 0x83 0x8B the second byte would otherwise be taken for
        // a lead itself.
        at += 2;
    }
}

void CountWords(const unsigned char *data, std::size_t cb, ByteCounts &counts) {
    std::size_t high = 0, ascii = 0, signs = 0;
    // One step past the end, with a byte of 0, closes a word that the data ends in.
    for (std::size_t at = 0; at <= cb; ++at) {
        const unsigned byte = at < cb ? data[at] : 0;
        // 0xA0 is the no-break space, so it ends a word like a blank.
        if (byte >= 0x80 && byte != 0xA0) {
            counts.firstHigh = std::min(counts.firstHigh, at);
            ++high;
            signs += byte < 0xC0;
            CountCentral(data, cb, at, counts);
        } else if (IsAsciiLetter(static_cast<unsigned char>(byte))) {
            ++ascii;
        } else {
            // Words of ASCII alone are left out, so English keys and names do not thin the ratio.
            // "für" in Windows-1252 adds one high byte and two ASCII letters; "OK" adds nothing.
            if (high != 0) {
                counts.wordHigh += high;
                counts.wordAscii += ascii;
                counts.wordSigns += signs;
            }
            high = ascii = signs = 0;
        }
    }
}

} // namespace

// The order of the tests matters: Japanese words consist of high bytes too and could pass the
// second test, so Shift-JIS is asked first. A number of 0 means no guess.
CodePageGuess GuessCodePage(std::string_view bytes) {
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    ByteCounts counts;
    CountWords(data, bytes.size(), counts);
    CountShiftJis(data, bytes.size(), counts);
    CodePageGuess guess;
    guess.offset = counts.firstHigh;
    if (counts.pairs >= 8 && counts.strays * 10 <= counts.pairs &&
        counts.lowLeads * 2 >= counts.pairs && counts.highTrails * 2 >= counts.pairs) {
        // Twenty pairs, for example, may come with two strays at most and need ten low leads and
        // ten high trails.
        guess.number = 932;
        guess.why = "Japanese in Shift-JIS (its bytes pair up as lead and trail bytes)";
    } else if (counts.wordHigh >= 12 && counts.wordHigh >= 4 * counts.wordAscii) {
        // Twelve high bytes, with three ASCII letters at most among them, are the least that leads
        // here; of twelve, three in 0x80-0xBF make a fifth and choose the double-byte side, two do
        // not.
        const bool signs = counts.wordSigns * 5 >= counts.wordHigh;
        guess.number = signs ? 936 : 1251;
        guess.why = signs ? "a double-byte code page (Chinese 936 or 950, Korean 949) or Thai "
                            "(874): its words are made of bytes beyond ASCII, many of them "
                            "in 0x80-0xBF"
                          : "Cyrillic in Windows-1251 (or another script without Latin "
                            "letters, such as Greek in 1253): its words are made of bytes "
                            "beyond ASCII";
        // The counts cannot tell these four apart; 936 stands for them in the number, and the
        // option leaves the choice to the user.
        if (signs)
            guess.option = "--codepage 936, 949, 950 or 874, whichever it is";
    } else if (counts.central >= 3 && counts.centralBytes.size() >= 2) {
        // It takes three such letters and two different ones among them, since a single sign after
        // a letter also occurs in Windows-1252 text.
        guess.number = 1250;
        guess.why = "Central European text in Windows-1250 (signs such as \"\xC2\xB3\" and "
                    "\"\xC2\xB9\" stand after letters, where 1250 has letters)";
    }
    if (guess.number != 0 && guess.option.empty())
        guess.option = "--codepage " + std::to_string(guess.number);
    return guess;
}

std::string TextEncoding::Name() const {
    switch (encoding) {
    case profile::Encoding::Utf8:
        return "UTF-8";
    case profile::Encoding::Utf8Bom:
        return "UTF-8 with BOM";
    case profile::Encoding::Utf16Le:
        return "UTF-16LE";
    case profile::Encoding::Utf16Be:
        return "UTF-16BE";
    case profile::Encoding::Windows1252:
        // Leaves the switch for the return below, where the page gives the number.
        break;
    }
    return "Windows-" + std::to_string(codePage != nullptr ? codePage->number() : 1252);
}

void TextEncoding::Decode(const unsigned char *bytes, std::size_t begin, std::size_t end,
                          std::u16string &out) const {
    // A text takes at most a unit per byte (per two in UTF-16): room made
    // once, rather than grown to up to twice what a long line needs.
    out.reserve(out.size() + (end - begin) / profile::UnitLength(encoding));
    // EncodingOf sets a page only beside Windows-1252, so a page decides the decoding by itself.
    if (codePage != nullptr)
        profile::DecodeCodePage(*codePage, bytes, begin, end, out);
    else
        profile::Decode(encoding, bytes, begin, end, out);
}

void TextEncoding::DecodeName(const unsigned char *bytes, std::size_t begin, std::size_t end,
                              std::u16string &out) const {
    if (codePage == nullptr) {
        profile::DecodeName(encoding, bytes, begin, end, out);
        return;
    }
    // Only the units added by this call lose their NULs; what out held before stays as it was.
    const std::size_t from = out.size();
    profile::DecodeCodePage(*codePage, bytes, begin, end, out);
    out.erase(std::remove(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), u'\0'),
              out.end());
}

bool TextEncoding::Encode(const std::u16string &text, std::string &out) const {
    // With the Fail policy a character that the page lacks makes the call return false.
    if (codePage != nullptr)
        return profile::EncodeCodePage(*codePage, text.data(), text.size(), out,
                                       profile::EncodePolicy::Fail);
    return profile::Encode(encoding, text.data(), text.size(), out, profile::EncodePolicy::Fail);
}

std::size_t TextEncoding::FirstUnwritable(const std::u16string &text) const {
    std::string scratch;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text, at);
        // Whole characters are tried, as half of a surrogate pair is not a character that can be
        // written. What gathers in scratch is not used.
        if (!Encode(text.substr(at, length), scratch))
            return at;
        at += length;
    }
    return std::u16string::npos;
}

// The page counts only where detection ends at Windows-1252; a file detected as UTF-8 or UTF-16
// ignores it. The result keeps the pointer, so the page must outlive it.
TextEncoding EncodingOf(const std::string &bytes, const profile::CodePage *page) {
    TextEncoding text;
    text.encoding = profile::DetectEncoding(reinterpret_cast<const unsigned char *>(bytes.data()),
                                            bytes.size());
    if (text.encoding == profile::Encoding::Windows1252)
        text.codePage = page;
    return text;
}

std::string UnwritableReason(const std::string &key, const std::u16string &text, std::size_t at,
                             const TextEncoding &encoding) {
    // A position of npos, as FirstUnwritable gives when it finds nothing, also gets the general
    // message.
    if (at >= text.size())
        return key + ": cannot be written in " + encoding.Name();
    const std::size_t length = CharacterLength(text, at);
    // For the pair D83D DE00 the sum below is 0x10000 + 0xF400 + 0x200, which is U+1F600.
    char32_t code = text[at];
    if (length == 2)
        code = 0x10000 + ((code - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    // The longest form, "U+10FFFF", needs nine characters with its terminator.
    char number[16];
    (void)std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(code));
    // A lone surrogate has no UTF-8 form to show; its number says it all.
    const bool printable = !(length == 1 && code >= 0xD800 && code <= 0xDFFF) && code >= 0x20;
    // Control characters below 0x20 appear by number alone: a tab is "(U+0009)".
    std::string shown = printable ? "\"" + ToUtf8(text.substr(at, length)) + "\" " : "";
    return key + ": " + shown + "(" + number + ") cannot be written in " + encoding.Name();
}

} // namespace pelmor::tool
