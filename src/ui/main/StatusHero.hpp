#pragma once
// The status card at the top of the overview page: whether this computer is ready or in use and by
// whom. At rest it is a plain card with the application glyph, the status texts and chips for the
// host name and port; while any signed-in device is connected it turns into a bright gradient card
// with pulsing rings around a pointer glyph and one chip per connected device. The change between
// the two looks follows the theme's spring.
//
// Reads the model's server snapshot, status texts and host name, and follows every change; writes
// nothing. Main thread only. Owned by the overview page; holds the model.
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/AppModel.hpp"
#include "ui/components/Overhang.hpp"
#include "ui/theme/Theme.hpp"

class QPainter;

namespace norvale {

class FittingLabel;
class FlowLayout;
class PulseRings;
class SpringTransition;
class ThemedLabel;

class StatusHero : public QWidget {
public:
    explicit StatusHero(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

    // Whether a signed-in device is connected, worked out from the model at every call.
    bool active() const;
    // 0 plain, 1 gradient; between while the spring runs.
    qreal activeAmount() const { return amount_; }
    // Ends a running change at once, for still pictures.
    void settle();
    FittingLabel* title() const { return title_; }
    PulseRings* rings() const { return rings_; }
    // The chip texts in order: the host name and port, or the connected devices' names.
    QStringList chipTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Everything the card shows that comes from the model.
    struct Shown {
        bool active = false;
        std::string title;
        std::string detail;
        // Per connected device its platform, name and frame rate; at rest the host name and port.
        QStringList chips;
        bool operator==(const Shown&) const = default;
    };
    Shown current() const;
    void refresh();
    void rebuildChips();
    void colourDetail();
    // The host name and the port, as the chips at rest read.
    QStringList restingChipTexts() const;
    void placeRings();
    QPainterPath shape() const;
    void drawCard(QPainter& painter, qreal amount) const;

    // What the card's picture was drawn for.
    struct CardLook {
        QSize size;
        qreal ratio = 0;
        Appearance appearance = Appearance::light;
        qreal amount = -1;
        bool operator==(const CardLook&) const = default;
    };

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    std::optional<Shown> shown_;
    bool shownActive_ = false;
    qreal amount_ = 0;
    SpringTransition* change_;
    QPointer<Overhang> shadow_;
    QWidget* icon_;
    PulseRings* rings_ = nullptr;
    FittingLabel* title_;
    ThemedLabel* detail_;
    FlowLayout* chips_;
    QImage card_;
    CardLook cardLook_;
};

}  // namespace norvale
