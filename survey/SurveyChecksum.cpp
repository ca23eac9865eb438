// SPDX-License-Identifier: MIT
#include "SurveyChecksum.h"

#include <QCryptographicHash>

#include <zlib.h>

#include <cstdio>

namespace {

// Guards survey rows with a CRC-32 field and a finished CSV with a SHA-256 digest. PartRowText
// appends what CheckPartRow later splits off and recomputes, both through RowChecksum, so a change
// to its digits makes rows already written fail the check.
constexpr std::size_t ChecksumDigits = 8;

} // namespace

std::string RowChecksum(std::string_view bytes) {
    // A row is a few hundred bytes: one call, whatever zlib's length type.
    const unsigned long c = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                  static_cast<uInt>(bytes.size()));
    // Eight digits and the closing zero; the %08lx pads with zeros, so the length is always
    // ChecksumDigits.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lx", c);
    return hex;
}

std::string PartRowText(std::string_view row) {
    std::string line(row);
    line += ',';
    line += RowChecksum(row);
    return line;
}

TPartRowCheck CheckPartRow(std::string_view line, std::string& row) {
    // A row has 13 fields, a row with its checksum 14: the checksum is the last of 14.
    std::size_t commas = 0;
    for (const char c : line)
        commas += c == ',';
    if (commas != 13)
        return TPartRowCheck::NoChecksum;
    const std::size_t last = line.rfind(',');
    const std::string_view sum = line.substr(last + 1);
    // `row` is filled before the checksum is compared, so it is set on Mismatch too, but left as
    // it was on NoChecksum.
    row.assign(line.substr(0, last));
    if (sum.size() != ChecksumDigits || sum.find_first_not_of("0123456789abcdef") != std::string_view::npos ||
        sum != RowChecksum(row))
        return TPartRowCheck::Mismatch;
    return TPartRowCheck::Good;
}

struct TCsvDigest::TState {
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

TCsvDigest::TCsvDigest() : state_(std::make_unique<TState>()) {}
// Defaulted here, after TState is complete, because the unique_ptr has to delete it.
TCsvDigest::~TCsvDigest() = default;

void TCsvDigest::Add(std::string_view bytes) {
    state_->hash.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string TCsvDigest::Hex() const {
    return state_->hash.result().toHex().toStdString();
}

bool IsCsvDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
