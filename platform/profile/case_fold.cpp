// FoldCase beyond ASCII: the generated runs of case_table.h, searched within
// the 256-unit page of the unit. Most pages hold no run or a handful, so a
// unit costs one or a few steps; Latin Extended-B, the busiest, about six.
#include "profile/case_fold.h"

#include "profile/case_table.h"

#include <array>
#include <cstddef>

namespace pelmor::profile {
namespace {

constexpr std::size_t kRunCount = sizeof kCaseRuns / sizeof kCaseRuns[0];

// The search below finds the last run that starts at or before a unit, which
// is the right one only if the runs are sorted and no run starts inside an
// earlier one's span. A table that breaks this fails the build.
constexpr bool RunsAreOrdered() {
    for (std::size_t i = 0; i < kRunCount; ++i) {
        const CaseRun &run = kCaseRuns[i];
        if (run.stride == 0 || run.first > run.last || (run.last - run.first) % run.stride != 0)
            return false;
        if (i + 1 < kRunCount && run.last >= kCaseRuns[i + 1].first)
            return false;
    }
    return true;
}
static_assert(RunsAreOrdered(), "case_table.h: runs unsorted or overlapping");

// For each page, the first run that ends on it or after it; entry 256 is the
// end of the table. The runs of page p are then those from kPages[p] up to
// kPages[p + 1], and that one too when it starts on p and ends on a later page.
constexpr std::array<std::uint16_t, 257> MakePages() {
    std::array<std::uint16_t, 257> pages{};
    std::size_t run = 0;
    for (std::size_t page = 0; page < pages.size(); ++page) {
        while (run < kRunCount && kCaseRuns[run].last < page * 256)
            ++run;
        pages[page] = static_cast<std::uint16_t>(run);
    }
    return pages;
}
constexpr std::array<std::uint16_t, 257> kPages = MakePages();

} // namespace

char16_t FoldCaseBeyondAscii(char16_t unit) {
    const std::size_t page = unit >> 8;
    std::size_t low = kPages[page];
    std::size_t high = kPages[page + 1] < kRunCount ? kPages[page + 1] + 1u : kRunCount;
    if (low == high)
        return unit;
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        if (kCaseRuns[middle].first <= unit)
            low = middle;
        else
            high = middle;
    }
    const CaseRun &run = kCaseRuns[low];
    if (unit < run.first || unit > run.last || (unit - run.first) % run.stride != 0)
        return unit;
    return static_cast<char16_t>(unit + run.delta);
}

} // namespace pelmor::profile
