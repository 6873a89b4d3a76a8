#pragma once
// Feedback streams: each byte is XORed with the register, and every completed
// block of ciphertext bytes, encrypted, becomes the next register. The 8-byte
// form serves Blowfish members, CAST-128 members and name scrambling; the
// 16-byte form Diamond2 members. Both keep their position between calls, so
// data may arrive in pieces of any size.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "crypto/diamond2.h"

namespace tess::detail {

inline std::uint32_t loadBe32(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

inline void storeBe32(std::uint8_t* p, std::uint32_t v) noexcept {
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// Encrypt: void(std::uint32_t halves[2]), one block in place. The register is
// kept as two big-endian 32-bit halves on the fast path so the block function
// works on whole words.
template <class Encrypt>
class Feedback64 {
public:
    static constexpr std::size_t kBlock = 8;

    Feedback64(const std::uint8_t initialRegister[kBlock], Encrypt encrypt) : encrypt_(encrypt) {
        std::memcpy(reg_, initialRegister, kBlock);
    }
    Feedback64(const Feedback64&) = delete;
    Feedback64& operator=(const Feedback64&) = delete;
    ~Feedback64() { std::memset(reg_, 0, kBlock); }

    // `in` and `out` may be the same buffer.
    void encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept { run<true>(in, out, n); }
    void decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept { run<false>(in, out, n); }

private:
    template <bool kEncrypt>
    void run(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; pos_ != 0 && i < n; ++i) stepByte<kEncrypt>(in[i], out[i]);
        if (n - i >= kBlock) {
            std::uint32_t h[2] = {loadBe32(reg_), loadBe32(reg_ + 4)};
            for (; n - i >= kBlock; i += kBlock) {
                const std::uint32_t a = loadBe32(in + i);
                const std::uint32_t b = loadBe32(in + i + 4);
                storeBe32(out + i, a ^ h[0]);
                storeBe32(out + i + 4, b ^ h[1]);
                // The ciphertext feeds back: the output when encrypting, the input when decrypting.
                h[0] = kEncrypt ? a ^ h[0] : a;
                h[1] = kEncrypt ? b ^ h[1] : b;
                encrypt_(h);
            }
            storeBe32(reg_, h[0]);
            storeBe32(reg_ + 4, h[1]);
        }
        for (; i < n; ++i) stepByte<kEncrypt>(in[i], out[i]);
    }

    template <bool kEncrypt>
    void stepByte(std::uint8_t in, std::uint8_t& out) noexcept {
        // pos_ is always below the block size; the modulo (a mask) lets the
        // optimiser see that too.
        const std::size_t k = pos_ % kBlock;
        const std::uint8_t c = kEncrypt ? static_cast<std::uint8_t>(in ^ reg_[k]) : in;
        out = static_cast<std::uint8_t>(in ^ reg_[k]);
        reg_[k] = c;  // the register collects the ciphertext block as it is used up
        if (++pos_ == kBlock) {
            std::uint32_t h[2] = {loadBe32(reg_), loadBe32(reg_ + 4)};
            encrypt_(h);
            storeBe32(reg_, h[0]);
            storeBe32(reg_ + 4, h[1]);
            pos_ = 0;
        }
    }

    Encrypt encrypt_;
    std::uint8_t reg_[kBlock];
    std::size_t pos_ = 0;
};

// Spelled out for compilers that do not deduce through the array parameter.
template <class Encrypt>
Feedback64(const std::uint8_t*, Encrypt) -> Feedback64<Encrypt>;

// The 16-byte feedback stream of Diamond2 members. The register starts as the
// IV twice.
class Diamond2Feedback {
public:
    static constexpr std::size_t kDiamondBlock = 16;
    static constexpr std::size_t kIvSize = 8;

    Diamond2Feedback(const Diamond2& cipher, const std::uint8_t iv[kIvSize]) : cipher_(cipher) {
        std::memcpy(reg_, iv, kIvSize);
        std::memcpy(reg_ + kIvSize, iv, kIvSize);
    }
    Diamond2Feedback(const Diamond2Feedback&) = delete;
    Diamond2Feedback& operator=(const Diamond2Feedback&) = delete;

    // `in` and `out` may be the same buffer.
    void encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept {
        std::size_t i = finishBlock<true>(in, out, n);
        const std::size_t blocks = (n - i) / kDiamondBlock;
        cipher_.encryptFeedback16(reg_, in + i, out + i, blocks);
        i += blocks * kDiamondBlock;
        for (; i < n; ++i) stepByte<true>(in[i], out[i]);
    }

    // Every register input is ciphertext that is already at hand, so all the
    // block encryptions of a chunk go to the cipher in one batch.
    void decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
        std::size_t i = finishBlock<false>(in, out, n);
        const std::size_t blocks = (n - i) / kDiamondBlock;
        if (blocks) {
            if (!registers_) registers_ = std::make_unique_for_overwrite<std::uint8_t[]>((kBatch + 1) * kDiamondBlock);
            for (std::size_t done = 0; done < blocks;) {
                const std::size_t batch = std::min(kBatch, blocks - done);
                std::uint8_t* regs = registers_.get();
                std::memcpy(regs, reg_, kDiamondBlock);
                cipher_.encryptBlocks16(in + i, regs + kDiamondBlock, batch);
                for (std::size_t b = 0; b < batch; ++b, i += kDiamondBlock)
                    xorBlock(in + i, regs + b * kDiamondBlock, out + i);
                std::memcpy(reg_, regs + batch * kDiamondBlock, kDiamondBlock);
                done += batch;
            }
        }
        for (; i < n; ++i) stepByte<false>(in[i], out[i]);
    }

private:
    static constexpr std::size_t kBatch = 4032;  // one 64,512-byte chunk

    static void xorBlock(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out) noexcept {
        std::uint64_t x[2], y[2];
        std::memcpy(x, a, kDiamondBlock);
        std::memcpy(y, b, kDiamondBlock);
        x[0] ^= y[0];
        x[1] ^= y[1];
        std::memcpy(out, x, kDiamondBlock);
    }

    // Completes a block left partial by an earlier call; returns bytes used.
    template <bool kEncrypt>
    std::size_t finishBlock(const std::uint8_t* in, std::uint8_t* out, std::size_t n) noexcept {
        std::size_t i = 0;
        for (; pos_ != 0 && i < n; ++i) stepByte<kEncrypt>(in[i], out[i]);
        return i;
    }

    template <bool kEncrypt>
    void stepByte(std::uint8_t in, std::uint8_t& out) noexcept {
        // pos_ is always below the block size; the modulo (a mask) lets the
        // optimiser see that too.
        const std::size_t k = pos_ % kDiamondBlock;
        const std::uint8_t c = kEncrypt ? static_cast<std::uint8_t>(in ^ reg_[k]) : in;
        out = static_cast<std::uint8_t>(in ^ reg_[k]);
        reg_[k] = c;
        if (++pos_ == kDiamondBlock) {
            std::uint8_t next[kDiamondBlock];
            cipher_.encryptBlock(reg_, next);
            std::memcpy(reg_, next, kDiamondBlock);
            pos_ = 0;
        }
    }

    const Diamond2& cipher_;
    std::uint8_t reg_[kDiamondBlock];
    std::size_t pos_ = 0;
    std::unique_ptr<std::uint8_t[]> registers_;
};

}  // namespace tess::detail
