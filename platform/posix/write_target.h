// The file that a write changes, as the kernel opened it.
#ifndef PELMOR_POSIX_WRITE_TARGET_H
#define PELMOR_POSIX_WRITE_TARGET_H

#include "descriptor.h"

#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// The file a write changes, as the kernel opened it.
struct Target {
    Descriptor file;
    struct stat status {};
    Descriptor directory;
    std::string directoryPath;
    std::string name;     // in directory
    bool named = false;   // directory/name leads to the file: a rename can replace it
    bool created = false; // this write created it, empty
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WRITE_TARGET_H
