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
    store_.shownPath_ = path_;
    lockKeyRejected_ = false;
    lockFit_ = LockFit{};
    lockKeyConfirmed_ = false;
    lockKey_.clear();
    store_.keys_.forgetLockKeyEntered();
    modified_ = false;
    store_.header_ = ArchiveHeader{};
    store_.savedIndex_.clear();
    store_.pendingIndex_.clear();

    // Nothing goes into the working directory unless it is still ours alone.
    if (const Result<void> checked = ensurePrivateDirectory(store_.workDir_); !checked) {
        ui_.messageBox("Unsafe working directory: " + checked.error().subject, "ERROR", MessageIcon::Error);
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
    const bool unlocking = scramble && (scrambled || store_.lockFieldsHold());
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
    if (scrambled && !store_.keys_.lockKeyEntered()) lockPrompt();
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
        store_.keys_.setLockKey(lockKey_.view());
    }
    return true;
}

bool ArchiveDocument::openArchiveFile() {
    if (named_) {
        store_.archiveFilePath_ = path_;
        return openNamedArchiveFile();  // read-only, locked for a writer (document_access.cpp)
    }
    // Always a fresh placeholder: a stale one must not come back as an archive.
    store_.archiveFilePath_ = store_.workFile(kUnnamedArchiveName);
    const Result<std::FILE*> made = createWorkFile(store_.archiveFilePath_);
    if (made) {
        store_.archive_ = *made;
        return true;
    }
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "ERRNO: %d ", made.error().error);
    ui_.messageBox(std::string(prefix) + "Error Opening " + path_, "ERROR", MessageIcon::Error);
    return false;
}

