#pragma once
// What the jobs on one document share: the document, the result lines and the
// message boxes the worker could not show, handed to the front end in finish().
#include <string>
#include <vector>

#include "archive/document.h"
#include "ops/job.h"
#include "ops/operation_support.h"

namespace tess {

class DocumentJob : public Job {
protected:
    explicit DocumentJob(ArchiveDocument& doc) : doc_(doc) {}

    // The worker's side.
    void fail(std::string line, const std::string& key, MemberResult result, int error = 0) {
        outcome_.results += line;
        outcome_.record(key, result, error);
    }
    void defer(DeferredMessage message) { deferred_.push_back(std::move(message)); }
    // Ends the result lines after a cancel request; `rest` are the members
    // that were not reached.
    void noteCancelled(const std::vector<std::string>& rest = {}) {
        outcome_.cancelled = true;
        for (const std::string& key : rest) outcome_.record(key, MemberResult::Cancelled);
        outcome_.results += kCancelledLine;
    }

    // The front end's side: the deferred boxes, in the order they arose.
    void showDeferred() {
        for (const DeferredMessage& m : deferred_) doc_.ui().messageBox(m.text, m.caption, m.icon);
        deferred_.clear();
    }

    ArchiveDocument& doc_;
    std::vector<DeferredMessage> deferred_;
};

// The selected rows, top to bottom, as the job saw them when it was prepared
// (the selection may change while it runs): each row's key and entry.
std::vector<MemberEntry> selectedMembers(const ArchiveDocument& doc);
// The keys of `members` from `first` on (the members a cancel left undone).
std::vector<std::string> keysFrom(const std::vector<MemberEntry>& members, std::size_t first);

}  // namespace tess
