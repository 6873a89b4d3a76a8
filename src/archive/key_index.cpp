/*
 * Hashes keys eight bytes at a time, with optional ASCII case folding, compares keys folded the
 * same way, and maintains the slot table of OffsetIndex. add only records an entry; the next find
 * calls build, which files the newly recorded entries into slots. build calls grow when needed so
 * that at most half the slots are ever in use. clear drops the entries and slots together.
 */
#include "archive/key_index.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tess {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Folds ASCII a-z to A-Z in all eight bytes of a word at once.
constexpr std::uint64_t foldWord(std::uint64_t w) noexcept {
    // Clearing the high bits keeps each byte plus its offset below 0x100, so no carry reaches the
    // next byte. For 'a' (0x61), 0x61 + 0x1F sets the high bit and 0x61 + 0x05 does not, so the
    // byte becomes 0x41.
    const std::uint64_t low7 = w & ~kHighBits;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;       // high bit: byte >= 'a'
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes;     // high bit: byte > 'z'
    const std::uint64_t lower = atLeastA & ~aboveZ & ~w & kHighBits;  // and not a byte >= 0x80
    return w ^ (lower >> 2);                                          // 0x80 >> 2 = 0x20
}

// Copies n bytes into a zeroed word; any bytes beyond n stay zero.
std::uint64_t loadWord(const char* p, std::size_t n) noexcept {
    std::uint64_t w = 0;
    std::memcpy(&w, p, n);
    return w;
}

std::uint64_t mix(std::uint64_t h) noexcept {
    h ^= h >> 32;
    h *= kMultiplier;
    h ^= h >> 29;
    return h;
}

// The result is a power of two, at least 16 and at least twice the count: 5 gives 16, and 100
// gives 256.
std::size_t capacityFor(std::size_t count) { return std::bit_ceil(std::max<std::size_t>(16, count * 2)); }

}  // namespace

std::uint64_t hashKey(std::string_view key, bool foldCase) noexcept {
    // Seeding with the length separates keys that differ only by trailing zero bytes, which the
    // zero-padded tail word alone cannot.
    std::uint64_t h = key.size() * kMultiplier;
    std::size_t i = 0;
    for (; i + 8 <= key.size(); i += 8) {
        std::uint64_t w = loadWord(key.data() + i, 8);
        h = (h ^ (foldCase ? foldWord(w) : w)) * kMultiplier;
        h ^= h >> 31;
    }
    if (i < key.size()) {
        std::uint64_t w = loadWord(key.data() + i, key.size() - i);
        h = (h ^ (foldCase ? foldWord(w) : w)) * kMultiplier;
    }
    return mix(h);
}

bool equalFolded(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= a.size(); i += 8)
        if (foldWord(loadWord(a.data() + i, 8)) != foldWord(loadWord(b.data() + i, 8))) return false;
    return i == a.size() ||
           foldWord(loadWord(a.data() + i, a.size() - i)) == foldWord(loadWord(b.data() + i, a.size() - i));
}

void OffsetIndex::clear() {
    entries_.clear();
    slots_.clear();
    built_ = 0;
    distinct_ = 0;
}

// Reinserts each used slot into the new array by linear probing. The chains move intact, because
// they refer to entries by index and the entries do not move.
void OffsetIndex::grow(std::size_t capacity) const {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.hash == 0) continue;
        std::size_t i = (slot.hash >> 1) & mask;  // bit 0 of a tag is always set
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void OffsetIndex::build() const {
    // Room for every new entry as if its hash were new, as one growth.
    if (const std::size_t wanted = capacityFor(distinct_ + (entries_.size() - built_)); wanted > slots_.size())
        grow(wanted);
    for (; built_ < entries_.size(); ++built_) {
        // Keeps the table at most half full, so every probe reaches an empty slot. For example, 8
        // tags in 16 slots grow the table to 32 slots before a ninth tag is added.
        if ((distinct_ + 1) * 2 > slots_.size()) grow(capacityFor(std::max(distinct_ + 1, slots_.size())));
        Entry& entry = entries_[built_];
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = (entry.hash >> 1) & mask;
        while (slots_[i].hash != 0 && slots_[i].hash != entry.hash) i = (i + 1) & mask;
        Slot& slot = slots_[i];
        const auto index = static_cast<std::uint32_t>(built_);
        if (slot.hash == 0) {
            slot = Slot{entry.hash, index, index};
            ++distinct_;
        } else {
            // Appending at the tail keeps each chain in the order the entries were added, which
            // find relies on to offer the first entry first.
            entries_[slot.last].next = index;
            slot.last = index;
        }
    }
}

}  // namespace tess
