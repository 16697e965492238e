// Table resolution through the members: which section a lookup reads.
#include "pelmor.h"
#include "support/resource_file.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace pelmor {
namespace {

using test::P;
using test::Repeat;
using test::T;
using test::Text;

// Each test gets its own directory and object. The object is given the path once, and the tests
// then replace the file beneath it, so a lookup that relied on earlier contents would show.
class Resolution : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.PathOf("res.ini");
        // The path is set before a test has written the file. A failed ASSERT here also keeps the
        // test body from running.
        ASSERT_EQ(1, object_.SetResFilePath(P(path_)));
    }

    void Write(const std::string &bytes) { dir_.Write("res.ini", bytes); }

    // The text LoadStringW returns, or "(null)".
    std::string Load(const Text *table, const std::string &key) {
        Text k = T(key);
        Text name = table ? *table : Text();
        // A null table asks for the lookup through the index, which is not the same request as an
        // empty name.
        PelmorChar *result = object_.LoadStringW(table ? P(name) : nullptr, P(k));
        // The text is copied out first because the block is given back to the object just below.
        std::string text = test::U8(result);
        if (result != nullptr)
            object_.ReleaseString(result);
        return text;
    }

    // SaveString with no table name, which writes where the index points.
    int SaveByIndex(const std::string &key, const std::string &value) {
        Text k = T(key), v = T(value);
        return object_.SaveString(nullptr, P(k), P(v));
    }

    std::string Bytes() const { return dir_.Read("res.ini"); }

    test::ResourceDir dir_;
    Text path_;
    CPelmor object_;
};

TEST_F(Resolution, GivenTableNameIsUsedUpTo259Units) {
    // A given name may be one unit longer than a name taken from the index, where 258 is the
    // limit. The index points to a table that has k too, so a fallback from the overlong name
    // would show as "from index".
    const Text name259 = Repeat(259);
    const Text name260 = Repeat(260);
    // The cut name would be the 259-unit section; it must not be read.
    Write("[INFO]\nMAIN_STRING_TABLE=T\n[T]\nk=from index\n[" + test::U8(name259) +
          "]\nk=from 259\n");
    EXPECT_EQ("from 259", Load(&name259, "k"));
    EXPECT_EQ("(null)", Load(&name260, "k"));
    const Text given = T("t");
    EXPECT_EQ("from index", Load(&given, "k"));
}

// A read at capacity 260 returns 259 units both for a value of 259 and for one of 300, so that
// count cannot prove the name is whole. The longest index value that can be used is therefore 258
// units.
TEST_F(Resolution, IndexValueThatFillsTheBufferFails) {
    const std::string name258 = test::U8(Repeat(258));
    const std::string name259 = test::U8(Repeat(259));
    const std::string name300 = test::U8(Repeat(300));
    // The 259-unit section exists so that following the cut name would find a key and show up,
    // instead of failing for lack of a section.
    const std::string tables = "[" + name258 + "]\nk=258\n[" + name259 + "]\nk=259\n";
    Write("[INFO]\nMAIN_STRING_TABLE=" + name258 + "\n" + tables);
    EXPECT_EQ("258", Load(nullptr, "k"));
    EXPECT_EQ(1, SaveByIndex("k", "written"));
    EXPECT_EQ("written", Load(nullptr, "k"));
    // 259 units may be a longer name cut, which would name another section:
    // neither a read nor a write goes there.
    for (const std::string &name : {name259, name300}) {
        std::string file = "[INFO]\nMAIN_STRING_TABLE=" + name;
        file += "\n" + tables;
        Write(file);
        EXPECT_EQ("(null)", Load(nullptr, "k"));
        EXPECT_EQ(0, SaveByIndex("k", "written"));
        EXPECT_EQ(file, Bytes());
    }
}

TEST_F(Resolution, ChangeOfTheIndexShowsAtTheNextCall) {
    Write("[INFO]\nMAIN_STRING_TABLE=A\n[A]\nk=from A\n[B]\nk=from B\n");
    EXPECT_EQ("from A", Load(nullptr, "k"));
    // The file is replaced without the object's help and keeps its length, so neither the object's
    // own writes nor the file size would reveal the change.
    Write("[INFO]\nMAIN_STRING_TABLE=B\n[A]\nk=from A\n[B]\nk=from B\n");
    EXPECT_EQ("from B", Load(nullptr, "k"));
    Write("[INFO]\nMAIN_STRING_TABLE=A\n[A]\nk=from A\n[B]\nk=from B\n");
    EXPECT_EQ("from A", Load(nullptr, "k"));
}

