// The lookups, SaveString's table resolution and the release contract,
// through CPelmor and the platform's own services.
#include "pelmor.h"
#include "support/resource_file.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

namespace pelmor {
namespace {

using platform::testing::BlockBytes;
using platform::testing::LiveBlocks;
using test::P;
using test::Repeat;
using test::T;
using test::Text;
using test::U8;

// The length cases need one byte in the file for each unit, so pass a text of ASCII units:
// anything else grows when it becomes UTF-8.
std::string Ascii(const Text &text) {
    return U8(text);
}

// Skips the text up to its first zero, then requires each unit after it to be zero, so leftovers
// from a longer read show up. cchBlock counts units, not bytes. A block with no zero at all
// returns true as well, which is why the callers compare the text separately.
bool ZeroBehind(const PelmorChar *block, std::size_t cchBlock) {
    std::size_t i = 0;
    while (i < cchBlock && block[i] != 0)
        ++i;
    for (; i < cchBlock; ++i) {
        if (block[i] != 0)
            return false;
    }
    return true;
}

class Lookups : public ::testing::Test {
  protected:
    // The baseline is a count rather than zero, so blocks left by an earlier test are not charged
    // to this one.
    void SetUp() override { liveAtStart_ = LiveBlocks(); }
    // Runs before object_ is destroyed, so a block still recorded in its slot counts as leaked.
    // Each test has to release whatever it loaded.
    void TearDown() override { EXPECT_EQ(liveAtStart_, LiveBlocks()) << "a block leaked"; }

    // Opens a resource file whose index names TEXTS, BITMAPS, ICONS and FILES.
    void Open(const std::string &tables) {
        // The index names all four tables whether or not the caller supplies their sections, so a
        // test can also look into a table that has no section.
        path_ = dir_.Write("res.ini", "[INFO]\nMAIN_STRING_TABLE=TEXTS\nMAIN_BITMAP_TABLE=BITMAPS\n"
                                      "MAIN_ICON_TABLE=ICONS\nMAIN_FILE_TABLE=FILES\n" +
                                          tables);
        // A fatal assertion in a helper leaves the helper, not the test that called it.
        ASSERT_EQ(1, object_.SetResFilePath(P(path_)));
    }
    void Base(const Text &base) {
        // The copy ends with this function, so the lookups that follow depend on the object
        // holding its own text of the base.
        Text copy = base;
        ASSERT_EQ(1, object_.SetResRelativePath(P(copy)));
    }

