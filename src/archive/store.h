#pragma once
// What a job's work may touch of the open archive, on whatever thread it runs:
// the archive file and the three working files, the keys and the random
// source, the catalogue look-ups, the pending catalogue's appends and the
// save. Nothing here shows anything or changes what the front end shows (the
// rows, the status summary, the selection, the prompts): those belong to the
// ArchiveDocument that owns the store (document.h) and opens and closes it,
// and a job meets the document only on the front end's thread. A job's run()
// is handed the store alone (ops/job.h), so work on a worker cannot reach the
// rest.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/catalogue_reader.h"
#include "archive/format.h"
#include "archive/key_index.h"
#include "crypto/keys.h"
#include "crypto/random.h"
#include "platform/job_control.h"
#include "platform/leftovers.h"
#include "platform/result.h"

namespace tess {

inline constexpr const char* kDataWorkFileName = "xxTEMPVOL.IG";
inline constexpr const char* kPendingCatalogueName = "xxTEMPHDR.IG";
inline constexpr const char* kCatalogueCopyName = "xxORGTEMP.IG";
// Shown when scrambled names are met where the lock key cannot be asked for.
inline constexpr std::string_view kNoLockKeyText = "Scrambled member names cannot be read without the lock key.";

// What one close carries from step to step (ArchiveDocument::prepareClose,
// ArchiveStore::runClose, ArchiveDocument::finishClose).
struct ClosePlan {
    bool save = false;       // the archive was modified: the work saves it
    bool reopening = false;  // the Save command: the lock is kept for the reopen
    // Filled by runClose():
    bool cancelled = false;  // a cancel request stopped the save; nothing changed
    bool failed = false;     // the save failed (failure holds the cause)
    bool kept = false;       // ... after the rebuilt archive was complete (keptPath)
    std::string failure;
    std::string keptPath;
    std::string savedPath;  // where the archive was saved

private:
    friend class ArchiveStore;
    friend class ArchiveDocument;
    std::string path;       // a named archive's path; empty: the Save As target's
    bool scramble = false;  // the settings' name scrambling when the close began
    // Where the new archive goes: a unique file beside the final path,
    // renamed over it once complete.
    struct Target {
        std::filesystem::path finalPath;
        std::filesystem::path tempPath;
        std::FILE* temp = nullptr;
        RecordedFile record;  // tempPath, in the run's record
    } target;
};

class ArchiveStore {
public:
    // `workDir` is the private working directory (already created and checked).
    explicit ArchiveStore(std::filesystem::path workDir);
    ~ArchiveStore();  // closes the files
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    // --- files (open while an archive is open) ---
    std::FILE* archiveFile() { return archive_; }
    std::FILE* dataWorkFile() { return dataWork_; }
    std::FILE* pendingCatalogue() { return pending_; }
    [[nodiscard]] const ArchiveHeader& header() const { return header_; }
    [[nodiscard]] const std::filesystem::path& workDir() const { return workDir_; }
    // Full path of a working file in the working directory.
    [[nodiscard]] std::filesystem::path workFile(const char* name) const { return workDir_ / name; }
    // Length of the data working file; it is left positioned at its end.
    [[nodiscard]] std::uint64_t dataWorkEnd();
    // What a save writes besides the data working file as it stands: the
    // saved members it keeps, each with its catalogue entry, and the entries
    // of the members added since the open. The archive's offsets are 32-bit:
    // an add must keep this and the data together within them.
    [[nodiscard]] std::uint64_t bytesBesidesNewData() const;

    // --- keys and the random source of IVs and fill ---
    KeySet& keys() { return keys_; }
    [[nodiscard]] const KeySet& keys() const { return keys_; }
    RandomSource& random() { return random_; }

    // --- look-ups (exact, case-sensitive; first match wins) ---
    // A missing working file is an Io error naming it; scrambled names without
    // a lock key a NoLockKey error. Nothing here ever asks for the lock key.
    Result<std::optional<EntryHeader>> lookUpSaved(std::string_view key);
    Result<std::optional<EntryHeader>> lookUpPending(std::string_view key);
    // One entry by where it is stored, whatever its key: a row's own entry.
    // nullopt when no entry can be read there.
    Result<std::optional<EntryHeader>> lookUpEntry(const EntryPlace& place);
    // The first listed entry whose key is `key` in any letter case (adding's
    // test for a key taken), or null.
    [[nodiscard]] const EntrySummary* findListed(std::string_view key) const { return headers_.find(key); }

