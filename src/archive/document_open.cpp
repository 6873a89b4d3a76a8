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
constexpr std::string_view kConfirmText = "Enter the key to LOCK this archive again, to confirm it";
constexpr std::size_t kLockKeyMax = 253;
constexpr std::string_view kLockKeyDoesNotFit = "The lock key does not fit this archive.";
constexpr std::string_view kLockKeysDiffer = "The lock keys typed do not match.";
// Bytes of a scrambled name or path that decode the same under every key.
constexpr std::size_t kKeyIndependentBytes = 8;

// The bytes of a scrambled string a wrong lock key would decode to noise.
std::size_t keyDependentBytes(std::size_t length) {
    return length > kKeyIndependentBytes ? length - kKeyIndependentBytes : 0;
}
}  // namespace

bool ArchiveDocument::openCommon() {
    const bool scramble = settings_.record.scrambleNames();
    if (!noArchive_) discard();
    lockKeyRejected_ = false;
    lockFit_ = LockFit{};
    lockKeyConfirmed_ = false;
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

    bool emptyFile = false;
    if (!readHeader(emptyFile)) return false;
    if (emptyFile) {
        if (scramble) lockPrompt();
        refreshStatus();
        return true;
    }
    // The catalogue is checked in our private copy, so the bytes listed (and
    // later looked up and merged) are exactly the bytes that were checked.
    bool scrambled = false;
    if (!copyCatalogue() || !checkCatalogue(scrambled)) return false;
    // An archive that was never saved with scrambling on and holds no
    // scrambled name is not locked: there is nothing to unlock, and adding
    // scrambled members to it asks for the key that will lock it.
    const bool unlocking = scramble && (scrambled || lockFieldsHold());
    if (unlocking && !unlockPrompt()) {
        ui_.messageBox("This ARCHIVE has been scrambled\r\nYour UNLOCK key is incorrect", "FATAL ERROR",
                       MessageIcon::None);
        discard();
        return false;
    }
    if (!listWithLockKey(scrambled, unlocking)) return false;
    refreshStatus();
    if (lockFit_.undecodable > 0) {
        // Names stored under another key (or a key that fits only the names
        // too short to tell): listed, escaped, and said so.
        ui_.messageBox(std::to_string(lockFit_.undecodable) + " of " + std::to_string(lockFit_.scrambled) +
                           " scrambled member names do not decode with this lock key: they were stored under "
                           "another key, or this key is wrong. They are shown with \\xNN escapes.",
                       kLockCaption, MessageIcon::Warning);
    }
    return true;
}

// The lock verifier does not depend on the key, so the names are the only
// check there is: a name adding could have stored never holds a control byte,
// and a wrong key turns most scrambled names into bytes that do. A key that
// decodes no scrambled name at all does not fit; one that decodes some fits
// those, and the others were stored under another key (it is never refused
// for them: that would lock its own names away).
bool ArchiveDocument::listWithLockKey(bool scrambled, bool unlocking) {
    // Asked here, on the front end's thread, before anything is listed: the
    // look-ups and the save that may run on a worker never ask.
    if (scrambled && !keys_.lockKeyEntered()) lockPrompt();
    while (!listCatalogue()) {
        if (!lockKeyRetry_) {
            lockKeyRejected_ = true;
            discard();
            return false;
        }
        ui_.messageBox(kLockKeyDoesNotFit, kLockCaption, MessageIcon::Error);
        // Asking again, a Cancel ends the open (the first prompt's Cancel keeps
        // what the key held, as it always did).
        if (!ui_.promptText(kLockCaption, unlocking ? kUnlockText : kLockText, lockKey_, kLockKeyMax)) {
            discard();
            return false;
        }
        keys_.setLockKey(lockKey_.view());
    }
    return true;
}

bool ArchiveDocument::lockFieldsHold() const {
    const Digest expected = lockVerifier(header_.lockSalt.data());
    return expected.size == header_.lockVerifier.size() &&
           std::equal(header_.lockVerifier.begin(), header_.lockVerifier.end(), expected.bytes.begin());
}

