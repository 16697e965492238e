// The check at the edges of what it reports: one small file per case, each
// a line on either side of a limit or a rule, and whether the finding is on
// that line.
#include "check/document.h"
#include "tool/tool_harness.h"
#include "utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace test;
using namespace std::string_literals;

const std::string kFiles = "[INFO]\nMAIN_FILE_TABLE=F\n[F]\n";
const std::string kTexts = "[INFO]\nMAIN_STRING_TABLE=T\n[T]\n";
// Enough UTF-8 that a file holding it is taken to be meant as UTF-8.
const std::string kUtf8Texts = "A=\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xC3\xBC \xC3\xB6 \xC3\xA4\n";

// One file to check and one expectation about it: whether id is reported on line. Other findings
// may turn up in the output without deciding the case.
struct Boundary {
    const char *name;
    std::string file;      // c.ini
    std::string reference; // ref.ini, given as --reference when not empty
    bool base;             // --base skin/
    int line;
    const char *id;
    bool reported;
};

TEST(ToolCheck, EachFindingAtItsBoundary) {
    // Length limits come in pairs, such as 258 characters passing and 259 reported, so a limit
    // moved by one fails a case. The texts with a NUL need the s suffix: a plain literal would end
    // at the NUL, leaving just K=abc.
    const Boundary cases[] = {
        {"a file entry of 258 characters", kFiles + "WIDE=" + std::string(258, 'a') + "\n", "",
         false, 4, "path-too-long", false},
        {"a file entry of 259 characters, which the library refuses",
         kFiles + "WIDE=" + std::string(259, 'a') + "\n", "", false, 4, "path-too-long", true},
        {"a text of 519 characters, the longest the library reads whole",
         kTexts + "LONG=" + std::string(519, 'a') + "\n", "", false, 4, "text-too-long", false},
        {"a text of 520 characters", kTexts + "LONG=" + std::string(520, 'a') + "\n", "", false, 4,
         "text-too-long", true},
        {"the accelerators of the reference", kTexts + "OPEN=&Datei\n", kTexts + "OPEN=&File\n",
         false, 4, "accelerator-mismatch", false},
        {"an accelerator more than the reference", kTexts + "OPEN=&Da&tei\n",
         kTexts + "OPEN=&File\n", false, 4, "accelerator-mismatch", true},
        {"a NUL just before the line end", kTexts + "K=abc\0\n"s, "", false, 4, "nul-character",
         true},
        {"a NUL as the last byte of the file", kTexts + "K=abc\0"s, "", false, 4, "nul-character",
         true},
        {"a file entry inside the base", kFiles + "X=sub\\x.bmp\n", "", true, 4,
         "path-outside-base", false},
        {"a file entry from the root of the drive", kFiles + "X=\\x.bmp\n", "", true, 4,
         "path-outside-base", true},
        {"a shortest form in a file meant as UTF-8", kTexts + kUtf8Texts + "K=\xE0\xA0\x80\n", "",
         false, 5, "invalid-encoding", false},
        {"an overlong form of three bytes in a file meant as UTF-8",
         kTexts + kUtf8Texts + "K=\xE0\x80\xAF\n", "", false, 5, "invalid-encoding", true},
        {"an overlong form of four bytes in a file meant as UTF-8",
         kTexts + kUtf8Texts + "K=\xF0\x80\x80\xAF\n", "", false, 5, "invalid-encoding", true},
        {"an entry before the first section", "k=1\n" + kTexts + "K=v\n", "", false, 1,
         "stray-line", true},
    };
    for (const Boundary &c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that no ref.ini or skin folder of an earlier case is
        // still there.
        const TempDir dir;
        WriteAll(dir.path() / "c.ini", c.file);
        std::vector<std::string> args = {"check", "c.ini"};
        if (!c.reference.empty()) {
            WriteAll(dir.path() / "ref.ini", c.reference);
            args.insert(args.end(), {"--reference", "ref.ini"});
        }
        if (c.base) {
            // The folder stays empty: the cases with a base ask about path-outside-base alone, not
            // whether the bitmap exists.
            fs::create_directory(dir.path() / "skin");
            args.insert(args.end(), {"--base", "skin/"});
        }
        const Result result = RunTool(dir.path().string(), args);
        const std::string prefix = "c.ini:" + std::to_string(c.line) + ":";
        bool found = false;
        for (std::size_t at = 0; at < result.out.size() && !found;) {
            // With no newline left, end is npos and the count passed to substr runs past the end,
            // which substr cuts to the rest of the output.
            const std::size_t end = result.out.find('\n', at);
            const std::string line = result.out.substr(at, end - at);
            // Place and id must stand on the same output line; the same id reported on another
            // line of c.ini does not count.
            found = line.compare(0, prefix.size(), prefix) == 0 &&
                    line.find("[" + std::string(c.id) + "]") != std::string::npos;
            at = end == std::string::npos ? end : end + 1;
        }
        EXPECT_EQ(c.reported, found) << result.out << result.err;
    }
}

// An ignore comment keeps only the checks it names: every check can be
// named, and an id that names none is a warning, once per comment.
TEST(ToolCheck, IgnoreCommentsKeepOnlyChecks) {
    // Going through Rules() covers a newly added check without a change here.
    for (const Rule &rule : Rules()) {
        std::u16string comment;
        ASSERT_TRUE(
            FromUtf8(std::string("; pelmor: ignore ") + rule.id + ", no-such-check", comment));
        const IgnoreComment parsed = ParseIgnoreComment(comment);
        IgnoredLines lines;
        // The line number 7 is arbitrary. Asking about 7 and then 8 shows that the rules apply to
        // the line they were added for and do not leak to the next.
        lines.Add(7, parsed.rules);
        EXPECT_TRUE(parsed.isIgnore);
        // Two ids were named but one is counted: the unknown one adds no rule and is kept in
        // firstUnknown for the warning.
        EXPECT_EQ(1U, parsed.rules.count()) << rule.id;
        EXPECT_TRUE(lines.Ignores(7, &rule)) << rule.id;
        EXPECT_FALSE(lines.Ignores(8, &rule)) << rule.id;
        EXPECT_EQ("no-such-check", parsed.firstUnknown);
    }
    Scratch scratch;
    WriteAll(scratch / "c.ini", kTexts + "; pelmor: ignore empty-value, nope\nA=\n"
                                         "; pelmor: ignore x y z\nB=\n");
    RunCases(scratch.dir(),
             {{{"check", "c.ini", "--disable", "index-key-missing"},
               1,
               "c.ini:4:1: warning: 'nope' is no check id: the comment silences nothing by it "
               "[unknown-ignore]\n"
               "c.ini:6:1: warning: 'x' is no check id (nor are 2 more): the comment silences "
               "nothing by it [unknown-ignore]\n"
               "c.ini:7:3: error: text B is empty: the library reads an empty entry as missing "
               "[empty-value]\n"
               "c.ini: 1 error, 2 warnings\n",
               ""}});
}

} // namespace
} // namespace pelmor::tool
