// The check's HTML report: one finding element per message of the JSON
// report, the marks that differ highlighted in both texts, hostile content
// kept as text, and a Content-Security-Policy that names exactly the page's
// own style and script.
#include "commands/check_html.h"
#include "tool/json.h"
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace test;

// The text between open and close, the first time open occurs.
std::string Between(const std::string &page, const std::string &open, const std::string &close) {
    const std::size_t begin = page.find(open);
    // A missing opening mark gives an empty text, so callers that need the mark to be there have
    // to check for that.
    if (begin == std::string::npos)
        return "";
    const std::size_t from = begin + open.size();
    // When close is missing, find gives npos and the result runs to the end of the page.
    return page.substr(from, page.find(close, from) - from);
}

// The search moves on by one character after each hit, so overlapping occurrences count as well:
// "aa" occurs twice in "aaa".
std::size_t Occurrences(const std::string &text, const std::string &what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The policy test further down takes its expected hashes from Sha256Base64 itself, so the fixed
// digests here are what ties that function to SHA-256.
TEST(ToolCheckHtml, Sha256MatchesTheStandardVectors) {
    const struct {
        std::string bytes, base64;
    } cases[] = {
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"abc", "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "JI1qYdIGOLjlwCaTDD5gOaM85Flk/yFn9uzt1BnbBsE="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.base64, Sha256Base64(c.bytes)) << c.bytes;
}

// Besides markup characters, this covers bytes that a page cannot show. Control characters become
// visible text, so byte 0x1B turns into the four characters \x1B; a byte that is not valid UTF-8,
// like the lone 0xE9, becomes U+FFFD; valid UTF-8 passes unchanged.
TEST(ToolCheckHtml, EscapingKeepsEveryValueText) {
    const struct {
        std::string text, html;
    } cases[] = {
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
        {"bell\x07 esc\x1b[31m", "bell\\x07 esc\\x1B[31m"},
        {"caf\xe9", "caf\xef\xbf\xbd"},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.html, EscapeHtml(c.text)) << c.text;
}

// The findings of a JSON report and of an HTML one, each "severity check",
// in order.
std::vector<std::string> JsonFindings(const std::string &report) {
    std::vector<std::string> findings;
    const Json json = ParseJson(report);
    // Messages are taken file by file in report order. The comparison with the page is of whole
    // vectors, so the page has to keep that order too.
    for (const Json &file : json["files"].items)
        for (const Json &m : file["messages"].items)
            findings.push_back(m["severity"].text + " " + m["check"].text);
    return findings;
}

std::vector<std::string> HtmlFindings(const std::string &page) {
    // The pattern fixes the order of the attributes and the set of severities. An element written
    // in another way is not matched here, which the count of class="finding" in the test below
    // would reveal.
    static const std::regex kFinding("<li class=\"finding\" data-check=\"([a-z0-9-]+)\" "
                                     "data-severity=\"(error|warning|note)\"");
    std::vector<std::string> findings;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), kFinding);
         it != std::sregex_iterator(); ++it)
        findings.push_back((*it)[2].str() + " " + (*it)[1].str());
    return findings;
}

TEST(ToolCheckHtml, OneElementPerFindingOfTheJsonReportAndTheSameExit) {
    const std::vector<std::string> every = {"check",   "translation.ini", "bom.ini", "--reference",
                                            "ref.ini", "--base",          "skin/"};
    const struct {
        std::string dir;
        std::vector<std::string> args;
    } cases[] = {
        {kFixtures + "/every-check", every},
        {kExamples, {"check", "de.ini", "en.ini", "--reference", "en.ini", "--statistics"}},
        {kExamples, {"check", "de.ini"}},
    };
    for (const auto &c : cases) {
        // Both lists start from the same arguments, so the format is the one thing in which the
        // two runs differ.
        std::vector<std::string> html = c.args, json = c.args;
        html.insert(html.end(), {"--format", "html"});
        json.insert(json.end(), {"--format", "json"});
        const Result page = RunTool(c.dir, html);
        const Result report = RunTool(c.dir, json);
        // A third run, in the default format, supplies the exit status that the HTML run must
        // share: choosing a format must not change the outcome of the check.
        EXPECT_EQ(RunTool(c.dir, c.args).exit, page.exit) << Show(html);
        EXPECT_EQ(JsonFindings(report.out), HtmlFindings(page.out)) << Show(html);
        // Guards the regular expression: were an element to escape it, the plain count would be
        // higher than the number of findings read.
        EXPECT_EQ(Occurrences(page.out, "class=\"finding\""), HtmlFindings(page.out).size());
    }
}

