// The check on correct translations of an installer's messages in eleven
// languages, each written its own way (its script's end marks, brackets
// without a space, a middle dot inside a word, gershayim, doubled words of
// its grammar, paths with its own folder names): what is left is what a
// translator would fix. Then each fault that a translator makes, put into
// those translations one at a time, is still found.
#include "tool/tool_harness.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace pelmor::tool {
namespace {

using namespace test;

const std::string kDir = kFixtures + "/translations";

// The findings of a check's output as "line severity id", one per finding,
// in order.
std::vector<std::string> Findings(const std::string &out) {
    static const std::regex kFinding(
        R"(^[^:]+:(\d+):\d+: (error|warning|note): .*\[([a-z0-9-]+)\]$)");
    std::vector<std::string> findings;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, kFinding))
            findings.push_back(match[1].str() + " " + match[2].str() + " " + match[3].str());
    }
    return findings;
}

// Each correct translation gives the one true warning that every UTF-8 file
// of a plain INI translation earns (Windows reads it in its ANSI code page),
// and notes for what a reviewer may look at: a text that may not fit, and
// texts the same as the reference's that are a name (the product's) or a
// word that the languages share (German, French and Danish "Information",
// "Version %1"). Texts of numbers and units ("32-bit") give nothing.
TEST(ToolCheckTranslations, CorrectTranslationsGiveOnlyWhatATranslatorWouldFix) {
    const std::string name = "25 note same-as-reference";
    const std::vector<std::string> shared = {"20 note same-as-reference", name,
                                             "26 note same-as-reference"};
    const struct {
        const char *language;
        std::vector<std::string> findings;
    } rows[] = {
        {"de",
         {"4 warning windows-reading", "9 note text-much-longer", shared[0], shared[1], shared[2]}},
        {"fr", {"4 warning windows-reading", shared[0], shared[1], shared[2]}},
        {"da", {"3 warning windows-reading", shared[0], shared[1], shared[2]}},
        {"ca", {"3 warning windows-reading", name}},
        {"hy", {"4 warning windows-reading", "26 note same-as-reference"}},
        {"th", {"3 warning windows-reading", name}},
        {"ja", {"3 warning windows-reading", name}},
        {"zh", {"3 warning windows-reading", name}},
        {"he", {"3 warning windows-reading", name}},
        {"vi", {"3 warning windows-reading", name}},
        {"ru", {"3 warning windows-reading", name}},
    };
    for (const auto &row : rows) {
        const std::string file = std::string(row.language) + ".ini";
        const Result result = RunTool(kDir, {"check", file, "--reference", "en.ini"});
        EXPECT_EQ(row.findings, Findings(result.out)) << file << "\n" << result.out;
        EXPECT_EQ(0, result.exit) << file;
    }
}

