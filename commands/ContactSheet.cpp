#include "commands/ContactSheet.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace filmsim::cli {

namespace {

constexpr int kGutter = 8;
constexpr int kLineHeight = 14;
constexpr double kFontSize = 11.0;

// Copies `frame` at half size (each output pixel the rounded mean of 2 x 2)
// into the cairo surface at (x0, y0).
void drawHalf(const Frame& frame, unsigned char* surface, int stride, int x0, int y0)
{
    const uint32_t w = frame.width / 2;
    const uint32_t h = frame.height / 2;
    const size_t rb = frame.rowBytes();
    for (uint32_t y = 0; y < h; ++y) {
        const unsigned char* r0 = frame.data.get() + (2 * y) * rb;
        const unsigned char* r1 = r0 + rb;
        auto* dst = reinterpret_cast<uint32_t*>(surface + static_cast<size_t>(y0 + static_cast<int>(y)) * static_cast<size_t>(stride)) + x0;
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t c[3];
            for (int k = 0; k < 3; ++k) {
                const uint32_t sum = r0[8 * x + k] + r0[8 * x + 4 + k] + r1[8 * x + k] + r1[8 * x + 4 + k];
                c[k] = (sum + 2) / 4;
            }
            dst[x] = 0xff000000u | (c[0] << 16) | (c[1] << 8) | c[2];
        }
    }
}

}  // namespace

Frame makeContactSheet(const std::vector<SheetTile>& tiles, int columns)
{
    if (tiles.empty() || columns < 1)
        return Frame{};
    size_t lines = 0;
    for (const SheetTile& t : tiles)
        lines = std::max(lines, t.caption.size());
    const int tileW = static_cast<int>(tiles[0].frame->width / 2);
    const int tileH = static_cast<int>(tiles[0].frame->height / 2);
    const int cellH = tileH + static_cast<int>(lines) * kLineHeight + 6;
    const int cols = std::min(columns, static_cast<int>(tiles.size()));
    const int rows = (static_cast<int>(tiles.size()) + cols - 1) / cols;
    const int width = kGutter + cols * (tileW + kGutter);
    const int height = kGutter + rows * (cellH + kGutter);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    cairo_paint(cr);
    cairo_surface_flush(surface);
    unsigned char* pixels = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int x0 = kGutter + static_cast<int>(i % static_cast<size_t>(cols)) * (tileW + kGutter);
        const int y0 = kGutter + static_cast<int>(i / static_cast<size_t>(cols)) * (cellH + kGutter);
        drawHalf(*tiles[i].frame, pixels, stride, x0, y0);
    }
    cairo_surface_mark_dirty(surface);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const int x0 = kGutter + static_cast<int>(i % static_cast<size_t>(cols)) * (tileW + kGutter);
        const int y0 = kGutter + static_cast<int>(i / static_cast<size_t>(cols)) * (cellH + kGutter);
        for (size_t l = 0; l < tiles[i].caption.size(); ++l) {
            cairo_move_to(cr, x0 + 2, y0 + tileH + kLineHeight * static_cast<int>(l + 1));
            cairo_show_text(cr, tiles[i].caption[l].c_str());
        }
    }
    cairo_surface_flush(surface);

    Frame sheet;
    sheet.width = static_cast<uint32_t>(width);
    sheet.height = static_cast<uint32_t>(height);
    sheet.channels = 3;
    sheet.depth = Depth::U8;
    sheet.data.reset(new unsigned char[sheet.rowBytes() * sheet.height]);
    for (int y = 0; y < height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(pixels + static_cast<size_t>(y) * static_cast<size_t>(stride));
        unsigned char* dst = sheet.data.get() + static_cast<size_t>(y) * sheet.rowBytes();
        for (int x = 0; x < width; ++x) {
            dst[4 * x] = static_cast<unsigned char>(src[x] >> 16);
            dst[4 * x + 1] = static_cast<unsigned char>(src[x] >> 8);
            dst[4 * x + 2] = static_cast<unsigned char>(src[x]);
            dst[4 * x + 3] = 255;
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return sheet;
}

}  // namespace filmsim::cli
