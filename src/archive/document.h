#pragma once
// The open archive as the front end sees it, one per main window: its
// lifecycle (open, save, close), the lock against other writers, the lock-key
// prompts, the member rows with their texts and selection, the status
// summary, and the records the dialogs edit. It owns the ArchiveStore that
// holds the files, the keys and the catalogue (store.h).
//
// Threads: the front end's thread owns the document and calls the front end
// (UserInterface) only from here. While a job runs (see beginJob), its work
// is handed the store alone; the front end's thread may read the rows, the
// row texts, the summary, the selection and isBusy(), none of which the work
// changes.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/settings.h"
#include "archive/store.h"
#include "archive/user_interface.h"
#include "platform/archive_lock.h"

namespace tess {

inline constexpr const char* kUnnamedArchiveName = "NONAME.JOB";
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
    // Front end's thread: asks Save As for a modified unnamed archive. False
    // when the user abandoned the close; the archive is then untouched.
    // `reopening`: the Save command, which reopens the archive it saved and
    // keeps its lock against other writers for that.
    bool prepareClose(ClosePlan& plan, bool reopening = false);
    // The work, on a worker or inline, is the store's runClose(plan): a
    // cancelled save leaves the document open and modified.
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

    // --- what a job's work is handed ---
    ArchiveStore& store() { return store_; }
    [[nodiscard]] const ArchiveStore& store() const { return store_; }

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

    // --- the catalogue as listed, and the rows ---
    [[nodiscard]] const HeaderList& headers() const { return store_.headers_; }
    [[nodiscard]] const DeleteList& deleted() const { return store_.deleted_; }
    MemberList& members() { return members_; }
    [[nodiscard]] const MemberList& members() const { return members_; }
    // A row on top of the member list for `entry` (an item of the header
    // list; null for a row whose member is not listed yet); notifies the UI.
    void insertRow(std::string key, const HeaderList::Item* entry = nullptr);
    // A member added since the open (its entry at `pendingOffset` in the
    // pending catalogue) goes into the header list and gets a row on top; the
    // archive is modified.
    void listAdded(const EntryHeader& entry, const std::string& key, std::uint64_t pendingOffset);
    // Takes the rows listed (in any order) out of the list together with
    // their entries: each saved entry leaves the header list and goes into
    // the delete list, so that the save leaves out exactly that entry. Rows of
    // entries added since the open, rows without an entry and rows past the
    // end stay.
    void removeMembers(std::vector<std::size_t> rows);
    void removeRow(std::size_t row);
    // Text of a cell (columns 1-4), empty for a row without an entry.
    [[nodiscard]] std::string rowText(std::size_t row, int column) const;
    // The entry header behind those texts: null exactly when they are empty.
    [[nodiscard]] const EntrySummary* rowHeader(std::size_t row) const;
    void refreshStatus();
    [[nodiscard]] const std::string& statusText() const { return status_; }
    [[nodiscard]] long statusCount() const { return statusCount_; }
    [[nodiscard]] long long statusBytes() const { return statusBytes_; }

    void registerViewTempFile(const std::filesystem::path& path);

    // --- what the jobs' front-end steps use ---
    UserInterface& ui() { return ui_; }
    SettingsFile& settings() { return settings_; }
    PasswordRecord& passwordRecord() { return password_; }
    AddFilesRecord& addRecord() { return addRecord_; }
    ExtractRecord& extractRecord() { return extractRecord_; }

private:
    bool saveOrDiscard(bool reopening = false);
    void finishCloseSteps(ClosePlan& plan);
    bool openCommon();
    bool openArchiveFile();
    bool openNamedArchiveFile();
    bool createWorkFiles();
    bool readHeader(bool& emptyFile);
    bool copyCatalogue();
    bool checkCatalogue(bool& scrambled);
    // Lists the catalogue, asking for the lock key (again) while the names do
    // not fit it; false when the open must fail.
    bool listWithLockKey(bool scrambled, bool unlocking);
    // False when the lock key decodes none of the scrambled names into a name
    // free of control bytes (lists left empty then).
    bool listCatalogue();
    void rejectOpen(std::string_view message);
    void discard();
    bool chooseSaveAsTarget(ClosePlan::Target& target);
    void endSave();
    void enterNoArchiveState();
    void clearLists();
    void writeSettingsOnce();
    void deleteViewTempFiles();

    UserInterface& ui_;
    SettingsFile& settings_;
    ArchiveStore store_;
    std::string path_;
    bool noArchive_ = true;
    bool named_ = false;
    bool fileCommands_ = false;
    bool modified_ = false;
    bool settingsWritten_ = false;
    bool exited_ = false;
    bool lastSaveFailed_ = false;
    SecretString lockKey_;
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

    PasswordRecord password_;
    AddFilesRecord addRecord_;
    ExtractRecord extractRecord_;
    std::atomic<bool> busy_{false};
};

}  // namespace tess
