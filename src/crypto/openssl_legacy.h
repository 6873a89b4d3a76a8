#pragma once
// The only place that touches OpenSSL's low-level cipher and digest API. The
// archive format is defined on these primitives (raw key schedules, one block
// at a time), which OpenSSL 3 marks deprecated; the warnings are silenced here
// and nowhere else.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <openssl/blowfish.h>
#include <openssl/cast.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/md5.h>
#include <openssl/ripemd.h>
#include <openssl/sha.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace tess::legacy {

static_assert(sizeof(BF_LONG) == 4 && sizeof(CAST_LONG) == 4, "block halves are 32-bit words");

// --- Blowfish -------------------------------------------------------------
inline void blowfishSetKey(BF_KEY& key, const void* bytes, std::size_t length) noexcept {
    BF_set_key(&key, static_cast<int>(length), static_cast<const unsigned char*>(bytes));
}
// One block as two 32-bit halves, the left half holding bytes 0..3 big-endian
// (the order BF_ecb_encrypt loads them in).
inline void blowfishEncryptWords(std::uint32_t halves[2], const BF_KEY& key) noexcept {
    BF_encrypt(reinterpret_cast<BF_LONG*>(halves), &key);
}
inline void blowfishEcbEncrypt(const std::uint8_t in[8], std::uint8_t out[8], const BF_KEY& key) noexcept {
    BF_ecb_encrypt(in, out, &key, BF_ENCRYPT);
}

// --- DES ------------------------------------------------------------------
inline void desSetKeyUnchecked(const std::uint8_t key[8], DES_key_schedule& schedule) noexcept {
    DES_cblock k;
    std::memcpy(k, key, sizeof k);
    DES_set_key_unchecked(&k, &schedule);
    OPENSSL_cleanse(k, sizeof k);
}
// CBC over `length` bytes (a multiple of 8); `chain` becomes the last
// ciphertext block.
inline void desCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t length, const DES_key_schedule& schedule,
                   std::uint8_t chain[8], bool encrypt) noexcept {
    // The schedule is only read; the prototype just lacks the const.
    DES_ncbc_encrypt(in, out, static_cast<long>(length), const_cast<DES_key_schedule*>(&schedule),
                     reinterpret_cast<DES_cblock*>(chain),
                     encrypt ? DES_ENCRYPT : DES_DECRYPT);
}

// --- CAST-128 -------------------------------------------------------------
inline void castSetKey(CAST_KEY& key, const std::uint8_t* bytes, std::size_t length) noexcept {
    CAST_set_key(&key, static_cast<int>(length), bytes);
}
// Same half order as blowfishEncryptWords.
inline void castEncryptWords(std::uint32_t halves[2], const CAST_KEY& key) noexcept {
    CAST_encrypt(reinterpret_cast<CAST_LONG*>(halves), &key);
}
inline void castEcbEncrypt(const std::uint8_t in[8], std::uint8_t out[8], const CAST_KEY& key) noexcept {
    CAST_ecb_encrypt(in, out, &key, CAST_ENCRYPT);
}

// --- Digests, fed in pieces so no buffer ever holds salt and password ------
class Md5 {
public:
    Md5() noexcept { MD5_Init(&ctx_); }
    ~Md5() { OPENSSL_cleanse(&ctx_, sizeof ctx_); }
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    void update(const void* data, std::size_t size) noexcept { MD5_Update(&ctx_, data, size); }
    void finish(std::uint8_t out[MD5_DIGEST_LENGTH]) noexcept { MD5_Final(out, &ctx_); }

private:
    MD5_CTX ctx_{};
};

class Sha1 {
public:
    Sha1() noexcept { SHA1_Init(&ctx_); }
    ~Sha1() { OPENSSL_cleanse(&ctx_, sizeof ctx_); }
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    void update(const void* data, std::size_t size) noexcept { SHA1_Update(&ctx_, data, size); }
    void finish(std::uint8_t out[SHA_DIGEST_LENGTH]) noexcept { SHA1_Final(out, &ctx_); }

private:
    SHA_CTX ctx_{};
};

inline void ripemd160(const void* data, std::size_t size, std::uint8_t out[RIPEMD160_DIGEST_LENGTH]) noexcept {
    RIPEMD160(static_cast<const unsigned char*>(data), size, out);
}

}  // namespace tess::legacy

#pragma GCC diagnostic pop
