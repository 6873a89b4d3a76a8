#pragma once
// Progress and cancel of a piece of long work, shared between the thread that
// does it and whoever watches it. Lives with the platform services so that
// every layer (the member streams, the save, the operations) can report to it
// without knowing who is in front.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace tess {

// Progress and cancel of one running job. The workers write counters; any
// thread reads them. Nothing here calls into a front end except the optional
// listener, which a worker calls at most once per `interval` and never from
// two threads at once (the command-line tool draws its progress bar there;
// the Qt program polls).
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
            itemSeen_.store(true, std::memory_order_relaxed);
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

    // How many members a job may process at once; 0 (the default) means one
    // per processor, 1 the plain sequential run. Set before the job runs.
    void setThreads(unsigned threads) noexcept { threads_ = threads; }
    [[nodiscard]] unsigned threads() const noexcept { return threads_; }

    // --- the workers ---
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
            itemSeen_.store(false, std::memory_order_relaxed);
        }
        touch();
    }
    // The same text made of two pieces in the item's own storage: set once
    // a member, a million times, it allocates nothing once it is long enough.
    void setItem(std::string_view prefix, std::string_view text) {
        {
            std::lock_guard lock(itemMutex_);
            item_.assign(prefix);
            item_.append(text);
            itemSeen_.store(false, std::memory_order_relaxed);
        }
        touch();
    }
    // Whether the item has been read since it was last set. A worker that
    // names each of a million quick steps makes and sets the next name only
    // then: what a watcher reads is still a step of the work, at most one
    // reading behind, and nothing is made for names no one would see.
    [[nodiscard]] bool itemSeen() const noexcept { return itemSeen_.load(std::memory_order_relaxed); }
    // Back to the state of a new control (counters, item, cancel), for the
    // next job of a front end that keeps one control.
    void reset() {
        cancel_.store(false, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        total_.store(1, std::memory_order_relaxed);
        setItem({});
        itemSeen_.store(true, std::memory_order_relaxed);  // nothing to show yet
    }
    [[nodiscard]] std::uint64_t done() const noexcept { return done_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint64_t total() const noexcept { return total_.load(std::memory_order_relaxed); }

private:
    void touch() noexcept {
        generation_.fetch_add(1, std::memory_order_relaxed);
        if (!listener_) return;
        // Several workers report at once: one call at a time, and an item
        // text set while another call runs is still seen.
        const std::lock_guard lock(listenerMutex_);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCall_ < interval_) return;
        lastCall_ = now;
        listener_(*this);
    }

    std::atomic<bool> cancel_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{1};
    std::atomic<std::uint64_t> generation_{0};
    mutable std::atomic<bool> itemSeen_{true};
    mutable std::mutex itemMutex_;
    std::string item_;
    std::function<void(const JobControl&)> listener_;
    std::chrono::milliseconds interval_{40};
    std::mutex listenerMutex_;
    std::chrono::steady_clock::time_point lastCall_{};
    unsigned threads_ = 0;
};

}  // namespace tess
