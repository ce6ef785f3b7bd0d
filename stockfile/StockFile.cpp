#include "stockfile/StockFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace filmsim {

namespace {

// Numbers are read in long double and rounded to the single floats that the
// records hold, so a value written by stockFileText reads back to the same
// bits, and a number beyond the range of a float is still read, to be
// refused by name rather than by the parser.
using Json = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool, std::int64_t,
                                  std::uint64_t, long double>;

constexpr const char* kVersionKey = "filmsim-stocks";
// Fewest points of a curve: a single point has no density range to print with.
constexpr int kMinPoints = 2;
// Well above the grainiest film a data sheet lists (about 40 to 50).
constexpr float kMaxGrainRms = 100.0f;
// Smallest density range of a curve that a print can be made from.
constexpr float kMinDensitySpan = 0.05f;

struct Kind {
    const char* text;
    bool mono;
    bool positive;
};
constexpr Kind kKinds[] = {
    {"black-and-white negative", true, false},
    {"black-and-white positive", true, true},
    {"colour negative", false, false},
    {"colour positive", false, true},
};
constexpr const char* kChannelNames[3] = {"red", "green", "blue"};
constexpr const char* kStockKeys[] = {"catalogue", "maker", "name", "process", "kind", "sensitivity",
                                      "exposure", "curve", "curves", "grain", "notes"};

// What goes wrong inside one stock: the field and the problem, which the
// caller prefixes with the file and the stock.
struct Fault {
    std::string field;
    std::string problem;
};

std::string jsonQuoted(std::string_view s)
{
    return Json(std::string(s)).dump();
}

std::string number(float v)
{
    char buf[32];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

bool readText(const Json& obj, const char* key, bool required, std::string& out, Fault& fault)
{
    const auto it = obj.find(key);
    if (it == obj.end()) {
        if (required)
            fault = {key, "missing"};
        return !required;
    }
    if (!it->is_string()) {
        fault = {key, "must be text"};
        return false;
    }
    out = it->get<std::string>();
    if (required && out.empty()) {
        fault = {key, "is empty"};
        return false;
    }
    if (out.find('\0') != std::string::npos) {
        fault = {key, "holds a NUL character"};
        return false;
    }
    return true;
}

bool readFloat(const Json& v, float& out)
{
    if (!v.is_number())
        return false;
    const long double x = v.get<long double>();
    if (!(std::fabs(x) <= static_cast<long double>(std::numeric_limits<float>::max())))
        out = std::numeric_limits<float>::infinity();
    else
        out = static_cast<float>(x);
    return true;
}

bool readCurve(const Json& points, const std::string& field, bool positive, CurvePoint* slots, Fault& fault)
{
    if (!points.is_array()) {
        fault = {field, "must be a list of [log exposure, density] points"};
        return false;
    }
    const size_t n = points.size();
    if (n < static_cast<size_t>(kMinPoints) || n > static_cast<size_t>(kCurveSlots)) {
        fault = {field, "has " + std::to_string(n) + " points; a curve has " + std::to_string(kMinPoints) + " to " +
                            std::to_string(kCurveSlots)};
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        const std::string at = field + "[" + std::to_string(i) + "]";
        const Json& p = points[i];
        float x = 0.0f, y = 0.0f;
        if (!p.is_array() || p.size() != 2 || !readFloat(p[0], x) || !readFloat(p[1], y)) {
            fault = {at, "must be a pair of numbers [log exposure, density]"};
            return false;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            fault = {at, "is not a finite number"};
            return false;
        }
        if (!(y > 0.0f)) {
            fault = {at, "density " + number(y) + " is not above 0"};
            return false;
        }
        if (i > 0 && !(x > slots[i - 1].x)) {
            fault = {at, "log exposure " + number(x) + " does not follow " + number(slots[i - 1].x) +
                             ": exposures must rise from point to point"};
            return false;
        }
        slots[i] = CurvePoint{x, y};
    }
    // The import classifies a channel by this sum, so the check uses it too.
    float s = 0.0f;
    float lo = slots[0].y, hi = slots[0].y;
    for (size_t i = 1; i < n; ++i) {
        s = s + (slots[i].y - slots[i - 1].y);
        lo = std::min(lo, slots[i].y);
        hi = std::max(hi, slots[i].y);
    }
    if (positive && !(s < 0.0f)) {
        fault = {field, "densities must fall from the first point to the last for a positive stock"};
        return false;
    }
    if (!positive && !(s > 0.0f)) {
        fault = {field, "densities must rise from the first point to the last for a negative stock"};
        return false;
    }
    if (hi - lo < kMinDensitySpan) {
        fault = {field, "spans only " + number(hi - lo) + " in density; a curve needs at least " +
                            number(kMinDensitySpan)};
        return false;
    }
    return true;
}

bool readStock(const Json& s, StockFileEntry& e, Fault& fault)
{
    if (!s.is_object()) {
        fault = {"", "must be an object"};
        return false;
    }
    for (const auto& item : s.items()) {
        if (std::find_if(std::begin(kStockKeys), std::end(kStockKeys),
                         [&](const char* k) { return item.key() == k; }) == std::end(kStockKeys)) {
            fault = {item.key(), "is not a field of a stock"};
            return false;
        }
    }
    std::string catalogue, kindText, exposure = "log10";
    if (!readText(s, "catalogue", true, catalogue, fault))
        return false;
    if (catalogue != "film" && catalogue != "paper") {
        fault = {"catalogue", jsonQuoted(catalogue) + " is neither \"film\" nor \"paper\""};
        return false;
    }
    e.kind = catalogue == "film" ? StockKind::Film : StockKind::Paper;
    if (!readText(s, "maker", true, e.data.maker, fault) || !readText(s, "name", true, e.data.name, fault) ||
        !readText(s, "process", true, e.data.process, fault))
        return false;
    std::string notes;
    if (!readText(s, "notes", false, notes, fault))
        return false;
    if (const auto g = s.find("grain"); g != s.end()) {
        if (!g->is_object()) {
            fault = {"grain", "must be an object"};
            return false;
        }
        if (const auto rms = g->find("rms"); rms != g->end()) {
            float v = 0.0f;
            if (!readFloat(*rms, v) || !std::isfinite(v)) {
                fault = {"grain.rms", "is not a finite number"};
                return false;
            }
            if (!(v > 0.0f && v <= kMaxGrainRms)) {
                fault = {"grain.rms", "is " + number(v) + "; a diffuse RMS granularity is above 0 and at most " +
                                          number(kMaxGrainRms)};
                return false;
            }
            e.data.grainRms = v;
        }
    }

    if (!readText(s, "kind", true, kindText, fault))
        return false;
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (kindText == k.text)
            kind = &k;
    }
    if (kind == nullptr) {
        fault = {"kind", jsonQuoted(kindText) +
                             " is not a known kind (\"black-and-white negative\", \"black-and-white positive\", "
                             "\"colour negative\", \"colour positive\")"};
        return false;
    }

    const auto sens = s.find("sensitivity");
    if (sens == s.end()) {
        fault = {"sensitivity", "missing"};
        return false;
    }
    if (!sens->is_array() || sens->size() != 3) {
        fault = {"sensitivity", "must be three numbers: red, green, blue"};
        return false;
    }
    for (size_t c = 0; c < 3; ++c) {
        float v = 0.0f;
        const std::string at = "sensitivity[" + std::to_string(c) + "]";
        if (!readFloat((*sens)[c], v)) {
            fault = {at, "must be a number"};
            return false;
        }
        if (!std::isfinite(v)) {
            fault = {at, "is not a finite number"};
            return false;
        }
        // A film's sensitivities give its filtration, a logarithm; a paper's are not used.
        if (e.kind == StockKind::Film ? !(v > 0.0f) : !(v >= 0.0f)) {
            fault = {at, e.kind == StockKind::Film ? "must be above 0 for a film" : "must not be negative"};
            return false;
        }
        e.data.sens[c] = v;
    }

    if (!readText(s, "exposure", false, exposure, fault))
        return false;
    if (exposure != "log10" && exposure != "stops") {
        fault = {"exposure", jsonQuoted(exposure) + " is neither \"log10\" nor \"stops\""};
        return false;
    }
    e.data.flags = (kind->mono ? kFlagMono : 0u) | (exposure == "stops" ? kFlagStops : 0u);

    std::memset(e.data.curves, 0, sizeof e.data.curves);
    if (kind->mono) {
        if (s.contains("curves")) {
            fault = {"curves", "a black-and-white stock has one \"curve\", not \"curves\""};
            return false;
        }
        const auto c = s.find("curve");
        if (c == s.end()) {
            fault = {"curve", "missing"};
            return false;
        }
        return readCurve(*c, "curve", kind->positive, e.data.curves[0], fault);
    }
    if (s.contains("curve")) {
        fault = {"curve", "a colour stock has three \"curves\" (red, green, blue), not one \"curve\""};
        return false;
    }
    const auto cs = s.find("curves");
    if (cs == s.end()) {
        fault = {"curves", "missing"};
        return false;
    }
    if (!cs->is_object()) {
        fault = {"curves", "must be an object with \"red\", \"green\" and \"blue\""};
        return false;
    }
    for (const auto& item : cs->items()) {
        if (item.key() != "red" && item.key() != "green" && item.key() != "blue") {
            fault = {"curves." + item.key(), "is not a channel (red, green, blue)"};
            return false;
        }
    }
    for (int c = 0; c < 3; ++c) {
        const std::string field = std::string("curves.") + kChannelNames[c];
        const auto it = cs->find(kChannelNames[c]);
        if (it == cs->end()) {
            fault = {field, "missing"};
            return false;
        }
        if (!readCurve(*it, field, kind->positive, e.data.curves[c], fault))
            return false;
    }
    return true;
}

std::string stockPrefix(const std::string& fileName, size_t index, const Json& s)
{
    std::string p = fileName + ": stock " + std::to_string(index + 1);
    if (s.is_object()) {
        const auto name = s.find("name");
        if (name != s.end() && name->is_string())
            p += " (" + jsonQuoted(name->get<std::string>()) + ")";
    }
    return p;
}

std::string curveText(const CurvePoint* slots, const char* indent)
{
    std::string o = "[\n";
    for (int i = 0; i < kCurveSlots && slots[i].y > 0.0f; ++i) {
        if (i > 0)
            o += ",\n";
        o += std::string(indent) + "  [" + number(slots[i].x) + ", " + number(slots[i].y) + "]";
    }
    return o + "\n" + indent + "]";
}

}  // namespace

