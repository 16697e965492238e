// How a reader, which takes no lock, tells that an in-place write met its
// read.
#ifndef PELMOR_POSIX_READ_CHECK_H
#define PELMOR_POSIX_READ_CHECK_H

#include <string>

#include <sys/stat.h>

namespace pelmor::platform::posix {

// Where a reader takes the content of a file from.
enum class ReadSource {
    File,       // read the file
    Journal,    // an in-place write is under way or was interrupted: the content is given
    Busy,       // the file may be half-written and its journal cannot be read yet
    Unreadable, // a call failed
};

// What a reader checks, without any lock that would hold writers off, before
// it reads a file and after: a trusted journal beside it. An in-place write
// makes its journal before it touches the file and removes it after, so a
// read that found no journal before and none after, and the file's status
// unchanged, met no write.
class ReadCheck {
  public:
    // Before the read of fd, opened as path, whose status is file. When a
    // journal shows that the file is half-written, content receives its
    // content from before that write.
    ReadSource Before(int fd, const std::string &path, const struct stat &file,
                      std::string &content);

    // After the read: Journal when a journal is there now that was not
    // before (or cannot be told apart), so that the read may have met a
    // write; File when none is.
    ReadSource After(const struct stat &file) const;

  private:
    std::string directory_;
    std::string journal_;
    int fd_ = -1;
    bool seen_ = false; // a trusted file under the journal's name, not obeyed
    struct stat seenStatus_ {};
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_READ_CHECK_H
