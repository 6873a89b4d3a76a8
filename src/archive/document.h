#pragma once
// The open archive: its file, the three working files, the header, the flags,
// the lock key, the catalogue lists and everything an operation needs (keys,
// random source, records). One per main window.
//
// Threads: the front end's thread owns the document. While a job runs (see
// beginJob), its worker may use the files, the keys, the random source and
// the catalogue look-ups; the front end's thread may only read the rows, the
// row texts, the summary, the selection and isBusy(), none of which the
// worker changes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/catalogue.h"
#include "archive/catalogue_reader.h"
#include "archive/format.h"
#include "archive/key_index.h"
#include "archive/settings.h"
#include "crypto/keys.h"
#include "crypto/random.h"
#include "platform/archive_lock.h"
#include "platform/job_control.h"
#include "platform/leftovers.h"
#include "platform/result.h"
#include "platform/user_interface.h"

namespace tess {

inline constexpr const char* kDataWorkFileName = "xxTEMPVOL.IG";
inline constexpr const char* kPendingCatalogueName = "xxTEMPHDR.IG";
inline constexpr const char* kCatalogueCopyName = "xxORGTEMP.IG";
inline constexpr const char* kUnnamedArchiveName = "NONAME.JOB";
// Shown when scrambled names are met where the lock key cannot be asked for.
inline constexpr std::string_view kNoLockKeyText = "Scrambled member names cannot be read without the lock key.";
// Only a scrambled name's bytes after its eighth depend on the lock key, and a
// wrong key decodes each of them to one of the 33 control bytes no stored name
// holds with a chance of 33 in 256. A wrong key decodes this many of them
// without one about once in a million tries ((223/256)^100 < 1e-6): the
// archive shows that the key fits when its scrambled names hold that many.
inline constexpr std::uint64_t kLockKeyEvidenceBytes = 100;

class ArchiveDocument {
public:
    // `workDir` is the private working directory (already created and checked).
    ArchiveDocument(UserInterface& ui, SettingsFile& settings, std::filesystem::path workDir);
    ~ArchiveDocument();
    ArchiveDocument(const ArchiveDocument&) = delete;
    ArchiveDocument& operator=(const ArchiveDocument&) = delete;

    // --- closing in three steps, as a close job runs it ---
    // What one close carries from step to step.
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
        friend class ArchiveDocument;
        struct Target {
            std::filesystem::path finalPath;
            std::filesystem::path tempPath;
            std::FILE* temp = nullptr;
            RecordedFile record;  // tempPath, in the run's record
        } target;
    };
    // Front end's thread: asks Save As for a modified unnamed archive. False
    // when the user abandoned the close; the archive is then untouched.
    // `reopening`: the Save command, which reopens the archive it saved and
    // keeps its lock against other writers for that.
    bool prepareClose(ClosePlan& plan, bool reopening = false);
    // Worker (or inline): the save, when the plan has one. Changes only the
    // working files, the archive file and the plan. A cancel request before
    // the new archive is in place leaves the old archive byte-identical and
    // the document open and modified, with every pending change kept.
    void runClose(ClosePlan& plan, JobControl* control);
    // Front end's thread: the messages of a failed save and the closed state
    // (or nothing, after a cancel: the archive stays open).
    void finishClose(ClosePlan& plan);

    // The rest of each lifecycle entry point once its close is done (what a
    // close job's finish runs after finishClose). Front end's thread.
    void completeClose();  // Close: lists cleared, no title, file commands off
    void completeSave();   // Save: reopen the same archive (closed after a failed save)
    void completeExit();   // Exit: the settings record written once
    // Open an unnamed archive / the archive at `path` (nothing may be open).
    bool openUnnamed();
    bool openNamed(const std::string& path);

    // --- jobs ---
    // Marks the document busy for one job; false when a job already runs.
    bool beginJob() noexcept {
        bool expected = false;
        return busy_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
    }
    void endJob() noexcept { busy_.store(false, std::memory_order_release); }
    // Any thread: true while a job runs; front ends disable their commands.
    [[nodiscard]] bool isBusy() const noexcept { return busy_.load(std::memory_order_acquire); }

