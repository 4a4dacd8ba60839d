#pragma once
// Draws every screen of the application off screen into image files, in the light and the dark
// appearance, from fixed sample data: one PNG per screen and appearance ("<screen>-light.png",
// "<screen>-dark.png") and the placeholder frame streamed while capture is not allowed
// ("placeholder-frame.jpg"). `norvale --snapshot-dir DIR` runs it in place of the start-up, so
// people and CI can look at every view without a display, a server or a device.
//
// Each image gets a fresh sample model that is never attached to services: no server, permission,
// network or settings state of the machine shows. While it renders, the user's settings and data
// folders are replaced by an empty temporary one, so nothing is read from or written to them.
//
// Main thread only; it blocks the thread while it works. Needs the application RenderHarness makes
// (the snapshot entry of the program makes it on the offscreen platform). Keeps no state between images.
#include <QSize>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppModel.hpp"
#include "ui/theme/Theme.hpp"

class QWidget;

namespace norvale {

class SnapshotRenderer {
public:
    // The sample data variants.
    enum class Scenario { idle, inUse, empty, inUseNoApproval };

    // Device pixels per point of every PNG: small QR codes stay scannable, text stays crisp.
    static constexpr qreal scale = 2;
    static constexpr QSize placeholderFrameSize{1920, 1243};
    static constexpr const char* placeholderFileName = "placeholder-frame.jpg";

    // What a run did: how many files it wrote and, one line each, the images it could not make or write.
    struct Outcome {
        int written = 0;
        std::vector<std::string> failures;
        bool ok() const { return failures.empty(); }
    };

    // A new model with its initial values, then the scenario's sample host, permissions, devices,
    // server and approvals, dated relative to `now` (the moment of building).
    static std::shared_ptr<AppModel> sample(Scenario scenario, AppModel::Date now = std::chrono::system_clock::now());

    // Draws views of one appearance into files of one folder.
    class Renderer {
    public:
        Renderer(std::filesystem::path dir, Appearance appearance);

        Appearance appearance() const { return appearance_; }
        // "light" or "dark".
        QString suffix() const;
        std::filesystem::path fileFor(const QString& name) const;

        // Lays `view` out at `size` (its fitting size when absent), lets 0.25 s of its animations
        // run, draws it at `scale` on the window background, clipped to a rounded rectangle of
        // `clipRadius` when that is positive (transparent outside it), and writes
        // "<name>-<suffix>.png", replacing a file of that name. Absent when written; otherwise why not.
        std::optional<std::string> render(const QString& name, QWidget& view, std::optional<QSize> size = std::nullopt,
                                          qreal clipRadius = 0) const;

    private:
        std::filesystem::path dir_;
        Appearance appearance_;
    };

    // Renders the whole set into `dir`, made with its parents when missing. Every image is attempted
    // even when an earlier one failed. The support form is given a client of `backendURL`.
    static Outcome renderAll(const std::filesystem::path& dir, const std::string& backendURL);
};

}  // namespace norvale
