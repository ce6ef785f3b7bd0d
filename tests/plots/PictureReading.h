// Reading the pictures back in the plot tests: the polylines and text lines
// of an SVG document, and the pixels of a PNG.
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

struct SvgPoint {
    double x, y;
};

/// One stroked path of an SVG: its style text and, for paths of straight
/// segments only, its vertices in picture coordinates.
struct SvgPath {
    std::string style;
    std::vector<SvgPoint> points;
    bool straight = true;
};

inline std::vector<SvgPath> svgPaths(const std::string& svg)
{
    std::vector<SvgPath> out;
    static const std::regex pathRe("<path style=\"([^\"]*)\" d=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pathRe); it != std::sregex_iterator(); ++it) {
        SvgPath p;
        p.style = (*it)[1];
        const std::string d = (*it)[2];
        size_t i = 0;
        while (i < d.size()) {
            const char c = d[i];
            if (c == 'M' || c == 'L') {
                char* end = nullptr;
                const double x = std::strtod(d.c_str() + i + 1, &end);
                const double y = std::strtod(end, &end);
                p.points.push_back({x, y});
                i = static_cast<size_t>(end - d.c_str());
            } else {
                if (c == 'C' || c == 'Q' || c == 'A')
                    p.straight = false;
                ++i;
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

/// The longest straight stroked path whose style contains every one of `parts`
/// and none of `without`.
inline SvgPath longestPath(const std::string& svg, const std::vector<std::string>& parts,
                           const std::vector<std::string>& without = {})
{
    SvgPath best;
    for (const SvgPath& p : svgPaths(svg)) {
        bool ok = p.straight && p.style.find("fill:none") != std::string::npos;
        for (const std::string& s : parts)
            ok = ok && p.style.find(s) != std::string::npos;
        for (const std::string& s : without)
            ok = ok && p.style.find(s) == std::string::npos;
        if (ok && p.points.size() > best.points.size())
            best = p;
    }
    return best;
}

/// Distance from (x, y) to the polyline.
inline double distanceTo(const std::vector<SvgPoint>& line, double x, double y)
{
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < line.size(); ++i) {
        const double ax = line[i - 1].x, ay = line[i - 1].y, bx = line[i].x, by = line[i].y;
        const double dx = bx - ax, dy = by - ay;
        const double len = dx * dx + dy * dy;
        double t = len > 0.0 ? ((x - ax) * dx + (y - ay) * dy) / len : 0.0;
        t = std::fmax(0.0, std::fmin(1.0, t));
        best = std::fmin(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
    }
    return best;
}

/// The text lines of an SVG's text elements, entities decoded.
inline std::vector<std::string> svgTexts(const std::string& svg)
{
    std::vector<std::string> out;
    static const std::regex textRe("<text [^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), textRe); it != std::sregex_iterator(); ++it) {
        std::string s = (*it)[1];
        for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"},
                                        {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
            for (size_t at = s.find(entity); at != std::string::npos; at = s.find(entity, at + c.size()))
                s.replace(at, entity.size(), c);
        }
        out.push_back(s);
    }
    return out;
}

/// Baseline position of the first text element whose text is exactly `text`;
/// false when there is none.
inline bool svgTextAt(const std::string& svg, const std::string& text, double& x, double& y)
{
    static const std::regex textRe("<text x=\"([^\"]*)\" y=\"([^\"]*)\"[^>]*>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), textRe); it != std::sregex_iterator(); ++it) {
        if ((*it)[3] == text) {
            x = std::stod((*it)[1]);
            y = std::stod((*it)[2]);
            return true;
        }
    }
    return false;
}

/// A decoded PNG, pixels as 8-bit R, G, B (over an opaque ground).
struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    bool valid() const { return width > 0; }
    int red(int x, int y) const { return static_cast<int>((at(x, y) >> 16) & 255); }
    int green(int x, int y) const { return static_cast<int>((at(x, y) >> 8) & 255); }
    int blue(int x, int y) const { return static_cast<int>(at(x, y) & 255); }
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

inline PngImage decodePng(const std::string& bytes)
{
    struct Reader {
        const std::string* s;
        size_t pos;
    } reader{&bytes, 0};
    auto read = [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* r = static_cast<Reader*>(closure);
        if (r->pos + length > r->s->size())
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->s->data() + r->pos, length);
        r->pos += length;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read, &reader);
    PngImage img;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        img.width = cairo_image_surface_get_width(s);
        img.height = cairo_image_surface_get_height(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        img.argb.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height));
        for (int y = 0; y < img.height; ++y)
            std::memcpy(img.argb.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width),
                        data + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(img.width) * 4);
    }
    cairo_surface_destroy(s);
    return img;
}

/// True when some pixel within `radius` of (x, y) is within `tolerance` of the
/// colour (r, g, b) in every component.
inline bool colourNear(const PngImage& img, double x, double y, int r, int g, int b, int tolerance, int radius = 1)
{
    const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
    for (int yy = cy - radius; yy <= cy + radius; ++yy) {
        for (int xx = cx - radius; xx <= cx + radius; ++xx) {
            if (xx < 0 || yy < 0 || xx >= img.width || yy >= img.height)
                continue;
            if (std::abs(img.red(xx, yy) - r) <= tolerance && std::abs(img.green(xx, yy) - g) <= tolerance &&
                std::abs(img.blue(xx, yy) - b) <= tolerance)
                return true;
        }
    }
    return false;
}
