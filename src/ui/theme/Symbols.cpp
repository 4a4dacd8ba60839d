/*
 * Turns symbol names into icon-font glyphs and paints them. Lookup is a binary search over a
 * constant table whose order is checked at build time, so it needs no setup call. Drawing looks
 * the name up first and leaves the painter untouched when there is no match; otherwise it paints
 * the glyph as text, or as a stroked outline for weights above Normal. The platform mapping yields
 * a name from the same table, not a code point, so it still has to go through lookup or drawing.
 */
#include "ui/theme/Symbols.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <string_view>

#include "ui/theme/Fonts.hpp"

namespace norvale {
namespace {

// The name is a view that owns nothing; the rows below point at string literals, which live as
// long as the program. Two names may share a glyph, as "iphone" and "iphone.gen3" do.
struct Entry {
    std::string_view name;
    char32_t glyph;  // code point in the icon font, named after its glyph below
};

// Sorted by name for lookup.
constexpr std::array kTable{
    Entry{"accessibility", 0xF5A4},                          // wheelchair-accessibility
    Entry{"antenna.radiowaves.left.and.right", 0xF43B},      // radio-tower
    Entry{"apple.logo", 0xF035},                             // apple
    Entry{"arrow.clockwise", 0xF450},                        // refresh
    Entry{"arrow.down.circle", 0xF048},                      // arrow-down-bold-circle-outline
    Entry{"checkmark", 0xF12C},                              // check
    Entry{"checkmark.circle.fill", 0xF5E0},                  // check-circle
    Entry{"chevron.right", 0xF142},                          // chevron-right
    Entry{"chevron.up.chevron.down", 0xF54F},                // unfold-more
    Entry{"circle.lefthalf.filled", 0xF0DF},                 // brightness-6
    Entry{"cup.and.saucer", 0xF176},                         // coffee
    Entry{"dot.radiowaves.left.and.right", 0xF002},          // access-point
    Entry{"exclamationmark.circle.fill", 0xF028},            // alert-circle
    Entry{"exclamationmark.triangle.fill", 0xF026},          // alert
    Entry{"gearshape", 0xF493},                              // settings
    Entry{"globe", 0xF59F},                                  // web
    Entry{"info.circle", 0xF2FD},                            // information-outline
    Entry{"ipad", 0xF4F6},                                   // tablet
    Entry{"iphone", 0xF11C},                                 // cellphone
    Entry{"iphone.gen3", 0xF11C},                            // cellphone
    Entry{"iphone.gen3.radiowaves.left.and.right", 0xF121},  // cellphone-link
    Entry{"leaf", 0xF32A},                                   // leaf
    Entry{"light.max", 0xF5A8},                              // white-balance-sunny
    Entry{"lock.fill", 0xF33E},                              // lock
    Entry{"lock.shield", 0xF498},                            // shield
    Entry{"network", 0xF317},                                // lan
    Entry{"number.square", 0xF424},                          // pound-box
    Entry{"person.badge.plus", 0xF014},                      // account-plus
    Entry{"person.crop.circle.badge.xmark", 0xF012},         // account-off
    Entry{"play.display", 0xF379},                           // monitor
    Entry{"power", 0xF425},                                  // power
    Entry{"qrcode", 0xF432},                                 // qrcode
    Entry{"qrcode.viewfinder", 0xF433},                      // qrcode-scan
    Entry{"questionmark.bubble", 0xF186},                    // comment-question-outline
    Entry{"rectangle.dashed.badge.record", 0xF19F},          // crop-free
    Entry{"rectangle.on.rectangle", 0xF37A},                 // monitor-multiple
    Entry{"smartphone", 0xF11D},                             // cellphone-android: a plain handset, no mark
    Entry{"sparkles", 0xF4CE},                               // star
    Entry{"speaker.wave.2", 0xF57E},                         // volume-high
    Entry{"speedometer", 0xF4C5},                            // speedometer
    Entry{"wand.and.stars", 0xF068},                         // auto-fix
    Entry{"wifi", 0xF5A9},                                   // wifi
    Entry{"xmark", 0xF156},                                  // close
};

// The strict comparison rejects a duplicate name as well as a misplaced one. Order is by bytes,
// with a prefix first: "iphone" comes before "iphone.gen3".
constexpr bool sortedByName() {
    for (size_t i = 1; i < kTable.size(); ++i) {
        if (!(kTable[i - 1].name < kTable[i].name)) return false;
    }
    return true;
}
// A row added out of order stops the build here; otherwise the binary search could miss names that
// are in the table.
static_assert(sortedByName());

}  // namespace

std::optional<char32_t> Symbols::glyph(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    // The key only points into `utf8`, so that array has to stay alive until the search and the
    // comparison are done.
    const std::string_view key(utf8.constData(), size_t(utf8.size()));
    const auto* it = std::lower_bound(kTable.begin(), kTable.end(), key,
                                      [](const Entry& e, std::string_view k) { return e.name < k; });
    // The search gives the first entry not below the key, which need not be a match: "iphone.gen"
    // lands on "iphone.gen3", and a key past "xmark" lands on the end.
    if (it == kTable.end() || it->name != key) return std::nullopt;
    return it->glyph;
}

QStringList Symbols::names() {
    QStringList names;
    for (const Entry& e : kTable) names << QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
    return names;
}

void Symbols::draw(QPainter& painter, const QRectF& box, const QString& name, qreal pixelSize, const QColor& tint,
                   QFont::Weight weight) {
    const auto code = glyph(name);
    // Returning before save() keeps save and restore paired.
    if (!code) return;
    painter.save();
    const QFont font = Fonts::symbols(pixelSize);
    const char32_t text[] = {*code};
    const QString glyphText = QString::fromUcs4(text, 1);
    // Weights lighter than Normal are drawn like Normal, as the glyph can only be thickened.
    if (weight <= QFont::Normal) {
        painter.setFont(font);
        painter.setPen(tint);
        painter.drawText(box, Qt::AlignCenter, glyphText);
    } else {
        // The glyph as an outline, placed where drawText would centre it, filled and stroked.
        const QFontMetricsF metrics(font);
        const qreal x = box.center().x() - metrics.horizontalAdvance(glyphText) / 2;
        // A path is placed by its baseline, so this goes from the centre up to the top of the line
        // and down by the ascent: centre 50, height 20 and ascent 16 give a baseline at 56.
        const qreal y = box.center().y() - metrics.height() / 2 + metrics.ascent();
        QPainterPath outline;
        outline.addText(QPointF(x, y), font, glyphText);
        // Grows linearly from Normal (400) to Black (900): Bold (700) at 20 pixels gives 20 × 0.08
        // × 300 / 500 = 0.96. The pen is centred on the outline, so each edge moves out by half of
        // that. The width is above zero in this branch; Qt would draw a zero-width pen as a
        // one-pixel line.
        const qreal extra = pixelSize * 0.08 * (weight - QFont::Normal) / (QFont::Black - QFont::Normal);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tint, extra, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The pen covers only the contour; without the brush the glyph would be hollow.
        painter.setBrush(tint);
        painter.drawPath(outline);
    }
    painter.restore();
}

// An empty string or another spelling, such as "iPadOS", falls through to "iphone".
QString Symbols::forPlatform(const QString& platform) {
    if (platform == QLatin1String("ipados")) return QStringLiteral("ipad");
    if (platform == QLatin1String("android")) return QStringLiteral("smartphone");
    if (platform == QLatin1String("web")) return QStringLiteral("globe");
    return QStringLiteral("iphone");
}

}  // namespace norvale
