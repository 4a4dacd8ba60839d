#pragma once
// The "Streaming" page: the default quality as four tiles, the frame-rate limit (a stored rate
// that is neither 30 nor 60 selects no segment), the glowing edge with its small preview, devices
// as extra displays (off when this system cannot add displays), the computer's sound, and while
// devices stream a card listing each live stream with its chips. Every value is the model's.
//
// Main thread only. Owned by the main window's page area; holds the model.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/AppModel.hpp"

class QVBoxLayout;

namespace norvale {

class SegmentedControl;
class SpringReveal;
class Switch;

class StreamingPage : public QWidget {
public:
    explicit StreamingPage(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~StreamingPage() override;

    // "Auto · q0.65": two decimals with a point in every locale; the quality alone at 0.
    static QString qualityText(const std::string& quality, double jpegQuality);
    // "60 fps": rounded half away from zero.
    static QString fpsText(double fps);
    struct Chip {
        QString text;
        bool monospaced;
        friend bool operator==(const Chip&, const Chip&) = default;
    };
    // The chips of one live stream, in order.
    static std::vector<Chip> chips(const SessionSnapshot& session);

    SegmentedControl* frameRate() const { return frameRate_; }
    QWidget* glowPreview() const;
    Switch* extendSwitch() const { return extend_; }
    QWidget* liveStreams() const { return live_; }
    // Clicks the tile of `quality`.
    void chooseQuality(StreamQuality quality);

private:
    // One live stream's row as shown.
    struct LiveRow {
        std::string platform;
        std::string name;
        std::vector<Chip> chips;
        bool operator==(const LiveRow&) const = default;
    };
    std::vector<LiveRow> liveRows() const;
    void refresh(AppModel::Property property);
    void rebuildLive();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    QVBoxLayout* page_ = nullptr;
    std::vector<QWidget*> tiles_;
    SegmentedControl* frameRate_ = nullptr;
    SpringReveal* preview_ = nullptr;
    Switch* extend_ = nullptr;
    std::vector<QWidget*> controls_;
    QWidget* live_ = nullptr;
    std::optional<std::vector<LiveRow>> shownLive_;
};

}  // namespace norvale
