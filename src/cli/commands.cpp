#include "cli/commands.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <vector>

#include "archive/catalogue.h"
#include "archive/document.h"
#include "archive/key_index.h"
#include "archive/settings.h"
#include "cli/json_output.h"
#include "cli/listing.h"
#include "cli/secret_input.h"
#include "cli/terminal_ui.h"
#include "cli/text_escape.h"
#include "ops/folder_walk.h"
#include "ops/jobs.h"
#include "ops/member_names.h"
#include "ops/result_summary.h"
#include "platform/archive_file.h"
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

// Where the list goes: the terminal's width, else a fixed layout.
std::size_t outputWidth() {
    winsize ws{};
    if (isatty(STDOUT_FILENO) == 1 && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kListingWidth;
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

// Members a job was asked for and did not process without a result line
// saying so: a script must not take silence for success.
void reportUnprocessed(const std::vector<MemberOutcome>& members) {
    for (const MemberOutcome& member : members) {
        if (!member.unreported || member.result == MemberResult::Done) continue;
        if (member.result == MemberResult::NotFound)
            complain(member.key + ": not found in the archive");
        else if (member.result == MemberResult::IoError)
            complain(member.key + ": could not be read" +
                     (member.error != 0 ? std::string(": ") + std::strerror(member.error) : std::string()));
        else
            complain(member.key + ": not processed");
    }
}

// The result lines and (with --json) the outcome objects of a job over the
// members, written as the job records them, so that a run over a million
// members keeps none of them. Only members left unprocessed without a line
// are kept, to be told after the run as before.
class OutcomeWriter final : public OutcomeReceiver {
public:
    OutcomeWriter(TerminalUi& ui, bool json) : ui_(ui), json_(json) {}
    void resultLines(std::string_view text) override { ui_.writeResultLines(text); }
    void memberOutcome(std::string_view key, MemberResult result, int error, bool unreported) override {
        if (json_) ui_.writeOutput(jsonOutcome(key, result, error));
        if (unreported && result != MemberResult::Done)
            unprocessed_.push_back({std::string(key), result, error, unreported});
    }
    [[nodiscard]] const std::vector<MemberOutcome>& unprocessed() const { return unprocessed_; }

private:
    TerminalUi& ui_;
    bool json_;
    std::vector<MemberOutcome> unprocessed_;
};

// Runs one job inline with the run's control, drawing its progress line.
// With `writer`, the job's lines and outcomes go to it as they come.
OperationOutcome runJob(ArchiveDocument& doc, TerminalUi& ui, Job& job, JobControl& control,
                        OutcomeWriter* writer = nullptr) {
    control.setDone(0);
    ui.watch(control);
    job.setReceiver(writer);
    OperationOutcome outcome = runJobInline(doc, job, control);
    ui.endProgress();
    control.setListener({});
    std::fflush(stdout);
    reportUnprocessed(writer != nullptr ? writer->unprocessed() : outcome.members);
    return outcome;
}

// Selects the rows named on the command line (any letter case, "/" accepted
// for "\", the leading "\" of a path optional), or every row when none is
// named. False when a name has no row.
bool selectMembers(ArchiveDocument& doc, const std::vector<std::string>& names) {
    MemberList& rows = doc.members();
    rows.selectAll(names.empty());
    if (names.empty()) return true;
    // Each name is tried as typed, then with "/" read as "\", then with a
    // leading "\" ("docs/x.txt" names the member add --keep-paths or --stdin
    // stored as "\DOCS\X.TXT"); the first form that some row has wins. The
    // forms are looked up by hash in one pass over the rows, so naming one
    // member of a million costs no table of every key.
    struct Form {
        std::size_t name;
        std::string key;
        std::vector<std::size_t> rows;
    };
    std::vector<Form> forms;
    for (std::size_t n = 0; n < names.size(); ++n) {
        forms.push_back({n, names[n], {}});
        std::string withBackslashes = names[n];
        std::replace(withBackslashes.begin(), withBackslashes.end(), kPathSeparator, kMemberSeparator);
        forms.push_back({n, withBackslashes, {}});
        if (!withBackslashes.empty() && withBackslashes.front() != kMemberSeparator)
            forms.push_back({n, kMemberSeparator + withBackslashes, {}});
    }
    std::unordered_multimap<std::uint64_t, std::size_t> formsByHash;
    std::vector<bool> lengths;  // the key lengths some form has: other rows need no hash
    for (std::size_t f = 0; f < forms.size(); ++f) {
        formsByHash.emplace(foldedKeyHash(forms[f].key), f);
        if (lengths.size() <= forms[f].key.size()) lengths.resize(forms[f].key.size() + 1);
        lengths[forms[f].key.size()] = true;
    }
    // A few forms are compared with a row of their length directly, which
    // costs less than hashing the row.
    constexpr std::size_t kFormsComparedDirectly = 8;
    const bool direct = forms.size() <= kFormsComparedDirectly;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::string_view key = rows.keyAt(row);
        if (key.size() >= lengths.size() || !lengths[key.size()]) continue;
        if (direct) {
            for (Form& form : forms)
                if (form.key.size() == key.size() && equalFolded(form.key, key)) form.rows.push_back(row);
            continue;
        }
        const auto [from, to] = formsByHash.equal_range(foldedKeyHash(key));
        for (auto it = from; it != to; ++it)
            if (equalFolded(forms[it->second].key, key)) forms[it->second].rows.push_back(row);
    }
    // A name's forms are next to each other, in the order they are tried.
    std::vector<bool> found(names.size(), false);
    for (const Form& form : forms) {
        if (found[form.name] || form.rows.empty()) continue;
        found[form.name] = true;
        for (const std::size_t row : form.rows) rows.setSelected(row, true);
    }
    bool allFound = true;
    for (std::size_t n = 0; n < names.size(); ++n) {
        if (found[n]) continue;
        complain(names[n] + ": no such member");
        allFound = false;
    }
    return allFound;
}

// The exit status from the per-member outcomes.
int statusOf(const OperationOutcome& outcome) {
    if (outcome.cancelled) return kExitCancelled;
    if (!outcome.ran) return kExitUsage;
    // Every member that was not done counts as failed.
    return outcome.failed > 0 ? kExitMemberFailed : kExitSuccess;
}

// The path as typed, relative to the current directory, with the parts
// above it dropped: "docs/x.txt" stays, "./docs/../docs/x.txt" and an
// absolute path to the same file become "docs/x.txt", and "../x/y.txt"
// (outside the current directory) is stored from its first part below that
// directory's parent: "x/y.txt".
std::string pathBelowCurrent(const std::string& given) {
    std::error_code ec;
    const fs::path here = fs::current_path(ec);
    fs::path typed = fs::path(absoluteText(given));
    if (!ec) typed = typed.lexically_relative(here);
    fs::path below;
    for (const fs::path& part : typed) {
        const std::string text = part.string();
        if (text.empty() || text == "." || text == "/" || (below.empty() && text == "..")) continue;
        below /= part;
    }
    return below.string();
}

// The path string a file named one by one is stored with.
std::string namedFilePathString(const CliOptions& options, const std::string& given, const std::string& absolute) {
    if (!options.keepPaths) return {};
    if (options.absolutePaths) return memberPathFromDirectory(splitPath(absolute).directory);
    return memberPathFromDirectory(splitPath(pathBelowCurrent(given)).directory);
}

// The path string a folder's own files are stored with ("\DOCS\"); empty
// for its whole path.
std::string folderPathString(const CliOptions& options, const std::string& given) {
    if (!options.keepPaths || options.absolutePaths) return {};
    return memberPathFromDirectory(pathBelowCurrent(given));
}

// What the folder adds passed over by policy: one summary line ("skipped 3
// hidden, 1 read-only, 604 links"), and with --verbose each file.
void reportSkipped(const std::vector<SkippedFile>& skipped, bool verbose) {
    if (skipped.empty()) return;
    if (verbose)
        for (const SkippedFile& file : skipped)
            complain("skipped " + file.path + " (" + skipWord(file.reason, 1) + ")");
    complain(skippedSummary(skipped));
}

int addPaths(ArchiveDocument& doc, TerminalUi& ui, const CliOptions& options, JobControl& control) {
    int status = kExitSuccess;
    std::vector<SkippedFile> skipped;
    for (const std::string& given : options.paths) {
        const std::string path = absoluteText(given);
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) {
            complain(path + ": no such file or folder");
            status = std::max(status, kExitMemberFailed);
            continue;
        }
        AddOptions addOptions;
        addOptions.allFiles = options.all;
        addOptions.sameKey = options.replace ? SameKey::Replace : SameKey::Refuse;
        // A terminal has no message box to show a scrambled name in, and
        // sums up what was skipped on standard error.
        addOptions.showStoredNames = false;
        addOptions.summariseSkipped = false;
        OperationOutcome outcome;
        if (S_ISDIR(st.st_mode)) {
            ui.setNextAddFolder(withTrailingSeparator(path));
            addOptions.folderPathString = folderPathString(options, given);
            outcome = runJob(doc, ui, *makeAddFolderJob(doc, std::move(addOptions)), control);
        } else {
            // Only what a dropped file would add: a plain file, neither
            // read-only nor hidden unless --all. Say so rather than skip it.
            const std::vector<DirEntry> found = searchDirectory(path);
            if (found.size() != 1 || (found.front().attributes & (kAttrSystem | kAttrDirectory)) != 0) {
                complain(path + ": not added (a link or special file)");
                status = std::max(status, kExitMemberFailed);
                continue;
            }
            if (skipReason(found.front(), options.all)) {
                complain(path + ": not added (read-only or hidden; --all adds it)");
                status = std::max(status, kExitMemberFailed);
                continue;
            }
            if (access(path.c_str(), R_OK) != 0) {
                complain(path + ": not added (cannot be read)");
                status = std::max(status, kExitMemberFailed);
                continue;
            }
            addOptions.pathStrings = {namedFilePathString(options, given, path)};
            outcome = runJob(doc, ui, *makeAddFilesJob(doc, {path}, std::move(addOptions)), control);
        }
        skipped.insert(skipped.end(), outcome.skipped.begin(), outcome.skipped.end());
        if (outcome.cancelled) return kExitCancelled;
        if (!outcome.ran) return kExitUsage;
        status = std::max(status, statusOf(outcome));
    }
    reportSkipped(skipped, options.verbose);
    return status;
}

