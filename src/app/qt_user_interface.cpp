/*
 * Answers the core's UserInterface calls for the desktop window. Each prompt, message and question
 * goes to the DialogFactory with the window as parent. What the core shows in the window (status
 * text, title, list changes) goes to the std::function callbacks, and a call is skipped when its
 * callback is unset. The weak-password and save-new-archive questions build their text here and
 * map the factory's answer onto the core's enums.
 */
#include "app/qt_user_interface.h"

namespace tess::gui {

namespace {
// Passes the view's size explicitly, so a string_view that is not NUL-terminated still converts
// correctly.
QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
}  // namespace

QtUserInterface::QtUserInterface(QWidget* window, DialogFactory& dialogs) : window_(window), dialogs_(dialogs) {}

bool QtUserInterface::promptPassword(PasswordRecord& record) { return dialogs_.password(window_, record); }

bool QtUserInterface::promptText(std::string_view caption, std::string_view prompt, SecretString& text,
                                 std::size_t maxLength) {
    return dialogs_.secretPrompt(window_, caption, prompt, text, maxLength);
}

bool QtUserInterface::promptSaveAs(std::string& path) { return dialogs_.saveAs(window_, path); }

bool QtUserInterface::runAddFilesDialog(AddFilesRecord& record) { return dialogs_.addFiles(window_, record); }

bool QtUserInterface::runExtractDialog(ExtractRecord& record) { return dialogs_.extract(window_, record); }

void QtUserInterface::messageBox(std::string_view text, std::string_view caption, MessageIcon icon) {
    dialogs_.message(window_, text, caption, icon);
}

bool QtUserInterface::acceptWeakPassword(WeakPassword why) {
    const std::string text =
        std::string(why == WeakPassword::Empty ? "The password is empty: anyone can open the members you are adding."
                                               : "This is the default password: anyone can open the members you are "
                                                 "adding.") +
        "\n\nDo you want to add them anyway?";
    return dialogs_.question(window_, text, "Password");
}

NewArchiveChoice QtUserInterface::askSaveNewArchive() {
    switch (dialogs_.questionWithCancel(window_,
                                        "Do you want to save the new archive?\n\nIf you do not, the files added to it "
                                        "are not kept.",
                                        kApplicationName)) {
        case DialogFactory::Answer::Yes:
            return NewArchiveChoice::Save;
        case DialogFactory::Answer::No:
            return NewArchiveChoice::Discard;
        case DialogFactory::Answer::Cancel:
            break;
    }
    // Cancel breaks out to this shared return, so any answer not named above also keeps the
    // archive open.
    return NewArchiveChoice::KeepOpen;
}

void QtUserInterface::showResults(std::string_view text) { dialogs_.results(window_, text); }

void QtUserInterface::showResultsWithSummary(std::string_view text, std::string_view summary) {
    // With no summary only the text is shown, and nothing at all when both are empty.
    if (summary.empty()) {
        if (!text.empty()) showResults(text);
        return;
    }
    // The summary closes the lines, after a blank line. Room for all of it
    // at once: the lines of a test of a million members are 46 MB, and
    // growing a copy of them would hold twice that for a moment.
    std::string shown;
    shown.reserve(text.size() + summary.size() + 4);
    shown.append(text);
    // Example: text "a\r\n" and summary "S" give "a\r\n\r\nS\r\n", the blank line before the
    // summary. An empty text gives just "S\r\n". Two breaks at most, which is why four bytes are
    // reserved.
    if (!shown.empty()) shown += "\r\n";
    shown.append(summary).append("\r\n");
    showResults(shown);
}

void QtUserInterface::setStatusText(std::string_view text) {
    // Status and title are dropped while the main window has set no callback.
    if (onStatus) onStatus(toQString(text));
}

void QtUserInterface::setWindowTitle(std::string_view title) {
    if (onTitle) onTitle(toQString(title));
}

void QtUserInterface::memberListChanged() {
    if (onListChanged) onListChanged();
}

std::unique_ptr<QtUserInterface> makeQtUserInterface(QWidget* window, DialogFactory& dialogs) {
    return std::make_unique<QtUserInterface>(window, dialogs);
}

}  // namespace tess::gui
