// The pelmor tool with one system call of the POSIX file services made to
// fail, for the failures that a test cannot bring about for real without
// root (a full disk): PELMOR_FAIL_SYSCALL="NAME ERRNO" fails the first call
// of NAME (platform/testing.h) with ERRNO, then the tool runs as usual.
#include "commands.h"
#include "testing.h"

#include <cstdlib>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
    if (const char *fault = std::getenv("PELMOR_FAIL_SYSCALL")) {
        std::istringstream words(fault);
        std::string name;
        int error = 0;
        if (!(words >> name >> error))
            return 126;
        // name outlives the run, which the fault may consult to its end.
        pelmor::platform::testing::FailNthSyscall(1, error, name.c_str());
        return pelmor::tool::Main(argc, argv);
    }
    return pelmor::tool::Main(argc, argv);
}
