/*
 * Runs a job's three steps on the right objects and keeps a job's result lines and deferred boxes.
 * DocumentJob hands its document to prepare and finish and its store to run. runJobInline calls
 * all three steps on the calling thread. SelectedMembers captures the selected rows' header
 * entries and the keys that differ from them.
 */
#include "ops/job.h"

#include <algorithm>

#include "archive/document.h"
#include "ops/operation_support.h"

namespace tess {

// The store is taken here, on the constructing thread, so that run() never has to reach through
// the document.
DocumentJob::DocumentJob(ArchiveDocument& doc) : doc_(doc), store_(doc.store()) {}

bool DocumentJob::prepare() { return prepare(doc_); }

void DocumentJob::run(JobControl& control) { run(control, store_); }

void DocumentJob::finish() { finish(doc_); }

// The result line is added before the member's outcome is recorded.
void DocumentJob::fail(std::string_view line, std::string_view key, MemberResult result, int error) {
    outcome_.addResults(line);
    outcome_.record(key, result, error);
}

void DocumentJob::noteCancelled(const std::vector<std::string>& rest) {
    outcome_.cancelled = true;
    for (const std::string& key : rest) outcome_.record(key, MemberResult::Cancelled);
    // The cancel line comes after the Cancelled entries for the members that were not reached.
    outcome_.addResults(kCancelledLine);
}

void DocumentJob::showDeferred(ArchiveDocument& doc) {
    for (const DeferredMessage& m : deferred_) doc.ui().messageBox(m.text, m.caption, m.icon);
    deferred_.clear();
}

OperationOutcome runJobInline(ArchiveDocument& doc, Job& job, JobControl& control) {
    // One job at a time: a second one is refused before it asks for anything.
    if (doc.isBusy()) return OperationOutcome{};
    // A false prepare() or a refused beginJob() skips run(), but finish() still runs so the job
    // can restore what it changed.
    if (job.prepare()) {
        if (doc.beginJob()) {
            try {
                job.run(control);
            } catch (...) {
                doc.endJob();
                throw;
            }
            doc.endJob();
        }
    }
    job.finish();
    return job.outcome();
}

std::vector<MemberEntry> selectedMembers(const ArchiveDocument& doc) {
    std::vector<MemberEntry> members;
    const MemberList& rows = doc.members();
    members.reserve(rows.selectedCount());
    rows.forEachSelected([&](std::size_t row) { members.push_back(rows.memberAt(row)); });
    return members;
}

SelectedMembers::SelectedMembers(const ArchiveDocument& doc) {
    const MemberList& rows = doc.members();
    entries_.reserve(rows.selectedCount());
    // The pairs in ownKeys_ carry entries_.size(), so their indices ascend, which the binary
    // search in key() needs.
    rows.forEachSelected([&](std::size_t row) {
        const HeaderList::Item* entry = rows.at(row).entry;
        const std::string_view key = rows.keyAt(row);
        // A row shares its entry's key unless it has none (or one of its own).
        if (entry == nullptr || key.data() != entry->key.data() || key.size() != entry->key.size())
            ownKeys_.emplace_back(entries_.size(), std::string(key));
        entries_.push_back(entry);
    });
}

std::string_view SelectedMembers::key(std::size_t i) const {
    // With ownKeys_ {(2,"a")}, i=2 returns "a" and i=3 returns entries_[3]->key. A null entry
    // always has an own key, so that fallback never dereferences null.
    const auto own = std::lower_bound(ownKeys_.begin(), ownKeys_.end(), i,
                                      [](const auto& ownKey, std::size_t at) { return ownKey.first < at; });
    if (own != ownKeys_.end() && own->first == i) return own->second;
    return entries_[i]->key;
}

std::optional<EntryPlace> SelectedMembers::place(std::size_t i) const {
    // A row without a header entry has no place.
    if (entries_[i] == nullptr) return std::nullopt;
    return entries_[i]->place();
}

// A first at or past the end of members gives an empty list.
std::vector<std::string> keysFrom(const std::vector<MemberEntry>& members, std::size_t first) {
    std::vector<std::string> keys;
    for (std::size_t i = first; i < members.size(); ++i) keys.push_back(members[i].key);
    return keys;
}

}  // namespace tess
