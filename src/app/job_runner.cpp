#include "app/job_runner.h"

#include <QMessageBox>
#include <QThread>
#include <string>
#include <utility>

#include "archive/document.h"
#include "dialogs/progress_window.h"

namespace tess::gui {

JobRunner::JobRunner(QObject* parent) : QObject(parent) {
    poll_.setInterval(50);
    connect(&poll_, &QTimer::timeout, this, &JobRunner::pollProgress);
}

JobRunner::~JobRunner() {
    // A window going away mid-job: stop the work and wait for it, so the
    // worker never outlives the document it works on.
    if (thread_) {
        if (control_) control_->requestCancel();
        thread_->wait();
        delete thread_;
    }
    delete progress_.data();
}

bool JobRunner::start(std::unique_ptr<Job> job, Done done) {
    if (busy() || !job || (doc_ && doc_->isBusy())) return false;
    job_ = std::move(job);
    done_ = std::move(done);
    control_ = std::make_unique<JobControl>();
    cancelEarly_ = false;
    emit busyChanged(true);

    if (!job_->prepare()) {
        job_->finish();
        end();
        return true;
    }
    if (cancelEarly_) control_->requestCancel();

    if (job_->showsProgress()) {
        // No parent: the window is a top-level of its own, centred on the screen.
        progress_ = new ProgressWindow(nullptr);
        progress_->setItemText(QString());
        progress_->setPercent(0);
        connect(progress_, &ProgressWindow::cancelRequested, this, &JobRunner::requestCancel);
        // The window keeps the size its layout was given in dialog units:
        // shrinking it to its contents would leave the item line too narrow
        // to read.
        centreOnScreen(progress_);
        progress_->show();
    }
    // Polled with or without a window: the status bar follows a save's items.
    shownGeneration_ = 0;
    poll_.start();

    docMarked_ = doc_ && doc_->beginJob();
    Job* work = job_.get();
    JobControl* control = control_.get();
    failure_ = nullptr;
    // An exception must not leave the worker (it would end the program): it
    // is handed to the GUI thread, as the inline runner hands it to its caller.
    thread_ = QThread::create([this, work, control] {
        try {
            work->run(*control);
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
    connect(thread_, &QThread::finished, this, &JobRunner::workerFinished);
    thread_->start();
    return true;
}

void JobRunner::requestCancel() {
    if (!busy()) return;
    if (thread_)
        control_->requestCancel();
    else
        cancelEarly_ = true;
}

void JobRunner::pollProgress() {
    if (!control_) return;
    const auto generation = control_->generation();
    if (generation == shownGeneration_) return;
    shownGeneration_ = generation;
    const auto snapshot = control_->snapshot();
    const QString item = QString::fromStdString(snapshot.item);
    if (progress_) {
        progress_->setItemText(item);
        progress_->setPercent(snapshot.percent());
        progress_->setAmounts(snapshot.done, snapshot.total);
    }
    emit progressItem(item);
}

void JobRunner::workerFinished() {
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    poll_.stop();
    if (progress_) {
        progress_->close();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (docMarked_) doc_->endJob();
    docMarked_ = false;
    if (failure_) return failed(std::exchange(failure_, nullptr));
    job_->finish();
    end();
}

void JobRunner::failed(const std::exception_ptr& failure) {
    std::string what = "unknown";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    // Threads the job still holds stop between chunks and are waited for as
    // it goes.
    control_->requestCancel();
    job_.reset();
    done_ = nullptr;
    control_.reset();
    emit busyChanged(false);
    const QString text =
        QStringLiteral("The operation stopped on an unexpected error: %1").arg(QString::fromStdString(what));
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("ERROR"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("jobFailed"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit jobFailed(text);
}

void JobRunner::end() {
    auto job = std::move(job_);
    auto done = std::move(done_);
    done_ = nullptr;
    control_.reset();
    emit busyChanged(false);
    if (done) done(*job);
}

}  // namespace tess::gui
