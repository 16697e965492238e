// FoldCase beyond ASCII: a binary search over the generated runs of
// case_table.h, about eight steps for a unit of the BMP.
#include "profile/case_fold.h"

#include "profile/case_table.h"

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

} // namespace

char16_t FoldCaseBeyondAscii(char16_t unit) {
    std::size_t low = 0, high = kRunCount;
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