std::string parseStockFile(std::string_view text, const std::string& fileName, std::vector<StockFileEntry>& out)
{
    out.clear();
    Json doc;
    try {
        doc = Json::parse(text.begin(), text.end());
    } catch (const Json::out_of_range& e) {
        std::string what = e.what();
        if (const size_t at = what.find("] "); at != std::string::npos)
            what = what.substr(at + 2);
        return fileName + ": a number is out of range: " + what;
    } catch (const Json::parse_error& e) {
        std::string what = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
        if (const size_t at = what.find("] "); at != std::string::npos)
            what = what.substr(at + 2);
        return fileName + ": not valid JSON: " + what;
    }
    if (!doc.is_object())
        return fileName + ": not a stock file: the file must hold one JSON object";
    const auto version = doc.find(kVersionKey);
    if (version == doc.end())
        return fileName + ": not a stock file: no \"" + kVersionKey + "\" version field";
    if (!version->is_number_integer() || version->get<int64_t>() != kStockFileVersion)
        return fileName + ": \"" + kVersionKey + "\": version " + version->dump() + " is not known (this filmsim reads version " +
               std::to_string(kStockFileVersion) + ")";
    for (const auto& item : doc.items()) {
        if (item.key() != kVersionKey && item.key() != "stocks" && item.key() != "stock")
            return fileName + ": \"" + item.key() + "\" is not a field of a stock file (\"" + kVersionKey +
                   "\", \"stock\" or \"stocks\")";
    }
    std::vector<const Json*> stocks;
    const auto one = doc.find("stock");
    const auto many = doc.find("stocks");
    if ((one == doc.end()) == (many == doc.end()))
        return fileName + ": give either \"stock\" (one stock) or \"stocks\" (a list of them)";
    if (one != doc.end()) {
        stocks.push_back(&*one);
    } else {
        if (!many->is_array() || many->empty())
            return fileName + ": \"stocks\" must be a list of one or more stocks";
        for (const Json& s : *many)
            stocks.push_back(&s);
    }
    std::vector<StockFileEntry> entries;
    for (size_t i = 0; i < stocks.size(); ++i) {
        StockFileEntry e;
        Fault fault;
        if (!readStock(*stocks[i], e, fault)) {
            std::string msg = stockPrefix(fileName, i, *stocks[i]) + ": ";
            if (!fault.field.empty())
                msg += fault.field + ": ";
            return msg + fault.problem;
        }
        entries.push_back(std::move(e));
    }
    out = std::move(entries);
    return {};
}