    // --- lifecycle entry points (each runs its close inline) ---
    // Close (saving when modified); false when the user abandoned the close
    // (Save As cancelled for an unnamed archive): the archive then stays open,
    // modified. A save that failed still closes (see lastSaveFailed()).
    bool close();
    // Close, then open an unnamed archive / the archive at `path`. False when
    // the close was abandoned or the open failed (isOpen() tells which).
    bool newArchive();
    bool openArchive(const std::string& path);
    // Save-or-discard, then reopen the same path (a fresh unnamed archive when
    // an unnamed one was discarded). False only when the close was abandoned;
    // after a failed save nothing is reopened.
    bool save();
    // Save-or-discard, write the settings record, clear the lists. False when
    // the close was abandoned: the program keeps running.
    bool exitProgram();
    // The main window is asked whether it may close (programEnding: the
    // program is ending, else the Open command asks). False keeps it open.
    bool queryClose(bool programEnding);
    // True when the last save-or-discard tried to save and failed (the user
    // was told why; the old archive is unchanged).
    [[nodiscard]] bool lastSaveFailed() const { return lastSaveFailed_; }

    // --- changing an archive that other processes may change too ---
    // How an archive opened by name is locked against other writers: with
    // `wait` set, it is opened under an exclusive lock held until it is
    // closed (Wait: `onWaiting` is called once, then the open blocks; NoWait:
    // the open fails with "... is being changed by another Tessarine
    // process"). nullopt: opened without a lock, for reading only (list,
    // test, extract, view). Default: NoWait.
    void setChangeLock(std::optional<LockWait> wait, std::function<void()> onWaiting = {});
    // With NoWait: an archive another process is changing opens read-only
    // instead of failing (the window). Off by default.
    void setReadOnlyWhenBusy(bool on) { readOnlyWhenBusy_ = on; }
    // The open archive may not be changed (its file or folder is not
    // writable, or another process is changing it, see setReadOnlyWhenBusy).
    [[nodiscard]] bool isReadOnly() const { return readOnly_; }
    // The lock file held against other writers, or empty.
    [[nodiscard]] const std::filesystem::path& lockFile() const { return lock_.lockFile(); }
    // The last open of a named archive made its file (it did not exist): a
    // caller whose run then fails may remove what it created.
    [[nodiscard]] bool createdArchiveFile() const { return createdFile_; }
    // For the start of every change: when the archive is read-only, says so
    // (naming the file) and returns true; nothing may then be written.
    bool refuseChangeIfReadOnly();

    // --- state ---
    [[nodiscard]] bool isOpen() const { return !noArchive_; }
    [[nodiscard]] bool isNamed() const { return named_; }
    [[nodiscard]] bool isModified() const { return modified_; }
    void setModified() { modified_ = true; }
    [[nodiscard]] bool fileCommandsAvailable() const { return fileCommands_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] const ArchiveHeader& header() const { return header_; }
    [[nodiscard]] const std::filesystem::path& workDir() const { return workDir_; }

    // --- files (open while an archive is open) ---
    std::FILE* archiveFile() { return archive_; }
    std::FILE* dataWorkFile() { return dataWork_; }
    std::FILE* pendingCatalogue() { return pending_; }

    // --- catalogue look-ups (exact, case-sensitive; first match wins) ---
    // A missing working file shows its name (caption "DNE") and finds nothing.
    std::optional<EntryHeader> findInSaved(std::string_view key);
    std::optional<EntryHeader> findInPending(std::string_view key);
    // The same without a word, for work on a worker thread: a missing working
    // file is an Io error naming it.
    Result<std::optional<EntryHeader>> lookUpSaved(std::string_view key);
    Result<std::optional<EntryHeader>> lookUpPending(std::string_view key);
    // One entry by where it is stored, whatever its key: a row's own entry.
    // A missing working file is an Io error naming it; nullopt when no entry
    // can be read there.
    Result<std::optional<EntryHeader>> lookUpEntry(const EntryPlace& place);
    // Appends an entry to the pending catalogue (header, then the name and path
    // bytes as they go to disk, scrambled or not) and indexes it under `key`.
    // Its offset in the pending catalogue, or nullopt on a write error (the
    // entry is then not indexed).
    std::optional<std::uint64_t> appendPending(const EntryHeader& header, std::string_view storedName,
                                               std::string_view storedPath, const std::string& key);

