#include "app/StockFiles.h"

#include <filesystem>
#include <system_error>

#include "stockfile/StockFile.h"

namespace filmsim::cli {

std::string shippedStockFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = exe.parent_path().parent_path() / "share" / "filmsim" / "stocks";
        if (std::filesystem::is_directory(beside, ec))
            return beside.string();
    }
    return installedStockFolder();
}

std::string loadStockFiles(const std::vector<std::string>& files)
{
    // The search path once per process; files named later one by one.
    static bool searched = false;
    if (!searched) {
        searched = true;
        return loadStocks(files, shippedStockFolder());
    }
    for (const std::string& f : files) {
        if (std::string err = loadStockFile(f); !err.empty())
            return err;
    }
    return {};
}

}  // namespace filmsim::cli