// Each file's index names table B by a form that the readers must take alike;
// a write with no table name goes where a read with none looks.
TEST_F(Resolution, ReadAndWriteFindTheSameTable) {
    // Where two names compete, A stands in the place that must be ignored: the second key, the
    // second INFO section, or ahead of any section.
    const struct {
        const char *label;
        const char *index;
    } cases[] = {
        {"double quotes", "[INFO]\nMAIN_STRING_TABLE=\"B\"\n"},
        {"single quotes", "[INFO]\nMAIN_STRING_TABLE='B'\n"},
        {"blanks", "[INFO]\n  MAIN_STRING_TABLE \t=  b \t\n"},
        {"first of two keys", "[INFO]\nMAIN_STRING_TABLE=B\nMAIN_STRING_TABLE=A\n"},
        {"first of two sections", "[INFO]\nMAIN_STRING_TABLE=B\n[INFO]\nMAIN_STRING_TABLE=A\n"},
        {"key before any section", "MAIN_STRING_TABLE=A\n[INFO]\nMAIN_STRING_TABLE=B\n"},
    };
    const Text tableA = T("A"), tableB = T("B");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Write(std::string(c.index) + "[A]\nk=from A\n[B]\nk=from B\n");
        EXPECT_EQ("from B", Load(nullptr, "k"));
        EXPECT_EQ(1, SaveByIndex("k", "written"));
        // Reading both tables by name shows where the write landed without relying on the index
        // again.
        EXPECT_EQ("from A", Load(&tableA, "k"));
        EXPECT_EQ("written", Load(&tableB, "k"));
    }
}

TEST_F(Resolution, IndexWrittenThroughTheObjectShowsAtTheNextCall) {
    Write("[INFO]\nMAIN_STRING_TABLE=A\n[A]\nk=from A\n[B]\nk=from B\n");
    EXPECT_EQ("from A", Load(nullptr, "k"));
    Text index = T("INFO"), tableKey = T("MAIN_STRING_TABLE"), table = T("B");
    // The index is an ordinary section, so a save that names INFO can change it, and the next
    // lookup has to follow the new value.
    ASSERT_EQ(1, object_.SaveString(P(index), P(tableKey), P(table)));
    EXPECT_EQ("from B", Load(nullptr, "k"));
    EXPECT_EQ(1, SaveByIndex("k", "written"));
    const Text tableB = T("B");
    EXPECT_EQ("written", Load(&tableB, "k"));
}

TEST_F(Resolution, MissingIndexFails) {
    // Each file has a table T with the key k, so picking a table without a usable index entry
    // would return "v" or change the file.
    const struct {
        const char *label;
        const char *file;
    } cases[] = {
        {"no INFO", "[T]\nk=v\n"},
        {"no table key", "[INFO]\nMAIN_BITMAP_TABLE=T\n[T]\nk=v\n"},
        {"empty table key", "[INFO]\nMAIN_STRING_TABLE=\n[T]\nk=v\n"},
        {"table key as a comment", "[INFO]\n;MAIN_STRING_TABLE=T\n[T]\nk=v\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Write(c.file);
        EXPECT_EQ("(null)", Load(nullptr, "k"));
        EXPECT_EQ(0, SaveByIndex("k", "written"));
        EXPECT_EQ(c.file, Bytes());
    }
    std::filesystem::remove(dir_.path() / "res.ini");
    EXPECT_EQ("(null)", Load(nullptr, "k"));
    EXPECT_EQ(0, SaveByIndex("k", "written"));
    // The refused write must not create the file either.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "res.ini"));
}

TEST_F(Resolution, EachKindReadsItsOwnTableKey) {
    // The bitmap and icon entries spell one section in different case, so both lead to [PICTURES].
    Write("[info]\nmain_string_table = Texts\nMAIN_BITMAP_TABLE=Pictures\n"
          "MAIN_ICON_TABLE=pictures\nMAIN_FILE_TABLE=Files\n"
          "[TEXTS]\nk=text\n[PICTURES]\nk=p.bmp\n[files]\nk=f.dat\n");
    Text base = T("base/");
    // The relative path goes in front of bitmap, icon and file values; a string comes back without
    // it.
    ASSERT_EQ(1, object_.SetResRelativePath(P(base)));
    EXPECT_EQ("text", Load(nullptr, "k"));
    // A write finds its table by the same rules: names in any case, blanks
    // around the '=', the first of equal sections.
    EXPECT_EQ(1, SaveByIndex("k", "written"));
    EXPECT_EQ("written", Load(nullptr, "k"));
    const Text texts = T("texts");
    EXPECT_EQ("written", Load(&texts, "k"));
    Text key = T("k");
    PelmorChar *bitmap = object_.LoadBitmapW(nullptr, P(key));
    PelmorChar *icon = object_.LoadIconW(nullptr, P(key));
    PelmorChar *file = object_.LoadFileRes(nullptr, P(key));
    // EXPECT lets the test go on after a mismatch, so the blocks still reach the release loop; an
    // ASSERT would return before it.
    EXPECT_EQ("base/p.bmp", test::U8(bitmap));
    EXPECT_EQ("base/p.bmp", test::U8(icon));
    EXPECT_EQ("base/f.dat", test::U8(file));
    EXPECT_NE(bitmap, icon) << "one section, two lookups: two blocks";
    for (PelmorChar *block : {bitmap, icon, file}) {
        if (block != nullptr)
            object_.ReleaseString(block);
    }
}

} // namespace
} // namespace pelmor
