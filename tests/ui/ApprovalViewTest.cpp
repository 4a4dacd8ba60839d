#include <QApplication>
#include <QKeyEvent>

#include "UiTest.hpp"
#include "support/Samples.hpp"
#include "ui/approval/ApprovalView.hpp"
#include "ui/components/Button.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/approval/PlatformSymbol.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;

namespace {

const ApprovalRequest::Date t0 = ApprovalRequest::Date{} + std::chrono::hours(24 * 365 * 50);

ApprovalRequest sample(std::string platform = "ios", bool outdated = false) {
    return test::sampleRequest(7, {.platform = std::move(platform), .deadline = t0 + 30s, .outdatedApp = outdated});
}

TEST(ApprovalView, Countdown) {
    struct Row {
        const char* what;
        std::chrono::duration<double> left;
        double timeout, remaining, fraction;
        long long seconds;
    };
    for (Row row : {Row{"half way", 30s, 60, 30, 0.5, 30}, Row{"rounds up", 41.2s, 60, 41.2, 41.2 / 60, 42},
                    Row{"past the deadline", -5s, 60, 0, 0, 0}, Row{"no timeout", 30s, 0, 30, 0, 30}}) {
        SCOPED_TRACE(row.what);
        ApprovalRequest r = sample();
        r.timeout = row.timeout;
        r.deadline = t0 + std::chrono::duration_cast<ApprovalRequest::Date::duration>(row.left);
        auto c = ApprovalView::countdown(r, t0);
        EXPECT_NEAR(c.remaining, row.remaining, 1e-6);
        EXPECT_NEAR(c.fraction, row.fraction, 1e-6);
        EXPECT_EQ(c.seconds, row.seconds);
    }
}

TEST(ApprovalView, CodeGroups) {
    using Groups = std::vector<QStringList>;
    EXPECT_EQ(ApprovalView::codeGroups("105 772"), (Groups{{"1", "0", "5"}, {"7", "7", "2"}}));
    EXPECT_EQ(ApprovalView::codeGroups("1057728"), (Groups{{"1", "0", "5"}, {"7", "2", "8"}}));
    // Too short to split: shown as it is, never cut or repeated.
    EXPECT_EQ(ApprovalView::codeGroups("1234"), (Groups{{"1", "2", "3", "4"}}));
    EXPECT_EQ(ApprovalView::codeGroups("12 34"), (Groups{{"1", "2", "3", "4"}}));
    EXPECT_EQ(ApprovalView::codeGroups(""), (Groups{{}}));
}

// Renders `request` at `now` in both appearances, saves the images and returns the light one.
QImage renderBoth(const ApprovalRequest& request, const QString& name) {
    ApprovalView view(request, {}, {}, t0);
    QImage light;
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        QImage image = RenderHarness::render(view, {}, 2, a);
        saveImage(image, name + "-" + appearanceName(a));
        if (a == Appearance::light) light = image;
    }
    return light;
}

TEST(ApprovalView, HalfTheTimeLeftIsTheRightHalfOfTheRing) {
    ApprovalView view(sample(), {}, {}, t0);
    EXPECT_EQ(view.sizeHint().width(), 380);
    QImage image = renderBoth(sample(), "approval-view");
    // The ring is the 56-pt square at the card's left edge, centred on the header row.
    const QPointF centre(20 + 28, 20 + 28);
    const QColor track = Theme::color(ThemeColor::surface2, Appearance::light);
    const QColor right = RenderHarness::pixelAt(image, centre + QPointF(28, 0));
    const QColor left = RenderHarness::pixelAt(image, centre - QPointF(28, 0));
    EXPECT_EQ(left, track);
    EXPECT_NE(right, track);
    EXPECT_GT(right.red(), right.blue());  // the warm accent gradient
    // Twelve o'clock is where the arc starts; six o'clock where it ends.
    EXPECT_NE(RenderHarness::pixelAt(image, centre + QPointF(1.5, -28)), track);
    EXPECT_EQ(RenderHarness::pixelAt(image, centre + QPointF(-3, 28)), track);
}

TEST(ApprovalView, PastTheDeadlineNoArcAndTheWarningMakesItTaller) {
    ApprovalRequest expired = sample("web");
    expired.deadline = t0 - 1s;
    QImage image = renderBoth(expired, "approval-view-expired");
    const QColor track = Theme::color(ThemeColor::surface2, Appearance::light);
    EXPECT_EQ(RenderHarness::pixelAt(image, {48 + 28, 48}), track);
    EXPECT_EQ(RenderHarness::pixelAt(image, {48, 48 - 28}), track);

    ApprovalView plain(sample(), {}, {}, t0);
    ApprovalView warned(sample("android", true), {}, {}, t0);
    EXPECT_GT(warned.sizeHint().height(), plain.sizeHint().height() + 20);
    renderBoth(sample("android", true), "approval-view-outdated");

    // A long name stays on one line and leaves the ring alone; a short code shows whole.
    ApprovalRequest odd = sample("ipados");
    odd.deviceName = "A tablet whose owner gave it a very long name indeed, longer than any row";
    odd.sas = "1234";
    ApprovalView long_(odd, {}, {}, t0);
    EXPECT_EQ(long_.sizeHint().height(), plain.sizeHint().height());
    renderBoth(odd, "approval-view-long-name-short-code");
}