bool ArchiveDocument::createWorkFiles() {
    static const std::uint8_t kPlaceholder[kArchiveHeaderSize] = {};
    // Which file could not be made is all these messages say.
    const auto make = [this](const char* name) -> std::FILE* {
        const Result<std::FILE*> made = createWorkFile(store_.workFile(name));
        return made ? *made : nullptr;
    };
    store_.dataWork_ = make(kDataWorkFileName);
    if (!store_.dataWork_ ||
        std::fwrite(kPlaceholder, 1, sizeof kPlaceholder, store_.dataWork_) != sizeof kPlaceholder ||
        std::fflush(store_.dataWork_) != 0) {
        rejectOpen(std::string("Error Opening ") + kDataWorkFileName);
        return false;
    }
    store_.pending_ = make(kPendingCatalogueName);
    if (!store_.pending_) {
        rejectOpen(std::string("Unable to Open ") + kPendingCatalogueName);
        return false;
    }
    store_.catalogueCopy_ = make(kCatalogueCopyName);
    if (!store_.catalogueCopy_) {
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
    const std::optional<std::uint64_t> size = streamLength(store_.archive_);
    if (!size) {
        rejectOpen("Error Opening " + path_ + ": " + std::strerror(errno));
        return false;
    }
    emptyFile = *size == 0;
    if (emptyFile) return true;
    std::uint8_t bytes[kArchiveHeaderSize];
    if (*size < kArchiveHeaderSize || ::fseeko(store_.archive_, 0, SEEK_SET) != 0 ||
        std::fread(bytes, 1, sizeof bytes, store_.archive_) != sizeof bytes) {
        rejectOpen(archiveDefectMessage(ArchiveDefect::TooShort));
        return false;
    }
    store_.header_ = ArchiveHeader::parse(bytes);
    if (const HeaderCheck check = checkHeader(store_.header_); check != HeaderCheck::Ok) {
        rejectOpen(headerCheckMessage(check));
        return false;
    }
    if (const ArchiveDefect defect = checkCatalogueRange(store_.header_, *size); defect != ArchiveDefect::None) {
        rejectOpen(archiveDefectMessage(defect));
        return false;
    }
    return true;
}

bool ArchiveDocument::copyCatalogue() {
    Result<void> copied;
    if (::fseeko(store_.archive_, static_cast<off_t>(store_.header_.catalogueOffset), SEEK_SET) != 0)
        copied = ioError(errno);
    if (copied)
        copied = copyStreamInKernel(store_.archive_, store_.catalogueCopy_, store_.header_.catalogueLength,
                                    store_.copyBuffer_);
    if (copied && std::fflush(store_.catalogueCopy_) != 0) copied = ioError(errno);
    if (!copied && copied.error().code == ErrorCode::UnexpectedEnd) {  // the file shrank under us
        rejectOpen(archiveDefectMessage(ArchiveDefect::CatalogueRange));
        return false;
    }
    if (!copied) {
        rejectOpen(std::string("Unable to Open ") + kCatalogueCopyName);
        return false;
    }
    return true;
}

bool ArchiveDocument::checkCatalogue(bool& scrambled) {
    scrambled = false;
    CatalogueScanner scanner(::fileno(store_.catalogueCopy_), 0, store_.header_.catalogueLength, store_.copyBuffer_);
    EntryHeader header;
    std::string_view name;
    std::string_view path;
    for (;;) {
        const CatalogueReader::Step step = scanner.next(header, name, path);
        if (step == CatalogueReader::Step::End) return true;
        if (step == CatalogueReader::Step::Entry && (header.flags & kFlagScrambled)) scrambled = true;
        if (step == CatalogueReader::Step::ReadError) {
            rejectOpen("Error reading " + std::string(kCatalogueCopyName) + ": " + ioErrorText(scanner.error()));
            return false;
        }
        const ArchiveDefect defect =
            step == CatalogueReader::Step::Damaged ? scanner.defect() : checkEntryData(header, store_.header_);
        if (defect != ArchiveDefect::None) {
            rejectOpen(archiveDefectMessage(defect));
            return false;
        }
    }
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
    CatalogueScanner scanner(::fileno(store_.catalogueCopy_), 0, store_.header_.catalogueLength, store_.copyBuffer_);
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
    EntryHeader header;
    std::string_view name;
    std::string_view path;
    StoredEntry scrambledEntry;
    LockFit fit;
    std::size_t listedEntries = 0;
    bool more = true;
    while (more) {
        std::size_t count = 0;
        while (count < kGroup) {
            const std::uint64_t offset = scanner.position();
            if (scanner.next(header, name, path) != CatalogueReader::Step::Entry) {  // checked: only the end remains
                more = false;
                break;
            }
            Listed& listed = group[count++];
            listed.header = header;
            listed.offset = offset;
            if (!(header.flags & kFlagScrambled)) {
                // The key is made in the slot's own string: no allocation once
                // the group's strings have grown.
                assignMemberKey(listed.key, name, path);
                listed.hash = hashKey(listed.key, false);
                continue;
            }
            scrambledEntry.header = header;
            scrambledEntry.name.assign(name);
            scrambledEntry.path.assign(path);
            bool decodes = true;
            Result<std::string> key = store_.plainKey(scrambledEntry, &decodes);
            if (!key) {  // no lock key (listWithLockKey asked for one before: not reached)
                store_.headers_.clear();
                store_.listedSaved_.reset();
                members_.clear();
                store_.savedIndex_.clear();
                return false;
            }
            ++fit.scrambled;
            if (decodes)
                fit.evidence += keyDependentBytes(name.size()) + keyDependentBytes(path.size());
            else
                ++fit.undecodable;
            listed.key = std::move(*key);
            listed.hash = hashKey(listed.key, false);
        }
        for (std::size_t i = 0; i < count; ++i) {
            Listed& listed = group[i];
            store_.savedIndex_.add(listed.hash, listed.offset);
            members_.insertTop(store_.headers_.append(listed.header, listed.key, {false, listed.offset}));
        }
        listedEntries += count;
    }
    if (fit.scrambled > 0 && fit.undecodable == fit.scrambled) {  // not one name decodes: the key is wrong
        store_.headers_.clear();
        store_.listedSaved_.reset();
        members_.clear();
        store_.savedIndex_.clear();
        return false;
    }
    lockFit_ = fit;
    store_.listedSaved_ = listedEntries;
    ui_.memberListChanged();
    return true;
}

void ArchiveDocument::lockPrompt() {
    // OK or Cancel: the key typed (or kept) is used either way.
    ui_.promptText(kLockCaption, kLockText, lockKey_, kLockKeyMax);
    store_.keys_.setLockKey(lockKey_.view());
}

bool ArchiveDocument::unlockPrompt() {
    ui_.promptText(kLockCaption, kUnlockText, lockKey_, kLockKeyMax);
    if (!store_.lockFieldsHold()) return false;
    store_.keys_.setLockKey(lockKey_.view());
    return true;
}

void ArchiveDocument::ensureLockKey() {
    if (!store_.keys_.lockKeyEntered()) lockPrompt();
}

}  // namespace tess
