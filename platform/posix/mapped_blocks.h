// The large blocks of the file services, mapped apart from the host's heap.
#ifndef PELMOR_POSIX_MAPPED_BLOCKS_H
#define PELMOR_POSIX_MAPPED_BLOCKS_H

#include "profile/buffer.h"

namespace pelmor::platform::posix {

// Where the file services take their large blocks from (memory.cpp): a
// file's bytes, and the tables of its parse.
const profile::BlockSource *MappedBlocks();

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_MAPPED_BLOCKS_H
