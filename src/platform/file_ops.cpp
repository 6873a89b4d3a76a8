/*
 * Implements the file helpers on POSIX: stdio streams are paired with their descriptors for fsync,
 * ftruncate and copy_file_range, and failures become an Io Error carrying the errno. Most writing
 * steps first ask the test fault hook, so a test can fail a create, write, sync or rename at that
 * exact step. A file from createUniqueFile is noted in the run's record, and replaceFile renames
 * it over its target and syncs the folder so the new name survives a crash.
 */
#include "platform/file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

namespace tess {

namespace fs = std::filesystem;

namespace {

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation.
std::function<int(FileStep)>& faultHook() {
    static std::function<int(FileStep)> hook;
    return hook;
}

std::string randomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 generator{std::random_device{}()};
    // sizeof counts the terminating NUL, so the range 0..61 picks among exactly the 62 letters and
    // digits.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
    std::string out(6, 'x');
    for (char& c : out) c = kAlphabet[pick(generator)];
    return out;
}

}  // namespace

void setFileFaultHookForTesting(std::function<int(FileStep)> hook) { faultHook() = std::move(hook); }

int injectedFileFault(FileStep step) {
    const auto& hook = faultHook();
    return hook ? hook(step) : 0;
}

Result<void> writeAll(std::FILE* file, const void* data, std::size_t count) {
    if (count == 0) return {};
    // Half the chunk is written before failing, so the file is left part-written as a full disk
    // would leave it.
    if (const int fault = injectedFileFault(FileStep::MemberWrite)) {
        std::fwrite(data, 1, count / 2, file);
        return ioError(fault);
    }
    // Cleared so that a short write that sets no errno reports EIO instead of a stale value.
    errno = 0;
    if (std::fwrite(data, 1, count, file) == count) return {};
    return ioError(errno != 0 ? errno : EIO);
}

Result<void> truncateStream(std::FILE* file, std::uint64_t length) {
    // The flush comes before the cut so buffered bytes cannot land past the new length afterwards;
    // the seek to the end makes the next write append.
    if (std::fflush(file) != 0 || ::ftruncate(::fileno(file), static_cast<off_t>(length)) != 0 ||
        ::fseeko(file, 0, SEEK_END) != 0)
        return ioError(errno);
    return {};
}

std::string ioErrorText(const Error& error) {
    if (error.code == ErrorCode::UnexpectedEnd) return "unexpected end of file";
    return std::strerror(error.error);
}

bool fileExists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::FILE*> createWorkFile(const fs::path& path) {
    // O_NOFOLLOW refuses a symbolic link at the path; O_TRUNC empties a file left by an earlier
    // run.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return ioError(error, path.string());
    }
    // A file left by an earlier run may carry wider permissions.
    std::FILE* file = ::fchmod(fd, 0600) == 0 ? ::fdopen(fd, "w+b") : nullptr;
    if (!file) {
        const int error = errno;
        ::close(fd);
        return ioError(error, path.string());
    }
    return file;
}

std::optional<std::uint64_t> streamLength(std::FILE* file) {
    // For example, at position 100 of a 500-byte file: the seek to the end reads 500, then the
    // stream goes back to 100.
    const off_t here = ::ftello(file);
    if (here < 0 || ::fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
    const off_t end = ::ftello(file);
    if (::fseeko(file, here, SEEK_SET) != 0 || end < 0) return std::nullopt;
    return static_cast<std::uint64_t>(end);
}

Result<void> syncFile(std::FILE* file) {
    if (int fault = injectedFileFault(FileStep::Sync)) return ioError(fault);
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) return ioError(errno);
    return {};
}

Result<void> syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        return ioError(error, dir.string());
    }
    // errno is taken before close(), which could overwrite it.
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the rename itself stands.
    if (error == 0 || error == EINVAL || error == EROFS) return {};
    return ioError(error, dir.string());
}

