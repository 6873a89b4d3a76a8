#pragma once
// The open archive: its file, the three working files, the header, the flags,
// the lock key, the catalogue lists and everything an operation needs (keys,
// random source, records, progress). One per main window.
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
#include "platform/progress.h"
#include "platform/user_interface.h"

namespace tess {

inline constexpr const char* kDataWorkFileName = "xxTEMPVOL.IG";
inline constexpr const char* kPendingCatalogueName = "xxTEMPHDR.IG";
inline constexpr const char* kCatalogueCopyName = "xxORGTEMP.IG";
inline constexpr const char* kUnnamedArchiveName = "NONAME.JOB";

class ArchiveDocument {
public:
    // `workDir` is the private working directory (already created and checked).
    ArchiveDocument(UserInterface& ui, SettingsFile& settings, std::filesystem::path workDir);
    ~ArchiveDocument();
    ArchiveDocument(const ArchiveDocument&) = delete;
    ArchiveDocument& operator=(const ArchiveDocument&) = delete;

    // --- lifecycle entry points ---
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
    // The open archive may not be changed (its file or folder is not writable).
    [[nodiscard]] bool isReadOnly() const { return readOnly_; }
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
    std::optional<EntryHeader> findInSaved(std::string_view key);
    std::optional<EntryHeader> findInPending(std::string_view key);
    // Appends an entry to the pending catalogue (header, then the name and path
    // bytes as they go to disk, scrambled or not) and indexes it under `key`.
    // False on a write error (the entry is then not indexed).
    bool appendPending(const EntryHeader& header, std::string_view storedName, std::string_view storedPath,
                       const std::string& key);

    // --- lock key ---
    void lockPrompt();    // "Enter the key to LOCK this archive"; always builds the schedule
    bool unlockPrompt();  // checks the lock verifier; false for a wrong key
    // Shows the lock prompt when no lock key was entered since the open.
    void ensureLockKey();

    // --- lists ---
    HeaderList& headers() { return headers_; }
    DeleteList& deleted() { return deleted_; }
    MemberList& members() { return members_; }
    void insertRow(std::string key);  // top of the member list, notifies the UI
    void removeRow(std::size_t row);
    // Text of a cell (columns 1-4), empty while adding or when the key is unknown.
    [[nodiscard]] std::string rowText(std::size_t row, int column) const;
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
    ProgressWindow& progressWindow() { return progressWindow_; }
    OperationProgress& progress() { return progress_; }
    // SetUpKeys with the settings' defaults.
    bool setUpKeys(KeyPurpose purpose);

    // Full path of a working file in the working directory.
    [[nodiscard]] std::filesystem::path workFile(const char* name) const { return workDir_ / name; }

private:
    // Where a save puts the new archive: a unique file beside the final path,
    // renamed over it once complete.
    struct SaveTarget {
        std::filesystem::path finalPath;
        std::filesystem::path tempPath;
        std::FILE* temp = nullptr;
    };
    struct SaveFailure {
        std::string cause;
    };

    bool saveOrDiscard();
    bool openCommon();
    bool openArchiveFile();
    bool openNamedArchiveFile();
    std::string keepRebuilt();
    bool createWorkFiles();
    bool readHeader(bool& emptyFile);
    bool copyCatalogue();
    bool checkCatalogue();
    void listCatalogue();
    // The first entry of `file`'s index whose plain key is `key`.
    // Brings the header of rows [first, first + count) up to date with the
    // header list, looking up the stale ones together.
    void resolveRows(std::size_t first, std::size_t count) const;
    std::optional<EntryHeader> findIndexed(std::FILE* file, const OffsetIndex& index, std::string_view key);
    void rejectOpen(std::string_view message);
    std::string plainKey(const StoredEntry& entry);
    void discard();
    void closeFiles();
    void saveArchive(SaveTarget& target);
    std::optional<SaveFailure> merge();
    std::optional<SaveFailure> finishSave();
    std::optional<SaveFailure> commit(SaveTarget& target);
    std::optional<int> moveIntoPlace(SaveTarget& target);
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
    // The Save command reopens the archive it saved: the lock, handed over to
    // the rebuilt file, is kept for that.
    bool keepLockForReopen_ = false;
    // Indexes of the catalogue copy and the pending catalogue: key -> entry.
    // Key hash -> entry offset in the catalogue copy / the pending catalogue.
    OffsetIndex savedIndex_;
    OffsetIndex pendingIndex_;

    KeySet keys_;
    RandomSource random_;
    PasswordRecord password_;
    AddFilesRecord addRecord_;
    ExtractRecord extractRecord_;
    ProgressWindow progressWindow_;
    OperationProgress progress_;
};

}  // namespace tess
