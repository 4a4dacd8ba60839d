#include "main/SnapshotEntry.hpp"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "app/BackendAPI.hpp"
#include "ui/snapshots/RenderHarness.hpp"
#include "ui/snapshots/SnapshotRenderer.hpp"

namespace norvale {

int renderViewSnapshots(const AppConfig& config) {
    if (!config.snapshotDirectory) return 1;
    // Never on the desktop, whatever the session offers: no window may appear and CI has no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A glyph the font cache kept from an earlier image comes out a shade different from one drawn
    // afresh, and the toolkit drops cached fonts on a wall-clock timer: with the cache, the same
    // text differs from run to run at its edges. Every glyph is drawn afresh instead.
    setenv("QT_NO_FT_CACHE", "1", 1);
    std::filesystem::path dir = std::filesystem::absolute(*config.snapshotDirectory).lexically_normal();
    if (dir.filename().empty() && dir.has_parent_path() && dir != dir.root_path()) dir = dir.parent_path();
    // The offscreen platform says it cannot pass size hints on for every fixed-size view it is
    // handed; that says nothing about the images, so only other messages reach standard error.
    static QtMessageHandler passOn = nullptr;
    passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains(QLatin1String("propagateSizeHints"))) return;
        if (passOn) passOn(type, context, message);
    });
    SnapshotRenderer::Outcome outcome;
    try {
        RenderHarness::application();
        outcome = SnapshotRenderer::renderAll(dir, BackendAPI::baseURL(config));
    } catch (const std::exception& e) {
        outcome.failures.push_back(e.what());
    }
    for (const auto& failure : outcome.failures) std::fprintf(stderr, "norvale: %s\n", failure.c_str());
    if (!outcome.ok()) return 1;
    std::printf("snapshots written to %s\n", dir.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace norvale