Result<UniqueFile> createUniqueFile(const fs::path& dir, const std::string& prefix, const std::string& suffix,
                                    unsigned mode) {
    if (int fault = injectedFileFault(FileStep::CreateUnique)) return ioError(fault, dir.string());
    // A name collision (EEXIST) tries another random name, up to 100 of them; any other errno ends
    // the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = dir / (prefix + randomSuffix() + suffix);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int error = errno;
            return ioError(error, dir.string());
        }
        UniqueFile out;
        out.file = ::fdopen(fd, "w+b");
        // The name just created is unlinked, so a failed open leaves nothing behind.
        if (!out.file) {
            const int error = errno;
            ::close(fd);
            ::unlink(candidate.c_str());
            return ioError(error, dir.string());
        }
        out.record = recordCreated(candidate, fd);
        out.path = std::move(candidate);
        return out;
    }
    return ioError(EEXIST, dir.string());
}

Result<void> replaceFile(const fs::path& from, const fs::path& to) {
    if (int fault = injectedFileFault(FileStep::Rename)) return ioError(fault, to.string());
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        return ioError(error, to.string());
    }
    // A bare name such as "a.zip" has no parent path, so the current folder is synced.
    const fs::path dir = to.has_parent_path() ? to.parent_path() : fs::path(".");
    return syncDirectory(dir);
}

Result<void> copyStream(std::FILE* from, std::FILE* to, std::uint64_t count, std::span<std::uint8_t> buffer,
                        const std::function<bool(std::uint64_t)>& afterChunk) {
    std::uint64_t done = 0;
    while (done < count) {
        // With a 64 KiB buffer and count of 100 KiB, chunks are 64 KiB then 36 KiB.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count - done));
        const std::size_t got = std::fread(buffer.data(), 1, want, from);
        // ferror tells a read failure from the source simply ending early.
        if (got != want) return std::ferror(from) ? ioError(errno ? errno : EIO) : unexpectedEnd();
        if (int fault = injectedFileFault(FileStep::Write)) return ioError(fault);
        if (std::fwrite(buffer.data(), 1, got, to) != got) return ioError(errno ? errno : EIO);
        done += got;
        // A false from the callback after the last chunk is ignored: the copy is already complete.
        if (afterChunk && !afterChunk(done) && done < count) return Error{ErrorCode::Cancelled, 0, {}};
    }
    return {};
}

Result<void> copyStreamInKernel(std::FILE* from, std::FILE* to, std::uint64_t count, std::span<std::uint8_t> buffer) {
    // Flushing makes the descriptors hold what stdio buffered, so ftello's positions match the
    // file offsets the kernel copies from.
    if (std::fflush(from) != 0 || std::fflush(to) != 0) return ioError(errno ? errno : EIO);
    const off_t fromStart = ::ftello(from);
    const off_t toStart = ::ftello(to);
    if (fromStart < 0 || toStart < 0) return ioError(errno);
    loff_t fromAt = fromStart;
    loff_t toAt = toStart;
    std::uint64_t done = 0;
    Result<void> result;
    while (done < count) {
        if (int fault = injectedFileFault(FileStep::Write)) return ioError(fault);
        // At most 1 GiB per call.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, 1u << 30));
        const ssize_t got = ::copy_file_range(::fileno(from), &fromAt, ::fileno(to), &toAt, want, 0);
        if (got < 0 && errno == EINTR) continue;
        // The buffered fallback is taken only before any byte moved; both streams go back to their
        // starting positions first.
        if (got < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
            // Files the kernel cannot copy between: through our buffer.
            if (::fseeko(from, fromStart, SEEK_SET) != 0 || ::fseeko(to, toStart, SEEK_SET) != 0) return ioError(errno);
            return copyStream(from, to, count, buffer);
        }
        if (got < 0) {
            result = ioError(errno);
            break;
        }
        // No bytes and no error: the source ended before `count` bytes.
        if (got == 0) {
            result = unexpectedEnd();
            break;
        }
        done += static_cast<std::uint64_t>(got);
    }
    // The streams go on after what was copied, as after copyStream.
    if (::fseeko(from, fromAt, SEEK_SET) != 0 || ::fseeko(to, toAt, SEEK_SET) != 0)
        return result ? Result<void>(ioError(errno)) : result;
    return result;
}

}  // namespace tess
