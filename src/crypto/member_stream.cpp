#include "crypto/member_stream.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "crypto/crc32.h"
#include "crypto/feedback_stream.h"
#include "crypto/key_schedules.h"
#include "platform/file_ops.h"
#include "platform/positional_io.h"

namespace tess {
namespace {

constexpr std::size_t kIvSize = 8;
constexpr std::size_t kDesBlock = 8;

enum class Direction { Encrypt, Decrypt };

using Buffer = std::unique_ptr<std::uint8_t[]>;

Buffer chunkBuffer(std::size_t extra = 0) { return std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize + extra); }

// The transform of a feedback stream in the operation's direction.
template <class Stream>
auto streamTransform(Stream& stream, bool encrypting) {
    return [&stream, encrypting](const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
        encrypting ? stream.encrypt(in, out, n) : stream.decrypt(in, out, n);
    };
}

// DES members: CBC over the whole blocks of each chunk, chaining across
// chunks from the IV; a chunk of at most 8 bytes is only XORed with the IV,
// and the tail of a longer chunk with the first byte of its last whole
// plaintext block. `in` and `out` must be different buffers.
class DesChain {
public:
    DesChain(const DES_key_schedule& schedule, const std::uint8_t iv[kIvSize]) : schedule_(schedule) {
        std::memcpy(iv_, iv, kIvSize);
        std::memcpy(chain_, iv, kIvSize);
    }

    void run(const std::uint8_t* in, std::uint8_t* out, std::size_t n, bool encrypt) noexcept {
        const std::size_t whole = n - n % kDesBlock;
        if (whole) legacy::desCbc(in, out, whole, schedule_, chain_, encrypt);
        if (n <= kDesBlock) {
            for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ iv_[i]);
        } else {
            const std::uint8_t pad = encrypt ? in[whole - kDesBlock] : out[whole - kDesBlock];
            for (std::size_t i = whole; i < n; ++i) out[i] = static_cast<std::uint8_t>(in[i] ^ pad);
        }
    }

private:
    const DES_key_schedule& schedule_;
    std::uint8_t iv_[kIvSize];
    std::uint8_t chain_[kIvSize];
};

// Builds the transform of `cipher` in the operation's direction and hands
// it to `run`, which drives it over the member.
template <class Run>
void withTransform(const KeySet& keys, Cipher cipher, const std::uint8_t iv[kIvSize], Direction direction, Run&& run) {
    const bool encrypting = direction == Direction::Encrypt;
    const KeySet::Impl& k = keys.impl();
    switch (cipher) {
        case Cipher::Blowfish: {
            const BF_KEY& key = k.blowfish;
            detail::Feedback64 stream(iv, [&key](std::uint32_t h[2]) { legacy::blowfishEncryptWords(h, key); });
            return run(streamTransform(stream, encrypting));
        }
        case Cipher::Diamond2: {
            detail::Diamond2Feedback stream(keys.diamond2(), iv);
            return run(streamTransform(stream, encrypting));
        }
        case Cipher::Cast128: {
            // Standard CFB-64: unlike the other ciphers, the IV is encrypted
            // before the first byte is combined with it.
            const CAST_KEY& key = k.cast;
            std::uint8_t first[kIvSize];
            legacy::castEcbEncrypt(iv, first, key);
            detail::Feedback64 stream(first, [&key](std::uint32_t h[2]) { legacy::castEncryptWords(h, key); });
            return run(streamTransform(stream, encrypting));
        }
        case Cipher::Des: {
            DesChain chain(k.des, iv);
            return run(
                [&](const std::uint8_t* in, std::uint8_t* out, std::size_t n) { chain.run(in, out, n, encrypting); });
        }
    }
    throw std::invalid_argument("cipher out of range");
}

// Reads and writes of a member's bytes where its place says: at offsets, or
// on through its stream. `at` is the position within the member.
std::size_t readPlace(const MemberPlace& place, std::uint8_t* data, std::size_t count, std::uint64_t at, int* error) {
    if (!place.stream) return readAt(place.fd, data, count, place.offset + at, error);
    const std::size_t got = std::fread(data, 1, count, place.stream);
    if (got < count && std::ferror(place.stream) != 0 && error) *error = errno != 0 ? errno : EIO;
    return got;
}
int writePlace(const MemberPlace& place, const std::uint8_t* data, std::size_t count, std::uint64_t at) {
    const Result<void> written =
        place.stream ? writeAll(place.stream, data, count) : writeAt(place.fd, data, count, place.offset + at);
    return written ? 0 : written.error().error;
}
bool writes(const MemberPlace& place) { return place.stream != nullptr || place.fd >= 0; }

