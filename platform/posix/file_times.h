// The file times as the POSIX services compare them. A test can make them as
// coarse as those of another file system, where two writes within one tick
// leave equal times; the reader's stamps and the writer's check that its
// write moved the times then both see them so, as they would there.
#ifndef PELMOR_POSIX_FILE_TIMES_H
#define PELMOR_POSIX_FILE_TIMES_H

#include <cstdint>
#include <ctime>

namespace pelmor::platform::posix {

// time as the services see it: rounded down to the test's tick, if any.
timespec SeenFileTime(timespec time);

} // namespace pelmor::platform::posix

namespace pelmor::platform::testing {

// Makes the reader and the writer see every file time rounded down to a
// multiple of tickNanoseconds, as on a file system with coarse timestamps (a
// writer still waits for the next tick only as long as it would for the
// kernel's). 0 restores the real times. A child made by fork() afterwards
// keeps the setting.
void CoarsenProfileStamps(std::int64_t tickNanoseconds);

} // namespace pelmor::platform::testing

#endif // PELMOR_POSIX_FILE_TIMES_H
