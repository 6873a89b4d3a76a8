/*
 * Runs the member encrypt and decrypt procedures between temporary files so tests can compare
 * bytes and CRCs. TempFile owns a std::tmpfile handle, closing it on destruction, and moves whole
 * byte vectors in and out. runMemberOp writes the input, flushes it, hands the procedures
 * descriptor places at offset 0 and reads back what they wrote together with the CRC they
 * reported. runCheck decrypts with a default destination place and returns only the CRC.
 */
#pragma once
// Runs the member procedures on temporary files and returns what they wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "crypto/member_stream.h"

namespace tess::test {

class TempFile {
public:
    TempFile() : f_(std::tmpfile()) {
        // Throwing here means f_ is never null afterwards, which the destructor's fclose and every
        // other member rely on.
        if (!f_) throw std::runtime_error("tmpfile failed");
    }
    ~TempFile() { std::fclose(f_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] std::FILE* get() const { return f_; }

    void write(const std::vector<std::uint8_t>& bytes) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f_);
        // Leaves the FILE position at 0, so a test can check with ftell whether a procedure moved
        // it.
        std::rewind(f_);
    }
    std::vector<std::uint8_t> readAll() {
        // Reads from the start whatever the current position, including bytes written through the
        // descriptor rather than through this FILE.
        std::rewind(f_);
        std::vector<std::uint8_t> out;
        std::uint8_t buf[8192];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) out.insert(out.end(), buf, buf + n);
        return out;
    }

private:
    std::FILE* f_;
};

struct StreamResult {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc = 0;
};

enum class Op { Encrypt, Decrypt };

// `length` defaults to the input size; a larger one simulates a truncated file.
inline StreamResult runMemberOp(Op op, const KeySet& keys, Cipher cipher, const std::vector<std::uint8_t>& input,
                                const std::uint8_t iv[8], JobControl* control, long long length = -1,
                                MemberRun* run = nullptr) {
    TempFile in, out;
    in.write(input);
    // Pushes bytes still buffered in the FILE down to the descriptor, because the procedures are
    // given fileno and read through it, not through the FILE.
    std::fflush(in.get());
    // A negative length means the input size; the value is cast to the 32-bit length the
    // procedures take.
    const auto len = static_cast<std::uint32_t>(length < 0 ? static_cast<long long>(input.size()) : length);
    const MemberPlace from{fileno(in.get()), 0};
    const MemberPlace to{fileno(out.get()), 0};
    const MemberRun done = op == Op::Encrypt ? encryptMemberAt(keys, cipher, from, to, len, iv, control)
                                             : decryptMemberAt(keys, cipher, from, to, len, iv, control);
    // The full MemberRun is copied out only when asked for; the result itself keeps just the CRC.
    if (run) *run = done;
    StreamResult r;
    r.crc = done.crc;
    r.bytes = out.readAll();
    return r;
}

inline StreamResult runMemberOp(Op op, const KeySet& keys, Cipher cipher, const std::vector<std::uint8_t>& input,
                                const std::uint8_t iv[8]) {
    return runMemberOp(op, keys, cipher, input, iv, nullptr);
}

inline std::uint32_t runCheck(const KeySet& keys, Cipher cipher, const std::vector<std::uint8_t>& input,
                              const std::uint8_t iv[8]) {
    TempFile in;
    in.write(input);
    std::fflush(in.get());
    // The destination is a default-constructed MemberPlace, so callers use only the reported CRC.
    return decryptMemberAt(keys, cipher, {fileno(in.get()), 0}, {}, static_cast<std::uint32_t>(input.size()), iv).crc;
}

}  // namespace tess::test
