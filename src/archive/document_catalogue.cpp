// The document's catalogue side: look-ups in the saved and pending catalogues,
// the pending catalogue's appends, the member rows and the status summary.
#include <cstdio>

#include "archive/document.h"
#include "platform/file_ops.h"

namespace tess {

namespace {
constexpr std::size_t kMaxKeyText = 255;
constexpr std::size_t kMaxStatusText = 255;
}  // namespace

// Both catalogues are indexed as their entries are written or listed; the
// index keeps the first entry of each key, as a walk from the start would.
std::optional<EntryHeader> ArchiveDocument::findInSaved(std::string_view key) {
    if (!fileExists(workFile(kCatalogueCopyName))) {
        ui_.messageBox(kCatalogueCopyName, "DNE", MessageIcon::None);
        return std::nullopt;
    }
    auto it = savedIndex_.find(std::string(key));
    if (it == savedIndex_.end()) return std::nullopt;
    return it->second;
}

std::optional<EntryHeader> ArchiveDocument::findInPending(std::string_view key) {
    if (!fileExists(workFile(kPendingCatalogueName))) {
        ui_.messageBox(kPendingCatalogueName, "DNE", MessageIcon::None);
        return std::nullopt;
    }
    auto it = pendingIndex_.find(std::string(key));
    if (it == pendingIndex_.end()) return std::nullopt;
    return it->second;
}

bool ArchiveDocument::appendPending(const EntryHeader& header, std::string_view storedName,
                                    std::string_view storedPath, const std::string& key) {
    if (!pending_ || std::fseek(pending_, 0, SEEK_END) != 0 || !writeEntry(pending_, header, storedName, storedPath))
        return false;
    pendingIndex_.try_emplace(key, header);
    return true;
}

void ArchiveDocument::insertRow(std::string key) {
    members_.insertTop(std::move(key));
    ui_.memberListChanged();
}

void ArchiveDocument::removeRow(std::size_t row) {
    if (row >= members_.size()) return;
    members_.removeAt(row);
    ui_.memberListChanged();
}

std::string ArchiveDocument::rowText(std::size_t row, int column) const {
    if (addingInProgress || row >= members_.size() || column < 1 || column > 4) return {};
    const std::string& key = members_.keyAt(row);
    const EntryHeader* header = headers_.find(std::string_view(key).substr(0, kMaxKeyText));
    return header ? columnText(*header, column) : std::string();
}

void ArchiveDocument::refreshStatus() {
    long count = static_cast<long>(members_.size());
    long long bytes = 0;
    for (std::size_t row = 0; row < members_.size(); ++row)
        if (const EntryHeader* header = headers_.find(members_.keyAt(row))) bytes += header->storedSize;
    char text[kMaxStatusText + 1];
    std::snprintf(text, sizeof text, "%s  %ld Items  %ld Bytes", path_.c_str(), count, static_cast<long>(bytes));
    status_ = text;
    statusCount_ = count;
    statusBytes_ = bytes;
    if (ui_.hasStatusBar()) ui_.setStatusText(status_);
}

}  // namespace tess
