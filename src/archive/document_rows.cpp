// The document's rows and status summary: rows in and out with their entries,
// the texts of their cells, the summary in the status bar.
#include <algorithm>
#include <cerrno>
#include <cstdio>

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

void ArchiveDocument::removeMembers(const std::vector<bool>& marked) {
    std::vector<bool> removed(members_.size(), false);
    bool any = false;
    // Last row first, as a delete visits the rows.
    for (std::size_t row = std::min(members_.size(), marked.size()); row-- > 0;) {
        const HeaderList::Item* entry = members_.at(row).entry;
        if (!marked[row] || entry == nullptr || entry->place().pending) continue;
        store_.deleted_.append(std::string(entry->key), entry->place().offset);
        store_.headers_.remove(entry);
        removed[row] = true;
        any = true;
    }
    if (!any) return;
    // One pass: removing rows one by one from the middle of the list would
    // cost time in proportion to the rows for each.
    members_.removeMarked(removed);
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
