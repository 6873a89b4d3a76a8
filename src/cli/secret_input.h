#pragma once
// Where passwords and lock keys come from: a file named on the command line
// (scripts) or the terminal with echo off. Never from an argument, which any
// user could read in the process list.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace tess::cli {

bool stdinIsTerminal();

// The first line of a password or lock key file, without its line end
// ("\n" or "\r\n"). At most `maxLength` bytes are taken: a file whose first
// line is longer (a device such as /dev/zero has no line end at all) is
// refused after reading little more than that.
struct SecretLine {
    enum class Problem {
        None,
        Unreadable,  // could not be opened or read (`error`)
        TooLong,     // longer than `maxLength`
        HasNul,      // a NUL byte would end the secret there for other readers
    };
    std::optional<SecretString> text;  // set when there is no problem
    Problem problem = Problem::None;
    int error = 0;
};
SecretLine readFirstLine(const std::string& path, std::size_t maxLength);

// Writes the prompt to standard error and reads one line from the terminal on
// standard input with echo off; nullopt at end of input.
std::optional<SecretString> readHiddenLine(std::string_view prompt);

}  // namespace tess::cli
