/*
 * Holds the wait bound in one atomic, which tests may change while other threads read it.
 */
#include "wait_limit.h"
#include "testing.h"

#include <atomic>

namespace pelmor::platform::posix {
namespace {

std::atomic<unsigned> g_waitLimit{kLockTimeoutMilliseconds};

} // namespace

unsigned WaitLimitMilliseconds() {
    return g_waitLimit.load();
}

} // namespace pelmor::platform::posix

namespace pelmor::platform::testing {

void SetLockTimeout(unsigned milliseconds) {
    // Passing 0 restores the default, 2000 ms.
    posix::g_waitLimit.store(milliseconds != 0 ? milliseconds : posix::kLockTimeoutMilliseconds);
}

} // namespace pelmor::platform::testing
