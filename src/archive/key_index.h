#pragma once
// Hashing of member keys and a compact index from key hashes to catalogue
// offsets. Open addressing over one small slot array keeps a look-up to about
// one cache miss, so 100,000 members cost little more per member than ten.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tess {

// A 64-bit hash of the key's bytes; with `foldCase`, ASCII a-z hash as A-Z.
std::uint64_t hashKey(std::string_view key, bool foldCase) noexcept;
// Equality after folding ASCII a-z to A-Z.
bool equalFolded(std::string_view a, std::string_view b) noexcept;

// Key hash -> offset of a catalogue entry in a working file. The caller
// confirms a candidate by reading the entry back, so the index holds no keys.
// Entries are never removed, and among equal hashes the one added first is
// offered first: the first entry of a key wins, as a walk from the start of
// the catalogue would find it. Adds are only recorded; the slots are filled at
// the next find, so listing a large archive that is never searched costs
// nothing here.
class OffsetIndex {
public:
    void add(std::uint64_t hash, std::uint64_t offset) { added_.push_back(Slot{hash | 1u, offset}); }
    // The first offset under `hash` for which `confirm(offset)` is true.
    template <class Confirm>
    std::optional<std::uint64_t> find(std::uint64_t hash, Confirm&& confirm) const {
        if (!added_.empty()) build();
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        const std::uint64_t stored = hash | 1u;
        for (std::size_t i = stored & mask; slots_[i].hash != 0; i = (i + 1) & mask)
            if (slots_[i].hash == stored && confirm(slots_[i].offset)) return slots_[i].offset;
        return std::nullopt;
    }
    void clear();
    [[nodiscard]] std::size_t size() const { return count_ + added_.size(); }

private:
    struct Slot {
        std::uint64_t hash = 0;  // 0 = empty; stored hashes have bit 0 set
        std::uint64_t offset = 0;
    };
    // Moves the recorded adds into the slots, in the order they were added.
    void build() const;

    mutable std::vector<Slot> slots_;
    mutable std::vector<Slot> added_;
    mutable std::size_t count_ = 0;
};

}  // namespace tess
