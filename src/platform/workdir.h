#pragma once
// The private working directory that holds the working files of an open
// archive. A shared temporary directory with fixed file names would let another
// user plant links there, so the directory is per user, mode 0700, and checked
// to be a real directory we own before anything is put in it.
//
// The errors below carry, as their subject, the sentence that names the
// directory and what is wrong with it: an Io error (with the errno where the
// system gave one) when a directory cannot be made, locked or written in,
// UnsafeDirectory when one exists but is not ours alone.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/output_place.h"
#include "platform/result.h"

namespace tess {

// $TMPDIR when set to an absolute path, else /tmp.
std::filesystem::path systemTempDirectory();

// Empty when `dir` is a directory (not a symbolic link) owned by this user
// and closed to group and others; otherwise the reason it is refused.
std::string privateDirectoryProblem(const std::filesystem::path& dir);

// Creates `dir` with mode 0700 when it does not exist, then checks it as
// above.
Result<void> ensurePrivateDirectory(const std::filesystem::path& dir);

// "<temp>/tessarine-<uid>", created and checked. (Runs no longer work here:
// another user could create the name first.)
Result<std::filesystem::path> userWorkDirectory();

// A fresh private directory "<parent>/<prefix>XXXXXX" (mkdtemp, mode 0700).
Result<std::filesystem::path> makeFreshPrivateDirectory(const std::filesystem::path& parent,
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
// The default parent is the temporary directory itself.
class ScopedWorkDirectory {
public:
    static Result<std::unique_ptr<ScopedWorkDirectory>> create();
    static Result<std::unique_ptr<ScopedWorkDirectory>> create(const std::filesystem::path& parent);
    ~ScopedWorkDirectory();
    ScopedWorkDirectory(const ScopedWorkDirectory&) = delete;
    ScopedWorkDirectory& operator=(const ScopedWorkDirectory&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    ScopedWorkDirectory() = default;

    std::filesystem::path path_;
    UniqueFd lock_;
    std::unique_ptr<ScopedRunRecord> record_;
};

}  // namespace tess