// A fault put into a correct translation, one at a time: the one warning or
// error that it gives, the file's windows-reading warning aside.
TEST(ToolCheckTranslations, EachFaultOfATranslatorIsStillFound) {
    const struct {
        const char *language, *key, *value, *finding;
    } rows[] = {
        {"de", "ConfirmCancel", "Das Setup ist nicht abgeschlossen. Möchten Sie das Setup beenden",
         "ends with no punctuation, the reference with '?' [punctuation-mismatch]"},
        {"de", "InUse",
         "Die Datei %1 wird von einem anderen Programm verwendet. Schließen Sie die Datei Datei "
         "und klicken Sie auf Wiederholen.",
         "a word twice in a row, which the reference does not have: 'Datei Datei' "
         "[repeated-word]"},
        {"de", "Recommended", "Vollständige Installation (empfohlen",
         "brackets differ from the reference: 1 ( and 0 ) here, 1 ( and 1 ) there "
         "[bracket-mismatch]"},
        {"de", "Welcome", "Willkommen beim Setup-Assistenten",
         "placeholders differ from the reference: insert 1 is %1 (string) in the reference and "
         "missing here [placeholder-mismatch]"},
        {"de", "Ready", "Setup is now ready to begin installing %1 on your computer.",
         "is the same as in the reference: not translated yet? [same-as-reference]"},
        {"fr", "License", "Acceptez-vous les termes du contrat de licence.",
         "ends with '.', the reference with '?' [punctuation-mismatch]"},
        {"da", "NetworkPath",
         "Installer på et netværksdrev som \\\\server\\ressource eller\\ni en mappe som "
         "\"C:\\ny\\temp\".",
         "escapes differ from the reference: 1 \\n here, none there [escape-mismatch]"},
        {"ca", "CancelInstall", "Cancel·la la la instal·lació",
         "a word twice in a row, which the reference does not have: 'la la' [repeated-word]"},
        {"hy", "Ready", "Տեղադրիչը պատրաստ է %1-ը տեղադրել Ձեր համակարգչում",
         "ends with no punctuation, the reference with '.' [punctuation-mismatch]"},
        {"hy", "ExitSetup", "Դուրս գալ տեղադրիչից։",
         "ends with '։', the reference with none [punctuation-mismatch]"},
        {"th", "License", "คุณยอมรับข้อตกลงของสัญญาอนุญาตหรือไม่",
         "ends with no punctuation, the reference with '?' [punctuation-mismatch]"},
        {"ja", "DirExists", "フォルダー %1 は既に存在します。このフォルダーにインストールします。",
         "ends with '。', the reference with '?' [punctuation-mismatch]"},
        {"ja", "Recommended", "フル インストール推奨)",
         "brackets differ from the reference: 0 ( and 1 ) here, 1 ( and 1 ) there "
         "[bracket-mismatch]"},
        {"zh", "Recommended", "完全安装（推荐",
         "brackets differ from the reference: 1 ( and 0 ) here, 1 ( and 1 ) there "
         "[bracket-mismatch]"},
        {"zh", "Components", "选择要安装的组件",
         "ends with no punctuation, the reference with ':' [punctuation-mismatch]"},
        {"he", "InUse", "הקובץ %1 נמצא בשימוש ע\"י תוכנה אחרת. סגור אותה ולחץ על \"נסה שוב.",
         "quotes do not pair up as in the reference: 1 double quote here [quote-mismatch]"},
        {"vi", "Wait", "Vui lòng chờ",
         "ends with no punctuation, the reference with '...' [punctuation-mismatch]"},
        {"ru", "CopyError", "Ошибка: не удалось скопировать!",
         "placeholders differ from the reference: insert 1 is %1 (string) in the reference and "
         "missing here [placeholder-mismatch]"},
    };
    for (const auto &row : rows) {
        const test::TempDir scratch;
        std::istringstream correct(ReadAll(kDir + "/" + row.language + ".ini"));
        std::string faulty;
        std::uint32_t faultLine = 0, number = 0;
        for (std::string line; std::getline(correct, line);) {
            ++number;
            if (line.rfind(std::string(row.key) + "=", 0) == 0) {
                line = std::string(row.key) + "=" + row.value;
                faultLine = number;
            }
            faulty += line + "\n";
        }
        ASSERT_NE(0U, faultLine) << row.language << " has no " << row.key;
        WriteAll(scratch.path() / "tr.ini", faulty);
        fs::copy_file(kDir + "/en.ini", scratch.path() / "en.ini");
        const Result result =
            RunTool(scratch.path().string(),
                    {"check", "tr.ini", "--reference", "en.ini", "--disable", "windows-reading"});
        // The notes of the correct translation aside, the fault's finding.
        std::vector<std::string> found;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);) {
            const bool finding = line.rfind("tr.ini:", 0) == 0 && line.size() > 7 &&
                                 line[7] >= '0' && line[7] <= '9';
            if (finding && line.find(": note: ") == std::string::npos)
                found.push_back(line);
        }
        const std::string where = "tr.ini:" + std::to_string(faultLine) + ":";
        ASSERT_EQ(1U, found.size()) << row.language << " " << row.key << "\n" << result.out;
        EXPECT_EQ(0U, found[0].find(where)) << found[0];
        EXPECT_NE(std::string::npos, found[0].find(row.finding)) << found[0];
    }
}

