// Turns the stock list into the C++ source of the two built-in tables.
#pragma once

#include <string>
#include <vector>

#include "StockList.h"

namespace stockgen {

/// The two tables of the stock list.
enum class Table { Films, Papers };

/// The stored points of one channel (0 red, 1 green, 2 blue; 0 for a
/// monochrome stock) of a row: its measured points, or the model's curve
/// sampled at the row's point count with x and y rounded to four decimals.
std::vector<MeasuredPoint> channelPoints(const StockRow& row, int channel, Table table);

/// The complete source of catalogue/StockTables.cpp. Every curve is checked
/// first (point count, strictly increasing x, density strictly rising, or
/// falling for colour films, ends inside the ranges of its group); throws
/// std::runtime_error naming the stock and the rule when one fails.
std::string writeTables();

}  // namespace stockgen
