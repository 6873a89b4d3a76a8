#pragma once
// Text that holds a password or key, and memory for key material. Secrets
// live in whole pages of their own that are left out of core dumps and, where
// the limit allows, kept out of swap; every byte is wiped before the memory
// goes back, also when a text grows into a larger block.
#include <cstddef>
#include <memory>
#include <new>
#include <string_view>

namespace tess {

void secureWipe(void* data, std::size_t size) noexcept;

// Zeroed memory of at least `size` bytes, page-aligned, for secrets only.
// Throws std::bad_alloc.
void* allocateSecret(std::size_t size);
// Wipes and gives back what allocateSecret(size) returned (nullptr is fine).
void freeSecret(void* data, std::size_t size) noexcept;

// Keeps this process from writing core dumps (and other processes of its
// user from reading its memory) from now on: a crash while a password is
// held must not leave it on disk. False when the system refused.
bool keepSecretsOutOfCoreDumps() noexcept;

// An object of type T in secret memory, wiped when it goes.
template <typename T>
struct SecretDeleter {
    void operator()(T* object) const noexcept {
        object->~T();
        freeSecret(object, sizeof(T));
    }
};
template <typename T>
using SecretPtr = std::unique_ptr<T, SecretDeleter<T>>;
template <typename T>
SecretPtr<T> makeSecret() {
    void* memory = allocateSecret(sizeof(T));
    return SecretPtr<T>(new (memory) T());
}

class SecretString {
public:
    SecretString() = default;
    SecretString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
    SecretString(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
    SecretString(const SecretString& other) { assign(other.view()); }
    SecretString(SecretString&& other) noexcept { take(other); }
    SecretString& operator=(const SecretString& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    SecretString& operator=(SecretString&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SecretString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~SecretString() { release(); }

    void assign(std::string_view text);
    void push_back(char c);
    // Drops the last character (wiped).
    void pop_back() noexcept;
    void clear() noexcept;
    [[nodiscard]] std::string_view view() const noexcept { return {data_ ? data_ : "", size_}; }
    [[nodiscard]] const char* c_str() const noexcept { return data_ ? data_ : ""; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    friend bool operator==(const SecretString& a, const SecretString& b) { return a.view() == b.view(); }

private:
    // Room for `size` characters and the terminating NUL; the old block is
    // wiped as it goes.
    void reserve(std::size_t size);
    void release() noexcept;
    void take(SecretString& other) noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // bytes of the block, NUL included
};

}  // namespace tess
