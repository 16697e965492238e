// A legacy file in the wrong code page, caught by how its texts read: files
// in their own code page get nothing, files read in another get a warning
// that names theirs, a file that names its code page is read in it, and a
// UTF-8 file with a stray byte gets an error there.
#include "check/codepage_guess.h"
#include "codepage.h"
#include "system.h"
#include "tool/tool_harness.h"
#include "utf.h"

#include "profile/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace test;

// Texts as an installer shows them, a few per language.
const std::vector<std::u16string> kRussian = {
    u"&Далее >", u"< &Назад", u"Отмена",
    u"Установка завершена. Нажмите «Готово», чтобы выйти из программы установки.",
    u"Выберите папку, в которую следует установить программу, и нажмите «Далее»."};
const std::vector<std::u16string> kCzech = {
    u"&Další >", u"Storno",
    u"Instalace byla dokončena. Klepněte na tlačítko Dokončit a ukončete průvodce.",
    u"Průvodce nainstaluje aplikaci do vašeho počítače.",
    u"Před pokračováním zavřete všechny ostatní aplikace."};
const std::vector<std::u16string> kPolish = {
    u"&Dalej >", u"Anuluj",
    u"Instalacja została zakończona. Kliknij przycisk Zakończ, aby zamknąć kreatora.",
    u"Kreator zainstaluje aplikację na Twoim komputerze.",
    u"Zamknij wszystkie pozostałe programy przed kontynuowaniem."};
const std::vector<std::u16string> kSlovenian = {
    u"&Naprej >", u"Prekliči", u"Namestitev je končana. Kliknite Končaj za izhod iz čarovnika.",
    u"Čarovnik bo namestil program na vaš računalnik.", u"Želite shraniti spremembe?"};
const std::vector<std::u16string> kHebrew = {
    u"&הבא >", u"ביטול", u"ההתקנה הושלמה. לחץ על סיום כדי לצאת מאשף ההתקנה.",
    u"האשף יתקין את היישום במחשב שלך.", u"בחר את התיקייה שבה יש להתקין את התוכנית ולחץ על הבא."};
const std::vector<std::u16string> kGreek = {
    u"&Επόμενο >", u"Άκυρο", u"Η εγκατάσταση ολοκληρώθηκε. Πατήστε Τέλος για έξοδο από τον οδηγό.",
    u"Ο οδηγός θα εγκαταστήσει την εφαρμογή στον υπολογιστή σας."};
const std::vector<std::u16string> kTurkish = {
    u"&İleri >", u"İptal", u"Kurulum tamamlandı. Sihirbazdan çıkmak için Bitir düğmesine tıklayın.",
    u"Sihirbaz uygulamayı bilgisayarınıza kuracak.",
    u"Devam etmeden önce diğer tüm uygulamaları kapatın. Değişiklikler kaydedilsin mi?"};
const std::vector<std::u16string> kGerman = {
    u"&Weiter >", u"Abbrechen",
    u"Klicken Sie auf „Fertigstellen“, um den Assistenten zu schließen.",
    u"Größe ändern? Überschreiben, schließen – öffnen…", u"Datei\\nÖffnen, Maße: 3 m², 2 m³"};
const std::vector<std::u16string> kFrench = {
    u"&Suivant >", u"Annuler",
    u"L'installation est terminée. Cliquez sur Terminer pour quitter l'assistant.",
    u"L'été à Noël, où êtes-vous ? Déjà réglé. Le cœur de l'œuvre coûte 5 € « voilà ».",
    u"Sélectionnez le dossier où le programme doit être installé."};
const std::vector<std::u16string> kJapanese = {
    u"次へ(&N) >", u"キャンセル", u"セットアップが完了しました。「完了」をクリックしてください。",
    u"インストール先のフォルダーを選択してください。"};