    // --- lock key ---
    void lockPrompt();    // "Enter the key to LOCK this archive"; always builds the schedule
    bool unlockPrompt();  // checks the lock verifier; false for a wrong key
    // Shows the lock prompt when no lock key was entered since the open.
    // Front end's thread only: work on a worker never asks for the key.
    void ensureLockKey();
    // What an open does when the lock key entered decodes every scrambled name
    // into control bytes (the key fits none of them): with `askAgain` (the
    // default) it says so and asks again until some names fit or the prompt
    // is cancelled; without, the open fails at once, silently, and
    // lockKeyRejected() is true. A key that decodes some names opens the
    // archive: the others are listed as they decode, and a warning says how
    // many do not.
    void setLockKeyRetry(bool askAgain) { lockKeyRetry_ = askAgain; }
    // The last open failed because the lock key did not fit the archive.
    [[nodiscard]] bool lockKeyRejected() const { return lockKeyRejected_; }
    // Whether the archive has shown that the lock key entered is the one its
    // scrambled names were stored under: every scrambled name decodes, and
    // together they hold at least kLockKeyEvidenceBytes bytes that a wrong key
    // would decode to noise (or the key was typed twice, see confirmLockKey).
    [[nodiscard]] bool lockKeyShownToFit() const;
    // Before names are scrambled with a lock key the archive has not shown to
    // fit: asks for it a second time, as for a new password. False when the
    // prompt was cancelled or the two keys differ (a message box says so);
    // nothing may then be scrambled with it. Front end's thread.
    bool confirmLockKey();
    // The open's count of scrambled names that do not decode with the lock
    // key (listed with the bytes the key gives; a warning said so).
    [[nodiscard]] std::size_t undecodableNames() const { return lockFit_.undecodable; }

    // --- lists ---
    HeaderList& headers() { return headers_; }
    DeleteList& deleted() { return deleted_; }
    MemberList& members() { return members_; }
    [[nodiscard]] const MemberList& members() const { return members_; }
    // A row on top of the member list for `entry` (an item of the header
    // list; null for a row whose member is not listed yet); notifies the UI.
    void insertRow(std::string key, const HeaderList::Item* entry = nullptr);
    // Takes the marked rows (one flag per row) out of the list together with
    // their entries: each saved entry leaves the header list and goes into
    // the delete list, so that the save leaves out exactly that entry. Rows of
    // entries added since the open, and rows without an entry, stay.
    void removeMembers(const std::vector<bool>& marked);
    // Length of the data working file; it is left positioned at its end.
    [[nodiscard]] std::uint64_t dataWorkEnd();
    // What a save writes besides the data working file as it stands: the
    // saved members it keeps, each with its catalogue entry, and the entries
    // of the members added since the open. The archive's offsets are 32-bit:
    // an add must keep this and the data together within them.
    [[nodiscard]] std::uint64_t bytesBesidesNewData() const;
    void removeRow(std::size_t row);
    // Text of a cell (columns 1-4), empty while adding or when the key is unknown.
    [[nodiscard]] std::string rowText(std::size_t row, int column) const;
    // The entry header behind those texts: null exactly when they are empty.
    [[nodiscard]] const EntrySummary* rowHeader(std::size_t row) const;
    void refreshStatus();
    [[nodiscard]] const std::string& statusText() const { return status_; }
    [[nodiscard]] long statusCount() const { return statusCount_; }
    [[nodiscard]] long long statusBytes() const { return statusBytes_; }
    bool addingInProgress = false;

    void registerViewTempFile(const std::filesystem::path& path);

    // --- what operations use ---
    UserInterface& ui() { return ui_; }
    SettingsFile& settings() { return settings_; }
    KeySet& keys() { return keys_; }
    RandomSource& random() { return random_; }
    PasswordRecord& passwordRecord() { return password_; }
    AddFilesRecord& addRecord() { return addRecord_; }
    ExtractRecord& extractRecord() { return extractRecord_; }

    // Full path of a working file in the working directory.
    [[nodiscard]] std::filesystem::path workFile(const char* name) const { return workDir_ / name; }

private:
    // Where a save puts the new archive: a unique file beside the final path,
    // renamed over it once complete.
    using SaveTarget = ClosePlan::Target;
    struct SaveFailure {
        std::string cause;
        bool cancelled = false;  // a cancel request, not a failure
    };

