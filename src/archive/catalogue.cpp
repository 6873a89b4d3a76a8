#include "archive/catalogue.h"

#include <algorithm>
#include <cstdio>

namespace tess {

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// --- HeaderList ---

void HeaderList::append(const EntryHeader& header, std::string key) {
    std::string folded = upperAscii(key);
    items_.push_back(Item{header, std::move(key)});
    // Items are only ever appended, so each bucket stays in list order.
    byFolded_[std::move(folded)].push_back(std::prev(items_.end()));
}

const EntryHeader* HeaderList::find(std::string_view key) const {
    auto it = byFolded_.find(upperAscii(key));
    if (it == byFolded_.end() || it->second.empty()) return nullptr;
    return &it->second.front()->header;
}

bool HeaderList::remove(std::string_view key) {
    auto bucket = byFolded_.find(upperAscii(key));
    if (bucket == byFolded_.end()) return false;
    auto& entries = bucket->second;
    auto match = std::find_if(entries.begin(), entries.end(), [&](const auto& item) { return item->key == key; });
    if (match == entries.end()) return false;
    items_.erase(*match);
    entries.erase(match);
    if (entries.empty()) byFolded_.erase(bucket);
    return true;
}

void HeaderList::clear() {
    items_.clear();
    byFolded_.clear();
}

// --- DeleteList ---

void DeleteList::append(std::string key) {
    index_.insert(key);
    keys_.push_back(std::move(key));
}

bool DeleteList::contains(std::string_view key) const { return index_.find(std::string(key)) != index_.end(); }

void DeleteList::clear() {
    keys_.clear();
    index_.clear();
}

// --- MemberList ---

void MemberList::insertTop(std::string key) { rows_.push_front(Row{std::move(key), false}); }

void MemberList::removeAt(std::size_t row) {
    if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

void MemberList::clear() { rows_.clear(); }

void MemberList::selectAll(bool selected) {
    for (Row& r : rows_) r.selected = selected;
}

std::string MemberList::lastSelectedKey() const {
    for (std::size_t i = rows_.size(); i-- > 0;)
        if (rows_[i].selected) return rows_[i].key;
    return {};
}

std::vector<std::size_t> MemberList::selectedRows() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].selected) out.push_back(i);
    return out;
}

// --- column texts ---

std::string modifiedText(std::uint16_t dosDate, std::uint16_t dosTime) {
    const int month = (dosDate >> 5) & 0x0F;
    const int day = dosDate & 0x1F;
    const int year = (dosDate >> 9) + 1980;
    const int hour = dosTime >> 11;
    const int minute = (dosTime >> 5) & 0x3F;
    char text[32];
    std::snprintf(text, sizeof text, "%.2d-%.2d-%4d %.2d:%.2d", month, day, year, hour, minute);
    return text;
}

std::string cipherName(std::uint16_t flags) {
    static constexpr const char* kNames[4] = {"Diamond2", "BlowFish", "CAST-128", "DES"};
    return kNames[cipherCodeOf(flags)];
}

std::string flagsText(std::uint16_t flags) {
    static constexpr const char* kDigests[4] = {"MD5", "SHA1", "RMD", ""};
    std::string text = (flags & kFlagCompressed) ? "CPR-" : "RAW-";
    text += kDigests[hashCodeOf(flags)];
    return text;
}

std::string columnText(const EntryHeader& header, int column) {
    switch (column) {
        case 1: return modifiedText(header.date, header.time);
        case 2: return std::to_string(header.fileSize);
        case 3: return cipherName(header.flags);
        case 4: return flagsText(header.flags);
        default: return {};
    }
}

}  // namespace tess
