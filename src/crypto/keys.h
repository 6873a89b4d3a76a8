#pragma once
// Keys derived from the password for one operation and the lock key schedule.
// The password arrives as a value: asking for it is the operations' business.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "crypto/algorithms.h"
#include "crypto/diamond2.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace tess {

enum class KeyPurpose { ForAdding, ForExisting };

class KeySet {
public:
    KeySet();
    ~KeySet();  // wipes every key
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;

    // Derives the keys one operation needs from `password`: all four for
    // existing members, only `cipher`'s for adding. An error with code
    // NoCipher when adding with no cipher chosen; nothing is derived then.
    Result<void> derive(KeyPurpose purpose, std::string_view password, std::optional<Cipher> cipher);

    // Derives all four member keys from a password without any dialog.
    void deriveAll(std::string_view password);

    // The password the keys were derived from (for the verifiers).
    [[nodiscard]] std::string_view password() const noexcept;

    // Lock key schedule.
    void setLockKey(std::string_view lockKey);
    [[nodiscard]] bool lockKeyEntered() const noexcept { return lockKeyEntered_; }
    void forgetLockKeyEntered() noexcept { lockKeyEntered_ = false; }
    void scrambleName(std::uint8_t* bytes, std::size_t count, const std::uint8_t iv[8]) const noexcept;
    void unscrambleName(std::uint8_t* bytes, std::size_t count, const std::uint8_t iv[8]) const noexcept;

    // Wipes and frees the Diamond2 tables (end of extract, test, add-folder).
    void releaseDiamond2() noexcept;
    [[nodiscard]] Diamond2& diamond2() noexcept { return diamond2_; }
    [[nodiscard]] const Diamond2& diamond2() const noexcept { return diamond2_; }

    struct Impl;  // OpenSSL key schedules
    [[nodiscard]] const Impl& impl() const noexcept { return *impl_; }

private:
    // Each replaces one key from password_, wiping the old one first.
    void deriveDiamond2();
    void deriveBlowfish();
    void deriveDes();
    void deriveCast128();

    SecretPtr<Impl> impl_;  // key schedules, in secret memory
    Diamond2 diamond2_;
    SecretString password_;
    bool lockKeyEntered_ = false;
};

}  // namespace tess