std::string stockFileText(StockKind kind, const _FilmSimDef& r)
{
    const bool mono = (r.nFlags & kFlagMono) != 0;
    float s = 0.0f;
    for (int i = 1; i < kCurveSlots && r.Curve[0][i].y > 0.0f; ++i)
        s = s + (r.Curve[0][i].y - r.Curve[0][i - 1].y);
    const bool positive = s < 0.0f;
    std::string kindText = std::string(mono ? "black-and-white " : "colour ") + (positive ? "positive" : "negative");
    std::string o = "{\n  \"" + std::string(kVersionKey) + "\": " + std::to_string(kStockFileVersion) + ",\n";
    o += "  \"stocks\": [\n    {\n";
    o += "      \"catalogue\": " + jsonQuoted(kind == StockKind::Film ? "film" : "paper") + ",\n";
    o += "      \"maker\": " + jsonQuoted(r.pszMaker) + ",\n";
    o += "      \"name\": " + jsonQuoted(r.pszName) + ",\n";
    o += "      \"process\": " + jsonQuoted(r.pszProcess) + ",\n";
    o += "      \"kind\": " + jsonQuoted(kindText) + ",\n";
    o += "      \"sensitivity\": [" + number(r.fRedSens) + ", " + number(r.fGreenSens) + ", " + number(r.fBlueSens) +
         "],\n";
    o += "      \"exposure\": " + jsonQuoted((r.nFlags & kFlagStops) != 0 ? "stops" : "log10") + ",\n";
    if (mono) {
        o += "      \"curve\": " + curveText(r.Curve[0], "      ") + "\n";
    } else {
        o += "      \"curves\": {\n";
        for (int c = 0; c < 3; ++c)
            o += std::string("        \"") + kChannelNames[c] + "\": " + curveText(r.Curve[c], "        ") +
                 (c < 2 ? ",\n" : "\n");
        o += "      }\n";
    }
    o += "    }\n  ]\n}\n";
    return o;
}

