#include "file_times.h"

#include <atomic>

namespace pelmor::platform::posix {
namespace {

// The test seam's tick; 0 leaves the times as the kernel gives them.
std::atomic<std::int64_t> g_stampTick{0};

} // namespace

timespec SeenFileTime(timespec time) {
    const std::int64_t tick = g_stampTick.load(std::memory_order_relaxed);
    if (tick <= 0)
        return time;
    const std::int64_t ns =
        (static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec) / tick * tick;
    time.tv_sec = static_cast<time_t>(ns / 1000000000);
    time.tv_nsec = static_cast<long>(ns % 1000000000);
    return time;
}

} // namespace pelmor::platform::posix

namespace pelmor::platform::testing {

void CoarsenProfileStamps(std::int64_t tickNanoseconds) {
    posix::g_stampTick.store(tickNanoseconds);
}

} // namespace pelmor::platform::testing
