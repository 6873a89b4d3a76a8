#pragma once
// Keys derived from the password for one operation and the lock key schedule.
// The password arrives as a value: asking for it is the operations' business.
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/diamond2.h"
#include "platform/result.h"
#include "platform/secret.h"

namespace tess {

// Entry cipher codes (bits 2-3 of the entry flags).
enum CipherCode : unsigned { kCipherDiamond2 = 0, kCipherBlowfish = 1, kCipherCast128 = 2, kCipherDes = 3 };

enum class KeyPurpose { ForAdding, ForExisting };

struct PasswordRecord;

class KeySet {
public:
    KeySet();
    ~KeySet();  // wipes every key
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;

    // Derives the keys one operation needs from `password`: all four for
    // existing members, only `cipher`'s (a CipherCode) for adding. An error
    // with code NoCipher when adding with no cipher chosen (cipher < 0 or
    // above 3); nothing is derived then.
    Result<void> derive(KeyPurpose purpose, std::string_view password, int cipher);

    // Derives all four member keys from a password without any dialog.
    void deriveAll(std::string_view password);

    // The password the keys were derived from (for the verifiers).
    [[nodiscard]] std::string_view password() const noexcept;

    // Cipher and hash codes chosen in the record (first set flag wins), or -1.
    static int chosenCipher(const PasswordRecord& record) noexcept;
    static int chosenHash(const PasswordRecord& record) noexcept;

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
