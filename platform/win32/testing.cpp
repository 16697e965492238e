// The test seams of the Windows platform layer. Only the builds that run the
// test suite compile this file, so the shipped DLL imports nothing for it.
#include "testing.h"
#include "kernel32.h"
#include "seam.h"

namespace pelmor::platform::testing {

void FailNthAllocation(unsigned n) {
    __atomic_store_n(&win32::seam::g_allocationsUntilFailure, n, __ATOMIC_SEQ_CST);
}

long LiveBlocks() {
    return __atomic_load_n(&win32::seam::g_liveBlocks, __ATOMIC_SEQ_CST);
}

unsigned long BlockBytes(const void *block) {
    return static_cast<unsigned long>(LocalSize(const_cast<void *>(block)));
}

} // namespace pelmor::platform::testing
