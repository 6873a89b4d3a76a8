#pragma once
// Runs the core's jobs for a window: prepare() on the GUI thread, run() on a
// worker thread while a timer copies the job's progress into the progress
// window, finish() back on the GUI thread. One job at a time.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

#include "ops/job.h"

namespace tess {
class ArchiveDocument;
}

class QThread;
#include "dialogs/progress_window.h"

namespace tess::gui {

class JobRunner : public QObject {
    Q_OBJECT
public:
    // Called on the GUI thread after finish(), once the runner is idle again,
    // so it may start the next job. Not called for a job whose work ended on
    // an exception (see jobFailed).
    using Done = std::function<void(Job&)>;

    explicit JobRunner(QObject* parent = nullptr);
    ~JobRunner() override;

    // The document the jobs work on: it is marked busy while a job's work
    // runs, so that nothing else starts a job on it meanwhile.
    void setDocument(ArchiveDocument* doc) { doc_ = doc; }

    // False (and nothing runs) while another job is running.
    bool start(std::unique_ptr<Job> job, Done done = {});
    [[nodiscard]] bool busy() const { return static_cast<bool>(job_); }
    // The job being run, else null.
    [[nodiscard]] Job* currentJob() const { return job_.get(); }
    // Asks the running job to stop; a job still in prepare() is cancelled as
    // soon as its work starts.
    void requestCancel();
    // The progress window while the work runs, else null.
    [[nodiscard]] ProgressWindow* progressWindow() const { return progress_; }
    void setPollInterval(int milliseconds) { poll_.setInterval(milliseconds); }

signals:
    void busyChanged(bool busy);
    // The running job's item text changed (polled while its work runs).
    void progressItem(const QString& text);
    // The job's work ended on an exception: as the inline runner does, the
    // document is no longer busy and the job is not finished; the runner is
    // idle again and says so in a message box with this text.
    void jobFailed(const QString& text);

private:
    void workerFinished();
    void failed(const std::exception_ptr& failure);
    void pollProgress();
    void end();

    ArchiveDocument* doc_ = nullptr;
    bool docMarked_ = false;
    std::unique_ptr<Job> job_;
    std::unique_ptr<JobControl> control_;
    Done done_;
    QThread* thread_ = nullptr;
    QPointer<ProgressWindow> progress_;
    QTimer poll_;
    std::uint64_t shownGeneration_ = 0;
    bool cancelEarly_ = false;
    std::exception_ptr failure_;  // set by the worker, read once it has finished
};

}  // namespace tess::gui
