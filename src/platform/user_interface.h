#pragma once
// The one seam between the core and whoever is in front of it. The Qt GUI, the
// command-line tool and the scripted test double each implement UserInterface;
// the core never shows anything except through it.
#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/secret.h"

namespace tess {

// The application name: window title, default message caption.
inline constexpr std::string_view kApplicationName = "Tessarine";

enum class MessageIcon { None, Error, Warning, Information };

// What the Password dialog edits. Flags are 0 or 1, at most one set per group.
struct PasswordRecord {
    SecretString password;
    SecretString confirmation;
    std::uint32_t remember = 0;
    std::uint32_t diamond2 = 0;
    std::uint32_t blowfish = 0;
    std::uint32_t cast128 = 0;
    std::uint32_t des = 0;
    std::uint32_t md5 = 0;
    std::uint32_t sha1 = 0;
    std::uint32_t ripemd160 = 0;
};

// What the Add Files dialog fills. `directory` ends with the path separator
// when a folder was chosen and is empty otherwise.
struct AddFilesRecord {
    std::string directory;
    std::string mask = "*.*";
    std::uint32_t recurse = 0;
    std::uint32_t saveFolderInfo = 0;
};

// What the Extract dialog fills. `folder` ends with the path separator when a
// folder was chosen and is empty otherwise.
struct ExtractRecord {
    std::string folder;
    std::uint32_t useFolderNames = 0;
    std::uint32_t overwrite = 0;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // Modal dialogs. Each returns true for OK and false for Cancel; on Cancel
    // the record must be left as it was.
    virtual bool promptPassword(PasswordRecord& record) = 0;
    // A single-line text prompt (the lock and unlock prompts). `maxLength` is
    // the longest text the buffer may hold.
    virtual bool promptText(std::string_view caption, std::string_view prompt, SecretString& text,
                            std::size_t maxLength) = 0;
    // Asks where to save a new, unnamed archive. `path` holds the proposal on
    // entry and the chosen absolute path on OK.
    virtual bool promptSaveAs(std::string& path) = 0;
    virtual bool runAddFilesDialog(AddFilesRecord& record) = 0;
    virtual bool runExtractDialog(ExtractRecord& record) = 0;

    virtual void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) = 0;

    // The progress window: one at a time, created and destroyed by the core.
    virtual void progressCreate() = 0;
    virtual void progressSetItemText(std::string_view text) = 0;
    virtual void progressSetPercentText(std::string_view text) = 0;
    virtual void progressSetBar(int value) = 0;
    virtual void progressDestroy() = 0;

    // The modal results window with the collected result lines.
    virtual void showResults(std::string_view text) = 0;

    // Status bar; `hasStatusBar` false means status texts are dropped.
    virtual bool hasStatusBar() const = 0;
    virtual void setStatusText(std::string_view text) = 0;
    virtual void setWindowTitle(std::string_view title) = 0;

    // The member list model changed (rows inserted, removed or cleared).
    virtual void memberListChanged() = 0;

    // Lets waiting window messages be processed during long loops.
    virtual void processPendingEvents() = 0;

    // Called for the conditions that end the program. The GUI and CLI exit;
    // the test double throws so the test can observe the exit code.
    virtual void terminateProgram(int exitCode) = 0;
};

// Ends the program through the front end; never returns.
[[noreturn]] void terminateProgram(UserInterface& ui, int exitCode);

}  // namespace tess
