// The bound on every wait of a reader or writer for another one.
#ifndef PELMOR_POSIX_WAIT_LIMIT_H
#define PELMOR_POSIX_WAIT_LIMIT_H

namespace pelmor::platform::posix {

// How long a writer waits for another writer's lock, and a reader for a
// journal it may not read, before giving up: a stopped or hostile holder costs this
// much and no more.
constexpr unsigned kLockTimeoutMilliseconds = 2000;

// The bound in force: kLockTimeoutMilliseconds, or what tests set
// (testing::SetLockTimeout).
unsigned WaitLimitMilliseconds();

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_WAIT_LIMIT_H
