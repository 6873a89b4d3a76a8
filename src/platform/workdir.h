#pragma once
// The private working directory that holds the working files of an open
// archive. A shared temporary directory with fixed file names would let another
// user plant links there, so the directory is per user, mode 0700, and checked
// to be a real directory we own before anything is put in it.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/output_place.h"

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

// "<temp>/tessarine-<uid>", created and checked. Throws WorkDirError. (Runs
// no longer work here: another user could create the name first.)
std::filesystem::path userWorkDirectory();

// A fresh private directory "<parent>/<prefix>XXXXXX" (mkdtemp, mode 0700).
// Throws WorkDirError.
std::filesystem::path makeFreshPrivateDirectory(const std::filesystem::path& parent,
                                                const std::string& prefix = "tessarine-run-");

// The prefix of the per-run directories.
inline constexpr const char* kRunDirectoryPrefix = "tessarine-run-";

class ScopedRunRecord;

// A fresh private directory for one run, "<parent>/tessarine-run-XXXXXX"
// (mkdtemp: a name no other user can take first), locked (flock on the
// directory) for the object's life and removed with all its contents when it
// is destroyed. It holds the run's record of the files it makes elsewhere
// (leftovers.h), active for the process while the object lives. Making one
// then removes what ended runs of this user left, as their records say.
// The folder is never removable by another run, not even while it is being
// made: it is locked before its record, which a sweep needs, exists.
// The default parent is the temporary directory itself. Throws WorkDirError.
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
    UniqueFd lock_;
    std::unique_ptr<ScopedRunRecord> record_;
};

}  // namespace tess
