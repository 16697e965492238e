// Changing a file's content safely, under a lock that every writer takes.
// Where the new file can carry all of the old one's metadata, the new bytes
// go to a temporary file beside it, which is flushed and renamed over it, so
// that readers see either the old file or the new one. Where it cannot
// (another user's file, a file with several names, a mounted file), the file
// is overwritten in place, its old content first saved to a journal beside it,
// so that a crash at any moment still leaves the old content or the new.
#ifndef PELMOR_POSIX_FILE_REPLACE_H
#define PELMOR_POSIX_FILE_REPLACE_H

#include "status.h"
#include "write_types.h"

#include <string>

namespace pelmor::platform::posix {

// Runs edit on the content of the file at path while holding the file's
// write lock, and puts the edited bytes in the file. The path is opened as
// any program would open it, so the kernel follows links, with its
// protections. Owner, group, mode, ACLs and extended attributes stay as they
// were; a missing file is created. Succeeds when the file holds the edited
// content (or edit said Unchanged; written is then left empty), and fails
// when the file was left exactly as it was: refused, no access, another
// writer's lock held longer than the wait limit (wait_limit.h), or a failed call
// (the status tells which).
Status EditFile(const std::string &path, EditFunction edit, Written *written);

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_FILE_REPLACE_H
