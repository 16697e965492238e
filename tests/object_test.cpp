/*
 * Pins down what a caller of CPelmor can observe: its memory layout, its zeroed start, its two
 * path setters and its copy assignment. The buffers are mostly compared as raw memory over their
 * full length, so units behind a terminator count as much as the string before it. The setter test
 * relies on assignment itself, since it takes its snapshot of the object that way.
 */
#include "pelmor.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace pelmor {
namespace {

using test::P;
using test::Repeat;
using test::T;
using test::Text;

bool AllZero(const PelmorChar *buffer, std::size_t cch) {
    for (std::size_t i = 0; i < cch; ++i) {
        if (buffer[i] != 0)
            return false;
    }
    return true;
}

TEST(Object, LayoutIsThatOfTheInterface) {
    EXPECT_EQ(2u, sizeof(PelmorChar));
    // The offsets follow from two buffers of 260 two-byte units: 260 * 2 = 520, and twice that
    // puts the pointer at 1040.
    EXPECT_EQ(0u, offsetof(CPelmor, wcResFilePath));
    EXPECT_EQ(520u, offsetof(CPelmor, wcResRelativePath));
    EXPECT_EQ(1040u, offsetof(CPelmor, pLastResult));
    EXPECT_EQ(1040u + sizeof(void *), sizeof(CPelmor));
}

TEST(Object, ConstructedInDirtyStorageIsAllZero) {
    alignas(CPelmor) unsigned char storage[sizeof(CPelmor)];
    std::memset(storage, 0xA5, sizeof storage);
    // Without parentheses after the type, nothing zeroes the storage before construction, so a
    // member that construction skipped would still show the 0xA5 fill.
    auto *object = new (storage) CPelmor;
    EXPECT_TRUE(AllZero(object->wcResFilePath, PELMOR_MAX_PATH));
    EXPECT_TRUE(AllZero(object->wcResRelativePath, PELMOR_MAX_PATH));
    EXPECT_EQ(nullptr, object->pLastResult);
    object->ReleaseString(nullptr); // nothing to release: must do nothing
    EXPECT_EQ(nullptr, object->pLastResult);
}

using Setter = int (CPelmor::*)(PelmorChar *);

// Passing the negated flag yields the buffer the setter under test must not touch.
PelmorChar *Own(CPelmor &o, bool file) {
    return file ? o.wcResFilePath : o.wcResRelativePath;
}

TEST(Object, SettersStoreWholePathsOrNothing) {
    struct Case {
        const char *name;
        bool isNull;
        std::size_t length;
        int expected;
    };
    // A path needs one unit for its terminator, so 259 units fill the 260-unit buffer exactly and
    // 260 are refused. An empty path is accepted, whereas null is refused.
    const Case cases[] = {
        {"null", true, 0, 0},         {"empty", false, 0, 1},       {"259 units", false, 259, 1},
        {"260 units", false, 260, 0}, {"300 units", false, 300, 0},
    };
    const Text previous = T("previous/path/value.ini");
    for (const bool file : {true, false}) {
        const Setter set =
            file ? Setter(&CPelmor::SetResFilePath) : Setter(&CPelmor::SetResRelativePath);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(file ? "SetResFilePath " : "SetResRelativePath ") + c.name);
            CPelmor object;
            Text old = previous;
            ASSERT_EQ(1, (object.*set)(P(old)));
            // Only the address matters: it is compared later and not dereferenced here, which
            // shows that a setter leaves the slot alone.
            PelmorChar *const sentinel = reinterpret_cast<PelmorChar *>(&object);
            object.pLastResult = sentinel;
            CPelmor before;
            before = object;

            Text input = Repeat(c.length);
            const int result = (object.*set)(c.isNull ? nullptr : P(input));
            EXPECT_EQ(c.expected, result);

            const PelmorChar *own = Own(object, file);
            if (c.expected == 1) {
                EXPECT_EQ(input, Text(own));
                // Behind the new terminator the old units remain.
                for (std::size_t i = c.length + 1; i < previous.size(); ++i)
                    EXPECT_EQ(previous[i], own[i]);
            } else {
                EXPECT_EQ(0,
                          std::memcmp(Own(before, file), own, sizeof(PelmorChar) * PELMOR_MAX_PATH))
                    << "a refused path must leave the buffer as it was";
            }
            EXPECT_EQ(0, std::memcmp(Own(before, !file), Own(object, !file),
                                     sizeof(PelmorChar) * PELMOR_MAX_PATH));
            EXPECT_EQ(sentinel, object.pLastResult);
        }
    }
}

TEST(Object, CopyAssignmentCopiesEveryUnitAndTheSlot) {
    CPelmor source;
    Text longPath = Repeat(200);
    Text shortPath = T("res/en.ini");
    Text base = T("skin/");
    ASSERT_EQ(1, source.SetResFilePath(P(longPath)));
    // The short path ends at unit 10, so units 11 to 199 still hold the long one; a copy that
    // stopped at the terminator would fail the comparison below.
    ASSERT_EQ(1, source.SetResFilePath(P(shortPath))); // leaves units behind the terminator
    ASSERT_EQ(1, source.SetResRelativePath(P(base)));
    PelmorChar block[4] = {'x', 0, 0, 0};
    source.pLastResult = block;

    CPelmor target;
    Text other = T("other");
    target.SetResFilePath(P(other));
    target = source;
    EXPECT_EQ(0, std::memcmp(&source, &target, 1040));
    // The pointer itself is copied, so both objects now refer to the same block.
    EXPECT_EQ(block, target.pLastResult);

    CPelmor &self = target;
    target = self;
    EXPECT_EQ(0, std::memcmp(&source, &target, 1040));
    EXPECT_EQ(block, target.pLastResult);
}

} // namespace
} // namespace pelmor
