// Before any Qt header: the capture engine has a member named `emit`, which Qt turns into a keyword.
#include "capture/PlaceholderSource.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSaveFile>
#include <QtGlobal>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <system_error>

#include "app/SupportClient.hpp"
#include "capture/ImageIOJPEGEncoder.hpp"
#include "capture/PixelView.hpp"
#include "linux/curl/CurlHttpSession.hpp"
#include "ui/approval/ApprovalView.hpp"
#include "ui/main/MainWindowView.hpp"
#include "ui/menubar/MenuBarPanel.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/theme/ManualAnimationClock.hpp"
#include "ui/shell/QtMainQueue.hpp"
#include "ui/snapshots/RenderHarness.hpp"
#include "ui/snapshots/SnapshotSamples.hpp"
#include "ui/support/SupportView.hpp"

namespace norvale {
namespace {

using Scenario = SnapshotRenderer::Scenario;
using Item = AppModel::SidebarItem;
using Date = AppModel::Date;

// How long a view may animate after it is shown before it is drawn, in animation time: enough for
// the theme's spring to have all but settled, the same on every run.
constexpr qint64 settleMs = 250;

// The user's configuration and data folders, pointed at an empty temporary folder while it lives,
// so a remembered reply address or stored setting never reaches an image and nothing is written
// where the user keeps them.
class IsolatedUserFolders {
public:
    IsolatedUserFolders() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            if (folder_.isValid()) setenv(name, (folder_.path() + '/' + name).toLocal8Bit().constData(), 1);
        }
    }
    ~IsolatedUserFolders() {
        for (size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i])
                setenv(names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    bool isValid() const { return folder_.isValid(); }
    IsolatedUserFolders(const IsolatedUserFolders&) = delete;
    IsolatedUserFolders& operator=(const IsolatedUserFolders&) = delete;

private:
    static constexpr const char* names[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};
    QTemporaryDir folder_;
    std::vector<std::optional<std::string>> saved_;
};

// Replaces `path` with `bytes` in one step, so a reader never sees half an image.
std::optional<std::string> writeFile(const std::filesystem::path& path, const QByteArray& bytes) {
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString().toStdString();
    return std::nullopt;
}

// The system controls inside a view (a text field, a scroll bar) take their colours from the palette,
// as they would from a dark or light desktop: the theme's colours of the appearance being drawn.
QPalette paletteFor(Appearance appearance) {
    const auto c = [appearance](ThemeColor name) { return Theme::color(name, appearance); };
    QPalette palette;
    palette.setColor(QPalette::Window, c(ThemeColor::bg));
    palette.setColor(QPalette::WindowText, c(ThemeColor::text));
    palette.setColor(QPalette::Base, c(ThemeColor::surface));
    palette.setColor(QPalette::AlternateBase, c(ThemeColor::surface2));
    palette.setColor(QPalette::Text, c(ThemeColor::text));
    palette.setColor(QPalette::PlaceholderText, c(ThemeColor::muted));
    palette.setColor(QPalette::Button, c(ThemeColor::surface2));
    palette.setColor(QPalette::ButtonText, c(ThemeColor::text));
    palette.setColor(QPalette::Mid, c(ThemeColor::line));
    palette.setColor(QPalette::Highlight, c(ThemeColor::signal));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// The size a view takes when nobody gives it one.
QSize fittingSize(QWidget& view) {
    view.ensurePolished();
    return view.sizeHint().expandedTo(view.minimumSizeHint()).expandedTo(QSize(1, 1));
}

// One row of the set: the screen's name, how to build its view for the moment of rendering, and its
// size in points (its fitting size when absent).
struct Screen {
    QString name;
    std::function<std::unique_ptr<QWidget>(Date now)> make;
    std::optional<QSize> size;
    qreal clipRadius = 0;
};

std::shared_ptr<AppModel> sampleWith(Scenario scenario, Date now, const std::function<void(AppModel&)>& adjust = {}) {
    auto model = SnapshotRenderer::sample(scenario, now);
    if (adjust) adjust(*model);
    return model;
}

std::unique_ptr<QWidget> mainWindow(Item page, std::shared_ptr<AppModel> model) {
    model->setSelection(page);
    return std::make_unique<MainWindowView>(std::move(model));
}

void browserQR(AppModel& model) { model.setPairingQR(PairingQRKind::browser); }

// Its open action does nothing; its quit action stays the panel's own.
std::unique_ptr<QWidget> menuBarPanel(std::shared_ptr<AppModel> model, bool startExpanded) {
    return std::make_unique<MenuBarPanel>(std::move(model), startExpanded, [] {});
}

std::vector<Screen> screens(const std::string& backendURL) {
    std::vector<Screen> list;
    const auto model = [](Scenario scenario, std::function<void(AppModel&)> adjust = {}) {
        return [scenario, adjust](Date now) { return sampleWith(scenario, now, adjust); };
    };
    const auto panel = [&](const char* name, auto sampleModel, bool expanded) {
        list.push_back({QString::fromUtf8(name), [=](Date now) { return menuBarPanel(sampleModel(now), expanded); }});
    };
    panel("menubar-idle", model(Scenario::idle), false);
    panel("menubar-inuse", model(Scenario::inUse), false);
    panel("menubar-pairing", model(Scenario::idle), true);
    panel("menubar-pairing-browser", model(Scenario::idle, browserQR), true);
    panel("menubar-pairing-browser-off", model(Scenario::idle, [](AppModel& m) {
              m.setPairingQR(PairingQRKind::browser);
              m.setAllowBrowser(false);
          }), true);

    const auto page = [&](QString name, Item item, auto sampleModel, int height) {
        list.push_back({std::move(name), [=](Date now) { return mainWindow(item, sampleModel(now)); }, QSize(940, height)});
    };
    for (const auto& [item, raw] : WireEnum<Item>::table) {
        const bool overview = item == Item::overview;
        page(QStringLiteral("main-") + QString::fromUtf8(raw.data(), qsizetype(raw.size())), item,
             model(overview ? Scenario::idle : Scenario::inUse), overview ? 900 : 680);
    }
    page(QStringLiteral("main-overview-inuse"), Item::overview, model(Scenario::inUse), 900);
    page(QStringLiteral("main-overview-browser"), Item::overview, model(Scenario::idle, browserQR), 900);
    page(QStringLiteral("main-devices-empty"), Item::devices, model(Scenario::empty), 680);

    // Built as the window coordinator builds it; nothing is sent, and closing does nothing.
    list.push_back({QStringLiteral("support"), [backendURL](Date) {
                        auto client = std::make_shared<SupportClient>(CurlHttpSession::shared(),
                                                                      std::make_shared<QtMainQueue>(), backendURL);
                        return std::make_unique<SupportView>(std::move(client), [] {});
                    }});

    page(QStringLiteral("main-permissions-granted"), Item::permissions,
         model(Scenario::inUse, [](AppModel& m) { m.setPermissions(true, true, m.screenRecordingAsked()); }), 680);
    // Written a second time: this one, with the network held awake, is the one that stays.
    page(QStringLiteral("main-general"), Item::general,
         model(Scenario::inUse, [](AppModel& m) { m.setReachableHeld(true); }), 820);
    page(QStringLiteral("main-permissions-not-listed"), Item::permissions,
         model(Scenario::inUse, [](AppModel& m) { m.setPermissions(m.accessibilityGranted(), false, true); }), 680);

    using Step = OnboardingView::Step;
    const auto onboard = [&](QString name, Step step, auto sampleModel) {
        list.push_back({std::move(name), [=](Date now) {
                            return std::make_unique<OnboardingView>(sampleModel(now), step, [] {});
                        }});
    };
    const auto stepName = [](Step step) {
        return QStringLiteral("onboarding-%1-%2").arg(int(step) + 1).arg(OnboardingView::name(step));
    };
    for (Step step : OnboardingView::allSteps) onboard(stepName(step), step, model(Scenario::idle));
    onboard(stepName(Step::pair) + QStringLiteral("-connected"), Step::pair, model(Scenario::inUse));
    onboard(stepName(Step::pair) + QStringLiteral("-browser"), Step::pair, model(Scenario::idle, browserQR));
    onboard(stepName(Step::permissions) + QStringLiteral("-partial"), Step::permissions,
            model(Scenario::idle, [](AppModel& m) { m.setPermissions(m.accessibilityGranted(), true, false); }));
    onboard(stepName(Step::permissions) + QStringLiteral("-not-listed"), Step::permissions,
            model(Scenario::idle, [](AppModel& m) { m.setPermissions(m.accessibilityGranted(), false, true); }));

    list.push_back({QStringLiteral("approval-panel"),
                    [](Date now) {
                        return std::make_unique<ApprovalView>(SnapshotSamples::approvalRequest(now), [] {}, [] {}, now);
                    },
                    std::nullopt, 12});
    list.push_back({QStringLiteral("glow-overlay"), [](Date) { return std::make_unique<GlowSample>(); }, GlowSample::size});
    list.push_back({QStringLiteral("menubar-icons"), [](Date) { return std::make_unique<MenuBarIconSample>(); }});
    return list;
}

std::optional<std::string> renderPlaceholderFrame(const std::filesystem::path& dir) {
    const QSize size = SnapshotRenderer::placeholderFrameSize;
    auto frame = PlaceholderRenderer::render(size.width(), size.height(), "Built-in Retina Display");
    if (!frame) return "the placeholder frame could not be drawn";
    try {
        const Bytes jpeg = ImageIOJPEGEncoder::jpeg(viewOf(**frame), 0.8);
        return writeFile(dir / SnapshotRenderer::placeholderFileName,
                         QByteArray(reinterpret_cast<const char*>(jpeg.data()), qsizetype(jpeg.size())));
    } catch (const std::exception& e) {
        return std::string("the placeholder frame could not be encoded: ") + e.what();
    }
}

}  // namespace

SnapshotRenderer::Renderer::Renderer(std::filesystem::path dir, Appearance appearance)
    : dir_(std::move(dir)), appearance_(appearance) {}

QString SnapshotRenderer::Renderer::suffix() const {
    return appearance_ == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

std::filesystem::path SnapshotRenderer::Renderer::fileFor(const QString& name) const {
    return dir_ / (name + '-' + suffix() + QStringLiteral(".png")).toStdString();
}

std::optional<std::string> SnapshotRenderer::Renderer::render(const QString& name, QWidget& view,
                                                              std::optional<QSize> size, qreal clipRadius) const {
    Theme::AppearanceOverride pinned(appearance_);
    ManualAnimationClock clock;
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.setPalette(paletteFor(appearance_));
    QSize points = size ? *size : fittingSize(view);
    view.resize(points);
    view.show();
    clock.advanceBy(settleMs);
    if (!size) {
        // A view may fill in rows once it is shown: it is measured again when it has.
        points = fittingSize(view);
        view.resize(points);
    }
    const QColor window = Theme::color(ThemeColor::bg, appearance_);
    QImage image = RenderHarness::render(view, points, scale, appearance_, clipRadius > 0 ? std::nullopt : std::optional(window));
    view.hide();
    if (image.isNull()) return "the view could not be drawn at " + std::to_string(points.width()) + " × " +
                               std::to_string(points.height());
    if (clipRadius > 0) {
        // A panel with rounded corners: nothing at all outside them, the window colour under the view
        // inside.
        QImage clipped = image;
        clipped.fill(Qt::transparent);
        QPainter p(&clipped);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Theme::roundedRect(QRectF(QPointF(), QSizeF(points)), clipRadius);
        p.fillPath(shape, window);
        p.setClipPath(shape);
        p.drawImage(QPointF(), image);
        p.end();
        image = clipped;
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) return "the image could not be encoded as PNG";
    }
    return writeFile(fileFor(name), png);
}

SnapshotRenderer::Outcome SnapshotRenderer::renderAll(const std::filesystem::path& dir, const std::string& backendURL) {
    Outcome outcome;
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) outcome.failures.push_back(dir.string() + ": the folder could not be made: " + made.message());

    IsolatedUserFolders isolated;
    if (!isolated.isValid()) {
        outcome.failures.push_back("no temporary folder for the samples' settings; nothing was rendered");
        return outcome;
    }
    const auto list = screens(backendURL);
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const Renderer renderer(dir, appearance);
        for (const Screen& screen : list) {
            const Date now = std::chrono::system_clock::now();
            std::unique_ptr<QWidget> view;
            {
                // Some views take colours while they are built.
                Theme::AppearanceOverride pinned(appearance);
                view = screen.make(now);
            }
            const auto failed = renderer.render(screen.name, *view, screen.size, screen.clipRadius);
            if (failed)
                outcome.failures.push_back(renderer.fileFor(screen.name).string() + ": " + *failed);
            else
                ++outcome.written;
        }
    }
    if (auto failed = renderPlaceholderFrame(dir))
        outcome.failures.push_back((dir / placeholderFileName).string() + ": " + *failed);
    else
        ++outcome.written;
    return outcome;
}

}  // namespace norvale
