#pragma once
// The in-memory catalogue of the open archive: the header list (entry header
// per member key), the delete list and the member list model that the front
// ends show. Each row stands for one entry of the catalogue, so an archive
// made elsewhere that holds one key twice shows, tests, extracts and deletes
// each entry on its own. Look-ups by key are indexed so that they cost the
// same for 100,000 members as for ten, while keeping the first-match and
// letter-case rules.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "platform/ascii.h"

namespace tess {

// The hash under which HeaderList files a key (letter case ignored).
std::uint64_t foldedKeyHash(std::string_view key) noexcept;

// Where one entry of the open archive is stored: in the catalogue copy (a
// member saved in the archive) or in the pending catalogue (added since the
// open), at the offset of its header there. It names that entry alone, however
// many others share its key.
struct EntryPlace {
    bool pending = false;
    std::uint64_t offset = 0;
    friend bool operator==(const EntryPlace&, const EntryPlace&) = default;
};

// The fields of an entry header that the lists show and sum; the rest of
// the header stays in the catalogue, where the operations read it.
struct EntrySummary {
    std::uint32_t fileSize = 0;
    std::uint32_t storedSize = 0;
    std::uint16_t flags = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t pathLength = 0;

    EntrySummary() = default;
    EntrySummary(const EntryHeader& header)  // NOLINT(google-explicit-constructor): a header is its own summary
        : fileSize(header.fileSize),
          storedSize(header.storedSize),
          flags(header.flags),
          date(header.date),
          time(header.time),
          nameLength(header.nameLength),
          pathLength(header.pathLength) {}
};

// The entries of the open archive in catalogue order, then those added since
// the open. A million of them are held in large blocks rather than one
// allocation each, and the key index is made at the first look-up, so that
// listing an archive that is never searched costs no index at all.
class HeaderList {
public:
    class Item {
    public:
        EntrySummary header;
        std::string_view key;  // in the list's key blocks
        [[nodiscard]] EntryPlace place() const { return {(offset_ & kPending) != 0, offset_ & kOffsetBits}; }

    private:
        friend class HeaderList;
        // The place's offset, with its pending flag and the removed mark in
        // the top bits (working files stay far below 2^62 bytes).
        static constexpr std::uint64_t kPending = std::uint64_t{1} << 63;
        static constexpr std::uint64_t kRemoved = std::uint64_t{1} << 62;
        static constexpr std::uint64_t kOffsetBits = kRemoved - 1;
        [[nodiscard]] bool removed() const { return (offset_ & kRemoved) != 0; }
        std::uint64_t offset_ = 0;
        // Its position in the list, and its neighbours among the items whose
        // folded key it shares (kNone at either end of that chain).
        std::uint32_t self_ = 0;
        std::uint32_t previousSame_ = 0;
        std::uint32_t nextSame_ = 0;
    };

    // The items still in the list, in list order.
    class Items {
    public:
        class Iterator {
        public:
            using value_type = Item;
            using difference_type = std::ptrdiff_t;
            Iterator() = default;
            Iterator(const std::deque<Item>* items, std::size_t at) : items_(items), at_(at) { skip(); }
            const Item& operator*() const { return (*items_)[at_]; }
            const Item* operator->() const { return &(*items_)[at_]; }
            Iterator& operator++() {
                ++at_;
                skip();
                return *this;
            }
            Iterator operator++(int) {
                Iterator was = *this;
                ++*this;
                return was;
            }
            friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }

        private:
            void skip() {
                while (at_ < items_->size() && (*items_)[at_].removed()) ++at_;
            }
            const std::deque<Item>* items_ = nullptr;
            std::size_t at_ = 0;
        };
        explicit Items(const std::deque<Item>& items) : items_(items) {}
        [[nodiscard]] Iterator begin() const { return {&items_, 0}; }
        [[nodiscard]] Iterator end() const { return {&items_, items_.size()}; }
        // The last item still in the list; there must be one.
        [[nodiscard]] const Item& back() const;

    private:
        const std::deque<Item>& items_;
    };

