#pragma once
// Where passwords and lock keys come from: a file named on the command line
// (scripts) or the terminal with echo off. Never from an argument, which any
// user could read in the process list.
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret.h"

namespace tess::cli {

bool stdinIsTerminal();

// The file's first line without its line end ("\n" or "\r\n"); nullopt when the
// file cannot be read.
std::optional<SecretString> readFirstLine(const std::string& path);

// Writes the prompt to standard error and reads one line from the terminal on
// standard input with echo off; nullopt at end of input.
std::optional<SecretString> readHiddenLine(std::string_view prompt);

}  // namespace tess::cli
