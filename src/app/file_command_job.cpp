/*
 * Copies or moves the source file into a folder on the job's worker. run reports the bytes done
 * and total to JobControl, polls for Cancel through the progress callback, and stores both the
 * FileCommandResult and a one-member outcome.
 */
#include "app/file_command_job.h"

namespace tess::gui {

FileCommandJob::FileCommandJob(Kind kind, std::filesystem::path source, std::filesystem::path folder)
    : kind_(kind), source_(std::move(source)), folder_(std::move(folder)) {}

// Marks the outcome as run and never declines to start.
bool FileCommandJob::prepare() {
    outcome_.ran = true;
    return true;
}

void FileCommandJob::run(JobControl& control) {
    control.setItem(kind_ == Kind::Copy ? "Copying File" : "Moving File");
    // Returning false, once Cancel was asked for, tells the copy or move to stop.
    const FileCopyProgress progress = [&control](std::uint64_t done, std::uint64_t total) {
        control.setTotal(total);
        control.setDone(done);
        return !control.cancelRequested();
    };
    result_ = kind_ == Kind::Copy ? copyFileInto(source_, folder_, progress) : moveFileInto(source_, folder_, progress);
    // Only a Cancelled error counts as cancellation; any other failure is recorded as IoError with
    // its error value.
    outcome_.cancelled = !result_.ok() && result_.error().code == ErrorCode::Cancelled;
    if (result_.ok())
        outcome_.record(source_.string(), MemberResult::Done);
    else
        outcome_.record(source_.string(), outcome_.cancelled ? MemberResult::Cancelled : MemberResult::IoError,
                        result_.error().error);
}

}  // namespace tess::gui
