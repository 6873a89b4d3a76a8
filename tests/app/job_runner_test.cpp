// The job runner: threads, order, cancel and the busy state.
#include "app/job_runner.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/document.h"
#include "support/archive_builder.h"
#include "support/scripted_ui.h"

using tess::Job;
using tess::JobControl;
using tess::gui::JobRunner;

namespace {

// Records where and in which order each step ran; run() works in chunks until
// released or cancelled.
class FakeJob : public Job {
public:
    // The log is shared by the job and the test. The mutex guards steps because run() appends to
    // it on the worker thread while prepare and finish append on the GUI thread.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> steps;
        QThread* prepareThread = nullptr;
        QThread* runThread = nullptr;
        QThread* finishThread = nullptr;
        void add(const std::string& step) {
            std::lock_guard lock(mutex);
            steps.push_back(step);
        }
    };

    // Passing prepares = false makes prepare() refuse, which should skip run() while finish()
    // still runs.
    FakeJob(Log& log, bool prepares = true) : log_(log), prepares_(prepares) {}
    // The test sets this on the GUI thread while run() polls it on the worker, so it has to be
    // atomic.
    std::atomic<bool> release{false};
    bool prepare() override {
        log_.prepareThread = QThread::currentThread();
        log_.add("prepare");
        return prepares_;
    }
    void run(JobControl& control) override {
        log_.runThread = QThread::currentThread();
        log_.add("run");
        control.setTotal(100);
        control.setItem("Encrypting: a.txt");
        // The loop goes on until the test releases the job or a cancel is requested, reporting 37
        // of a total of 100 on each pass. That reads as "37 percent done", which
        // progressReachesTheWindow looks for.
        for (std::uint64_t done = 0; !release.load() && !control.cancelRequested(); done = (done + 1) % 100) {
            control.setDone(37);
            QThread::msleep(2);
        }
        // Recording whether the cancel arrived lets finish() and the done callback tell a
        // cancelled run from a released one.
        outcome_.cancelled = control.cancelRequested();
    }
    void finish() override {
        log_.finishThread = QThread::currentThread();
        // The step name tells which way run() ended, so the tests can check for "finish
        // cancelled".
        log_.add(outcome_.cancelled ? "finish cancelled" : "finish");
    }

private:
    Log& log_;
    bool prepares_;
};

// Work that fails as a worker's exception does: thrown out of run().
class ThrowingJob : public Job {
public:
    // ThrowingJob writes to the same Log type, so the tests can check that finish() never runs
    // after the throw.
    explicit ThrowingJob(FakeJob::Log& log) : log_(log) {}
    bool prepare() override {
        log_.add("prepare");
        return true;
    }
    void run(JobControl&) override {
        log_.add("run");
        // The exception leaves run() on the worker thread; the runner has to carry it back as a
        // jobFailed signal instead of letting it end the program.
        throw std::runtime_error("the disk caught fire");
    }
    void finish() override { log_.add("finish"); }

private:
    FakeJob::Log& log_;
};

}  // namespace

class JobRunnerTest : public QObject {
    Q_OBJECT
private slots:
    void stepsRunInOrderOnTheirThreads() {
        // prepare() and finish() must run on the GUI thread and run() on another thread. The done
        // callback comes last and already sees the runner idle.
        JobRunner runner;
        FakeJob::Log log;
        auto job = std::make_unique<FakeJob>(log);
        FakeJob* fake = job.get();
        bool done = false;
        QVERIFY(runner.start(std::move(job), [&](Job&) {
            log.add("done");
            done = true;
            QVERIFY(!runner.busy());
        }));
        QVERIFY(runner.busy());
        QTRY_VERIFY(log.runThread != nullptr);
        // The GUI thread stays free while the worker runs.
        QTest::qWait(50);
        // qWait keeps the event loop turning for 50 ms, and done staying false shows that start()
        // returned without waiting for the work.
        QVERIFY(!done);
        fake->release = true;
        QTRY_VERIFY(done);
        QCOMPARE(log.steps, (std::vector<std::string>{"prepare", "run", "finish", "done"}));
        QCOMPARE(log.prepareThread, QThread::currentThread());
        QCOMPARE(log.finishThread, QThread::currentThread());
        QVERIFY(log.runThread != QThread::currentThread());
    }

    void secondJobIsRefusedWhileOneRuns() {
        JobRunner runner;
        FakeJob::Log first, second;
        auto job = std::make_unique<FakeJob>(first);
        FakeJob* fake = job.get();
        QVERIFY(runner.start(std::move(job)));
        // While the first job runs, the second start() returns false and the runner never calls
        // the refused job's prepare(), so its log stays empty.
        QVERIFY(!runner.start(std::make_unique<FakeJob>(second)));
        QVERIFY(second.steps.empty());
        fake->release = true;
        // The first job is released and allowed to end so the runner is idle before it is
        // destroyed.
        QTRY_VERIFY(!runner.busy());
    }

    void cancelStopsTheWorkAndFinishStillRuns() {
        JobRunner runner;
        FakeJob::Log log;
        // The spy must see exactly two busyChanged signals: true when the job starts and false
        // when it ends.
        QSignalSpy busy(&runner, &JobRunner::busyChanged);
        bool cancelled = false;
        runner.start(std::make_unique<FakeJob>(log), [&](Job& job) { cancelled = job.outcome().cancelled; });
        QTRY_VERIFY(log.runThread != nullptr);
        QVERIFY(runner.progressWindow() != nullptr);
        // The progress window's Cancel is the way a user asks.
        emit runner.progressWindow()->cancelRequested();
        // Cancel must reach run() through cancelRequested, and finish() still runs afterwards,
        // logging "finish cancelled".
        QTRY_VERIFY(!runner.busy());
        QVERIFY(cancelled);
        QCOMPARE(log.steps.back(), std::string("finish cancelled"));
        QCOMPARE(busy.count(), 2);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
        // The progress window is removed once the job has ended.
        QVERIFY(runner.progressWindow() == nullptr);
    }

