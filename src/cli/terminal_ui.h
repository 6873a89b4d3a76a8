#pragma once
// The command-line tool's front end: dialogs are answered from the command
// line, passwords from a file or the terminal, result lines go to standard
// output and messages to standard error.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "archive/user_interface.h"
#include "cli/cli_options.h"
#include "platform/job_control.h"

namespace tess::cli {

class TerminalUi : public UserInterface {
public:
    explicit TerminalUi(const CliOptions& options);

    // The folder the next Add Files dialog answers with ("" = Cancel).
    void setNextAddFolder(std::string folder) { nextAddFolder_ = std::move(folder); }
    // True when a password or lock key was needed and none could be had.
    [[nodiscard]] bool secretMissing() const { return secretMissing_; }
    // ... and a message has already said why the one given cannot serve.
    [[nodiscard]] bool secretExplained() const { return secretExplained_; }

    bool promptPassword(PasswordRecord& record) override;
    bool promptText(std::string_view caption, std::string_view prompt, SecretString& text,
                    std::size_t maxLength) override;
    bool promptSaveAs(std::string& path) override;
    bool runAddFilesDialog(AddFilesRecord& record) override;
    bool runExtractDialog(ExtractRecord& record) override;
    void messageBox(std::string_view text, std::string_view caption, MessageIcon icon) override;
    // The warning is printed as the password is read; scripts are not asked.
    bool acceptWeakPassword(WeakPassword) override { return true; }
    // Archives always have a name here.
    NewArchiveChoice askSaveNewArchive() override { return NewArchiveChoice::Save; }
    void showResults(std::string_view text) override;
    // Result lines as a job records them (each ending in "\r\n"), written
    // where showResults writes them, without waiting for the job's end.
    void writeResultLines(std::string_view text);
    // Text for standard output while a job may be drawing its progress line.
    void writeOutput(std::string_view text);
    bool hasStatusBar() const override { return false; }
    void setStatusText(std::string_view) override {}
    void setWindowTitle(std::string_view) override {}
    void memberListChanged() override {}

    // The progress line of a running job, drawn from its control's listener
    // (at most every few dozen milliseconds) and erased when it ends.
    void watch(JobControl& control);
    void endProgress();

private:
    void drawProgress(const JobControl::Snapshot& snapshot);
    // Erases the progress line before `stream` is written, when both show
    // on the terminal.
    void clearProgressFor(std::FILE* stream);

    const CliOptions& options_;
    std::string nextAddFolder_;
    bool secretMissing_ = false;
    bool secretExplained_ = false;
    std::optional<SecretString> passwordFromFile_;
    bool progressShown_ = false;
    bool warnedEmpty_ = false;
    bool progressOnTerminal_ = false;
    bool outputOnTerminal_ = false;
    std::string line_;  // one result line, escaped
};

}  // namespace tess::cli
