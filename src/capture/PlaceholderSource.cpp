/*
 * Draws a permission card with Cairo and Pango and delivers it as a single frame whenever the
 * source starts or its size changes. start() and reconfigure() update state under the lock, then
 * emit() copies what the drawing needs and posts the work to a shared queue. The queued job
 * renders without holding the source and takes a strong reference only to deliver, so a source
 * released meanwhile gets no callback.
 */
#include "capture/PlaceholderSource.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "services/PermissionSteps.hpp"

namespace norvale {

namespace {

SerialQueue& placeholderQueue() {
    // Stopped and joined at exit, before the statics its work may touch go away.
    static SerialQueue queue("app.norvale.placeholder");
    return queue;
}

struct Colour {
    double r, g, b, a;
};

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds four quarter arcs, clockwise from the top right corner. cairo_arc draws a line from the
// current point to each arc's start, which makes the straight sides; the new sub-path prevents
// such a line from an earlier point.
void roundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + side - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Centred text wrapped at word boundaries inside (x, y, width, height); lines past the bottom
// are cut off. With `oneLine` the size shrinks until the text fits the width unwrapped.
void drawText(cairo_t* cr, const std::string& text, double size, const char* weight, Colour colour, double kerning,
              double x, double y, double width, double height, bool oneLine = false) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    std::string fontName = std::string(PlaceholderRenderer::fontFamily) + " " + weight;
    PangoFontDescription* font = pango_font_description_from_string(fontName.c_str());
    // An absolute size is in device units rather than points, so the text scales with the card and
    // not with the font resolution.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    // "computer" is longer than the word the card was laid out for: on a narrow (portrait) display
    // the title would wrap into a box one line high and lose its last word. Hinting keeps sizes
    // from scaling exactly, hence a few rounds.
    pango_layout_set_text(layout, text.c_str(), -1);
    // No layout width is set yet, so this measures the unwrapped text. The factor 0.99 leaves a
    // small margin: text 1000 wide in a box of 840 is scaled by 0.8316, taking a size of 50 to
    // about 41.6.
    for (int round = 0; oneLine && round < 4; ++round) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double natural = double(logical.width) / PANGO_SCALE;
        if (natural <= width) break;
        const double scale = 0.99 * width / natural;
        size *= scale;
        kerning *= scale;
        pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
        // The layout keeps its own copy of the description, so a changed size has no effect until
        // it is set again.
        pango_layout_set_font_description(layout, font);
    }
    pango_font_description_free(font);
    if (kerning != 0) {
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes ownership of the attribute, and the layout takes its own reference to the
        // list, so only our list reference is dropped afterwards.
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(int(std::lround(kerning * PANGO_SCALE))));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    // Save and restore confine the clip to this text; without them later drawing would be cut to
    // the same box.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, width, height);
    cairo_clip(cr);
    setColour(cr, colour);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
}

void drawCard(cairo_t* cr, double W, double H, const std::string& displayName) {
    // One unit is a hundredth of the shorter side, so the card keeps its proportions in either
    // orientation: on 1920 x 1080 it is 10.8 pixels and the tile's side is 194.4.
    const double u = std::min(W, H) / 100;

    setColour(cr, {0.055, 0.051, 0.047, 1});
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_fill(cr);

    const double cx = 0.5 * W, cy = 0.38 * H;
    // The glow reaches 0.55 of the longer side, 1056 pixels on 1920 x 1080, and fades to zero
    // alpha there, so no edge shows where the pattern ends.
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 0.55 * std::max(W, H));
    cairo_pattern_add_color_stop_rgba(glow, 0, 1.0, 0.42, 0.24, 0.35);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1.0, 0.71, 0.28, 0.0);
    cairo_pattern_set_extend(glow, CAIRO_EXTEND_NONE);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);

    const double side = 18 * u, left = cx - 9 * u, top = cy - 9 * u;
    cairo_save(cr);
    roundedSquare(cr, left, top, side, 4.2 * u);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Painting fills the whole clip region, so the rounded square has to be the clip before the
    // gradient is painted. The restore below lifts it for the ring, arrow and text.
    cairo_clip(cr);
    cairo_pattern_t* tile = cairo_pattern_create_linear(left, top, left + side, top + side);
    cairo_pattern_add_color_stop_rgba(tile, 0, 1.0, 0.29, 0.14, 1);
    cairo_pattern_add_color_stop_rgba(tile, 0.55, 1.0, 0.48, 0.23, 1);
    cairo_pattern_add_color_stop_rgba(tile, 1, 1.0, 0.71, 0.28, 1);
    cairo_set_source(cr, tile);
    cairo_paint(cr);
    cairo_pattern_destroy(tile);
    cairo_restore(cr);

    // This point is both the centre of the ring and the tip of the arrow, so moving it moves the
    // two together.
    const double px = left + 7 * u, py = top + 5.5 * u;
    setColour(cr, {1, 1, 1, 0.55});
    cairo_set_line_width(cr, 1.3 * u);
    cairo_new_path(cr);
    cairo_arc(cr, px, py, 2.4 * u, 0, 2 * M_PI);
    cairo_stroke(cr);

    // Scales the arrow's own coordinates to the tile: its lowest point, 420, lies 9.66 units below
    // the tip, which is 15.16 units down a tile of 18.
    const double k = 0.023 * u;
    const double arrow[][2] = {{0, 0}, {0, 372}, {92, 284}, {152, 420}, {214, 393}, {154, 258}, {276, 258}};
    cairo_new_path(cr);
    // After cairo_new_path there is no current point, so the first cairo_line_to acts as a move.
    for (const auto& p : arrow) cairo_line_to(cr, px + k * p[0], py + k * p[1]);
    cairo_close_path(cr);
    setColour(cr, {1, 1, 1, 1});
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);

    // T is the text width, limited to 84% of a narrow display: 1080 x 1920 gives min(1296, 907.2)
    // = 907.2. B is the tile's bottom edge, from which both text boxes are placed.
    const double T = std::min(120 * u, 0.84 * W), x = (W - T) / 2, B = cy + 9 * u;
    // The title's box ends at B + 14u, exactly where the body's begins. On a landscape card, 100
    // units high, the body's box ends at 38 + 9 + 34 = 81 units.
    drawText(cr, PlaceholderRenderer::title, 5.2 * u, "Semi-Bold", {0.957, 0.945, 0.925, 1}, -0.1 * u, x, B + 6 * u,
             T, 8 * u, true);
    drawText(cr, PlaceholderRenderer::body(displayName), 3 * u, "", {0.639, 0.62, 0.592, 1}, 0, x, B + 14 * u, T,
             20 * u);
}

}  // namespace

