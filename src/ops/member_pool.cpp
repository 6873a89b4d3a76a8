#include "ops/member_pool.h"

#include <algorithm>

namespace tess {

namespace {
// Members that may be submitted but not yet delivered, per thread. A slow big
// member at the front must not leave the other workers idle while it runs;
// a member waiting for a thread or for delivery holds no buffer and no
// descriptor of its own, a few hundred bytes.
constexpr std::size_t kWindowPerThread = 256;
// Small members waiting before a sleeping worker is woken for them.
constexpr std::size_t kSmallBatch = 32;
}  // namespace

MemberPool::MemberPool(unsigned threads) {
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    threads_ = threads;
    window_ = kWindowPerThread * threads;
    if (threads_ > 1) {
        workers_.reserve(threads_);
        for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { workerLoop(); });
    }
}

MemberPool::~MemberPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.clear();
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void MemberPool::workerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        workReady_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
        if (stopping_) return;
        Item* item = pending_.front();
        pending_.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            item->work();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        item->error = error;
        item->finished = true;
        itemFinished_.notify_all();
    }
}

void MemberPool::submit(std::function<void()> work, std::function<void()> deliver, bool small) {
    if (workers_.empty()) {
        if (work) work();
        deliver();
        return;
    }
    deliverFront(false);
    while (items_.size() >= window_) deliverFront(true);
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        Item& item = items_.emplace_back();
        item.deliver = std::move(deliver);
        if (work) {
            item.work = std::move(work);
            pending_.push_back(&item);
            wake = !small || pending_.size() >= kSmallBatch;
        } else {
            item.finished = true;
        }
    }
    if (wake) workReady_.notify_one();
}

void MemberPool::deliverFront(bool wait) {
    while (true) {
        std::function<void()> deliver;
        std::exception_ptr error;
        {
            std::unique_lock lock(mutex_);
            if (items_.empty()) return;
            if (wait && !items_.front().finished) {
                // Small members may still wait for a worker to be woken.
                if (!pending_.empty()) workReady_.notify_all();
                itemFinished_.wait(lock, [&] { return items_.front().finished; });
            }
            if (!items_.front().finished) return;
            deliver = std::move(items_.front().deliver);
            error = items_.front().error;
            items_.pop_front();
        }
        wait = false;
        if (error) std::rethrow_exception(error);
        deliver();
    }
}

void MemberPool::drain() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (items_.empty()) return;
        }
        deliverFront(true);
    }
}

}  // namespace tess
