#pragma once
// One copy of the program per user: a lock file held for the life of the
// process in a directory only this user can write. The lock goes with the
// process, so a crash never leaves a stale marker behind.
#include <filesystem>

#include "platform/result.h"

namespace tess::gui {

// $XDG_RUNTIME_DIR when it is a private directory of this user, else the
// user's private working directory (or why that cannot be had).
Result<std::filesystem::path> instanceLockDirectory();

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const std::filesystem::path& directory);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another process (or another lock object) holds it.
    [[nodiscard]] bool acquired() const { return acquired_; }

private:
    int fd_ = -1;
    bool acquired_ = false;
};

}  // namespace tess::gui
