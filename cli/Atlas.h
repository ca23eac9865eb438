// SPDX-License-Identifier: MIT
// A parameter atlas: one run per combination of the --x and --y values, each drawn as a tile of a grid
// with the axis names and values along its top and left edges. The tiles run on threads of their own,
// each with its own world, from one reset world; the picture does not depend on how many threads ran.
// A tile is the window's 200 x 200 world, or with --size a world of any size stepped in a ByteWorld.
#pragma once

#include "RunOptions.h"
#include "World.h"
#include "WorldSize.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class TProgress;

// What one tile runs with: the rule and divisors of -r and -d, the axes' values put in.
struct TTileParameters {
    RuleChoice rule;
    std::array<int, 3> divisors{};
};

// Where everything of an atlas goes. Columns are the --x values, rows the --y values; an atlas without
// one of the axes has a single column or row and no labels on that edge. Each tile is a world of
// `world` cells at the options' scale.
class TAtlasLayout {
public:
    explicit TAtlasLayout(const TRunOptions& options, WorldSize world = {});

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    int Tiles() const { return columns_ * rows_; }
    QSize Size() const;
    QRect Tile(int column, int row) const;
    TTileParameters Parameters(int column, int row) const;

    // "red = 20" for column `column`, "rule = 2" for row `row`.
    QString ColumnLabel(int column) const;
    QString RowLabel(int row) const;
    QFont Font() const { return font_; }
    int Gap() const { return gap_; }

private:
    TRunOptions options_;
    int columns_, rows_;
    int width_, height_; // a tile's pixels
    int gap_;            // between tiles, and around them
    int top_;            // the band above the tiles, with the column labels
    int left_;           // the band left of the tiles, with the row labels
    QFont font_;
};

// How the atlas starts a thread (tests make it fail); by default a std::thread.
using TThreadStart = std::function<std::thread(std::function<void()>)>;

// Runs every tile of the atlas `options` describes from `start` (a world just reset from the picture)
// for options.generations generations on `jobs` threads (at least one), counting generations on
// `progress` when given, and draws the atlas. A failure, of a tile or of starting a thread, stops the
// other threads after their tile and is thrown once every thread has ended.
QImage MakeAtlas(const TRunOptions& options, const TWorld& start, int jobs, TProgress* progress = nullptr,
                 const TThreadStart& startThread = {});
// The same for tiles of a world of `size` (--size), each started from `start`, its cells as SizedStart
// gives them, and stepped in a ByteWorld by its tile's thread alone.
QImage MakeAtlas(const TRunOptions& options, WorldSize size, const std::vector<std::uint8_t>& start, int jobs,
                 TProgress* progress = nullptr, const TThreadStart& startThread = {});

// Makes the atlas `options` asks for with `make` (a MakeAtlas) on -j threads (by default one a core),
// counting on a progress bar unless quiet, and writes it with its texts. Throws as they do.
void WriteAtlas(const TRunOptions& options, const std::function<QImage(int jobs, TProgress& progress)>& make);

// The atlas's text chunks: Software, Chromata.Generation, Chromata.Source, then the axes as
// Chromata.AtlasColumns and Chromata.AtlasRows ("red=20:200:20"), then the whole text of each rule file
// as Chromata.RuleText.FILE (the file's name without its folder).
QList<QPair<QString, QString>> AtlasTexts(const TRunOptions& options);