// A reference and a translation whose values hold each kind of mark, and
// hostile names and values.
class HtmlReport : public ::testing::Test {
  protected:
    // Runs before each test of the fixture, so each has its own directory and page. GONE and LOST
    // are left out of the translation on purpose, and its file name and one of its keys hold
    // markup, so that names are tested as well as values.
    void SetUp() override {
        WriteAll(dir_.path() / "en.ini",
                 "[T]\nARGS=%1$s of %2$d\nTYPE=Hello, %s!\nMENU=&Open\nASK=Save?\n"
                 "COUNT=500 items\nBOLD=<b>Bold</b>\nAND=Tom && Jerry\nLINES=One\\nTwo\n"
                 "HOSTILE=<img src=x onerror=alert(1)>\nRTL=\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d %s\n"
                 "GONE=&Gone\nLOST=Lost: %d\nSIZE=%1x%2\n");
        WriteAll(dir_.path() / "<i>de.ini",
                 "[T]\nARGS=\"%2$d von %1$s \"\nTYPE=Hallo, %d!\nMENU=\xc3\x96&ffnen\n"
                 "ASK=Speichern.\nCOUNT=50 Elemente\nBOLD=<b>Fett\nAND=Tom && Jerry ok\n"
                 "LINES=Eins Zwei\nHOSTILE=<img src=x onerror=alert(1)>!\n"
                 "RTL=\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\n<script>alert(2)</script>=x\n"
                 "SIZE=%1 \xc3\x97\n");
        page_ = RunTool(dir_.path().string(),
                        {"check", "<i>de.ini", "--reference", "en.ini", "--format", "html"})
                    .out;
    }

    // The texts shown for key, reference first.
    std::string Texts(const std::string &key) const {
        // Cutting out the finding first ties the headings to this key; searched in the whole page,
        // they would give the texts of the first finding there. If a key has several findings, the
        // first is used.
        const std::string finding =
            Between(page_, "<p class=\"subject\">[T] " + key + "</p>", "</li>");
        // Each part starts right after its heading and so keeps its opening pre tag, by which the
        // tests tell a shown text from an absent one.
        return Between(finding, "<h3>Reference</h3>", "</pre>") + " | " +
               Between(finding, "<h3>Translation</h3>", "</pre>");
    }

    test::TempDir dir_;
    std::string page_;
};

TEST_F(HtmlReport, MarksThatDifferAreHighlightedInBothTexts) {
    // A mark found in both texts is plain, one without a counterpart has the class differs. For
    // TYPE, %s against %d differs while the exclamation mark, being in both, stays plain.
    const std::string same = "<mark>", differs = "<mark class=\"differs\">", end = "</mark>";
    const std::string absent = "<pre class=\"absent\">missing here";
    // A mark is highlighted whole: COUNT marks 500 and 50, not just the digit they do not share,
    // and MENU marks the ampersand together with the letter after it.
    const struct {
        std::string key, texts;
    } cases[] = {
        // By argument and type, as the check compares them: the order may change
        // (the finding is the trailing blank).
        {"ARGS", "<pre dir=\"auto\">" + same + "%1$s" + end + " of " + same + "%2$d" + end +
                     " | <pre dir=\"auto\">" + same + "%2$d" + end + " von " + same + "%1$s" + end +
                     " "},
        {"TYPE", "<pre dir=\"auto\">Hello, " + differs + "%s" + end + same + "!" + end +
                     " | <pre dir=\"auto\">Hallo, " + differs + "%d" + end + same + "!" + end},
        {"MENU", "<pre dir=\"auto\">" + differs + "&amp;O" + end + "pen" +
                     " | <pre dir=\"auto\">\xc3\x96" + differs + "&amp;f" + end + "fnen"},
        {"ASK", "<pre dir=\"auto\">Save" + differs + "?" + end + " | <pre dir=\"auto\">Speichern" +
                    differs + "." + end},
        {"COUNT", "<pre dir=\"auto\">" + differs + "500" + end + " items | <pre dir=\"auto\">" +
                      differs + "50" + end + " Elemente"},
        {"BOLD", "<pre dir=\"auto\">" + same + "&lt;b&gt;" + end + "Bold" + differs + "&lt;/b&gt;" +
                     end + " | <pre dir=\"auto\">" + same + "&lt;b&gt;" + end + "Fett"},
        {"LINES",
         "<pre dir=\"auto\">One" + differs + "\\n" + end + "Two | <pre dir=\"auto\">Eins Zwei"},
        // In the dialect of the reference's text: "%1x" is insert 1 and an 'x'.
        {"SIZE", "<pre dir=\"auto\">" + same + "%1" + end + "x" + differs + "%2" + end +
                     " | <pre dir=\"auto\">" + same + "%1" + end + " \xc3\x97"},
        // Keys the translation lacks: the reference's text, each beside its own message.
        {"GONE", "<pre dir=\"auto\">" + same + "&amp;G" + end + "one | " + absent},
        {"LOST", "<pre dir=\"auto\">Lost: " + same + "%d" + end + " | " + absent},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.texts, Texts(c.key)) << c.key;
}