// Below this a member is not worth a thread of its own: it is read, run
// through the cipher and written in turn.
constexpr std::uint64_t kOverlapFrom = 1u << 20;
// Slots in flight between the I/O threads and the cipher, each of a few
// chunks: fewer hand-overs between the threads for a fast cipher.
constexpr std::size_t kSlots = 4;
constexpr std::size_t kChunksPerSlot = 4;

// Hands the written bytes to the disk every few megabytes when the
// destination asks for it.
class Writeback {
public:
    explicit Writeback(MemberPlace destination) : place_(destination) {}
    void written(std::uint64_t end) {
        if (!place_.writeBehind || place_.fd < 0 || place_.stream) return;
        if (end - started_ >= kStep) flush(end);
    }
    void finish(std::uint64_t end) {
        if (place_.writeBehind && place_.fd >= 0 && !place_.stream && end > started_) flush(end);
    }

private:
    static constexpr std::uint64_t kStep = 8u << 20;
    void flush(std::uint64_t end) {
        startWriteback(place_.fd, place_.offset + started_, end - started_);
        started_ = end;
    }
    MemberPlace place_;
    std::uint64_t started_ = 0;  // within the member
};

// Chunks, CRC over the plaintext, progress counted after each chunk, cancel
// checked before each chunk after the first. `transform(in, out, n)` turns n
// input bytes into n output bytes and keeps its own state.
template <class Transform>
void runInTurn(MemberPlace source, MemberPlace destination, std::uint32_t length, Direction direction,
               JobControl* control, MemberRun& run, Transform& transform) {
    const Buffer in = chunkBuffer();
    const Buffer out = chunkBuffer();
    Crc32 crc;
    std::uint64_t done = 0;
    while (done < length) {
        if (control && done > 0 && control->cancelRequested()) {
            run.cancelled = true;
            break;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, length - done));
        // Only the bytes actually read are processed: a short read (truncated
        // archive, read error) never exposes uninitialised buffer contents.
        const std::size_t got = readPlace(source, in.get(), want, done, &run.readError);
        if (direction == Direction::Encrypt) crc.update(in.get(), got);
        transform(in.get(), out.get(), got);
        if (direction == Direction::Decrypt) crc.update(out.get(), got);
        run.bytes += got;
        if (writes(destination) && got) {
            if (const int error = writePlace(destination, out.get(), got, done)) {
                run.writeError = error;
                break;
            }
        }
        if (control) control->addDone(got);
        if (got < want) break;  // nothing more can be read
        done += got;
    }
    run.crc = crc.finish();
}

// A queue of slot numbers between two threads; close() wakes a waiting pop.
class SlotQueue {
public:
    void push(std::size_t slot) {
        {
            std::lock_guard lock(mutex_);
            slots_.push_back(slot);
        }
        ready_.notify_one();
    }
    // False once the queue is closed and empty.
    bool pop(std::size_t& slot) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !slots_.empty() || closed_; });
        if (slots_.empty()) return false;
        slot = slots_.front();
        slots_.pop_front();
        return true;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::size_t> slots_;
    bool closed_ = false;
};

