#include "platform/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

namespace {

constexpr int kReadFlags = O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

fs::path folderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// Copies `from` into the open `to` when a rename cannot cross file systems.
Result<void> copyInto(const fs::path& from, std::FILE* to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return ioError(errno);
    std::vector<std::uint8_t> buffer(64512);
    const std::optional<std::uint64_t> length = streamLength(in);
    Result<void> copied = length ? copyStream(in, to, *length, buffer) : Result<void>(ioError(errno));
    std::fclose(in);
    if (copied) copied = syncFile(to);
    return copied;
}

std::optional<fs::path> keepIn(const fs::path& dir, const fs::path& built, const std::string& stem) {
    const Result<UniqueFile> made = createUniqueFile(dir, stem + ".rebuilt-", ".kxa", 0600);
    if (!made) return std::nullopt;
    const UniqueFile& slot = *made;
    // Once kept, the file is the user's: out of the run's record.
    if (::rename(built.c_str(), slot.path.c_str()) == 0) {
        std::fclose(slot.file);
        recordGone(slot.record);
        (void)syncDirectory(dir);  // the rename stands either way
        return slot.path;
    }
    const Result<void> copied = errno == EXDEV ? copyInto(built, slot.file) : Result<void>(ioError(errno));
    const bool closed = std::fclose(slot.file) == 0;
    if (copied && closed) {
        recordGone(slot.record);
        std::error_code ec;
        fs::remove(built, ec);
        return slot.path;
    }
    ::unlink(slot.path.c_str());
    recordGone(slot.record);
    return std::nullopt;
}

// Only a regular file can be an archive. O_NONBLOCK: a pipe put there must
// not hang the open; it is taken off again for the reads.
int regularOnly(int fd) {
    if (fd < 0) return fd;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (S_ISDIR(st.st_mode))
        error = EISDIR;
    else if (!S_ISREG(st.st_mode))
        error = EINVAL;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        error = errno;
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

Result<OpenedArchive> openArchiveReadOnly(const fs::path& path, bool create) {
    for (;;) {
        const int fd = regularOnly(::open(path.c_str(), kReadFlags));
        if (fd >= 0) return OpenedArchive{UniqueFd(fd), false};
        if (errno != ENOENT || !create) return ioError(errno, path.string());
        const int made = regularOnly(::open(path.c_str(), kReadFlags | O_CREAT | O_EXCL, 0666));
        if (made >= 0) return OpenedArchive{UniqueFd(made), true};
        if (errno != EEXIST) return ioError(errno, path.string());
        // A symbolic link to a missing file is not followed to make its
        // target: refused, where opening and creating would fail in turn forever.
        if (isDanglingLink(path)) return ioError(ENOENT, path.string());
        // else another process made it meanwhile: open that one
    }
}

bool isDanglingLink(const fs::path& path) {
    struct stat link {};
    struct stat target {};
    return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::stat(path.c_str(), &target) != 0 &&
           errno == ENOENT;
}

Result<void> archiveWritable(const fs::path& path) {
    if (int fault = injectedFileFault(FileStep::CheckWritable)) return ioError(fault, path.string());
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
        return ioError(errno, path.string());
    if (::faccessat(AT_FDCWD, folderOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return ioError(errno, folderOf(path).string());
    return {};
}

Result<void> giveOwnerAndModeOf(int fd, const fs::path& original) {
    struct stat old {};
    if (::stat(original.c_str(), &old) != 0)
        return errno == ENOENT ? Result<void>() : ioError(errno, original.string());
    struct stat now {};
    if (::fstat(fd, &now) != 0) return ioError(errno, original.string());
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        if (int fault = injectedFileFault(FileStep::ChangeOwner)) return ioError(fault, original.string());
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) return ioError(errno, original.string());
    }
    // After the owner: a change of owner clears the set-id bits.
    if (::fchmod(fd, old.st_mode & 07777) != 0) return ioError(errno, original.string());
    return {};
}

fs::path dataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "tessarine";
    const char* home = std::getenv("HOME");
    return fs::path(home && home[0] == '/' ? home : "/") / ".local" / "share" / "tessarine";
}

std::optional<fs::path> keepRebuiltArchive(const fs::path& built, const fs::path& archive) {
    const std::string stem = archive.stem().string();
    if (std::optional<fs::path> kept = keepIn(folderOf(archive), built, stem)) return kept;
    const fs::path data = dataDirectory();
    std::error_code ec;
    fs::create_directories(data, ec);
    if (ec) return std::nullopt;
    return keepIn(data, built, stem);
}

}  // namespace tess
