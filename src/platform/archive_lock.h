#pragma once
// The exclusive lock a process holds on an archive while it means to change
// it: from the moment it reads the catalogue it will merge until its rebuilt
// archive is in place. Readers take no lock; the rename of a save keeps what
// they read consistent.
//
// The lock is flock(2) on the archive file itself. A save replaces that file
// by renaming a new one over the path, so the lock is passed on: the rebuilt
// file is locked before it is renamed into place, and the old file's lock is
// let go only after the rename. A process that was waiting on the old file
// finds, once it gets the lock, that the path now names another file, and
// starts again on that one.
#include <filesystem>
#include <functional>

#include "platform/output_place.h"

namespace tess {

enum class LockWait { Wait, NoWait };

class ArchiveLock {
public:
    enum class Outcome { Locked, Busy, Failed };
    struct Result {
        Outcome outcome = Outcome::Failed;
        int error = 0;         // errno when Failed
        bool created = false;  // the file did not exist and this call made it (empty)
    };

    ArchiveLock() = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ~ArchiveLock() { release(); }

    // Opens the file at `path` (with `create`, makes it empty when missing; an
    // existing file is never truncated) and locks it exclusively. With Wait,
    // `onWaiting` is called once when another process holds the lock, then
    // the call blocks until it is free; with NoWait the result is Busy.
    // Any lock held before is released first.
    Result acquire(const std::filesystem::path& path, LockWait wait, bool create,
                   const std::function<void()>& onWaiting = {});
    [[nodiscard]] bool held() const { return fd_.valid(); }
    // The locked file, open read-only, while held().
    [[nodiscard]] int fd() const { return fd_.get(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // True while held() and `path` still names the locked file.
    [[nodiscard]] bool stillAt(const std::filesystem::path& path) const;

    // Hand-over to the rebuilt archive, open as `replacementFd`, before it is
    // renamed over path(). 0 or the errno (nothing changes then). Without a
    // lock held there is nothing to hand over: 0.
    int prepareHandOver(int replacementFd);
    // After the rename: the lock now rests on the rebuilt archive alone.
    void completeHandOver();
    // The rename did not happen: the prepared lock is dropped.
    void cancelHandOver();

    void release();

private:
    UniqueFd fd_;
    UniqueFd next_;
    std::filesystem::path path_;
};

}  // namespace tess
