// Opening an archive: the archive file, the working files, the header and
// structure checks, the lock prompts, the catalogue copy and the listing.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/document.h"
#include "crypto/digest.h"
#include "platform/file_ops.h"
#include "platform/workdir.h"

namespace tess {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kLockCaption = "Archive Password";
constexpr std::string_view kLockText = "Enter the key to LOCK this archive";
constexpr std::string_view kUnlockText = "Archive is locked! Enter the key to UNLOCK the archive";
constexpr std::size_t kLockKeyMax = 253;
}  // namespace

bool ArchiveDocument::openCommon() {
    const bool scramble = settings_.record.scrambleNames();
    if (!noArchive_) discard();
    lockKey_.clear();
    keys_.forgetLockKeyEntered();
    modified_ = false;
    header_ = ArchiveHeader{};
    savedIndex_.clear();
    pendingIndex_.clear();

    // Nothing goes into the working directory unless it is still ours alone.
    try {
        ensurePrivateDirectory(workDir_);
    } catch (const WorkDirError& e) {
        ui_.messageBox(std::string("Unsafe working directory: ") + e.what(), "ERROR", MessageIcon::Error);
        return false;
    }
    if (!openArchiveFile()) return false;

    noArchive_ = false;
    fileCommands_ = named_;
    ui_.setWindowTitle(std::string(kApplicationName) + " - " + path_);
    if (!createWorkFiles()) return false;

    std::vector<StoredEntry> entries;
    bool emptyFile = false;
    if (!readCatalogue(entries, emptyFile)) return false;
    if (emptyFile) {
        if (scramble) lockPrompt();
        refreshStatus();
        return true;
    }
    if (scramble && !unlockPrompt()) {
        ui_.messageBox("This ARCHIVE has been scrambled\r\nYour UNLOCK key is incorrect", "FATAL ERROR",
                       MessageIcon::None);
        discard();
        return false;
    }
    if (::fseeko(archive_, static_cast<off_t>(header_.catalogueOffset), SEEK_SET) != 0 ||
        copyStream(archive_, catalogueCopy_, header_.catalogueLength, copyBuffer_,
                   [this](std::uint64_t) { ui_.processPendingEvents(); }) != 0 ||
        std::fflush(catalogueCopy_) != 0) {
        rejectOpen(std::string("Unable to Open ") + kCatalogueCopyName);
        return false;
    }
    listCatalogue(entries);
    refreshStatus();
    return true;
}

bool ArchiveDocument::openArchiveFile() {
    if (named_) {
        archiveFilePath_ = path_;
        archive_ = std::fopen(archiveFilePath_.c_str(), fileExists(archiveFilePath_) ? "r+b" : "w+b");
    } else {
        // Always a fresh placeholder: a stale one must not come back as an archive.
        archiveFilePath_ = workFile(kUnnamedArchiveName);
        archive_ = createWorkFile(archiveFilePath_);
    }
    if (archive_) return true;
    const int error = errno;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "ERRNO: %d ", error);
    ui_.messageBox(std::string(prefix) + "Error Opening " + path_, "ERROR", MessageIcon::Error);
    return false;
}

bool ArchiveDocument::createWorkFiles() {
    static const std::uint8_t kPlaceholder[kArchiveHeaderSize] = {};
    dataWork_ = createWorkFile(workFile(kDataWorkFileName));
    if (!dataWork_ || std::fwrite(kPlaceholder, 1, sizeof kPlaceholder, dataWork_) != sizeof kPlaceholder ||
        std::fflush(dataWork_) != 0) {
        rejectOpen(std::string("Error Opening ") + kDataWorkFileName);
        return false;
    }
    pending_ = createWorkFile(workFile(kPendingCatalogueName));
    if (!pending_) {
        rejectOpen(std::string("Unable to Open ") + kPendingCatalogueName);
        return false;
    }
    catalogueCopy_ = createWorkFile(workFile(kCatalogueCopyName));
    if (!catalogueCopy_) {
        rejectOpen(std::string("Unable to Open ") + kCatalogueCopyName);
        return false;
    }
    return true;
}

