#include <QFontMetricsF>
#include <QClipboard>
#include <QLabel>
#include <QTest>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

#include "ComponentGallery.hpp"
#include "UiTest.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/approval/PlatformSymbol.hpp"
#include "ui/components/FlowLayout.hpp"
#include "ui/components/PlainToolTip.hpp"
#include "ui/components/Overhang.hpp"
#include "ui/components/ThemedLabel.hpp"
#include "ui/theme/FramePacer.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// A page-coloured host that shows its children, so what they draw beyond themselves shows too.
class Host : public QWidget {
public:
    Host(QWidget* child, QPoint at, QSize size) {
        resize(size);
        child->setParent(this);
        child->move(at);
        setAttribute(Qt::WA_DontShowOnScreen);
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::bg()); }
};

TEST(ComponentsTest, StatusDotPulsesExactlyWhileShownAndPulsing) {
    ManualAnimationClock clock;
    auto* dot = new StatusDot(ThemeColor::ok, false);
    Host host(dot, QPoint(16, 16), QSize(40, 40));
    EXPECT_EQ(dot->size(), QSize(8, 8));
    EXPECT_FALSE(dot->animating());
    struct Step {
        bool pulsing;
        bool animating;
    };
    for (const Step step : {Step{true, true}, Step{false, false}, Step{true, true}, Step{true, true}, Step{false, false},
                            Step{false, false}, Step{true, true}}) {
        dot->setPulsing(step.pulsing);
        EXPECT_EQ(dot->animating(), step.animating);
    }
    // Hidden, it rests; shown again, it picks up where `pulsing` says.
    dot->hide();
    EXPECT_FALSE(dot->animating());
    dot->show();
    EXPECT_TRUE(dot->animating());

    // One pulse: the halo grows from the dot's 8 pt to 17.6 pt and fades, then starts over.
    dot->setPulsing(false);
    dot->setPulsing(true);
    const QPointF centre(20, 20);
    auto haloAlphaAt = [&](qreal distance) {
        return RenderHarness::pixelAt(RenderHarness::render(host, {}, 4, Appearance::light), centre + QPointF(distance, 0));
    };
    const QColor bg = Theme::color(ThemeColor::bg, Appearance::light);
    EXPECT_EQ(haloAlphaAt(5), bg);  // phase 0: the halo hides behind the dot
    clock.advanceBy(400);
    // An ease-out: past a quarter after a quarter of the time.
    EXPECT_NEAR(dot->phase(), Theme::easeOut().valueForProgress(0.25), 0.001);
    EXPECT_GT(dot->phase(), 0.3);
    const QImage growing = RenderHarness::render(host, {}, 4, Appearance::light);
    saveImage(growing, QStringLiteral("statusdot-pulsing-light"));
    const QColor halo = RenderHarness::pixelAt(growing, centre + QPointF(5, 0));
    EXPECT_NE(halo, bg);
    EXPECT_GT(halo.green(), halo.red());  // the ok colour, washed
    clock.advanceBy(1190);
    EXPECT_GT(dot->phase(), 0.99);
    EXPECT_EQ(haloAlphaAt(8.6), bg);  // 17.6 pt across and fully clear
    clock.advanceBy(20);
    EXPECT_LT(dot->phase(), 0.1);  // over again from the dot's size
    EXPECT_TRUE(dot->animating());
}

