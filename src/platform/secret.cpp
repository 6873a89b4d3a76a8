#include "platform/secret.h"

#include <string.h>

namespace tess {

void secureWipe(void* data, std::size_t size) noexcept {
    // explicit_bzero is never optimised away, unlike a memset before free.
    if (data && size) ::explicit_bzero(data, size);
}

}  // namespace tess
