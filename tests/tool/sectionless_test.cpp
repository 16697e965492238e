// Files of bare "Key=Value" lines without any section header, as many
// programs ship their translations: the entries make a section of the empty
// name, compared, counted and merged like any other, with '#' lines as
// comments. Each case runs the built program through the harness.
#include "tool/json.h"
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor::tool {
namespace {

using namespace test;

const std::string kFolder = kFixtures + "/sectionless";

// The translation drops an insert, lacks a key and has one of its own; its
// '#' lines are comments, not stray lines, and the counts are those by hand.
TEST(ToolSectionless, EntriesOutsideAnySectionAreComparedKeyByKey) {
    RunCases(kFolder,
             {
                 {{"check", "de-DE.ini", "--reference", "en-US.ini", "--statistics"},
                  1,
                  "de-DE.ini:1:1: error: [] lacks text Quit, which the reference has "
                  "(en-US.ini:9) [key-missing]\n"
                  "de-DE.ini:6:10: error: text Deleted: placeholders differ from the reference: "
                  "insert 1 is %1 (string) in the reference and missing here "
                  "[placeholder-mismatch]\n"
                  "de-DE.ini:7:1: warning: text Extra is not in the reference's [] [key-extra]\n"
                  "de-DE.ini: 2 errors, 1 warning\n",
                  "pelmor: note: the reference en-US.ini has no index section [INFO]: each of "
                  "its sections is compared with the section of the same name in each file, as "
                  "texts [no-index]\n"
                  "de-DE.ini: 4 translated, 0 untranslated, 0 unchanged, 1 missing, 1 extra\n"},
                 {{"check", "en-US.ini", "--reference", "en-US.ini"},
                  0,
                  "en-US.ini: 0 errors, 0 warnings\n",
                  ""},
             });
}

// merge puts the missing key below its predecessor, and a new translation
// gets the reference's entries with their '#' comments and no header.
TEST(ToolSectionless, MergeAddsTheMissingKeysWithoutAHeader) {
    const TempDir dir;
    fs::copy_file(kFolder + "/en-US.ini", dir.path() / "en-US.ini");
    fs::copy_file(kFolder + "/de-DE.ini", dir.path() / "de-DE.ini");
    const std::string note = "pelmor: note: the reference en-US.ini has no index section [INFO]: "
                             "each of its sections is merged into the section of the same name "
                             "[no-index]\n";
    RunCases(dir.path().string(),
             {
                 {{"merge", "de-DE.ini", "--reference", "en-US.ini"},
                  0,
                  "de-DE.ini: added text Quit to [] (en-US.ini:9)\n",
                  note},
                 {{"merge", "fr-FR.ini", "--reference", "en-US.ini"},
                  0,
                  "fr-FR.ini: added the section [] with 5 entries (en-US.ini:1)\n",
                  note},
             });
    EXPECT_EQ("# Die Meldungen der Anwendung.\nOpenFile=\"%1 oeffnen\"\n"
              "SaveAs=\"Speichern &unter...\"\nGreeting=\"Hallo\\nWelt\"\n\n"
              "Deleted=\"Die Datei wurde entfernt.\"\nQuit=\"Quit\"\nExtra=\"Zusatz\"\n",
              ReadAll(dir.path() / "de-DE.ini"));
    EXPECT_EQ(ReadAll(dir.path() / "en-US.ini"), ReadAll(dir.path() / "fr-FR.ini"));
}

// list shows what lookups read, and the library reads no entry above the
// first header: the check compares them, list leaves them out.
TEST(ToolSectionless, ListShowsNoEntryAboveTheFirstHeader) {
    const TempDir dir;
    WriteAll(dir.path() / "mixed.ini", "stray=1\n[A]\nk=v\n");
    RunCases(dir.path().string(), {
                                      {{"list", "--res", "mixed.ini"}, 0, "[A]\nk=v\n", ""},
                                      {{"list", "--res", kFolder + "/en-US.ini"}, 0, "", ""},
                                  });
}

// A reference with nothing to compare still stops the check, but a CI step
// that uploads the log gets a valid one, whose invocation says why.
TEST(ToolSectionless, NothingToCompareStillWritesAValidLog) {
    const TempDir dir;
    WriteAll(dir.path() / "empty.ini", "# nothing yet\n");
    WriteAll(dir.path() / "de.ini", "A=B\n");
    const std::string why =
        "the reference empty.ini has no section with entries: there is nothing to compare with";
    const Result sarif = RunTool(
        dir.path().string(), {"check", "de.ini", "--reference", "empty.ini", "--format", "sarif"});
    EXPECT_EQ(2, sarif.exit);
    EXPECT_EQ("pelmor: " + why + "\n", sarif.err);
    const Json run = ParseJson(sarif.out)["runs"].items.at(0);
    const Json &invocation = run["invocations"].items.at(0);
    EXPECT_EQ(Json::Type::Bool, invocation["executionSuccessful"].type);
    EXPECT_EQ(0, invocation["executionSuccessful"].number);
    EXPECT_EQ(why, invocation["toolExecutionNotifications"].items.at(0)["message"]["text"].text);
    EXPECT_TRUE(run["results"].items.empty());

    const Result json = RunTool(
        dir.path().string(), {"check", "de.ini", "--reference", "empty.ini", "--format", "json"});
    EXPECT_EQ(2, json.exit);
    const Json log = ParseJson(json.out);
    EXPECT_TRUE(log["files"].items.empty());
    EXPECT_EQ(why, log["notifications"].items.at(0)["message"].text);
}

} // namespace
} // namespace pelmor::tool
