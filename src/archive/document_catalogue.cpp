// The document's catalogue side: look-ups in the saved and pending catalogues,
// the pending catalogue's appends, the member rows and the status summary.
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archive/document.h"
#include "archive/key_index.h"
#include "platform/file_ops.h"

namespace tess {

namespace {
// The status text is formatted into a buffer of this size plus one, so snprintf cuts a longer path
// and counts to 255 characters.
constexpr std::size_t kMaxStatusText = 255;
}  // namespace

// Both catalogues are indexed by key hash as their entries are written or
// listed; a candidate is confirmed by reading its entry back, and the first
// entry of a key wins, as a walk from the start would find it.
Result<std::optional<ArchiveDocument::IndexedEntry>> ArchiveDocument::findIndexed(std::FILE* file,
                                                                                  const OffsetIndex& index,
                                                                                  std::string_view key) {
    // With no catalogue stream open, there is nothing to search: the result is "not found", not an
    // error.
    if (!file) return std::optional<IndexedEntry>();
    std::optional<IndexedEntry> found;
    std::optional<Error> unreadable;
    // The stream position is saved here and restored after the candidates are read, so probing
    // does not move the pending catalogue's write point.
    const off_t position = ::ftello(file);
    // Each offset indexed under the key's hash is passed to the callback; different keys can share
    // a hash, so the stored key is decoded and compared.
    index.find(hashKey(key, false), [&](std::uint64_t offset) {
        // The read is bounded to one entry header plus a name and a path of the maximum length, so
        // it cannot run into the following entry.
        CatalogueReader reader(file, offset, offset + kEntryHeaderSize + 2 * kMaxNameLength);
        StoredEntry entry;
        if (reader.next(entry) != CatalogueReader::Step::Entry) return false;
        const Result<std::string> plain = plainKey(entry);
        if (!plain) {
            // Only a missing lock key is remembered; any other decode failure just skips this
            // candidate.
            if (plain.error().code == ErrorCode::NoLockKey) unreadable = plain.error();
            return false;
        }
        if (*plain != key) return false;
        found = IndexedEntry{offset, entry.header};
        return true;
    });
    if (position >= 0) ::fseeko(file, position, SEEK_SET);  // adding appends to the pending catalogue
    // A missing lock key is reported only when no candidate matched, so a match found elsewhere
    // still wins.
    if (!found && unreadable) return *unreadable;
    return found;
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUp(std::FILE* file, const OffsetIndex& index, const char* name,
                                                           std::string_view key) {
    // A working file gone from disk is reported as ENOENT naming that file, before its stream is
    // used.
    if (!fileExists(workFile(name))) return ioError(ENOENT, name);
    const Result<std::optional<IndexedEntry>> found = findIndexed(file, index, key);
    if (!found) return found.error();
    // Success with an empty value means the key is simply not in this catalogue.
    if (!*found) return std::optional<EntryHeader>();
    return std::optional<EntryHeader>((*found)->header);
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUpSaved(std::string_view key) {
    return lookUp(catalogueCopy_, savedIndex_, kCatalogueCopyName, key);
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUpPending(std::string_view key) {
    return lookUp(pending_, pendingIndex_, kPendingCatalogueName, key);
}

Result<std::optional<EntryHeader>> ArchiveDocument::lookUpEntry(const EntryPlace& place) {
    // The place's pending flag chooses between the pending catalogue and the private copy of the
    // saved one.
    std::FILE* file = place.pending ? pending_ : catalogueCopy_;
    const char* name = place.pending ? kPendingCatalogueName : kCatalogueCopyName;
    if (!fileExists(workFile(name))) return ioError(ENOENT, name);
    if (!file) return std::optional<EntryHeader>();
    const off_t position = ::ftello(file);
    CatalogueReader reader(file, place.offset, place.offset + kEntryHeaderSize + 2 * kMaxNameLength);
    StoredEntry entry;
    const bool read = reader.next(entry) == CatalogueReader::Step::Entry;
    if (position >= 0) ::fseeko(file, position, SEEK_SET);  // adding appends to the pending catalogue
    // An entry that cannot be read at the given offset gives "not found", not an error.
    if (!read) return std::optional<EntryHeader>();
    return std::optional<EntryHeader>(entry.header);
}

std::optional<EntryHeader> ArchiveDocument::findInSaved(std::string_view key) {
    Result<std::optional<EntryHeader>> found = lookUpSaved(key);
    if (found) return *found;
    // Both error branches return nullopt, as "not found" does, so callers see only that nothing
    // came back; the message box is the only difference.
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
    // Zero stands for no stream or a failed seek; on success the stream is also left at its end.
    if (!dataWork_ || ::fseeko(dataWork_, 0, SEEK_END) != 0) return 0;
    const off_t end = ::ftello(dataWork_);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// Saved members count their stored data plus header, name and path. Pending members are skipped
// and the pending catalogue's length is added instead. A saved entry with storedSize 1000,
// nameLength 10 and pathLength 20 adds 1030 plus kEntryHeaderSize.
std::uint64_t ArchiveDocument::bytesBesidesNewData() const {
    std::uint64_t bytes = 0;
    for (const HeaderList::Item& item : headers_.items())
        if (!item.place().pending)
            bytes += item.header.storedSize + kEntryHeaderSize + item.header.nameLength + item.header.pathLength;
    if (const std::optional<std::uint64_t> pending = streamLength(pending_)) bytes += *pending;
    return bytes;
}

std::optional<std::uint64_t> ArchiveDocument::appendPending(const EntryHeader& header, std::string_view storedName,
                                                            std::string_view storedPath, const std::string& key) {
    // The seek to the end makes every write an append, wherever the stream was last left.
    if (!pending_ || ::fseeko(pending_, 0, SEEK_END) != 0) return std::nullopt;
    const off_t offset = ::ftello(pending_);
    if (offset < 0 || !writeEntry(pending_, header, storedName, storedPath)) return std::nullopt;
    // The offset is indexed under the same hash that findIndexed searches, so the new entry can be
    // looked up at once.
    pendingIndex_.add(hashKey(key, false), static_cast<std::uint64_t>(offset));
    return static_cast<std::uint64_t>(offset);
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
        // Rows without an entry, and entries that are still pending (added but never saved), are
        // left in place; only saved members are recorded as deleted.
        if (!marked[row] || entry == nullptr || entry->place().pending) continue;
        deleted_.append(std::string(entry->key), entry->place().offset);
        headers_.remove(entry);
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
    // Only columns 1 to 4 have text; any other column gives an empty string.
    const EntrySummary* header = column >= 1 && column <= 4 ? rowHeader(row) : nullptr;
    return header ? columnText(*header, column) : std::string();
}

const EntrySummary* ArchiveDocument::rowHeader(std::size_t row) const {
    // While adding is in progress no header is handed out, so every cell reads empty.
    if (addingInProgress || row >= members_.size()) return nullptr;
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
    // The byte total is summed as long long but printed through a cast to long.
    std::snprintf(text, sizeof text, "%s  %ld Items  %ld Bytes", path_.c_str(), count, static_cast<long>(bytes));
    status_ = text;
    statusCount_ = count;
    statusBytes_ = bytes;
    // The text and both counts are stored even when there is no status bar to show them.
    if (ui_.hasStatusBar()) ui_.setStatusText(status_);
}

}  // namespace tess
