// The snapshot renderer: its sample models hold exactly the sample data, and `norvale --snapshot-dir`
// (the real program, with no display) writes every screen in both appearances at the chosen scale,
// replaces old images name by name, leaves the user's settings alone and reports what it could not write.
#include <gtest/gtest.h>

#include <QImage>
#include <QSet>
#include <QString>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "UiTest.hpp"
#include "kit/BrowserPairURL.hpp"
#include "kit/PairURL.hpp"
#include "support/HostProcess.hpp"
#include "support/TestServers.hpp"
#include "ui/approval/ApprovalView.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"
#include "ui/snapshots/SnapshotSamples.hpp"
#include "ui/support/SupportView.hpp"

using namespace norvale;
using namespace norvale::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Scenario = SnapshotRenderer::Scenario;

// The fixed moment the sample dates are counted from. With it the tests can compare times exactly,
// such as a QR expiry of built + 581 s, whenever they run.
const AppModel::Date built = AppModel::Date(std::chrono::seconds(1'800'000'000));

// Finds the program relative to the running test binary: from build/tests/some-test the two parent
// steps give build, and the result is build/src/main/norvale. The test binary therefore has to sit
// exactly one folder below the build root.
std::string program() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "main" / "norvale").string();
}

// Both outputs of one run of the program, which may not use any display.
struct RunResult {
    int status;
    std::string output;
};

// Runs the program with the caller's environment entries plus the display settings below, which
// overwrite entries of the same name. The map is taken by value, so the caller can pass one
// environment to several runs.
RunResult renderInto(const std::string& dir, std::map<std::string, std::string> env = {}) {
    env["DISPLAY"] = "";
    env["WAYLAND_DISPLAY"] = "";
    // A platform that needs a display: the renderer must pick the offscreen one itself.
    env["QT_QPA_PLATFORM"] = "xcb";
    RunResult run;
    // The shell receives the program as $0 and the folder as $1, so spaces in either path need no
    // escaping. exec puts the program in the shell's place, and 2>&1 joins its errors to the
    // captured output, where the tests look for failure messages.
    run.status = runCommand({"/bin/sh", "-c", "exec \"$0\" --snapshot-dir \"$1\" 2>&1", program(), dir}, &run.output, env);
    return run;
}

// Every screen and the size it is drawn at, in points; absent for a view's own fitting size.
const std::vector<std::pair<const char*, std::optional<QSize>>> screens = {
    {"menubar-idle", {}}, {"menubar-inuse", {}}, {"menubar-pairing", {}},
    {"menubar-pairing-browser", {}}, {"menubar-pairing-browser-off", {}},
    {"main-overview", QSize(940, 900)}, {"main-devices", QSize(940, 680)}, {"main-permissions", QSize(940, 680)},
    {"main-streaming", QSize(940, 680)}, {"main-general", QSize(940, 820)}, {"main-overview-inuse", QSize(940, 900)},
    {"main-overview-browser", QSize(940, 900)}, {"main-devices-empty", QSize(940, 680)}, {"support", {}},
    {"main-permissions-granted", QSize(940, 680)}, {"main-permissions-not-listed", QSize(940, 680)},
    {"onboarding-1-welcome", {}}, {"onboarding-2-permissions", {}}, {"onboarding-3-phoneApp", {}},
    {"onboarding-4-pair", {}}, {"onboarding-4-pair-connected", {}}, {"onboarding-4-pair-browser", {}},
    {"onboarding-2-permissions-partial", {}}, {"onboarding-2-permissions-not-listed", {}},
    {"approval-panel", {}}, {"glow-overlay", QSize(1200, 750)}, {"menubar-icons", {}},
};

// The bounds, in points, of the images a view sizes itself: {min width, max width, min height, max height}.
struct Bounds { int minW, maxW, minH, maxH; };
// Names are matched by prefix and the first match wins, so menubar-icons has to be tested before
// the general menubar- or it would be held to the panel's width of 340.
Bounds naturalBounds(const std::string& name) {
    if (name.starts_with("menubar-icons")) return {474, 474, 130, 180};  // two 2 × 90 + 18 tiles, 30 apart, 24 around
    if (name.starts_with("menubar-")) return {340, 340, 200, 1400};      // the panel's own width
    if (name.starts_with("onboarding-")) return {600, 900, 450, 900};
    if (name == "support") return {400, 700, 400, 900};
    if (name == "approval-panel") return {380, 380, 150, 420};
    // A new self-sizing screen needs a line above. Without one this reports the name, and the zero
    // bounds returned make the caller's upper limits fail too.
    ADD_FAILURE() << "no bounds for " << name;
    return {};
}

