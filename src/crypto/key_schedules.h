#pragma once
// The OpenSSL key schedules a KeySet holds; shared by the key set-up and the
// member streams.
#include "crypto/keys.h"
#include "crypto/openssl_legacy.h"

namespace tess {

struct KeySet::Impl {
    BF_KEY blowfish{};
    std::uint8_t desKey[8]{};
    DES_key_schedule des{};
    CAST_KEY cast{};
    BF_KEY lock{};
};

}  // namespace tess
