#include "commands.h"

namespace pelmor::tool {

int RunCheck(const Arguments &) {
    Fail("check: not yet");
    return kExitUsage;
}

} // namespace pelmor::tool
