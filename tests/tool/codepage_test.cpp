// The code pages of legacy files: the tables the system's conversion fills,
// against what Windows reads, and the guesses of the check's note.
#include "codepage.h"
#include "system.h"
#include "utf.h"

#include "profile/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

// Checks legacy code pages in both directions, then the guesses made about files that use them.
// Load has the library fill a table for a number, and the table tests read and write characters
// through it. InCodePage turns readable UTF-16 literals into the bytes a legacy file would hold,
// and those bytes are the input for MeantAsUtf8 and GuessCodePage. Both helpers report trouble
// with EXPECT and still return, so a table that fails to load shows up as a failure naming its
// number and the test goes on.
profile::CodePage Load(unsigned number) {
    profile::CodePage page(number);
    std::string error;
    EXPECT_TRUE(LoadCodePage(number, page, error)) << number << ": " << error;
    return page;
}

// Windows-1252 goes through the library's built-in encoding, while other numbers need a table from
// Load. With the Fail policy, a character the page lacks fails the expectation with the text
// shown, so a mistyped fixture cannot pass unnoticed as different bytes.
std::string InCodePage(unsigned number, const std::u16string &text) {
    std::string bytes;
    if (number == 1252)
        EXPECT_TRUE(profile::Encode(profile::Encoding::Windows1252, text.data(), text.size(), bytes,
                                    profile::EncodePolicy::Fail))
            << ToUtf8(text);
    else
        EXPECT_TRUE(profile::EncodeCodePage(Load(number), text.data(), text.size(), bytes,
                                            profile::EncodePolicy::Fail))
            << number << ": " << ToUtf8(text);
    return bytes;
}

// Bytes where Windows' tables differ from the standards that carry the same
// name (Shift-JIS, GB2312, Big5), and bytes each code page leaves undefined.
TEST(CodePages, ReadAsWindowsReadsThem) {
    struct Row {
        unsigned page;
        std::string bytes;
        char16_t character; // kUndefined: no character
    };
    const char16_t none = profile::CodePage::kUndefined;
    const std::vector<Row> rows = {
        {932, "\x5C", u'\\'},      {932, "\x81\x5F", 0xFF3C}, {932, "\x81\x60", 0xFF5E},
        {932, "\x81\x7C", 0xFF0D}, {932, "\x87\x40", 0x2460}, {932, "\x82\xA0", 0x3042},
        {932, "\x81\x20", none},   {936, "\x80", 0x20AC},     {936, "\xA1\xAA", 0x2014},
        {949, "\x81\x41", 0xAC02}, {949, "\xB0\xA1", 0xAC00}, {950, "\xA1\x45", 0x2027},
        {950, "\xF9\xF9", 0x2550}, {1250, "\xB3", 0x0142},    {1251, "\xC0", 0x0410},
        {1251, "\x98", none},      {1253, "\xA2", 0x0386},    {1253, "\xAA", none},
        {1258, "\xEC", 0x0301},    {874, "\x80", 0x20AC},     {874, "\xA1", 0x0E01},
    };
    for (const Row &row : rows) {
        const profile::CodePage page = Load(row.page);
        const auto *bytes = reinterpret_cast<const unsigned char *>(row.bytes.data());
        char16_t character = 0;
        // Read returns how many bytes it consumed and hands back the character. The rows mix
        // single bytes and pairs, so 1 or 2 is expected: in 932, 5C alone is a backslash, while 81
        // 5F together give U+FF3C.
        const std::size_t length = page.Read(bytes, 0, row.bytes.size(), character);
        EXPECT_EQ(row.character, character) << row.page << " " << row.bytes;
        // An undefined sequence has no character to write back, and its length is not checked.
        if (row.character == none)
            continue;
        EXPECT_EQ(row.bytes.size(), length) << row.page;
        // Written, the character reads back (950 has two pairs for U+2550).
        std::string back;
        ASSERT_TRUE(page.Write(row.character, back)) << row.page;
        char16_t again = 0;
        page.Read(reinterpret_cast<const unsigned char *>(back.data()), 0, back.size(), again);
        // The comparison is between characters, not bytes, because Write may choose another pair
        // than the one the row started from.
        EXPECT_EQ(row.character, again) << row.page;
    }
}

