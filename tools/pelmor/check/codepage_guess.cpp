// The guess of a legacy file's code page from how its texts read: plain
// counts over the words of each reading, no dictionary. Each reading is a
// table of 256 characters, so trying every one-byte code page costs a pass
// over the texts per code page, and only for a file whose own reading is odd.
#include "check/codepage_guess.h"

#include "check/document.h"
#include "profile/case_fold.h"
#include "system.h"
#include "utf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmor::tool {

namespace {

// KOI8-R from 0xC0 on: small letters, then capitals, in the order of the
// Latin alphabet they once stood for; ё and Ё at 0xA3 and 0xB3, and its
// other high bytes box drawing and signs.
constexpr char16_t kKoi8RLetters[] = u"юабцдефгхийклмнопярстужвьызшэщчъ"
                                     u"ЮАБЦДЕФГХИЙКЛМНОПЯРСТУЖВЬЫЗШЭЩЧЪ";

// ISO-8859-2 from 0xA0 to 0xBF, where it differs from Windows-1250; from
// 0xC0 on the two are the same, and its 0x80-0x9F are control characters.
constexpr char16_t kLatin2Signs[] = u"\u00A0Ą˘Ł¤ĽŚ§¨ŠŞŤŹ\u00ADŽŻ°ą˛ł´ľśˇ¸šşťź˝žż";

enum class Script { None, Latin, Greek, Cyrillic, Hebrew, Arabic, Thai };

// The script of a letter; None for anything else, and for a combining mark,
// which takes the script of the letter before it.
Script ScriptOf(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0xAA || c == 0xBA ||
        (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x1E00 && c <= 0x1EFF))
        return Script::Latin;
    if ((c >= 0x386 && c <= 0x3FF && c != 0x387) || (c >= 0x1F00 && c <= 0x1FFF))
        return Script::Greek;
    if (c >= 0x400 && c <= 0x52F && !(c >= 0x482 && c <= 0x489))
        return Script::Cyrillic;
    if ((c >= 0x5D0 && c <= 0x5EA) || (c >= 0x5F0 && c <= 0x5F2))
        return Script::Hebrew;
    if ((c >= 0x621 && c <= 0x64A) || (c >= 0x671 && c <= 0x6D3) || c == 0x6D5)
        return Script::Arabic;
    if ((c >= 0xE01 && c <= 0xE30) || c == 0xE32 || c == 0xE33 || (c >= 0xE40 && c <= 0xE46))
        return Script::Thai;
    return Script::None;
}

// Marks that belong to the letter before them: Latin accents (1258),
// Hebrew points, Arabic vowel signs, Thai vowels and tones.
bool IsMark(char16_t c) {
    return (c >= 0x300 && c <= 0x36F) || (c >= 0x5B0 && c <= 0x5BD) || c == 0x5BF || c == 0x5C1 ||
           c == 0x5C2 || c == 0x5C4 || c == 0x5C5 || c == 0x5C7 || (c >= 0x64B && c <= 0x652) ||
           c == 0x670 || c == 0xE31 || (c >= 0xE34 && c <= 0xE3A) || (c >= 0xE47 && c <= 0xE4E);
}

// Signs that stand inside words of correct text: an apostrophe, Catalan's
// middle dot, a hyphen, Hebrew geresh and gershayim, Arabic's tatweel, the
// joiners of Persian.
bool IsJoiner(char16_t c) {
    return c == '\'' || c == 0xB7 || c == 0xAD || c == 0x2019 || c == 0x2011 || c == 0x5F3 ||
           c == 0x5F4 || c == 0x640 || c == 0x200C || c == 0x200D;
}

// Characters that part words as a blank does.
// Dashes, quotes, bullets and ellipses among them: correct text puts none
// between two letters, and none of them stands for a letter in another
// code page.
bool IsSeparator(char16_t c) {
    return c < 0x80 || c == 0xA0 || (c >= 0x2000 && c <= 0x2018) || (c >= 0x201A && c <= 0x205E) ||
           c == 0x5BE || c == 0x3000 || c == 0xFEFF;
}

