/*
 * Wipes through OPENSSL_cleanse; a null pointer or zero size is ignored.
 */
#include "crypto/secret.h"

#include <openssl/crypto.h>

namespace tess {

void secureWipe(void* data, std::size_t size) noexcept {
    if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace tess
