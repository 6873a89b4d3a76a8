// The store's side of the open archive: the files, the look-ups in the saved
// and pending catalogues and the pending catalogue's appends.
#include "archive/store.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "crypto/digest.h"
#include "crypto/member_stream.h"
#include "platform/file_ops.h"

namespace tess {

namespace fs = std::filesystem;

ArchiveStore::ArchiveStore(fs::path workDir) : workDir_(std::move(workDir)), copyBuffer_(kChunkSize) {}

ArchiveStore::~ArchiveStore() { closeFiles(); }

void ArchiveStore::closeFiles() {
    for (std::FILE** file : {&archive_, &dataWork_, &pending_, &catalogueCopy_}) {
        if (*file) std::fclose(*file);
        *file = nullptr;
    }
}

void ArchiveStore::removeWorkFiles() {
    closeFiles();
    std::error_code ec;
    for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName})
        fs::remove(workFile(name), ec);
}

void ArchiveStore::clearCatalogue() {
    headers_.clear();
    listedSaved_.reset();
    deleted_.clear();
    savedIndex_.clear();
    pendingIndex_.clear();
}

// Both catalogues are indexed by key hash as their entries are written or
// listed; a candidate is confirmed by reading its entry back, and the first
// entry of a key wins, as a walk from the start would find it.
Result<std::optional<ArchiveStore::IndexedEntry>> ArchiveStore::findIndexed(std::FILE* file, const OffsetIndex& index,
                                                                            std::string_view key) {
    if (!file) return std::optional<IndexedEntry>();
    std::optional<IndexedEntry> found;
    std::optional<Error> unreadable;
    // Only a candidate's read moves the position (and asking for it may
    // flush a writing stream): most keys have none.
    std::optional<off_t> position;
    index.find(hashKey(key, false), [&](std::uint64_t offset) {
        if (!position) position = ::ftello(file);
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
    if (position && *position >= 0) ::fseeko(file, *position, SEEK_SET);  // adding appends to the pending catalogue
    if (!found && unreadable) return *unreadable;
    return found;
}

Result<std::optional<EntryHeader>> ArchiveStore::lookUp(std::FILE* file, const OffsetIndex& index, const char* name,
                                                        std::string_view key) {
    if (!fileExists(workFile(name))) return ioError(ENOENT, name);
    const Result<std::optional<IndexedEntry>> found = findIndexed(file, index, key);
    if (!found) return found.error();
    if (!*found) return std::optional<EntryHeader>();
    return std::optional<EntryHeader>((*found)->header);
}

Result<std::optional<EntryHeader>> ArchiveStore::lookUpSaved(std::string_view key) {
    return lookUp(catalogueCopy_, savedIndex_, kCatalogueCopyName, key);
}

Result<std::optional<EntryHeader>> ArchiveStore::lookUpPending(std::string_view key) {
    return lookUp(pending_, pendingIndex_, kPendingCatalogueName, key);
}

Result<std::optional<EntryHeader>> ArchiveStore::lookUpEntry(const EntryPlace& place) {
    std::FILE* file = place.pending ? pending_ : catalogueCopy_;
    const char* name = place.pending ? kPendingCatalogueName : kCatalogueCopyName;
    // An open working file that was removed has no links left: asked of the
    // descriptor, which costs no walk of its path (a test of a million
    // members looks up each).
    struct stat st {};
    const bool removed =
        file != nullptr ? ::fstat(::fileno(file), &st) != 0 || st.st_nlink == 0 : !fileExists(workFile(name));
    if (removed) return ioError(ENOENT, name);
    if (!file) return std::optional<EntryHeader>();
    const std::uint64_t end = place.offset + kEntryHeaderSize + 2 * kMaxNameLength;
    if (!place.pending) {
        // The catalogue copy does not change while it is open: one positioned
        // read, where a test of a million members would seek and refill the
        // stream's buffer for each.
        std::array<std::uint8_t, kEntryHeaderSize + 2 * kMaxNameLength> buffer;
        CatalogueScanner scanner(::fileno(file), place.offset, end, buffer);
        EntryHeader header;
        std::string_view storedName;
        std::string_view storedPath;
        if (scanner.next(header, storedName, storedPath) != CatalogueReader::Step::Entry)
            return std::optional<EntryHeader>();
        return std::optional<EntryHeader>(header);
    }
    const off_t position = ::ftello(file);
    CatalogueReader reader(file, place.offset, end);
    StoredEntry entry;
    const bool read = reader.next(entry) == CatalogueReader::Step::Entry;
    if (position >= 0) ::fseeko(file, position, SEEK_SET);  // adding appends to the pending catalogue
    if (!read) return std::optional<EntryHeader>();
    return std::optional<EntryHeader>(entry.header);
}

std::uint64_t ArchiveStore::dataWorkEnd() {
    if (!dataWork_ || ::fseeko(dataWork_, 0, SEEK_END) != 0) return 0;
    const off_t end = ::ftello(dataWork_);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

std::uint64_t ArchiveStore::bytesBesidesNewData() const {
    std::uint64_t bytes = 0;
    for (const HeaderList::Item& item : headers_.items())
        if (!item.place().pending)
            bytes += item.header.storedSize + kEntryHeaderSize + item.header.nameLength + item.header.pathLength;
    if (const std::optional<std::uint64_t> pending = streamLength(pending_)) bytes += *pending;
    return bytes;
}

std::optional<std::uint64_t> ArchiveStore::appendPending(const EntryHeader& header, std::string_view storedName,
                                                         std::string_view storedPath, const std::string& key) {
    if (!pending_ || ::fseeko(pending_, 0, SEEK_END) != 0) return std::nullopt;
    const off_t offset = ::ftello(pending_);
    if (offset < 0 || !writeEntry(pending_, header, storedName, storedPath)) return std::nullopt;
    pendingIndex_.add(hashKey(key, false), static_cast<std::uint64_t>(offset));
    return static_cast<std::uint64_t>(offset);
}

Result<std::string> ArchiveStore::plainKey(const StoredEntry& entry, bool* decodes) const {
    if (decodes) *decodes = true;
    if (!(entry.header.flags & kFlagScrambled)) return memberKeyFrom(entry.name, entry.path);
    if (!keys_.lockKeyEntered()) return Error{ErrorCode::NoLockKey, 0, shownPath_};
    std::string name = entry.name;
    std::string path = entry.path;
    keys_.unscrambleName(reinterpret_cast<std::uint8_t*>(name.data()), name.size(), entry.header.iv.data());
    keys_.unscrambleName(reinterpret_cast<std::uint8_t*>(path.data()), path.size(), entry.header.iv.data());
    const bool clean = !hasControlBytes(name) && !hasControlBytes(path);
    if (decodes) *decodes = clean;
    // Names the key does not decode keep every byte, NULs included: cut at the
    // first NUL, noise could pass for a name.
    return clean ? memberKeyFrom(name, path) : path + name;
}

bool ArchiveStore::lockFieldsHold() const {
    const Digest expected = lockVerifier(header_.lockSalt.data());
    return expected.size == header_.lockVerifier.size() &&
           std::equal(header_.lockVerifier.begin(), header_.lockVerifier.end(), expected.bytes.begin());
}

}  // namespace tess
