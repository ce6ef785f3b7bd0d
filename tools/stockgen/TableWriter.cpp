#include "TableWriter.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace stockgen {

namespace {

// The span that the first and last point of every curve keep to, by group.
struct Bounds {
    double lo;
    double hi;
};
struct GroupRanges {
    Bounds firstX;
    Bounds lastX;
    Bounds firstY;
    Bounds lastY;
};
constexpr GroupRanges kColourFilms = {{-4.994, 1.943}, {0.395, 4.609}, {3.041, 4.827}, {0.078, 0.161}};
constexpr GroupRanges kMonoFilms = {{-3.946, 1.191}, {-0.386, 4.305}, {0.030, 0.601}, {0.818, 4.169}};
constexpr GroupRanges kColourPapers = {{-3.0, -2.623}, {-0.157, 0.639}, {0.078, 0.119}, {2.104, 2.745}};
constexpr GroupRanges kMonoPapers = {{-2.959, 2.369}, {-0.684, 4.104}, {0.006, 0.117}, {1.517, 2.843}};

constexpr int kMinPoints = 8;
constexpr int kMaxPoints = 30;

bool mono(const StockRow& row)
{
    return (row.flags & kMono) != 0;
}

int channelCount(const StockRow& row)
{
    return mono(row) ? 1 : 3;
}

// Rounded to four decimals, then to the nearest 32-bit float.
float stored(double v)
{
    return static_cast<float>(std::round(v * 10000.0) / 10000.0);
}

Shape channelShape(const StockRow& row, int channel)
{
    Shape shape = row.shape;
    if (mono(row) || channel == 1)
        return shape;
    const ChannelTint& tint = row.tint[channel == 0 ? 0 : 1];
    shape.speed += tint.speed;
    shape.contrast *= tint.contrast;
    shape.base += tint.base;
    shape.dmax += tint.dmax;
    return shape;
}

std::string describe(const StockRow& row, Table table)
{
    return std::string(table == Table::Films ? "film " : "paper ") + std::to_string(row.position) + " (" +
           row.maker + " " + row.name + ", " + row.process + ")";
}

void check(bool ok, const StockRow& row, Table table, int channel, const std::string& rule)
{
    if (!ok)
        throw std::runtime_error(describe(row, table) + ", channel " + std::to_string(channel) + ": " + rule);
}

// The bounds are decimals; a stored value is compared with the 32-bit floats
// nearest to them.
bool inside(float v, Bounds b)
{
    return v >= static_cast<float>(b.lo) && v <= static_cast<float>(b.hi);
}

void checkCurve(const StockRow& row, Table table, int channel, const std::vector<MeasuredPoint>& points)
{
    const int n = static_cast<int>(points.size());
    check(n == row.points[channel], row, table, channel, "point count differs from the listed one");
    check(n >= kMinPoints && n <= kMaxPoints, row, table, channel, "point count outside 8 to 30");
    const bool falling = table == Table::Films && !mono(row);
    for (int i = 1; i < n; ++i) {
        check(points[i].x > points[i - 1].x, row, table, channel, "x not strictly increasing at point " + std::to_string(i));
        const bool monotonic = falling ? points[i].y < points[i - 1].y : points[i].y > points[i - 1].y;
        check(monotonic, row, table, channel, "density not strictly monotonic at point " + std::to_string(i));
    }
    const GroupRanges& g = table == Table::Films ? (mono(row) ? kMonoFilms : kColourFilms)
                                                 : (mono(row) ? kMonoPapers : kColourPapers);
    check(inside(points.front().x, g.firstX), row, table, channel, "first x outside its group's range");
    check(inside(points.back().x, g.lastX), row, table, channel, "last x outside its group's range");
    check(inside(points.front().y, g.firstY), row, table, channel, "first density outside its group's range");
    check(inside(points.back().y, g.lastY), row, table, channel, "last density outside its group's range");
}

// Shortest decimal that reads back as the same 32-bit float, as a float
// literal; independent of the locale.
std::string literal(float v)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    std::string s(text, result.ptr);
    if (s.find('.') == std::string::npos)
        s += ".0";
    return s + "f";
}