// Averages the grey value of every second pixel in every second row, 0 for black to 255 for white.
// It serves to compare the two appearances of one screen, not as an exact measure. The image must
// not be empty, or there would be nothing to divide by.
double meanLightness(const QImage& image) {
    double sum = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2)
        for (int x = 0; x < rgb.width(); x += 2) sum += qGray(rgb.pixel(x, y));
    // The counts round up because sampling starts at 0: a height of 5 visits rows 0, 2 and 4,
    // which is (5 + 1) / 2 = 3.
    return sum / (((rgb.height() + 1) / 2) * ((rgb.width() + 1) / 2));
}

// Counts colours on a grid of every third pixel, to tell a drawn screen from a blank one. The
// limit of 64 is tested between rows, so the last row can carry the result past it: use the result
// as a lower bound, not as an exact count.
int distinctColours(const QImage& image) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 64; y += 3)
        for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return int(seen.size());
}

// Maps each regular file's relative path to its contents, so comparing two results shows files
// added, removed or changed. Folders are not recorded, and an empty one goes unnoticed. The folder
// given must exist, since the iterator throws otherwise.
std::map<std::string, std::string> filesUnder(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = readFile(entry.path().string());
    return files;
}

}  // namespace

// The scenarios differ in the Accessibility permission and in the number of devices, sessions and
// approvals. The rest is checked with the same values for all four, so a scenario that changes
// something else fails here.
TEST(SnapshotSamples, ScenariosHoldTheSampleData) {
    struct Case { Scenario scenario; bool accessibility; size_t devices; size_t sessions; size_t approvals; };
    for (const auto& c : {Case{Scenario::idle, false, 4, 0, 0}, Case{Scenario::inUse, true, 4, 1, 1},
                          Case{Scenario::empty, false, 0, 0, 0}, Case{Scenario::inUseNoApproval, true, 4, 1, 0}}) {
        // Names the scenario by its enum number in a failure message, since the checks below are
        // shared by all the cases.
        SCOPED_TRACE(int(c.scenario));
        auto model = SnapshotRenderer::sample(c.scenario, built);
        EXPECT_FALSE(model->isAttached());
        EXPECT_EQ(model->hostName(), "Demo MacBook Air");
        EXPECT_EQ(model->hostModel(), "Mac17,3");
        EXPECT_EQ(model->hostID(), "6F1C2B9A-4D3E-4F7A-9B21-8C5D0E7A1F44");
        EXPECT_EQ(model->accessibilityGranted(), c.accessibility);
        EXPECT_FALSE(model->screenRecordingGranted());
        EXPECT_FALSE(model->screenRecordingAsked());
        EXPECT_EQ(model->devices().size(), c.devices);
        EXPECT_EQ(model->server().sessions.size(), c.sessions);
        EXPECT_EQ(model->approvals().size(), c.approvals);
        // Everything else at the model's initial values.
        EXPECT_TRUE(model->allowBrowser());
        EXPECT_EQ(model->pairingQR(), PairingQRKind::app);
        EXPECT_EQ(model->selection(), AppModel::SidebarItem::overview);
        EXPECT_FALSE(model->reachableHeld());

        const ServerSnapshot& s = model->server();
        EXPECT_TRUE(s.listening);
        EXPECT_EQ(s.port, 47800);
        EXPECT_FALSE(s.error);
        EXPECT_TRUE(s.bonjour);
        EXPECT_EQ(s.addresses, (std::vector<std::string>{"192.168.1.20", "fd7a:115c:a1e0::5"}));
        // Exact equality works because the sample is built from the fixed date passed in, not from
        // the current time.
        EXPECT_EQ(s.qrExpiresAt, built + 581s);
        EXPECT_TRUE(s.webListening);
        EXPECT_EQ(s.webPort, 47880);
        EXPECT_FALSE(s.webError);
        EXPECT_EQ(s.browserAddress, "http://192.168.1.20:47880");
        // The link is parsed back instead of compared as text, which also proves that the sample
        // QR code holds a link the real parser accepts. The assertion after it has to stop the
        // test on a failed parse, before the result is dereferenced.
        const auto link = PairURL::parse(s.pairURL);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->version, 1);
        EXPECT_EQ(link->hostID, model->hostID());
        EXPECT_EQ(link->name, "Demo MacBook Air");
        EXPECT_EQ(link->addresses, s.addresses);
        EXPECT_EQ(link->port, 47800);
        EXPECT_EQ(link->secret.size(), 32u);
        const auto browser = BrowserPairURL::parse(s.browserPairURL);
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->version, 1);
        // The browser link carries a single address, the first of the two the server lists, while
        // the app link above carries both.
        EXPECT_EQ(browser->address, "192.168.1.20");
        EXPECT_EQ(browser->port, 47880);
        EXPECT_EQ(browser->hostID, model->hostID());
        // Both links hold the same secret, so a sample that generated one for each would fail.
        EXPECT_EQ(browser->secret, link->secret);
    }
}

