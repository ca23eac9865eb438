// SPDX-License-Identifier: MIT
#include "ShellWord.h"

// Quotes a word for a POSIX shell; an inner single quote closes the string, adds an escaped quote
// and reopens it, and an empty word becomes ''.
std::string ShellWord(const std::string& word) {
    if (!word.empty() &&
        word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._/+-@%=,:") ==
            std::string::npos)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