TEST(CodePages, EncodingRefusesWhatThePageLacksAndKeepsTheOutput) {
    const profile::CodePage page = Load(1251);
    const std::u16string next = u"Далее";
    // The output starts with one character so that the checks show encoding appends to what is
    // there instead of replacing it.
    std::string out = "x";
    EXPECT_TRUE(
        profile::EncodeCodePage(page, next.data(), next.size(), out, profile::EncodePolicy::Fail));
    EXPECT_EQ("x\xC4\xE0\xEB\xE5\xE5", out);
    const std::u16string arrow = u"Next → Далее";
    // "Next " can be written in 1251 and comes before the arrow, so an encoder that appended as it
    // went would leave those five characters behind. The check below holds it to adding nothing
    // when it fails.
    EXPECT_FALSE(profile::EncodeCodePage(page, arrow.data(), arrow.size(), out,
                                         profile::EncodePolicy::Fail));
    EXPECT_EQ("x\xC4\xE0\xEB\xE5\xE5", out);
    // The table takes precedence over the Windows1252 value beside it, as the message below naming
    // Windows-1251 shows. With a null table, as in western further down, the encoding value itself
    // counts.
    const TextEncoding encoding{profile::Encoding::Windows1252, &page};
    // The result is an index in UTF-16 units: N, e, x, t and the space take 0 to 4, so the arrow
    // is at 5.
    EXPECT_EQ(5U, encoding.FirstUnwritable(arrow));
    EXPECT_EQ("NEXT: \"\xE2\x86\x92\" (U+2192) cannot be written in Windows-1251",
              UnwritableReason("NEXT", arrow, 5, encoding));
    // A character outside the BMP is one character, named by its code point.
    const std::u16string emoji = u"a\U0001F600";
    const TextEncoding western{profile::Encoding::Windows1252, nullptr};
    // The emoji is a surrogate pair at units 1 and 2, and the index is that of its first half.
    EXPECT_EQ(1U, western.FirstUnwritable(emoji));
    EXPECT_EQ("K: \"\xF0\x9F\x98\x80\" (U+1F600) cannot be written in Windows-1252",
              UnwritableReason("K", emoji, 1, western));
}

TEST(CodePages, NoSuchCodePageSaysWhy) {
    profile::CodePage page(1);
    std::string error;
    EXPECT_FALSE(LoadCodePage(1, page, error));
    EXPECT_NE(std::string::npos, error.find("code page 1")) << error;
}

// A file that is not UTF-8 as a whole was meant as UTF-8 when its UTF-8
// sequences outnumber its broken bytes.
TEST(CodePages, MeantAsUtf8) {
    // Two sequences (C3 BC and C3 9F) stand against one broken byte (E9). The literal is split
    // because the letter e would otherwise be read as another hex digit of \x9F.
    EXPECT_TRUE(MeantAsUtf8("Gr\xC3\xBC\xC3\x9F"
                            "e caf\xE9"));
    // The reverse case: FC and DF are broken, and only C3 A9 is a sequence, so two to one speaks
    // against UTF-8.
    EXPECT_FALSE(MeantAsUtf8("Gr\xFC\xDF"
                             "e caf\xC3\xA9"));
    // In 1251 these Cyrillic letters all lie in C0 to FF, where UTF-8 has no continuation bytes,
    // so not one sequence can form.
    EXPECT_FALSE(MeantAsUtf8(InCodePage(1251, u"Сохранить файл")));
    EXPECT_FALSE(MeantAsUtf8(InCodePage(932, u"ファイルを保存しますか？")));
}