// Checks the contents behind the counts of the previous test, using the scenario that has devices,
// a session and an approval at once.
TEST(SnapshotSamples, DevicesSessionAndApproval) {
    auto model = SnapshotRenderer::sample(Scenario::inUse, built);
    const auto day = 24h;
    const std::vector<TrustedDevice> devices = {
        {"A1", "Demo iPhone", "ios", "iPhone17,1", built - 3 * day, built, "qr"},
        {"B2", "iPad Pro", "ipados", "iPad16,3", built - 10 * day, built - 5h, "code"},
        {"C3", "Pixel 9", "android", "Pixel 9 Pro", built - 20 * day, built - 2 * day, "code"},
        {"D4", "Safari on iPhone", "web", "iPhone · iOS 18", built - day, built - 20h, "qr"},
    };
    // Compares whole vectors, so the order of the devices counts as well as their fields.
    EXPECT_EQ(model->devices(), devices);

    ASSERT_EQ(model->server().sessions.size(), 1u);
    const SessionSnapshot& s = model->server().sessions.front();
    EXPECT_EQ(s.id, 1);
    // The session belongs to the first sample device: its ID, name, platform and model repeat
    // those of A1, and the two have to be changed together.
    EXPECT_EQ(s.deviceID, "A1");
    EXPECT_EQ(s.name, "Demo iPhone");
    EXPECT_EQ(s.platform, "ios");
    EXPECT_EQ(s.model, "iPhone17,1");
    EXPECT_EQ(s.phase, SessionSnapshot::Phase::connected);
    EXPECT_EQ(s.remote, "192.168.1.31:52144");
    EXPECT_EQ(s.connectedAt, built);
    EXPECT_TRUE(s.streaming);
    EXPECT_EQ(s.displayName, "Built-in Retina Display");
    EXPECT_DOUBLE_EQ(s.fps, 59.6);
    EXPECT_EQ(s.resolution, "1920×1243");
    EXPECT_EQ(s.quality, "Auto");
    EXPECT_DOUBLE_EQ(s.jpegQuality, 0.65);
    EXPECT_FALSE(s.viaBrowser);
    EXPECT_FALSE(s.extended);
    EXPECT_FALSE(s.audio);
    EXPECT_TRUE(model->inUse());

    ASSERT_EQ(model->approvals().size(), 1u);
    // The request repeats the name, platform and model of the third sample device. With 48 s left
    // of a 60 s timeout, it stands as if asked 12 s before the sample's date.
    EXPECT_EQ(model->approvals().front(),
              (ApprovalRequest{.id = 2, .deviceName = "Pixel 9", .platform = "android", .model = "Pixel 9 Pro",
                               .sas = "105 772", .deadline = built + 48s, .timeout = 60, .outdatedApp = false}));
}

