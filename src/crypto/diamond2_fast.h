#pragma once
// Fast encryption of 16-byte blocks, byte-identical to the plain rounds.
//
// Single blocks use row tables: a round "substitute then permute" equals an
// OR over the 16 positions of pre-permuted substitution rows, because the bit
// permutation commutes with AND and OR. Row (r, x) holds the permuted vector
// of the substitutions of x at all 16 positions; a fixed mask per position
// keeps the bits that position contributes.
//
// With AVX-512 the masks become a tree of bit selects: the bits each position
// owns are disjoint, so pairs of rows are merged by "take the bits of the
// first where the lower-numbered position owns them", then pairs of pairs,
// and so on. Four selects deep instead of an AND and four ORs, with only
// eight mask registers for all rounds. The feedback loop keeps its register
// in a vector register from block to block.
//
// Batches of independent blocks, where the CPU has AVX-512 VBMI, are
// transposed 64 at a time so that one register holds one byte position of 64
// blocks; each position's 256-byte table is then looked up with two 128-byte
// permutes, and the bit permutation becomes bit blends between registers.
#include <cstddef>
#include <cstdint>

namespace tess::diamond2 {

#if defined(__x86_64__)
inline constexpr bool kHaveRows16 = true;
#else
inline constexpr bool kHaveRows16 = false;
#endif

// Which code encrypts 16-byte blocks, from plainest to fastest.
enum class Fast16Path { Portable, Rows, SelectTree, Vbmi };

// The fastest path this CPU runs, capped by limitFast16Path.
Fast16Path fast16Path() noexcept;
// Caps the path in use, so that tests cover the slower paths on any machine.
void limitFast16Path(Fast16Path limit) noexcept;
// A short lower-case name for reports ("portable", "rows", "select-tree", "vbmi").
const char* fast16PathName(Fast16Path path) noexcept;

// Bytes of row tables for `rounds` rounds (16 bytes per round and byte value).
constexpr std::size_t rows16Bytes(std::uint32_t rounds) noexcept { return std::size_t{rounds} * 256u * 16u; }

// Fills `rows` (rows16Bytes(rounds) bytes, 16-byte aligned) from the forward
// tables of a 16-byte-block key.
void buildRows16(const std::uint8_t* forward, std::uint32_t rounds, std::uint8_t* rows) noexcept;

// What the fast paths read: the row tables and the forward tables (64-byte
// aligned).
struct Fast16Key {
    const std::uint8_t* rows = nullptr;
    const std::uint8_t* forward = nullptr;
    std::uint32_t rounds = 0;
};

#if defined(__x86_64__)
void encryptRows16(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out) noexcept;
void encryptManyRows16(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out, std::size_t count) noexcept;
// Feedback encryption of `count` whole blocks: each output block is the input
// block XOR `reg`, and `reg` becomes the encryption of that output block. `in`
// and `out` may be the same buffer.
void encryptFeedbackRows16(const Fast16Key& key, std::uint8_t reg[16], const std::uint8_t* in, std::uint8_t* out,
                           std::size_t count) noexcept;

// The same with the select tree; only call when fast16Path() is SelectTree or
// above.
void encryptSelect16(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out) noexcept;
void encryptFeedbackSelect16(const Fast16Key& key, std::uint8_t reg[16], const std::uint8_t* in, std::uint8_t* out,
                             std::size_t count) noexcept;

inline constexpr std::size_t kVbmiBlocks = 64;
// Encrypts exactly kVbmiBlocks blocks; only call when fast16Path() is Vbmi.
void encrypt64Vbmi(const Fast16Key& key, const std::uint8_t* in, std::uint8_t* out) noexcept;
#endif

}  // namespace tess::diamond2