    // The item stays at the same address until the list is cleared.
    const Item* append(const EntryHeader& header, std::string_view key, EntryPlace place = {});
    // Case-insensitive; the first matching item in list order.
    [[nodiscard]] const EntrySummary* find(std::string_view key) const;
    // Exact comparison; removes the first matching item, keeping the order.
    bool remove(std::string_view key);
    // Removes exactly `item`, which must be an item of this list, keeping the
    // order of the others.
    bool remove(const Item* item);
    void clear();
    [[nodiscard]] std::size_t size() const { return live_; }
    // Of the items still in the list, those of saved entries (not pending)
    // and their stored sizes together, kept as items come and go.
    [[nodiscard]] std::size_t savedCount() const { return savedLive_; }
    [[nodiscard]] std::uint64_t savedStoredSize() const { return savedStored_; }
    [[nodiscard]] Items items() const { return Items(items_); }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // One slot per distinct folded key, holding the first and last item of
    // its chain (an append goes to the end of the chain at once, however
    // long it is; a crafted archive may repeat one key a million times);
    // hash 0 = empty.
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t head = kNone;
        std::uint32_t tail = kNone;
    };
    // Files the items appended since the last look-up under their keys.
    void index() const;
    void chain(std::uint32_t at) const;
    [[nodiscard]] std::size_t locate(std::string_view key, std::uint64_t hash) const;
    void rehash(std::size_t capacity) const;
    void eraseSlot(std::size_t slot);
    // Takes the item out of its key's chain (the one in slot `at`) and the list.
    // Marks `item` removed and counts it out.
    void markRemoved(Item& item);
    void unlink(std::size_t at, Item& item);

    // Removed items stay in place (marked) until the list is cleared, so that
    // the others keep their addresses and positions.
    mutable std::deque<Item> items_;
    // The keys' bytes, end to end in large blocks that never move.
    std::vector<std::unique_ptr<char[]>> keyBlocks_;
    char* keyFree_ = nullptr;
    std::size_t keyRoom_ = 0;
    std::size_t live_ = 0;
    std::size_t savedLive_ = 0;
    std::uint64_t savedStored_ = 0;
    mutable std::vector<Slot> slots_;
    mutable std::size_t indexed_ = 0;  // items_[0, indexed_) are in the slots
    mutable std::size_t keyCount_ = 0;
};

// The entries deleted since the open: only entries of the saved catalogue,
// each named by its key and its offset in the catalogue copy, so that the
// save leaves out exactly those entries and keeps others of the same key.
class DeleteList {
public:
    void append(std::string key, std::uint64_t savedOffset);
    [[nodiscard]] bool contains(std::uint64_t savedOffset) const;
    // The saved offsets in ascending order.
    [[nodiscard]] std::vector<std::uint64_t> sortedOffsets() const;
    void clear();
    [[nodiscard]] const std::vector<std::string>& keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
    std::vector<std::uint64_t> offsets_;  // in the order deleted; the save sorts a copy
};

// What an operation needs of a row: its key and, when the row has an entry
// in the header list, where that entry is stored.
struct MemberEntry {
    std::string key;
    std::optional<EntryPlace> place;
};

// The rows of the main window's list: one per entry, newest on top, with the
// selection. The GUI shows it; the test double selects rows directly.
class MemberList {
public:
    struct Row {
        // The header-list item of the row's entry (null for a row whose
        // member is still being added): its key, its columns and its size.
        const HeaderList::Item* entry = nullptr;
        std::uint32_t ownKey = kNone;  // the row's key among ownKeys_, when it has no entry
        bool selected = false;
    };

