/*
 * Checks buttons and cards by their measured sizes, their clicks and the colours of single pixels
 * in rendered images. Most tests place the widget in a page-coloured backdrop, render it, and
 * compare sampled points with theme colours or with an earlier render of the same widget. Sample
 * points are the widget's position plus an offset in widget units, so the position has to be read
 * after a render or show has run the layout. Renders meant for comparison use the same scale and
 * appearance. Press animations run on a manual clock, which the test moves forward itself.
 */
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "UiTest.hpp"
#include "ui/components/Button.hpp"
#include "ui/components/Card.hpp"
#include "ui/theme/Fonts.hpp"

using namespace norvale;
using namespace norvale::test;

namespace {

// A page-coloured backdrop with room around its one child for the shadows.
class Backdrop : public QWidget {
public:
    // Adding the child to the layout makes this widget its parent. Tests therefore create the
    // child with new and keep the backdrop on the stack, which deletes both. Centre alignment
    // keeps the child at its own size instead of stretching it to fill the backdrop.
    explicit Backdrop(QWidget* child, int margin = 24) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(margin, margin, margin, margin);
        layout->addWidget(child, 0, Qt::AlignCenter);
    }

protected:
    // The colour is looked up at each paint, so one backdrop can be rendered light and then dark.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::bg()); }
};

