// stockgen: writes the C++ source of the built-in stock tables.
//
//   stockgen            the source on standard output
//   stockgen OUT.cpp    the source into OUT.cpp (left untouched when equal)
//
// The output is the same, byte for byte, on every run.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "TableWriter.h"

namespace {

constexpr const char* kUsage = "usage: stockgen [OUT.cpp]\n";

bool sameContent(const std::filesystem::path& path, const std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !in.bad() && old == text;
}

// Writes to a temporary file beside the target and renames it into place, so
// the target is either the old file or the complete new one.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw std::runtime_error(path.string() + " is not a regular file");
    if (sameContent(path, text))
        return;
    std::filesystem::path temp = path;
    temp += ".stockgen-tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot create " + temp.string());
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw std::runtime_error("cannot write " + temp.string());
        }
    }
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("cannot replace " + path.string() + ": " + ec.message());
    }
}

void writeStdout(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw std::runtime_error("cannot write to standard output");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string target = argc == 2 ? argv[1] : "";
    if (target == "-h" || target == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!target.empty() && target[0] == '-') {
        std::fprintf(stderr, "stockgen: unknown option %s\n%s", target.c_str(), kUsage);
        return 2;
    }
    try {
        const std::string text = stockgen::writeTables();
        if (target.empty())
            writeStdout(text);
        else
            writeFile(target, text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stockgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