bool IsLetter(char16_t c) {
    return ScriptOf(c) != Script::None;
}

// Signs that correct text never writes next to a letter, and that stand
// where another code page has letters (Windows-1252's "¹" and "¾" are
// "š" and "ž" of ISO-8859-2, "±" is its "ą"); with an undefined byte, and
// the box drawing of KOI8-R.
bool IsOddBesideLetters(char16_t c) {
    static const char16_t kSigns[] = u"¤¦¨¬¯±´¶¸¹¼½¾×÷\xFFFD\x2500";
    return std::char_traits<char16_t>::find(kSigns, std::size(kSigns) - 1, c) != nullptr ||
           (c >= 0x80 && c < 0xA0);
}

bool IsSmall(char16_t c) {
    return IsLetter(c) && profile::FoldCase(c) != c;
}

// A capital is the letter its small letter folds to; the small letters of
// the scripts the one-byte code pages hold stand at these distances.
bool IsCapital(char16_t c) {
    if (!IsLetter(c) || profile::FoldCase(c) != c)
        return false;
    if (c == 0x178)
        return true; // Ÿ, of ÿ
    static const char16_t kDistances[] = {1, 0x20, 0x50, 0x25, 0x26, 0x3F, 0x40};
    return std::any_of(std::begin(kDistances), std::end(kDistances), [c](char16_t distance) {
        return profile::FoldCase(static_cast<char16_t>(c + distance)) == c;
    });
}

// Final forms, which end a word: Greek ς, Hebrew ך ם ן ף ץ.
bool IsFinalForm(char16_t c) {
    return c == 0x3C2 || c == 0x5DA || c == 0x5DD || c == 0x5DF || c == 0x5E3 || c == 0x5E5;
}

// The letters beyond ASCII of the languages written in the Latin script in
// the code pages Windows reads, small.
const char16_t *const kLatinLanguages[] = {
    u"äöüßé",                     // German
    u"àâæçéèêëîïôœùûüÿ",          // French
    u"áéíñóúü",                   // Spanish, Basque, Galician
    u"áâãàçéêíóôõúü",             // Portuguese
    u"àèéìíîòóùú",                // Italian
    u"àçèéíïòóúü",                // Catalan
    u"áéèëíïóöúüäàêç",            // Dutch
    u"æøåéèóôü",                  // Danish, Norwegian
    u"åäöéü",                     // Swedish
    u"äöåšž",                     // Finnish
    u"áðéíóúýþæö",                // Icelandic
    u"áðíóúýæø",                  // Faroese
    u"äöõüšž",                    // Estonian
    u"çë",                        // Albanian
    u"áéíóúàèìòù",                // Irish, Scottish Gaelic
    u"âêîôûŵŷáéíóúàèìòùẁẃẅäëïöü", // Welsh
    u"êëîôûéèïöüáóúŉ",            // Afrikaans
    u"ăâîşţșț",                   // Romanian
    u"áčďéěíňóřšťúůýž",           // Czech
    u"áäčďéíĺľňóôŕšťúýž",         // Slovak
    u"ąćęłńóśźż",                 // Polish
    u"áéíóöőúüű",                 // Hungarian
    u"čćđšž",                     // Slovenian, Croatian, Bosnian, Serbian
    u"çğıİöşüâîû",                // Turkish
    u"çəğıİöşü",                  // Azerbaijani
    u"ąčęėįšųūž",                 // Lithuanian
    u"āčēģīķļņšūž",               // Latvian
    u"àáâãèéêìíòóôõùúýăđĩũơưỳỹỷ", // Vietnamese, with its tones apart
};

