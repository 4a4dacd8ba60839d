/*
 * Builds the fixed data and the two painted mock-ups that the snapshot images show.
 * SnapshotRenderer::sample makes a model over a platform that answers no and does nothing, then
 * fills it in steps: host identity, permissions, devices, one server snapshot and, for one
 * scenario, a waiting approval. Dates are offsets from the `now` passed in, and the model's clock
 * returns that same moment, so no time passes between the data and the clock. The widgets further
 * down take no model: they paint from constants and the current theme.
 */
#include "ui/snapshots/SnapshotSamples.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/LinuxHostPlatform.hpp"
#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/GlowEdge.hpp"
#include "ui/menubar/MenuBarIcon.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"
#include "ui/theme/Theme.hpp"
#include "ui/components/ThemedLabel.hpp"

namespace norvale {
namespace {

using namespace std::chrono_literals;

// Nothing of the machine the images are made on may show: no trust check, no login item, no links.
// The model is never attached, so nothing of the desktop is built from it.
class SamplePlatform final : public LinuxHostPlatform {
public:
    bool accessibilityTrusted() override { return false; }
    bool screenCaptureAllowed() override { return false; }
    LoginItemStatus loginItemStatus() override { return LoginItemStatus::notRegistered; }
    // Drops the request, so a switch flipped on a sample leaves the user's real login item alone;
    // loginItemStatus keeps its fixed answer.
    void setLoginItem(bool) override {}
    void openURL(const std::string&) override {}
    void revealApplication() override {}
    void activateApplication() override {}
};

// The braces fill TrustedDevice by position: swapping two neighbouring values of one type would
// still compile. In each row the first date is earlier than the second, for the last one 24 h
// against 20 h before `now`. "A1" is also the deviceID of sampleSession, which ties the session to
// this list.
std::vector<TrustedDevice> sampleDevices(AppModel::Date now) {
    const auto days = [](int n) { return std::chrono::hours(24 * n); };
    return {
        {"A1", "Demo iPhone", "ios", "iPhone17,1", now - days(3), now, "qr"},
        {"B2", "iPad Pro", "ipados", "iPad16,3", now - days(10), now - 5h, "code"},
        {"C3", "Pixel 9", "android", "Pixel 9 Pro", now - days(20), now - days(2), "code"},
        {"D4", "Safari on iPhone", "web", "iPhone · iOS 18", now - days(1), now - 20h, "qr"},
    };
}

// Starts from the empty snapshot and leaves the sessions to the caller, which adds one for the
// in-use scenarios.
ServerSnapshot sampleServer(AppModel::Date now) {
    ServerSnapshot s = ServerSnapshot::empty(now);
    s.listening = true;
    s.port = 47800;
    s.bonjour = true;
    s.addresses = {"192.168.1.20", "fd7a:115c:a1e0::5"};
    // Takes its addresses from `s`, so they must be set before this. The port is written out again
    // and has to match `s.port`.
    s.pairURL = PairURL{.version = 1, .hostID = SnapshotSamples::hostID, .name = SnapshotSamples::hostName,
                        .addresses = s.addresses, .port = 47800, .secret = SnapshotSamples::placeholderSecret()}
                    .url();
    // 581 s is 9 min 41 s on the model's standing clock.
    s.qrExpiresAt = now + 581s;
    s.webListening = true;
    s.webPort = 47880;
    s.browserAddress = BrowserPairURL::origin("192.168.1.20", 47880);
    // This link carries a single address, where the pairing link above carries both; address and
    // port are the ones given to origin(), so the two browser values agree.
    s.browserPairURL = BrowserPairURL{.version = 1, .address = "192.168.1.20", .port = 47880,
                                      .hostID = SnapshotSamples::hostID, .secret = SnapshotSamples::placeholderSecret()}
                           .string();
    return s;
}

SessionSnapshot sampleSession(AppModel::Date now) {
    SessionSnapshot s;
    s.id = 1;
    s.deviceID = "A1";
    s.name = "Demo iPhone";
    s.platform = "ios";
    s.model = "iPhone17,1";
    s.phase = SessionSnapshot::Phase::connected;
    s.remote = "192.168.1.31:52144";
    s.connectedAt = now;
    s.streaming = true;
    s.displayName = "Built-in Retina Display";
    s.fps = 59.6;
    s.resolution = "1920×1243";
    s.quality = "Auto";
    s.jpegQuality = 0.65;
    return s;
}

}  // namespace

Bytes SnapshotSamples::placeholderSecret() {
    Bytes secret(32);
    // Gives 0xA0, 0xA1 and so on up to 0xA0 + 31 = 0xBF, so the sum stays within a byte for all 32
    // places.
    for (size_t i = 0; i < secret.size(); ++i) secret[i] = uint8_t(0xA0 + i);
    return secret;
}

// Id 1 differs from the 2 of the request that SnapshotRenderer::sample adds to a model.
ApprovalRequest SnapshotSamples::approvalRequest(ApprovalRequest::Date now) {
    return ApprovalRequest{.id = 1, .deviceName = "Demo iPhone", .platform = "ios", .model = "iPhone17,1",
                           .sas = "482 913", .deadline = now + 41s, .timeout = 60, .outdatedApp = false};
}

std::shared_ptr<AppModel> SnapshotRenderer::sample(Scenario scenario, AppModel::Date now) {
    auto model = AppModel::make(std::make_shared<QtMainQueue>(), std::make_shared<SamplePlatform>(),
                                [now] { return now; });
    // Both in-use scenarios get the session and the first permission flag; only the approval at
    // the end tells them apart.
    const bool inUse = scenario == Scenario::inUse || scenario == Scenario::inUseNoApproval;
    model->setHostIdentity(SnapshotSamples::hostName, SnapshotSamples::hostModel, SnapshotSamples::hostID);
    model->setPermissions(inUse, false, false);
    // The empty scenario lacks nothing but devices: its server still listens and has its links.
    if (scenario != Scenario::empty) model->setDevices(sampleDevices(now));
    ServerSnapshot server = sampleServer(now);
    // The session goes in before apply(), which is handed the finished snapshot.
    if (inUse) server.sessions = {sampleSession(now)};
    model->apply(server);
    if (scenario == Scenario::inUse)
        model->approvalRequested(ApprovalRequest{.id = 2, .deviceName = "Pixel 9", .platform = "android",
                                                 .model = "Pixel 9 Pro", .sas = "105 772", .deadline = now + 48s,
                                                 .timeout = 60, .outdatedApp = false});
    return model;
}

GlowSample::GlowSample(QWidget* parent) : QWidget(parent) { setFixedSize(size); }

void GlowSample::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    QLinearGradient evening(frame.topLeft(), frame.bottomLeft());
    evening.setColorAt(0, QColor(0x26, 0x16, 0x3A));
    evening.setColorAt(1, QColor(0xEC, 0x70, 0x44));
    p.fillRect(frame, evening);