    test::ResourceDir dir_;
    // Kept beyond Open so that a test can point a second object at the same file.
    Text path_;
    CPelmor object_;
    long liveAtStart_ = 0;
};

TEST_F(Lookups, TextLengthsDecideBlockSizeAndCut) {
    struct Case {
        std::size_t length;
        std::size_t expectedLength;
        unsigned long expectedBytes;
    };
    // With two-byte units, 520 bytes hold 260 units and 1040 hold 520. A text of 258 leaves a unit
    // to spare. One of 259 fills the first read together with its terminator, which looks the same
    // as a cut text, so the larger block is used. A text of 520 is cut to 519 to leave room for
    // the terminator.
    const Case cases[] = {{1, 1, 520},      {258, 258, 520},  {259, 259, 1040}, {260, 260, 1040},
                          {519, 519, 1040}, {520, 519, 1040}, {600, 519, 1040}};
    std::string tables = "[TEXTS]\n";
    for (const Case &c : cases)
        tables += "T" + std::to_string(c.length) + "=" + Ascii(Repeat(c.length)) + "\n";
    Open(tables);
    for (const Case &c : cases) {
        SCOPED_TRACE("text of " + std::to_string(c.length));
        Text key = T("T" + std::to_string(c.length));
        PelmorChar *text = object_.LoadStringW(nullptr, P(key));
        ASSERT_NE(nullptr, text);
        EXPECT_EQ(Repeat(c.expectedLength), Text(text));
        EXPECT_EQ(c.expectedBytes, BlockBytes(text));
        // The byte count becomes units here: 1040 / 2 checks all 520 units of the larger block.
        EXPECT_TRUE(ZeroBehind(text, c.expectedBytes / sizeof(PelmorChar)));
        EXPECT_EQ(text, object_.pLastResult);
        // Null releases the block recorded in pLastResult, which the line above has just shown to
        // be this text.
        object_.ReleaseString(nullptr);
    }
}

TEST_F(Lookups, MissesAreNullAndKeepTheSlot) {
    Open("[TEXTS]\nGOOD=good\nEMPTY=\n[BITMAPS]\nGOOD=good.bmp\nEMPTY=\n");
    Text good = T("GOOD");
    // Fills the slot first, because a miss that wrongly cleared it could not be noticed if it were
    // null from the start.
    PelmorChar *earlier = object_.LoadStringW(nullptr, P(good));
    ASSERT_NE(nullptr, earlier);
    const long live = LiveBlocks();

    struct Case {
        const char *name;
        const char *table; // nullptr: through the index
        const char *key;
    };
    // Each case runs through all four lookups. An empty value counts as a miss for the path
    // lookups too, so they do not return the base on its own.
    const Case cases[] = {
        {"empty value", nullptr, "EMPTY"},
        {"missing key", nullptr, "ABSENT"},
        {"missing table", "NOWHERE", "GOOD"},
        {"key of another table", "ICONS", "GOOD"},
    };
    using Lookup = PelmorChar *(CPelmor::*)(PelmorChar *, PelmorChar *);
    const Lookup lookups[] = {&CPelmor::LoadStringW, &CPelmor::LoadBitmapW, &CPelmor::LoadIconW,
                              &CPelmor::LoadFileRes};
    for (const Case &c : cases) {
        for (const Lookup lookup : lookups) {
            SCOPED_TRACE(c.name);
            Text table = T(c.table == nullptr ? "" : c.table);
            Text key = T(c.key);
            // Null and an empty name differ: null selects the table through the index, while an
            // empty text would itself be taken as a section name.
            EXPECT_EQ(nullptr, (object_.*lookup)(c.table == nullptr ? nullptr : P(table), P(key)));
            EXPECT_EQ(earlier, object_.pLastResult);
            EXPECT_EQ(live, LiveBlocks());
        }
    }
    object_.ReleaseString(earlier);
}

TEST_F(Lookups, GivenAndIndexedTableNames) {
    // The same key has a different value in each section, so the text returned tells which section
    // was read.
    Open("[TEXTS]\nK=indexed\n[OTHER]\nK=given\n");
    Text key = T("K");
    struct Case {
        const char *table;
        const char *expected;
    };
    const Case cases[] = {{nullptr, "indexed"}, {"OTHER", "given"}, {"other", "given"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table == nullptr ? "(index)" : c.table);
        Text table = T(c.table == nullptr ? "" : c.table);
        PelmorChar *text = object_.LoadStringW(c.table == nullptr ? nullptr : P(table), P(key));
        EXPECT_EQ(c.expected, U8(text));
        object_.ReleaseString(text);
    }
}

// The empty table name finds a section headed "[]", as on Windows. Wine's
// service does not (a known gap of Wine), so the run under Wine leaves this
// test out (tests/CMakeLists.txt).
TEST_F(Lookups, EmptyTableNameReadsTheEmptySection) {
    Open("[TEXTS]\nK=indexed\n[]\nK=empty name\n");
    Text table;
    Text key = T("K");
    // The pointer is not null although the text has no units, so the index is not consulted;
    // otherwise the result would be "indexed".
    PelmorChar *text = object_.LoadStringW(P(table), P(key));
    EXPECT_EQ("empty name", U8(text));
    object_.ReleaseString(text);
}

// Base and value are joined as they stand, with no separator added or removed. The result must fit
// 260 units with its terminator; a longer one gives null instead of a shortened path.
TEST_F(Lookups, FileEntriesAreJoinedToTheBaseAndNeverCut) {
    const Text value259 = Repeat(259);
    const Text value300 = Repeat(300);
    Open("[BITMAPS]\nOK=ok.bmp\nSUB=\\sub\\x.bmp\nABS=C:\\abs.bmp\nLONG259=" + Ascii(value259) +
         "\nLONG300=" + Ascii(value300) + "\nV100=" + Ascii(Repeat(100)) + "\n");
    struct Case {
        const char *name;
        Text base;
        const char *key;
        const char *expected; // nullptr: the lookup fails
    };
    // Must stay alive as long as cases, which holds a pointer into it.
    const std::string joined259 = Ascii(Repeat(159, 'q')) + Ascii(Repeat(100));
    // The limit in numbers: 159 + 100 units make 259 and fit with the terminator, while 160 + 100
    // make 260 and fail. LONG259 fails even with nothing in front of it, since a value that fills
    // the read may have been cut, and unlike a text lookup this one does not read again with more
    // room.
    const Case cases[] = {
        {"no separator", T("D:\\Skin"), "OK", "D:\\Skinok.bmp"},
        {"trailing separator", T("D:\\Skin\\"), "OK", "D:\\Skin\\ok.bmp"},
        {"two separators", T("D:\\Skin\\"), "SUB", "D:\\Skin\\\\sub\\x.bmp"},
        {"full path appended", T("D:\\Skin\\"), "ABS", "D:\\Skin\\C:\\abs.bmp"},
        {"empty base", T(""), "OK", "ok.bmp"},
        {"joined 259", Repeat(159, 'q'), "V100", joined259.c_str()},
        {"joined 260", Repeat(160, 'q'), "V100", nullptr},
        {"base 259", Repeat(259, 'q'), "OK", nullptr},
        {"value filling the read", T(""), "LONG259", nullptr},
        {"value of 300", T(""), "LONG300", nullptr},
    };
    using Lookup = PelmorChar *(CPelmor::*)(PelmorChar *, PelmorChar *);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Base(c.base);
        Text key = T(c.key);
        PelmorChar *before = object_.pLastResult;
        // The casts give the braced list a single element type and pick the member that takes two
        // modifiable pointers.
        for (const Lookup lookup : {Lookup(&CPelmor::LoadBitmapW), Lookup(&CPelmor::LoadIconW),
                                    Lookup(&CPelmor::LoadFileRes)}) {
            // All three lookups get the same table, which shows that a given name decides the
            // section, whichever member is called.
            Text table = T("BITMAPS");
            PelmorChar *path = (object_.*lookup)(P(table), P(key));
            if (c.expected == nullptr) {
                EXPECT_EQ(nullptr, path);
                EXPECT_EQ(before, object_.pLastResult);
                continue;
            }
            ASSERT_NE(nullptr, path);
            EXPECT_EQ(c.expected, U8(path));
            // A path block has 260 units however short the path is.
            EXPECT_EQ(520u, BlockBytes(path));
            EXPECT_TRUE(ZeroBehind(path, 260));
            EXPECT_EQ(path, object_.pLastResult);
            object_.ReleaseString(nullptr);
            before = object_.pLastResult;
        }
    }
}

TEST_F(Lookups, ReleaseContract) {
    Open("[TEXTS]\nA=first\nB=second\n");
    Text a = T("A");
    Text b = T("B");

    // By address, then the latest through the slot; a second null does nothing.
    PelmorChar *first = object_.LoadStringW(nullptr, P(a));
    PelmorChar *second = object_.LoadStringW(nullptr, P(b));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(second, object_.pLastResult);
    // The first block is no longer the latest, so releasing it by address must leave the slot on
    // the second.
    object_.ReleaseString(first);
    EXPECT_EQ(second, object_.pLastResult);
    object_.ReleaseString(nullptr);
    EXPECT_EQ(nullptr, object_.pLastResult);
    const long live = LiveBlocks();
    object_.ReleaseString(nullptr);
    EXPECT_EQ(live, LiveBlocks());

    // Releasing the latest by its address forgets it too.
    PelmorChar *third = object_.LoadStringW(nullptr, P(a));
    object_.ReleaseString(third);
    EXPECT_EQ(nullptr, object_.pLastResult);

    // A copy shares the record; the block goes back through one of them.
    PelmorChar *shared = object_.LoadStringW(nullptr, P(a));
    CPelmor copy;
    // Assignment copies the pointer in the slot, not the block, so two objects now record one
    // block.
    copy = object_;
    EXPECT_EQ(shared, copy.pLastResult);
    copy.ReleaseString(nullptr);
    EXPECT_EQ(nullptr, copy.pLastResult);
    EXPECT_EQ(shared, object_.pLastResult) << "the source's record is the host's to drop";
    // The block has already gone back through the copy. If this record stayed, a later
    // ReleaseString(nullptr) on object_ would release it a second time.
    object_.pLastResult = nullptr;

    // A block outlives the object that returned it.
    PelmorChar *orphan = nullptr;
    {
        CPelmor shortLived;
        ASSERT_EQ(1, shortLived.SetResFilePath(P(path_)));
        orphan = shortLived.LoadStringW(nullptr, P(b));
    }
    ASSERT_NE(nullptr, orphan);
    EXPECT_EQ("second", U8(orphan));
    // Release by address works through an object that never loaded the block; the count in
    // TearDown confirms that it went back.
    object_.ReleaseString(orphan);
}

// Each allocation or growth of each kind of lookup fails in turn: the call
// returns null, leaks nothing and leaves the slot as it was.
TEST_F(Lookups, EveryAllocationFailureIsCleanNull) {
    Open("[TEXTS]\nSHORT=" + Ascii(Repeat(10)) + "\nLONG=" + Ascii(Repeat(600)) +
         "\n[BITMAPS]\nB=b.bmp\n[ICONS]\nI=i.ico\n[FILES]\nF=f.txt\n");
    Text warmKey = T("SHORT");
    // This block stays live through all the cases, so that each failure can be checked against a
    // slot that is not null.
    PelmorChar *earlier = object_.LoadStringW(nullptr, P(warmKey));
    using Lookup = PelmorChar *(CPelmor::*)(PelmorChar *, PelmorChar *);
    struct Case {
        const char *key;
        Lookup lookup;
        unsigned allocations; // allocations and growths of a successful call
    };
    // A text of 10 needs one block; a text of 600 needs the first block and one growth. The counts
    // must follow any change in how a lookup allocates.
    const Case cases[] = {{"SHORT", &CPelmor::LoadStringW, 1},
                          {"LONG", &CPelmor::LoadStringW, 2},
                          {"B", &CPelmor::LoadBitmapW, 1},
                          {"I", &CPelmor::LoadIconW, 1},
                          {"F", &CPelmor::LoadFileRes, 1}};
    for (const Case &c : cases) {
        Text key = T(c.key);
        // Raises n until the call succeeds, which happens once n is past the last allocation. For
        // LONG, n = 1 fails the first block, n = 2 fails the growth, and n = 3 succeeds, matching
        // 2 + 1.
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(std::string(c.key) + ", allocation " + std::to_string(n) + " fails");
            const long live = LiveBlocks();
            platform::testing::FailNthAllocation(n);
            PelmorChar *result = (object_.*c.lookup)(nullptr, P(key));
            // Disarms the injection before anything else runs; after a successful call it has not
            // struck yet and could hit a later allocation.
            platform::testing::FailNthAllocation(0);
            if (result != nullptr) {
                EXPECT_EQ(c.allocations + 1, n) << "a failing allocation went unnoticed";
                object_.ReleaseString(nullptr);
                // The release above emptied the slot, so the earlier block is recorded again by
                // hand for the next case to compare with.
                object_.pLastResult = earlier;
                break;
            }
            EXPECT_EQ(live, LiveBlocks());
            EXPECT_EQ(earlier, object_.pLastResult);
            // Also bounds the loop, which has no end condition of its own: a lookup that kept
            // returning null would otherwise repeat forever.
            ASSERT_LE(n, c.allocations) << "the lookup fails without an injected failure";
        }
    }
    // Returns the earlier block, which the last case put back into the slot.
    object_.ReleaseString(nullptr);
}

