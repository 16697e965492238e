// The marks that check compares in a text, found and compared in-process on
// tables of translations and their references: placeholders, accelerators,
// escapes and the marks of the prose. No case runs the program.
#include "check/marks.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelmor::tool {
namespace {

// Placeholders compared as a format checker compares them: by argument
// number and type, whatever the flags, width, precision or order.
TEST(ToolCheckMarks, PlaceholderPairs) {
    struct Pair {
        std::u16string translation, reference;
        std::string difference; // empty: they match
    };
    const std::vector<Pair> pairs = {
        // The same arguments, written differently.
        {u"%i Dateien", u"%d files", ""},
        {u"%3s", u"%2s", ""},
        {u"%-10s|", u"%s|", ""},
        {u"%.1f MB", u"%5.2f MB", ""},
        {u"%lf", u"%f", ""},
        {u"%1$s %2$g", u"%s %g", ""},
        {u"%2$s von %1$s", u"%s of %s", ""},
        {u"%x", u"%X", ""},
        {u"100%% sicher, 50% Rabatt", u"100%% sure, 50% off", ""},
        {u"%*d", u"%*d", ""},
        {u"%2 von %1", u"%1 of %2", ""},
        {u"%1!d! Dateien", u"%1!i! files", ""},
        {u"{1} und {0}", u"{0} and {1}", ""},
        {u"{0:N2} MB", u"{0} MB", ""},
        {u"Hallo {name}", u"Hello {name}", ""},
        {u"{{0}} bleibt", u"{{0}} stays", ""},
        // Different arguments.
        {u"%d", u"%s", "argument 1 is %d (int) here, %s (string) in the reference"},
        {u"%s", u"%s %d", "argument 2 is %d (int) in the reference and missing here"},
        {u"%s %s", u"%s", "argument 2 is %s (string) here and not in the reference"},
        {u"%2$d %1$s", u"%s %s", "argument 2 is %2$d (int) here, %s (string) in the reference"},
        {u"%ld", u"%d", "argument 1 is %ld (l int) here, %d (int) in the reference"},
        {u"%d", u"%*d", "argument 2 is %*d (int) in the reference and missing here"},
        {u"%1!d!", u"%1!s!", "insert 1 is %1!d! (int) here, %1!s! (string) in the reference"},
        {u"%1", u"%1 %2", "insert 2 is %2 (string) in the reference and missing here"},
        {u"{nom}", u"{name}",
         "{nom} is not in the reference; {name} of the reference is missing here"},
        {u"{0}", u"{0} {1}", "{1} of the reference is missing here"},
        // FormatMessage escapes are no arguments: %n and %t are a line break and
        // a tab, %0, %. and %! a character, whatever follows them.
        {u"%1 Dateien%n", u"%1 files%n", ""},
        {u"%n%1", u"%1%n", ""},
        {u"%tname %1", u"%1", ""},
        {u"Fertig%.%0", u"Done%!", ""},
        {u"%ndone", u"%s done", "argument 1 is %s (string) in the reference and missing here"},
        // Korean particles after an insert, and inserts that change places.
        {u"%1을(를) %2에 복사", u"Copy %1 to %2", ""},
        {u"%2에서 %1", u"%1 from %2", ""},
        // A placeholder right after an accelerator is compared too.
        {u"&Speichern", u"Save &%1", "insert 1 is %1 (string) in the reference and missing here"},
        {u"&%d Dateien", u"&%d files", ""},
        {u"&Dateien", u"&%d files", "argument 1 is %d (int) in the reference and missing here"},
        {u"&{0} öffnen", u"Open &{0}", ""},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(pair.difference, DescribePlaceholderDifference(FindMarks(pair.translation),
                                                                 FindMarks(pair.reference)))
            << ToUtf8(pair.translation) << " against " << ToUtf8(pair.reference);
}

TEST(ToolCheckMarks, Accelerators) {
    const std::vector<std::pair<std::u16string, std::vector<std::string>>> rows = {
        {u"E&xit", {"&x"}},
        {u"Fish && Chips & more", {}},
        {u"&Datei &Öffnen", {"&D", "&Ö"}},
        {u"&%1 Kopien", {"&%1"}},
        {u"Datei &%d", {"&%d"}},
        {u"&%n", {"&%n"}},
        {u"&{name}", {"&{name}"}},
        {u"&%", {"&%"}},
    };
    for (const auto &[text, accelerators] : rows)
        EXPECT_EQ(accelerators, FindMarks(text).accelerators) << ToUtf8(text);
}

// A text of one mark again and again keeps a bounded list of it: each
// accelerator still counts, and past the names or arguments kept the braces
// or printf's arguments are cut, and not compared, unless a name comes again;
// so are leading blanks and breaks past as many units.
TEST(ToolCheckMarks, MarksPastTheKeptOnesAreCounted) {
    const auto repeated = [](const std::u16string &unit, std::size_t times) {
        std::u16string text;
        for (std::size_t i = 0; i < times; ++i)
            text += unit;
        return text;
    };
    const TextMarks many = FindMarks(repeated(u"&a", kProseMarksKept + 2) + u"&%1");
    EXPECT_EQ(kProseMarksKept + 3, many.acceleratorCount);
    ASSERT_EQ(kProseMarksKept, many.accelerators.size());
    EXPECT_EQ("&a", many.accelerators.back());
    const std::string shown = ShowAccelerators(many);
    EXPECT_EQ(" &a and 3 more", shown.substr(shown.size() - 14));
    EXPECT_EQ("&D &%1", ShowAccelerators(FindMarks(u"&Datei &%1")));
    EXPECT_EQ("none", ShowAccelerators(FindMarks(u"Datei")));

    std::u16string names;
    for (std::size_t i = 0; i + 1 < kProseMarksKept; ++i) {
        const std::string number = std::to_string(i);
        names += u"{" + std::u16string(number.begin(), number.end()) + u"}";
    }
    const PlaceholderStyles braces{false, false, true};
    struct Case {
        std::u16string translation, reference;
        std::string difference;
    };
    const std::vector<Case> cases = {
        // As many names as are kept, and one again: all compared.
        {names + u"{last}{0}", names + u"{x}",
         "{last} is not in the reference; {x} of the reference is missing here"},
        // One more on both sides: cut.
        {names + u"{last}{y}", names + u"{last}{x}", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.difference, DescribePlaceholderDifference(FindMarks(c.translation, braces),
                                                              FindMarks(c.reference, braces)));

    // printf's arguments, numbered in order, the same way.
    const PlaceholderStyles printfOnly{true, false, false};
    const std::u16string kept = repeated(u"%d", kProseMarksKept - 1);
    const std::vector<Case> arguments = {
        {kept + u"%d", kept + u"%s",
         "argument 1024 is %d (int) here, %s (string) in the reference"},
        {kept + u"%d%d", kept + u"%s%s", ""},
    };
    for (const Case &c : arguments)
        EXPECT_EQ(c.difference, DescribePlaceholderDifference(FindMarks(c.translation, printfOnly),
                                                              FindMarks(c.reference, printfOnly)));

    // Leading line breaks: as many units as are kept compare, more do not.
    const std::u16string breaks = repeated(u"\\n", kProseMarksKept / 2);
    EXPECT_NE("", DescribeLeadingDifference(FindMarks(breaks + u"x"), FindMarks(u"x")));
    EXPECT_EQ("", DescribeLeadingDifference(FindMarks(breaks + u" x"), FindMarks(u"x")));
}

// A style left out of --placeholders is plain text; printf's %n counts as a
// placeholder only where FormatMessage, whose %n is a line break, is no style.
TEST(ToolCheckMarks, PlaceholderStyles) {
    struct Row {
        std::string styles;
        std::u16string translation, reference;
        std::string difference;
    };
    const std::vector<Row> rows = {
        {"printf", u"%1 Dateien", u"%2 files", ""},
        {"printf", u"{1}", u"{0}", ""},
        {"printf", u"%d", u"%s", "argument 1 is %d (int) here, %s (string) in the reference"},
        {"formatmessage", u"%d", u"%s", ""},
        {"formatmessage", u"%2", u"%1",
         "insert 1 is %1 (string) in the reference and missing here; insert 2 is %2 (string) "
         "here and not in the reference"},
        {"brace", u"%d %2", u"%s %1", ""},
        {"brace", u"{1}", u"{0}",
         "{1} is not in the reference; {0} of the reference is missing here"},
        {"printf,brace", u"Zeile%n", u"Line%n",
         "%n is printf's count pointer, which writes to memory: a translation may not hold it"},
        {"printf,formatmessage", u"Zeile%n", u"Line%n", ""},
    };
    for (const Row &row : rows) {
        PlaceholderStyles styles;
        std::string error;
        ASSERT_TRUE(ParsePlaceholderStyles(row.styles, styles, error)) << row.styles << error;
        EXPECT_EQ(row.difference, DescribePlaceholderDifference(FindMarks(row.translation, styles),
                                                                FindMarks(row.reference, styles)))
            << row.styles << ": " << ToUtf8(row.translation) << " against "
            << ToUtf8(row.reference);
    }
}

// FormatMessage's line breaks and tabs are counted as escapes, once each.
TEST(ToolCheckMarks, FormatMessageEscapes) {
    const TextMarks marks = FindMarks(u"%1%n%tZeile%n%r 100%% %n");
    EXPECT_EQ((std::map<std::string, int>{{"%n", 3}, {"%r", 1}, {"%t", 1}}), marks.escapes);
    EXPECT_EQ(1U, marks.inserts.size());
    EXPECT_TRUE(marks.printfArguments.empty());
    PlaceholderStyles printfOnly;
    std::string error;
    ASSERT_TRUE(ParsePlaceholderStyles("printf", printfOnly, error));
    EXPECT_TRUE(FindMarks(u"%t%r", printfOnly).escapes.empty());
}

// The checks of the prose, each on pairs of a translation and its reference:
// what a correct translation in another language writes otherwise gives
// nothing, a lost or broken mark is named.
TEST(ToolCheckMarks, ProsePairs) {
    using Describe = std::string (*)(const TextMarks &, const TextMarks &);
    struct Pair {
        Describe describe;
        std::u16string translation, reference;
        std::string difference; // empty: nothing to report
    };
    const Describe leading = DescribeLeadingDifference, brackets = DescribeBracketDifference,
                   quotes = DescribeQuoteDifference, numbers = DescribeNumberDifference,
                   links = DescribeLinkDifference, tags = DescribeTagDifference,
                   repeated = DescribeRepeatedWord;
    const std::vector<Pair> pairs = {
        {leading, u"\\nZeile", u"\\nLine", ""},
        {leading, u"%n%nZeile", u"%n%nLine", ""},
        {leading, u"Zeile", u"\\nLine", "none here, \\n there"},
        {leading, u"\u3000Zeile", u" Line", "U+3000 here, ' ' there"},
        {leading, u"%nZeile", u"\\n Line", "%n here, \\n ' ' there"},
        // An ending in brackets and the East Asian accelerator are no text
        // of their own; full-width and CJK brackets are the ASCII ones.
        {brackets, u"%1 Datei(en)", u"%1 file(s)", ""},
        {brackets, u"%1 ファイル", u"%1 file(s)", ""},
        {brackets, u"開く(&O)", u"&Open", ""},
        {brackets, u"（%1）を【%2】に", u"(%1) to [%2]", ""},
        {brackets, u"{0} Dateien", u"{0} files", ""},
        {brackets, u"1) Eins", u"1) One", ""},
        {brackets, u"nach %2", u"to [%2]", "0 [ and 0 ] here, 1 [ and 1 ] there"},
        {brackets, u"(Standard", u"(default)", "1 ( and 0 ) here, 1 ( and 1 ) there"},
        {brackets, u"{ Wert }}", u"{ value }", "1 { and 2 } here, 1 { and 1 } there"},
        // In the ideographic and kana scripts a word of one to three letters
        // in brackets, with no space before them, is a word all the same.
        {brackets, u"完全安装（推荐）", u"Full installation (recommended)", ""},
        {brackets, u"フル インストール(推奨)", u"Full installation (recommended)", ""},
        {brackets, u"完全安装推荐）", u"Full installation (recommended)",
         "0 ( and 1 ) here, 1 ( and 1 ) there"},
        {brackets, u"%1을(를) 복사", u"Copy %1", ""},
        // Each language quotes its own way; only a quote without its pair is
        // a fault, where the reference's pair up.
        {quotes, u"„%1“", u"\"%1\"", ""},
        {quotes, u"« %1 »", u"\"%1\"", ""},
        {quotes, u"»%1«", u"“%1”", ""},
        {quotes, u"「%1」", u"\"%1\"", ""},
        {quotes, u"%1", u"\"%1\"", ""},
        {quotes, u"„%1", u"\"%1\"", "1 double quote here"},
        {quotes, u"«%1 ", u"\"%1\"", "1 « and 0 » here"},
        {quotes, u"「%1」『%2", u"'%1' '%2'", "1 『 and 0 』 here"},
        {quotes, u"3,5\"-Diskette", u"3.5\" disk", ""},
        // A '"' inside a word is the gershayim of a Hebrew abbreviation.
        {quotes, u"בשימוש ע\"י תוכנה אחרת", u"used by \"another\" program", ""},
        {quotes, u"ע\"י \"נסה שוב", u"by \"Retry\"", "1 double quote here"},
        {quotes, u"<img alt='3,5\"'> Diskette", u"<img alt='3.5 inch'> disk", ""},
        {quotes, u"<a title=\"x>Hilfe</a>", u"<a title=\"x\">Help</a>", "1 double quote here"},
        // Numbers by their digits in any script and locale.
        {numbers, u"1.000 Dateien", u"1,000 files", ""},
        {numbers, u"1\u202F000 fichiers", u"1,000 files", ""},
        {numbers, u"1'000 Dateien", u"1000 files", ""},
        {numbers, u"١٬٠٠٠ ملف", u"1,000 files", ""},
        {numbers, u"１０ 個", u"10 items", ""},
        {numbers, u"2,5 MB", u"2.5 MB", ""},
        {numbers, u"à 10 h 30", u"at 10:30", ""},
        {numbers, u"am 31.12.2026", u"on 12/31/2026", ""},
        {numbers, u"Schritt 2 von 3 (24 Stunden)", u"Step 2 of 3", ""},
        {numbers, u"%1 Dateien, %5.2f MB", u"%1 files, %5.2f MB", ""},
        {numbers, u"Fehler 404 an user7@example.com", u"Error 404 to user2@example.com", ""},
        {numbers, u"Siehe https://example.com/v2", u"See https://example.com/v3", ""},
        {numbers, u"zwei Dateien", u"2 files", "2 of the reference is missing here"},
        {numbers, u"100 Dateien", u"10 files",
         "10 of the reference is missing here; 100 is here and not in the reference"},
        {numbers, u"1.000 von 2.000", u"1,000 of 2,000 and 3,000",
         "3,000 of the reference is missing here"},
        {numbers, u"$0407", u"$0409", ""},
        {numbers, u"9", u"8", ""},
        {numbers, u"um 10 Uhr", u"at 10:30",
         "10:30 of the reference is missing here; 10 is here and not in the reference"},
        // Links exactly, without the sentence's punctuation after them.
        {links, u"Siehe www.example.com.", u"See www.example.com.", ""},
        {links, u"(siehe https://example.com/a)", u"(see https://example.com/a)", ""},
        {links, u"An info@example.com!", u"Write to info@example.com!", ""},
        {links, u"https://example.com/de", u"https://example.com/en",
         "https://example.com/en of the reference is missing here; https://example.com/de is "
         "here and not in the reference"},
        {links, u"Schreiben Sie uns", u"Mail info@example.com or ftp://example.com/pub",
         "info@example.com, ftp://example.com/pub of the reference are missing here"},
        {links, u"Siehe https://example.com/de", u"See the manual", ""},
        {links, u"<a href=\"https://example.com/handbuch\" title=\"Handbuch\">Handbuch</a>",
         u"<a href=\"https://example.com/manual\" title=\"Manual\">Manual</a>",
         "https://example.com/manual of the reference is missing here; "
         "https://example.com/handbuch is here and not in the reference"},
        // Tags by name and form; attribute values may be translated, and
        // prose in angle brackets is no tag.
        {tags, u"<b>Fett</b>", u"<b>Bold</b>", ""},
        {tags, u"<B>Fett</B>", u"<b>Bold</b>", ""},
        {tags, u"<a href=\"x\" title=\"Hilfe\">Hilfe</a>", u"<a href=\"x\" title=\"Help\">Help</a>",
         ""},
        {tags, u"Drücken Sie <Eingabe>", u"Press <Enter>", ""},
        {tags, u"a < b > c", u"a < b > c", ""},
        {tags, u"<x id=\"1\"/> Dateien", u"<x id=\"1\"/> files", ""},
        {tags, u"Fett", u"<b>Bold</b>", "<b>, </b> of the reference are missing here"},
        {tags, u"<br>", u"<br/>",
         "<br/> of the reference is missing here; <br> is here and not "
         "in the reference"},
        {tags, u"Wert</ph>", u"<ph>value</ph>", "<ph> of the reference is missing here"},
        {tags, u"<i>Zeile</i><br/><br/>", u"<i>Line</i><br/>",
         "<br/> is here and not in the reference"},
        // A word twice in the same case, letters only; not where the
        // reference has one, nor where the grammar asks for it, nor where
        // the case differs ("Sie sie": you, then it).
        {repeated, u"Die Datei Datei fehlt", u"The file is missing", "'Datei Datei'"},
        {repeated, u"Datei  Datei", u"File", "'Datei  Datei'"},
        {repeated, u"файл файл", u"File", "'файл файл'"},
        {repeated, u"Schließen Sie sie", u"Close it", ""},
        {repeated, u"Datei  datei", u"File", ""},
        // Joined words are one word; a language that doubles words by its
        // grammar is left alone.
        {repeated, u"Cancel·la la instal·lació", u"Cancel the installation", ""},
        {repeated, u"l'arxiu l'arxiu", u"the file", "'l'arxiu l'arxiu'"},
        {repeated, u"Setup-Assistent Assistent", u"Setup Wizard", ""},
        {repeated, u"Kde je je najdete", u"Where you find them", ""},
        {repeated, u"Dat weet ik dat dat werkt", u"I know that it works", ""},
        {repeated, u"Hãy chờ từ từ", u"Wait slowly", ""},
        {repeated, u"Chạy luôn luôn", u"Always run", ""},
        {repeated, u"de la la carpeta", u"of the folder", "'la la'"},
        {repeated, u"Dateien, die die Anwendung braucht", u"Files that the application needs", ""},
        {repeated, u"Nous nous sommes vus", u"We met", ""},
        {repeated, u"Tschüss tschüss", u"Bye bye", ""},
        {repeated, u"Datei, Datei", u"File, file", ""},
        {repeated, u"1 1", u"1", ""},
        {repeated, u"Seite %1 %1", u"Page %1", ""},
        {repeated, u"Datei %1 Datei", u"File %1", ""},
        {repeated, u"orang-orang", u"people", ""},
        {repeated, u"x64 x64", u"x64", ""},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(pair.difference,
                  pair.describe(FindMarks(pair.translation), FindMarks(pair.reference)))
            << ToUtf8(pair.translation) << " against " << ToUtf8(pair.reference);
}

// Inside a link or tag, '&' marks no accelerator and a digit is no number;
// a placeholder counts all the same.
TEST(ToolCheckMarks, LinksAndTagsAreNoProse) {
    const TextMarks marks = FindMarks(
        u"&Open <a href=\"https://example.com/?a=1&b=2\">https://example.com/?q=%1&x=3</a>");
    EXPECT_EQ(std::vector<std::string>{"&O"}, marks.accelerators);
    EXPECT_EQ((std::vector<std::string>{"<a>", "</a>"}), marks.tags);
    EXPECT_EQ(
        (std::vector<std::string>{"https://example.com/?a=1&b=2", "https://example.com/?q=%1&x=3"}),
        marks.links);
    EXPECT_TRUE(marks.numbers.empty());
    EXPECT_EQ(1U, marks.inserts.size());
}

// The marks whose end is searched for once per text, not once per position:
// what the first search finds must hold for every later mark too.
TEST(ToolCheckMarks, MarksFoundInOnePassPerText) {
    struct Case {
        std::u16string text;
        std::vector<std::string> links, tags, braces;
    };
    const PlaceholderStyles braces{false, false, true};
    const std::vector<Case> cases = {
        // A URL that opens a '(' keeps its ')', each URL asking for itself.
        {u"http://a.org/x_(y)) or http://b.org/z)).",
         {"http://a.org/x_(y))", "http://b.org/z"},
         {},
         {}},
        // Each '@' reads only its own domain.
        {u"a@b.org, x@y and c@d.example.com.", {"a@b.org", "c@d.example.com"}, {}, {}},
        {u"a@b@c@d.org", {"c@d.org"}, {}, {}},
        // An unknown name is a tag only where a closing tag follows it.
        {u"<zz>1</zz> <zz>2 </zz><zz>", {}, {"<zz>", "</zz>", "<zz>", "</zz>"}, {}},
        {u"</q><q>", {}, {"</q>", "<q>"}, {}},
        // A brace closes at the first '}' after it, if its name ends there or
        // before ',' or ':'.
        {u"{a{b} {0:N2} {1,5} {c", {}, {}, {"{0}", "{1}", "{b}"}},
    };
    for (const Case &c : cases) {
        const TextMarks marks = FindMarks(c.text, braces);
        const std::string text = EncodeUtf8(c.text);
        EXPECT_EQ(c.links, marks.links) << text;
        EXPECT_EQ(c.tags, marks.tags) << text;
        EXPECT_EQ(c.braces, std::vector<std::string>(marks.braces.begin(), marks.braces.end()))
            << text;
    }
}

// Numbers left over are matched by their groups, each group taken once
// however often it is written.
TEST(ToolCheckMarks, NumbersLeftOverMatchByGroups) {
    struct Pair {
        std::u16string translation, reference;
        std::string difference;
    };
    const std::vector<Pair> pairs = {
        {u"um 10 Uhr 30, 10 Uhr 30", u"at 10:30, 10:30", ""},
        {u"um 10 Uhr 30 und 30", u"at 10:30 and 10:30",
         "10:30 of the reference is missing here; 30 is here and not in the reference"},
        {u"0 0 0 0 0", u"x 1",
         "1 of the reference is missing here; 0, 0, 0, 0, 0 are here and not "
         "in the reference"},
    };
    for (const Pair &pair : pairs)
        EXPECT_EQ(pair.difference,
                  DescribeNumberDifference(FindMarks(pair.translation), FindMarks(pair.reference)))
            << EncodeUtf8(pair.translation);
    // A text of more numbers than marks keep is left to text-too-long.
    std::u16string many;
    for (std::size_t i = 0; i < kProseMarksKept; ++i)
        many += u"0 ";
    EXPECT_NE("", DescribeNumberDifference(FindMarks(many), FindMarks(u"x 1")));
    EXPECT_EQ("", DescribeNumberDifference(FindMarks(many + u"0"), FindMarks(u"x 1")));
}

} // namespace
} // namespace pelmor::tool