// Per channel, how far `a` is from `b`.
int distance(const QColor& a, const QColor& b) {
    // The largest channel difference counts, not the sum: (10, 20, 30) against (12, 15, 30) gives
    // 5. Alpha is ignored.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The colour seen when `over` is painted at `opacity` on an opaque `under`. A channel of 200 over
// 100 at 0.45 gives 90 + 55 = 145.
QColor mix(const QColor& over, const QColor& under, qreal opacity) {
    return QColor::fromRgbF(float(over.redF() * opacity + under.redF() * (1 - opacity)),
                            float(over.greenF() * opacity + under.greenF() * (1 - opacity)),
                            float(over.blueF() * opacity + under.blueF() * (1 - opacity)));
}

TEST(StylesTest, TextButtonsTakeTheirSizesFromTheStyle) {
    struct Row {
        ButtonStyle style;
        qreal fontSize;
        QFont::Weight weight;
        qreal padding;
        int height;
    };
    const Row table[] = {
        {PrimaryButtonStyle{true}, 15, QFont::DemiBold, 22, 44},
        {PrimaryButtonStyle{false}, 13, QFont::DemiBold, 14, 32},
        {SecondaryButtonStyle{true, ThemeColor::text}, 15, QFont::Medium, 20, 44},
        {SecondaryButtonStyle{false, ThemeColor::danger}, 13, QFont::Medium, 12, 30},
    };
    for (const Row& row : table) {
        Button button(QStringLiteral("Allow"), row.style);
        // Measured with the style's own font, so the expected width holds whichever font the
        // system supplies.
        const qreal label = QFontMetricsF(Fonts::system(row.fontSize, row.weight)).horizontalAdvance("Allow");
        // Padding counts on both sides and a fractional width rounds up: a 40.2 label with padding
        // 22 gives 84.2, hence 85.
        EXPECT_EQ(button.sizeHint(), QSize(int(std::ceil(label + 2 * row.padding)), row.height));
    }
}

TEST(StylesTest, DisabledButtonsFadeAsAWholeAndLoseTheirShadow) {
    struct Row {
        ButtonStyle style;
        qreal opacity;
        const char* name;
    };
    const Row table[] = {{PrimaryButtonStyle{true}, 0.45, "primary"}, {SecondaryButtonStyle{true}, 0.5, "secondary"}};
    for (const Row& row : table) {
        for (Appearance appearance : {Appearance::light, Appearance::dark}) {
            auto* button = new Button(QStringLiteral("Get started"), row.style);
            Backdrop backdrop(button);
            const QImage enabled = RenderHarness::render(backdrop, {}, 2, appearance);
            button->setEnabled(false);
            const QImage disabled = RenderHarness::render(backdrop, {}, 2, appearance);
            saveImage(enabled, QStringLiteral("button-%1-%2").arg(row.name, appearanceName(appearance)));
            saveImage(disabled, QStringLiteral("button-%1-disabled-%2").arg(row.name, appearanceName(appearance)));

            // Half the height keeps the point away from the rounded corners.
            const QPointF face = QPointF(button->pos()) + QPointF(6, button->height() / 2.0);  // inside, clear of the text
            const QColor bg = Theme::color(ThemeColor::bg, appearance);
            // Blending the enabled pixel with the page gives the expected disabled one. The
            // tolerance of 2 absorbs rounding in the two renders and the blend.
            EXPECT_LE(distance(RenderHarness::pixelAt(disabled, face), mix(RenderHarness::pixelAt(enabled, face), bg, row.opacity)), 2)
                << row.name;
            // Three units under the bottom edge, inside the backdrop's margin, where only a shadow
            // can change the page colour.
            const QPointF below = QPointF(button->pos()) + QPointF(button->width() / 2.0, button->height() + 3);
            // Selects the primary row. The exact comparison works because both sides are the same
            // literal; changing the opacity in the table alone would silently skip the glow
            // checks.
            if (row.opacity == 0.45) {
                // The signal-coloured glow under an enabled primary button: warmer than the page.
                const QColor glow = RenderHarness::pixelAt(enabled, below);
                EXPECT_GT(distance(glow, bg), 8);
                // Red minus blue serves as the measure of warmth: (240, 200, 180) scores 60, a
                // neutral grey 0.
                EXPECT_GT(glow.red() - glow.blue(), bg.red() - bg.blue());
            }
            EXPECT_LE(distance(RenderHarness::pixelAt(disabled, below), bg), 1) << row.name;
        }
    }
}

TEST(StylesTest, PressingShrinksAndDarkensWithTheSpringAndReleasingRestores) {
    ManualAnimationClock clock;
    auto* button = new Button(QStringLiteral("Allow"), PrimaryButtonStyle{true});
    Backdrop backdrop(button);
    // The widget counts as shown and gets its layout, but no window appears on screen.
    backdrop.setAttribute(Qt::WA_DontShowOnScreen);
    backdrop.show();
    const QImage rest = RenderHarness::render(backdrop, {}, 1, Appearance::light);
    const QPointF face = QPointF(button->pos()) + QPointF(8, button->height() / 2.0);
    const QPointF edge = QPointF(button->pos()) + QPointF(0.5, button->height() / 2.0);

    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    clock.advanceBy(100);
    // The spring takes its time, and moves fast at first.
    EXPECT_GT(button->pressAmount(), 0.5);
    EXPECT_LT(button->pressAmount(), 1);
    // The spring's curve takes seconds, so the 100 ms advanced above is 0.1 here.
    EXPECT_NEAR(button->pressAmount(), Theme::spring().value(0.1), 0.01);
    clock.advanceBy(Theme::spring().durationMs());
    // Exact equality requires the animation to have settled on its target; the pixel checks below
    // depend on that.
    ASSERT_EQ(button->pressAmount(), 1);
    const QImage pressed = RenderHarness::render(backdrop, {}, 1, Appearance::light);
    // 0.12 black over the gradient (sampled a little further in, where the shrunk face still is).
    const QColor before = RenderHarness::pixelAt(rest, face), after = RenderHarness::pixelAt(pressed, face);
    // Black at 0.12 leaves 0.88 of each channel, so 0.90 becomes about 0.79.
    EXPECT_NEAR(after.redF(), before.redF() * 0.88, 0.03);
    EXPECT_NEAR(after.greenF(), before.greenF() * 0.88, 0.03);
    // 0.97 of the width leaves the outermost column to the page.
    EXPECT_GT(distance(RenderHarness::pixelAt(rest, edge), Theme::bg()), 40);
    // Compared with a point just outside the button rather than with the plain page colour,
    // because a shadow may tint the page there. A face 100 wide shrinks to 97, leaving 1.5 free on
    // each side when centred.
    EXPECT_LT(distance(RenderHarness::pixelAt(pressed, edge), RenderHarness::pixelAt(pressed, edge - QPointF(2, 0))), 40);
    saveImage(pressed, QStringLiteral("button-primary-pressed-light"));

    // The spy must be connected before the release, since that is when a button emits its click.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_EQ(clicked.count(), 1);
    clock.advanceBy(Theme::spring().durationMs() + 1);
    ASSERT_EQ(button->pressAmount(), 0);
    const QImage released = RenderHarness::render(backdrop, {}, 1, Appearance::light);
    // Back to rest: the face's colour and the full width. Text pixels are left out, since the glyph
    // cache may round text drawn after scaled passes differently.
    EXPECT_LT(distance(RenderHarness::pixelAt(released, face), RenderHarness::pixelAt(rest, face)), 4);
    EXPECT_LT(distance(RenderHarness::pixelAt(released, edge), RenderHarness::pixelAt(rest, edge)), 4);
}

TEST(StylesTest, IconButtonTakesClicksOnlyInsideItsCircle) {
    auto* button = Button::icon(QStringLiteral("xmark"), IconButtonStyle{28, ThemeColor::muted});
    Backdrop backdrop(button);
    backdrop.setAttribute(Qt::WA_DontShowOnScreen);
    backdrop.show();
    EXPECT_EQ(button->size(), QSize(28, 28));
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    // The circle has radius 14 around (14, 14). Even the nearest of these corners, (25, 25), lies
    // about 15.6 away, yet all four are inside the square widget.
    for (QPoint corner : {QPoint(2, 2), QPoint(25, 2), QPoint(2, 25), QPoint(25, 25)}) {
        QTest::mouseClick(button, Qt::LeftButton, {}, corner);
    }
    EXPECT_EQ(clicked.count(), 0);
    // These lie 0, 13 and about 12 from the centre, so (14, 1) tests close to the rim.
    for (QPoint inside : {QPoint(14, 14), QPoint(14, 1), QPoint(5, 6)}) QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(clicked.count(), 3);
}

TEST(StylesTest, IconButtonHighlightFollowsThePointerAndIgnoresDisabling) {
    auto* button = Button::icon(QStringLiteral("xmark"), IconButtonStyle{28, ThemeColor::muted}, 14);
    Backdrop backdrop(button, 8);
    // Shown once for good: showing and hiding would bring the pointer's own enter and leave events.
    backdrop.setAttribute(Qt::WA_DontShowOnScreen);
    backdrop.show();
    const QPointF rim = QPointF(button->pos()) + QPointF(14, 2);  // inside the circle, off the glyph
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QColor bg = Theme::color(ThemeColor::bg, appearance);
        const QColor highlight = Theme::color(ThemeColor::surface2, appearance);
        EXPECT_EQ(RenderHarness::pixelAt(RenderHarness::render(backdrop, {}, 2, appearance), rim), bg);
        QEnterEvent enter(QPointF(14, 14), QPointF(14, 14), QPointF(14, 14));
        // sendEvent delivers at once, so the hover state is set before the next render.
        QCoreApplication::sendEvent(button, &enter);
        const QImage hovered = RenderHarness::render(backdrop, {}, 2, appearance);
        EXPECT_EQ(RenderHarness::pixelAt(hovered, rim), highlight);
        saveImage(hovered, QStringLiteral("button-icon-hover-%1").arg(appearanceName(appearance)));
        button->setEnabled(false);
        // The whole image must match, not just the rim, so disabling may not fade the glyph
        // either.
        EXPECT_EQ(RenderHarness::render(backdrop, {}, 2, appearance), hovered);
        // Enabling again and sending the leave event restore the starting state that the dark pass
        // expects.
        button->setEnabled(true);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_EQ(RenderHarness::pixelAt(RenderHarness::render(backdrop, {}, 2, appearance), rim), bg);
    }
}