std::string PlaceholderRenderer::body(const std::string& displayName) {
    return "Ombrelune can control " + displayName +
           ", but the system needs your OK before it can show the screen. On the computer, " +
           std::string(PermissionSteps::screenRecording) + ".";
}

std::optional<PixelBufferRef> PlaceholderRenderer::render(int width, int height, const std::string& displayName) {
    auto buffer = PixelBuffers::make(width, height);
    if (!buffer) return std::nullopt;
    PixelBuffer& b = **buffer;
    // The surface draws straight into the buffer's memory without owning it, so the buffer must
    // outlive the surface and its padded row length must be passed as the stride.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(b.data(), CAIRO_FORMAT_ARGB32, width, height,
                                                                   int(b.bytesPerRow()));
    // Cairo reports failure through an error surface rather than null, and that surface is
    // destroyed like any other.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return std::nullopt;
    }
    cairo_t* cr = cairo_create(surface);
    drawCard(cr, width, height, displayName);
    cairo_destroy(cr);
    // Completes pending drawing, so the pixels are in the buffer before it is handed on.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    return buffer;
}

PlaceholderSource::PlaceholderSource() = default;

void PlaceholderSource::start(const DisplayDescriptor& display, int width, int height, int) {
    {
        // The display is stored before emit() reads its name, and the lock is released first
        // because emit() takes it again.
        std::lock_guard guard(lock_);
        display_ = display;
    }
    emit(width, height);
}

void PlaceholderSource::reconfigure(int width, int height, int) {
    {
        std::lock_guard guard(lock_);
        // The picture depends only on size and name, so an unchanged size needs no new frame; the
        // frame rate is ignored.
        if (width == width_ && height == height_) return;
    }
    emit(width, height);
}

void PlaceholderSource::stop() {
    std::lock_guard guard(lock_);
    // Later cards fall back to the generic name; work already queued carries its own copy.
    display_.reset();
}

void PlaceholderSource::emit(int width, int height) {
    std::string name;
    {
        std::lock_guard guard(lock_);
        width_ = width;
        height_ = height;
        name = display_ ? display_->name : "this computer";
    }
    // This needs the source to be owned by a shared_ptr; otherwise the weak pointer is empty and
    // nothing is delivered.
    std::weak_ptr<PlaceholderSource> weak = weak_from_this();
    placeholderQueue().post([weak, width, height, name] {
        auto card = PlaceholderRenderer::render(width, height, name);
        if (!card) return;
        uint64_t now = monotonicNanos();
        if (auto self = weak.lock()) self->deliver(CapturedFrame{*card, now, now});
    });
}

}  // namespace norvale

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its font patterns for the life of the process and nothing frees them at exit;
// LeakSanitizer would report them in every program that draws the card. The desktop application's
// session libraries (D-Bus, GLib under Qt) keep theirs the same way. One list per process.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer's runtime looks this function up by its C name and reads one pattern per line.
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n";
}
#endif
