#include "ops/operation_support.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "crypto/digest.h"

namespace tess {

namespace {

constexpr std::string_view kMismatchCaption = "Passwords do not Match";
constexpr std::string_view kMismatchText = "The passwords do not match.";
constexpr std::string_view kFatalCaption = "FATAL ERROR";
constexpr std::string_view kNoCipherText = "unable to determine cipher";
constexpr std::string_view kErrorCaption = "ERROR";
constexpr std::string_view kPasswordHasNul =
    "The password may not contain a NUL byte: the archive format ends a password at the first one.";

// The cipher the settings number (1..4) names; false when it names none,
// and the record keeps what it had.
bool presetCipher(PasswordRecord& r, int settingsNumber) {
    const std::optional<Cipher> cipher = cipherOfSetting(settingsNumber);
    if (cipher) r.cipher = cipher;
    return cipher.has_value();
}

void presetHash(PasswordRecord& r, int settingsNumber) {
    if (const std::optional<Hash> hash = hashOfSetting(settingsNumber)) r.hash = hash;
}

// The verifier message holds the salt and the password in 255 bytes.
void reportTooLong(UserInterface& ui) {
    char text[96];
    std::snprintf(text, sizeof text, "The password may be at most %zu characters long.", kMaxPasswordLength);
    ui.messageBox(text, kErrorCaption, MessageIcon::Error);
}

}  // namespace

std::string notWrittenLine(std::string_view subject, int error) {
    return std::string(subject) + " could not be written (" + std::strerror(error != 0 ? error : EIO) + ")\r\n";
}

void showStatus(ArchiveDocument& doc, std::string_view text) {
    if (doc.ui().hasStatusBar()) doc.ui().setStatusText(text);
}

void restoreStatus(ArchiveDocument& doc) { showStatus(doc, doc.statusText()); }

bool gatherKeys(KeySet& keys, KeyPurpose purpose, PasswordRecord& record, const KeySetupDefaults& defaults,
                UserInterface& ui) {
    if (!record.remember) {
        if (record.password.empty()) {
            record.password = defaults.defaultPassword;
            record.confirmation = defaults.defaultPassword;
        }
        if (!presetCipher(record, defaults.defaultCipher)) {
            char text[48];
            std::snprintf(text, sizeof text, "algo number: %d", defaults.defaultCipher);
            ui.messageBox(text, kApplicationName, MessageIcon::None);
        }
        presetHash(record, defaults.defaultHash);

        for (;;) {
            if (!ui.promptPassword(record)) return false;
            if (!(record.password == record.confirmation)) {
                // The confirmation is a password too: it is never shown.
                // The person types both again instead of starting over.
                ui.messageBox(kMismatchText, kMismatchCaption, MessageIcon::None);
                continue;
            }
            const bool empty = record.password.empty();
            if (purpose == KeyPurpose::ForAdding && (empty || record.password == defaults.defaultPassword) &&
                !ui.acceptWeakPassword(empty ? WeakPassword::Empty : WeakPassword::Default))
                continue;
            break;
        }
    }
    if (record.password.size() > kMaxPasswordLength) {
        // Ask again next time instead of failing every later operation.
        record.remember = 0;
        reportTooLong(ui);
        return false;
    }
    // The format ends a password at its first NUL: the bytes after it would
    // protect nothing here and be lost to any other reader of the archive.
    if (record.password.view().find('\0') != std::string_view::npos) {
        record.remember = 0;
        ui.messageBox(kPasswordHasNul, kErrorCaption, MessageIcon::Error);
        return false;
    }
    const Result<void> derived = keys.derive(purpose, record.password.view(), record.cipher);
    if (!derived) {
        // Ends this operation only: the archive and everything pending stay.
        ui.messageBox(kNoCipherText, kFatalCaption, MessageIcon::Error);
        return false;
    }
    return true;
}

bool setUpKeys(ArchiveDocument& doc, KeyPurpose purpose) {
    KeySetupDefaults defaults;
    defaults.defaultCipher = doc.settings().record.defaultCipher;
    defaults.defaultHash = doc.settings().record.defaultHash;
    defaults.defaultPassword = doc.settings().defaultPassword;
    return gatherKeys(doc.store().keys(), purpose, doc.passwordRecord(), defaults, doc.ui());
}

bool passwordOpens(const KeySet& keys, const EntryHeader& entry) {
    // Flags that name no digest (a code never written) carry no verifier the
    // password could match.
    const std::optional<Hash> hash = hashOf(entry.flags);
    return hash && verifierMatches(*hash, keys.password(), entry.iv.data(), entry.verifier.data());
}

MemberRun decryptEntryAt(const KeySet& keys, const EntryHeader& entry, int dataFd, MemberPlace out,
                         JobControl* control) {
    return decryptMemberAt(keys, cipherOf(entry.flags), {dataFd, entry.dataStart}, out, entry.storedSize,
                           entry.iv.data(), control);
}

DeferredMessage missingWorkFileMessage(const Error& error) {
    if (error.code == ErrorCode::NoLockKey) return {std::string(kNoLockKeyText), "ERROR", MessageIcon::Error};
    return {error.subject, "DNE", MessageIcon::None};
}

}  // namespace tess
