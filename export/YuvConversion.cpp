// SPDX-License-Identifier: MIT
#include "YuvConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// One row of cells converted: the luma of each cell spread over the picture's width, each cell's
// unrounded colour differences and, at an even scale, its colour samples spread over half the width.
struct TCellRow {
    int row = -1; // the row of cells held, -1 for none
    std::vector<std::uint8_t> luma;
    std::vector<std::int32_t> cb, cr;
    std::vector<std::uint8_t> cbSamples, crSamples;
};

// Writes `count` copies of `value`: small runs, known to the compiler at the display's scale.
template <int Count> void Spread(std::uint8_t* to, std::uint8_t value, int count) {
    if constexpr (Count > 0)
        std::fill_n(to, Count, value);
    else
        std::fill_n(to, count, value);
}

// Scale: the scale when the compiler knows it, 0 otherwise.
template <int Scale> void ConvertRow(const QImage& cells, int scale, int row, TCellRow& out) {
    const int columns = cells.width();
    out.row = row;
    out.luma.resize(static_cast<std::size_t>(columns) * scale);
    out.cb.resize(columns);
    out.cr.resize(columns);
    const auto* pixels = reinterpret_cast<const QRgb*>(cells.constScanLine(row));
    for (int x = 0; x < columns; ++x) {
        const TYuvFixed c = YuvOf(qRed(pixels[x]), qGreen(pixels[x]), qBlue(pixels[x]));
        out.cb[x] = c.cb;
        out.cr[x] = c.cr;
        Spread<Scale>(&out.luma[x * scale], LumaSample(c.y), scale);
    }
    if (scale % 2 != 0)
        return;
    // Every colour sample lies within one cell: the mean of four equal pixels is the cell's own colour.
    const int half = scale / 2;
    out.cbSamples.resize(static_cast<std::size_t>(columns) * half);
    out.crSamples.resize(static_cast<std::size_t>(columns) * half);
    for (int x = 0; x < columns; ++x) {
        Spread<Scale / 2>(&out.cbSamples[x * half], ChromaSample(4 * out.cb[x]), half);
        Spread<Scale / 2>(&out.crSamples[x * half], ChromaSample(4 * out.cr[x]), half);
    }
}

void ConvertRow(const QImage& cells, int scale, int row, TCellRow& out) {
    if (scale == 4) // the display's
        ConvertRow<4>(cells, scale, row, out);
    else
        ConvertRow<0>(cells, scale, row, out);
}

} // namespace

void CellsToYuv420(const QImage& cells, int scale, const TYuvPlanes& out) {
    const int width = cells.width() * scale, height = cells.height() * scale;
    // The cells under the left and right pixel of each colour sample's two columns.
    std::vector<int> left(width / 2), right(width / 2);
    for (int i = 0; i < width / 2; ++i) {
        left[i] = 2 * i / scale;
        right[i] = (2 * i + 1) / scale;
    }
    // The two rows of cells a pair of pixel rows lies in are consecutive or the same: kept by parity,
    // each row of cells is converted once.
    TCellRow rows[2];
    auto cellRow = [&](int row) -> const TCellRow& {
        TCellRow& r = rows[row & 1];
        if (r.row != row)
            ConvertRow(cells, scale, row, r);
        return r;
    };
    for (int j = 0; j < height / 2; ++j) {
        const TCellRow& top = cellRow(2 * j / scale);
        const TCellRow& bottom = cellRow((2 * j + 1) / scale);
        std::memcpy(out.data[0] + static_cast<std::ptrdiff_t>(2 * j) * out.stride[0], top.luma.data(), width);
        std::memcpy(out.data[0] + static_cast<std::ptrdiff_t>(2 * j + 1) * out.stride[0], bottom.luma.data(),
                    width);
        std::uint8_t* cb = out.data[1] + static_cast<std::ptrdiff_t>(j) * out.stride[1];
        std::uint8_t* cr = out.data[2] + static_cast<std::ptrdiff_t>(j) * out.stride[2];
        if (scale % 2 == 0) {
            std::memcpy(cb, top.cbSamples.data(), width / 2);
            std::memcpy(cr, top.crSamples.data(), width / 2);
            continue;
        }
        for (int i = 0; i < width / 2; ++i) {
            const int a = left[i], b = right[i];
            cb[i] = ChromaSample(top.cb[a] + top.cb[b] + bottom.cb[a] + bottom.cb[b]);
            cr[i] = ChromaSample(top.cr[a] + top.cr[b] + bottom.cr[a] + bottom.cr[b]);
        }
    }
}