    void insertTop(std::string key, const HeaderList::Item* entry = nullptr);  // new row at position 0
    void insertTop(const HeaderList::Item* entry);                             // the same, with the entry's key
    void removeAt(std::size_t row);
    // Removes the rows listed (each once, ascending), keeping the order of
    // the others; only the rows after the first one listed move.
    void removeRows(const std::vector<std::size_t>& ascending);
    void clear();
    [[nodiscard]] std::size_t size() const { return rows_.size(); }
    [[nodiscard]] const Row& at(std::size_t row) const { return rows_[row]; }
    [[nodiscard]] std::string_view keyAt(std::size_t row) const { return keyOf(rows_[row]); }
    [[nodiscard]] MemberEntry memberAt(std::size_t row) const;
    [[nodiscard]] bool isSelected(std::size_t row) const { return rows_[row].selected; }
    void setSelected(std::size_t row, bool selected) {
        Row& r = rows_[row];
        if (r.selected == selected) return;
        r.selected = selected;
        selected ? ++selectedCount_ : --selectedCount_;
    }
    // Rows first..last (inclusive), in one pass.
    void setSelectedRange(std::size_t first, std::size_t last, bool selected);
    void selectAll(bool selected);
    // How many rows are selected, kept as rows change, so that a list of a
    // million rows with none or all of them selected needs no walk to know.
    [[nodiscard]] std::size_t selectedCount() const { return selectedCount_; }
    // Calls `visit(row)` for each selected row, ascending, and stops after
    // the last one.
    template <class Visit>
    void forEachSelected(Visit&& visit) const {
        std::size_t left = selectedCount_;
        auto it = rows_.begin();
        for (std::size_t row = 0; left > 0; ++row, ++it) {
            if (!it->selected) continue;
            --left;
            visit(row);
        }
    }
    // Key of the selected row with the highest position, or empty.
    [[nodiscard]] std::string lastSelectedKey() const;
    // That row itself, when a row is selected.
    [[nodiscard]] std::optional<std::size_t> lastSelectedRow() const;
    [[nodiscard]] std::vector<std::size_t> selectedRows() const;

private:
    friend class FoldedKeys;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    [[nodiscard]] std::string_view keyOf(const Row& r) const {
        return r.ownKey == kNone ? r.entry->key : std::string_view(ownKeys_[r.ownKey]);
    }
    std::deque<Row> rows_;
    // Keys of rows that have no entry yet (few: the members being added).
    std::deque<std::string> ownKeys_;
    std::size_t selectedCount_ = 0;
};

// The keys of a member list folded to upper case (ASCII letters, as keys are
// compared) and laid end to end, so that a filter searches a million of them
// at the speed of memory instead of visiting each row. Built again whenever
// the rows change, at once or a part at a time (a window folds them in idle
// moments after an open, so that the first search does not pay for all).
class FoldedKeys {
public:
    void build(const MemberList& rows);
    // Starts a build over: the next buildSome() folds from the first row.
    // Keeps the room of the last build.
    void restart();
    // Folds up to `count` more rows of `rows`, which must be the rows the
    // build started on; true once every row is folded.
    bool buildSome(const MemberList& rows, std::size_t count);
    [[nodiscard]] bool complete() const { return complete_; }
    // Rows folded so far.
    [[nodiscard]] std::size_t foldedRows() const { return complete_ ? starts_.size() - 1 : starts_.size(); }
    void clear();
    [[nodiscard]] std::size_t rows() const { return complete_ ? starts_.size() - 1 : 0; }
    // The rows whose key contains `upperText` (upper-cased ASCII), ascending.
    // With `within` (rows in ascending order) only those are looked at: the
    // rows of a shorter text that this one continues.
    [[nodiscard]] std::vector<std::uint32_t> rowsContaining(std::string_view upperText,
                                                            const std::vector<std::uint32_t>* within = nullptr) const;

private:
    std::string text_;
    std::vector<std::size_t> starts_;  // where each row's key begins, then (once complete) the end
    bool complete_ = false;
};

// Texts of the list's columns for one entry.
std::string modifiedText(std::uint16_t dosDate, std::uint16_t dosTime);  // "MM-DD-YYYY hh:mm"
std::string cipherName(std::uint16_t flags);                             // "Diamond2", "BlowFish", ...
std::string flagsText(std::uint16_t flags);                              // "RAW-MD5", "CPR-RMD", ...

// The same texts written into a caller's buffer, for listings that format a
// million rows without making a string for each: each writes at `out` and
// returns the end of what it wrote.
inline constexpr std::size_t kModifiedTextLength = 16;
char* writeModifiedText(char* out, std::uint16_t dosDate, std::uint16_t dosTime) noexcept;  // 16 characters
char* writeDecimal(char* out, std::uint64_t value) noexcept;                                // at most 20
std::string_view cipherNameView(std::uint16_t flags) noexcept;
std::string_view flagsTextView(std::uint16_t flags) noexcept;
// Column 1..4 text of an entry (empty for other columns).
std::string columnText(const EntrySummary& header, int column);

}  // namespace tess
