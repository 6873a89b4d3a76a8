#pragma once
// Long operations as jobs. A job is split in three so that a window never
// freezes and never re-enters the document:
//   prepare()  on the front end's thread: asks for everything the work needs
//              (password, dialogs, lock key, destination, Save As name);
//   run()      on a worker thread (or inline): the work itself, with progress
//              and cancel through JobControl; it never calls the front end and
//              never changes what the front end's thread reads (rows, the
//              summary, the selection);
//   finish()   on the front end's thread: hands the changes over (rows,
//              status, title), shows the result lines and message boxes.
// The Qt program runs run() on a worker thread; the command-line tool and the
// tests run all three inline (runJobInline).
#include <memory>
#include <string>

#include "ops/outcome.h"
#include "platform/job_control.h"

namespace tess {

class ArchiveDocument;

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
    // Whether the front end shows a progress window while the job runs (a
    // delete, which only checks verifiers, shows its items in the status bar).
    [[nodiscard]] virtual bool showsProgress() const { return true; }

protected:
    OperationOutcome outcome_;
};

// prepare, run and finish on the calling thread, with the document marked
// busy around run(). Returns the outcome.
OperationOutcome runJobInline(ArchiveDocument& doc, Job& job, JobControl& control);

}  // namespace tess
