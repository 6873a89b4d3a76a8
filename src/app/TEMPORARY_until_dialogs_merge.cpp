// TEMPORARY: stand-ins for what the dialogs, help and core branches provide,
// so the desktop program builds and runs before they are merged. This file and
// the folder TEMPORARY_until_dialogs_merge/ are deleted at the merge; nothing
// else refers to them.
//  - makeWidgetDialogFactory(): plain Qt standard dialogs;
//  - HelpSystem and unregisterDesktopAssociation(): do nothing;
//  - the job factories of ops/jobs.h: each wraps today's synchronous
//    operation in a job whose prepare() does all the work;
//  - makeQtUserInterface(): adds the seam methods the core branch removes
//    (progress window, event pump, program end).
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <cstdlib>

#include "app/qt_user_interface.h"
#include "archive/document.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/help.h"
#include "dialogs/progress_dialog.h"
#include "ops/add.h"
#include "ops/delete_members.h"
#include "ops/extract.h"
#include "ops/jobs.h"
#include "ops/test_members.h"
#include "platform/desktop_association.h"

namespace tess::gui {

namespace {

// Converts by explicit length rather than up to a terminating null, so views cut out of a longer
// string give only their own bytes.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Each request is answered by one Qt standard dialog; a false or empty result means the user
// cancelled, and the record or value passed in is then left untouched.
class StandInDialogs final : public DialogFactory {
public:
    // One masked field sets both password and confirmation, so the two always match; unchecked
    // choices get defaults, e.g. all four cipher flags 0 and sha1 = 1 gives blowfish = 1 with sha1
    // kept.
    bool password(QWidget* parent, PasswordRecord& record) override {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, QStringLiteral("Password"), QStringLiteral("Password:"),
                                                   QLineEdit::Password, q(record.password.view()), &ok);
        if (!ok) return false;
        record.password = SecretString(text.toStdString());
        record.confirmation = record.password;
        // Bitwise OR over the flags: the default applies only when every cipher flag is 0.
        if (!(record.diamond2 | record.blowfish | record.cast128 | record.des)) record.blowfish = 1;
        if (!(record.md5 | record.sha1 | record.ripemd160)) record.md5 = 1;
        return true;
    }
    // The length limit is not applied; any text typed is accepted as the new value.
    bool text(QWidget* parent, std::string_view caption, std::string_view prompt, SecretString& value,
              std::size_t) override {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parent, q(caption), q(prompt), QLineEdit::Password, q(value.view()), &ok);
        if (ok) value = SecretString(text.toStdString());
        return ok;
    }
    // The current path is the dialog's starting selection; on OK it is replaced with the chosen
    // file.
    bool saveAs(QWidget* parent, std::string& path) override {
        const QString chosen = QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), q(path),
                                                            QStringLiteral("Tessarine Files (*.kxa)"));
        if (chosen.isEmpty()) return false;
        path = chosen.toStdString();
        return true;
    }
    // Only a whole folder can be chosen; its path gets a trailing "/" and subfolders and folder
    // names are always included.
    bool addFiles(QWidget* parent, AddFilesRecord& record) override {
        const QString dir = QFileDialog::getExistingDirectory(parent, QStringLiteral("Select a folder to add:"));
        if (dir.isEmpty()) return false;
        record.directory = dir.toStdString() + "/";
        record.recurse = 1;
        record.saveFolderInfo = 1;
        return true;
    }
    // The chosen folder gets a trailing "/", and members are written under their stored folder
    // names.
    bool extract(QWidget* parent, ExtractRecord& record) override {
        const QString dir = QFileDialog::getExistingDirectory(parent, QStringLiteral("Extract"));
        if (dir.isEmpty()) return false;
        record.folder = dir.toStdString() + "/";
        record.useFolderNames = 1;
        return true;
    }
    // Always reports a cancel, so the settings record is never changed through this factory.
    bool options(QWidget*, SettingsRecord&) override { return false; }
    void message(QWidget* parent, std::string_view text, std::string_view caption, MessageIcon icon) override {
        // Error maps to Critical, Warning to Warning, None to no icon, and any other icon to
        // Information.
        QMessageBox box(icon == MessageIcon::Error     ? QMessageBox::Critical
                        : icon == MessageIcon::Warning ? QMessageBox::Warning
                        : icon == MessageIcon::None    ? QMessageBox::NoIcon
                                                       : QMessageBox::Information,
                        q(caption), q(text), QMessageBox::Ok, parent);
        // Modal: the caller waits until the box is dismissed.
        box.exec();
    }
    bool question(QWidget* parent, std::string_view text, std::string_view caption) override {
        // Only Yes counts as agreement; No or closing the box gives false.
        return QMessageBox::question(parent, q(caption), q(text)) == QMessageBox::Yes;
    }
    void results(QWidget* parent, std::string_view text) override {
        QMessageBox::information(parent, QStringLiteral("Operation Results"), q(text));
    }
    void about(QWidget* parent) override {
        QMessageBox::about(parent, QStringLiteral("Tessarine"), QStringLiteral("Tessarine Version 1.3"));
    }
    QString openArchive(QWidget* parent) override {
        // Returns an empty string when cancelled, which the caller treats as no archive chosen.
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(),
                                            QStringLiteral("Tessarine Files (*.kxa);;All Files (*)"));
    }
    QString folder(QWidget* parent, const QString& title, const QString& start) override {
        return QFileDialog::getExistingDirectory(parent, title, start);
    }
    // Unlike text(), the typing is shown in plain characters.
    bool line(QWidget* parent, const QString& caption, const QString& prompt, QString& value) override {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
        if (ok) value = text;
        return ok;
    }
};

