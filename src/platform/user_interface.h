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

#include "platform/dialog_records.h"
#include "platform/secret.h"

namespace tess {

// The application name: window title, default message caption.
inline constexpr std::string_view kApplicationName = "Tessarine";

enum class MessageIcon { None, Error, Warning, Information };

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

    // The modal results window with the collected result lines.
    virtual void showResults(std::string_view text) = 0;

    // Status bar; `hasStatusBar` false means status texts are dropped.
    virtual bool hasStatusBar() const = 0;
    virtual void setStatusText(std::string_view text) = 0;
    virtual void setWindowTitle(std::string_view title) = 0;

    // The member list model changed (rows inserted, removed or cleared).
    virtual void memberListChanged() = 0;
};

}  // namespace tess
