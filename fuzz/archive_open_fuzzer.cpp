// Feeds arbitrary bytes to the real open path: the input is written to a file
// and opened through ArchiveDocument, once with name scrambling off and once
// with it on. An archive that opens is listed, looked up, saved with one
// member deleted, and reopened: a saved archive must open cleanly and hold
// every other entry (unless the lock key fitted only the deleted name).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/document.h"
#include "archive/silent_user_interface.h"
#include "platform/workdir.h"

namespace {

using namespace tess;
namespace fs = std::filesystem;

constexpr std::size_t kMaxInput = 64 * 1024;

// Answers every lock prompt with the same key; nothing else is ever asked.
class FuzzUi : public SilentUserInterface {
public:
    int messages = 0;

    bool promptText(std::string_view, std::string_view, SecretString& text, std::size_t) override {
        text.assign("fuzz lock");
        return true;
    }
    // A warning (names the lock key does not decode) is no failure.
    void messageBox(std::string_view, std::string_view, MessageIcon icon) override {
        if (icon != MessageIcon::Warning) ++messages;
    }
};

struct Scene {
    std::unique_ptr<ScopedWorkDirectory> scratch = ScopedWorkDirectory::create().value();
    fs::path work = scratch->path() / "work";
    fs::path archive = scratch->path() / "input.kxa";
    Scene() {
        if (!ensurePrivateDirectory(work)) std::abort();
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void writeInput(const std::uint8_t* data, std::size_t size) {
    std::ofstream out(scene().archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void exercise(ArchiveDocument& doc, FuzzUi& ui) {
    const std::string path = scene().archive.string();
    // The fuzzer's front end answers every lock prompt with the same key, as
    // a script does: a key that does not fit ends the open instead of being
    // asked for again and again.
    doc.setLockKeyRetry(false);
    if (!doc.openArchive(path)) {
        check(!doc.isOpen(), "a failed open left the archive open");
        check(!fs::exists(scene().work / kDataWorkFileName), "a failed open left working files");
        return;
    }
    const std::size_t rows = doc.members().size();
    const bool hadUndecodable = doc.undecodableNames() > 0;
    for (std::size_t row = 0; row < rows; ++row)
        for (int column = 0; column <= 5; ++column) (void)doc.rowText(row, column);
    doc.refreshStatus();
    for (std::size_t row = 0; row < rows && row < 16; ++row) {
        const std::string key(doc.members().keyAt(row));
        const Result<std::optional<EntryHeader>> saved = doc.store().lookUpSaved(key);
        check(saved.ok() && saved->has_value(), "a listed key is not in the saved catalogue");
        (void)doc.store().lookUpPending(key);
    }

    // How often each key is listed: a save keeps every entry but the deleted
    // one, other entries of its key (made elsewhere) included.
    std::unordered_map<std::string, std::size_t> listed;
    for (std::size_t row = 0; row < rows; ++row) ++listed[std::string(doc.members().keyAt(row))];

    // Save with the oldest member deleted (or, with none, as a 50-byte archive).
    std::size_t expected = rows;
    if (rows > 0) {
        const std::string key(doc.members().keyAt(rows - 1));
        expected -= 1;
        if (--listed[key] == 0) listed.erase(key);
        doc.removeMembers({rows - 1});
        check(doc.members().size() == expected, "deleting one row removed another");
    }
    doc.setModified();
    ui.messages = 0;
    check(doc.close(), "the close of a named archive was abandoned");
    check(!doc.lastSaveFailed() && ui.messages == 0, "saving a listed archive failed");

    if (!doc.openArchive(path)) {
        // Names stored under another key stay as they were; once the delete
        // took the last name this key decodes, the key rightly fits no more.
        check(hadUndecodable && doc.lockKeyRejected() && ui.messages == 0, "a saved archive does not open");
        return;
    }
    check(ui.messages == 0, "a saved archive opened with an error");
    std::unordered_map<std::string, std::size_t> saved;
    for (std::size_t row = 0; row < doc.members().size(); ++row) ++saved[std::string(doc.members().keyAt(row))];
    check(saved == listed, "the save lost, added or repeated entries");
    check(doc.members().size() == expected, "the save lost or added members");
    doc.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) return 0;
    for (bool scramble : {false, true}) {
        writeInput(data, size);
        FuzzUi ui;
        SettingsFile settings;  // never loaded: nothing is written at the end
        settings.record.optionFlags = kOptionExtendedInfo | (scramble ? kOptionScramble : 0u);
        ArchiveDocument doc(ui, settings, scene().work);
        exercise(doc, ui);
    }
    return 0;
}
