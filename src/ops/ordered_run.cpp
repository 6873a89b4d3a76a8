/*
 * Drives a job's members through a MemberPool: each() plans every index on the calling thread,
 * each submission reaches the pool wrapped so its record runs through deliver(), and settle()
 * drains the pool. A stop remembers the index of the record that called it, and a take-back
 * diverts every later delivery into a list that planAgain() replays once the pool is empty.
 */
#include "ops/ordered_run.h"

#include <memory>

namespace tess {

OrderedRun::OrderedRun(JobControl& control, AfterStop afterStop)
    : control_(control), pool_(control.threads()), afterStop_(afterStop) {}

std::size_t OrderedRun::each(std::size_t count, const std::function<void(std::size_t)>& plan) {
    std::size_t i = 0;
    for (; i < count && !halted(); ++i) {
        // Tags each submission with its member index, which deliver() hands to stop() through
        // recording_.
        planning_ = i;
        plan(i);
    }
    settle();
    // Member 3 stopped while planning had reached 6: Drop returns 3, Record returns 6.
    return afterStop_ == AfterStop::Drop && stopped_ ? stoppedAt_ : i;
}

void OrderedRun::submit(std::function<void()> work, std::function<void()> record, std::function<void()> again) {
    enqueue(Submission{std::move(work), std::move(record), std::move(again), planning_});
    // A member taken back while this one was submitted: the ones after it
    // come back first, then everything from it on is planned again, before
    // the job plans further.
    if (!replanning_) resolveTakeBacks();
}

void OrderedRun::submitSmall(std::function<void()> work, std::function<void()> record) {
    enqueue(Submission{std::move(work), std::move(record), {}, planning_, true});
    if (!replanning_) resolveTakeBacks();
}

void OrderedRun::enqueue(Submission submission) {
    auto shared = std::make_shared<Submission>(std::move(submission));
    // The submission outlives its work: the delivery holds it.
    std::function<void()> work;
    if (shared->work) work = [s = shared.get()] { s->work(); };
    pool_.submit(
        std::move(work), [this, shared] { deliver(*shared); }, shared->small);
}

void OrderedRun::deliver(const Submission& submission) {
    // Later records are not run: each is kept as its again, or as a resubmission of the same work
    // and record.
    if (takingBack_) {
        if (submission.again)
            takenBack_.push_back(submission.again);
        else
            takenBack_.push_back([this, submission] { enqueue(submission); });
        return;
    }
    if (stopped_ && afterStop_ == AfterStop::Drop) return;
    recording_ = submission.index;
    submission.record();
}

void OrderedRun::stop() {
    if (stopped_) return;
    stopped_ = true;
    stoppedAt_ = recording_;
}

void OrderedRun::takeBack(std::function<void()> again) {
    takingBack_ = true;
    takenBack_.push_back(std::move(again));
}

void OrderedRun::settle() {
    for (;;) {
        pool_.drain();
        if (!takingBack_) return;
        planAgain();
    }
}

void OrderedRun::resolveTakeBacks() {
    while (takingBack_) {
        pool_.drain();
        planAgain();
    }
}

void OrderedRun::planAgain() {
    takingBack_ = false;
    if (restart_) restart_();
    // Moved out first, since a replayed plan may take members back and refill the list.
    std::vector<std::function<void()>> again = std::move(takenBack_);
    takenBack_.clear();
    // Keeps submissions made during the replay from resolving take-backs themselves; the loops in
    // settle and resolveTakeBacks handle new ones.
    replanning_ = true;
    for (const std::function<void()>& plan : again) plan();
    replanning_ = false;
}

}  // namespace tess
