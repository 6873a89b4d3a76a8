#pragma once
// Diamond2: a key-dependent substitution-permutation block cipher with 8- or
// 16-byte blocks. The tables must be bit-exact: members stored with it can only
// be read by a cipher that builds the same tables from the same password.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tess {

class Diamond2 {
public:
    Diamond2();
    ~Diamond2();
    Diamond2(const Diamond2&) = delete;
    Diamond2& operator=(const Diamond2&) = delete;

    // Builds the forward tables (and the inverse tables when invert != 0). The
    // key is read at index 0 even when keyLength is 0, so pass at least one
    // byte (a NUL-terminated string). Invalid parameters print one line to
    // standard output and end the program (exit codes 10, 11, 5).
    void setKey(const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t rounds, int invert,
                std::uint32_t blockSize);
    // Wipes and frees all key tables (also any derived fast tables).
    void release() noexcept;

    [[nodiscard]] bool keyed() const noexcept;
    [[nodiscard]] std::uint32_t blockSize() const noexcept;
    [[nodiscard]] std::uint32_t rounds() const noexcept;
    // Forward table (round r, position k): 256 bytes. Only valid while keyed.
    [[nodiscard]] const std::uint8_t* forwardTable(std::uint32_t r, std::uint32_t k) const noexcept;

    // One block of blockSize() bytes; in and out may not overlap.
    void encryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    // Needs the inverse tables (invert != 0 at setKey).
    void decryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept;
    // Encrypts `count` independent 16-byte blocks (block size 16 only); in and
    // out may be the same buffer. The feedback stream's decryption uses this
    // to work on many blocks at once.
    void encryptBlocks16(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept;
    // Feedback encryption of `count` whole 16-byte blocks (block size 16
    // only): each output block is the input block XOR `reg`, and `reg` then
    // becomes the encryption of that output block. in and out may be the
    // same buffer. The feedback stream's encryption is one long chain of
    // these, so the register stays in the CPU from block to block.
    void encryptFeedback16(std::uint8_t reg[16], const std::uint8_t* in, std::uint8_t* out,
                           std::size_t count) const noexcept;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tess
