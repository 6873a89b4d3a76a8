#include "platform/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/archive_file.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

bool sameFile(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

int flockRetrying(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

ArchiveLock::Result ArchiveLock::acquire(const fs::path& path, LockWait wait, bool create,
                                         const std::function<void()>& onWaiting) {
    release();
    Result result;
    bool told = false;
    bool madeHere = false;
    for (;;) {
        bool created = false;
        UniqueFd fd(openArchiveReadOnly(path, create, created));
        if (!fd.valid()) {
            result.error = errno;
            return result;
        }
        madeHere = madeHere || created;
        if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                result.error = errno;
                return result;
            }
            if (wait == LockWait::NoWait) {
                result.outcome = Outcome::Busy;
                return result;
            }
            if (!told && onWaiting) onWaiting();
            told = true;
            if (flockRetrying(fd.get(), LOCK_EX) != 0) {
                result.error = errno;
                return result;
            }
        }
        // The holder we waited for may have renamed a rebuilt archive over the
        // path: then this lock is on a file nobody will use again.
        if (sameFile(fd.get(), path)) {
            fd_ = std::move(fd);
            path_ = path;
            result.outcome = Outcome::Locked;
            result.created = madeHere;
            return result;
        }
    }
}

bool ArchiveLock::stillAt(const fs::path& path) const { return held() && sameFile(fd_.get(), path); }

int ArchiveLock::prepareHandOver(int replacementFd) {
    if (!held()) return 0;
    UniqueFd next(::fcntl(replacementFd, F_DUPFD_CLOEXEC, 0));
    if (!next.valid()) return errno;
    // Nobody else knows the rebuilt file yet, so this cannot block for long.
    if (flockRetrying(next.get(), LOCK_EX) != 0) return errno;
    next_ = std::move(next);
    return 0;
}

void ArchiveLock::completeHandOver() {
    if (!next_.valid()) return;
    fd_ = std::move(next_);
}

void ArchiveLock::cancelHandOver() { next_.reset(); }

void ArchiveLock::release() {
    next_.reset();
    fd_.reset();
    path_.clear();
}

}  // namespace tess
