#pragma once
// A front end for tests: answers prompts from queues and records everything
// the user would have seen, so a test can assert on it.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/user_interface.h"
#include "platform/job_control.h"

namespace tess::test {

struct Message {
    std::string text;
    std::string caption;
    MessageIcon icon;
};

struct PasswordAnswer {
    bool ok = true;
    std::string password;
    std::optional<std::string> confirmation;  // defaults to the password
    bool remember = false;
    // Optional changes to the cipher and hash radios (applied on OK).
    std::function<void(PasswordRecord&)> edit;
};

struct TextAnswer {
    bool ok = true;
    std::string text;
};

class ScriptedUi : public UserInterface {
public:
    // Queues. An empty queue answers Cancel (and the test sees it in `log`).
    std::deque<PasswordAnswer> passwords;
    std::deque<TextAnswer> texts;
    std::deque<std::optional<std::string>> saveAs;  // nullopt = Cancel
    std::deque<std::optional<AddFilesRecord>> addDialogs;
    std::deque<std::optional<ExtractRecord>> extractDialogs;
    // These two answer as a person who goes on would when empty: adding under
    // a weak password goes on, a new archive is saved.
    std::deque<bool> weakPasswordAnswers;
    std::deque<NewArchiveChoice> newArchiveAnswers;

    // What was shown.
    std::vector<std::string> log;  // every call, one line each, in order
    std::vector<Message> messages;
    std::vector<std::string> results;
    std::vector<std::string> summaries;  // the summary line of each results window that had one
    std::vector<WeakPassword> weakPasswordQuestions;
    int newArchiveQuestions = 0;
    std::vector<std::string> itemTexts;  // item texts of jobs run with `control`
    std::vector<std::string> statusTexts;
    std::vector<std::string> titles;
    std::vector<std::string> textPrompts;         // prompt texts of promptText
    std::vector<PasswordRecord> passwordPrompts;  // the record as the dialog opened
    int listChanges = 0;
    bool statusBar = true;

    bool promptPassword(PasswordRecord& record) override;
    bool promptText(std::string_view caption, std::string_view prompt, SecretString& text,
                    std::size_t maxLength) override;
    bool promptSaveAs(std::string& path) override;
    bool runAddFilesDialog(AddFilesRecord& record) override;
    bool runExtractDialog(ExtractRecord& record) override;
    void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
    bool acceptWeakPassword(WeakPassword why) override;
    NewArchiveChoice askSaveNewArchive() override;
    void showResults(std::string_view text) override;
    void showResultsWithSummary(std::string_view text, std::string_view summary) override;
    bool hasStatusBar() const override { return statusBar; }
    void setStatusText(std::string_view text) override;
    void setWindowTitle(std::string_view title) override;
    void memberListChanged() override;

    // Pass to an operation (they all run their job inline) to record every
    // item text it shows in `itemTexts`, in order, without repeats.
    JobControl control;

    ScriptedUi();
};

}  // namespace tess::test