// Owns at most one progress window through progress_: creating replaces any previous one,
// destroying and the destructor delete it, and the null checks let progress calls arrive when none
// is shown.
class StandInUserInterface final : public QtUserInterface {
public:
    using QtUserInterface::QtUserInterface;
    ~StandInUserInterface() override { delete progress_; }
    void progressCreate() override {
        delete progress_;
        // Without a parent the window is top-level; show() is not modal, so the operation goes on
        // running on this thread.
        progress_ = new TProgressDlgClient(nullptr);
        progress_->show();
    }
    void progressSetItemText(std::string_view text) override {
        if (progress_) progress_->setItemText(q(text));
    }
    // Ignored: setPercent() writes its own percent label from the bar's value.
    void progressSetPercentText(std::string_view) override {}
    // setPercent() clamps only the bar to 0..100; the label shows the raw value, so 130 gives a
    // full bar and "130 percent done".
    void progressSetBar(int value) override {
        if (progress_) progress_->setPercent(value);
    }
    void progressDestroy() override {
        delete progress_;
        progress_ = nullptr;
    }
    // Repaints and timers run during the synchronous work, while mouse and key input stays queued
    // for the event loop's next turn.
    void processPendingEvents() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    // Ends the process at once from where it is called: objects on the stack are not destroyed,
    // static ones are.
    void terminateProgram(int exitCode) override { std::exit(exitCode); }

private:
    TProgressDlgClient* progress_ = nullptr;
};

}  // namespace

std::unique_ptr<DialogFactory> makeWidgetDialogFactory() { return std::make_unique<StandInDialogs>(); }

std::unique_ptr<QtUserInterface> makeQtUserInterface(QWidget* window, DialogFactory& dialogs) {
    return std::make_unique<StandInUserInterface>(window, dialogs);
}

// Created on the first call and shared by every caller afterwards.
HelpSystem& HelpSystem::instance() {
    static HelpSystem help;
    return help;
}
// Each HelpSystem member here does nothing, so installing, opening topics and closing help have no
// effect.
void HelpSystem::install(QApplication&) {}
void HelpSystem::showContents(QWidget*) {}
void HelpSystem::showUsingHelp(QWidget*) {}
void HelpSystem::showTopic(int, QWidget*) {}
void HelpSystem::enterContextMode() {}
void HelpSystem::close() {}

}  // namespace tess::gui

