#pragma once
// Members processed several at once. The calling thread decides, member by
// member in list order, what each needs (look-ups, names, offsets, random
// IVs: everything that touches the store); the pure work (reading,
// cipher, writing at the member's own offsets) runs on a pool of worker
// threads; and each member's result is delivered back on the calling thread
// in the order the members were submitted, so result lines, the outcome list
// and the catalogue come out as a sequential run writes them.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tess {

class MemberPool {
public:
    // `threads` as JobControl::threads(): 0 means one per processor. With one
    // thread no worker is started and submit() runs each member inline.
    explicit MemberPool(unsigned threads);
    ~MemberPool();
    MemberPool(const MemberPool&) = delete;
    MemberPool& operator=(const MemberPool&) = delete;

    [[nodiscard]] unsigned threads() const noexcept { return threads_; }

    // Calling thread. `work` (may be empty) runs on a worker, then `deliver`
    // on the calling thread, after every earlier submission's. Blocks while
    // too many members are in flight, delivering finished ones meanwhile.
    // An exception from `work` is thrown again from its delivery.
    // `small`: the work is short (a few KiB of data), so waking a sleeping
    // worker for it would cost more than the work itself; such members are
    // left for a worker already running, and a sleeping one is woken once a
    // batch of them waits or the calling thread waits.
    void submit(std::function<void()> work, std::function<void()> deliver, bool small = false);
    // Calling thread: waits for and delivers everything submitted.
    void drain();

private:
    struct Item {
        std::function<void()> work;
        std::function<void()> deliver;
        std::exception_ptr error;
        bool finished = false;
    };
    void workerLoop();
    // Delivers the finished items at the front; with `wait`, first waits for
    // the front one to finish.
    void deliverFront(bool wait);

    unsigned threads_;
    std::size_t window_;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable itemFinished_;
    std::deque<Item> items_;     // in submission order, until delivered
    std::deque<Item*> pending_;  // not yet taken by a worker
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace tess
