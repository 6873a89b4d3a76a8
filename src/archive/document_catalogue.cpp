// The document's catalogue side: look-ups in the saved and pending catalogues,
// the pending catalogue's appends, the member rows and the status summary.
#include <algorithm>
#include <array>
#include <cstdio>

#include "archive/document.h"
#include "archive/key_index.h"
#include "platform/file_ops.h"

namespace tess {

namespace {
constexpr std::size_t kMaxKeyText = 255;
constexpr std::size_t kMaxStatusText = 255;
constexpr std::size_t kLookupBlock = 64;   // rows of a screen, looked up together
constexpr std::size_t kStatusBlock = 512;  // rows looked up together for the summary
}  // namespace

// Both catalogues are indexed by key hash as their entries are written or
// listed; a candidate is confirmed by reading its entry back, and the first
// entry of a key wins, as a walk from the start would find it.
std::optional<EntryHeader> ArchiveDocument::findIndexed(std::FILE* file, const OffsetIndex& index,
                                                        std::string_view key) {
    if (!file) return std::nullopt;
    std::optional<EntryHeader> found;
    const off_t position = ::ftello(file);
    index.find(hashKey(key, false), [&](std::uint64_t offset) {
        CatalogueReader reader(file, offset, offset + kEntryHeaderSize + 2 * kMaxNameLength);
        StoredEntry entry;
        if (reader.next(entry) != CatalogueReader::Step::Entry || plainKey(entry) != key) return false;
        found = entry.header;
        return true;
    });
    if (position >= 0) ::fseeko(file, position, SEEK_SET);  // adding appends to the pending catalogue
    return found;
}

std::optional<EntryHeader> ArchiveDocument::findInSaved(std::string_view key) {
    if (!fileExists(workFile(kCatalogueCopyName))) {
        ui_.messageBox(kCatalogueCopyName, "DNE", MessageIcon::None);
        return std::nullopt;
    }
    return findIndexed(catalogueCopy_, savedIndex_, key);
}

std::optional<EntryHeader> ArchiveDocument::findInPending(std::string_view key) {
    if (!fileExists(workFile(kPendingCatalogueName))) {
        ui_.messageBox(kPendingCatalogueName, "DNE", MessageIcon::None);
        return std::nullopt;
    }
    return findIndexed(pending_, pendingIndex_, key);
}

bool ArchiveDocument::appendPending(const EntryHeader& header, std::string_view storedName, std::string_view storedPath,
                                    const std::string& key) {
    if (!pending_ || ::fseeko(pending_, 0, SEEK_END) != 0) return false;
    const off_t offset = ::ftello(pending_);
    if (offset < 0 || !writeEntry(pending_, header, storedName, storedPath)) return false;
    pendingIndex_.add(hashKey(key, false), static_cast<std::uint64_t>(offset));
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
    if (textHeadersGeneration_ != headers_.generation() || textRowsGeneration_ != members_.generation() ||
        row < textWindowStart_ || row - textWindowStart_ >= textWindow_.size()) {
        const std::size_t count = std::min(kLookupBlock, members_.size() - row);
        std::array<std::string_view, kLookupBlock> keys;
        std::array<std::uint64_t, kLookupBlock> hashes;
        for (std::size_t i = 0; i < count; ++i) {
            const MemberList::Row& r = members_.at(row + i);
            keys[i] = std::string_view(r.key).substr(0, kMaxKeyText);
            hashes[i] = keys[i].size() == r.key.size() ? r.keyHash : foldedKeyHash(keys[i]);
        }
        textWindow_.resize(count);
        headers_.findMany(std::span(keys.data(), count), std::span(hashes.data(), count), textWindow_);
        textWindowStart_ = row;
        textHeadersGeneration_ = headers_.generation();
        textRowsGeneration_ = members_.generation();
    }
    const EntryHeader* header = textWindow_[row - textWindowStart_];
    return header ? columnText(*header, column) : std::string();
}

void ArchiveDocument::refreshStatus() {
    const std::size_t rows = members_.size();
    long long bytes = 0;
    std::vector<std::string_view> keys(std::min(kStatusBlock, rows));
    std::vector<std::uint64_t> hashes(keys.size());
    std::vector<const EntryHeader*> found(keys.size());
    for (std::size_t first = 0; first < rows; first += kStatusBlock) {
        const std::size_t count = std::min(kStatusBlock, rows - first);
        for (std::size_t i = 0; i < count; ++i) {
            keys[i] = members_.at(first + i).key;
            hashes[i] = members_.at(first + i).keyHash;
        }
        headers_.findMany(std::span(keys.data(), count), std::span(hashes.data(), count),
                          std::span(found.data(), count));
        for (std::size_t i = 0; i < count; ++i)
            if (found[i]) bytes += found[i]->storedSize;
    }
    const long count = static_cast<long>(rows);
    char text[kMaxStatusText + 1];
    std::snprintf(text, sizeof text, "%s  %ld Items  %ld Bytes", path_.c_str(), count, static_cast<long>(bytes));
    status_ = text;
    statusCount_ = count;
    statusBytes_ = bytes;
    if (ui_.hasStatusBar()) ui_.setStatusText(status_);
}

}  // namespace tess