namespace tess {

// Does nothing, so a request to remove the association is accepted without any change.
void unregisterDesktopAssociation() {}

namespace {

// All the work in prepare(): the window sees a job that never reaches a worker.
class WholeJob : public Job {
public:
    explicit WholeJob(std::function<OperationOutcome()> work) : work_(std::move(work)) {}
    // The whole operation runs here and its outcome is stored; returning false ends the job at
    // this step, which is why run() and finish() are empty.
    bool prepare() override {
        outcome_ = work_();
        return false;
    }
    void run(JobControl&) override {}
    void finish() override {}

private:
    std::function<OperationOutcome()> work_;
};

class WholeViewJob final : public ViewJob {
public:
    WholeViewJob(ArchiveDocument& doc, std::string key) : doc_(doc), key_(std::move(key)) {}
    bool prepare() override {
        // On failure the path is cleared, so an empty outputPath() tells the caller there is
        // nothing to view.
        if (!extractForViewing(doc_, key_, path_)) path_.clear();
        return false;
    }
    void run(JobControl&) override {}
    void finish() override {}
    const std::string& outputPath() const override { return path_; }

private:
    ArchiveDocument& doc_;
    std::string key_;
    std::string path_;
};

class WholeCloseJob final : public CloseJob {
public:
    WholeCloseJob(ArchiveDocument& doc, AfterClose after, std::string path)
        : doc_(doc), after_(after), path_(std::move(path)) {}
    // closed_ records only whether the close (or save) went through; what follows it runs only
    // after a successful close, and its own result is not kept.
    bool prepare() override {
        switch (after_) {
            case AfterClose::Nothing:
                closed_ = doc_.close();
                break;
            case AfterClose::Reopen:
                // Reopen saves instead of closing, so the same archive stays open with its changes
                // written.
                closed_ = doc_.save();
                break;
            case AfterClose::New:
                closed_ = doc_.close();
                if (closed_) doc_.newArchive();
                break;
            case AfterClose::Open:
                closed_ = doc_.close();
                if (closed_) doc_.openArchive(path_);
                break;
            case AfterClose::Exit:
                closed_ = doc_.exitProgram();
                break;
        }
        return false;
    }
    void run(JobControl&) override {}
    void finish() override {}
    bool closed() const override { return closed_; }
    // Asked of the document at call time rather than stored, so it reflects the last save of any
    // kind.
    bool saveFailed() const override { return doc_.lastSaveFailed(); }
    bool showsProgress() const override { return false; }

private:
    ArchiveDocument& doc_;
    AfterClose after_;
    std::string path_;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<Job> makeAddFolderJob(ArchiveDocument& doc) {
    // The document is captured by reference and must outlive the job.
    return std::make_unique<WholeJob>([&doc] { return addFromFolder(doc); });
}
std::unique_ptr<Job> makeAddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths) {
    // The paths are copied into the closure; each file is added in order and the outcomes summed,
    // so an empty list gives a default outcome.
    return std::make_unique<WholeJob>([&doc, paths] {
        OperationOutcome all;
        for (const auto& path : paths) all += addDroppedFile(doc, path);
        return all;
    });
}
std::unique_ptr<Job> makeExtractJob(ArchiveDocument& doc) {
    return std::make_unique<WholeJob>([&doc] { return extractSelected(doc); });
}
std::unique_ptr<Job> makeTestJob(ArchiveDocument& doc) {
    return std::make_unique<WholeJob>([&doc] { return testSelected(doc); });
}
std::unique_ptr<Job> makeDeleteJob(ArchiveDocument& doc) {
    return std::make_unique<WholeJob>([&doc] { return deleteSelected(doc); });
}
std::unique_ptr<ViewJob> makeViewJob(ArchiveDocument& doc, std::string key) {
    return std::make_unique<WholeViewJob>(doc, std::move(key));
}
std::unique_ptr<CloseJob> makeCloseJob(ArchiveDocument& doc, AfterClose after, std::string path) {
    return std::make_unique<WholeCloseJob>(doc, after, std::move(path));
}

}  // namespace tess
