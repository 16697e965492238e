// The key of the names' hash, which a file cannot foresee.
#ifndef PELMOR_POSIX_HASH_KEY_H
#define PELMOR_POSIX_HASH_KEY_H

#include "profile/index.h"

namespace pelmor::platform {

// The key the names of every parse are hashed under, drawn from the kernel
// once per process; where it has no random bytes to give, from the time and
// addresses, which a file cannot foresee either.
profile::HashKey DrawHashKey();

} // namespace pelmor::platform

#endif // PELMOR_POSIX_HASH_KEY_H
