// Many writers of one file at once, each its own keys: as long as the lock
// changes hands, no write fails, however long each one waits in all. This is
// a short load with a short bound on the wait; scripts/write_load.sh runs the
// full one (8 processes of 4 threads for 12 s on a 4 MB file, the usual
// bound) through PELMOR_WRITE_LOAD and prints its figures.
#include "platform.h"
#include "support/files.h"
#include "support/profile_calls.h"
#include "support/temp_dir.h"
#include "testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace pelmor {
namespace {

using test::TempDir;
using test::WriteFile;

// The load: processes, threads, milliseconds and the file's size in bytes.
struct Load {
    int processes = 4;
    int threads = 4;
    int milliseconds = 1000;
    std::size_t bytes = std::size_t{256} * 1024;
    bool full = false; // given by PELMOR_WRITE_LOAD: the usual bound, figures printed
};

// Read before any writer starts, while the test has one thread.
Load LoadToRun() {
    Load load;
    const char *given = std::getenv("PELMOR_WRITE_LOAD"); // NOLINT(concurrency-mt-unsafe)
    if (given == nullptr)
        return load;
    char *at = nullptr;
    const long processes = std::strtol(given, &at, 10);
    const long threads = std::strtol(at, &at, 10);
    const long milliseconds = std::strtol(at, &at, 10);
    const unsigned long bytes = std::strtoul(at, &at, 10);
    if (processes <= 0 || threads <= 0 || milliseconds <= 0 || bytes == 0)
        return load;
    load = {static_cast<int>(processes), static_cast<int>(threads), static_cast<int>(milliseconds),
            bytes, true};
    return load;
}

// Runs the load's writers of path, each writing its own key again and again;
// a process exits with the number of its failed writes (at most 255), and
// the last value of each key is checked.
int FailedWrites(const std::string &path, const Load &load) {
    const int processes = load.processes, threads = load.threads, milliseconds = load.milliseconds;
    std::vector<pid_t> children;
    for (int process = 0; process < processes; ++process) {
        const pid_t child = fork();
        if (child == 0) {
            std::atomic<int> failed{0};
            std::vector<std::thread> writers;
            writers.reserve(static_cast<std::size_t>(threads));
            const auto ends =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            for (int thread = 0; thread < threads; ++thread) {
                writers.emplace_back([&, thread] {
                    const std::string key =
                        "k" + std::to_string(process) + "_" + std::to_string(thread);
                    int n = 0;
                    while (std::chrono::steady_clock::now() < ends) {
                        if (test::Write("s", key, std::to_string(++n), path) != 1)
                            failed.fetch_add(1);
                    }
                    // The last value written must be the one read.
                    if (test::Read("s", key, path) != std::to_string(n))
                        failed.fetch_add(1);
                    if (load.full)
                        std::fprintf(stderr, "writer %s: %d writes\n", key.c_str(), n);
                });
            }
            for (std::thread &writer : writers)
                writer.join();
            _exit(failed.load() > 255 ? 255 : failed.load());
        }
        children.push_back(child);
    }
    int failed = 0;
    for (const pid_t child : children) {
        int status = 0;
        if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return -1;
        failed += WEXITSTATUS(status);
    }
    return failed;
}

TEST(WriteLoad, NoWriteFailsWhileTheLockChangesHands) {
    if (test::UnderValgrind())
        GTEST_SKIP() << "many writers against a bounded wait: valgrind runs one thread at a time";
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place, a file of two names" : "by rename");
        const TempDir dir;
        const std::string path = dir / "load.ini";
        // Large enough that each write takes a while, so that waiters queue
        // past the bound set below.
        const Load load = LoadToRun();
        std::string content = "[s]\n";
        for (int line = 0; content.size() < load.bytes; ++line)
            content += "filler" + std::to_string(line) + "=" + std::string(40, 'x') + "\n";
        WriteFile(path, content);
        if (inPlace) {
            ASSERT_EQ(0, link(path.c_str(), (dir / "second.ini").c_str()));
        }
        // A bound of a few writes' time: waiters queue past it, while a
        // machine busy with other tests still gives every holder a turn
        // within it (at 50 ms, a holder descheduled that long counted as
        // one making no progress).
        platform::testing::SetLockTimeout(load.full ? 0 : 150);
        EXPECT_EQ(0, FailedWrites(path, load));
        platform::testing::SetLockTimeout(0);
    }
}

} // namespace
} // namespace pelmor