// The halo moves a sixth of a point at most between two of the pacer's frames: it is repainted at
// every second frame. Once it rests, or its window is hidden, the pacer runs no timer.
TEST(ComponentsTest, StatusDotPulsesAtHalfThePacersRateAndOnlyWhileShown) {
    ManualAnimationClock clock;
    QWidget window;
    window.resize(40, 40);
    auto* dot = new StatusDot(ThemeColor::ok, true, &window);
    dot->move(16, 16);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    std::vector<QWidget*> halos;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (dynamic_cast<Overhang*>(w)) halos.push_back(w);
    ASSERT_EQ(halos.size(), 1u);
    EXPECT_TRUE(FramePacer::running());

    EventCounter paints(QEvent::Paint);
    const long first = FramePacer::frameNumber();
    for (long frame = first + 1; frame <= first + 2 * FramePacer::framesPerSecond; ++frame) {
        clock.advanceBy(std::llround(frame * 1000.0 / FramePacer::framesPerSecond) - clock.elapsed());
        FramePacer::tick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints[halos.front()], 2 * StatusDot::framesPerSecond);

    window.hide();
    EXPECT_FALSE(dot->animating());
    EXPECT_FALSE(FramePacer::running());
    window.show();
    EXPECT_TRUE(FramePacer::running());
    dot->setPulsing(false);
    EXPECT_FALSE(FramePacer::running());
}

TEST(ComponentsTest, NotPulsingShowsTheDotAlone) {
    auto* dot = new StatusDot(ThemeColor::warn, false);
    Host host(dot, QPoint(16, 16), QSize(40, 40));
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(host, {}, 4, appearance);
        EXPECT_EQ(RenderHarness::pixelAt(image, {20, 20}), Theme::color(ThemeColor::warn, appearance));
        EXPECT_EQ(RenderHarness::pixelAt(image, {25, 20}), Theme::color(ThemeColor::bg, appearance));
    }
}

TEST(ComponentsTest, BadgeAndChipPadTheirText) {
    const QFontMetricsF badgeText(Fonts::system(11, QFont::DemiBold));
    Badge plain(QStringLiteral("Paired"), ThemeColor::ok, false);
    Badge dotted(QStringLiteral("Paired"), ThemeColor::ok, true);
    EXPECT_EQ(plain.sizeHint().width(), int(std::ceil(badgeText.horizontalAdvance("Paired") + 16)));
    EXPECT_EQ(dotted.sizeHint().width(), int(std::ceil(badgeText.horizontalAdvance("Paired") + 16 + 11)));
    EXPECT_EQ(plain.sizeHint().height(), int(std::ceil(badgeText.height() + 6)));
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(dotted, {}, 2, appearance);
        // The dot in the full colour, the background in the colour at 13 % over nothing.
        const QColor ok = Theme::color(ThemeColor::ok, appearance);
        EXPECT_EQ(RenderHarness::pixelAt(image, {11, image.height() / 4.0}).rgb(), ok.rgb());
        const QColor wash = RenderHarness::pixelAt(image, {4, image.height() / 4.0});
        EXPECT_NEAR(wash.alphaF(), 0.13, 0.01);
        EXPECT_LE(std::abs(wash.green() - ok.green()), 8);
    }

    // A long value stays on one line, cut at the chip's edge, and can still be selected whole.
    const QString address = QStringLiteral("fe80::1c2b:3dff:fe4a:5b6c%en0 port 7400");
    auto* chip = new TechChip(address, true);
    const int height = chip->sizeHint().height();
    EXPECT_EQ(height, int(std::ceil(QFontMetricsF(Fonts::monospaced(11.5, QFont::Medium)).height())) + 8);
    Host host(chip, QPoint(10, 10), QSize(140, 40));
    chip->resize(120, height);
    EXPECT_EQ(chip->height(), height);
    saveImage(RenderHarness::render(host, {}, 2, Appearance::dark), QStringLiteral("techchip-long-dark"));
    auto* label = chip->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_LE(label->height(), height);  // one line, inside the chip
    label->setSelection(0, int(address.size()));
    EXPECT_EQ(label->selectedText(), address);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
}

// The first and one past the last column (in points, of an image of scale 2) in [from, to) where a
// pixel of the rows [top, bottom) differs from `paper`; -1 and 0 when none does.
static std::pair<qreal, qreal> inkedColumns(const QImage& image, QColor paper, qreal top, qreal bottom, qreal from,
                                            qreal to) {
    int first = -1, last = -1;
    for (int x = int(from * 2); x < int(to * 2); ++x) {
        for (int y = int(top * 2); y < int(bottom * 2); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                    std::abs(c.blue() - paper.blue()) > 24) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    }
    return {first / 2.0, (last + 1) / 2.0};
}

