#pragma once
// Keys derived from the password for one operation, the lock key schedule, and
// the key set-up every archive operation runs first.
#include <cstdint>
#include <memory>
#include <string_view>

#include "crypto/diamond2.h"
#include "crypto/secret.h"
#include "platform/user_interface.h"

namespace tess {

// Entry cipher codes (bits 2-3 of the entry flags).
enum CipherCode : unsigned { kCipherDiamond2 = 0, kCipherBlowfish = 1, kCipherCast128 = 2, kCipherDes = 3 };

enum class KeyPurpose { ForAdding, ForExisting };

// What the key set-up reads from the settings.
struct KeySetupDefaults {
    int defaultCipher = 1;  // settings numbering: 1 Diamond2, 2 Blowfish, 3 CAST-128, 4 DES
    int defaultHash = 1;    // 1 MD5, 2 SHA-1, 3 RIPEMD-160
    SecretString defaultPassword = "VOLT";
};

class KeySet {
public:
    KeySet();
    ~KeySet();  // wipes every key
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;

    // Shows the Password dialog unless the password is remembered, checks the
    // confirmation and derives the keys. False when cancelled, mismatched, or
    // the password is longer than kMaxPasswordLength (then a message box says
    // so and the remember flag is cleared, so the next operation asks again).
    bool setUp(KeyPurpose purpose, PasswordRecord& record, const KeySetupDefaults& defaults, UserInterface& ui);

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

    std::unique_ptr<Impl> impl_;
    Diamond2 diamond2_;
    SecretString password_;
    bool lockKeyEntered_ = false;
};

}  // namespace tess
