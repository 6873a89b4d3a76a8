#pragma once
// The private working directory that holds the working files of an open
// archive. A shared temporary directory with fixed file names would let another
// user plant links there, so the directory is per user, mode 0700, and checked
// to be a real directory we own before anything is put in it.
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tess {

class WorkDirError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $TMPDIR when set to an absolute path, else /tmp.
std::filesystem::path systemTempDirectory();

// Empty when `dir` is a directory (not a symbolic link) owned by this user
// and closed to group and others; otherwise the reason it is refused.
std::string privateDirectoryProblem(const std::filesystem::path& dir);

// Creates `dir` with mode 0700 when it does not exist, then checks it as
// above. Throws WorkDirError naming the problem.
void ensurePrivateDirectory(const std::filesystem::path& dir);

// "<temp>/tessarine-<uid>", created and checked. Throws WorkDirError.
std::filesystem::path userWorkDirectory();

// A fresh private directory "<parent>/<prefix>XXXXXX" (mkdtemp, mode 0700).
// Throws WorkDirError.
std::filesystem::path makeFreshPrivateDirectory(const std::filesystem::path& parent,
                                                const std::string& prefix = "tessarine-run-");

// A fresh private directory under userWorkDirectory(), removed with all its
// contents when the object is destroyed: each command-line run works in its own.
class ScopedWorkDirectory {
public:
    ScopedWorkDirectory();
    explicit ScopedWorkDirectory(const std::filesystem::path& parent);
    ~ScopedWorkDirectory();
    ScopedWorkDirectory(const ScopedWorkDirectory&) = delete;
    ScopedWorkDirectory& operator=(const ScopedWorkDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tess
