#pragma once
// Errors as values. Every layer below the front ends reports a failure as an
// Error: what went wrong (code), the errno where there is one, and what it
// concerns (a path, a member key). The texts a user sees are made from it at
// the edges, so that a wrong password stays distinguishable from a damaged
// member and from an I/O failure all the way up.
#include <string>
#include <utility>
#include <variant>

namespace tess {

enum class ErrorCode {
    Io,                // reading, writing, opening, closing; `error` holds the errno
    UnexpectedEnd,     // a read met the end of the file before the bytes it expected
    WrongPassword,     // a verifier refused the password
    Damaged,           // a member failed its integrity test, a record is malformed
    Cancelled,         // the user cancelled the work
    NoCipher,          // no cipher chosen in the password record
    NoHash,            // no verifier digest chosen
    ConfigUnreadable,  // the settings file can be neither opened nor created
    Refused,           // the request cannot be carried out (Save As declined, ...)
    NoLockKey,         // scrambled names met where no lock key may be asked for
    Busy,              // another process holds what was asked for and the caller would not wait
    UnsafeDirectory,   // a working directory others could reach or plant files in; `subject` says why
};

struct Error {
    ErrorCode code = ErrorCode::Io;
    int error = 0;        // errno, 0 when none applies
    std::string subject;  // the file or member concerned
};

// A value or the Error that prevented it (std::expected is not available in
// the C++20 library this builds with).
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit on purpose
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

    [[nodiscard]] bool ok() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    [[nodiscard]] const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit on purpose

    [[nodiscard]] bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    [[nodiscard]] const Error& error() const { return error_; }

private:
    Error error_;
    bool ok_ = true;
};

inline Error ioError(int error, std::string subject = {}) { return {ErrorCode::Io, error, std::move(subject)}; }
inline Error unexpectedEnd(std::string subject = {}) { return {ErrorCode::UnexpectedEnd, 0, std::move(subject)}; }

}  // namespace tess
