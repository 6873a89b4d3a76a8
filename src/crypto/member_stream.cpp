#include "crypto/member_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "crypto/crc32.h"
#include "crypto/feedback_stream.h"
#include "crypto/key_schedules.h"
#include "platform/file_ops.h"

namespace tess {
namespace {

constexpr std::size_t kIvSize = 8;
constexpr std::size_t kDesBlock = 8;

enum class Direction { Encrypt, Decrypt };

using Buffer = std::unique_ptr<std::uint8_t[]>;

Buffer chunkBuffer(std::size_t extra = 0) { return std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize + extra); }

// The frame every cipher shares: chunks, CRC over the plaintext, progress
// counted after each chunk, cancel checked before each chunk after the first.
// `transform(in, out, n)` turns n input bytes into n output bytes and keeps
// its own state.
template <class Transform>
std::uint32_t runMember(std::FILE* source, std::FILE* destination, std::uint32_t length, Direction direction,
                        JobControl* control, StreamStatus* status, Transform&& transform) {
    StreamStatus local;
    StreamStatus& st = status ? *status : local;
    st = StreamStatus{};
    if (length == 0) return 0;
    const Buffer in = chunkBuffer();
    const Buffer out = chunkBuffer();
    Crc32 crc;
    std::uint64_t done = 0;
    while (done < length) {
        if (control && done > 0 && control->cancelRequested()) {
            st.cancelled = true;
            break;
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, length - done));
        // Only the bytes actually read are processed: a short read (truncated
        // archive, read error) never exposes uninitialised buffer contents.
        const std::size_t got = std::fread(in.get(), 1, want, source);
        if (direction == Direction::Encrypt) crc.update(in.get(), got);
        transform(in.get(), out.get(), got);
        if (direction == Direction::Decrypt) crc.update(out.get(), got);
        st.bytes += got;
        if (destination && got) {
            if (const int error = writeAll(destination, out.get(), got)) {
                st.writeError = error;
                break;
            }
        }
        if (control) control->addDone(got);
        if (got < want) break;  // nothing more can be read
        done += got;
    }
    return crc.finish();
}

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

std::uint32_t runCipher(const KeySet& keys, unsigned cipherCode, std::FILE* source, std::FILE* destination,
                        std::uint32_t length, const std::uint8_t iv[kIvSize], JobControl* control, StreamStatus* status,
                        Direction direction) {
    const bool encrypting = direction == Direction::Encrypt;
    const KeySet::Impl& k = keys.impl();
    switch (cipherCode) {
        case kCipherBlowfish: {
            const BF_KEY& key = k.blowfish;
            detail::Feedback64 stream(iv, [&key](std::uint32_t h[2]) { legacy::blowfishEncryptWords(h, key); });
            return runMember(source, destination, length, direction, control, status,
                             streamTransform(stream, encrypting));
        }
        case kCipherDiamond2: {
            detail::Diamond2Feedback stream(keys.diamond2(), iv);
            return runMember(source, destination, length, direction, control, status,
                             streamTransform(stream, encrypting));
        }
        case kCipherCast128: {
            // Standard CFB-64: unlike the other ciphers, the IV is encrypted
            // before the first byte is combined with it.
            const CAST_KEY& key = k.cast;
            std::uint8_t first[kIvSize];
            legacy::castEcbEncrypt(iv, first, key);
            detail::Feedback64 stream(first, [&key](std::uint32_t h[2]) { legacy::castEncryptWords(h, key); });
            return runMember(source, destination, length, direction, control, status,
                             streamTransform(stream, encrypting));
        }
        case kCipherDes: {
            DesChain chain(k.des, iv);
            return runMember(
                source, destination, length, direction, control, status,
                [&](const std::uint8_t* in, std::uint8_t* out, std::size_t n) { chain.run(in, out, n, encrypting); });
        }
        default:
            throw std::invalid_argument("cipher code out of range");
    }
}

}  // namespace

std::uint32_t encryptMember(const KeySet& keys, unsigned cipherCode, std::FILE* source, std::FILE* destination,
                            std::uint32_t length, const std::uint8_t iv[8], JobControl* control, StreamStatus* status) {
    return runCipher(keys, cipherCode, source, destination, length, iv, control, status, Direction::Encrypt);
}

std::uint32_t decryptMember(const KeySet& keys, unsigned cipherCode, std::FILE* archive, std::FILE* destination,
                            std::uint32_t length, const std::uint8_t iv[8], JobControl* control, StreamStatus* status) {
    return runCipher(keys, cipherCode, archive, destination, length, iv, control, status, Direction::Decrypt);
}

std::uint32_t checkMember(const KeySet& keys, unsigned cipherCode, std::FILE* archive, std::uint32_t length,
                          const std::uint8_t iv[8], JobControl* control, StreamStatus* status) {
    return runCipher(keys, cipherCode, archive, nullptr, length, iv, control, status, Direction::Decrypt);
}

}  // namespace tess
