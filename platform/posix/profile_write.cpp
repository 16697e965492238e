// Placeholder until the profile-file writer lands: every write fails.
#include "platform.h"

namespace pelmor::platform {

int WriteProfileString(const PelmorChar *, const PelmorChar *, const PelmorChar *,
                       const PelmorChar *) {
    return 0;
}

} // namespace pelmor::platform
