#pragma once
// Pieces every member operation shares: status-bar texts, gathering the
// password and deriving the keys, the password verifier test and running a
// member's data through its cipher.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/document.h"
#include "crypto/member_stream.h"
#include "ops/job.h"
#include "ops/outcome.h"

namespace tess {

// The last result line of an operation that the user cancelled.
inline constexpr std::string_view kCancelledLine = "Cancelled by the user.\r\n";

// The result line of a member whose data or entry could not be written
// completely: `subject` + " could not be written (" + the system's reason + ")".
std::string notWrittenLine(std::string_view subject, int error);

// Shows a text in the status bar when there is one.
void showStatus(ArchiveDocument& doc, std::string_view text);
// Puts the status summary back after an operation wrote its own texts.
void restoreStatus(ArchiveDocument& doc);

// What the key set-up reads from the settings.
struct KeySetupDefaults {
    int defaultCipher = 1;  // settings numbering: 1 Diamond2, 2 Blowfish, 3 CAST-128, 4 DES
    int defaultHash = 1;    // 1 MD5, 2 SHA-1, 3 RIPEMD-160
    SecretString defaultPassword;
};

// The key set-up every archive operation runs first, on the front end's
// thread: shows the Password dialog unless the password is remembered, checks
// the confirmation and derives the keys. False when cancelled, mismatched,
// the password is longer than kMaxPasswordLength or holds a NUL byte (a
// message box says so and the remember flag is cleared, so the next
// operation asks again), or no
// cipher is chosen for adding ("unable to determine cipher": the operation
// ends, the program goes on).
bool gatherKeys(KeySet& keys, KeyPurpose purpose, PasswordRecord& record, const KeySetupDefaults& defaults,
                UserInterface& ui);
// gatherKeys with the document's record and the settings' defaults.
bool setUpKeys(ArchiveDocument& doc, KeyPurpose purpose);

// True when the verifier of the operation's password (the keys') over the
// entry's IV equals the stored one, for the digest named by the entry's flags.
bool passwordOpens(const KeySet& keys, const EntryHeader& entry);

// Decrypts the member whose data lie in `dataFd` at the entry's offset into
// `out` (-1: nothing is written, as a test reads it); returns how the run
// ended. Only the keys are read, so members can run several at once.
MemberRun decryptEntryAt(const KeySet& keys, const EntryHeader& entry, int dataFd, MemberPlace out,
                         JobControl* control = nullptr);

// The box a look-up shows when its working file is missing (or when it met
// scrambled names without a lock key).
DeferredMessage missingWorkFileMessage(const Error& error);

// The selected rows, top to bottom, as the job saw them when it was prepared
// (the selection may change while it runs): each row's key and entry.
std::vector<MemberEntry> selectedMembers(const ArchiveDocument& doc);
// The same, a pointer a row: the entry the row shows (whose key and place
// stay put while a job runs, the document being busy), or the key of a row
// without one. A job over a million members copies no key for each.
class SelectedMembers {
public:
    explicit SelectedMembers(const ArchiveDocument& doc);
    [[nodiscard]] std::size_t size() const { return entries_.size(); }
    [[nodiscard]] std::string_view key(std::size_t i) const;
    [[nodiscard]] std::optional<EntryPlace> place(std::size_t i) const;

private:
    std::vector<const HeaderList::Item*> entries_;  // null: a row without an entry
    // The keys of those rows, by their index, ascending (few: members being added).
    std::vector<std::pair<std::size_t, std::string>> ownKeys_;
};
// The keys of `members` from `first` on (the members a cancel left undone).
std::vector<std::string> keysFrom(const std::vector<MemberEntry>& members, std::size_t first);

}  // namespace tess