// Every chip keeps 8 pt between its background's edges and its text on both sides, whatever the
// font and the text's first and last glyphs. Measured in the drawn images: the chip's
// background, and its text's ink against the same text drawn plainly at a known origin (a glyph's
// side bearings are the font's, not the chip's).
TEST(ComponentsTest, ChipsPadTheirTextEvenly) {
    struct Case {
        const char* text;
        bool monospaced;
    };
    const Case cases[] = {{"Demo MacBook Air", false},  {"port 47800", false},
                          {"Browser access is off", false}, {"W", false},
                          {"192.168.1.24:47800", true}, {"[fd7a:115c:a1e0::5]:47800", true},
                          {"j", true},                  {"http://192.168.1.24:47801", true}};
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QFont font = c.monospaced ? Fonts::monospaced(11.5, QFont::Medium) : Fonts::system(11.5, QFont::Medium);
        const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
        TechChip chip(text, c.monospaced);
        EXPECT_NEAR(chip.sizeHint().width(), advance + 16, 1) << c.text;
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QColor bg = Theme::color(ThemeColor::bg, a), surface2 = Theme::color(ThemeColor::surface2, a);
            // The text alone, its pen at x = 20: where its ink starts and ends around the advance.
            QImage plain(QSize(int(advance) + 40, 40) * 2, QImage::Format_ARGB32_Premultiplied);
            plain.setDevicePixelRatio(2);
            plain.fill(surface2);
            {
                QPainter p(&plain);
                p.setFont(font);
                p.setPen(Theme::color(ThemeColor::text, a));
                p.drawText(QPointF(20, 25), text);
            }
            const auto [plainFirst, plainLast] = inkedColumns(plain, surface2, 0, 40, 0, plain.width() / 2.0);
            const qreal lead = plainFirst - 20, trail = 20 + advance - plainLast;

            const QImage image = RenderHarness::render(chip, {}, 2, a, bg);
            const qreal middle = image.height() / 4.0;
            const auto [left, right] = inkedColumns(image, bg, middle, middle + 0.5, 0, image.width() / 2.0);
            EXPECT_EQ(right - left, chip.width()) << c.text;  // the background spans the chip
            const auto [first, last] = inkedColumns(image, surface2, 4, chip.height() - 4, left + 3, right - 3);
            const std::string what = std::string(c.text) + ", " + appearanceName(a).toStdString();
            EXPECT_NEAR(first - left - lead, 8, 1) << what;
            EXPECT_NEAR(right - last - trail, 8, 1) << what;
        }
    }
}

