// SPDX-License-Identifier: MIT
// A parameter atlas: one run per combination of the --x and --y values, each drawn as a tile of a grid
// with the axis names and values along its top and left edges. The tiles run on threads of their own,
// each with its own world, from one reset world; the picture does not depend on how many threads ran.
#pragma once

#include "RunOptions.h"
#include "World.h"

#include <QFont>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <thread>

class TProgress;

// What one tile runs with: the rule and divisors of -r and -d, the axes' values put in.
struct TTileParameters {
    RuleChoice rule;
    std::array<int, 3> divisors{};
};

// Where everything of an atlas goes. Columns are the --x values, rows the --y values; an atlas without
// one of the axes has a single column or row and no labels on that edge.
class TAtlasLayout {
public:
    explicit TAtlasLayout(const TRunOptions& options);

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
    int side_; // pixels a tile side
    int gap_;  // between tiles, and around them
    int top_;  // the band above the tiles, with the column labels
    int left_; // the band left of the tiles, with the row labels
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

// The atlas's text chunks: Software, Chromata.Generation, Chromata.Source, then the axes as
// Chromata.AtlasColumns and Chromata.AtlasRows ("red=20:200:20"), then the whole text of each rule file
// as Chromata.RuleText.FILE (the file's name without its folder).
QList<QPair<QString, QString>> AtlasTexts(const TRunOptions& options);
