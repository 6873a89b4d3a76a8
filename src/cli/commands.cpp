#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include "archive/catalogue.h"
#include "archive/document.h"
#include "archive/settings.h"
#include "cli/listing.h"
#include "cli/secret_input.h"
#include "cli/terminal_ui.h"
#include "cli/text_escape.h"
#include "ops/directory_chain.h"
#include "ops/jobs.h"
#include "platform/dir_search.h"
#include "platform/paths.h"
#include "platform/workdir.h"

namespace tess::cli {

namespace fs = std::filesystem;

namespace {

void complain(std::string_view text) {
    const std::string line = "tessarine-cli: " + escapeForTerminal(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string absoluteText(const std::string& path) {
    std::string text = fs::absolute(fs::path(path)).lexically_normal().string();
    while (text.size() > 1 && text.back() == kPathSeparator) text.pop_back();
    return text;
}

// Ctrl-C and SIGTERM: the first asks the running job to stop between chunks
// (it cleans up after itself and the run ends with kExitCancelled); a second
// one ends the program at once, removing the private working directory's
// files first. Only async-signal-safe calls happen in the handler.
JobControl* gControl = nullptr;
volatile std::sig_atomic_t gSignals = 0;
char gWorkDir[4096] = {};

void removeWorkDirNow() {
    if (gWorkDir[0] == '\0') return;
    const int dir = ::open(gWorkDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    for (const char* name : {kDataWorkFileName, kPendingCatalogueName, kCatalogueCopyName, kUnnamedArchiveName})
        ::unlinkat(dir, name, 0);
    ::close(dir);
    ::rmdir(gWorkDir);
}

extern "C" void onCancelSignal(int signal) {
    gSignals = gSignals + 1;
    if (gSignals > 1) {
        removeWorkDirNow();
        ::_exit(128 + signal);
    }
    if (gControl) gControl->requestCancel();
}

// Installs the handlers for one run and takes them away again.
class CancelOnSignals {
public:
    CancelOnSignals(JobControl& control, const fs::path& workDir) {
        gControl = &control;
        gSignals = 0;
        const std::string dir = workDir.string();
        if (dir.size() < sizeof gWorkDir) std::copy(dir.begin(), dir.end() + 1, gWorkDir);
        struct sigaction action {};
        action.sa_handler = onCancelSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input gives up
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~CancelOnSignals() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        gControl = nullptr;
        gWorkDir[0] = '\0';
    }
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// Runs one job inline with the run's control, drawing its progress line.
OperationOutcome runJob(ArchiveDocument& doc, TerminalUi& ui, Job& job, JobControl& control) {
    control.setDone(0);
    ui.watch(control);
    OperationOutcome outcome = runJobInline(doc, job, control);
    ui.endProgress();
    control.setListener({});
    return outcome;
}

// Selects the rows named on the command line (any letter case, "/" accepted
// for "\"), or every row when none is named. False when a name has no row.
bool selectMembers(ArchiveDocument& doc, const std::vector<std::string>& names) {
    MemberList& rows = doc.members();
    rows.selectAll(names.empty());
    if (names.empty()) return true;
    std::unordered_map<std::string, std::vector<std::size_t>> rowsByKey;
    for (std::size_t row = 0; row < rows.size(); ++row) rowsByKey[upperAscii(rows.keyAt(row))].push_back(row);
    bool allFound = true;
    for (const std::string& name : names) {
        auto it = rowsByKey.find(upperAscii(name));
        if (it == rowsByKey.end()) {
            std::string withBackslashes = name;
            std::replace(withBackslashes.begin(), withBackslashes.end(), kPathSeparator, kMemberSeparator);
            it = rowsByKey.find(upperAscii(withBackslashes));
        }
        if (it == rowsByKey.end()) {
            complain(name + ": no such member");
            allFound = false;
            continue;
        }
        for (std::size_t row : it->second) rows.setSelected(row, true);
    }
    return allFound;
}

// The exit status from the per-member outcomes.
int statusOf(const OperationOutcome& outcome) {
    if (outcome.cancelled) return kExitCancelled;
    if (!outcome.ran) return kExitUsage;
    for (const MemberOutcome& member : outcome.members)
        if (member.result != MemberResult::Done) return kExitMemberFailed;
    return outcome.failed > 0 ? kExitMemberFailed : kExitSuccess;
}

int addPaths(ArchiveDocument& doc, TerminalUi& ui, const std::vector<std::string>& paths, JobControl& control) {
    int status = kExitSuccess;
    for (const std::string& given : paths) {
        const std::string path = absoluteText(given);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            complain(path + ": no such file or folder");
            status = std::max(status, kExitMemberFailed);
            continue;
        }
        OperationOutcome outcome;
        if (S_ISDIR(st.st_mode)) {
            ui.setNextAddFolder(withTrailingSeparator(path));
            outcome = runJob(doc, ui, *makeAddFolderJob(doc), control);
        } else {
            // Only what a dropped file would add: a plain file that is neither
            // read-only nor hidden. Say so rather than skip it silently.
            const std::vector<DirEntry> found = searchDirectory(path);
            if (found.size() != 1 || found.front().attributes != kAttrArchive) {
                complain(path + ": not added (not a plain file, or read-only or hidden)");
                status = std::max(status, kExitMemberFailed);
                continue;
            }
            if (access(path.c_str(), R_OK) != 0) {
                complain(path + ": not added (cannot be read)");
                status = std::max(status, kExitMemberFailed);
                continue;
            }
            outcome = runJob(doc, ui, *makeAddFilesJob(doc, {path}), control);
        }
        if (outcome.cancelled) return kExitCancelled;
        if (!outcome.ran) return kExitUsage;
        status = std::max(status, statusOf(outcome));
    }
    return status;
}

void applyOverrides(const CliOptions& options, SettingsRecord& record) {
    if (options.cipher) record.defaultCipher = static_cast<std::int16_t>(*options.cipher);
    if (options.hash) record.defaultHash = static_cast<std::int16_t>(*options.hash);
    if (options.scramble) record.optionFlags |= kOptionScramble;
}

// Checks what can be checked before anything is opened or created.
std::optional<int> precheck(CliOptions& options, bool archiveExists) {
    if (options.command != Command::Add && !archiveExists) {
        complain(options.archive + ": no such archive");
        return kExitUsage;
    }
    const bool needsPassword = options.command != Command::List;
    if (needsPassword && !options.passwordFile && !stdinIsTerminal()) {
        complain("a password is needed: give --password-file FILE or run on a terminal");
        return kExitUsage;
    }
    if (options.scramble && !options.lockKeyFile && !stdinIsTerminal()) {
        complain("a lock key is needed: give --lock-key-file FILE or run on a terminal");
        return kExitUsage;
    }
    if (options.command == Command::Extract) {
        const std::string out = absoluteText(options.outputDir);
        if (!makeDirectoryChain(out)) {
            complain(out + ": cannot create the folder");
            return kExitUsage;
        }
        options.outputDir = withTrailingSeparator(out);
    }
    return std::nullopt;
}

}  // namespace

int runCommand(CliOptions options) {
    options.archive = absoluteText(options.archive);
    struct stat st {};
    const bool archiveExisted = stat(options.archive.c_str(), &st) == 0;
    if (const std::optional<int> refused = precheck(options, archiveExisted)) return *refused;

    std::optional<ScopedWorkDirectory> work;
    try {
        work.emplace();
    } catch (const WorkDirError& e) {
        complain(e.what());
        return kExitUsage;
    }
    SettingsFile settings;
    // The settings record as the GUI left it; overrides from the command line
    // apply to this copy only.
    settings.record = readSettingsRecord(settingsDirectory());
    settings.defaultPassword = readDefaultPassword(settingsDirectory());
    applyOverrides(options, settings.record);
    TerminalUi ui(options);
    JobControl control;
    control.setThreads(options.jobs);
    const CancelOnSignals cancelOnSignals(control, work->path());

    int status = kExitSuccess;
    {
        ArchiveDocument doc(ui, settings, work->path());
        // Only a run that changes the archive locks it; readers need no lock.
        const bool changes = options.command == Command::Add || options.command == Command::Delete;
        doc.setChangeLock(
            changes ? std::optional(options.noWait ? LockWait::NoWait : LockWait::Wait) : std::nullopt,
            [&options] { complain("waiting for another Tessarine process to finish changing " + options.archive); });
        if (!doc.openArchive(options.archive) || !doc.isOpen()) {
            status = kExitUsage;
        } else if (ui.secretMissing()) {
            complain("a lock key is needed: give --lock-key-file FILE or run on a terminal");
            status = kExitUsage;
        } else {
            switch (options.command) {
                case Command::List: {
                    const std::string text =
                        formatListing(doc, (settings.record.optionFlags & kOptionExtendedInfo) != 0);
                    std::fwrite(text.data(), 1, text.size(), stdout);
                    break;
                }
                case Command::Add:
                    status = addPaths(doc, ui, options.paths, control);
                    break;
                case Command::Extract:
                case Command::Test:
                case Command::Delete: {
                    if (!selectMembers(doc, options.members)) {
                        status = kExitUsage;
                        break;
                    }
                    const std::unique_ptr<Job> job = options.command == Command::Extract ? makeExtractJob(doc)
                                                     : options.command == Command::Test  ? makeTestJob(doc)
                                                                                         : makeDeleteJob(doc);
                    status = statusOf(runJob(doc, ui, *job, control));
                    break;
                }
            }
            if (ui.secretMissing() && status == kExitSuccess) status = kExitUsage;
        }
        // After a cancel nothing is saved: the archive stays as it was, and
        // the document removes its working files.
        if (control.cancelRequested()) {
            status = kExitCancelled;
        } else if (doc.isOpen()) {
            const std::unique_ptr<CloseJob> close = makeCloseJob(doc, AfterClose::Nothing);
            const OperationOutcome closing = runJob(doc, ui, *close, control);
            if (closing.cancelled)
                status = kExitCancelled;
            else if (!close->closed() || close->saveFailed())
                status = std::max(status, kExitMemberFailed);
        }
    }
    // An archive this run created and left empty because nothing could be
    // done (or the run was cancelled) is not worth keeping.
    if (!archiveExisted && (status == kExitUsage || status == kExitCancelled) &&
        stat(options.archive.c_str(), &st) == 0 && st.st_size == 0)
        std::remove(options.archive.c_str());
    std::fflush(stdout);
    return status;
}

}  // namespace tess::cli