TEST(ComponentsTest, TitlesAndRowsWrapTheirDetailAndKeepTheirGap) {
    const QString longText = QStringLiteral("The phone and tablet apps are free. Scan with your camera to download, "
                                            "then open the app and point it at the code on this computer\u2019s screen.");
    SectionTitle alone(QStringLiteral("Devices"));
    EXPECT_EQ(alone.subtitleLabel(), nullptr);
    EXPECT_NEAR(alone.titleLabel()->font().letterSpacing(), -0.4, 0.01);  // kept in 64ths
    EXPECT_EQ(alone.titleLabel()->textFormat(), Qt::PlainText);

    SectionTitle titled(QStringLiteral("Devices"), longText);
    titled.resize(220, titled.heightForWidth(220));
    RenderHarness::render(titled, {220, titled.heightForWidth(220)}, 1, Appearance::light);
    const int lines = titled.subtitleLabel()->height() / QFontMetrics(titled.subtitleLabel()->font()).lineSpacing();
    EXPECT_GE(lines, 4);  // wrapped, all of it, nothing cut
    EXPECT_EQ(titled.subtitleLabel()->text(), longText);

    auto* trailing = new QWidget;
    trailing->setFixedSize(60, 24);
    SettingRow narrow(QStringLiteral("speedometer"), QStringLiteral("Maximum frame rate"), longText, ThemeColor::signal, trailing);
    const QImage image = RenderHarness::render(narrow, {240, narrow.heightForWidth(240)}, 2, Appearance::light);
    saveImage(image, QStringLiteral("settingrow-narrow-light"));
    const int textEnd = std::max(narrow.titleLabel()->geometry().right(), narrow.detailLabel()->geometry().right());
    EXPECT_GE(trailing->x() - (textEnd + 1), SettingRow::minimumGap);
    EXPECT_EQ(narrow.tile()->size(), QSize(34, 34));
    EXPECT_EQ(narrow.tile()->x(), 0);
    EXPECT_EQ(narrow.titleLabel()->x(), 34 + 14);
    EXPECT_GE(narrow.height(), narrow.detailLabel()->height() + 8);

    SettingRow titleOnly(QStringLiteral("network"), QStringLiteral("Network port"), std::nullopt, ThemeColor::signal, nullptr);
    EXPECT_EQ(titleOnly.detailLabel(), nullptr);
    EXPECT_EQ(titleOnly.sizeHint().height(), 34 + 8);
}

// A title and its control, a run of chips: where the line has room they stand as in a row, the
// items after the stretch at its end; narrower, what does not fit goes down a line, still at the
// trailing edge; an item wider than the whole line is cut to it.
TEST(ComponentsTest, FlowLayoutWrapsAndKeepsTrailingItemsAtTheEnd) {
    // Prefers its size; may be cut to nothing, like a one-line label of a device's name.
    struct Item : QWidget {
        Item(QSize size, QWidget* parent) : QWidget(parent), size(size) {
            setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        }
        QSize sizeHint() const override { return size; }
        QSize minimumSizeHint() const override { return {0, size.height()}; }
        QSize size;
    };
    QWidget row;
    auto* flow = new FlowLayout(10, 6, &row);
    const auto item = [&row](int width, int height) {
        auto* w = new Item(QSize(width, height), &row);
        w->setMinimumWidth(width);
        return w;
    };
    QWidget* title = new Item(QSize(100, 20), &row);
    flow->addWidget(title);
    flow->addStretch();
    QWidget* first = item(60, 24);
    QWidget* second = item(60, 24);
    flow->addWidget(first);
    flow->addWidget(second);
    EXPECT_EQ(flow->sizeHint(), QSize(240, 24));
    EXPECT_EQ(flow->minimumSize().width(), 60);

    struct Case { int width; int height; QPoint title, first, second; int titleWidth; };
    for (const Case& c : {Case{300, 24, {0, 2}, {170, 0}, {240, 0}, 100},    // one line, the pair at its end
                          Case{200, 54, {0, 2}, {140, 0}, {140, 30}, 100},   // the second chip goes down a line
                          Case{120, 80, {0, 0}, {60, 26}, {60, 56}, 100},    // one item a line
                          Case{80, 80, {0, 0}, {20, 26}, {20, 56}, 80}}) {   // the title cut to the line
        SCOPED_TRACE(c.width);
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        EXPECT_EQ(title->pos(), c.title);
        EXPECT_EQ(title->width(), c.titleWidth);
        EXPECT_EQ(first->pos(), c.first);
        EXPECT_EQ(second->pos(), c.second);
    }
}