// One whole run, as CI makes it: a fresh folder that already holds an old image and a file of the
// user's, user settings with a stored reply address, and no display.
TEST(SnapshotRenderer, WritesEveryScreenInBothAppearances) {
    TempDir home;
    const fs::path dir = fs::path(home.path()) / "shots";
    fs::create_directories(dir);
    { std::ofstream(dir / "menubar-idle-light.png") << "old"; }
    { std::ofstream(dir / "notes.txt") << "mine"; }
    const fs::path config = fs::path(home.path()) / "config";
    fs::create_directories(config / "Ombrelune");
    { std::ofstream(config / "Ombrelune" / "settings.json") << R"({"support.email": "stored@example.com"})"; }
    const fs::path data = fs::path(home.path()) / "data";
    fs::create_directories(data);
    // Read before the program runs, so that the comparison afterwards catches a changed, added or
    // deleted settings file.
    const auto settingsBefore = filesUnder(config);

    // Points the program's settings and data at the temporary home, which keeps the run away from
    // those of whoever runs the test and lets both folders be inspected afterwards.
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", config.string()}, {"XDG_DATA_HOME", data.string()}};
    const RunResult run = renderInto(dir.string(), env);
    // Stops here on a failed run, since the checks that follow read the files it should have
    // written.
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("snapshots written to " + dir.string() + "\n"), std::string::npos) << run.output;

    // Exactly the expected files, the user's own left where it was.
    std::set<std::string> expected = {"placeholder-frame.jpg", "notes.txt"};
    // Each screen adds a light and a dark file: 27 screens give 54 names, 56 with the two above.
    for (const auto& [name, size] : screens)
        for (const char* suffix : {"-light.png", "-dark.png"}) expected.insert(std::string(name) + suffix);
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
    // Comparing sets works both ways: a screen that was not written and a leftover temporary file
    // both fail, and so does a screen added to the program but not to the list.
    EXPECT_EQ(found, expected);
    EXPECT_EQ(readFile((dir / "notes.txt").string()), "mine");
    EXPECT_EQ(filesUnder(config), settingsBefore) << "the user's settings were touched";
    EXPECT_TRUE(filesUnder(data).empty()) << "something was written to the user's data folder";

    // A second run writes the very same bytes: nothing drawn follows the wall clock (an animation's
    // phase, a countdown), so a changed image always means a changed view.
    const fs::path again = fs::path(home.path()) / "again";
    // This folder does not exist yet, unlike the first, so the run also shows that the program
    // makes it.
    const RunResult second = renderInto(again.string(), env);
    ASSERT_EQ(second.status, 0) << second.output;
    for (const std::string& file : expected) {
        if (file == "notes.txt") continue;
        // Compared inside EXPECT_TRUE so that a mismatch prints the file's name instead of two
        // images' worth of raw bytes.
        EXPECT_TRUE(readFile((dir / file).string()) == readFile((again / file).string())) << file << " differs";
    }

    // The support form drawn is that of a user with nothing stored, not the one the stored reply
    // address gives.
    class Unsent final : public SupportSending {
    public:
        // Drawing the form must not send a request, so a call to this sender fails the test.
        void send(const SupportRequest&, std::function<void(SupportResult)>) override { ADD_FAILURE() << "sent"; }
    };
    fs::create_directories(home.file("here"));
    // Draws the support form in this process with the given settings folder. The variable is set
    // before the view is constructed, so that the view meets that folder from the start. Each call
    // writes to the same file, which is loaded into the returned image before the next call can
    // replace it.
    const auto supportDrawnHere = [&](const fs::path& configHome) {
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        SupportView view(std::make_shared<Unsent>(), [] {});
        const SnapshotRenderer::Renderer renderer(home.file("here"), Appearance::light);
        // An empty result means the image was written.
        EXPECT_EQ(renderer.render(QStringLiteral("support"), view), std::nullopt);
        return QImage(QString::fromStdString(renderer.fileFor(QStringLiteral("support")).string()));
    };
    const QImage support(QString::fromStdString((dir / "support-light.png").string()));
    // The control for the next check: with the stored address the form has to look different,
    // otherwise the equality below would hold even if the program had used that address.
    EXPECT_NE(supportDrawnHere(config), support) << "a stored address would not show: this check proves nothing";
    EXPECT_EQ(supportDrawnHere(fs::path(home.path()) / "nothing-stored"), support);

    const QImage frame(QString::fromStdString((dir / "placeholder-frame.jpg").string()));
    EXPECT_EQ(frame.size(), SnapshotRenderer::placeholderFrameSize);

    // A whole number, so that sizes in points can be multiplied and pixel widths tested for
    // divisibility.
    const int scale = int(SnapshotRenderer::scale);
    for (const auto& [name, size] : screens) {
        SCOPED_TRACE(name);
        std::map<std::string, QImage> images;
        for (const char* suffix : {"light", "dark"}) {
            QImage image(QString::fromStdString((dir / (std::string(name) + "-" + suffix + ".png")).string()));
            // Also proves that the old image was replaced: the word planted in
            // menubar-idle-light.png is not a picture and would load as null.
            ASSERT_FALSE(image.isNull()) << suffix;
            EXPECT_GE(distinctColours(image), 8) << suffix << " looks blank";
            if (size) {
                // Fixed sizes are in points and the file is in pixels: at a scale of 2, a 940 ×
                // 900 screen has to be 1880 × 1800.
                EXPECT_EQ(image.size(), *size * scale) << suffix;
            } else {
                const Bounds b = naturalBounds(name);
                // The width has to be a whole number of points, so nothing may be left over after
                // dividing by the scale.
                EXPECT_EQ(image.width() % scale, 0);
                EXPECT_GE(image.width(), b.minW * scale) << suffix;
                EXPECT_LE(image.width(), b.maxW * scale) << suffix;
                EXPECT_GE(image.height(), b.minH * scale) << suffix;
                EXPECT_LE(image.height(), b.maxH * scale) << suffix;
            }
            // Kept until both appearances are loaded, for the comparison after the loop.
            images[suffix] = image;
        }
        // The desktop mock-up has its own fixed colours, the same in both appearances.
        if (std::string(name) == "glow-overlay")
            EXPECT_EQ(images["dark"], images["light"]);
        else
            EXPECT_LT(meanLightness(images["dark"]), meanLightness(images["light"]));
    }
}

