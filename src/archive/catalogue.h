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
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "archive/format.h"

namespace tess {

// ASCII a-z to A-Z; every other byte unchanged.
std::string upperAscii(std::string_view text);

class HeaderList {
public:
    struct Item {
        EntryHeader header;
        std::string key;
    };

    void append(const EntryHeader& header, std::string key);
    // Case-insensitive; the first matching item in list order.
    [[nodiscard]] const EntryHeader* find(std::string_view key) const;
    // Exact comparison; removes the first matching item, keeping the order.
    bool remove(std::string_view key);
    void clear();
    [[nodiscard]] std::size_t size() const { return items_.size(); }
    [[nodiscard]] const std::list<Item>& items() const { return items_; }

private:
    std::list<Item> items_;
    std::unordered_map<std::string, std::vector<std::list<Item>::iterator>> byFolded_;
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
    };

    void insertTop(std::string key);  // new row at position 0
    void removeAt(std::size_t row);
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

// Texts of the list's columns for one entry.
std::string modifiedText(std::uint16_t dosDate, std::uint16_t dosTime);  // "MM-DD-YYYY hh:mm"
std::string cipherName(std::uint16_t flags);                             // "Diamond2", "BlowFish", ...
std::string flagsText(std::uint16_t flags);                              // "RAW-MD5", "CPR-RMD", ...
// Column 1..4 text of an entry (empty for other columns).
std::string columnText(const EntryHeader& header, int column);

}  // namespace tess
