/*
 * Makes and checks per-user private directories under the system temporary directory, refusing any
 * that is a symbolic link, belongs to another user or grants any group or other permission.
 * ensurePrivateDirectory and makeFreshPrivateDirectory both end in the same lstat-based check.
 * ScopedWorkDirectory::create makes a run folder with mkdtemp, takes an exclusive flock on an open
 * descriptor of it and confirms that descriptor still names the path. Only then does it write the
 * run record and sweep ended runs. The destructor works in reverse order: record, contents,
 * folder, and the lock last.
 */
#include "platform/workdir.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/leftovers.h"

namespace tess {

namespace fs = std::filesystem;

fs::path systemTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    // Only an absolute TMPDIR counts; an empty or relative value such as "tmp" falls back to /tmp.
    if (env && env[0] == '/') return fs::path(env);
    return fs::path("/tmp");
}

std::string privateDirectoryProblem(const fs::path& dir) {
    struct stat st {};
    // lstat, not stat, so a symbolic link is reported as itself instead of being followed to its
    // target.
    if (::lstat(dir.c_str(), &st) != 0) return dir.string() + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return dir.string() + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
    if (st.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
    // Any group or other bit refuses the directory: mode 0750 fails, 0700 passes.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return dir.string() + " is open to other users";
    return {};
}

namespace {

// Io errors carry the errno when the system gave one, else 0.
Error cannot(const std::string& sentence, int error = 0) { return {ErrorCode::Io, error, sentence}; }

Result<void> privateDirectory(const fs::path& dir) {
    if (std::string problem = privateDirectoryProblem(dir); !problem.empty())
        return Error{ErrorCode::UnsafeDirectory, 0, std::move(problem)};
    return {};
}

}  // namespace

Result<void> ensurePrivateDirectory(const fs::path& dir) {
    // EEXIST is not a failure: an existing directory goes on to the check, so a name made first by
    // someone else is refused there rather than used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return cannot("cannot create " + dir.string() + ": " + std::strerror(error), error);
    }
    return privateDirectory(dir);
}

Result<fs::path> userWorkDirectory() {
    fs::path dir = systemTempDirectory() / ("tessarine-" + std::to_string(::geteuid()));
    if (Result<void> made = ensurePrivateDirectory(dir); !made) return made.error();
    return dir;
}

Result<fs::path> makeFreshPrivateDirectory(const fs::path& parent, const std::string& prefix) {
    // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        const int error = errno;
        return cannot("cannot create a directory in " + parent.string() + ": " + std::strerror(error), error);
    }
    fs::path dir(buffer.data());
    if (Result<void> checked = privateDirectory(dir); !checked) return checked.error();
    return dir;
}

Result<std::unique_ptr<ScopedWorkDirectory>> ScopedWorkDirectory::create() { return create(systemTempDirectory()); }

Result<std::unique_ptr<ScopedWorkDirectory>> ScopedWorkDirectory::create(const fs::path& parent) {
    std::unique_ptr<ScopedWorkDirectory> work(new ScopedWorkDirectory);
    // Attempts 0 through 10, eleven in all, each with a newly made directory.
    for (int attempt = 0;; ++attempt) {
        Result<fs::path> dir = makeFreshPrivateDirectory(parent, kRunDirectoryPrefix);
        if (!dir) return dir.error();
        // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a non-directory; a failed
        // open leaves fd invalid and locked at -1.
        UniqueFd fd(::open(dir->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A sweep may hold the lock for a moment, finds no record, and lets go.
        int locked = -1;
        // Retries only when a signal interrupts the wait; any other flock failure leaves locked
        // nonzero.
        while (fd.valid() && (locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {};
        struct stat named {};
        // Matching device and inode prove that the locked descriptor is the directory the path
        // names now, not one swapped in after the open.
        if (locked == 0 && ::fstat(fd.get(), &held) == 0 && ::lstat(dir->c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            work->path_ = std::move(*dir);
            work->lock_ = std::move(fd);
            break;
        }
        if (attempt == 10) return cannot("cannot lock a working directory in " + parent.string());
    }
    try {
        // The record is made through the locked descriptor, so it never exists in an unlocked
        // folder.
        work->record_ = std::make_unique<ScopedRunRecord>(work->lock_.get());
    } catch (const std::system_error& e) {
        // The destructor empties and removes the folder.
        return cannot("cannot write in " + work->path_.string() + ": " + e.code().message(), e.code().value());
    }
    // The sweep comes last, once this run's own folder is locked and recorded.
    sweepEndedRuns(parent, kRunDirectoryPrefix);
    return work;
}

ScopedWorkDirectory::~ScopedWorkDirectory() {
    record_.reset();
    // lock_ is invalid when create returned before storing the descriptor.
    if (!lock_.valid()) return;  // made no folder of its own
    // Emptied through the descriptor first, because rmdir succeeds only on an empty directory.
    emptyRunFolder(lock_.get());
    ::rmdir(path_.c_str());
    lock_.reset();  // after the removal: nobody else may take it for a leftover before
}

}  // namespace tess
