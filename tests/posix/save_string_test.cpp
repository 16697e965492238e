// SaveString end to end on Linux: what the host writes reads back through
// the library, and what the library refuses leaves the file byte for byte.
#include "pelmor.h"
#include "support/files.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor {
namespace {

using test::P;
using test::ReadFile;
using test::Repeat;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

// The blanks around '=' and the comment right after the last entry matter: the round-trip test
// checks that a changed entry keeps its blanks and that a new entry goes in before that comment.
const std::string kResources = "; texts of the demo\n"
                               "[INFO]\n"
                               "MAIN_STRING_TABLE=TEXTS\n"
                               "\n"
                               "[TEXTS]\n"
                               "TITLE = Demo\n"
                               "; end of the texts\n";

class SaveString : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(path_, kResources);
        Text file = T(path_);
        ASSERT_EQ(1, object_.SetResFilePath(P(file)));
    }
    // A null table is passed on as null, so the library takes the section that MAIN_STRING_TABLE
    // names, here TEXTS.
    int Save(const PelmorChar *table, const Text &key, const Text &value) {
        Text k = key, v = value;
        Text t = table != nullptr ? Text(table) : Text();
        return object_.SaveString(table != nullptr ? P(t) : nullptr, P(k), P(v));
    }
    // The text is copied into a std::string before the library's block is released, so callers
    // have nothing to free.
    std::string Load(const Text &key, const PelmorChar *table = nullptr) {
        Text k = key;
        Text t = table != nullptr ? Text(table) : Text();
        PelmorChar *text = object_.LoadStringW(table != nullptr ? P(t) : nullptr, P(k));
        std::string out = test::U8(text);
        object_.ReleaseString(text);
        return out;
    }

    // The order counts: path_ is built from dir_, and members are destroyed in reverse, so object_
    // goes while the directory still exists.
    TempDir dir_;
    std::string path_ = dir_ / "res.ini";
    CPelmor object_;
};

TEST_F(SaveString, RoundTripsThroughTheIndexSection) {
    EXPECT_EQ(1, Save(nullptr, T("TITLE"), T("New title")));
    EXPECT_EQ("New title", Load(T("title")));
    // Outer blanks make the writer put the value in quotes. The inner quotes are stored unescaped,
    // and a read takes off only the outer pair.
    EXPECT_EQ(1, Save(nullptr, T("GREETING"), T("  Hello, \"world\"  ")));
    EXPECT_EQ("  Hello, \"world\"  ", Load(T("GREETING")));
    EXPECT_EQ("; texts of the demo\n[INFO]\nMAIN_STRING_TABLE=TEXTS\n\n[TEXTS]\n"
              "TITLE = New title\nGREETING=\"  Hello, \"world\"  \"\n; end of the texts\n",
              ReadFile(path_));

    // OTHER is not in the file yet, so this save has to create the section. The last lookup shows
    // that the index still leads to TEXTS.
    const Text table = T("OTHER");
    EXPECT_EQ(1, Save(table.c_str(), T("K"), T("\xC3\xA4")));
    EXPECT_EQ("\xC3\xA4", Load(T("k"), table.c_str()));
    EXPECT_EQ("New title", Load(T("TITLE")));
}

TEST_F(SaveString, LongValueIsStoredWhole) {
    const Text value = Repeat(600);
    EXPECT_EQ(1, Save(nullptr, T("LONG"), value));
    EXPECT_NE(std::string::npos, ReadFile(path_).find("LONG=" + test::U8(value) + "\n"));
    // A lookup returns at most 519 characters of it.
    EXPECT_EQ(test::U8(value).substr(0, 519), Load(T("LONG")));
}

TEST_F(SaveString, RefusedInputsLeaveTheFileAlone) {
    // Stored as given, these would read back as something else: key A=B with value v makes the
    // line A=B=v, which is key A with value B=v, and a\nb would leave b on a line of its own.
    const struct {
        const char *name;
        Text key, value;
    } cases[] = {
        {"LF in the value", T("TITLE"), T("a\nb")},     {"CR in the value", T("TITLE"), T("a\rb")},
        {"line break in the key", T("A\r\nB"), T("v")}, {"'=' in the key", T("A=B"), T("v")},
        {"key read as a header", T("[X]"), T("v")},     {"key read as a comment", T("; X"), T("v")},
        {"key with outer blanks", T("TITLE "), T("v")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, Save(nullptr, c.key, c.value));
        EXPECT_EQ(kResources, ReadFile(path_));
    }
    // A null key or value gives 0 and deletes nothing, unlike in WritePrivateProfileString.
    Text key = T("K"), value = T("v"), badTable = T("T\nX");
    EXPECT_EQ(0, object_.SaveString(nullptr, nullptr, P(value)));
    EXPECT_EQ(0, object_.SaveString(nullptr, P(key), nullptr));
    EXPECT_EQ(0, object_.SaveString(P(badTable), P(key), P(value)));
    EXPECT_EQ(kResources, ReadFile(path_));
    // Only res.ini may remain, so a refused save leaves no lock or temporary file beside it.
    EXPECT_EQ(1u, test::ListDir(dir_.path()).size());
}

// Without a table name and without an index entry there is no section to
// write to, and no file is created.
TEST(SaveStringWithoutIndex, WritesNothing) {
    TempDir dir;
    Text file = T(dir / "missing.ini"), key = T("K"), value = T("v");
    CPelmor object;
    // Setting the path succeeds although the file does not exist; only the save fails.
    ASSERT_EQ(1, object.SetResFilePath(P(file)));
    EXPECT_EQ(0, object.SaveString(nullptr, P(key), P(value)));
    EXPECT_TRUE(test::ListDir(dir.path()).empty());
}

} // namespace
} // namespace pelmor