// Western European texts as translations have them, in Windows-1252: none
// may look like another code page.
TEST(CodePages, NoHintOnWesternEuropeanText) {
    const std::vector<std::u16string> texts = {
        u"Größe ändern? Überschreiben, schließen – „Datei“ öffnen… Grüß Gott!",
        u"L'été à Noël, où êtes-vous ? Déjà réglé. Le cœur de l'œuvre coûte 5 € « voilà ».",
        u"¿Qué año? Señal nº 1, «niño», 1ª vez. ¡Atención! Configuración múltiple.",
        u"Não é possível instalar a aplicação. Opções avançadas, 2º passo.",
        u"Impossibile aprire il file. Perché? Città, più, così.",
        u"Överför filerna? Åtgärden kan inte ångras. Ærø, søster, blåbær.",
        u"Þýðing lokið. Ýttu á Í lagi til að halda áfram. Öll skráin var vistuð.",
        u"Asennus päättyi. Käynnistä tietokone uudelleen. Volume 3 m³, 2 cm³.",
        u"Cliquez sur « Suivant » pour continuer. Désinstaller ŒUVRES, Ÿ, ½.",
    };
    for (const std::u16string &text : texts) {
        std::string file = "[TEXTS]\n";
        // The text is repeated under three keys, so that any misleading bytes in it count three
        // times and a weak false hint has more chance to show.
        for (int i = 0; i < 3; ++i)
            file += "LINE" + std::to_string(i) + "=" + InCodePage(1252, text) + "\n";
        const CodePageGuess guess = GuessCodePage(file);
        // Number 0 means that no code page is suggested.
        EXPECT_EQ(0U, guess.number) << ToUtf8(text) << ": " << guess.why;
    }
}

// The column guessed is what GuessCodePage is expected to answer, which need not be the page the
// text was encoded in: the 949 and 874 rows expect 936, and the 1253 row expects 1251. A change to
// the guessing that tells these apart has to change the rows too.
TEST(CodePages, HintNamesTheLikelyCodePage) {
    struct Row {
        unsigned page;
        std::u16string text;
        unsigned guessed;
    };
    const std::vector<Row> rows = {
        {1251, u"Сохранить изменения? Далее, Назад, Отмена. Установка завершена.", 1251},
        {932, u"変更を保存しますか？次へ、戻る、キャンセル。インストールが完了しました。", 932},
        {1250, u"Instalator zakończył pracę. Proszę czekać, aż będą gotowe pliki.", 1250},
        {936, u"安装程序已完成在您的计算机上安装该程序。是否保存更改？", 936},
        {949, u"설치 프로그램이 컴퓨터에 프로그램 설치를 완료했습니다. 변경 내용을 저장할까요?",
         936},
        {874, u"โปรแกรมติดตั้งได้ติดตั้งโปรแกรมบนคอมพิวเตอร์ของคุณเสร็จสมบูรณ์แล้ว", 936},
        {1253, u"Η εγκατάσταση ολοκληρώθηκε. Αποθήκευση αλλαγών;", 1251},
    };
    for (const Row &row : rows) {
        const std::string file = "[TEXTS]\nA=" + InCodePage(row.page, row.text) + "\n";
        const CodePageGuess guess = GuessCodePage(file);
        EXPECT_EQ(row.guessed, guess.number) << row.page << ": " << guess.why;
        // The offset must point at the first byte outside ASCII. "[TEXTS]", its newline and "A="
        // take 10 bytes, so the Russian row expects 10, and the Polish one 25, where its first
        // accented letter stands. The cast matters where char is signed, since no such char
        // reaches 0x80.
        const auto firstHigh = std::find_if(
            file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        EXPECT_EQ(static_cast<std::size_t>(firstHigh - file.begin()), guess.offset) << row.page;
    }
}

} // namespace
} // namespace pelmor::tool
