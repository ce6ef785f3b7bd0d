// Stock files: films and papers described in JSON, read into the catalogue
// after the built-in stocks, and any stock of the catalogue written back in
// the same format. The format is described in stocks/README.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ExtraStocks.h"

namespace filmsim {

/// The version of the format that this code reads and writes.
constexpr int kStockFileVersion = 1;

/// One stock as a stock file holds it.
struct StockFileEntry {
    StockKind kind = StockKind::Film;
    StockData data;
};

/// Parses the text of a stock file. On success fills `out` (in file order)
/// and returns ""; otherwise returns one line that starts with `fileName` and
/// names the stock (its position and name) and the field at fault.
std::string parseStockFile(std::string_view text, const std::string& fileName, std::vector<StockFileEntry>& out);

/// The stock file text of one stock: its fields 1 to 8 as they are stored
/// (curves in stops stay in stops), so that reading it back gives the same
/// record, the same stock ID and the same labels.
std::string stockFileText(StockKind kind, const _FilmSimDef& record);

/// Reads and parses one file, then adds its stocks to the catalogue, each
/// with the file's canonical path as its origin; a file whose stocks are in
/// the catalogue already is not read again. A file
/// that cannot be read, a bad record or a stock ID already taken is one line
/// naming the file (and stock and field); the stocks before it stay added.
std::string loadStockFile(const std::string& path);

/// The folders searched after the files given by name: the entries of
/// FILMSIM_STOCK_PATH (separated by ':'), then `dataFolder` when it exists.
std::vector<std::string> stockSearchFolders(const std::string& dataFolder);

/// The *.json files of `folder`, in name order. Returns "" or one line saying
/// why the folder cannot be listed.
std::string stockFilesIn(const std::string& folder, std::vector<std::string>& files);

/// Loads `files` in order, then every stock file of each folder of
/// stockSearchFolders(dataFolder), each folder's files in name order. The
/// first failure stops it and is returned as one line; "" on success.
std::string loadStocks(const std::vector<std::string>& files, const std::string& dataFolder);

/// The installed folder of the shipped stock files, as the build set it.
std::string installedStockFolder();

}  // namespace filmsim