std::string quoted(std::string_view text)
{
    std::string s = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + "\"";
}

void writeCurve(std::string& out, const std::vector<MeasuredPoint>& points)
{
    out += "{";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            out += (i % 4 == 0) ? ",\n       " : ", ";
        out += "{" + literal(points[i].x) + ", " + literal(points[i].y) + "}";
    }
    out += "}";
}

void writeTable(std::string& out, const char* name, int size, const StockRow* rows, int count, Table table)
{
    out += "_FilmSimDef ";
    out += name;
    out += "[" + std::to_string(size) + "] = {\n";
    for (int r = 0; r < count; ++r) {
        const StockRow& row = rows[r];
        if (row.position != r)
            throw std::runtime_error(describe(row, table) + ": listed at position " + std::to_string(r));
        out += "    // " + std::to_string(r) + ": " + row.maker + " " + row.name + " - " + row.process + "\n";
        out += "    {" + quoted(row.maker) + ", " + quoted(row.name) + ", " + quoted(row.process) + ", " +
               literal(row.red) + ", " + literal(row.green) + ", " + literal(row.blue) + ", " +
               std::to_string(row.flags) + "u,\n     {";
        for (int c = 0; c < 3; ++c) {
            if (c > 0)
                out += ",\n      ";
            if (c < channelCount(row)) {
                const std::vector<MeasuredPoint> points = channelPoints(row, c, table);
                checkCurve(row, table, c, points);
                writeCurve(out, points);
            } else {
                out += "{}";
            }
        }
        out += "},\n     0, nullptr, nullptr, nullptr, nullptr},\n";
    }
    out += "    {},\n};\n";
}

}  // namespace

std::vector<MeasuredPoint> channelPoints(const StockRow& row, int channel, Table table)
{
    if (row.measured) {
        const MeasuredPoint* p = row.measured->points[channel];
        return std::vector<MeasuredPoint>(p, p + row.measured->count[channel]);
    }
    const Shape shape = channelShape(row, channel);
    const bool falling = table == Table::Films && !mono(row);
    const double gamma = table == Table::Films ? shape.contrast : gammaForIsoRange(shape, shape.contrast);
    const double shoulderEnd = table == Table::Films && mono(row) ? kFilmShoulderEnd : kSaturatedShoulderEnd;
    const CurveModel curve(shape, gamma, falling ? Direction::Falling : Direction::Rising, shoulderEnd);
    std::vector<MeasuredPoint> points;
    for (const Sample& s : curve.sample(row.points[channel]))
        points.push_back(MeasuredPoint{stored(s.x), stored(s.y)});
    return points;
}

std::string writeTables()
{
    std::string out =
        "// Built-in stock tables: 85 films and 60 papers in table order, each table\n"
        "// closed by an all-zero record. The derived fields (stock ID and labels) are\n"
        "// left zero; the catalogue fills them.\n"
        "//\n"
        "// Generated by tools/stockgen from tools/stockgen/StockList.cpp; do not edit.\n"
        "// Regenerate with `cmake --build <build dir> --target regen-stocks`, or run\n"
        "// `<build dir>/tools/stockgen/stockgen catalogue/StockTables.cpp`.\n"
        "// catalogue/STOCKS.md describes the curve model and its parameters.\n"
        "#include \"catalogue/FilmSimDef.h\"\n"
        "\n"
        "// clang-format off\n";
    writeTable(out, "fsdFilms", kFilmCount + 1, kFilms, kFilmCount, Table::Films);
    out += "\n";
    writeTable(out, "fsdPapers", kPaperCount + 1, kPapers, kPaperCount, Table::Papers);
    out += "// clang-format on\n";
    return out;
}

}  // namespace stockgen
