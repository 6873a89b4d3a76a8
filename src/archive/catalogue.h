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
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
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

class HeaderList {
public:
    struct Item;

private:
    using Iterator = std::list<Item>::iterator;

public:
    struct Item {
        EntryHeader header;
        std::string key;
        EntryPlace place;

    private:
        friend class HeaderList;
        // Where the item is in the list, and its neighbours among the items
        // whose folded key it shares (null at either end of that chain).
        Iterator self_{};
        Item* previousSame_ = nullptr;
        Item* nextSame_ = nullptr;
    };

    // The item stays at the same address until it is removed.
    const Item* append(const EntryHeader& header, std::string key, EntryPlace place = {});
    // Case-insensitive; the first matching item in list order.
    [[nodiscard]] const EntryHeader* find(std::string_view key) const;
    // Starts loading the index slot an append or find of `key` will use.
    void prefetch(std::string_view key) const;
    // Room for `count` distinct keys without growing the index.
    void reserve(std::size_t count);
    // Exact comparison; removes the first matching item, keeping the order.
    bool remove(std::string_view key);
    // Removes exactly `item`, which must be an item of this list, keeping the
    // order of the others.
    bool remove(const Item* item);
    void clear();
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] const std::list<Item>& items() const { return items_; }

private:
    // One slot per distinct folded key, holding the first and last item of
    // its chain (an append goes to the end of the chain at once, however
    // long it is; a crafted archive may repeat one key a million times);
    // hash 0 = empty.
    struct Slot {
        Item* head = nullptr;
        Item* tail = nullptr;
        std::uint64_t hash = 0;
    };
    [[nodiscard]] std::size_t locate(std::string_view key, std::uint64_t hash) const;
    void rehash(std::size_t capacity);
    void eraseSlot(std::size_t slot);
    // Takes `item` out of its key's chain (the one in slot `at`) and the list.
    void unlink(std::size_t at, Item* item);

    std::list<Item> items_;
    std::vector<Slot> slots_;
    std::size_t keyCount_ = 0;
};

// The entries deleted since the open: only entries of the saved catalogue,
// each named by its key and its offset in the catalogue copy, so that the
// save leaves out exactly those entries and keeps others of the same key.
class DeleteList {
public:
    void append(std::string key, std::uint64_t savedOffset);
    [[nodiscard]] bool contains(std::uint64_t savedOffset) const;
    void clear();
    [[nodiscard]] const std::vector<std::string>& keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
    std::unordered_set<std::uint64_t> offsets_;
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
        std::string key;
        bool selected = false;
        // The header-list item of the row's entry (null for a row whose
        // member is still being added): its columns and its size.
        const HeaderList::Item* entry = nullptr;
    };

    void insertTop(std::string key, const HeaderList::Item* entry = nullptr);  // new row at position 0
    void removeAt(std::size_t row);
    // Removes every row whose flag in `marked` (one per row) is set, in one
    // pass, keeping the order of the others.
    void removeMarked(const std::vector<bool>& marked);
    void clear();
    [[nodiscard]] std::size_t size() const { return rows_.size(); }
    [[nodiscard]] const Row& at(std::size_t row) const { return rows_[row]; }
    [[nodiscard]] const std::string& keyAt(std::size_t row) const { return rows_[row].key; }
    [[nodiscard]] MemberEntry memberAt(std::size_t row) const;
    [[nodiscard]] bool isSelected(std::size_t row) const { return rows_[row].selected; }
    void setSelected(std::size_t row, bool selected) { rows_[row].selected = selected; }
    void selectAll(bool selected);
    // Key of the selected row with the highest position, or empty.
    [[nodiscard]] std::string lastSelectedKey() const;
    // That row itself, when a row is selected.
    [[nodiscard]] std::optional<std::size_t> lastSelectedRow() const;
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

// The same texts written into a caller's buffer, for listings that format a
// million rows without making a string for each: each writes at `out` and
// returns the end of what it wrote.
inline constexpr std::size_t kModifiedTextLength = 16;
char* writeModifiedText(char* out, std::uint16_t dosDate, std::uint16_t dosTime) noexcept;  // 16 characters
char* writeDecimal(char* out, std::uint64_t value) noexcept;                                // at most 20
std::string_view cipherNameView(std::uint16_t flags) noexcept;
std::string_view flagsTextView(std::uint16_t flags) noexcept;
// Column 1..4 text of an entry (empty for other columns).
std::string columnText(const EntryHeader& header, int column);

}  // namespace tess
