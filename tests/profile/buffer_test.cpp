// The file buffer: its content through growth and edits, and that every
// large block it or an index takes from a source goes back to that source,
// also when the source has none to give.
#include "profile/buffer.h"
#include "profile/index.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace pelmor::profile {
namespace {

// A source that counts its blocks, and that can run dry.
struct Counted {
    static inline long live = 0;
    static inline long taken = 0;
    static inline bool dry = false;
    static void *Take(std::size_t bytes) {
        if (dry)
            return nullptr;
        ++live;
        ++taken;
        return std::malloc(bytes);
    }
    static void Give(void *block, std::size_t /*bytes*/) {
        --live;
        std::free(block);
    }
};

constexpr std::size_t kThreshold = 64;
const BlockSource kCounted = {&Counted::Take, &Counted::Give, kThreshold};

class BufferTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        Counted::live = Counted::taken = 0;
        Counted::dry = GetParam();
    }
    void TearDown() override {
        EXPECT_EQ(0, Counted::live) << "a block taken from the source was not given back";
        Counted::dry = false;
    }
};

struct Edit {
    const char *name;
    std::string start;
    std::size_t at, count;
    std::string text;
};

// Each edit against the same edit of a string; the long ones cross the
// threshold, grow the block, or shrink within it.
TEST_P(BufferTest, EditsReadAsTheSameEditOfAString) {
    const std::string longText(200, 'x');
    const Edit edits[] = {
        {"empty, insert", "", 0, 0, "abc"},
        {"replace the middle, same size", "a=1\nb=2\n", 2, 1, "9"},
        {"replace the middle, longer", "a=1\nb=2\n", 2, 1, "1234"},
        {"replace the middle, shorter", "a=1234\nb=2\n", 2, 4, "1"},
        {"delete to the end", "a=1\nb=2\n", 4, 4, ""},
        {"grow past the threshold", "a=1\n", 2, 1, longText},
        {"large, shrink", longText + "\n", 10, 150, "y"},
        {"large, grow", longText, 199, 1, longText + longText},
    };
    for (const Edit &edit : edits) {
        Bytes bytes(edit.start, &kCounted);
        bytes.Replace(edit.at, edit.count, edit.text);
        std::string expected = edit.start;
        expected.replace(edit.at, edit.count, edit.text);
        EXPECT_EQ(expected, bytes.view()) << edit.name;
        bytes.DropSlack(0);
        EXPECT_EQ(expected, bytes.view()) << edit.name << ", slack dropped";
        EXPECT_EQ(expected.size(), bytes.capacity()) << edit.name;
    }
    EXPECT_EQ(GetParam() ? 0 : 1, Counted::taken > 0 ? 1 : 0);
}

// A read fills reserved room and sets the size; a move takes the block with
// its source.
TEST_P(BufferTest, FilledRoomAndMovesKeepTheBytes) {
    Bytes bytes(&kCounted);
    bytes.Reserve(1000);
    for (std::size_t i = 0; i < 1000; ++i)
        bytes.data()[i] = static_cast<char>('a' + i % 26);
    bytes.SetSize(1000);
    Bytes moved(std::move(bytes));
    EXPECT_TRUE(bytes.empty()); // NOLINT(bugprone-use-after-move): what a move leaves
    ASSERT_EQ(1000u, moved.size());
    EXPECT_EQ('a', moved[0]);
    EXPECT_EQ('a' + 999 % 26, moved[999]);
    EXPECT_EQ(&kCounted, moved.source());
    Bytes assigned;
    assigned = std::move(moved);
    EXPECT_EQ(1000u, assigned.size());
}

std::string Resources(int count) {
    std::string file = "[INFO]\nMAIN_STRING_TABLE=TEXTS\n[TEXTS]\n";
    for (int i = 0; i < count; ++i)
        file += "TEXT_" + std::to_string(i) + "=text " + std::to_string(i) + "\n";
    return file;
}

// An index of bytes from a source keeps its tables there too, reads as the
// parse of a string, and gives every block back; so does the index that a
// changed value moves them to.
TEST_P(BufferTest, IndexTablesComeFromTheSourceAndGoBack) {
    const std::string file = Resources(2000);
    const HashKey key{1, 2};
    const ProfileIndex plain(file, key);
    {
        ProfileIndex sourced(Bytes(file, &kCounted), key);
        char16_t got[32] = {}, expected[32] = {};
        for (const char16_t *entry : {u"TEXT_0", u"TEXT_1999", u"TEXT_2000"}) {
            EXPECT_EQ(plain.Read(u"TEXTS", entry, u"none", expected, 32),
                      sourced.Read(u"TEXTS", entry, u"none", got, 32));
            EXPECT_EQ(std::u16string(expected), std::u16string(got));
        }
        const long tables = Counted::live;
        // The bytes, the entries and their slots; the two sections need little.
        EXPECT_EQ(GetParam() ? 0 : 3, tables);
        const std::size_t begin = file.find("text 7\n") + 5;
        std::string after = file;
        after.replace(begin, 1, "seventy");
        Bytes changed(after, &kCounted);
        ProfileIndex moved;
        ASSERT_TRUE(sourced.TakeValueChanged(changed, {begin, begin + 1, begin + 7}, moved));
        ASSERT_EQ(12u, moved.Read(u"TEXTS", u"TEXT_7", nullptr, got, 32));
        EXPECT_EQ(u"text seventy", std::u16string(got));
        ASSERT_EQ(9u, moved.Read(u"TEXTS", u"TEXT_1999", nullptr, got, 32));
        EXPECT_EQ(u"text 1999", std::u16string(got));
        EXPECT_EQ(after, moved.bytes());
    }
}

INSTANTIATE_TEST_SUITE_P(Source, BufferTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &each) {
                             return each.param ? "Dry" : "Giving";
                         });

} // namespace
} // namespace pelmor::profile
