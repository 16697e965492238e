// The pelmor tool with one system call of the POSIX file services made to
// fail, for the failures that a test cannot bring about for real without
// root (a full disk). "pelmor_fault_tool NAME ERRNO ARGS..." fails the first
// call of NAME (platform/testing.h) with ERRNO, then runs "pelmor ARGS...".
#include "commands/dispatch.h"
#include "testing.h"

#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc < 3)
        return 126;
    const std::string name = argv[1];
    char *end = nullptr;
    const long error = std::strtol(argv[2], &end, 10);
    if (end == argv[2] || *end != 0)
        return 126;
    // name outlives the run, to whose end the fault may be consulted.
    pelmor::platform::testing::FailNthSyscall(1, static_cast<int>(error), name.c_str());
    argv[2] = argv[0];
    return pelmor::tool::Main(argc - 2, argv + 2);
}
