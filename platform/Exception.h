// SPDX-License-Identifier: MIT
// The one kind of failure the platform layer raises. The message is the text a user sees in the
// standard error box (which adds the closing full stop), so it is exact and has no full stop of its own.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

class EPlatformError : public std::runtime_error {
public:
    explicit EPlatformError(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// What to tell the user of any failure: the platform's message, "Out of memory" for a failed
// allocation, the text any other standard exception carries, and UnexpectedFailureMessage for
// anything else. Never empty.
std::string FailureMessage(std::exception_ptr failure);

inline const char* const UnexpectedFailureMessage = "An unexpected error occurred";
