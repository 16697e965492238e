// Every system call of a read made to fail in turn: the read returns null and
// leaks neither a descriptor nor a block.
#include "pelmor.h"
#include "support/files.h"
#include "support/text.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pelmor {
namespace {

using platform::testing::FailedSyscall;
using platform::testing::FailNthSyscall;
using test::ListDir;
using test::P;
using test::T;
using test::TempDir;
using test::Text;
using test::WriteFile;

std::size_t OpenDescriptors() {
    return ListDir("/proc/self/fd").size();
}

TEST(SyscallFaults, EachFailingCallOfAReadGivesNull) {
    TempDir dir;
    const std::string path = dir / "res.ini";
    CPelmor object;
    Text file = T(path), table = T("TEXTS"), key = T("K");
    ASSERT_EQ(1, object.SetResFilePath(P(file)));
    const long blocks = platform::testing::LiveBlocks();
    for (unsigned n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " fails");
        // A new file each time, so the read cannot come from the cache.
        WriteFile(path, "[TEXTS]\nK=" + std::to_string(n) + "\n");
        const std::size_t descriptors = OpenDescriptors();
        FailNthSyscall(n, EIO);
        PelmorChar *result = object.LoadStringW(P(table), P(key));
        const char *failed = FailedSyscall();
        FailNthSyscall(0, 0);
        EXPECT_EQ(descriptors, OpenDescriptors()) << "a descriptor leaked";
        if (failed == nullptr) {
            ASSERT_NE(nullptr, result);
            EXPECT_EQ(T(std::to_string(n)), Text(result));
            object.ReleaseString(result);
            ASSERT_GT(n, 3u) << "a read makes more calls than that";
            break;
        }
        SCOPED_TRACE(std::string("the failed call: ") + failed);
        if (result != nullptr) {
            // Closing the file after it was read whole changes nothing.
            EXPECT_STREQ("close", failed);
            object.ReleaseString(result);
        }
        EXPECT_EQ(blocks, platform::testing::LiveBlocks()) << "a block leaked";
        ASSERT_LT(n, 100u) << "the read never succeeds";
    }
}

} // namespace
} // namespace pelmor
