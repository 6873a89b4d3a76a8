/*
 * Diamond2::setKey checks the parameters, then builds rounds × blockSize forward tables of 256
 * bytes from one key generator into secret memory. It can also build the inverse tables and, for
 * 16-byte blocks on x86-64, the row tables that the fast paths read. Encryption chooses on each
 * call between the path fast16Path reports and the scalar rounds. Decryption runs the scalar
 * rounds over the inverse tables. All buffers hang off Impl; release frees them and resets Impl,
 * and a failed setKey ends through release, so the object is then unkeyed.
 */
#include "crypto/diamond2.h"

#include <cassert>
#include <new>

#include "crypto/diamond2_fast.h"
#include "crypto/diamond2_keygen.h"
#include "crypto/diamond2_scalar.h"
#include "platform/secret.h"

namespace tess {
namespace {

using diamond2::kTableSize;

// Bounds rounds × blockSize: 8-byte blocks allow at most 31 rounds (31 × 8 = 248, while 32 × 8 =
// 256), and 16-byte blocks at most 15 (15 × 16 = 240).
constexpr std::uint32_t kMaxTables = 255;  // rounds x block size
constexpr std::uint32_t kBatchBlock = 16;

// The order decides which refusal is reported. A block size of 8 or 16 with too few rounds is
// refused for rounds, and any other block size is refused for its size. Only then is the table
// count checked, so rounds 20 with block 16 (320 tables) is refused for rounds.
std::optional<Diamond2Refusal> checkParameters(std::uint32_t rounds, std::uint32_t blockSize) {
    if (blockSize == 8 && rounds < 3) return kDiamond2BadRounds;
    if (blockSize == 16 && rounds < 5) return kDiamond2BadRounds;
    if (blockSize != 8 && blockSize != 16) return kDiamond2BadBlockSize;
    if (std::uint64_t{rounds} * blockSize > kMaxTables) return kDiamond2BadRounds;
    return std::nullopt;
}

// The tables are key material: secret memory (whole pages, so aligned far
// beyond what the fast paths need), kept out of core dumps. Null when there
// is no memory for them.
std::uint8_t* allocateTables(std::size_t bytes) noexcept {
    // A std::bad_alloc from allocateSecret becomes null, which setKey turns into the
    // kDiamond2NoMemory refusal instead of letting it escape.
    try {
        return static_cast<std::uint8_t*>(allocateSecret(bytes));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Null is skipped and the pointer is reset afterwards, so release can run on partly built or
// already released state without freeing anything twice.
void wipeAndFree(std::uint8_t*& tables, std::size_t bytes) noexcept {
    if (!tables) return;
    freeSecret(tables, bytes);
    tables = nullptr;
}

}  // namespace

// Table (r, k) starts at (r × blockSize + k) × 256 in forward and in inverse. rows stays null, and
// rowBytes 0, unless the key has 16-byte blocks on x86-64.
struct Diamond2::Impl {
    std::uint32_t rounds = 0;
    std::uint32_t blockSize = 0;
    std::size_t tableBytes = 0;  // forward and inverse each
    std::size_t rowBytes = 0;
    std::uint8_t* forward = nullptr;
    std::uint8_t* inverse = nullptr;
    std::uint8_t* rows = nullptr;  // fast 16-byte path, derived from forward

    [[nodiscard]] diamond2::Fast16Key fastKey() const noexcept { return {rows, forward, rounds}; }
};

Diamond2::Diamond2() : impl_(std::make_unique<Impl>()) {}

Diamond2::~Diamond2() { release(); }

std::optional<Diamond2Refusal> Diamond2::setKey(const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t rounds,
                                                int invert, std::uint32_t blockSize) {
    // Any earlier key goes first, so a refused call leaves the object unkeyed rather than still
    // holding the old tables.
    release();
    if (const std::optional<Diamond2Refusal> refused = checkParameters(rounds, blockSize)) return refused;

    Impl& s = *impl_;
    const std::uint32_t roundSize = blockSize * kTableSize;
    s.tableBytes = std::size_t{rounds} * roundSize;
    s.forward = allocateTables(s.tableBytes);
    if (!s.forward) return noMemory();

    // One generator runs through all tables; each table after the first is
    // drawn through the table built just before it.
    diamond2::KeyGenerator generator(key, keyLength);
    // The first table has no earlier table to be drawn through.
    const std::uint8_t* map = nullptr;
    for (std::uint32_t t = 0; t < rounds * blockSize; ++t) {
        std::uint8_t* table = s.forward + std::size_t{t} * kTableSize;
        diamond2::buildTable(generator, map, table);
        map = table;
    }

    if (invert != 0) {
        s.inverse = allocateTables(s.tableBytes);
        if (!s.inverse) return noMemory();
        // If a forward table maps x to y, its inverse table maps y back to x; decryptScalar looks
        // bytes up there.
        for (std::size_t t = 0; t < s.tableBytes; t += kTableSize) {
            for (std::uint32_t x = 0; x < kTableSize; ++x)
                s.inverse[t + s.forward[t + x]] = static_cast<std::uint8_t>(x);
        }
    }

    // 8-byte keys get no rows, so they always encrypt through the scalar rounds.
    if (diamond2::kHaveRows16 && blockSize == kBatchBlock) {
        s.rowBytes = diamond2::rows16Bytes(rounds);
        s.rows = allocateTables(s.rowBytes);
        if (!s.rows) return noMemory();
        diamond2::buildRows16(s.forward, rounds, s.rows);
    }

    s.rounds = rounds;
    s.blockSize = blockSize;
    return std::nullopt;
}

std::optional<Diamond2Refusal> Diamond2::noMemory() noexcept {
    release();
    return kDiamond2NoMemory;
}

void Diamond2::release() noexcept {
    if (!impl_) return;
    Impl& s = *impl_;
    wipeAndFree(s.forward, s.tableBytes);
    wipeAndFree(s.inverse, s.tableBytes);
    wipeAndFree(s.rows, s.rowBytes);
    // This also zeroes rounds, blockSize and the byte counts, so the getters report an empty key.
    s = Impl{};
}

bool Diamond2::keyed() const noexcept { return impl_->forward != nullptr; }

std::uint32_t Diamond2::blockSize() const noexcept { return impl_->blockSize; }

std::uint32_t Diamond2::rounds() const noexcept { return impl_->rounds; }

const std::uint8_t* Diamond2::forwardTable(std::uint32_t r, std::uint32_t k) const noexcept {
    const Impl& s = *impl_;
    assert(s.forward && r < s.rounds && k < s.blockSize);
    // For example, with block size 16, round 1 and position 3, the table starts (16 + 3) × 256 =
    // 4864 bytes in.
    return s.forward + (std::size_t{r} * s.blockSize + k) * kTableSize;
}

void Diamond2::encryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
    const Impl& s = *impl_;
    assert(s.forward);
#if defined(__x86_64__)
    const diamond2::Fast16Path path = diamond2::fast16Path();
    // Vbmi also takes the select tree here, because the VBMI code works on 64 blocks at once.
    // Without rows, or on Portable, the scalar rounds run.
    if (s.rows && path >= diamond2::Fast16Path::SelectTree) {
        diamond2::encryptSelect16(s.fastKey(), in, out);
        return;
    }
    if (s.rows && path == diamond2::Fast16Path::Rows) {
        diamond2::encryptRows16(s.fastKey(), in, out);
        return;
    }
#endif
    diamond2::encryptScalar(s.forward, s.rounds, s.blockSize, in, out);
}

void Diamond2::decryptBlock(const std::uint8_t* in, std::uint8_t* out) const noexcept {
    const Impl& s = *impl_;
    assert(s.inverse);
    diamond2::decryptScalar(s.inverse, s.rounds, s.blockSize, in, out);
}

void Diamond2::encryptBlocks16(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const noexcept {
    const Impl& s = *impl_;
    assert(s.forward && s.blockSize == kBatchBlock);
    // This stops a wrong block size in builds where assert is compiled out.
    if (s.blockSize != kBatchBlock) return;
#if defined(__x86_64__)
    const diamond2::Fast16Path path = diamond2::fast16Path();
    if (s.rows && path != diamond2::Fast16Path::Portable) {
        const diamond2::Fast16Key key = s.fastKey();
        std::size_t done = 0;
        // For 150 blocks on Vbmi, two 64-block runs cover 128 and encryptManyRows16 does the other
        // 22. On Rows or SelectTree it does all 150.
        if (path == diamond2::Fast16Path::Vbmi) {
            for (; done + diamond2::kVbmiBlocks <= count; done += diamond2::kVbmiBlocks) {
                diamond2::encrypt64Vbmi(key, in + done * kBatchBlock, out + done * kBatchBlock);
            }
        }
        diamond2::encryptManyRows16(key, in + done * kBatchBlock, out + done * kBatchBlock, count - done);
        return;
    }
#endif
    for (std::size_t i = 0; i < count; ++i) {
        diamond2::encryptScalar(s.forward, s.rounds, kBatchBlock, in + i * kBatchBlock, out + i * kBatchBlock);
    }
}

void Diamond2::encryptFeedback16(std::uint8_t reg[16], const std::uint8_t* in, std::uint8_t* out,
                                 std::size_t count) const noexcept {
    const Impl& s = *impl_;
    assert(s.forward && s.blockSize == kBatchBlock);
    if (s.blockSize != kBatchBlock) return;
#if defined(__x86_64__)
    const diamond2::Fast16Path path = diamond2::fast16Path();
    if (s.rows && path >= diamond2::Fast16Path::SelectTree) {
        diamond2::encryptFeedbackSelect16(s.fastKey(), reg, in, out, count);
        return;
    }
    if (s.rows && path == diamond2::Fast16Path::Rows) {
        diamond2::encryptFeedbackRows16(s.fastKey(), reg, in, out, count);
        return;
    }
#endif
    // Each output block is written before it is encrypted into reg, and every input byte is read
    // before its place in out is overwritten, so in == out works.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* block = out + i * kBatchBlock;
        for (std::uint32_t k = 0; k < kBatchBlock; ++k)
            block[k] = static_cast<std::uint8_t>(in[i * kBatchBlock + k] ^ reg[k]);
        diamond2::encryptScalar(s.forward, s.rounds, kBatchBlock, block, reg);
    }
}

}  // namespace tess