// Most of a text in these scripts is made of these letters (capitals, as
// the counts keep them): at least the share given, in any of the languages
// of the script, in correct text of some length.
struct CommonLetters {
    Script script;
    const char16_t *letters;
    double share;
};
const CommonLetters kCommonLetters[] = {
    {Script::Cyrillic, u"ОАЕИНТРСВЛ", 0.55},
    {Script::Greek, u"ΑΟΙΕΤΣΝΗΥΡΆΌΊΈΎΉ", 0.55},
    {Script::Hebrew, u"יוהלארמתבנ", 0.55},
    {Script::Arabic, u"اأإليمونرتبهة", 0.55},
};
constexpr std::size_t kLettersForShare = 40;

// The code pages that are tried, in the order in which a tie is settled.
constexpr unsigned kCandidates[] = {1252, 1250, 1251, 1253, 1254,   1255,
                                    1256, 1257, 874,  1258, kKoi8R, kLatin2};

// A reading is odd from this oddness on, and reads well up to the other;
// the one that reads well must be clearly better than the one read.
constexpr double kOdd = 0.2;
constexpr double kWell = 0.1;
constexpr double kMargin = 0.15;
constexpr std::size_t kWordsToTell = 3;

std::u16string Folded(const char16_t *letters) {
    std::u16string folded;
    for (; *letters != 0; ++letters)
        folded += profile::FoldCase(*letters);
    return folded;
}

// The text of bytes [begin, end) in reading, as UTF-8.
std::string Shown(const ByteReading &reading, const unsigned char *bytes, std::size_t begin,
                  std::size_t end) {
    std::u16string text;
    for (std::size_t at = begin; at < end; ++at)
        text += reading.characters[bytes[at]];
    return ToUtf8(text);
}

} // namespace

bool MakeByteReading(unsigned number, ByteReading &reading) {
    reading.number = number;
    for (unsigned byte = 0; byte < 0x80; ++byte)
        reading.characters[byte] = static_cast<char16_t>(byte);
    if (number == 1252 || number == kKoi8R) {
        for (unsigned byte = 0x80; byte < 0x100; ++byte)
            reading.characters[byte] =
                number == 1252 ? profile::Windows1252Character(static_cast<unsigned char>(byte))
                               : u'\x2500'; // box drawing, a sign
        if (number == kKoi8R) {
            for (unsigned byte = 0xC0; byte < 0x100; ++byte)
                reading.characters[byte] = kKoi8RLetters[byte - 0xC0];
            reading.characters[0x9A] = 0xA0;
            reading.characters[0xA3] = u'ё';
            reading.characters[0xB3] = u'Ё';
        }
        return true;
    }
    const unsigned loaded = number == kLatin2 ? 1250 : number;
    profile::CodePage page(loaded);
    std::string error;
    if (!LoadCodePage(loaded, page, error))
        return false;
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        if (page.IsLead(static_cast<unsigned char>(byte)))
            return false;
        const auto one = static_cast<unsigned char>(byte);
        char16_t character = 0;
        page.Read(&one, 0, 1, character);
        reading.characters[byte] =
            character == profile::CodePage::kUndefined ? u'\xFFFD' : character;
    }
    if (number == kLatin2) {
        std::fill(reading.characters + 0x80, reading.characters + 0xA0, u'\xFFFD');
        std::copy(std::begin(kLatin2Signs), std::end(kLatin2Signs) - 1, reading.characters + 0xA0);
    }
    return true;
}

std::string CodePageName(unsigned number) {
    if (number == kKoi8R)
        return "KOI8-R";
    return number == kLatin2 ? "ISO-8859-2" : "Windows-" + std::to_string(number);
}