    // 0.33 × 255 + 0.5 = 84.65, cut to an alpha of 84: adding the half makes the cast round to
    // nearest.
    const Shadow shadow{QColor(0, 0, 0, int(0.33 * 255 + 0.5)), 20, {}};
    // `offset` moves the window's centre from the frame's, (600, 375). The first window is centred
    // on (480, 355) and spans x 220 to 740; the second, on (830, 455), spans x 640 to 1020, so it
    // covers the first one's right edge and must be drawn after it.
    const auto window = [&](QSizeF size, QPointF offset, QColor fill) {
        QRectF r(QPointF(), size);
        r.moveCenter(frame.center() + offset);
        const QPainterPath shape = Theme::roundedRect(r, 12);
        Theme::drawShadow(p, shape, shadow);
        p.fillPath(shape, fill);
    };
    QColor paper(Qt::white);
    paper.setAlphaF(0.92f);
    window({520, 320}, {-120, -20}, paper);
    window({380, 260}, {230, 80}, QColor(0x1C, 0x1C, 0x1E));

    // Painted last, so the glow lies over the windows as well as the gradient.
    GlowEdge::paint(p, frame.size(), GlowEdge::Style{.cornerRadius = 12, .width = 30, .line = 3, .intensity = 0.6});
}

namespace {

// One tile of the icon sample: the icon 4 × its size about the tile's centre, on a bar colour.
class IconTileSample final : public QWidget {
public:
    static constexpr QSize size{90, 80};
    static constexpr qreal magnification = 4;

    // `mask` is the colour of an icon drawn as a mask; an icon in use keeps its own colours.
    IconTileSample(bool inUse, QColor bar, QColor mask, QWidget* parent)
        : QWidget(parent), icon_(MenuBarIcon::make(inUse)), inUse_(inUse), bar_(bar), mask_(mask) {
        setFixedSize(size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), bar_);
        QRectF target(QPointF(), MenuBarIcon::size * magnification);
        target.moveCenter(QRectF(rect()).center());
        const qreal dpr = devicePixelRatioF();
        // The icon gets a transparent layer of its own because SourceIn keeps the ink only where
        // the destination already has alpha: on the tile itself, the opaque bar would turn to ink
        // across the whole rectangle. The layer has `dpr` pixels per point, so the enlarged icon
        // stays sharp at the renderer's scale.
        QImage layer((target.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        {
            QPainter l(&layer);
            icon_.paint(&l, QRect(QPoint(), target.size().toSize()));
            if (!inUse_) {
                // A mask takes the bar's ink wherever it covers, whatever colour it was drawn in.
                l.setCompositionMode(QPainter::CompositionMode_SourceIn);
                l.fillRect(QRectF(QPointF(), target.size()), mask_);
            }
        }
        // The block above has ended the layer's painter, so the image is complete when it is drawn
        // here.
        p.drawImage(target.topLeft(), layer);
    }

private:
    QIcon icon_;
    bool inUse_;
    QColor bar_;
    QColor mask_;
};

}  // namespace

MenuBarIconSample::MenuBarIconSample(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 24, 24, 24);
    row->setSpacing(30);
    // Idle comes first, then in use; each pass makes a light tile, a dark tile and a caption under
    // both.
    for (bool inUse : {false, true}) {
        auto* column = new QVBoxLayout;
        column->setSpacing(8);
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(18);
        tiles->addWidget(new IconTileSample(inUse, QColor(0xED, 0xED, 0xED), Qt::black, this));
        tiles->addWidget(new IconTileSample(inUse, QColor(0x2A, 0x2A, 0x2A), Qt::white, this));
        column->addLayout(tiles);
        column->addWidget(new ThemedLabel(inUse ? QStringLiteral("In use") : QStringLiteral("Idle"),
                                          Fonts::system(12, QFont::Medium), ThemeColor::text, this),
                          0, Qt::AlignHCenter);
        row->addLayout(column);
    }
}

// Background and caption follow the theme, while the bar colours of the tiles are fixed and look
// the same in both appearances.
void MenuBarIconSample::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Theme::bg()); }

}  // namespace norvale
