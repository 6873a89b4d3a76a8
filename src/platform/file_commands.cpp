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

constexpr std::size_t kCopyChunk = 1 << 20;

// The folder holding `file`: "." for a bare name, never the empty path, which
// names no folder at all.
fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Copies into a temporary file beside `target`, flushes it to disk and renames
// it over `target`: a failure at any step leaves `target` as it was.
int copyOver(const fs::path& source, const fs::path& target, const FileCopyProgress& progress) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    const fs::path dir = folderOf(target);
    UniqueFile temp = createUniqueFile(dir, "." + target.filename().string() + ".copying-", "", 0600);
    if (!temp.file) {
        ::close(in);
        return temp.error;
    }
    std::vector<char> buffer(kCopyChunk);
    const auto total = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t done = 0;
    int error = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), temp.file) != static_cast<std::size_t>(got)) {
            error = errno ? errno : EIO;
            break;
        }
        done += static_cast<std::uint64_t>(got);
        if (progress && !progress(done, total)) {
            error = kCopyCancelled;
            break;
        }
    }
    ::close(in);
    if (error == 0) ::fchmod(::fileno(temp.file), st.st_mode & 07777);
    if (error == 0) error = syncFile(temp.file);
    if (std::fclose(temp.file) != 0 && error == 0) error = errno;
    if (error == 0) error = replaceFile(temp.path, target);
    if (error != 0) ::unlink(temp.path.c_str());
    recordGone(temp.record);
    return error;
}

}  // namespace

fs::path destinationIn(const fs::path& source, const fs::path& folder) { return folder / source.filename(); }

FileCommandResult copyFileInto(const fs::path& source, const fs::path& folder, const FileCopyProgress& progress) {
    FileCommandResult result{0, destinationIn(source, folder)};
    if (sameFile(source, result.destination)) {
        result.error = EINVAL;
        return result;
    }
    result.error = copyOver(source, result.destination, progress);
    return result;
}

FileCommandResult moveFileInto(const fs::path& source, const fs::path& folder, const FileCopyProgress& progress) {
    FileCommandResult result{0, destinationIn(source, folder)};
    if (sameFile(source, result.destination)) {
        result.error = EINVAL;
        return result;
    }
    result.error = replaceFile(source, result.destination);
    if (result.error != EXDEV) return result;
    // Another file system: the original goes only once the copy is on disk.
    result.error = copyOver(source, result.destination, progress);
    if (result.error == 0 && ::unlink(source.c_str()) != 0) result.error = errno;
    if (result.error == 0) result.error = syncDirectory(folderOf(source));
    return result;
}

RenameRefusal renameRefusal(const fs::path& file, const std::string& newName) {
    if (newName.empty()) return RenameRefusal::Empty;
    if (newName.find('/') != std::string::npos || newName.find('\0') != std::string::npos)
        return RenameRefusal::HasSeparator;
    if (newName == "." || newName == "..") return RenameRefusal::DotName;
    const fs::path target = folderOf(file) / newName;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !sameFile(file, target)) return RenameRefusal::Exists;
    return RenameRefusal::None;
}

FileCommandResult renameFileTo(const fs::path& file, const std::string& newName) {
    FileCommandResult result{0, folderOf(file) / newName};
    switch (renameRefusal(file, newName)) {
        case RenameRefusal::None:
            break;
        case RenameRefusal::Exists:
            result.error = EEXIST;
            return result;
        default:
            result.error = EINVAL;
            return result;
    }
    // renameat2(RENAME_NOREPLACE) would close the gap between the check and
    // the rename; link+unlink does the same on every local file system.
    if (::link(file.c_str(), result.destination.c_str()) == 0) {
        if (::unlink(file.c_str()) != 0) result.error = errno;
    } else if (errno == EEXIST) {
        result.error = EEXIST;
    } else {
        result.error = replaceFile(file, result.destination);
        return result;
    }
    if (result.error == 0) result.error = syncDirectory(folderOf(file));
    return result;
}

FileCommandResult deleteFileForGood(const fs::path& file) {
    FileCommandResult result{0, file};
    if (::unlink(file.c_str()) != 0) {
        result.error = errno;
        return result;
    }
    result.error = syncDirectory(folderOf(file));
    return result;
}

}  // namespace tess
