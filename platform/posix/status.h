// Errors as values inside the POSIX file services: the reason a call failed
// is taken where it failed and handed back, so that a clean-up made on the
// way out (removing a temporary file, letting a lock go) cannot change it.
// Only the services' boundary (platform.h) turns it into a thread's last
// error, as Windows keeps one.
#ifndef PELMOR_POSIX_STATUS_H
#define PELMOR_POSIX_STATUS_H

#include <cerrno>

namespace pelmor::platform::posix {

// Success, or the errno value of what failed.
class [[nodiscard]] Status {
  public:
    constexpr Status() = default;
    static constexpr Status Error(int error) { return Status(error); }
    // The reason of the call that has just failed; EIO should it have left
    // none, so that a failure never reads as success.
    static Status OfLastCall() { return Status(errno != 0 ? errno : EIO); }

    constexpr bool ok() const { return error_ == 0; }
    constexpr int error() const { return error_; }

  private:
    constexpr explicit Status(int error) : error_(error) {}
    int error_ = 0;
};

// How a step of a write ended: Go on to the next, Done (the step or the
// write is complete, or needs nothing), Again (the file changed under the
// write, which starts over), CannotKeep (the safer way is closed to this
// write, which goes on the lesser one: in place when a new file cannot carry
// the old one's metadata, without a journal when the journal's name is held
// by what this user may not remove) or Failed.
enum class Step { Go, Done, Again, CannotKeep, Failed };

// A step's end, with the reason when it failed. Made from Step::Failed, it
// takes the reason of the call that has just failed, there and then.
class [[nodiscard]] Progress {
  public:
    // NOLINTNEXTLINE(google-explicit-constructor): a step is its own progress.
    Progress(Step step)
        : step_(step), status_(step == Step::Failed ? Status::OfLastCall() : Status()) {}
    // NOLINTNEXTLINE(google-explicit-constructor): a failure is a failed step.
    Progress(Status failure) : step_(failure.ok() ? Step::Done : Step::Failed), status_(failure) {}

    Step step() const { return step_; }
    Status status() const { return status_; }
    bool operator==(Step step) const { return step_ == step; }
    bool operator!=(Step step) const { return step_ != step; }

  private:
    Step step_;
    Status status_;
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_STATUS_H
