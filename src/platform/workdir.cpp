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

ScopedWorkDirectory::ScopedWorkDirectory() : ScopedWorkDirectory(systemTempDirectory()) {
    // Runs of earlier versions worked below the per-user directory.
    const fs::path legacy = systemTempDirectory() / ("tessarine-" + std::to_string(::geteuid()));
    if (privateDirectoryProblem(legacy).empty()) sweepStaleRunDirectories(legacy, kRunDirectoryPrefix);
}

ScopedWorkDirectory::ScopedWorkDirectory(const fs::path& parent) {
    for (int attempt = 0;; ++attempt) {
        fs::path dir = makeFreshPrivateDirectory(parent, kRunDirectoryPrefix);
        UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // Another run's sweep may have taken the directory for a leftover
            // between mkdtemp and the lock: then it is gone, make another.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd.get(), &held) == 0 && ::lstat(dir.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino) {
                path_ = std::move(dir);
                lock_ = std::move(fd);
                break;
            }
        }
        if (attempt == 10) throw WorkDirError("cannot lock a working directory in " + parent.string());
    }
    sweepStaleRunDirectories(parent, kRunDirectoryPrefix);
}

ScopedWorkDirectory::~ScopedWorkDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
    lock_.reset();  // after the removal: nobody else may take it for a leftover before
}

}  // namespace tess