    void progressReachesTheWindow() {
        JobRunner runner;
        // A 10 ms poll lets the labels pick up the item and the percentage well within the QTRY
        // timeout.
        runner.setPollInterval(10);
        FakeJob::Log log;
        auto job = std::make_unique<FakeJob>(log);
        FakeJob* fake = job.get();
        runner.start(std::move(job));
        QTRY_VERIFY(runner.progressWindow() != nullptr);
        auto* window = runner.progressWindow();
        QVERIFY(window->isVisible());
        // The stand-in and the real window both show the texts in labels.
        const auto shows = [window] {
            // The labels of the progress window are searched for both texts, so the check does not
            // depend on which label shows which text.
            bool item = false, percent = false;
            for (auto* label : window->findChildren<QLabel*>()) {
                item = item || label->text() == "Encrypting: a.txt";
                percent = percent || label->text() == "37 percent done";
            }
            return item && percent;
        };
        QTRY_VERIFY(shows());
        fake->release = true;
        QTRY_VERIFY(!runner.busy());
    }

    void refusedPrepareSkipsTheWorkButFinishes() {
        JobRunner runner;
        FakeJob::Log log;
        bool done = false;
        // When prepare() refuses, start() still returns true, and the done callback has already
        // run by the time start() returns, so no waiting is needed here.
        QVERIFY(runner.start(std::make_unique<FakeJob>(log, false), [&](Job&) { done = true; }));
        QVERIFY(done);
        QVERIFY(!runner.busy());
        QCOMPARE(log.steps, (std::vector<std::string>{"prepare", "finish"}));
        QVERIFY(log.runThread == nullptr);
    }

    // The runner must already be idle when the done callback runs, so a start() made inside it is
    // accepted and the second job runs to its finish.
    void doneMayStartTheNextJob() {
        JobRunner runner;
        FakeJob::Log first, second;
        auto job = std::make_unique<FakeJob>(first);
        job->release = true;
        bool secondDone = false;
        runner.start(std::move(job), [&](Job&) {
            auto next = std::make_unique<FakeJob>(second);
            next->release = true;
            QVERIFY(runner.start(std::move(next), [&](Job&) { secondDone = true; }));
        });
        QTRY_VERIFY(secondDone);
        QCOMPARE(second.steps.back(), std::string("finish"));
    }

    // An exception out of the work (one the member pool hands back, say) is
    // not the end of the program: the document is free again, the runner
    // idle, and the person is told.
    void anExceptionFromTheWorkIsReportedNotFatal() {
        // The document gives the runner a busy state to clear when a job fails; setDocument links
        // the two.
        tess::test::TempDir dir;
        std::filesystem::create_directories(dir / "work");
        tess::test::ScriptedUi ui;
        tess::SettingsFile settings;
        tess::ArchiveDocument doc(ui, settings, dir / "work");
        JobRunner runner;
        runner.setDocument(&doc);
        QSignalSpy failed(&runner, &JobRunner::jobFailed);
        FakeJob::Log log;
        auto job = std::make_unique<ThrowingJob>(log);
        bool done = false;
        QVERIFY(runner.start(std::move(job), [&](Job&) { done = true; }));
        QTRY_VERIFY(!runner.busy());
        // The failure reaches the test once, as a jobFailed signal whose text contains the
        // exception's message.
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("the disk caught fire")));
        QVERIFY(!doc.isBusy());
        // Neither the done callback nor finish() runs after the exception; the log ends at "run".
        QVERIFY(!done);
        QCOMPARE(log.steps, (std::vector<std::string>{"prepare", "run"}));
        QVERIFY(runner.progressWindow() == nullptr);
        // The runner's message box is found by its object name among the top-level widgets, and
        // its text must be the text of the signal.
        QMessageBox* box = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("jobFailed")) box = qobject_cast<QMessageBox*>(widget);
        QVERIFY(box != nullptr);
        QVERIFY(box->isVisible());
        QCOMPARE(box->text(), failed.at(0).at(0).toString());
        box->close();
        // The next job runs as usual.
        FakeJob::Log next;
        // A later job on the same runner runs through to finish(), which shows that the failure
        // left the runner usable.
        auto again = std::make_unique<FakeJob>(next);
        again->release = true;
        QVERIFY(runner.start(std::move(again)));
        QTRY_VERIFY(!runner.busy());
        QCOMPARE(next.steps.back(), std::string("finish"));
    }

    void destroyingTheRunnerCancelsAndWaits() {
        FakeJob::Log log;
        {
            JobRunner runner;
            // Destroying the runner while run() loops must request the cancel and wait for the
            // worker; finish() is not called, so the log ends at "run".
            runner.start(std::make_unique<FakeJob>(log));
            QTRY_VERIFY(log.runThread != nullptr);
        }
        // The worker ended (it saw the cancel) before the runner went away.
        QCOMPARE(log.steps, (std::vector<std::string>{"prepare", "run"}));
    }
};

QTEST_MAIN(JobRunnerTest)
#include "job_runner_test.moc"
