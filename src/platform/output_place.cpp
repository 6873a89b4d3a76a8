#include "platform/output_place.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/leftovers.h"

namespace tess {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Decrypted content is private until its owner decides otherwise: a member
// that came from a private file must not come back readable by everyone.
constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kNewFolderMode = 0700;

// Members are written in whole chunks of 64,512 bytes; a stream buffer would
// only split each chunk into two system calls (a 4 KiB multiple and the rest).
Result<std::FILE*> asStream(int fd, const std::string& name) {
    std::FILE* f = fd < 0 ? nullptr : fdopen(fd, "w+b");
    if (f == nullptr) {
        const int error = errno;
        if (fd >= 0) close(fd);
        return ioError(error, name);
    }
    std::setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

}  // namespace

void UniqueFd::reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

UniqueFd openFolder(const std::string& path) {
    return UniqueFd(open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

OutputPlace enterFolders(int base, const std::vector<std::string>& folders) {
    OutputPlace place;
    if (base < 0) return place;
    UniqueFd current(dup(base));
    for (const std::string& part : folders) {
        if (mkdirat(current.get(), part.c_str(), kNewFolderMode) != 0 && errno != EEXIST) return place;
        UniqueFd next(openat(current.get(), part.c_str(), kDirFlags));
        if (!next.valid()) {
            // A link is refused as unsafe; a file in the way merely blocks.
            if (existingEntry(current.get(), part) == ExistingEntry::Link) place.status = PlaceStatus::Unsafe;
            return place;
        }
        current = std::move(next);
    }
    place.status = PlaceStatus::Ready;
    place.folder = std::move(current);
    return place;
}

ExistingEntry existingEntry(int folder, const std::string& name) {
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ExistingEntry::None;
    if (S_ISREG(st.st_mode)) return ExistingEntry::File;
    if (S_ISDIR(st.st_mode)) return ExistingEntry::Directory;
    if (S_ISLNK(st.st_mode)) return ExistingEntry::Link;
    return ExistingEntry::Other;
}

bool fileWritable(int folder, const std::string& name) {
    // O_NONBLOCK so that a pipe swapped in meanwhile cannot hang the open.
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

Result<std::FILE*> createNewFile(int folder, const std::string& name) {
    return asStream(openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode),
                    name);
}

Result<std::FILE*> createOrTruncateFile(int folder, const std::string& name) {
    return asStream(
        openat(folder, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, kNewFileMode),
        name);
}

Result<TempFile> createTempBeside(int folder, const std::string& folderPath) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 100; ++attempt) {
        TempFile temp;
        temp.name = ".tess-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
                    std::to_string(stamp % 1000000007ULL);
        const int fd =
            openat(folder, temp.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int error = errno;
            return ioError(error, folderPath);
        }
        // Should the run end before the file is renamed or removed, a later
        // run removes it, wherever it is.
        const RecordedFile recorded = recordCreated(std::filesystem::path(folderPath) / temp.name, fd, folder);
        temp.device = recorded.device;
        temp.inode = recorded.inode;
        const Result<std::FILE*> file = asStream(fd, temp.name);
        if (!file) {
            discardTemp(folder, temp);
            return file.error();
        }
        temp.file = *file;
        return temp;
    }
    return ioError(EEXIST, folderPath);
}

Result<void> replaceWithTemp(int folder, const TempFile& temp, const std::string& name) {
    struct stat old {};
    if (fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
        (void)fchmodat(folder, temp.name.c_str(), old.st_mode & 07777, 0);
    if (renameat(folder, temp.name.c_str(), folder, name.c_str()) == 0) {
        recordGone({temp.device, temp.inode});
        return {};
    }
    const int error = errno;
    discardTemp(folder, temp);
    return ioError(error);
}

void discardTemp(int folder, const TempFile& temp) {
    removeFile(folder, temp.name);
    recordGone({temp.device, temp.inode});
}

void removeFile(int folder, const std::string& name) { (void)unlinkat(folder, name.c_str(), 0); }

}  // namespace tess
