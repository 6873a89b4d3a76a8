// TEMPORARY: stand-ins for what the core's job branch provides, so the
// desktop program builds and runs before it is merged. This file is deleted at
// that merge; nothing else refers to it.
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

// Builds the QString from the view's pointer and length, so a view without a terminating null
// converts correctly.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Holds one progress window at a time: progressCreate() deletes any earlier window before making a
// new one, and the setters do nothing while progress_ is null.
class StandInUserInterface final : public QtUserInterface {
public:
    using QtUserInterface::QtUserInterface;
    ~StandInUserInterface() override { delete progress_; }
    void progressCreate() override {
        delete progress_;
        progress_ = new TProgressDlgClient(nullptr);
        progress_->show();
    }
    void progressSetItemText(std::string_view text) override {
        if (progress_) progress_->setItemText(q(text));
    }
    void progressSetPercentText(std::string_view) override {}
    // The window clamps its bar to 0..100 but prints the value as passed in its percent label.
    void progressSetBar(int value) override {
        if (progress_) progress_->setPercent(value);
    }
    void progressDestroy() override {
        delete progress_;
        progress_ = nullptr;
    }
    // Lets repaints and timers run inside a long synchronous operation; keyboard and mouse input
    // waits until control returns to the event loop.
    void processPendingEvents() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    // Leaves at once without unwinding the stack; static objects are still destroyed.
    void terminateProgram(int exitCode) override { std::exit(exitCode); }

private:
    TProgressDlgClient* progress_ = nullptr;
};

}  // namespace

// The caller owns the returned interface; window and dialogs are passed on to the QtUserInterface
// constructor.
std::unique_ptr<QtUserInterface> makeQtUserInterface(QWidget* window, DialogFactory& dialogs) {
    return std::make_unique<StandInUserInterface>(window, dialogs);
}

}  // namespace tess::gui

namespace tess {

namespace {

// All the work in prepare(): the window sees a job that never reaches a worker.
class WholeJob : public Job {
public:
    explicit WholeJob(std::function<OperationOutcome()> work) : work_(std::move(work)) {}
    // Does the whole operation before returning false, so the job never reaches run() and the
    // outcome is ready as soon as prepare() returns.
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
    // A failed extraction leaves outputPath() empty, which is how the caller learns there is
    // nothing to open.
    bool prepare() override {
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
    // For New and Open the second step runs only once the close succeeded; closed() reports only
    // that first step, not whether the new or opened archive succeeded.
    bool prepare() override {
        switch (after_) {
            case AfterClose::Nothing:
                closed_ = doc_.close();
                break;
            case AfterClose::Reopen:
                // Reopen only saves: the archive is never closed, so it stays open with its
                // changes on disk.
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
    // Read from the document whenever asked, so it reflects the most recent save.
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
    return std::make_unique<WholeJob>([&doc] { return addFromFolder(doc); });
}
std::unique_ptr<Job> makeAddFilesJob(ArchiveDocument& doc, std::vector<std::string> paths) {
    // The path list is copied into the closure; outcomes of the files are added up in the order
    // given.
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
