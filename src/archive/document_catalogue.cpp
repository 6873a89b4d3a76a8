// The document's catalogue side: look-ups in the saved and pending catalogues,
// the pending catalogue's appends, the member rows and the status summary.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "archive/document.h"
#include "archive/key_index.h"
#include "platform/file_ops.h"

namespace tess {

namespace {
constexpr std::size_t kMaxStatusText = 255;
constexpr std::size_t kLookupBlock = 256;  // look-ups made together
constexpr std::size_t kScreenRows = 64;    // rows resolved for one row text
}  // namespace

// Both catalogues are indexed by key hash as their entries are written or
// listed; a candidate is confirmed by reading its entry back, and the first
// entry of a key wins, as a walk from the start would find it.
Result<std::optional<ArchiveDocument::IndexedEntry>> ArchiveDocument::findIndexed(std::FILE* file,
                                                                                  const OffsetIndex& index,
                                                                                  std::string_view key) {
    if (!file) return std::optional<IndexedEntry>();
    std::optional<IndexedEntry> found;
    std::optional<Error> unreadable;
    const off_t position = ::ftello(file);
    index.find(hashKey(key, false), [&](std::uint64_t offset) {
        CatalogueReader reader(file, offset, offset + kEntryHeaderSize + 2 * kMaxNameLength);
        StoredEntry entry;
        if (reader.next(entry) != CatalogueReader::Step::Entry) return false;
        const Result<std::string> plain = plainKey(entry);
        if (!plain) {
            if (plain.error().code == ErrorCode::NoLockKey) unreadable = plain.error();
            return false;
        }
        if (*plain != key) return false;
        found = IndexedEntry{offset, entry.header};
        return true;
    });
    if (position >= 0) ::fseeko(file, position, SEEK_SET);  // adding appends to the pending catalogue
    if (!found && unreadable) return *unreadable;
    return found;
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUp(std::FILE* file, const OffsetIndex& index, const char* name,
                                                           std::string_view key) {
    if (!fileExists(workFile(name))) return ioError(ENOENT, name);
    const Result<std::optional<IndexedEntry>> found = findIndexed(file, index, key);
    if (!found) return found.error();
    if (!*found) return std::optional<EntryHeader>();
    return std::optional<EntryHeader>((*found)->header);
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUpSaved(std::string_view key) {
    return lookUp(catalogueCopy_, savedIndex_, kCatalogueCopyName, key);
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUpPending(std::string_view key) {
    return lookUp(pending_, pendingIndex_, kPendingCatalogueName, key);
}

std::optional<EntryHeader> ArchiveDocument::findInSaved(std::string_view key) {
    Result<std::optional<EntryHeader>> found = lookUpSaved(key);
    if (found) return *found;
    if (found.error().code == ErrorCode::NoLockKey)
        ui_.messageBox(kNoLockKeyText, "ERROR", MessageIcon::Error);
    else
        ui_.messageBox(found.error().subject, "DNE", MessageIcon::None);
    return std::nullopt;
}

std::optional<EntryHeader> ArchiveDocument::findInPending(std::string_view key) {
    Result<std::optional<EntryHeader>> found = lookUpPending(key);
    if (found) return *found;
    if (found.error().code == ErrorCode::NoLockKey)
        ui_.messageBox(kNoLockKeyText, "ERROR", MessageIcon::Error);
    else
        ui_.messageBox(found.error().subject, "DNE", MessageIcon::None);
    return std::nullopt;
}

std::uint64_t ArchiveDocument::dataWorkEnd() {
    if (!dataWork_ || ::fseeko(dataWork_, 0, SEEK_END) != 0) return 0;
    const off_t end = ::ftello(dataWork_);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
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

void ArchiveDocument::resolveRows(std::size_t first, std::size_t count) const {
    const std::uint64_t generation = headers_.generation();
    std::array<std::string_view, kLookupBlock> keys;
    std::array<std::uint64_t, kLookupBlock> hashes;
    std::array<const MemberList::Row*, kLookupBlock> stale;
    std::array<const EntryHeader*, kLookupBlock> found;
    std::size_t pending = 0;
    const auto lookUp = [&] {
        headers_.findMany(std::span(keys.data(), pending), std::span(hashes.data(), pending),
                          std::span(found.data(), pending));
        for (std::size_t i = 0; i < pending; ++i) {
            stale[i]->found = found[i];
            stale[i]->foundAt = generation;
        }
        pending = 0;
    };
    for (std::size_t row = first; row < first + count; ++row) {
        const MemberList::Row& r = members_.at(row);
        if (r.foundAt == generation) continue;
        keys[pending] = r.key;
        hashes[pending] = r.keyHash;
        stale[pending++] = &r;
        if (pending == kLookupBlock) lookUp();
    }
    if (pending > 0) lookUp();
}

std::string ArchiveDocument::rowText(std::size_t row, int column) const {
    if (addingInProgress || row >= members_.size() || column < 1 || column > 4) return {};
    const MemberList::Row& r = members_.at(row);
    // The list asks for the rows on screen in turn: look up a screenful at once.
    if (r.foundAt != headers_.generation()) resolveRows(row, std::min(kScreenRows, members_.size() - row));
    return r.found ? columnText(*r.found, column) : std::string();
}

void ArchiveDocument::refreshStatus() {
    const std::size_t rows = members_.size();
    resolveRows(0, rows);
    long long bytes = 0;
    for (std::size_t row = 0; row < rows; ++row)
        if (const EntryHeader* header = members_.at(row).found) bytes += header->storedSize;
    const long count = static_cast<long>(rows);
    char text[kMaxStatusText + 1];
    std::snprintf(text, sizeof text, "%s  %ld Items  %ld Bytes", path_.c_str(), count, static_cast<long>(bytes));
    status_ = text;
    statusCount_ = count;
    statusBytes_ = bytes;
    if (ui_.hasStatusBar()) ui_.setStatusText(status_);
}

}  // namespace tess
