#pragma once
// Diamond2: a key-dependent substitution-permutation block cipher with 8- or
// 16-byte blocks. The tables must be bit-exact: members stored with it can only
// be read by a cipher that builds the same tables from the same password.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tess {

// Why setKey built no tables: the line a program that cannot go on without
// them reports (on standard error) and the status it ends with.
struct Diamond2Refusal {
    std::string_view line;
    int exitStatus = 0;
    friend bool operator==(const Diamond2Refusal&, const Diamond2Refusal&) = default;
};
inline constexpr Diamond2Refusal kDiamond2BadRounds{"Numrounds out of range in set_diamond2_key()", 10};
inline constexpr Diamond2Refusal kDiamond2BadBlockSize{"Unsupported block size in set_diamond2_key()", 11};
inline constexpr Diamond2Refusal kDiamond2NoMemory{"Out of memory.", 5};

class Diamond2 {
public:
    Diamond2();
    ~Diamond2();
    Diamond2(const Diamond2&) = delete;
    Diamond2& operator=(const Diamond2&) = delete;

    // Builds the forward tables (and the inverse tables when invert != 0). The
    // key is read at index 0 even when keyLength is 0, so pass at least one
    // byte (a NUL-terminated string). Parameters out of range (a block size
    // other than 8 or 16 is judged before the number of tables) or no memory
    // for the tables: nothing is built, and the refusal says why; reporting it
    // is the caller's business.
    [[nodiscard]] std::optional<Diamond2Refusal> setKey(const std::uint8_t* key, std::uint32_t keyLength,
                                                        std::uint32_t rounds, int invert, std::uint32_t blockSize);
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
    // Wipes what was built so far.
    std::optional<Diamond2Refusal> noMemory() noexcept;

    std::unique_ptr<Impl> impl_;
};

}  // namespace tess
