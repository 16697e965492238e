// The path of a file as the operating system takes it.
#ifndef PELMOR_POSIX_UTF8_PATH_H
#define PELMOR_POSIX_UTF8_PATH_H

#include "pelmor.h"

#include <string>

namespace pelmor::platform {

// The UTF-8 form of a UTF-16 path, as the operating system takes it. False
// for null, empty, or a path holding a lone surrogate, which names no file.
bool Utf8Path(const PelmorChar *path, std::string &out);

} // namespace pelmor::platform

#endif // PELMOR_POSIX_UTF8_PATH_H
