// SPDX-License-Identifier: MIT
// The runner's exit statuses and which failure gives which, for the run and every subcommand alike:
// 0 on success, 1 when a file cannot be read or written (or holds what it should not), 2 for bad usage.
#pragma once

#include <QString>

#include <exception>

constexpr int ExitSuccess = 0;
constexpr int ExitFileFailure = 1;
constexpr int ExitBadUsage = 2;

// Bad usage found while reading a command line: the message says what is wrong.
struct EUsageError {
    QString message;
};

// The exit status a failure gives: bad usage (EUsageError, the survey's ESurveyUsage) and a rule file
// that holds no rule (ERuleFileError: the user named the wrong file) 2; anything else (a file that
// cannot be read or written, no memory, a thread that cannot start) 1.
int ExitStatusOf(const std::exception_ptr& failure);
