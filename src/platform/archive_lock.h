#pragma once
// The exclusive lock a process holds on an archive while it means to change
// it: from before it reads the catalogue it will merge until its rebuilt
// archive is in place. Readers take no lock; the rename of a save keeps what
// they read consistent.
//
// The lock is flock(2) on a lock file beside the archive, ".<name>.lock",
// never on the archive itself: anyone who may read the archive could lock
// that and keep its writers waiting for ever. Making the lock file needs write
// permission to the archive's folder, and it carries write permission (and no
// read permission) for exactly those the archive's own mode lets write it, so
// a user who may only read the archive can neither make nor open it.
//
// The lock file stays in place while the lock is held, through the saves that
// rename rebuilt archives over the archive, and is removed when the lock is
// let go. A process that was waiting on a lock file that has since been
// removed (or replaced) finds, once it gets the lock, that the name no longer
// leads to the file it locked, and starts again.
#include <filesystem>
#include <functional>

#include "platform/leftovers.h"
#include "platform/output_place.h"
#include "platform/result.h"

namespace tess {

enum class LockWait { Wait, NoWait };

class ArchiveLock {
public:
    ArchiveLock() = default;
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;
    ~ArchiveLock() { release(); }

    // Locks the archive at `archive` (which need not exist yet) against other
    // writers. With Wait, `onWaiting` is called once when another process
    // holds the lock, then the call blocks until it is free; with NoWait the
    // result is a Busy error. Any other failure is an Io error naming the
    // lock file (EPERM: a lock file of another user in a shared folder). Any
    // lock held before is released first.
    Result<void> acquire(const std::filesystem::path& archive, LockWait wait,
                         const std::function<void()>& onWaiting = {});
    [[nodiscard]] bool held() const { return fd_.valid(); }
    // True while held() for the archive at `archive`.
    [[nodiscard]] bool stillAt(const std::filesystem::path& archive) const;
    // The lock file, while held().
    [[nodiscard]] const std::filesystem::path& lockFile() const { return lockFile_; }
    // The lock file of the archive at `archive` (beside the file a symbolic
    // link leads to).
    static std::filesystem::path lockFileOf(const std::filesystem::path& archive);

    // Removes the lock file (when it is still the one locked and looks as this
    // program makes them: empty, readable by nobody) and lets go.
    void release();

private:
    UniqueFd fd_;
    std::filesystem::path archive_;
    std::filesystem::path lockFile_;
    RecordedFile record_;  // when this lock made the lock file
};

}  // namespace tess