// A big member in three stages: the reader thread reads chunks ahead, the
// calling thread runs the cipher, the writer thread takes the CRC-32 and
// writes behind. A cancel request is honoured between slots. Chunks keep their order: each queue has one producer and
// one consumer. The outcome is that of runInTurn.
template <class Transform>
void runOverlapped(MemberPlace source, MemberPlace destination, std::uint32_t length, Direction direction,
                   JobControl* control, MemberRun& run, Transform& transform) {
    constexpr std::size_t kSlotSize = kChunksPerSlot * kChunkSize;
    struct Slot {
        Buffer in = std::make_unique_for_overwrite<std::uint8_t[]>(kSlotSize);
        Buffer out = std::make_unique_for_overwrite<std::uint8_t[]>(kSlotSize);
        std::size_t n = 0;
        std::uint64_t offset = 0;  // of the slot's first byte within the member
    };
    std::array<Slot, kSlots> slots;
    SlotQueue empty, filled, done;
    for (std::size_t i = 0; i < kSlots; ++i) empty.push(i);
    std::atomic<bool> stop{false};  // a cancel or a failed write: read no further
    int readError = 0;              // the reader's; read after it is joined

    std::thread reader([&] {
        std::uint64_t offset = 0;
        std::size_t slot = 0;
        while (offset < length && !stop.load(std::memory_order_relaxed) && empty.pop(slot)) {
            Slot& s = slots[slot];
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSlotSize, length - offset));
            s.n = readPlace(source, s.in.get(), want, offset, &readError);
            s.offset = offset;
            filled.push(slot);
            if (s.n < want) break;  // nothing more can be read
            offset += s.n;
        }
        filled.close();
    });
    Crc32 crc;
    int writeError = 0;
    std::uint64_t written = 0;
    std::thread writer([&] {
        Writeback writeback(destination);
        std::size_t slot = 0;
        while (done.pop(slot)) {
            Slot& s = slots[slot];
            if (writeError == 0) {
                crc.update(direction == Direction::Encrypt ? s.in.get() : s.out.get(), s.n);
                written += s.n;
                if (writes(destination) && s.n) writeError = writePlace(destination, s.out.get(), s.n, s.offset);
                if (writeError != 0) {
                    stop.store(true, std::memory_order_relaxed);
                } else {
                    writeback.written(written);
                    if (control) control->addDone(s.n);
                }
            }
            empty.push(slot);
        }
        if (writeError == 0) writeback.finish(written);
    });

    bool first = true;
    std::size_t slot = 0;
    while (true) {
        if (stop.load(std::memory_order_relaxed)) break;
        if (control && !first && control->cancelRequested()) {
            run.cancelled = true;
            stop.store(true, std::memory_order_relaxed);
            break;
        }
        if (!filled.pop(slot)) break;
        first = false;
        Slot& s = slots[slot];
        // Chunk by chunk, as the member's chunks lie: DES treats the end of
        // each chunk on its own.
        for (std::size_t at = 0; at < s.n; at += kChunkSize)
            transform(s.in.get() + at, s.out.get() + at, std::min(kChunkSize, s.n - at));
        done.push(slot);
    }
    done.close();
    writer.join();
    // The reader may wait for a slot the writer will no longer free.
    empty.close();
    reader.join();
    run.bytes = written;
    run.writeError = writeError;
    run.readError = readError;
    if (writeError != 0) run.cancelled = false;
    run.crc = crc.finish();
}

MemberRun runCipher(const KeySet& keys, Cipher cipher, MemberPlace source, MemberPlace destination,
                    std::uint32_t length, const std::uint8_t iv[kIvSize], JobControl* control, Direction direction) {
    MemberRun run;
    if (length == 0) return run;
    withTransform(keys, cipher, iv, direction, [&](auto&& transform) {
        // A stream is read or written in turn, on the calling thread: stdio
        // streams are not for sharing between threads, and the signal that
        // asks a command-line run to cancel must be able to end a read or
        // write that waits on a pipe.
        if (length >= kOverlapFrom && !source.stream && !destination.stream)
            runOverlapped(source, destination, length, direction, control, run, transform);
        else
            runInTurn(source, destination, length, direction, control, run, transform);
    });
    return run;
}

}  // namespace

MemberRun encryptMemberAt(const KeySet& keys, Cipher cipher, MemberPlace source, MemberPlace destination,
                          std::uint32_t length, const std::uint8_t iv[8], JobControl* control) {
    return runCipher(keys, cipher, source, destination, length, iv, control, Direction::Encrypt);
}

MemberRun decryptMemberAt(const KeySet& keys, Cipher cipher, MemberPlace archive, MemberPlace destination,
                          std::uint32_t length, const std::uint8_t iv[8], JobControl* control) {
    return runCipher(keys, cipher, archive, destination, length, iv, control, Direction::Decrypt);
}

}  // namespace tess