// A layout that shares its lines, as the status hero's device chips: short of room, each item gets
// what it asks for up to an even share, so the widest gives way first and none goes below its
// minimum; only an item whose minimum no longer fits goes down a line.
TEST(ComponentsTest, FlowLayoutThatSharesItsLinesCutsTheWidestFirst) {
    struct Item : QWidget {
        Item(int hint, int minimum, QWidget* parent) : QWidget(parent), hint(hint), minimum(minimum) {}
        QSize sizeHint() const override { return {hint, 20}; }
        QSize minimumSizeHint() const override { return {minimum, 20}; }
        int hint, minimum;
    };
    QWidget row;
    auto* flow = new FlowLayout(10, 6, &row);
    flow->setSharesLines(true);
    const std::vector<Item*> items = {new Item(60, 40, &row), new Item(200, 50, &row), new Item(120, 50, &row)};
    for (Item* item : items) flow->addWidget(item);

    struct Case { int width; std::vector<int> widths; std::vector<QPoint> places; int height; };
    for (const Case& c : {
             Case{400, {60, 200, 120}, {{0, 0}, {70, 0}, {280, 0}}, 20},  // room for all
             Case{300, {60, 110, 110}, {{0, 0}, {70, 0}, {190, 0}}, 20},  // the two wider share what is left
             Case{301, {60, 111, 110}, {{0, 0}, {70, 0}, {191, 0}}, 20},  // an odd point to the first of them
             Case{200, {60, 60, 60}, {{0, 0}, {70, 0}, {140, 0}}, 20},    // an even share each
             Case{160, {40, 50, 50}, {{0, 0}, {50, 0}, {110, 0}}, 20},    // each at its minimum
             Case{150, {60, 80, 120}, {{0, 0}, {70, 0}, {0, 26}}, 46},    // the last goes down a line
         }) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(flow->heightForWidth(c.width), c.height);
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->width(), c.widths[i]) << i;
            EXPECT_EQ(items[i]->pos(), c.places[i]) << i;
        }
    }
}

TEST(ComponentsTest, IconTileScalesWithItsSize) {
    IconTile tile(QStringLiteral("lock.shield"), ThemeColor::signal, 34);
    EXPECT_DOUBLE_EQ(tile.symbolSize(), 15.3);
    EXPECT_DOUBLE_EQ(tile.cornerRadius(), 10.2);
    const QImage image = RenderHarness::render(tile, {}, 2, Appearance::light);
    const QColor wash = RenderHarness::pixelAt(image, {4, 17});
    EXPECT_NEAR(wash.alphaF(), 0.12, 0.01);
    EXPECT_EQ(RenderHarness::pixelAt(image, {0.5, 0.5}).alpha(), 0);  // the rounded corner
    EXPECT_EQ(RenderHarness::pixelAt(image, {17, 17}).rgb(), QColor("#FF5B2E").rgb());  // the shield's middle
}

TEST(ComponentsTest, CursorGlyphDrawsFromTheShorterSide) {
    EXPECT_EQ(CursorGlyph::tip(QRectF(0, 0, 100, 60)), QPointF(25.62, 21.24));
    const QPainterPath arrow = CursorGlyph::arrow(QPointF(10, 20), 0.5);
    EXPECT_EQ(arrow.boundingRect(), QRectF(10, 20, 138, 210));
    CursorGlyph glyph(ThemeColor::text, ThemeColor::signal, false);
    const QImage image = RenderHarness::render(glyph, {100, 60}, 4, Appearance::light);
    saveImage(image, QStringLiteral("cursorglyph-100x60-light"));
    const QColor text = Theme::color(ThemeColor::text, Appearance::light);
    EXPECT_EQ(RenderHarness::pixelAt(image, {25.7, 22.5}).rgb(), text.rgb());   // just below the tip
    EXPECT_EQ(RenderHarness::pixelAt(image, {24.2, 21.24}).alpha(), 0);         // left of it: clear
    // The inner ripple at 0.124 s = 7.44 pt left of the tip, at 55 %.
    EXPECT_NEAR(RenderHarness::pixelAt(image, {25.62 - 7.44, 21.24}).alphaF(), 0.55, 0.05);
}