// End punctuation compared by what it does, in each script's own marks: a
// pair of texts gives the message named, or none.
TEST(ToolCheckTranslations, EndPunctuationComparesByClass) {
    const struct {
        const char *translation, *reference, *message; // message: empty for none
    } rows[] = {
        {"完了しました。", "Done.", ""},
        {"続行しますか？", "Continue?", ""},
        {"エラー！", "Error!", ""},
        {"コンポーネント：", "Components:", ""},
        {"お待ちください…", "Please wait...", ""},
        {"请稍候⋯⋯", "Please wait...", ""},
        {"Θέλετε να συνεχίσετε;", "Do you want to continue?", ""},
        {"Ցանկանո՞ւմ եք շարունակել։", "Do you want to continue?", ""},
        {"Ցանկանո՞ւմ եք շարունակել:", "Do you want to continue?", ""},
        {"ติดตั้งเสร็จแล้ว", "Setup has finished.", ""},
        {"¿Desea continuar?", "Do you want to continue?", ""},
        {"هل تريد المتابعة؟", "Do you want to continue?", ""},
        {"स्थापना पूर्ण हुई।", "Setup has finished.", ""},
        // A mark of another class, or none where the script writes one.
        {"完了しました。", "Done?", "ends with '。', the reference with '?'"},
        {"Fertig...", "Done.", "ends with '...', the reference with '.'"},
        {"Θέλετε να συνεχίσετε;", "Continue.", "ends with ';', the reference with '.'"},
        {"Շարունակել", "Continue.", "ends with no punctuation, the reference with '.'"},
        {"ติดตั้งเสร็จแล้วหรือไม่", "Has setup finished?",
         "ends with no punctuation, the reference with '?'"},
        {"Fertig.", "Done", "ends with '.', the reference with none"},
        {"स्थापना पूर्ण हुई।", "Has setup finished?", "ends with '।', the reference with '?'"},
    };
    for (const auto &row : rows) {
        const test::TempDir scratch;
        WriteAll(scratch.path() / "tr.ini", std::string("[M]\nT=") + row.translation + "\n");
        WriteAll(scratch.path() / "en.ini", std::string("[M]\nT=") + row.reference + "\n");
        const Result result =
            RunTool(scratch.path().string(),
                    {"check", "tr.ini", "--reference", "en.ini", "--disable", "windows-reading"});
        const std::string message = row.message;
        if (message.empty())
            EXPECT_EQ(std::string::npos, result.out.find("[punctuation-mismatch]"))
                << row.translation << "\n"
                << result.out;
        else
            EXPECT_NE(std::string::npos,
                      result.out.find("text T: " + message + " [punctuation-mismatch]"))
                << row.translation << "\n"
                << result.out;
    }
}

// A UTF-8 BOM that Windows does not recognise is one cause, and one
// finding, whatever it makes Windows read otherwise. A file of entries
// without any section header is for a program's own reader, which Windows'
// profile service is not (it reads no entry outside a section): its format
// may ask for the BOM and UTF-8, and only --target windows asks what Windows
// makes of it.
TEST(ToolCheckTranslations, OneFindingForWhatWindowsReadsOtherwise) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string armenian = "Quit=\"Դուրս գալ\"\n";
    const std::string bare = "Quit=\"Exit\"\n", headed = "[Messages]\nQuit=Exit\n";
    const struct {
        std::string bytes, reference;
        std::vector<std::string> args;
        std::vector<std::string> findings;
    } rows[] = {
        {bom + "# Armenian.\n" + armenian, bare, {}, {}},
        {armenian, bare, {}, {}},
        {bom + "# Armenian.\n" + armenian,
         bare,
         {"--target", "windows"},
         {"2 error windows-reading"}},
        {bom + "; Armenian.\n[Messages]\n" + armenian, headed, {}, {"3 warning windows-reading"}},
        {bom + "[Messages]\n" + armenian, headed, {}, {"1 error utf8-bom-header"}},
        {bom + "; ASCII alone.\n[Messages]\nQuit=Quit\n", headed, {}, {"1 warning utf8-bom"}},
    };
    for (const auto &row : rows) {
        const test::TempDir scratch;
        WriteAll(scratch.path() / "tr.ini", row.bytes);
        WriteAll(scratch.path() / "en.ini", row.reference);
        std::vector<std::string> args = {"check", "tr.ini", "--reference", "en.ini"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Result result = RunTool(scratch.path().string(), args);
        EXPECT_EQ(row.findings, Findings(result.out)) << row.bytes << "\n" << result.out;
    }
}

} // namespace
} // namespace pelmor::tool
