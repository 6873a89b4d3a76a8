#pragma once
// Members processed in list order, several at once: what add, extract and
// test share. The job plans each member on the calling thread (look-ups,
// names, offsets: everything that touches the store's files), its work
// (reading, the cipher, writing at the member's own offsets) runs on a
// MemberPool, and its record (result lines, the outcome list, the pending
// catalogue) comes back on the calling thread in the order the members were
// planned, so the result is what a one-at-a-time run gives.
//
// The run owns the stop rules. A cancel request ends the planning; a record
// that finds its member's work stopped by the cancel calls stop(), and what is
// recorded after it then depends on the job: nothing (add keeps nothing after
// the stopped member, test reports nothing after it) or everything already
// under way (extract reports the members that finished anyway). A record may
// also take its member back, and every submission after it, to be planned
// again once they have all come back (add reads a file once more when it
// changed while it was read).
#include <cstddef>
#include <functional>
#include <vector>

#include "ops/member_pool.h"
#include "platform/job_control.h"

namespace tess {

class OrderedRun {
public:
    // What becomes of the records that come back after a stop.
    enum class AfterStop { Drop, Record };

    OrderedRun(JobControl& control, AfterStop afterStop);
    OrderedRun(const OrderedRun&) = delete;
    OrderedRun& operator=(const OrderedRun&) = delete;

    // Plans members 0..count-1 with `plan(i)` until a cancel request or a stop,
    // then waits for every record. The index of the first member whose result
    // was not recorded: `count` when every member was; with Drop, the stopped
    // member when there was one.
    std::size_t each(std::size_t count, const std::function<void(std::size_t)>& plan);

    // --- while planning (calling thread) ---
    // `work` (may be empty) on the pool, then `record` in list order. `again`
    // plans the member anew when it is taken back (empty: the same work and
    // record are submitted again).
    void submit(std::function<void()> work, std::function<void()> record, std::function<void()> again = {});
    // The same for a member whose work is short (a few KiB): workers are
    // woken for a batch of such members rather than for each.
    void submitSmall(std::function<void()> work, std::function<void()> record);
    // A result without work (a refusal, a failed look-up), recorded in order.
    void later(std::function<void()> record) { submit({}, std::move(record)); }
    // True once a cancel was requested or a member stopped: plan no more.
    [[nodiscard]] bool halted() const { return control_.cancelRequested() || stopped_; }
    [[nodiscard]] bool stopped() const { return stopped_; }
    // Waits until everything submitted is recorded, planning again what was
    // taken back meanwhile.
    void settle();
    // Called before the members taken back are planned again (the job lays
    // out the data anew from what was recorded).
    void onRestart(std::function<void()> restart) { restart_ = std::move(restart); }
    [[nodiscard]] unsigned threads() const { return pool_.threads(); }

    // --- from a record ---
    // The member's work was stopped by a cancel request.
    void stop();
    // The member is to be planned again with `again`, and every member
    // submitted after it (their records are not run now).
    void takeBack(std::function<void()> again);

private:
    struct Submission {
        std::function<void()> work;
        std::function<void()> record;
        std::function<void()> again;
        std::size_t index = 0;
        bool small = false;
    };
    void enqueue(Submission submission);
    void deliver(const Submission& submission);
    // Once everything in flight came back, plans the members taken back.
    void planAgain();
    void resolveTakeBacks();

    JobControl& control_;
    MemberPool pool_;
    AfterStop afterStop_;
    bool stopped_ = false;
    std::size_t stoppedAt_ = 0;
    std::size_t planning_ = 0;   // the index `each` is planning
    std::size_t recording_ = 0;  // the index of the record running
    bool takingBack_ = false;
    bool replanning_ = false;
    std::vector<std::function<void()>> takenBack_;  // in list order
    std::function<void()> restart_;
};

}  // namespace tess
