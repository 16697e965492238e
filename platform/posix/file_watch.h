// Freshness of a cached file without a walk of its path (Linux, inotify): a
// watch on the file and on every folder of its path, asked without waiting
// through the calling thread's epoll set. The kernel queues an event within
// the call that changes the file, renames or replaces it or moves a folder on
// its way, so an empty queue proves that nothing of the kind happened since
// the watch was last confirmed.
#ifndef PELMOR_POSIX_FILE_WATCH_H
#define PELMOR_POSIX_FILE_WATCH_H

#include "descriptor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pelmor::platform::posix {

class FileWatch {
  public:
    // Watches the file at path and the folders of its path, or gives null
    // where no watch can be trusted: a path that is not absolute and plain (a
    // link, "." or ".." on its way), a file system whose changes may come
    // from elsewhere without an event (anything but the local ones of
    // file_watch.cpp: network, FUSE, overlay...), or no watch to be had (no
    // descriptor, the user's instances or watches used up).
    //
    // reused, when not negative, is the descriptor of the watch this one
    // replaces (see Surrender), which it takes: the kernel lets go of a live
    // watch only after a grace period of its own, tens of milliseconds, so
    // marks on the same folders and file are kept rather than made anew.
    static std::shared_ptr<FileWatch> Start(const std::string &path, int reused = -1);

    FileWatch(int fd, std::uint64_t serial) : fd_(fd), serial_(serial) {}
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;
    // Leaves the descriptor to CloseReleased: closing a descriptor with live
    // watches waits for the kernel's grace period, and a watch often goes
    // with its entry under the cache's locks.
    ~FileWatch();

    // Closes the descriptors of the watches gone; called with no lock held,
    // by whatever dropped an entry, before it returns.
    static void CloseReleased();
    // Around fork: the list of descriptors to close is whole in the child,
    // which closes them at once (its copies only).
    static void LockReleasedBeforeFork();
    static void UnlockReleasedInParent();
    static void CloseReleasedInChild();

    // True when nothing can have changed since the last confirmation. When
    // false, since is what to pass to Confirm once a stat taken after this
    // call has shown the cached content current.
    bool Quiet(std::uint64_t &since);
    void Confirm(std::uint64_t since);
    // For content read after Start: nothing has happened since then that
    // the queue would not hold.
    void ConfirmFromStart() { Confirm(0); }

    // Gives up the descriptor, for the watch that replaces this one; this one
    // answers no more. Only while no reader can ask it (the files' lock held
    // alone).
    int Surrender();
    bool HoldsDescriptor() const { return fd_.Get() >= 0; }

    // In a child of fork: the descriptor shares the parent's queue, and an
    // event read here would be lost to the parent. The child lets go of it
    // unread, and the watch answers no more.
    void Abandon();

    // Each thread asks the watches through an epoll set of its own, made at
    // its first read of a watched file and closed when it ends. In a child
    // of fork, the forking thread's set is the parent's, and goes.
    static void DropThreadWaitSetAfterFork();
    // Whether this thread holds its set (a descriptor), for the tests.
    static bool ThreadHoldsWaitSet();

    // Where the watch's folder names are kept, for the events that name them.
    struct Folder {
        int watch;
        std::string child; // the next name on the path
    };

  private:
    // Reads every queued event; a structural one (a folder of the path
    // moved or replaced, events lost) spends the watch for good.
    void Drain();
    bool Relevant(int watch, const char *name, std::uint32_t mask) const;

    Descriptor fd_;
    // What tells this watch apart in the threads' sets from any other, even
    // one given the same descriptor number once this one is closed.
    std::uint64_t serial_;
    int fileWatch_ = -1;
    std::vector<Folder> folders_;
    std::mutex draining_;
    // Odd while a drain is under way; each drain adds two.
    std::atomic<std::uint64_t> drains_{0};
    // One more than the drain count that a stat last confirmed; 0: none.
    std::atomic<std::uint64_t> confirmed_{0};
    std::atomic<bool> spent_{false};
};

} // namespace pelmor::platform::posix

#endif // PELMOR_POSIX_FILE_WATCH_H
