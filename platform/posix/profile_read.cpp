// Placeholder until the profile-file reader lands: every read is a miss.
#include "platform.h"

namespace pelmor::platform {

std::uint32_t ReadProfileString(const PelmorChar *, const PelmorChar *, const PelmorChar *,
                                PelmorChar *destination, std::uint32_t cchDestination,
                                const PelmorChar *) {
    if (destination != nullptr && cchDestination != 0)
        destination[0] = 0;
    return 0;
}

} // namespace pelmor::platform
