#pragma once
// How the archive file itself is opened and replaced: read-only (nothing is
// ever written into an open archive; a save renames a rebuilt file over it),
// created without truncating what another process may have just made, checked
// for whether it may be changed at all, and the rebuilt file given the old
// one's owner, group and mode.
#include <filesystem>
#include <optional>

#include "platform/output_place.h"
#include "platform/result.h"

namespace tess {

struct OpenedArchive {
    UniqueFd fd;
    bool created = false;  // this call made the file
};
// Opens `path` read-only. With `create`, a missing file is made empty (an
// existing one is never truncated). An Io error with the errno on failure;
// ENOENT for a symbolic link to a missing file, which is never followed to
// create its target.
Result<OpenedArchive> openArchiveReadOnly(const std::filesystem::path& path, bool create);

// True when `path` is a symbolic link whose target does not exist.
bool isDanglingLink(const std::filesystem::path& path);

// Success when an archive at `path` may be changed: the file (when it
// exists) and its folder are writable for this process. Else an Io error with
// the errno (EACCES, EROFS...).
Result<void> archiveWritable(const std::filesystem::path& path);

// Gives the file open as `fd` the owner, group and permission bits of the
// file at `original`, so a save leaves the archive as it found it. Success
// also when `original` does not exist; else an Io error with the errno (EPERM
// when this process may not give the file to that owner).
Result<void> giveOwnerAndModeOf(int fd, const std::filesystem::path& original);

// Moves the complete rebuilt archive `built` where it outlives this run:
// beside `archive` as "<name>.rebuilt-XXXXXX.kxa", or when that folder is
// not writable in dataDirectory(). The path it was kept under, or nullopt.
std::optional<std::filesystem::path> keepRebuiltArchive(const std::filesystem::path& built,
                                                        const std::filesystem::path& archive);

// $XDG_DATA_HOME/tessarine, else ~/.local/share/tessarine (not created here).
std::filesystem::path dataDirectory();

}  // namespace tess