bool ArchiveDocument::openArchiveFile() {
    if (named_) {
        archiveFilePath_ = path_;
        return openNamedArchiveFile();  // read-only, locked for a writer (document_access.cpp)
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

// Reads and checks the header; a damaged file is refused before any offset
// taken from it is used.
bool ArchiveDocument::readHeader(bool& emptyFile) {
    const std::optional<std::uint64_t> size = streamLength(archive_);
    if (!size) {
        rejectOpen("Error Opening " + path_ + ": " + std::strerror(errno));
        return false;
    }
    emptyFile = *size == 0;
    if (emptyFile) return true;
    std::uint8_t bytes[kArchiveHeaderSize];
    if (*size < kArchiveHeaderSize || ::fseeko(archive_, 0, SEEK_SET) != 0 ||
        std::fread(bytes, 1, sizeof bytes, archive_) != sizeof bytes) {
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
    return true;
}

bool ArchiveDocument::copyCatalogue() {
    int error = 0;
    if (::fseeko(archive_, static_cast<off_t>(header_.catalogueOffset), SEEK_SET) != 0) error = errno;
    if (error == 0) error = copyStream(archive_, catalogueCopy_, header_.catalogueLength, copyBuffer_);
    if (error == 0 && std::fflush(catalogueCopy_) != 0) error = errno;
    if (error == kUnexpectedEnd) {  // the file shrank under us
        rejectOpen(archiveDefectMessage(ArchiveDefect::CatalogueRange));
        return false;
    }
    if (error != 0) {
        rejectOpen(std::string("Unable to Open ") + kCatalogueCopyName);
        return false;
    }
    return true;
}

bool ArchiveDocument::checkCatalogue(bool& scrambled) {
    scrambled = false;
    CatalogueReader reader(catalogueCopy_, 0, header_.catalogueLength);
    StoredEntry entry;
    for (;;) {
        const CatalogueReader::Step step = reader.next(entry);
        if (step == CatalogueReader::Step::End) return true;
        if (step == CatalogueReader::Step::Entry && (entry.header.flags & kFlagScrambled)) scrambled = true;
        if (step == CatalogueReader::Step::ReadError) {
            rejectOpen("Error reading " + std::string(kCatalogueCopyName) + ": " + ioErrorText(reader.error()));
            return false;
        }
        const ArchiveDefect defect =
            step == CatalogueReader::Step::Damaged ? reader.defect() : checkEntryData(entry.header, header_);
        if (defect != ArchiveDefect::None) {
            rejectOpen(archiveDefectMessage(defect));
            return false;
        }
    }
}

Result<std::string> ArchiveDocument::plainKey(const StoredEntry& entry, bool* decodes) const {
    if (decodes) *decodes = true;
    if (!(entry.header.flags & kFlagScrambled)) return memberKeyFrom(entry.name, entry.path);
    if (!keys_.lockKeyEntered()) return Error{ErrorCode::NoLockKey, 0, path_};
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

bool ArchiveDocument::lockKeyShownToFit() const {
    return lockKeyConfirmed_ || (lockFit_.undecodable == 0 && lockFit_.evidence >= kLockKeyEvidenceBytes);
}

bool ArchiveDocument::confirmLockKey() {
    if (lockKeyShownToFit()) return true;
    SecretString again;
    if (!ui_.promptText(kLockCaption, kConfirmText, again, kLockKeyMax)) return false;
    if (!(again == lockKey_)) {
        ui_.messageBox(kLockKeysDiffer, kLockCaption, MessageIcon::Error);
        return false;
    }
    lockKeyConfirmed_ = true;
    return true;
}

bool ArchiveDocument::listCatalogue() {
    CatalogueReader reader(catalogueCopy_, 0, header_.catalogueLength);
    // Entries go into the indexes a group at a time, so that the index slots
    // of a group (random places in large tables) load together.
    struct Listed {
        EntryHeader header;
        std::string key;
        std::uint64_t hash = 0;
        std::uint64_t offset = 0;
    };
    constexpr std::size_t kGroup = 32;
    std::vector<Listed> group(kGroup);
    StoredEntry entry;
    LockFit fit;
    bool more = true;
    while (more) {
        std::size_t count = 0;
        while (count < kGroup) {
            const std::uint64_t offset = reader.position();
            if (reader.next(entry) != CatalogueReader::Step::Entry) {  // checked: only the end remains
                more = false;
                break;
            }
            bool decodes = true;
            Result<std::string> key = plainKey(entry, &decodes);
            if (!key) {  // no lock key (listWithLockKey asked for one before: not reached)
                headers_.clear();
                members_.clear();
                savedIndex_.clear();
                return false;
            }
            if (entry.header.flags & kFlagScrambled) {
                ++fit.scrambled;
                if (decodes)
                    fit.evidence += keyDependentBytes(entry.name.size()) + keyDependentBytes(entry.path.size());
                else
                    ++fit.undecodable;
            }
            Listed& listed = group[count++];
            listed.header = entry.header;
            listed.key = std::move(*key);
            listed.hash = hashKey(listed.key, false);
            listed.offset = offset;
        }
        for (std::size_t i = 0; i < count; ++i) {
            Listed& listed = group[i];
            savedIndex_.add(listed.hash, listed.offset);
            members_.insertTop(headers_.append(listed.header, listed.key, {false, listed.offset}));
        }
    }
    if (fit.scrambled > 0 && fit.undecodable == fit.scrambled) {  // not one name decodes: the key is wrong
        headers_.clear();
        members_.clear();
        savedIndex_.clear();
        return false;
    }
    lockFit_ = fit;
    ui_.memberListChanged();
    return true;
}

void ArchiveDocument::lockPrompt() {
    // OK or Cancel: the key typed (or kept) is used either way.
    ui_.promptText(kLockCaption, kLockText, lockKey_, kLockKeyMax);
    keys_.setLockKey(lockKey_.view());
}

bool ArchiveDocument::unlockPrompt() {
    ui_.promptText(kLockCaption, kUnlockText, lockKey_, kLockKeyMax);
    if (!lockFieldsHold()) return false;
    keys_.setLockKey(lockKey_.view());
    return true;
}

void ArchiveDocument::ensureLockKey() {
    if (!keys_.lockKeyEntered()) lockPrompt();
}

}  // namespace tess