ReadingScore::ReadingScore(const ByteReading &reading) : reading_(&reading) {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char16_t c = reading.characters[byte];
        const Script script = ScriptOf(c);
        const std::pair<bool, Kind> kinds[] = {
            {script != Script::None, kLetter},
            {IsSmall(c), kSmall},
            {IsCapital(c), kCapital},
            {IsMark(c) || IsJoiner(c), kInsideOnly},
            {IsMark(c), kMark},
            {!IsSeparator(c) || script != Script::None, kWordPart},
            {IsOddBesideLetters(c), kOddBeside},
            {IsFinalForm(c), kFinal},
        };
        unsigned bits = 0;
        for (const auto &[holds, kind] : kinds)
            bits |= holds ? unsigned{kind} : 0U;
        kinds_[byte] = static_cast<std::uint8_t>(bits);
        scripts_[byte] = static_cast<std::uint8_t>(script);
    }
}

void ReadingScore::Add(const unsigned char *bytes, std::size_t begin, std::size_t end) {
    std::size_t wordBegin = begin;
    for (std::size_t at = begin; at <= end; ++at) {
        if (at < end && Is(bytes[at], kWordPart))
            continue;
        if (at > wordBegin)
            AddWord(bytes, wordBegin, at);
        // An escape's letter is no part of the word after it ("\nÖffnen").
        if (at + 1 < end && bytes[at] == '\\')
            ++at;
        wordBegin = at + 1;
    }
}

// Whether the signs around a word's letters [begin, end), within the word
// [wordBegin, wordEnd), are odd. Only "m²" and "m³" have a sign right after
// a letter that Polish "ł" and "ż" become in Windows-1252; "¿" opens a
// Spanish question. "®" and "©" follow a name, and stand before one for
// "Ž" and "Š" of ISO-8859-2.
bool ReadingScore::OddSigns(const unsigned char *bytes, std::size_t wordBegin, std::size_t begin,
                            std::size_t end, std::size_t wordEnd) const {
    if (std::any_of(bytes + wordBegin, bytes + wordEnd,
                    [this](unsigned char b) { return Is(b, kOddBeside); }))
        return true;
    const char16_t *characters = reading_->characters;
    if (end < wordEnd) {
        const char16_t after = characters[bytes[end]];
        if (after == 0xBF || ((after == 0xB2 || after == 0xB3) && bytes[end - 1] != 'm'))
            return true;
    }
    if (begin > wordBegin) {
        const char16_t before = characters[bytes[begin - 1]];
        return before == 0xAE || before == 0xA9;
    }
    return false;
}

// A word's letters, without the signs that stand before or after it
// (quotes, "¿", "…"), judged as a language writes its words.
void ReadingScore::AddWord(const unsigned char *bytes, std::size_t wordBegin, std::size_t wordEnd) {
    std::size_t begin = wordBegin, end = wordEnd;
    while (begin < end && !Is(bytes[begin], kLetter))
        ++begin;
    while (end > begin && !Is(bytes[end - 1], kLetter) && !Is(bytes[end - 1], kMark))
        --end;
    if (begin == end)
        return;
    const bool oddSigns = OddSigns(bytes, wordBegin, begin, end, wordEnd);
    if (!oddSigns &&
        std::none_of(bytes + begin, bytes + end, [](unsigned char b) { return b >= 0x80; }))
        return;
    ++words_;
    if (OddLetters(bytes, begin, end) || oddSigns) {
        ++oddWords_;
        if (firstOddEnd == 0) {
            firstOddBegin = wordBegin;
            firstOddEnd = wordEnd;
        }
    }
}