    bool saveOrDiscard(bool reopening = false);
    void finishCloseSteps(ClosePlan& plan);
    bool openCommon();
    bool openArchiveFile();
    bool openNamedArchiveFile();
    std::string keepRebuilt(const std::string& archivePath);
    bool createWorkFiles();
    bool readHeader(bool& emptyFile);
    bool copyCatalogue();
    bool checkCatalogue(bool& scrambled);
    // The header's lock verifier is the one of its lock salt (the archive was
    // saved with name scrambling on).
    [[nodiscard]] bool lockFieldsHold() const;
    // Lists the catalogue, asking for the lock key (again) while the names do
    // not fit it; false when the open must fail.
    bool listWithLockKey(bool scrambled, bool unlocking);
    // False when the lock key decodes none of the scrambled names into a name
    // free of control bytes (lists left empty then).
    bool listCatalogue();
    // The first entry of `file`'s index whose plain key is `key`, with its
    // offset; an error when a candidate's names are scrambled and no lock key
    // was entered.
    struct IndexedEntry {
        std::uint64_t offset = 0;
        EntryHeader header;
    };
    Result<std::optional<IndexedEntry>> findIndexed(std::FILE* file, const OffsetIndex& index, std::string_view key);
    void rejectOpen(std::string_view message);
    // The plain member key of a stored entry, as the lock key decodes it.
    // Never asks for the lock key (a worker may call it): scrambled names
    // without a lock key are a NoLockKey error. `decodes`, when given, tells
    // whether the names came out free of control bytes.
    [[nodiscard]] Result<std::string> plainKey(const StoredEntry& entry, bool* decodes = nullptr) const;
    void discard();
    void closeFiles();
    std::optional<SaveFailure> merge(JobControl* control);
    std::optional<SaveFailure> finishSave(JobControl* control);
    std::optional<SaveFailure> commit(SaveTarget& target, const std::string& finalPath, JobControl* control);
    std::optional<int> moveIntoPlace(SaveTarget& target);
    void rollBackSave();
    Result<std::optional<EntryHeader>> lookUp(std::FILE* file, const OffsetIndex& index, const char* name,
                                              std::string_view key);
    bool chooseSaveAsTarget(SaveTarget& target);
    std::optional<SaveFailure> prepareTarget(const std::filesystem::path& finalPath, SaveTarget& target);
    void endSave();
    void enterNoArchiveState();
    void clearLists();
    void writeSettingsOnce();
    void deleteViewTempFiles();

    UserInterface& ui_;
    SettingsFile& settings_;
    std::filesystem::path workDir_;
    std::string path_;
    std::FILE* archive_ = nullptr;
    std::FILE* dataWork_ = nullptr;
    std::FILE* pending_ = nullptr;
    std::FILE* catalogueCopy_ = nullptr;
    ArchiveHeader header_;
    bool noArchive_ = true;
    bool named_ = false;
    bool fileCommands_ = false;
    bool modified_ = false;
    bool settingsWritten_ = false;
    bool exited_ = false;
    bool lastSaveFailed_ = false;
    // The file actually opened: the archive path, or the placeholder of an
    // unnamed archive in the working directory.
    std::filesystem::path archiveFilePath_;
    // The one buffer every copy streams through.
    std::vector<std::uint8_t> copyBuffer_;
    SecretString lockKey_;
    HeaderList headers_;
    DeleteList deleted_;
    MemberList members_;
    std::string status_;
    long statusCount_ = 0;
    long long statusBytes_ = 0;
    std::vector<std::filesystem::path> viewTempFiles_;
    // The lock against other writers (see setChangeLock) and the read-only state.
    ArchiveLock lock_;
    std::optional<LockWait> changeLock_ = LockWait::NoWait;
    std::function<void()> onLockWait_;
    bool readOnly_ = false;
    bool readOnlyWhenBusy_ = false;
    bool changedElsewhere_ = false;  // read-only because another process changes it
    bool lockKeyRetry_ = true;
    bool lockKeyRejected_ = false;
    // What the open's listing showed of the lock key.
    struct LockFit {
        std::size_t scrambled = 0;    // scrambled entries
        std::size_t undecodable = 0;  // ... whose names decode into control bytes
        std::uint64_t evidence = 0;   // key-dependent bytes of the names that decode
    } lockFit_;
    bool lockKeyConfirmed_ = false;  // typed twice since the open
    bool createdFile_ = false;
    // The Save command reopens the archive it saved: the lock is kept for that.
    bool keepLockForReopen_ = false;
    // Key hash -> entry offset in the catalogue copy / the pending catalogue.
    OffsetIndex savedIndex_;
    OffsetIndex pendingIndex_;

    KeySet keys_;
    RandomSource random_;
    PasswordRecord password_;
    AddFilesRecord addRecord_;
    ExtractRecord extractRecord_;
    std::atomic<bool> busy_{false};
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
