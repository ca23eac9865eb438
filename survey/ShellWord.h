// SPDX-License-Identifier: MIT
// A word as a POSIX shell reads it back unchanged, for the commands the survey prints to be pasted.
#pragma once

#include <string>

// `word` as it is when it holds only characters no shell treats specially, else in single quotes.
std::string ShellWord(const std::string& word);
