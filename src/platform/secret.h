#pragma once
// Text that holds a password or key. Wiped when replaced or destroyed so that
// secrets do not linger in freed heap memory.
#include <string>
#include <string_view>

namespace tess {

void secureWipe(void* data, std::size_t size) noexcept;

class SecretString {
public:
    SecretString() = default;
    SecretString(std::string_view text) : text_(text) {}  // NOLINT: implicit on purpose
    SecretString(const char* text) : text_(text ? text : "") {}
    SecretString(const SecretString& other) : text_(other.text_) {}
    SecretString(SecretString&& other) noexcept : text_(other.text_) { other.clear(); }
    SecretString& operator=(const SecretString& other) {
        if (this != &other) assign(other.text_);
        return *this;
    }
    SecretString& operator=(SecretString&& other) noexcept {
        if (this != &other) {
            assign(other.text_);
            other.clear();
        }
        return *this;
    }
    SecretString& operator=(std::string_view text) {
        assign(text);
        return *this;
    }
    ~SecretString() { clear(); }

    void assign(std::string_view text) {
        clear();
        text_.assign(text.data(), text.size());
    }
    void clear() noexcept {
        if (!text_.empty()) secureWipe(text_.data(), text_.size());
        text_.clear();
    }
    [[nodiscard]] std::string_view view() const noexcept { return text_; }
    [[nodiscard]] const char* c_str() const noexcept { return text_.c_str(); }
    [[nodiscard]] std::size_t size() const noexcept { return text_.size(); }
    [[nodiscard]] bool empty() const noexcept { return text_.empty(); }
    friend bool operator==(const SecretString& a, const SecretString& b) { return a.text_ == b.text_; }

private:
    std::string text_;
};

}  // namespace tess