// Standard input as the one member --stdin names.
int addStandardInput(ArchiveDocument& doc, TerminalUi& ui, const CliOptions& options, JobControl& control) {
    const std::optional<NewMemberName> name = newMemberName(*options.stdinName);
    if (!name) return kExitUsage;  // refused by precheck() already
    const std::unique_ptr<Job> job =
        makeAddStreamJob(doc, stdin, *name, options.replace ? SameKey::Replace : SameKey::Refuse);
    return statusOf(runJob(doc, ui, *job, control));
}

void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The member keys alone, one per line, as the list shows them.
std::string keyLines(const ArchiveDocument& doc) {
    std::string out;
    for (std::size_t row = 0; row < doc.members().size(); ++row)
        out += escapeForTerminal(doc.members().keyAt(row)) + "\n";
    return out;
}

void applyOverrides(const CliOptions& options, SettingsRecord& record) {
    if (options.cipher) record.defaultCipher = static_cast<std::int16_t>(*options.cipher);
    if (options.hash) record.defaultHash = static_cast<std::int16_t>(*options.hash);
    if (options.scramble) record.optionFlags |= kOptionScramble;
}

// Checks what can be checked before anything is opened or created.
std::optional<int> precheck(CliOptions& options, bool archiveExists) {
    if (!archiveExists && isDanglingLink(options.archive)) {
        complain(options.archive + " is a symbolic link to a missing file, so it cannot be opened or created");
        return kExitUsage;
    }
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
    if (options.stdinName && !newMemberName(*options.stdinName)) {
        complain(*options.stdinName + ": not a member name (empty, or with an empty, \".\" or \"..\" folder)");
        return kExitUsage;
    }
    if (options.command == Command::Extract && !options.toStdout) {
        // Made by the extraction once a member passes its verifier, so a wrong
        // password leaves no empty folder; something else in the way is refused now.
        const std::string out = absoluteText(options.outputDir);
        struct stat st {};
        if (stat(out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            complain("cannot use " + out + " as the destination: " + std::strerror(ENOTDIR));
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

    const Result<std::unique_ptr<ScopedWorkDirectory>> work = ScopedWorkDirectory::create();
    if (!work) {
        complain(work.error().subject);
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
    const CancelOnSignals cancelOnSignals(control, (*work)->path());

    int status = kExitSuccess;
    // The archive file this run made, if it made one: removed again when the
    // run fails and leaves it empty.
    std::optional<std::pair<dev_t, ino_t>> createdFile;
    {
        ArchiveDocument doc(ui, settings, (*work)->path());
        // Only a run that changes the archive locks it; readers need no lock.
        const bool changes = options.command == Command::Add || options.command == Command::Delete;
        doc.setChangeLock(
            changes ? std::optional(options.noWait ? LockWait::NoWait : LockWait::Wait) : std::nullopt,
            [&options] { complain("waiting for another Tessarine process to finish changing " + options.archive); });
        // A lock key read from a file would only be read again: a key that
        // does not fit ends the run before anything is written.
        doc.setLockKeyRetry(false);
        const bool opened = doc.openArchive(options.archive) && doc.isOpen();
        if (doc.createdArchiveFile() && stat(options.archive.c_str(), &st) == 0)
            createdFile.emplace(st.st_dev, st.st_ino);
        if (!opened) {
            if (ui.secretMissing()) {
                if (!ui.secretExplained())
                    complain("a lock key is needed: give --lock-key-file FILE or run on a terminal");
            } else if (doc.lockKeyRejected()) {
                complain("the lock key does not fit this archive");
            }
            status = kExitUsage;
        } else if (ui.secretMissing()) {
            if (!ui.secretExplained()) complain("a lock key is needed: give --lock-key-file FILE or run on a terminal");
            status = kExitUsage;
        } else {
            switch (options.command) {
                case Command::List:
                    if (options.json)
                        writeOut(jsonListing(doc));
                    else if (options.namesOnly)
                        writeOut(keyLines(doc));
                    else
                        writeListing(
                            doc, (settings.record.optionFlags & kOptionExtendedInfo) != 0, outputWidth(),
                            [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
                    break;
                case Command::Add:
                    status = options.stdinName ? addStandardInput(doc, ui, options, control)
                                               : addPaths(doc, ui, options, control);
                    break;
                case Command::Extract:
                case Command::Test:
                case Command::Delete: {
                    if (!selectMembers(doc, options.members)) {
                        status = kExitUsage;
                        break;
                    }
                    std::unique_ptr<Job> job;
                    if (options.command == Command::Extract && options.toStdout) {
                        // A reader that goes away (`| head`) makes the write fail with EPIPE:
                        // reported, and the run ends as any failed run does instead of being killed.
                        std::signal(SIGPIPE, SIG_IGN);
                        job = makeExtractToStreamJob(doc, stdout);
                    } else {
                        job = options.command == Command::Extract ? makeExtractJob(doc)
                              : options.command == Command::Test  ? makeTestJob(doc)
                                                                  : makeDeleteJob(doc);
                    }
                    OutcomeWriter writer(ui, options.json);
                    const OperationOutcome outcome = runJob(doc, ui, *job, control, &writer);
                    status = statusOf(outcome);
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
    // An archive this run created and left empty because it failed (nothing
    // could be added, or the run was cancelled) is not worth keeping; a file
    // another process has put there since is not ours to remove.
    if (createdFile && status != kExitSuccess && stat(options.archive.c_str(), &st) == 0 && st.st_size == 0 &&
        std::pair(st.st_dev, st.st_ino) == *createdFile)
        std::remove(options.archive.c_str());
    std::fflush(stdout);
    return status;
}

}  // namespace tess::cli