// The same Russian and Slovenian texts in KOI8-R and ISO-8859-2, which the
// system may not convert, as their bytes.
const std::string kRussianKoi8 =
    "M0=&\xE4\xC1\xCC\xC5\xC5 >\n"
    "M1=\xEF\xD4\xCD\xC5\xCE\xC1\n"
    "M2=\xF5\xD3\xD4\xC1\xCE\xCF\xD7\xCB\xC1 \xDA\xC1\xD7\xC5\xD2\xDB\xC5\xCE\xC1. \xEE\xC1\xD6"
    "\xCD\xC9\xD4\xC5 \xE7\xCF\xD4\xCF\xD7\xCF, \xDE\xD4\xCF\xC2\xD9 \xD7\xD9\xCA\xD4\xC9 \xC9\xDA "
    "\xD0\xD2\xCF\xC7\xD2\xC1\xCD\xCD\xD9 \xD5\xD3\xD4\xC1\xCE\xCF\xD7\xCB\xC9.\n"
    "M3=\xF7\xD9\xC2\xC5\xD2\xC9\xD4\xC5 \xD0\xC1\xD0\xCB\xD5 \xC9 \xCE\xC1\xD6\xCD\xC9\xD4\xC5 "
    "\xE4\xC1\xCC\xC5\xC5.\n";
const std::string kSlovenianLatin2 = "M0=&Naprej >\n"
                                     "M1=Prekli\xE8i\n"
                                     "M2=Namestitev je kon\xE8"
                                     "ana. Kliknite Kon\xE8"
                                     "aj za izhod iz \xE8"
                                     "arovnika.\n"
                                     "M3=\xC8"
                                     "arovnik bo namestil program na va\xB9 ra\xE8unalnik.\n"
                                     "M4=\xAE"
                                     "elite shraniti spremembe?\n";

// The entries of texts in code page number (0: UTF-8).
std::string Entries(unsigned number, const std::vector<std::u16string> &texts) {
    std::string entries;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string bytes;
        if (number == 0) {
            bytes = ToUtf8(texts[i]);
        } else if (number == 1252) {
            EXPECT_TRUE(profile::Encode(profile::Encoding::Windows1252, texts[i].data(),
                                        texts[i].size(), bytes, profile::EncodePolicy::Fail));
        } else {
            profile::CodePage page(number);
            std::string error;
            EXPECT_TRUE(LoadCodePage(number, page, error)) << error;
            EXPECT_TRUE(profile::EncodeCodePage(page, texts[i].data(), texts[i].size(), bytes,
                                                profile::EncodePolicy::Fail))
                << number << ": " << ToUtf8(texts[i]);
        }
        entries += "M" + std::to_string(i) + "=" + bytes + "\n";
    }
    return entries;
}

struct Row {
    const char *what;
    std::string entries;
    std::vector<std::string> options;
    std::string finding; // in the output; empty: no finding of the code page
};

Result CheckText(const Scratch &scratch, const std::string &file,
                 const std::vector<std::string> &options) {
    WriteAll(scratch / "messages.ini", file);
    std::vector<std::string> args = {"check",     "messages.ini",
                                     "--disable", "non-ascii-without-bom",
                                     "--disable", "index-missing"};
    args.insert(args.end(), options.begin(), options.end());
    return RunTool(scratch.dir(), args);
}

void RunRows(const std::vector<Row> &rows, const std::string &header) {
    for (const Row &row : rows) {
        Scratch scratch;
        const Result result = CheckText(scratch, header + row.entries, row.options);
        const std::string shown =
            std::string(row.what) + " " + Show(row.options) + "\n" + result.out;
        if (row.finding.empty()) {
            EXPECT_EQ(0, result.exit) << shown;
            for (const char *id : {"[codepage-mismatch]", "[codepage-hint]", "[invalid-encoding]"})
                EXPECT_EQ(std::string::npos, result.out.find(id)) << shown;
            continue;
        }
        EXPECT_NE(std::string::npos, result.out.find(row.finding)) << shown;
        // One finding for one cause: the warning, once, and no note.
        const std::size_t first = result.out.find("[codepage-mismatch]");
        EXPECT_NE(std::string::npos, first) << shown;
        EXPECT_EQ(first, result.out.rfind("[codepage-mismatch]")) << shown;
        EXPECT_EQ(std::string::npos, result.out.find("[codepage-hint]")) << shown;
    }
}

std::string Mismatch(const std::string &readAs, const std::string &likely) {
    return "warning: read as " + readAs + ", the texts look written in " + likely + ": ";
}

