#include "bounded_string.h"
#include "support/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelmor {
namespace {

using test::T;
using test::Text;

constexpr PelmorChar kMarker = 0x2A2A; // shows every unit that was written

enum class Op { Copy, Cat };

struct BoundedCase {
    const char *name;
    Op op;
    std::size_t capacity;
    const char *before; // destination text at the start; nullptr: no terminator at all
    const char *source;
    StrResult expected;
    const char *after;        // destination text afterwards
    std::size_t unitsWritten; // units from the start that may differ from the marker
};

// Runs one case on a marker-filled buffer with room behind the capacity, and
// checks the answer, the text and that nothing else was written.
void RunCase(const BoundedCase &c) {
    SCOPED_TRACE(c.name);
    std::vector<PelmorChar> buffer(c.capacity + 8, kMarker);
    if (c.before != nullptr) {
        const Text before = T(c.before);
        std::copy(before.begin(), before.end(), buffer.begin());
        buffer[before.size()] = 0;
    }
    const std::vector<PelmorChar> original = buffer;
    const Text source = T(c.source);
    const StrResult result = c.op == Op::Copy
                                 ? StringCchCopyW(buffer.data(), c.capacity, source.c_str())
                                 : StringCchCatW(buffer.data(), c.capacity, source.c_str());
    EXPECT_EQ(c.expected, result);
    if (c.after != nullptr) {
        EXPECT_EQ(c.after, test::U8(buffer.data()));
    }
    for (std::size_t i = c.unitsWritten; i < buffer.size(); ++i)
        EXPECT_EQ(original[i], buffer[i]) << "unit " << i << " was written";
}

TEST(BoundedString, WorkedCasesAtCapacityFour) {
    const BoundedCase cases[] = {
        {"copy empty", Op::Copy, 4, nullptr, "", S_OK, "", 1},
        {"copy 2", Op::Copy, 4, nullptr, "ab", S_OK, "ab", 3},
        {"copy 3", Op::Copy, 4, nullptr, "abc", S_OK, "abc", 4},
        {"copy 4", Op::Copy, 4, nullptr, "abcd", STRSAFE_E_INSUFFICIENT_BUFFER, "abc", 4},
        {"copy 9", Op::Copy, 4, nullptr, "abcdefghi", STRSAFE_E_INSUFFICIENT_BUFFER, "abc", 4},
        {"cat 1+2", Op::Cat, 4, "x", "ab", S_OK, "xab", 4},
        {"cat 2+2", Op::Cat, 4, "xy", "ab", STRSAFE_E_INSUFFICIENT_BUFFER, "xya", 4},
        {"cat full+1", Op::Cat, 4, "xyz", "a", STRSAFE_E_INSUFFICIENT_BUFFER, "xyz", 4},
        {"cat full+empty", Op::Cat, 4, "xyz", "", S_OK, "xyz", 4},
        {"cat unterminated", Op::Cat, 4, nullptr, "a", E_INVALIDARG, nullptr, 0},
        {"copy capacity 0", Op::Copy, 0, nullptr, "a", E_INVALIDARG, nullptr, 0},
        {"cat capacity 0", Op::Cat, 0, "", "a", E_INVALIDARG, nullptr, 0},
    };
    for (const BoundedCase &c : cases)
        RunCase(c);
}

TEST(BoundedString, PathBoundariesAtCapacity260) {
    const std::string s259(259, 'p');
    const std::string s260(260, 'p');
    const std::string s100(100, 'd');
    const std::string s159(159, 'p');
    const std::string s160(160, 'p');
    const std::string joined259 = s100 + s159;
    const BoundedCase cases[] = {
        {"copy 259", Op::Copy, 260, nullptr, s259.c_str(), S_OK, s259.c_str(), 260},
        {"copy 260", Op::Copy, 260, nullptr, s260.c_str(), STRSAFE_E_INSUFFICIENT_BUFFER,
         s259.c_str(), 260},
        {"cat to 259", Op::Cat, 260, s100.c_str(), s159.c_str(), S_OK, joined259.c_str(), 260},
        {"cat to 260", Op::Cat, 260, s100.c_str(), s160.c_str(), STRSAFE_E_INSUFFICIENT_BUFFER,
         joined259.c_str(), 260},
    };
    for (const BoundedCase &c : cases)
        RunCase(c);
}

TEST(BoundedString, CapacityAboveMaximumIsRefusedUntouched) {
    // Only the first units are real: a refused call must not look further,
    // and an accepted one stops at the source's terminator.
    std::vector<PelmorChar> buffer(8, kMarker);
    const Text source = T("abc");
    EXPECT_EQ(E_INVALIDARG, StringCchCopyW(buffer.data(), STRSAFE_MAX_CCH + 1, source.c_str()));
    EXPECT_EQ(E_INVALIDARG, StringCchCatW(buffer.data(), STRSAFE_MAX_CCH + 1, source.c_str()));
    EXPECT_EQ(std::vector<PelmorChar>(8, kMarker), buffer);

    EXPECT_EQ(S_OK, StringCchCopyW(buffer.data(), STRSAFE_MAX_CCH, source.c_str()));
    EXPECT_EQ("abc", test::U8(buffer.data()));
    EXPECT_EQ(S_OK, StringCchCatW(buffer.data(), STRSAFE_MAX_CCH, source.c_str()));
    EXPECT_EQ("abcabc", test::U8(buffer.data()));
}

} // namespace
} // namespace pelmor
