// The reader's parse of a whole file, for the entry services (entries.h),
// which read from it what the services of platform.h cannot say.
#ifndef PELMOR_POSIX_PROFILE_VISIT_H
#define PELMOR_POSIX_PROFILE_VISIT_H

#include "function_ref.h"
#include "profile/index.h"

#include <sys/stat.h>

#include <string>

namespace pelmor::platform::posix {

// Hands visit the parse of the regular file at path, whose stat gave status,
// as every read would find it: from the cache when current, else read and
// parsed. False, without a call, when the file could not be read. visit may
// run with the cache locked, so it only reads the index. May throw
// std::bad_alloc.
bool VisitCurrentProfile(const std::string &path, const struct stat &status,
                         FunctionRef<void(const profile::ProfileIndex &)> visit);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_PROFILE_VISIT_H