TEST(ComponentsTest, AppGlyphShadowsItsCursorOnlyAbove24) {
    for (qreal size : {24.0, 25.0, 64.0}) {
        AppGlyph glyph(size);
        const QImage drawn = RenderHarness::render(glyph, {}, 2, Appearance::light);
        QImage plain(drawn.size(), drawn.format());
        plain.setDevicePixelRatio(2);
        plain.fill(Qt::transparent);
        {
            // The same glyph drawn by hand without the shadow.
            QPainter p(&plain);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF box(0, 0, size, size);
            const QPainterPath tile = Theme::roundedRect(box, 0.225 * size);
            p.fillPath(tile, Theme::iconGradient(box));
            QRadialGradient highlight(QPointF(0.3 * size, 0.22 * size), 0.75 * size);
            highlight.setColorAt(0, QColor(255, 255, 255, qRound(0.28 * 255)));
            highlight.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillPath(tile, highlight);
            CursorGlyph::paint(p, box, Qt::white, Qt::white, false);
        }
        EXPECT_EQ(drawn == plain, size <= 24) << size;
        for (Appearance appearance : {Appearance::light, Appearance::dark}) {
            EXPECT_EQ(RenderHarness::render(glyph, {}, 2, appearance), drawn);  // fixed colours
        }
    }
}

TEST(ComponentsTest, PlatformLabels) {
    struct Row {
        const char* platform;
        const char* label;
    };
    const Row table[] = {{"ios", "iPhone"}, {"ipados", "iPad"}, {"android", "Android"}, {"web", "Browser"},
                         {"", "Device"},    {"iOS", "Device"},  {"linux", "Device"},    {"Android", "Device"}};
    for (const Row& row : table) EXPECT_EQ(PlatformSymbol::label(row.platform), row.label) << row.platform;
}

TEST(ComponentsTest, GalleryInBothAppearances) {
    ComponentGallery gallery;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QImage image = RenderHarness::render(gallery, {760, 460}, 2, appearance);
        saveImage(image, QStringLiteral("gallery-%1").arg(appearanceName(appearance)));
        EXPECT_EQ(RenderHarness::pixelAt(image, {2, 2}), Theme::color(ThemeColor::bg, appearance));
    }
}

}  // namespace

// A tooltip of a device's or the network's text reads as the text itself: Qt takes it as markup
// (always, whatever the text looks like) and finds in it only the literal characters, blanks and
// line breaks kept, with no picture to load and no link; a line too wide for a tooltip is cut.
TEST(ComponentsTest, PlainToolTipShowsItsTextAsItIs) {
    const QString longLine(5000, u'W');
    for (const QString& text : {QStringLiteral("<b>x</b>"), QStringLiteral("<img src=\"/proc/self/fd/0\">"),
                                QStringLiteral("<a href=\"file:///etc/passwd\">x</a>"), QStringLiteral("Tom & Jerry &amp;"),
                                QStringLiteral("plain"), QStringLiteral("two\nlines  and\tblanks "),
                                QString::fromUtf8("\u202ERLO-txt.exe\u202C"), QStringLiteral("short\n") + longLine}) {
        const QString tip = plainToolTip(text);
        EXPECT_TRUE(Qt::mightBeRichText(tip)) << text.toStdString();
        QTextDocument shown;
        shown.setHtml(tip);
        EXPECT_EQ(shown.toHtml().count(QStringLiteral("<img")), 0);
        EXPECT_EQ(shown.toHtml().count(QStringLiteral("<a ")), 0);
        if (!text.endsWith(longLine)) {
            EXPECT_EQ(shown.toPlainText(), text) << text.toStdString();
            continue;
        }
        const QStringList lines = shown.toPlainText().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("short"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("WWW")) && lines[1].endsWith(QChar(0x2026)));
        EXPECT_LE(QFontMetricsF(QToolTip::font()).horizontalAdvance(lines[1]), plainToolTipLineWidth);
    }
    EXPECT_EQ(plainToolTip(QString()), QString());
}
