// Closing as a job: Save As in prepare(), the merge, rebuild and rename on the
// worker, the state changes, messages and the reopen in finish().
#include "archive/document.h"
#include "ops/jobs.h"
#include "ops/operation_support.h"

namespace tess {

namespace {

// Records in prepare() whether an archive was open and named, lets prepareClose fill plan_, runs
// the save on the worker only when plan_.save is set, and applies the state change chosen by
// after_ in finish().
class CloseJobImpl final : public CloseJob {
public:
    CloseJobImpl(ArchiveDocument& doc, AfterClose after, std::string path)
        : CloseJob(doc), after_(after), path_(std::move(path)) {}

    bool prepare(ArchiveDocument& doc) override {
        wasOpen_ = doc.isOpen();
        wasNamed_ = doc.isNamed();
        // Save on an archive that is not open does nothing at all.
        if (!wasOpen_ && after_ == AfterClose::Reopen) {
            // Reported as closed though nothing ran: outcome_.ran stays false, so finish() returns
            // at once.
            closed_ = true;
            return false;
        }
        if (!doc.prepareClose(plan_, after_ == AfterClose::Reopen)) {
            // A refused close leaves outcome_.ran false and closed_ false, so finish() changes
            // nothing.
            abandoned_ = true;
            return false;
        }
        outcome_.ran = true;
        return true;
    }

    void run(JobControl& control, ArchiveStore& store) override {
        // Nothing to write; finish() still carries out the close steps for after_.
        if (!plan_.save) return;
        control.setItem("Closing Archive.. Please wait.");
        store.runClose(plan_, &control);
        if (plan_.cancelled) {
            outcome_.cancelled = true;
            outcome_.results = std::string(kCancelledLine);
        }
    }

    void finish(ArchiveDocument& doc) override {
        if (!outcome_.ran) return;  // abandoned, or Save with nothing open
        doc.finishClose(plan_);
        if (plan_.cancelled) {
            // Still open and modified: nothing else happens.
            doc.ui().showResults(outcome_.results);
            return;
        }
        closed_ = true;
        // Read only after finishClose(plan_) has run; a failed save still counts as closed and
        // sets outcome_.failed.
        saveFailed_ = doc.lastSaveFailed();
        if (saveFailed_) outcome_.failed = 1;
        // savedAs_ is set only when this close saved an archive that had no name before and the
        // save did not fail; otherwise it stays empty.
        if (plan_.save && !saveFailed_ && !wasNamed_) savedAs_ = plan_.savedPath;
        switch (after_) {
            case AfterClose::Nothing:
                doc.completeClose();
                break;
            case AfterClose::Reopen:
                doc.completeSave();
                break;
            case AfterClose::New:
                // New and Open close the old archive only if one was open; Reopen keeps it and
                // calls completeSave instead.
                if (wasOpen_) doc.completeClose();
                doc.openUnnamed();
                break;
            case AfterClose::Open:
                if (wasOpen_) doc.completeClose();
                doc.openNamed(path_);
                break;
            case AfterClose::Exit:
                doc.completeExit();
                break;
        }
    }

    [[nodiscard]] bool closed() const override { return closed_; }
    [[nodiscard]] bool saveFailed() const override { return saveFailed_; }
    [[nodiscard]] const std::string& savedAs() const override { return savedAs_; }
    // A progress window appears only when there is a save to run.
    [[nodiscard]] bool showsProgress() const override { return plan_.save; }

private:
    AfterClose after_;
    std::string path_;
    ClosePlan plan_;
    bool wasOpen_ = false;
    bool wasNamed_ = false;
    std::string savedAs_;
    bool abandoned_ = false;
    bool closed_ = false;
    bool saveFailed_ = false;
};

}  // namespace

std::unique_ptr<CloseJob> makeCloseJob(ArchiveDocument& doc, AfterClose after, std::string path) {
    return std::make_unique<CloseJobImpl>(doc, after, std::move(path));
}

}  // namespace tess