void ArchiveDocument::rejectOpen(std::string_view message) {
    ui_.messageBox(message, "ERROR", MessageIcon::Error);
    discard();
}

// Reads and checks the header and every entry before anything is shown: a
// damaged file is refused as a whole, so no offset taken from it is used.
bool ArchiveDocument::readCatalogue(std::vector<StoredEntry>& entries, bool& emptyFile) {
    const std::optional<std::uint64_t> size = streamLength(archive_);
    if (!size) {
        rejectOpen("Error Opening " + path_ + ": " + std::strerror(errno));
        return false;
    }
    emptyFile = *size == 0;
    if (emptyFile) return true;
    if (*size < kArchiveHeaderSize) {
        rejectOpen(archiveDefectMessage(ArchiveDefect::TooShort));
        return false;
    }
    std::uint8_t bytes[kArchiveHeaderSize];
    if (::fseeko(archive_, 0, SEEK_SET) != 0 || std::fread(bytes, 1, sizeof bytes, archive_) != sizeof bytes) {
        rejectOpen(archiveDefectMessage(ArchiveDefect::TooShort));
        return false;
    }
    header_ = ArchiveHeader::parse(bytes);
    if (const HeaderCheck check = checkHeader(header_); check != HeaderCheck::Ok) {
        rejectOpen(headerCheckMessage(check));
        return false;
    }
    if (const ArchiveDefect defect = checkCatalogueRange(header_, *size); defect != ArchiveDefect::None) {
        rejectOpen(archiveDefectMessage(defect));
        return false;
    }
    CatalogueReader reader(archive_, header_.catalogueOffset, *size);
    StoredEntry entry;
    for (;;) {
        const CatalogueReader::Step step = reader.next(entry);
        if (step == CatalogueReader::Step::End) break;
        if (step == CatalogueReader::Step::ReadError) {
            rejectOpen("Error reading " + path_ + ": " + ioErrorText(reader.error()));
            return false;
        }
        ArchiveDefect defect =
            step == CatalogueReader::Step::Damaged ? reader.defect() : checkEntryData(entry.header, header_);
        if (defect != ArchiveDefect::None) {
            rejectOpen(archiveDefectMessage(defect));
            return false;
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

std::string ArchiveDocument::plainKey(const StoredEntry& entry) {
    if (!(entry.header.flags & kFlagScrambled)) return memberKeyFrom(entry.name, entry.path);
    ensureLockKey();
    std::string name = entry.name;
    std::string path = entry.path;
    keys_.unscrambleName(reinterpret_cast<std::uint8_t*>(name.data()), name.size(), entry.header.iv.data());
    keys_.unscrambleName(reinterpret_cast<std::uint8_t*>(path.data()), path.size(), entry.header.iv.data());
    return memberKeyFrom(name, path);
}

void ArchiveDocument::listCatalogue(const std::vector<StoredEntry>& entries) {
    for (const StoredEntry& entry : entries) {
        std::string key = plainKey(entry);
        savedIndex_.try_emplace(key, entry.header);  // the first entry of a key wins
        headers_.append(entry.header, key);
        members_.insertTop(std::move(key));
    }
    ui_.memberListChanged();
}

void ArchiveDocument::lockPrompt() {
    // OK or Cancel: the key typed (or kept) is used either way.
    ui_.promptText(kLockCaption, kLockText, lockKey_, kLockKeyMax);
    keys_.setLockKey(lockKey_.view());
}

bool ArchiveDocument::unlockPrompt() {
    ui_.promptText(kLockCaption, kUnlockText, lockKey_, kLockKeyMax);
    const Digest expected = lockVerifier(header_.lockSalt.data());
    if (expected.size != header_.lockVerifier.size() ||
        !std::equal(header_.lockVerifier.begin(), header_.lockVerifier.end(), expected.bytes.begin()))
        return false;
    keys_.setLockKey(lockKey_.view());
    return true;
}

void ArchiveDocument::ensureLockKey() {
    if (!keys_.lockKeyEntered()) lockPrompt();
}

}  // namespace tess
