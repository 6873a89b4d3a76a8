/*
 * Allocates secrets as whole anonymous pages, kept out of core dumps where the system offers it
 * and locked where allowed, and wipes them before unmapping; SecretString keeps its NUL-terminated
 * text in such a block, growing by copying into a new block and freeing the old one through
 * freeSecret so no copy stays behind.
 */
#include "platform/secret.h"

#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace tess {

namespace {

std::size_t pageRounded(std::size_t size) {
    static const std::size_t page = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<std::size_t>(value) : std::size_t{4096};
    }();
    // With 4096-byte pages, 0 and 1 both give 4096 and 5000 gives 8192, so freeSecret recomputes
    // the same length allocateSecret mapped.
    return (std::max<std::size_t>(size, 1) + page - 1) / page * page;
}

}  // namespace

void secureWipe(void* data, std::size_t size) noexcept {
    // explicit_bzero is never optimised away, unlike a memset before free.
    if (data && size) ::explicit_bzero(data, size);
}

void* allocateSecret(std::size_t size) {
    const std::size_t length = pageRounded(size);
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_DONTDUMP
    (void)::madvise(memory, length, MADV_DONTDUMP);
#endif
    // Best effort: the locked-memory limit may not allow it.
    (void)::mlock(memory, length);
    return memory;
}

void freeSecret(void* data, std::size_t size) noexcept {
    if (!data) return;
    const std::size_t length = pageRounded(size);
    secureWipe(data, length);
    (void)::munlock(data, length);
    (void)::munmap(data, length);
}

bool keepSecretsOutOfCoreDumps() noexcept { return ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0; }

void SecretString::reserve(std::size_t size) {
    if (size + 1 <= capacity_) return;
    // Doubling keeps appends cheap: a full 4096-byte block asked for 4096 characters needs 4097
    // bytes and grows to 8192.
    const std::size_t capacity = pageRounded(std::max(size + 1, capacity_ * 2));
    auto* grown = static_cast<char*>(allocateSecret(capacity));
    if (data_) std::copy_n(data_, size_, grown);
    grown[size_] = '\0';
    freeSecret(data_, capacity_);
    data_ = grown;
    capacity_ = capacity;
}

void SecretString::assign(std::string_view text) {
    // Text inside the current block must not be wiped by clear() before it is copied, so it is
    // moved down in place and the tail past it wiped.
    if (data_ != nullptr && text.data() >= data_ && text.data() < data_ + size_) {  // a part of itself
        std::memmove(data_, text.data(), text.size());
        secureWipe(data_ + text.size(), size_ - text.size());
        size_ = text.size();
        data_[size_] = '\0';
        return;
    }
    clear();
    if (text.empty()) return;
    reserve(text.size());
    std::copy_n(text.data(), text.size(), data_);
    size_ = text.size();
    data_[size_] = '\0';
}

void SecretString::push_back(char c) {
    reserve(size_ + 1);
    data_[size_++] = c;
    data_[size_] = '\0';
}

void SecretString::pop_back() noexcept {
    if (size_ == 0) return;
    data_[--size_] = '\0';
}

void SecretString::clear() noexcept {
    if (data_) secureWipe(data_, size_);
    size_ = 0;
}

void SecretString::release() noexcept {
    freeSecret(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

// The caller's own block must already be released, as the move assignment does; the source is left
// empty.
void SecretString::take(SecretString& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

}  // namespace tess
