/*
 * Holds the key material for one password: Diamond2 tables, Blowfish, DES and CAST-128 schedules,
 * and a separate Blowfish schedule from the lock key that scrambles and unscrambles names through
 * an 8-byte feedback stream. derive stores the password, then builds either every schedule, for
 * members already in an archive, or only the one the new member's cipher needs. Each derive step
 * wipes or releases the previous schedule before building its own, and the destructor wipes the
 * whole Impl.
 */
#include "crypto/keys.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "crypto/digest.h"
#include "crypto/feedback_stream.h"
#include "crypto/key_schedules.h"

namespace tess {
namespace {

constexpr std::uint32_t kDiamond2Rounds = 10;
constexpr std::uint32_t kDiamond2BlockSize = 16;
constexpr std::size_t kDesKeySize = 8;
constexpr std::size_t kCastKeySize = 16;

// The parameters are fixed, so only memory can fail. No operation can go on
// without the tables, and the program has always ended then: its line on
// standard error, never on standard output, where a command-line run may be
// writing a member's bytes.
[[noreturn]] void endWithoutTables(const Diamond2Refusal& refused) {
    // Written by length with fwrite, then a newline and a flush, so the whole line reaches stderr
    // before the exit.
    std::fwrite(refused.line.data(), 1, refused.line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::exit(refused.exitStatus);
}

}  // namespace

KeySet::KeySet() : impl_(makeSecret<Impl>()) {}

KeySet::~KeySet() {
    OPENSSL_cleanse(impl_.get(), sizeof(Impl));
    diamond2_.release();
}

std::string_view KeySet::password() const noexcept { return password_.view(); }

Result<void> KeySet::derive(KeyPurpose purpose, std::string_view password, std::optional<Cipher> cipher) {
    // Returns before the stored password is replaced, so a refused call leaves the key set
    // unchanged.
    if (purpose == KeyPurpose::ForAdding && !cipher) return Error{ErrorCode::NoCipher, 0, {}};
    password_ = password;
    if (purpose == KeyPurpose::ForExisting) {
        deriveAll(password_.view());
        return {};
    }
    switch (*cipher) {
        case Cipher::Diamond2:
            deriveDiamond2();
            break;
        case Cipher::Blowfish:
            deriveBlowfish();
            break;
        case Cipher::Cast128:
            deriveCast128();
            break;
        case Cipher::Des:
            deriveDes();
            break;
    }
    return {};
}

void KeySet::deriveAll(std::string_view password) {
    // derive passes password_'s own view; the pointer check skips assigning password_ from its own
    // storage.
    if (password.data() != password_.view().data()) password_ = password;
    deriveDiamond2();
    deriveBlowfish();
    deriveDes();
    deriveCast128();
}

void KeySet::deriveDiamond2() {
    // The previous password's tables are released before the new ones are built.
    diamond2_.release();
    // c_str(): the key is read at index 0 even for an empty password.
    const std::optional<Diamond2Refusal> refused =
        diamond2_.setKey(reinterpret_cast<const std::uint8_t*>(password_.c_str()),
                         static_cast<std::uint32_t>(password_.size()), kDiamond2Rounds, 0, kDiamond2BlockSize);
    if (refused) endWithoutTables(*refused);
}

void KeySet::deriveBlowfish() {
    OPENSSL_cleanse(&impl_->blowfish, sizeof impl_->blowfish);
    legacy::blowfishSetKey(impl_->blowfish, password_.c_str(), password_.size());
}

void KeySet::deriveDes() {
    // DES takes the first 8 bytes of the RIPEMD-160 digest and CAST-128 the first 16; the digest
    // is wiped once it has been copied into the schedule.
    std::array<std::uint8_t, 20> digest = passwordDigest(password_.view());
    OPENSSL_cleanse(&impl_->des, sizeof impl_->des);
    std::copy_n(digest.begin(), kDesKeySize, impl_->desKey);
    legacy::desSetKeyUnchecked(impl_->desKey, impl_->des);
    OPENSSL_cleanse(digest.data(), digest.size());
}

void KeySet::deriveCast128() {
    std::array<std::uint8_t, 20> digest = passwordDigest(password_.view());
    OPENSSL_cleanse(&impl_->cast, sizeof impl_->cast);
    legacy::castSetKey(impl_->cast, digest.data(), kCastKeySize);
    OPENSSL_cleanse(digest.data(), digest.size());
}

void KeySet::setLockKey(std::string_view lockKey) {
    // A NUL-terminated copy: Blowfish reads the first key byte even for an empty key.
    const SecretString key(lockKey);
    OPENSSL_cleanse(&impl_->lock, sizeof impl_->lock);
    legacy::blowfishSetKey(impl_->lock, key.c_str(), key.size());
    lockKeyEntered_ = true;
}

void KeySet::scrambleName(std::uint8_t* bytes, std::size_t count, const std::uint8_t iv[8]) const noexcept {
    const BF_KEY& lock = impl_->lock;
    // Scrambling encrypts in place in feedback mode with iv as the first register, so
    // unscrambleName needs the same lock key and iv to restore the bytes.
    detail::Feedback64 stream(iv, [&lock](std::uint32_t h[2]) { legacy::blowfishEncryptWords(h, lock); });
    stream.encrypt(bytes, bytes, count);
}

void KeySet::unscrambleName(std::uint8_t* bytes, std::size_t count, const std::uint8_t iv[8]) const noexcept {
    const BF_KEY& lock = impl_->lock;
    detail::Feedback64 stream(iv, [&lock](std::uint32_t h[2]) { legacy::blowfishEncryptWords(h, lock); });
    stream.decrypt(bytes, bytes, count);
}

// Frees only the Diamond2 tables; the OpenSSL schedules stay until the next derive step or the
// destructor.
void KeySet::releaseDiamond2() noexcept { diamond2_.release(); }

}  // namespace tess
