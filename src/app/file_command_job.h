#pragma once
// Copying or moving the archive file as a job, so a large archive copies on a
// worker thread with the progress window and its Cancel button.
#include <filesystem>

#include "ops/job.h"
#include "platform/file_commands.h"

namespace tess::gui {

class FileCommandJob : public Job {
public:
    enum class Kind { Copy, Move };
    FileCommandJob(Kind kind, std::filesystem::path source, std::filesystem::path folder);

    bool prepare() override;
    void run(JobControl& control) override;
    void finish() override {}

    [[nodiscard]] Kind kind() const { return kind_; }
    // Valid after the job ended: the destination, a Cancelled error, or the
    // errno of the step that failed.
    [[nodiscard]] const FileCommandResult& result() const { return result_; }

private:
    Kind kind_;
    std::filesystem::path source_;
    std::filesystem::path folder_;
    FileCommandResult result_ = std::filesystem::path();
};

}  // namespace tess::gui
