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
    if (env && env[0] == '/') return fs::path(env);
    return fs::path("/tmp");
}

std::string privateDirectoryProblem(const fs::path& dir) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return dir.string() + ": " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return dir.string() + " is a symbolic link";
    if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
    if (st.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return dir.string() + " is open to other users";
    return {};
}

void ensurePrivateDirectory(const fs::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw WorkDirError("cannot create " + dir.string() + ": " + std::strerror(errno));
    if (std::string problem = privateDirectoryProblem(dir); !problem.empty()) throw WorkDirError(problem);
}

fs::path userWorkDirectory() {
    fs::path dir = systemTempDirectory() / ("tessarine-" + std::to_string(::geteuid()));
    ensurePrivateDirectory(dir);
    return dir;
}

fs::path makeFreshPrivateDirectory(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        throw WorkDirError("cannot create a directory in " + parent.string() + ": " + std::strerror(errno));
    fs::path dir(buffer.data());
    if (std::string problem = privateDirectoryProblem(dir); !problem.empty()) throw WorkDirError(problem);
    return dir;
}

ScopedWorkDirectory::ScopedWorkDirectory() : ScopedWorkDirectory(systemTempDirectory()) {}

ScopedWorkDirectory::ScopedWorkDirectory(const fs::path& parent) {
    for (int attempt = 0;; ++attempt) {
        fs::path dir = makeFreshPrivateDirectory(parent, kRunDirectoryPrefix);
        UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // A sweep may hold the lock for a moment, finds no record, and lets go.
        int locked = -1;
        while (fd.valid() && (locked = ::flock(fd.get(), LOCK_EX)) != 0 && errno == EINTR) {
        }
        struct stat held {};
        struct stat named {};
        if (locked == 0 && ::fstat(fd.get(), &held) == 0 && ::lstat(dir.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            path_ = std::move(dir);
            lock_ = std::move(fd);
            break;
        }
        if (attempt == 10) throw WorkDirError("cannot lock a working directory in " + parent.string());
    }
    try {
        record_ = std::make_unique<ScopedRunRecord>(lock_.get());
    } catch (const std::system_error& e) {
        emptyRunFolder(lock_.get());
        ::rmdir(path_.c_str());
        throw WorkDirError("cannot write in " + path_.string() + ": " + e.code().message());
    }
    sweepEndedRuns(parent, kRunDirectoryPrefix);
}

ScopedWorkDirectory::~ScopedWorkDirectory() {
    record_.reset();
    emptyRunFolder(lock_.get());
    ::rmdir(path_.c_str());
    lock_.reset();  // after the removal: nobody else may take it for a leftover before
}

}  // namespace tess