TEST_F(HtmlReport, MissingKeysShowTheReferenceBesideTheirMessage) {
    for (const char *key : {"GONE", "LOST"}) {
        const std::string subject = "<p class=\"subject\">[T] " + std::string(key) + "</p>";
        const std::size_t at = page_.find(subject);
        ASSERT_NE(std::string::npos, at) << key;
        // Goes back from the subject to the start of its list item. The message stands between the
        // two, so finding it there proves that it belongs to this key and not to a neighbour.
        const std::size_t finding = page_.rfind("<li", at);
        EXPECT_NE(std::string::npos,
                  page_.substr(finding, at - finding).find("lacks text " + std::string(key) + ","));
        EXPECT_NE(std::string::npos, page_.find("missing here", at));
    }
}

TEST_F(HtmlReport, HostileContentStaysText) {
    // The same hostile value is in both files, so one unescaped copy, in either text, is enough to
    // fail this.
    EXPECT_EQ(std::string::npos, page_.find("<img")) << page_;
    EXPECT_EQ(std::string::npos, page_.find("<i>"));
    // The tag is left open in the search so that a script element with attributes would be counted
    // too.
    EXPECT_EQ(1u, Occurrences(page_, "<script")); // the page's own
    EXPECT_NE(std::string::npos, page_.find("&lt;img src=x onerror=alert(1)&gt;"));
    // This one comes from a key of the translation and the next from its file name, which go into
    // the page by other ways than the values.
    EXPECT_NE(std::string::npos, page_.find("&lt;script&gt;alert(2)&lt;/script&gt;"));
    EXPECT_NE(std::string::npos, page_.find("&lt;i&gt;de.ini:"));
    // Right-to-left texts keep their own direction.
    EXPECT_NE(std::string::npos,
              page_.find("<pre dir=\"auto\">\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d</pre>"));
}

TEST_F(HtmlReport, PolicyAllowsOnlyTheInlineStyleAndScript) {
    // The policy quotes its sources with single quotes, so the first double quote ends the
    // attribute.
    const std::string policy =
        Between(page_, "http-equiv=\"Content-Security-Policy\" content=\"", "\"");
    // A browser hashes exactly what stands between the tags, blanks and line ends included, so the
    // text is taken uncut. The bare tags must match: with an attribute added, Between would return
    // nothing.
    const std::string style = Between(page_, "<style>", "</style>");
    const std::string script = Between(page_, "<script>", "</script>");
    // Without these checks a tag that was not found would show up as a puzzling difference of
    // hashes.
    ASSERT_FALSE(style.empty());
    ASSERT_FALSE(script.empty());
    // Compared as a whole, so that an additional source fails the test. The directives base-uri
    // and form-action are spelled out because default-src does not cover them.
    EXPECT_EQ("default-src 'none'; style-src 'sha256-" + Sha256Base64(style) +
                  "'; script-src 'sha256-" + Sha256Base64(script) +
                  "'; base-uri 'none'; form-action 'none'",
              policy);
    // Nothing on the page refers to anything outside it.
    for (const char *reference : {"src=\"", "href=", "url(", "@import", "http:", "https:"})
        EXPECT_EQ(std::string::npos, page_.find(reference)) << reference;
    // The policy carries one style hash, and a browser would refuse a second style element with
    // other content.
    EXPECT_EQ(1u, Occurrences(page_, "<style"));
}

TEST_F(HtmlReport, FiltersListWhatThePageHolds) {
    const std::string filters = Between(page_, "<form id=\"filters\" hidden>", "</form>");
    // The choices follow the findings: TYPE has %s against %d and so brings in
    // placeholder-mismatch, while no finding here is a file-missing, so that is not offered.
    EXPECT_NE(std::string::npos, filters.find("<option>placeholder-mismatch</option>"));
    EXPECT_EQ(std::string::npos, filters.find("<option>file-missing</option>"));
    // The file is chosen by number, with its escaped name as the label.
    EXPECT_NE(std::string::npos, filters.find("<option value=\"0\">&lt;i&gt;de.ini</option>"));
}

} // namespace
} // namespace pelmor::tool