TEST(CodePageGuess, AFileInItsOwnCodePageGetsNothingAndOneReadInAnotherIsNamed) {
    const std::vector<Row> rows = {
        {"Russian", Entries(1251, kRussian), {"--codepage", "1251"}, ""},
        {"Czech", Entries(1250, kCzech), {"--codepage", "1250"}, ""},
        {"Polish", Entries(1250, kPolish), {"--codepage", "1250"}, ""},
        {"Slovenian", Entries(1250, kSlovenian), {"--codepage", "1250"}, ""},
        {"Hebrew", Entries(1255, kHebrew), {"--codepage", "1255"}, ""},
        {"Greek", Entries(1253, kGreek), {"--codepage", "1253"}, ""},
        {"Turkish", Entries(1254, kTurkish), {"--codepage", "1254"}, ""},
        {"German", Entries(1252, kGerman), {}, ""},
        {"German", Entries(1252, kGerman), {"--codepage", "1250"}, ""},
        {"French", Entries(1252, kFrench), {}, ""},
        {"Japanese", Entries(0, kJapanese), {}, ""},
        {"Japanese", Entries(0, kJapanese), {"--codepage", "1251"}, ""},
        {"Japanese", Entries(932, kJapanese), {"--codepage", "932"}, ""},
        // Case turned inside out, the capitals' letters shuffled.
        {"Russian in KOI8-R",
         kRussianKoi8,
         {"--codepage", "1251"},
         "messages.ini:2:5: " + Mismatch("Windows-1251", "KOI8-R") +
             "\"\xD0\xB4\xD0\x91\xD0\x9C\xD0\x95\xD0\x95\" reads \"\xD0\x94\xD0\xB0\xD0\xBB\xD0\xB5"
             "\xD0\xB5\" there; Windows reads no file in KOI8-R, so save it in Windows-1251"},
        {"Russian in KOI8-R", kRussianKoi8, {}, Mismatch("Windows-1252", "KOI8-R")},
        // Signs among letters, letters no one language uses together.
        {"Slovenian", Entries(1250, kSlovenian), {}, Mismatch("Windows-1252", "Windows-1250")},
        {"Czech", Entries(1250, kCzech), {}, Mismatch("Windows-1252", "Windows-1250")},
        {"Polish", Entries(1250, kPolish), {}, Mismatch("Windows-1252", "Windows-1250")},
        {"Slovenian in ISO-8859-2",
         kSlovenianLatin2,
         {},
         Mismatch("Windows-1252", "ISO-8859-2") + "\"va\xC2\xB9\" reads \"va\xC5\xA1\" there; " +
             "Windows reads no file in ISO-8859-2, so save it in Windows-1250"},
        {"Turkish", Entries(1254, kTurkish), {}, Mismatch("Windows-1252", "Windows-1254")},
        {"French",
         Entries(1252, kFrench),
         {"--codepage", "1250"},
         Mismatch("Windows-1250", "Windows-1252")},
        // Every word beyond ASCII, in another script; Hebrew's common letters
        // tell it from Cyrillic and Greek.
        {"Russian", Entries(1251, kRussian), {}, Mismatch("Windows-1252", "Windows-1251")},
        {"Hebrew", Entries(1255, kHebrew), {}, Mismatch("Windows-1252", "Windows-1255")},
        {"Hebrew",
         Entries(1255, kHebrew),
         {"--codepage", "1251"},
         Mismatch("Windows-1251", "Windows-1255")},
        {"Greek", Entries(1253, kGreek), {}, Mismatch("Windows-1252", "Windows-1253")},
        {"Greek",
         Entries(1253, kGreek),
         {"--codepage", "1251"},
         Mismatch("Windows-1251", "Windows-1253")},
    };
    RunRows(rows, "[Messages]\n");
}

// Too short a text for a warning gets the note; a script without Latin
// letters is named by the code page it reads best in, by the letters that
// most of its texts are made of.
TEST(CodePageGuess, AShortTextIsHintedByTheCodePageItReadsBestIn) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Entries(1255, {u"ההתקנה הושלמה"}), "looks like text in Windows-1255"},
        {Entries(1253, {u"Εγκατάσταση ολοκληρώθηκε"}), "looks like text in Windows-1253"},
        {Entries(1251, {u"Установка завершена"}), "looks like Cyrillic in Windows-1251"},
    };
    for (const auto &[entries, hint] : cases) {
        Scratch scratch;
        const Result result = CheckText(scratch, "[Messages]\n" + entries, {});
        EXPECT_NE(std::string::npos, result.out.find(hint)) << result.out;
        EXPECT_NE(std::string::npos, result.out.find("[codepage-hint]")) << result.out;
    }
}

