/*
 * Wraps pread and pwrite in loops that retry interrupted and partial transfers, so callers get
 * whole buffers or an error, and offers a Linux-only hint to begin flushing a range early.
 */
#include "platform/positional_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_ops.h"

namespace tess {

std::size_t readAt(int fd, void* data, std::size_t count, std::uint64_t offset, int* error) noexcept {
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && error != nullptr) *error = errno != 0 ? errno : EIO;
        // Zero means end of file and a negative value an error already stored; either way the
        // bytes read so far are returned.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

Result<void> writeAt(int fd, const void* data, std::size_t count, std::uint64_t offset, FileStep step) {
    const auto* p = static_cast<const char*>(data);
    // An empty write succeeds before the fault check, so an injected fault never fires on it.
    if (count == 0) return {};
    if (const int fault = injectedFileFault(step)) {
        // Half the chunk, as a full disk would.
        (void)::pwrite(fd, p, count / 2, static_cast<off_t>(offset));
        return ioError(fault);
    }
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, p + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ioError(errno != 0 ? errno : EIO);
        // A write of zero bytes would otherwise loop forever, so it counts as EIO.
        if (n == 0) return ioError(EIO);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

void startWriteback(int fd, std::uint64_t offset, std::uint64_t count) noexcept {
#if defined(__linux__)
    (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)count;
#endif
}

}  // namespace tess
