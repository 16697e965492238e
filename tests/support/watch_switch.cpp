// Lets ctest run a suite twice: as a host runs it, with the reader watching
// the files it keeps, and with PELMOR_TEST_WATCH=off, on a stat at every read
// as where no watch can be had.
#include "profile_cache.h"

#include <cstdlib>
#include <cstring>

namespace {

const bool g_watchSwitched = [] {
    const char *setting = std::getenv("PELMOR_TEST_WATCH"); // NOLINT(concurrency-mt-unsafe)
    const bool off = setting != nullptr && std::strcmp(setting, "off") == 0;
    pelmor::platform::testing::WatchProfileFiles(!off);
    return off;
}();

} // namespace
