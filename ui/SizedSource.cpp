// SPDX-License-Identifier: MIT
#include "SizedSource.h"

#include "SizedStart.h"
#include "WorldSizeChoice.h"

#include <QFileInfo>
#include <QImageReader>

namespace {

// The chosen size when it is another than 200 x 200 and not the picture's.
std::optional<WorldSize> ChosenOtherSize() {
    const TWorldSizeRead choice = WorldSizeChoice();
    if (choice.picture || IsDefaultWorldSize(choice))
        return std::nullopt;
    return choice.size;
}

} // namespace

bool IsWorldPng(const QString& fileName) {
    if (!QFileInfo(fileName).isFile()) // a pipe or a device is never opened to look
        return false;
    QImageReader reader(fileName);
    // Reads the header and the texts before the pixels, not the pixels.
    return reader.format() == "png" && !reader.text(QStringLiteral("Chromata.Generation")).isEmpty();
}

std::optional<TSizedCells> SizedCellsOfPicture(const QString& fileName, bool fit) {
    TSizedSource source;
    source.picture = fileName;
    source.fit = fit;
    if (IsWorldPng(fileName)) {
        source.ownSize = true;
        source.fit = false;
    } else {
        const TWorldSizeRead choice = WorldSizeChoice();
        if (IsDefaultWorldSize(choice))
            return std::nullopt;
        source.ownSize = choice.picture;
        source.size = choice.size;
    }
    TSizedCells cells;
    cells.rgb = SizedStart(source, cells.size);
    if (cells.size == WorldSize{})
        return std::nullopt;
    return cells;
}

std::optional<TSizedCells> SizedCellsOfRandom(std::uint64_t seed) {
    const std::optional<WorldSize> size = ChosenOtherSize();
    if (!size)
        return std::nullopt;
    return TSizedCells{*size, SizedRandomWorld(seed, *size)};
}

std::optional<TSizedCells> SizedCellsOfNothing() {
    const std::optional<WorldSize> size = ChosenOtherSize();
    if (!size)
        return std::nullopt;
    return TSizedCells{*size, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(CellsOf(*size)))};
}