// Whether the letters [begin, end) of a word are odd: a sign among them,
// two scripts, a small letter before a capital, a final form inside, or
// more accents than a Latin word has. Counts the letters beyond ASCII.
bool ReadingScore::OddLetters(const unsigned char *bytes, std::size_t begin, std::size_t end) {
    bool odd = false;
    std::uint8_t script = 0;
    int before = -1; // the byte of the letter before
    std::size_t latin = 0, latinBeyondAscii = 0;
    for (std::size_t at = begin; at < end; ++at) {
        const unsigned char b = bytes[at];
        if (Is(b, kInsideOnly))
            continue;
        if (!Is(b, kLetter)) {
            odd = true; // a sign among letters
            continue;
        }
        const std::uint8_t of = scripts_[b];
        odd = odd || (script != 0 && of != script) ||
              (before >= 0 && Is(static_cast<unsigned char>(before), kSmall) && Is(b, kCapital) &&
               (before >= 0x80 || b >= 0x80)) ||
              (before >= 0 && Is(static_cast<unsigned char>(before), kFinal));
        script = of;
        before = b;
        const bool isLatin = of == static_cast<std::uint8_t>(Script::Latin);
        latin += isLatin ? 1 : 0;
        latinBeyondAscii += isLatin && b >= 0x80 ? 1 : 0;
        if (b >= 0x80)
            ++byteLetters_[b];
    }
    // A Latin word has most of its letters in ASCII: French "été" and
    // Polish "zażółć" are the densest in accents, and they are rare.
    return odd || (latinBeyondAscii >= 3 && latinBeyondAscii * 5 > latin * 3);
}

std::map<char16_t, std::size_t> ReadingScore::Letters() const {
    std::map<char16_t, std::size_t> letters;
    for (std::size_t byte = 0x80; byte < byteLetters_.size(); ++byte) {
        if (byteLetters_[byte] != 0)
            letters[profile::FoldCase(reading_->characters[byte])] += byteLetters_[byte];
    }
    return letters;
}

double ReadingScore::ForeignShare(const std::map<char16_t, std::size_t> &letters) {
    std::size_t total = 0;
    std::array<std::size_t, 7> byScript{};
    for (const auto &[letter, count] : letters) {
        total += count;
        byScript[static_cast<std::size_t>(ScriptOf(letter))] += count;
    }
    if (total == 0)
        return 0;
    std::size_t best = 0;
    for (std::size_t s = 0; s < byScript.size(); ++s) {
        if (static_cast<Script>(s) != Script::Latin)
            best = std::max(best, byScript[s]);
    }
    static const std::vector<std::u16string> kLanguages = [] {
        std::vector<std::u16string> folded;
        for (const char16_t *language : kLatinLanguages)
            folded.push_back(Folded(language));
        return folded;
    }();
    for (const std::u16string &language : kLanguages) {
        std::size_t covered = 0;
        for (const auto &[letter, count] : letters)
            covered += language.find(letter) != std::u16string::npos ? count : 0;
        best = std::max(best, covered);
    }
    return static_cast<double>(total - best) / static_cast<double>(total);
}

namespace {

// The share of common's letters among the letters of its script, and how
// many letters of the script there are.
double ShareOf(const std::map<char16_t, std::size_t> &letters, const CommonLetters &common,
               std::size_t &inScript) {
    const std::u16string_view frequentLetters(common.letters);
    std::size_t frequent = 0;
    inScript = 0;
    for (const auto &[letter, count] : letters) {
        if (ScriptOf(letter) != common.script)
            continue;
        inScript += count;
        frequent += frequentLetters.find(letter) != std::u16string_view::npos ? count : 0;
    }
    return inScript == 0 ? 0 : static_cast<double>(frequent) / static_cast<double>(inScript);
}

} // namespace

double ReadingScore::Oddness() const {
    if (words_ == 0)
        return 0;
    const std::map<char16_t, std::size_t> letters = Letters();
    double oddness = std::max(static_cast<double>(oddWords_) / static_cast<double>(words_),
                              ForeignShare(letters));
    for (const CommonLetters &common : kCommonLetters) {
        std::size_t inScript = 0;
        const double share = ShareOf(letters, common, inScript);
        if (inScript >= kLettersForShare)
            oddness = std::max(oddness, (common.share - share) / common.share);
    }
    return oddness;
}

