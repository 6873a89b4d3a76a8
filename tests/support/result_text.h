/*
 * Builds the text by switching on the error code to get its name. When the errno is nonzero, it
 * then appends a space and the errno's symbolic name from strerrorname_np.
 */
#pragma once
// A Result as one short text for tables of cases: "ok", or the error's code
// and, where there is one, the errno by name ("Io ENOSPC", "Cancelled").
#include <cstring>
#include <string>

#include "platform/result.h"

namespace tess::test {

inline std::string errorText(const Error& error) {
    std::string text;
    switch (error.code) {
        case ErrorCode::Io:
            text = "Io";
            break;
        case ErrorCode::UnexpectedEnd:
            text = "UnexpectedEnd";
            break;
        case ErrorCode::WrongPassword:
            text = "WrongPassword";
            break;
        case ErrorCode::Damaged:
            text = "Damaged";
            break;
        case ErrorCode::Cancelled:
            text = "Cancelled";
            break;
        case ErrorCode::NoCipher:
            text = "NoCipher";
            break;
        case ErrorCode::NoHash:
            text = "NoHash";
            break;
        case ErrorCode::ConfigUnreadable:
            text = "ConfigUnreadable";
            break;
        case ErrorCode::Refused:
            text = "Refused";
            break;
        case ErrorCode::NoLockKey:
            text = "NoLockKey";
            break;
        case ErrorCode::Busy:
            text = "Busy";
            break;
        case ErrorCode::UnsafeDirectory:
            text = "UnsafeDirectory";
            break;
    }
    if (error.error != 0) {
        // strerrorname_np returns null for a value it doesn't know, and that value then appears as
        // its decimal number.
        const char* name = ::strerrorname_np(error.error);
        text += ' ';
        text += name ? name : std::to_string(error.error);
    }
    return text;
}

// Works for any Result<T> that converts to bool for success and has error().
template <class T>
std::string resultText(const Result<T>& result) {
    return result ? std::string("ok") : errorText(result.error());
}

}  // namespace tess::test
