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
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ops/outcome.h"

namespace tess {

class ArchiveDocument;

// Progress and cancel of one running job. The worker writes counters; any
// thread reads them. Nothing here calls into a front end except the optional
// listener, which the worker calls at most once per `interval` (the
// command-line tool draws its progress bar there; the Qt program polls).
class JobControl {
public:
    JobControl() = default;
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // --- any thread ---
    void requestCancel() noexcept { cancel_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool cancelRequested() const noexcept { return cancel_.load(std::memory_order_relaxed); }

    struct Snapshot {
        std::string item;         // "Encrypting: /home/me/a.txt", "updating: \A.TXT", ...
        std::uint64_t done = 0;   // bytes processed so far
        std::uint64_t total = 1;  // bytes the whole operation will process (never 0)
        [[nodiscard]] long long percent() const {
            return static_cast<long long>(done * 100 / (total == 0 ? 1 : total));
        }
    };
    [[nodiscard]] Snapshot snapshot() const {
        Snapshot s;
        {
            std::lock_guard lock(itemMutex_);
            s.item = item_;
        }
        s.done = done_.load(std::memory_order_relaxed);
        s.total = total_.load(std::memory_order_relaxed);
        return s;
    }
    // Changes whenever the item or the counters change, so a poller can skip
    // redrawing when nothing moved.
    [[nodiscard]] std::uint64_t generation() const noexcept { return generation_.load(std::memory_order_relaxed); }

    // Called by the worker, at most once per interval, after progress moved.
    void setListener(std::function<void(const JobControl&)> listener,
                     std::chrono::milliseconds interval = std::chrono::milliseconds(40)) {
        listener_ = std::move(listener);
        interval_ = interval;
    }

    // --- the worker ---
    void setTotal(std::uint64_t bytes) noexcept {
        total_.store(bytes == 0 ? 1 : bytes, std::memory_order_relaxed);
        touch();
    }
    void setDone(std::uint64_t bytes) noexcept {
        done_.store(bytes, std::memory_order_relaxed);
        touch();
    }
    void addDone(std::uint64_t bytes) noexcept {
        done_.fetch_add(bytes, std::memory_order_relaxed);
        touch();
    }
    void setItem(std::string text) {
        {
            std::lock_guard lock(itemMutex_);
            item_ = std::move(text);
        }
        touch();
    }
    [[nodiscard]] std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t total() const noexcept { return total_.load(std::memory_order_relaxed); }

private:
    void touch() noexcept {
        generation_.fetch_add(1, std::memory_order_relaxed);
        if (!listener_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCall_ < interval_) return;
        lastCall_ = now;
        listener_(*this);
    }

    std::atomic<bool> cancel_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{1};
    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex itemMutex_;
    std::string item_;
    std::function<void(const JobControl&)> listener_;
    std::chrono::milliseconds interval_{40};
    std::chrono::steady_clock::time_point lastCall_{};
};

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
    // The progress window's caption line and whether the job shows one.
    [[nodiscard]] virtual bool showsProgress() const { return true; }

protected:
    OperationOutcome outcome_;
};

// prepare, run and finish on the calling thread, with the document marked
// busy around run(). Returns the outcome.
OperationOutcome runJobInline(ArchiveDocument& doc, Job& job, JobControl& control);

}  // namespace tess