TEST(ApprovalView, TheSentenceStandsWholeForEveryPlatformAndTheNameReadsAsWritten) {
    for (const char* platform : {"ios", "ipados", "android", "web", "windows"}) {
        SCOPED_TRACE(platform);
        const ApprovalRequest request = sample(platform);
        ApprovalView view(request, {}, {}, t0);
        const QString sentence = PlatformSymbol::label(QString::fromLatin1(platform)) +
                                 QStringLiteral(" wants to control this computer");
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            Theme::AppearanceOverride pinned(a);
            EXPECT_EQ(view.shownSubtitle().text, sentence) << appearanceName(a).toStdString();
        }
        // Only as much smaller as it needs: the shortest label keeps the full size.
        if (std::string(platform) == "ipados") {
            EXPECT_EQ(view.shownSubtitle().font, Fonts::system(12.5));
        }
        EXPECT_GE(view.shownSubtitle().font.pointSizeF(), 0.85 * Fonts::system(12.5).pointSizeF());
        if (std::string(platform) == "android") renderBoth(request, "approval-view-android");
    }

    // A name is one line in the order it was written, whatever controls it carries.
    ApprovalRequest tricky = sample();
    tricky.deviceName = "Phone \u202Etxt.exe\u202C\nB";
    EXPECT_EQ(ApprovalView(tricky, {}, {}, t0).shownName(), QStringLiteral("Phone txt.exe B"));
}

TEST(ApprovalView, TicksOnlyWhileShownAndReturnNeverAllows) {
    int allowed = 0, denied = 0;
    ApprovalView live(sample(), [&] { ++denied; }, [&] { ++allowed; });
    // Shown and hidden as a window is, without a window of the off-screen platform behind it.
    live.setAttribute(Qt::WA_DontShowOnScreen);
    EXPECT_FALSE(live.ticking());
    live.show();
    EXPECT_TRUE(live.ticking());
    for (QWidget* target : {static_cast<QWidget*>(&live), static_cast<QWidget*>(&live.allowButton())}) {
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
    }
    EXPECT_EQ(allowed, 0);
    EXPECT_EQ(live.allowButton().focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(live.denyButton().focusPolicy(), Qt::NoFocus);
    // The buttons' own signal, which is what the view listens to; a real click on a panel is
    // tested on the X desktop.
    Q_EMIT live.allowButton().clicked();
    Q_EMIT live.denyButton().clicked();
    EXPECT_EQ(allowed, 1);
    EXPECT_EQ(denied, 1);
    live.hide();
    EXPECT_FALSE(live.ticking());

    ApprovalView fixed(sample(), {}, {}, t0);
    fixed.setAttribute(Qt::WA_DontShowOnScreen);
    fixed.show();
    EXPECT_FALSE(fixed.ticking());
}

}  // namespace

// In a panel with rounded corners the view paints nothing outside them; alone it fills its rectangle.
TEST(ApprovalView, RoundedCornersLeaveNothingPaintedOutside) {
    for (const qreal radius : {0.0, 12.0}) {
        ApprovalView view(sample(), {}, {}, t0);
        view.setCornerRadius(radius);
        for (Appearance a : {Appearance::light, Appearance::dark}) {
            const QImage image = RenderHarness::render(view, {}, 2, a);
            const QSizeF size = QSizeF(image.size()) / 2;
            const QColor surface = Theme::color(ThemeColor::surface, a);
            for (const QPointF corner : {QPointF(0, 0), QPointF(size.width() - 0.5, 0), QPointF(0, size.height() - 0.5),
                                         QPointF(size.width() - 0.5, size.height() - 0.5), QPointF(1, 1)})
                EXPECT_EQ(RenderHarness::pixelAt(image, corner), radius > 0 ? QColor(Qt::transparent) : surface)
                    << radius << " at " << corner.x() << "," << corner.y();
            EXPECT_EQ(RenderHarness::pixelAt(image, {size.width() / 2, 0}), surface) << radius;
            EXPECT_EQ(RenderHarness::pixelAt(image, {6, 6}), surface) << radius;
        }
    }
}