// The approval panel's image is the panel alone: clear outside its 12 pt corners, opaque inside.
TEST(SnapshotRenderer, TheApprovalPanelIsClearOutsideItsRoundedCorners) {
    // Comes before the first view is built, since Qt allows no widget without an application
    // object.
    RenderHarness::application();
    TempDir home;
    // The request and the view share this one moment, so the time left does not depend on how long
    // the test takes.
    const auto now = std::chrono::system_clock::now();
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        ApprovalView view(SnapshotSamples::approvalRequest(now), [] {}, [] {}, now);
        const SnapshotRenderer::Renderer renderer(home.path(), a);
        // No size is given, so the panel keeps its own, and 12 is the corner radius in points.
        ASSERT_EQ(renderer.render(QStringLiteral("approval-panel"), view, std::nullopt, 12), std::nullopt);
        const QImage image(QString::fromStdString(renderer.fileFor(QStringLiteral("approval-panel")).string()));
        ASSERT_FALSE(image.isNull());
        // w and h are the last pixel's coordinates, not the size, and s is the number of pixels to
        // a point.
        const int w = image.width() - 1, h = image.height() - 1, s = int(SnapshotRenderer::scale);
        // The corner's circle has its centre at (12, 12) and a radius of 12 points. The point (2,
        // 2) is about 14.1 away and has to be clear, while (6, 6), tested further down, is about
        // 8.5 away and has to be filled.
        for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(2 * s, 2 * s),
                                    QPoint(w - 2 * s, h - 2 * s)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
        // Inside the rounding, edge to edge along the middle: the panel's own surface, opaque.
        for (const QPoint inside : {QPoint(w / 2, 0), QPoint(0, h / 2), QPoint(w, h / 2), QPoint(w / 2, h),
                                    QPoint(6 * s, 6 * s)})
            EXPECT_EQ(image.pixelColor(inside), Theme::color(ThemeColor::surface, a)) << inside.x() << "," << inside.y();
    }
}

TEST(SnapshotRenderer, AFolderThatCannotBeMadeFailsTheRun) {
    TempDir home;
    { std::ofstream(home.file("file")) << "not a folder"; }
    // The parent of the requested folder is a regular file, so creating the folder fails whatever
    // the user's permissions are.
    const RunResult run = renderInto(home.file("file/shots"));
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.output.find("snapshots written to"), std::string::npos) << run.output;
    // Every image was still attempted, and each failure is named.
    EXPECT_NE(run.output.find("file/shots: the folder could not be made"), std::string::npos) << run.output;
    // Samples the first and the last screen of the list and the JPEG, which shows that the run
    // went on after the first failure.
    for (const char* file : {"menubar-idle-light.png", "menubar-icons-dark.png", "placeholder-frame.jpg"})
        EXPECT_NE(run.output.find(std::string("file/shots/") + file + ": "), std::string::npos) << file;
}
