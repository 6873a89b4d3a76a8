#include "ops/data_layout.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "crypto/member_stream.h"
#include "platform/positional_io.h"

namespace tess {

namespace {

// The save syncs the data working file; what is on its way to the disk by then
// costs nothing there.
constexpr std::uint64_t kHandOverStep = 8u << 20;

// Moves `count` bytes of the file down from `from` to `to` (to < from).
int moveDown(int fd, std::uint64_t from, std::uint64_t to, std::uint64_t count) {
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
    for (std::uint64_t done = 0; done < count;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, count - done));
        int error = 0;
        if (readAt(fd, buffer.get(), want, from + done, &error) != want) return error != 0 ? error : EIO;
        if (const Result<void> written = writeAt(fd, buffer.get(), want, to + done); !written)
            return written.error().error;
        done += want;
    }
    return 0;
}

}  // namespace

Result<std::uint64_t> DataLayout::moveToEnd(std::uint64_t start, std::uint64_t stored) {
    if (start != recorded_) {
        if (const int error = moveDown(fd_, start, recorded_, stored)) return ioError(error);
    }
    return recorded_;
}

void DataLayout::keep(std::uint64_t stored) {
    recorded_ += stored;
    if (recorded_ - handedOver_ >= kHandOverStep) {
        startWriteback(fd_, handedOver_, recorded_ - handedOver_);
        handedOver_ = recorded_;
    }
}

}  // namespace tess
