// The document's rows and status summary: rows in and out with their entries,
// the texts of their cells, the summary in the status bar.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "archive/document.h"
#include "archive/key_index.h"
#include "platform/file_ops.h"

namespace tess {

namespace {
constexpr std::size_t kMaxStatusText = 255;
}  // namespace

void ArchiveDocument::listAdded(const EntryHeader& entry, const std::string& key, std::uint64_t pendingOffset) {
    const HeaderList::Item* item = store_.headers_.append(entry, key, {true, pendingOffset});
    insertRow(key, item);
    setModified();
}

void ArchiveDocument::insertRow(std::string key, const HeaderList::Item* entry) {
    members_.insertTop(std::move(key), entry);
    ui_.memberListChanged();
}

void ArchiveDocument::removeMembers(std::vector<std::size_t> rows) {
    // Last row first, as a delete visits the rows.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<std::size_t> removed;
    for (const std::size_t row : rows) {
        if (row >= members_.size()) continue;
        const HeaderList::Item* entry = members_.at(row).entry;
        if (entry == nullptr || entry->place().pending) continue;
        store_.deleted_.append(std::string(entry->key), entry->place().offset);
        store_.headers_.remove(entry);
        removed.push_back(row);
    }
    if (removed.empty()) return;
    // All at once: removing rows one by one from the middle of the list would
    // move the rows after each of them every time.
    std::reverse(removed.begin(), removed.end());
    members_.removeRows(removed);
    ui_.memberListChanged();
}

void ArchiveDocument::removeRow(std::size_t row) {
    if (row >= members_.size()) return;
    members_.removeAt(row);
    ui_.memberListChanged();
}

std::string ArchiveDocument::rowText(std::size_t row, int column) const {
    const EntrySummary* header = column >= 1 && column <= 4 ? rowHeader(row) : nullptr;
    return header ? columnText(*header, column) : std::string();
}

const EntrySummary* ArchiveDocument::rowHeader(std::size_t row) const {
    if (row >= members_.size()) return nullptr;
    const HeaderList::Item* entry = members_.at(row).entry;
    return entry ? &entry->header : nullptr;
}

void ArchiveDocument::refreshStatus() {
    const std::size_t rows = members_.size();
    long long bytes = 0;
    for (std::size_t row = 0; row < rows; ++row)
        if (const HeaderList::Item* entry = members_.at(row).entry) bytes += entry->header.storedSize;
    const long count = static_cast<long>(rows);
    char text[kMaxStatusText + 1];
    std::snprintf(text, sizeof text, "%s  %ld Items  %ld Bytes", path_.c_str(), count, static_cast<long>(bytes));
    status_ = text;
    statusCount_ = count;
    statusBytes_ = bytes;
    if (ui_.hasStatusBar()) ui_.setStatusText(status_);
}

}  // namespace tess
