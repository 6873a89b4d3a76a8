/*
 * Single-file commands: copy or move a file into a folder, rename it in place, or delete it. Each
 * returns the destination path, or an error whose subject is that path. Copies go through
 * copyOver, which writes a temporary file beside the target and renames it over the target, so the
 * target is replaced whole or not at all. A move first tries a rename and, across file systems,
 * falls back to copyOver followed by unlinking the source. The folder is synced after an unlink or
 * link so that the change is kept.
 */
#include "platform/file_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

// Copies go 1 MiB at a time, and progress is called once per chunk.
constexpr std::size_t kCopyChunk = 1 << 20;

// The folder holding `file`: "." for a bare name, never the empty path, which
// names no folder at all.
fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// stat follows links, so a link to the source counts as the same file. The result is false when
// either path cannot be examined, for example when the destination does not exist.
bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies into a temporary file beside `target`, flushes it to disk and renames
// it over `target`: a failure at any step leaves `target` as it was.
Result<void> copyOver(const fs::path& source, const fs::path& target, const FileCopyProgress& progress) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    // The source's size is read once, as the total reported to progress.
    if (in < 0) return ioError(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        return ioError(error);
    }
    const fs::path dir = folderOf(target);
    // Built in place: the optimiser warns falsely about "." + a moved string.
    std::string prefix = ".";
    prefix += target.filename().string();
    prefix += ".copying-";
    // The temporary file gets a hidden name built from the target's name and stays at mode 0600
    // until the data is in. It is given the source's permission bits only once the copy succeeds.
    Result<UniqueFile> made = createUniqueFile(dir, prefix, "", 0600);
    if (!made) {
        ::close(in);
        return made.error();
    }
    const UniqueFile& temp = *made;
    std::vector<char> buffer(kCopyChunk);
    const auto total = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t done = 0;
    Result<void> result;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            result = ioError(errno);
            break;
        }
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), temp.file) != static_cast<std::size_t>(got)) {
            // EIO is reported when fwrite leaves errno at zero.
            result = ioError(errno ? errno : EIO);
            break;
        }
        done += static_cast<std::uint64_t>(got);
        // When progress returns false the copy stops as Cancelled, and the temporary file is
        // removed below.
        if (progress && !progress(done, total)) {
            result = Error{ErrorCode::Cancelled, ECANCELED, {}};
            break;
        }
    }
    ::close(in);
    if (result) ::fchmod(::fileno(temp.file), st.st_mode & 07777);
    if (result) result = syncFile(temp.file);
    // The stream is always closed, but a close error is kept only when no earlier step had failed.
    if (std::fclose(temp.file) != 0 && result) result = ioError(errno);
    if (result) result = replaceFile(temp.path, target);
    if (!result) ::unlink(temp.path.c_str());
    recordGone(temp.record);
    return result;
}

// The command's result: the destination, or the step's error about it.
FileCommandResult commandResult(const Result<void>& step, const fs::path& destination) {
    if (step) return destination;
    Error error = step.error();
    error.subject = destination.string();
    return error;
}

}  // namespace

fs::path destinationIn(const fs::path& source, const fs::path& folder) { return folder / source.filename(); }

FileCommandResult copyFileInto(const fs::path& source, const fs::path& folder, const FileCopyProgress& progress) {
    const fs::path destination = destinationIn(source, folder);
    // Copying a file onto itself is refused with EINVAL rather than truncating it.
    if (sameFile(source, destination)) return ioError(EINVAL, destination.string());
    return commandResult(copyOver(source, destination, progress), destination);
}

FileCommandResult moveFileInto(const fs::path& source, const fs::path& folder, const FileCopyProgress& progress) {
    const fs::path destination = destinationIn(source, folder);
    if (sameFile(source, destination)) return ioError(EINVAL, destination.string());
    Result<void> moved = replaceFile(source, destination);
    // Only EXDEV, a different file system, leads to the copy; any other rename error is returned
    // as it is.
    if (moved || moved.error().error != EXDEV) return commandResult(moved, destination);
    // Another file system: the original goes only once the copy is on disk.
    moved = copyOver(source, destination, progress);
    // The source is unlinked only after copyOver has put the copy on disk; the source folder is
    // then synced.
    if (moved && ::unlink(source.c_str()) != 0) moved = ioError(errno);
    if (moved) moved = syncDirectory(folderOf(source));
    return commandResult(moved, destination);
}

RenameRefusal renameRefusal(const fs::path& file, const std::string& newName) {
    if (newName.empty()) return RenameRefusal::Empty;
    if (newName.find('/') != std::string::npos || newName.find('\0') != std::string::npos)
        return RenameRefusal::HasSeparator;
    if (newName == "." || newName == "..") return RenameRefusal::DotName;
    const fs::path target = folderOf(file) / newName;
    struct stat st {};
    // lstat finds anything at the new name, even a dangling link. A name that is already the same
    // file, such as another hard link to it, is not counted as existing.
    if (::lstat(target.c_str(), &st) == 0 && !sameFile(file, target)) return RenameRefusal::Exists;
    return RenameRefusal::None;
}

FileCommandResult renameFileTo(const fs::path& file, const std::string& newName) {
    const fs::path destination = folderOf(file) / newName;
    switch (renameRefusal(file, newName)) {
        case RenameRefusal::None:
            break;
        case RenameRefusal::Exists:
            return ioError(EEXIST, destination.string());
        default:
            return ioError(EINVAL, destination.string());
    }
    // renameat2(RENAME_NOREPLACE) would close the gap between the check and
    // the rename; link+unlink does the same on every local file system.
    Result<void> renamed;
    // link refuses with EEXIST a name that appeared after the check, so an existing file is not
    // overwritten on this path. Any other link failure falls back to replaceFile.
    if (::link(file.c_str(), destination.c_str()) == 0) {
        if (::unlink(file.c_str()) != 0) renamed = ioError(errno);
    } else if (errno == EEXIST) {
        return ioError(EEXIST, destination.string());
    } else {
        return commandResult(replaceFile(file, destination), destination);
    }
    if (renamed) renamed = syncDirectory(folderOf(file));
    return commandResult(renamed, destination);
}

FileCommandResult deleteFileForGood(const fs::path& file) {
    if (::unlink(file.c_str()) != 0) {
        // errno is saved before the path string is built, since building it could change errno.
        const int error = errno;
        return ioError(error, file.string());
    }
    return commandResult(syncDirectory(folderOf(file)), file);
}

}  // namespace tess
