#pragma once
// The one seam between the operations and whoever is in front of them. The Qt
// GUI, the command-line tool and the scripted test double each implement
// UserInterface. Only the operations' front-end-thread steps (a job's prepare
// and finish) and the document's lifecycle call it; work on a worker thread
// reports through JobControl instead. Progress is not shown through it: front
// ends draw it from the JobControl of the running job.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/dialog_records.h"
#include "platform/secret.h"

namespace tess {

// The application name: window title, default message caption.
inline constexpr std::string_view kApplicationName = "Tessarine";

enum class MessageIcon { None, Error, Warning, Information };

// Why the password new members are to be encrypted under is one anyone can open.
enum class WeakPassword { Empty, Default };

// What to do with a new archive that has members and no name yet, as it closes.
enum class NewArchiveChoice { Save, Discard, KeepOpen };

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

    // New members are about to be encrypted under a password anyone can open:
    // true goes on, false asks for the password again.
    virtual bool acceptWeakPassword(WeakPassword why) = 0;
    // A new archive is closing with members in it: save it (Save As comes
    // next), discard it with its working files, or keep it open.
    virtual NewArchiveChoice askSaveNewArchive() = 0;

    // The modal results window with the collected result lines.
    virtual void showResults(std::string_view text) = 0;
    // The same with a closing summary line ("Summary: 3 passed, ..."), or what
    // a folder add left out. Front ends without room for it show the lines
    // alone, and only when there are any.
    virtual void showResultsWithSummary(std::string_view text, std::string_view summary) {
        (void)summary;
        if (!text.empty()) showResults(text);
    }

    // Status bar; `hasStatusBar` false means status texts are dropped.
    virtual bool hasStatusBar() const = 0;
    virtual void setStatusText(std::string_view text) = 0;
    virtual void setWindowTitle(std::string_view title) = 0;

    // The member list model changed (rows inserted, removed or cleared).
    virtual void memberListChanged() = 0;
};

}  // namespace tess
