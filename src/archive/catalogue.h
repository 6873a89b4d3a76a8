#pragma once
// The in-memory catalogue of the open archive: the header list (entry header
// per member key), the delete list and the member list model that the front
// ends show. Look-ups are indexed so that they cost the same for 100,000
// members as for ten, while keeping the first-match and letter-case rules.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/format.h"
#include "platform/ascii.h"

namespace tess {

// The hash under which HeaderList files a key (letter case ignored).
std::uint64_t foldedKeyHash(std::string_view key) noexcept;

class HeaderList {
public:
    struct Item {
        EntryHeader header;
        std::string key;
    };

    void append(const EntryHeader& header, std::string key);
    // Case-insensitive; the first matching item in list order.
    [[nodiscard]] const EntryHeader* find(std::string_view key) const;
    // find() for each key into `out` (same size); neighbouring look-ups
    // overlap their memory accesses, which matters for long lists. `hashes`
    // holds foldedKeyHash() of each key.
    void findMany(std::span<const std::string_view> keys, std::span<const std::uint64_t> hashes,
                  std::span<const EntryHeader*> out) const;
    // Starts loading the index slot an append or find of `key` will use.
    void prefetch(std::string_view key) const;
    // Room for `count` distinct keys without growing the index.
    void reserve(std::size_t count);
    // Exact comparison; removes the first matching item, keeping the order.
    bool remove(std::string_view key);
    void clear();
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] const std::list<Item>& items() const { return items_; }
    // Changes whenever an item is appended or removed, so callers can keep
    // the result of a find until then.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }

private:
    using Iterator = std::list<Item>::iterator;
    // One slot per distinct folded key, holding its first and last item (an
    // append goes to the end of the chain at once, however long it is); hash
    // 0 = empty.
    struct Slot {
        Iterator head;
        Iterator tail;
        std::uint64_t hash = 0;
    };
    [[nodiscard]] std::size_t locate(std::string_view key, std::uint64_t hash) const;
    void rehash(std::size_t capacity);
    void eraseSlot(std::size_t slot);

    std::list<Item> items_;
    std::vector<Slot> slots_;
    std::size_t keyCount_ = 0;
    std::uint64_t generation_ = 1;  // rows start out with 0: never current
    // Later items whose folded key equals an earlier one's, chained in list
    // order (rare in normal use, but a crafted archive may hold thousands).
    std::unordered_map<const Item*, Iterator> nextSameKey_;
};

class DeleteList {
public:
    void append(std::string key);
    [[nodiscard]] bool contains(std::string_view key) const;  // exact comparison
    void clear();
    [[nodiscard]] const std::vector<std::string>& keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
    std::unordered_multiset<std::string> index_;
};

// The rows of the main window's list: a member key per row, newest on top, and
// the selection. The GUI shows it; the test double selects rows directly.
class MemberList {
public:
    struct Row {
        std::string key;
        bool selected = false;
        std::uint64_t keyHash = 0;  // foldedKeyHash(key), for the header look-ups
        // HeaderList::find(key) as it was at the list's generation `foundAt`;
        // kept by the document so repeated row texts and summaries do not
        // search again until the header list changes.
        mutable const EntryHeader* found = nullptr;
        mutable std::uint64_t foundAt = 0;
    };

    void insertTop(std::string key);  // new row at position 0
    void removeAt(std::size_t row);
    // Removes every row whose flag in `marked` (one per row) is set, in one
    // pass, keeping the order of the others.
    void removeMarked(const std::vector<bool>& marked);
    void clear();
    [[nodiscard]] std::size_t size() const { return rows_.size(); }
    [[nodiscard]] const Row& at(std::size_t row) const { return rows_[row]; }
    [[nodiscard]] const std::string& keyAt(std::size_t row) const { return rows_[row].key; }
    [[nodiscard]] bool isSelected(std::size_t row) const { return rows_[row].selected; }
    void setSelected(std::size_t row, bool selected) { rows_[row].selected = selected; }
    void selectAll(bool selected);
    // Key of the selected row with the highest position, or empty.
    [[nodiscard]] std::string lastSelectedKey() const;
    [[nodiscard]] std::vector<std::size_t> selectedRows() const;

private:
    std::deque<Row> rows_;
};

// The keys of a member list folded to upper case (ASCII letters, as keys are
// compared) and laid end to end, so that a filter searches a million of them
// at the speed of memory instead of visiting each row. Built again whenever
// the rows change.
class FoldedKeys {
public:
    void build(const MemberList& rows);
    void clear();
    [[nodiscard]] std::size_t rows() const { return starts_.empty() ? 0 : starts_.size() - 1; }
    // The rows whose key contains `upperText` (upper-cased ASCII), ascending.
    // With `within` (rows in ascending order) only those are looked at: the
    // rows of a shorter text that this one continues.
    [[nodiscard]] std::vector<std::uint32_t> rowsContaining(std::string_view upperText,
                                                            const std::vector<std::uint32_t>* within = nullptr) const;

private:
    [[nodiscard]] std::string_view key(std::size_t row) const {
        return std::string_view(text_).substr(starts_[row], starts_[row + 1] - starts_[row]);
    }
    std::string text_;
    std::vector<std::size_t> starts_;  // where each row's key begins, then the end
};

// Texts of the list's columns for one entry.
std::string modifiedText(std::uint16_t dosDate, std::uint16_t dosTime);  // "MM-DD-YYYY hh:mm"
std::string cipherName(std::uint16_t flags);                             // "Diamond2", "BlowFish", ...
std::string flagsText(std::uint16_t flags);                              // "RAW-MD5", "CPR-RMD", ...
// Column 1..4 text of an entry (empty for other columns).
std::string columnText(const EntryHeader& header, int column);

}  // namespace tess