// A file's identity for "loaded already": its canonical path when it exists.
std::string identityOf(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::canonical(path, ec);
    return ec ? path : p.string();
}

bool loadedAlready(const std::string& id)
{
    for (StockKind kind : {StockKind::Film, StockKind::Paper}) {
        for (int i = builtInCount(kind); i < stockCount(kind); ++i) {
            if (stockOrigin(kind, i) == id)
                return true;
        }
    }
    return false;
}

std::string loadStockFile(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return path + ": is a folder, not a stock file";
    const std::string id = identityOf(path);
    if (loadedAlready(id))
        return {};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return path + ": cannot be read: " + std::generic_category().message(errno);
    // Stock files are small; anything past a few megabytes is not one.
    constexpr std::streamsize kMaxBytes = 16 << 20;
    std::string text(static_cast<size_t>(kMaxBytes) + 1, '\0');
    in.read(text.data(), kMaxBytes + 1);
    if (in.bad())
        return path + ": cannot be read";
    text.resize(static_cast<size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kMaxBytes)
        return path + ": too large for a stock file (more than 16 MiB)";

    std::vector<StockFileEntry> entries;
    if (std::string err = parseStockFile(text, path, entries); !err.empty())
        return err;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (std::string err = addExtraStock(entries[i].kind, entries[i].data, id); !err.empty())
            return path + ": stock " + std::to_string(i + 1) + " (" + jsonQuoted(entries[i].data.name) + "): " + err;
    }
    return {};
}

std::vector<std::string> stockSearchFolders(const std::string& dataFolder)
{
    std::vector<std::string> folders;
    if (const char* env = std::getenv("FILMSIM_STOCK_PATH"); env != nullptr) {
        std::string_view rest(env);
        while (true) {
            const size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty())
                folders.emplace_back(entry);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    std::error_code ec;
    if (!dataFolder.empty() && std::filesystem::is_directory(dataFolder, ec))
        folders.push_back(dataFolder);
    return folders;
}

std::string stockFilesIn(const std::string& folder, std::vector<std::string>& files)
{
    files.clear();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return "FILMSIM_STOCK_PATH: " + folder + " is not a folder";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".json" && !it->is_directory(ec))
            files.push_back(it->path().string());
    }
    if (ec)
        return folder + ": cannot be listed: " + ec.message();
    std::sort(files.begin(), files.end());
    return {};
}

std::string loadStocks(const std::vector<std::string>& files, const std::string& dataFolder)
{
    for (const std::string& f : files) {
        if (std::string err = loadStockFile(f); !err.empty())
            return err;
    }
    for (const std::string& folder : stockSearchFolders(dataFolder)) {
        std::vector<std::string> names;
        if (std::string err = stockFilesIn(folder, names); !err.empty())
            return err;
        for (const std::string& f : names) {
            if (std::string err = loadStockFile(f); !err.empty())
                return err;
        }
    }
    return {};
}

std::string installedStockFolder()
{
#ifdef FILMSIM_STOCK_DIR
    return FILMSIM_STOCK_DIR;
#else
    return {};
#endif
}

}  // namespace filmsim
