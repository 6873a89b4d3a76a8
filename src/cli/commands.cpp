#include "cli/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "ops/add.h"
#include "ops/delete_members.h"
#include "ops/directory_chain.h"
#include "ops/extract.h"
#include "ops/test_members.h"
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

// The settings record as the GUI left it, read without creating or changing
// the file; the defaults when there is none. Overrides from the command line
// apply to this copy only.
SettingsRecord readSettingsRecord() {
    SettingsRecord record;
    const fs::path file = settingsDirectory() / kSettingsFileName;
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return record;
    std::uint8_t bytes[kSettingsRecordSize];
    const std::size_t got = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    return parseSettings(bytes, got);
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

int statusOf(const OperationOutcome& outcome) {
    if (!outcome.ran) return kExitUsage;
    return outcome.failed > 0 ? kExitMemberFailed : kExitSuccess;
}

int addPaths(ArchiveDocument& doc, TerminalUi& ui, const std::vector<std::string>& paths) {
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
            outcome = addFromFolder(doc);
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
            outcome = addDroppedFile(doc, path);
        }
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
    settings.record = readSettingsRecord();
    settings.defaultPassword = readDefaultPassword(settingsDirectory());
    applyOverrides(options, settings.record);
    TerminalUi ui(options);
    ui.setCleanup([&work] { work.reset(); });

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
                    status = addPaths(doc, ui, options.paths);
                    break;
                case Command::Extract:
                    status = selectMembers(doc, options.members) ? statusOf(extractSelected(doc)) : kExitUsage;
                    break;
                case Command::Test:
                    status = selectMembers(doc, options.members) ? statusOf(testSelected(doc)) : kExitUsage;
                    break;
                case Command::Delete:
                    status = selectMembers(doc, options.members) ? statusOf(deleteSelected(doc)) : kExitUsage;
                    break;
            }
            if (ui.secretMissing() && status == kExitSuccess) status = kExitUsage;
        }
        if (doc.isOpen() && (!doc.close() || doc.lastSaveFailed())) status = std::max(status, kExitMemberFailed);
    }
    // An archive this run created and left empty because nothing could be
    // done is not worth keeping.
    if (!archiveExisted && status == kExitUsage && stat(options.archive.c_str(), &st) == 0 && st.st_size == 0)
        std::remove(options.archive.c_str());
    std::fflush(stdout);
    return status;
}

}  // namespace tess::cli
