// A project's own settings for the check: --severity, and a .pelmor-check.ini
// found from the checked file's folder upward, or named by --config, or none
// with --no-config. Each case runs the built program through the harness.
#include "tool/json.h"
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace test;

// A project whose program falls back to its reference: its settings file
// sits above the translations and names the reference from its own folder.
class ToolCheckSettings : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture object for each test, so these files are written afresh each
    // time and what one test adds to the folder does not reach the next through dir_.
    void SetUp() override {
        fs::create_directories(dir_.path() / "locale" / "de");
        WriteAll(dir_.path() / "locale" / "en.ini", "Open=\"Open %1\"\nQuit=\"Quit\"\n");
        // Differs from the reference in two ways: Quit is absent, which gives key-missing, and the
        // %1 of Open is lost, which gives placeholder-mismatch.
        WriteAll(dir_.path() / "locale" / "de" / "de.ini", "Open=\"Datei\"\n");
        // Sits two folders above de.ini, so a run without --config has to climb from locale/de to
        // find it. placeholder-mismatch is left out on purpose: it shows that a check not listed
        // keeps its own severity, error.
        WriteAll(
            dir_.path() / ".pelmor-check.ini",
            "[severity]\nkey-missing=warning\nno-index=off\n[check]\nreference=locale/en.ini\n");
    }
    std::string dir() const { return dir_.path().string(); }
    TempDir dir_;
};

const std::string kMissing = "locale/de/de.ini:1:1: %s: [] lacks text Quit, which the reference "
                             "has (locale/en.ini:2) [key-missing]\n";
// Column 7 is the first character of the value: Open takes columns 1 to 4, then come the equals
// sign and the opening quote.
const std::string kInsert = "locale/de/de.ini:1:7: error: text Open: placeholders differ from the "
                            "reference: insert 1 is %1 (string) in the reference and missing "
                            "here [placeholder-mismatch]\n";

std::string Missing(const char *severity) {
    std::string line = kMissing;
    // Replaces the two characters of the %s in a copy. kMissing must keep its %s: without it find
    // gives npos and replace throws std::out_of_range.
    line.replace(line.find("%s"), 2, severity);
    return line;
}

TEST_F(ToolCheckSettings, TheFileAboveSetsSeveritiesAndTheCommandLineWins) {
    // In the second case the command line raises key-missing from the file's warning to error, and
    // the note is printed but not counted, hence 1 error and 0 warnings. In the third, --enable
    // after key-missing=off brings the check back as an error, not as the file's warning.
    RunCases(dir(), {
                        {{"check", "locale/de/de.ini"},
                         1,
                         Missing("warning") + kInsert + "locale/de/de.ini: 1 error, 1 warning\n",
                         ""},
                        {{"check", "locale/de/de.ini", "--severity", "key-missing=error",
                          "--severity", "placeholder-mismatch=note"},
                         1,
                         Missing("error") +
                             "locale/de/de.ini:1:7: note: text Open: placeholders differ from the "
                             "reference: insert 1 is %1 (string) in the reference and missing here "
                             "[placeholder-mismatch]\n"
                             "locale/de/de.ini: 1 error, 0 warnings\n",
                         ""},
                        // A later option wins over an earlier one, as --disable and --enable do.
                        {{"check", "locale/de/de.ini", "--severity", "key-missing=off", "--enable",
                          "key-missing", "--disable", "placeholder-mismatch"},
                         1,
                         Missing("error") + "locale/de/de.ini: 1 error, 0 warnings\n",
                         ""},
                    });
}

TEST_F(ToolCheckSettings, ConfigNamesTheFileAndNoConfigReadsNone) {
    // Has no [severity] section, so key-missing comes out as an error again: proof that the file
    // named by --config is read in place of the one found above. For the same reason no-index must
    // be disabled by option here. With --no-config there is no reference either, so neither
    // difference is reported and the exit code is 0.
    WriteAll(dir_.path() / "strict.ini", "[check]\nreference=locale/en.ini\n");
    RunCases(dir(),
             {
                 {{"check", "locale/de/de.ini", "--config", "strict.ini", "--disable", "no-index"},
                  1,
                  Missing("error") + kInsert + "locale/de/de.ini: 2 errors, 0 warnings\n",
                  ""},
                 {{"check", "locale/de/de.ini", "--no-config", "--disable", "index-missing"},
                  0,
                  "locale/de/de.ini: 0 errors, 0 warnings\n",
                  ""},
             });
}

// The code page by file pattern, the first that matches winning over
// [check]'s, and --codepage over both; json names the encoding read.
TEST_F(ToolCheckSettings, CodePagesFollowTheFilesPattern) {
    // ru.ini matches the pattern and gets 1251; cs.ini matches none and falls to 1250 of [check].
    WriteAll(dir_.path() / "pages.ini", "[codepages]\nru*.ini=1251\n[check]\ncodepage=1250\n");
    // The bytes here and in cs.ini are not valid UTF-8, so neither file can be taken for UTF-8 and
    // the code page decides.
    WriteAll(dir_.path() / "ru.ini", "[Messages]\nA=\xcf\xf0\xe8\xe2\xe5\xf2\n");
    WriteAll(dir_.path() / "cs.ini", "[Messages]\nA=P\xf8\xedklad\n");
    // The last row needs --no-config because the fixture's own settings file lies beside ru.ini;
    // it shows the code page used when nothing sets one.
    const struct {
        std::vector<std::string> args;
        const char *encoding;
    } cases[] = {
        {{"check", "ru.ini", "--config", "pages.ini"}, "Windows-1251"},
        {{"check", "cs.ini", "--config", "pages.ini"}, "Windows-1250"},
        {{"check", "ru.ini", "--config", "pages.ini", "--codepage", "1252"}, "Windows-1252"},
        {{"check", "ru.ini", "--no-config"}, "Windows-1252"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--format", "json"});
        const Result result = RunTool(dir(), args);
        // Only the encoding is compared, not the exit code or the findings. An empty files list
        // makes at(0) throw, which GoogleTest reports as a failure.
        EXPECT_EQ(c.encoding, ParseJson(result.out)["files"].items.at(0)["encoding"].text)
            << Show(args) << result.err;
    }
}

TEST_F(ToolCheckSettings, WhatIsNoSettingIsRefusedByName) {
    WriteAll(dir_.path() / "bad.ini", "[severity]\nkey-missing=loud\n");
    WriteAll(dir_.path() / "unknown.ini", "[check]\nreferense=en.ini\n");
    RunCases(dir(),
             {
                 {{"check", "locale/de/de.ini", "--severity", "key-missing"},
                  2,
                  "",
                  "pelmor: check: --severity key-missing: give ID=error|warning|note|off\n"},
                 {{"check", "locale/de/de.ini", "--severity", "no-such-check=off"},
                  2,
                  "",
                  "pelmor: check: --severity: no such check 'no-such-check' ('pelmor check --help' "
                  "lists them)\n"},
                 {{"check", "locale/de/de.ini", "--config", "bad.ini"},
                  2,
                  "",
                  "pelmor: bad.ini: key-missing=loud: a severity is error, warning, note or off "
                  "(line 2)\n"},
                 {{"check", "locale/de/de.ini", "--config", "unknown.ini"},
                  2,
                  "",
                  "pelmor: unknown.ini: [check] has no setting referense (line 2): it takes "
                  "placeholders, codepage, target and reference\n"},
             });
}

} // namespace
} // namespace pelmor::tool
