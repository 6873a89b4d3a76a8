#pragma once
// Long operations as jobs. A job is split in three so that a window never
// freezes and never re-enters the document:
//   prepare()  on the front end's thread: asks for everything the work needs
//              (password, dialogs, lock key, destination, Save As name);
//   run()      on a worker thread (or inline): the work itself, with progress
//              and cancel through JobControl;
//   finish()   on the front end's thread: hands the changes over (rows,
//              status, title), shows the result lines and message boxes.
// The Qt program runs run() on a worker thread; the command-line tool and the
// tests run all three inline (runJobInline).
#include <string>
#include <string_view>
#include <vector>

#include "archive/user_interface.h"
#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

class ArchiveDocument;
class ArchiveStore;

class Job {
public:
    virtual ~Job() = default;

    // Front end's thread. False when there is nothing to run (the user
    // cancelled a dialog, the key set-up failed); finish() is still called so
    // that the job can restore what it changed, and outcome().ran is false.
    virtual bool prepare() = 0;
    // Worker thread (or inline). Checks control.cancelRequested() between
    // chunks; a cancelled job leaves the archive and the files it wrote as the
    // job's own contract says, and outcome().cancelled is set.
    virtual void run(JobControl& control) = 0;
    // Front end's thread, after run() returned (or after a false prepare()).
    virtual void finish() = 0;

    // The per-member outcome list and the counts; final after finish().
    [[nodiscard]] const OperationOutcome& outcome() const { return outcome_; }
    // Set before prepare(): the result lines and member outcomes go to
    // `receiver` as they are recorded instead of into outcome(), whose counts
    // still add up. Only for a front end that runs the job on its own thread.
    void setReceiver(OutcomeReceiver* receiver) { outcome_.receiver = receiver; }
    // Set before prepare() by a front end that reads only the counts and the
    // result lines of outcome(): its list of members then stays empty.
    void keepMemberOutcomes(bool keep) { outcome_.keepMembers = keep; }
    // Whether the front end shows a progress window while the job runs (a
    // delete, which only checks verifiers, shows its items in the status bar).
    [[nodiscard]] virtual bool showsProgress() const { return true; }

protected:
    OperationOutcome outcome_;
};

// A message box the work could not show: kept and shown by the job's finish.
struct DeferredMessage {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
};

// A job on the open archive. Each step is handed what it may touch: prepare()
// and finish(), on the front end's thread, the document; run(), on a worker,
// the store alone. The job keeps neither, so work that reached for the rows,
// the status summary, the selection or the front end would not compile.
class DocumentJob : public Job {
public:
    bool prepare() final;
    void run(JobControl& control) final;
    void finish() final;

protected:
    explicit DocumentJob(ArchiveDocument& doc);

    virtual bool prepare(ArchiveDocument& doc) = 0;
    virtual void run(JobControl& control, ArchiveStore& store) = 0;
    virtual void finish(ArchiveDocument& doc) = 0;

    // The work's side: a result line with the member's outcome, a message box
    // for finish(), and the end of the result lines after a cancel request
    // (`rest`: the members that were not reached).
    void fail(std::string_view line, std::string_view key, MemberResult result, int error = 0);
    void defer(DeferredMessage message) { deferred_.push_back(std::move(message)); }
    void noteCancelled(const std::vector<std::string>& rest = {});
    // The front end's side: the deferred boxes, in the order they arose.
    void showDeferred(ArchiveDocument& doc);

private:
    ArchiveDocument& doc_;
    ArchiveStore& store_;
    std::vector<DeferredMessage> deferred_;
};

// prepare, run and finish on the calling thread, with the document marked
// busy around run(). Returns the outcome.
OperationOutcome runJobInline(ArchiveDocument& doc, Job& job, JobControl& control);

}  // namespace tess