double ReadingScore::CommonShare() const {
    const std::map<char16_t, std::size_t> letters = Letters();
    double best = 0;
    for (const CommonLetters &common : kCommonLetters) {
        std::size_t inScript = 0;
        best = std::max(best, ShareOf(letters, common, inScript));
    }
    return best;
}

namespace {

// The texts of a file: the values of its entries, which are what a program
// shows, as they stand on their lines.
template <class Visit> void ForEachText(const Document &document, const Visit &visit) {
    for (const profile::Line &line : document.Lines()) {
        if (line.kind == profile::LineKind::Entry && line.valueEnd > line.valueBegin)
            visit(line.valueBegin, line.valueEnd);
    }
}

bool JudgedReading(const Document &document, ByteReading &reading) {
    if (document.encoding != profile::Encoding::Windows1252)
        return false;
    const profile::CodePage *page = document.Reading().codePage;
    return MakeByteReading(page != nullptr ? page->number() : 1252, reading);
}

// Each candidate's score over the texts, in one pass.
std::vector<ReadingScore> ScoreCandidates(const Document &document,
                                          std::vector<ByteReading> &readings) {
    readings.reserve(std::size(kCandidates));
    for (const unsigned number : kCandidates) {
        ByteReading reading;
        if (MakeByteReading(number, reading))
            readings.push_back(reading);
    }
    std::vector<ReadingScore> scores;
    scores.reserve(readings.size());
    for (const ByteReading &reading : readings)
        scores.emplace_back(reading);
    ForEachText(document, [&](std::size_t begin, std::size_t end) {
        for (ReadingScore &score : scores)
            score.Add(document.data(), begin, end);
    });
    return scores;
}

// The reading that reads best, of at least words words, where it reads
// well. Of two as odd, the one whose script's common letters stand more
// often: in a short text Hebrew read as Cyrillic is odd only by them.
const ReadingScore *Best(const std::vector<ReadingScore> &scores, unsigned except,
                         std::size_t words = kWordsToTell) {
    const ReadingScore *best = nullptr;
    for (const ReadingScore &score : scores) {
        if (score.number() == except || score.Words() < words)
            continue;
        const bool better =
            best == nullptr || score.Oddness() < best->Oddness() ||
            (score.Oddness() == best->Oddness() && score.CommonShare() > best->CommonShare());
        if (better)
            best = &score;
    }
    return best != nullptr && best->Oddness() <= kWell ? best : nullptr;
}

} // namespace

CodePageVerdict JudgeCodePage(const Document &document) {
    CodePageVerdict verdict;
    ByteReading read;
    if (!JudgedReading(document, read))
        return verdict;
    ReadingScore current(read);
    ForEachText(document, [&](std::size_t begin, std::size_t end) {
        current.Add(document.data(), begin, end);
    });
    if (current.Words() < kWordsToTell || current.Oddness() < kOdd)
        return verdict;
    std::vector<ByteReading> readings;
    const std::vector<ReadingScore> scores = ScoreCandidates(document, readings);
    const ReadingScore *best = Best(scores, read.number);
    if (best == nullptr || best->Oddness() + kMargin > current.Oddness())
        return verdict;
    verdict.readAs = read.number;
    verdict.likely = best->number();
    verdict.offset = current.firstOddBegin;
    verdict.asRead = Shown(read, document.data(), current.firstOddBegin, current.firstOddEnd);
    const ByteReading &likely = readings[static_cast<std::size_t>(best - scores.data())];
    verdict.asLikely = Shown(likely, document.data(), current.firstOddBegin, current.firstOddEnd);
    return verdict;
}

unsigned BestReadingCodePage(const Document &document) {
    if (document.encoding != profile::Encoding::Windows1252)
        return 0;
    std::vector<ByteReading> readings;
    const std::vector<ReadingScore> scores = ScoreCandidates(document, readings);
    const ReadingScore *best = Best(scores, 0, 1);
    return best != nullptr ? best->number() : 0;
}

} // namespace pelmor::tool