// The code page a file declares is the one it is read in, unless the
// command line or the settings name one.
TEST(CodePageGuess, AFileIsReadInTheCodePageItDeclares) {
    const std::string declares1251 = "[LangOptions]\nLanguageCodePage=1251\n[Messages]\n";
    RunRows({{"Russian", Entries(1251, kRussian), {}, ""},
             {"Russian",
              Entries(1251, kRussian),
              {"--codepage", "1252"},
              Mismatch("Windows-1252", "Windows-1251")},
             {"Russian in KOI8-R",
              kRussianKoi8,
              {},
              "warning: read as Windows-1251 (as its LanguageCodePage= declares), the texts look "
              "written in KOI8-R"}},
            declares1251);
    // 0 says the texts are Unicode: no code page for a legacy file.
    RunRows({{"Russian", Entries(1251, kRussian), {}, Mismatch("Windows-1252", "Windows-1251")}},
            "[LangOptions]\nLanguageCodePage=0\n[Messages]\n");

    Scratch scratch;
    WriteAll(scratch / ".pelmor-check.ini", "[codepages]\nmessages.ini=1252\n");
    const Result result =
        CheckText(scratch, declares1251 + Entries(1251, kRussian), {"--disable", "no-index"});
    EXPECT_NE(std::string::npos, result.out.find(Mismatch("Windows-1252", "Windows-1251")))
        << result.out;
}

// A UTF-8 file with a stray byte is read by the library in the ANSI code
// page as a whole: each stray byte is an error, which shows what a text
// then reads. A legacy file with a chance UTF-8 pair is no UTF-8 file.
TEST(CodePageGuess, AStrayByteInUtf8IsAnErrorAtEachByte) {
    struct Case {
        std::string entries;
        std::vector<std::string> errors; // each in the output
    };
    const std::string reads = ", so the library reads the whole file as Windows-1252, the ANSI "
                              "code page: M0 reads \"\xC3\x83\xE2\x80\x93l\"";
    const std::vector<Case> cases = {
        {"M0=\xC3\x96l\nM1=Gr\xFF\n",
         {"messages.ini:3:6: error: byte 0xFF is not valid UTF-8" + reads + " [invalid-encoding]"}},
        {"M0=\xC3\x96l\nM1=\xE2\x86\x92 \xFF und \xFE\n",
         {"messages.ini:3:8: error: byte 0xFF", "messages.ini:3:14: error: byte 0xFE"}},
        // Café, naïve, and a chance "Ã©": Windows-1252 throughout.
        {"M0=Caf\xE9 na\xEFve\nM1=\xC3\xA9t\xE9\n", {}},
    };
    for (const Case &c : cases) {
        Scratch scratch;
        const Result result = CheckText(scratch, "[Messages]\n" + c.entries, {});
        EXPECT_EQ(c.errors.empty() ? 0 : 1, result.exit) << result.out;
        for (const std::string &error : c.errors)
            EXPECT_NE(std::string::npos, result.out.find(error)) << result.out;
        if (c.errors.empty()) {
            EXPECT_EQ(std::string::npos, result.out.find("[invalid-encoding]")) << result.out;
        }
    }
}

// The readings that are no ANSI code page come from tables of their own.
TEST(CodePageGuess, ReadingsHoldEachCodePagesLetters) {
    struct Case {
        unsigned page;
        unsigned char byte;
        char16_t character;
    };
    const std::vector<Case> cases = {
        {kKoi8R, 0xE4, u'Д'},  {kKoi8R, 0xC1, u'а'},  {kKoi8R, 0xFF, u'Ъ'},  {kKoi8R, 0xA3, u'ё'},
        {kKoi8R, 0xB3, u'Ё'},  {kLatin2, 0xB9, u'š'}, {kLatin2, 0xBE, u'ž'}, {kLatin2, 0xA3, u'Ł'},
        {kLatin2, 0xE8, u'č'}, {kLatin2, 0xA1, u'Ą'}, {1250, 0xB9, u'ą'},    {1252, 0x9A, u'š'},
        {1255, 0xE9, u'י'},
    };
    for (const Case &c : cases) {
        ByteReading reading;
        ASSERT_TRUE(MakeByteReading(c.page, reading)) << c.page;
        EXPECT_EQ(c.character, reading.characters[c.byte]) << c.page << " " << int{c.byte};
    }
    ByteReading reading;
    EXPECT_FALSE(MakeByteReading(932, reading));
}

} // namespace
} // namespace pelmor::tool