TEST(StylesTest, CardDrawsFillHairlineAndShadowsAroundItsPaddedContent) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        auto* content = new QLabel(QStringLiteral("Card content"));
        content->setFixedSize(120, 40);
        Card* card = Card::card(content, 20, ThemeColor::surface);
        Backdrop backdrop(card, 30);
        const QImage image = RenderHarness::render(backdrop, {}, 2, appearance);
        saveImage(image, QStringLiteral("card-%1").arg(appearanceName(appearance)));
        // 120 + 2 × 20 by 40 + 2 × 20.
        EXPECT_EQ(card->size(), QSize(160, 80));
        EXPECT_EQ(content->geometry(), QRect(20, 20, 120, 40));
        const QPointF origin(card->pos());
        const QColor bg = Theme::color(ThemeColor::bg, appearance);
        // Ten units in is within the padding, left of the label, so only the card's fill shows.
        EXPECT_EQ(RenderHarness::pixelAt(image, origin + QPointF(10, 40)), Theme::color(ThemeColor::surface, appearance));
        // At scale 2, 0.25 falls in the outermost column of device pixels, where the hairline is
        // drawn.
        EXPECT_LE(distance(RenderHarness::pixelAt(image, origin + QPointF(0.25, 40)), Theme::color(ThemeColor::line, appearance)), 2);
        // The shadows fall below the card, darker than the page (barely, on the dark page), and
        // fade out further down.
        const QColor under = RenderHarness::pixelAt(image, origin + QPointF(80, 84));
        if (appearance == Appearance::light) {
            EXPECT_LT(under.lightness(), bg.lightness());
        }
        EXPECT_LE(under.lightness(), bg.lightness());
        EXPECT_EQ(RenderHarness::pixelAt(image, origin + QPointF(80, 106)), bg);
    }
    // Without padding the card hugs its content.
    auto* tight = new QWidget;
    tight->setFixedSize(50, 30);
    Card* card = Card::card(tight, 0, ThemeColor::surface2);
    Backdrop backdrop(card);
    // The image is not needed; rendering runs the layout that gives the card its size.
    RenderHarness::render(backdrop, {}, 1, Appearance::light);
    EXPECT_EQ(card->size(), tight->size());
}

}  // namespace