    // --- pending appends ---
    // Appends an entry to the pending catalogue (header, then the name and path
    // bytes as they go to disk, scrambled or not) and indexes it under `key`.
    // Its offset in the pending catalogue, or nullopt on a write error (the
    // entry is then not indexed).
    std::optional<std::uint64_t> appendPending(const EntryHeader& header, std::string_view storedName,
                                               std::string_view storedPath, const std::string& key);

    // --- the save ---
    // The work of a close whose plan saves: merges the surviving old members
    // into the working files, writes the new archive and puts it in place.
    // Changes only the working files, the archive file and the plan. A cancel
    // request before the new archive is in place leaves the old archive
    // byte-identical and every pending change as it was.
    void runClose(ClosePlan& plan, JobControl* control);

private:
    // The document opens, lists and closes the archive through these.
    friend class ArchiveDocument;

    struct SaveFailure {
        std::string cause;
        bool cancelled = false;  // a cancel request, not a failure
    };
    using SaveTarget = ClosePlan::Target;

    // The first entry of `file`'s index whose plain key is `key`, with its
    // offset; an error when a candidate's names are scrambled and no lock key
    // was entered.
    struct IndexedEntry {
        std::uint64_t offset = 0;
        EntryHeader header;
    };
    Result<std::optional<IndexedEntry>> findIndexed(std::FILE* file, const OffsetIndex& index, std::string_view key);
    Result<std::optional<EntryHeader>> lookUp(std::FILE* file, const OffsetIndex& index, const char* name,
                                              std::string_view key);
    // The plain member key of a stored entry, as the lock key decodes it:
    // scrambled names without a lock key are a NoLockKey error. `decodes`,
    // when given, tells whether the names came out free of control bytes.
    [[nodiscard]] Result<std::string> plainKey(const StoredEntry& entry, bool* decodes = nullptr) const;
    // The header's lock verifier is the one of its lock salt (the archive was
    // saved with name scrambling on).
    [[nodiscard]] bool lockFieldsHold() const;

    std::optional<SaveFailure> merge(JobControl* control);
    std::optional<SaveFailure> finishSave(bool scramble, JobControl* control);
    std::optional<SaveFailure> commit(SaveTarget& target, const std::string& finalPath, JobControl* control);
    std::optional<Result<void>> moveIntoPlace(SaveTarget& target);
    std::optional<SaveFailure> prepareTarget(const std::filesystem::path& finalPath, SaveTarget& target);
    void rollBackSave();
    // After a failed save: the complete rebuilt archive goes where it
    // outlives the run. The path it is now at, or empty.
    std::string keepRebuilt(const std::string& archivePath);
    void closeFiles();
    // The working files and the catalogue lists and indexes, emptied.
    void removeWorkFiles();
    void clearCatalogue();

    std::filesystem::path workDir_;
    // The archive as it is shown in messages (the subject of its errors).
    std::string shownPath_;
    // The file actually opened: the archive path, or the placeholder of an
    // unnamed archive in the working directory.
    std::filesystem::path archiveFilePath_;
    std::FILE* archive_ = nullptr;
    std::FILE* dataWork_ = nullptr;
    std::FILE* pending_ = nullptr;
    std::FILE* catalogueCopy_ = nullptr;
    ArchiveHeader header_;
    // The one buffer every copy streams through.
    std::vector<std::uint8_t> copyBuffer_;
    HeaderList headers_;
    DeleteList deleted_;
    // How many saved entries the open put into headers_, once it listed the
    // whole catalogue: with the deletes, it tells whether the list still
    // stands for every entry of the catalogue copy.
    std::optional<std::size_t> listedSaved_;
    // The stored size of the saved entries a save keeps, from headers_ alone;
    // nullopt when the list no longer stands for the catalogue copy.
    [[nodiscard]] std::optional<std::uint64_t> keptDataOfListed() const;
    // Key hash -> entry offset in the catalogue copy / the pending catalogue.
    OffsetIndex savedIndex_;
    OffsetIndex pendingIndex_;
    KeySet keys_;
    RandomSource random_;
    // What a save changes before its new archive is in place, so that a
    // cancel can put it back.
    struct SaveRollback {
        std::uint64_t dataLength = 0;
        std::uint64_t pendingLength = 0;
        OffsetIndex pendingIndex;
        ArchiveHeader header;
    } rollback_;
};

}  // namespace tess
