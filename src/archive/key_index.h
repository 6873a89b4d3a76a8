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
//
// A slot holds one distinct hash; the entries under it form a chain in the
// order they were added. However many entries share a key (a crafted archive
// may repeat one key a million times), an add costs the same and the probe
// sequences stay as short as for distinct keys.
class OffsetIndex {
public:
    void add(std::uint64_t hash, std::uint64_t offset) { entries_.push_back(Entry{offset, tag(hash), kNone}); }
    // The first offset under `hash` for which `confirm(offset)` is true.
    template <class Confirm>
    std::optional<std::uint64_t> find(std::uint64_t hash, Confirm&& confirm) const {
        if (built_ < entries_.size()) build();
        if (slots_.empty()) return std::nullopt;
        const std::size_t mask = slots_.size() - 1;
        const std::uint32_t stored = tag(hash);
        for (std::size_t i = (stored >> 1) & mask; slots_[i].hash != 0; i = (i + 1) & mask) {
            if (slots_[i].hash != stored) continue;
            for (std::uint32_t e = slots_[i].first; e != kNone; e = entries_[e].next)
                if (confirm(entries_[e].offset)) return entries_[e].offset;
            return std::nullopt;
        }
        return std::nullopt;
    }
    void clear();
    [[nodiscard]] std::size_t size() const { return entries_.size(); }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // 32 bits of the hash are enough to file an entry: keys that share them
    // share a chain, and the caller's confirmation tells them apart.
    static std::uint32_t tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)) | 1u; }
    struct Entry {
        std::uint64_t offset = 0;
        std::uint32_t hash = 0;      // a tag: bit 0 set
        std::uint32_t next = kNone;  // the next entry with the same tag
    };
    struct Slot {
        std::uint32_t hash = 0;  // 0 = empty
        std::uint32_t first = kNone;
        std::uint32_t last = kNone;
    };
    // Chains the entries recorded since the last build into the slots.
    void build() const;
    void grow(std::size_t capacity) const;

    mutable std::vector<Entry> entries_;
    mutable std::vector<Slot> slots_;
    mutable std::size_t built_ = 0;     // entries_[0, built_) are in the slots
    mutable std::size_t distinct_ = 0;  // slots in use
};

}  // namespace tess