// Table and key names match through the uppercase mapping of each unit,
// beyond ASCII too, and a write finds the entry that a read finds. The file
// is UTF-16 with a BOM, which every platform reads alike. Wine folds ASCII
// only, so the run under Wine leaves this test out (tests/CMakeLists.txt).
TEST_F(Lookups, NamesMatchByUppercaseBeyondAscii) {
    const std::string fullTexts =
        "\xEF\xBC\xB4\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xB4\xEF\xBC\xB3"; // fullwidth TEXTS
    const std::string fullTextsLower =
        "\xEF\xBD\x94\xEF\xBD\x85\xEF\xBD\x98\xEF\xBD\x94\xEF\xBD\x93";      // fullwidth texts
    const std::string fullAbc = "\xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3";      // fullwidth ABC
    const std::string fullAbcLower = "\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83"; // fullwidth abc
    const std::string dotlessI = "\xC4\xB1", dottedI = "\xC4\xB0";
    // Builds the whole file around one variable value, so the same function gives both the input
    // and the exact bytes expected after the write.
    const auto file = [&](const std::string &abc) {
        return "\xFF\xFE" +
               test::Utf16Bytes("[INFO]\r\nMAIN_STRING_TABLE=" + fullTexts + "\r\n[" + fullTexts +
                                "]\r\n" + fullAbc + "=" + abc + "\r\n" + dotlessI + "=dotless\r\n");
    };
    path_ = dir_.Write("res.ini", file("fullwidth"));
    ASSERT_EQ(1, object_.SetResFilePath(P(path_)));
    struct Case {
        const char *label;
        std::string table; // empty: through the index
        std::string key;
        const char *expected; // "(null)": no text
    };
    // Dotless i (U+0131) has the uppercase I, so the keys "I" and "i" both find its entry. Dotted
    // capital I (U+0130) maps to itself, not to I, and therefore misses.
    const Case cases[] = {
        {"fullwidth key", "", fullAbcLower, "fullwidth"},
        {"fullwidth table", fullTextsLower, fullAbc, "fullwidth"},
        {"I", "", "I", "dotless"},
        {"i", "", "i", "dotless"},
        {"dotless i", "", dotlessI, "dotless"},
        {"dotted capital I has no uppercase of its own", "", dottedI, "(null)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Text table = T(c.table);
        Text key = T(c.key);
        PelmorChar *text = object_.LoadStringW(c.table.empty() ? nullptr : P(table), P(key));
        EXPECT_EQ(c.expected, U8(text));
        // For the miss this passes null and so turns to the slot, which is empty because each
        // earlier text was released by its address.
        object_.ReleaseString(text);
    }

    Text table = T(fullTextsLower);
    Text key = T(fullAbcLower);
    Text value = T("saved");
    // Table and key are given in lowercase while the file has them in uppercase; a write that
    // compared them exactly would add a new section instead.
    EXPECT_NE(0, object_.SaveString(P(table), P(key), P(value)));
    // Comparing the whole file also shows that the BOM, the encoding and the stored case of the
    // names survive the write.
    EXPECT_EQ(file("saved"), dir_.Read("res.ini")) << "the write replaces the entry a read finds";
}

TEST_F(Lookups, SaveStringNeedsAResolvedTableKeyAndValue) {
    // Written without Open because [INFO] must lack its MAIN_STRING_TABLE entry for the first
    // refusal below.
    const std::string before = "[INFO]\n[TEXTS]\nK=v\n";
    path_ = dir_.Write("res.ini", before);
    ASSERT_EQ(1, object_.SetResFilePath(P(path_)));
    Text table = T("TEXTS");
    Text key = T("K");
    Text value = T("new");
    Text tooLong = Repeat(260);
    EXPECT_EQ(0, object_.SaveString(nullptr, P(key), P(value))) << "no text table in [INFO]";
    EXPECT_EQ(0, object_.SaveString(P(tooLong), P(key), P(value)));
    // The Windows profile service takes a null key as a request to delete the section, and a null
    // value as one to delete the key. SaveString has to refuse both before they get there, and the
    // unchanged file below proves it.
    EXPECT_EQ(0, object_.SaveString(P(table), nullptr, P(value)));
    EXPECT_EQ(0, object_.SaveString(P(table), P(key), nullptr));
    EXPECT_EQ(before, dir_.Read("res.ini"));
    EXPECT_EQ(nullptr, object_.pLastResult);
}

} // namespace
} // namespace pelmor
