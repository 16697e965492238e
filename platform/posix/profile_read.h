// What the POSIX profile read tells besides its result.
#ifndef PELMOR_POSIX_PROFILE_READ_H
#define PELMOR_POSIX_PROFILE_READ_H

namespace pelmor::platform::posix {

// Whether this thread's last profile read found nothing because the memory to
// read and parse the file was not there, rather than because the file holds
// nothing: the service answers 0 either way, as Windows does.
bool LastReadRanOutOfMemory();

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_PROFILE_READ_H
