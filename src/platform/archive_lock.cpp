#include "platform/archive_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int flockRetrying(int fd, int operation) {
    int result = 0;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result;
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool namesFile(const fs::path& path, int fd) {
    struct stat named {};
    struct stat held {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && sameInode(named, held);
}

// As this program makes lock files: empty and readable by nobody.
bool looksLikeOurs(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == 0 && (st.st_mode & 0444) == 0; }

// Opens the lock file, making it when missing with write permission for those
// who may write the archive (its mode's write bits; for an archive still to
// be made, what the umask leaves of them, as the archive will get).
UniqueFd openLockFile(const fs::path& lockFile, const fs::path& archive) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::open(lockFile.c_str(), kOpenFlags));
        if (fd.valid() || errno != ENOENT) return fd;
        struct stat st {};
        const bool archiveExists = ::stat(archive.c_str(), &st) == 0;
        const mode_t mode = archiveExists ? (st.st_mode & 0222) : 0222;
        fd = UniqueFd(::open(lockFile.c_str(), kOpenFlags | O_CREAT | O_EXCL, mode));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;  // another writer made it meanwhile
            return fd;
        }
        if (archiveExists) {
            // Exactly the archive's writers, whatever the umask; and its group,
            // when this user may give it (best effort: the owner may write anyway).
            (void)::fchown(fd.get(), static_cast<uid_t>(-1), st.st_gid);
            (void)::fchmod(fd.get(), mode);
        }
        return fd;
    }
    errno = EAGAIN;
    return UniqueFd();
}

// In a shared folder with the sticky bit (such as /tmp) anyone may make files
// but not remove those of others: a lock file there counts only when it is
// this user's or the archive owner's, else whoever made it could hold it.
bool trusted(const struct stat& lock, const fs::path& folder, const fs::path& archive) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) return true;
    if (lock.st_uid == ::geteuid()) return true;
    struct stat owner {};
    return ::stat(archive.c_str(), &owner) == 0 && lock.st_uid == owner.st_uid;
}

}  // namespace

fs::path ArchiveLock::lockFileOf(const fs::path& archive) {
    // Beside the file a link leads to, which is the file a save replaces:
    // writers naming one archive by different paths still exclude each other.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(archive), ec);
    if (ec || !resolved.has_filename()) resolved = archive;
    const fs::path folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
    std::string name = resolved.filename().string();
    name.insert(0, 1, '.');
    name += ".lock";
    return folder / name;
}

Result<void> ArchiveLock::acquire(const fs::path& archive, LockWait wait, const std::function<void()>& onWaiting) {
    release();
    const fs::path lockFile = lockFileOf(archive);
    bool told = false;
    for (;;) {
        UniqueFd fd = openLockFile(lockFile, archive);
        struct stat st {};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return ioError(errno, lockFile.string());
        if (!S_ISREG(st.st_mode)) return ioError(EINVAL, lockFile.string());
        if (!trusted(st, lockFile.parent_path(), archive)) return ioError(EPERM, lockFile.string());
        if (flockRetrying(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) return ioError(errno, lockFile.string());
            if (wait == LockWait::NoWait) return Error{ErrorCode::Busy, 0, lockFile.string()};
            if (!told && onWaiting) onWaiting();
            told = true;
            if (flockRetrying(fd.get(), LOCK_EX) != 0) return ioError(errno, lockFile.string());
        }
        // The holder we waited for removed the lock file as it let go (or
        // another made a new one since): this lock is on a file nobody uses.
        if (namesFile(lockFile, fd.get())) {
            // Should this run end without letting go, a later one removes it.
            record_ = recordCreated(lockFile, fd.get());
            fd_ = std::move(fd);
            archive_ = archive;
            lockFile_ = lockFile;
            return {};
        }
    }
}

bool ArchiveLock::stillAt(const fs::path& archive) const { return held() && archive == archive_; }

void ArchiveLock::release() {
    if (fd_.valid()) {
        struct stat st {};
        // Removed while still locked: a process waiting on it starts again.
        if (::fstat(fd_.get(), &st) == 0 && looksLikeOurs(st) && namesFile(lockFile_, fd_.get()))
            ::unlink(lockFile_.c_str());
        recordGone(record_);
    }
    record_ = {};
    fd_.reset();
    archive_.clear();
    lockFile_.clear();
}

}  // namespace tess
