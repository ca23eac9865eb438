// SPDX-License-Identifier: MIT
// The checks that a survey's rows are the rows it wrote: each row of the resume file carries its CRC-32
// as an extra last field (dropped from the finished CSV), and a finished CSV's SHA-256 is in its sidecar.
// They catch a row changed on the disk or by hand, not one forged with the checksum made anew.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// CRC-32 (the polynomial of zlib and PNG) of `bytes`, as 8 lowercase hex digits.
std::string RowChecksum(std::string_view bytes);

// A row of the resume file: the CSV row, a comma, its checksum.
std::string PartRowText(std::string_view row);

enum class TPartRowCheck {
    Good,       // `row` is the CSV row
    NoChecksum, // no checksum field: a row of a resume file written before rows carried one
    Mismatch,   // a checksum field that is not the row's
};
// Splits a line of the resume file into its CSV row and checks its checksum.
TPartRowCheck CheckPartRow(std::string_view line, std::string& row);

// SHA-256 of a finished CSV, fed a piece at a time; 64 lowercase hex digits.
class TCsvDigest {
public:
    TCsvDigest();
    ~TCsvDigest();
    TCsvDigest(const TCsvDigest&) = delete;
    TCsvDigest& operator=(const TCsvDigest&) = delete;
    void Add(std::string_view bytes);
    std::string Hex() const;

private:
    struct TState;
    std::unique_ptr<TState> state_;
};
// Whether `text` is a digest as Hex gives it.
bool IsCsvDigest(const std::string& text);
