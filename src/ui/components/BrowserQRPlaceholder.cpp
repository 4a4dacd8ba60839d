/*
 * Builds a centred column of globe, reason and button and keeps it in step with the model. A click
 * only sets allowBrowser on the model; the observer then hears of the change and refresh() rereads
 * the model, so the widgets are updated from one place.
 */
#include "ui/components/BrowserQRPlaceholder.hpp"

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/components/Button.hpp"
#include "ui/theme/Fonts.hpp"
#include "ui/components/SymbolView.hpp"

namespace norvale {

namespace {

// The ink of the QR codes: the placeholder stands on the same white box.
const QColor kInk(0x16, 0x14, 0x12);

struct Metrics {
    qreal globe;
    qreal text;
    int spacing;
};

Metrics metrics(bool compact) { return compact ? Metrics{24, 12, 8} : Metrics{28, 13, 10}; }

}  // namespace

BrowserQRPlaceholder::BrowserQRPlaceholder(std::shared_ptr<AppModel> model, bool compact, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    const Metrics m = metrics(compact);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(m.spacing);
    column->addStretch(1);

    globe_ = new SymbolView(QStringLiteral("globe"), m.globe, ThemeColor::muted, this);
    column->addWidget(globe_, 0, Qt::AlignHCenter);

    reason_ = new QLabel(this);
    // QLabel guesses the format by default; plain text shows a reason containing markup characters
    // literally.
    reason_->setTextFormat(Qt::PlainText);
    reason_->setWordWrap(true);
    reason_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    reason_->setFont(Fonts::system(m.text, QFont::DemiBold));
    QPalette ink = reason_->palette();
    ink.setColor(QPalette::WindowText, kInk);
    reason_->setPalette(ink);
    // An empty reason still keeps its line, so the globe does not jump when a text arrives.
    reason_->setMinimumHeight(QFontMetrics(reason_->font()).height());
    column->addWidget(reason_);

    turnOn_ = new Button(QStringLiteral("Turn on"), PrimaryButtonStyle{}, this);
    // The handler holds the model weakly, so the connection adds no owner; if the model is gone, a
    // click does nothing.
    std::weak_ptr<AppModel> weak = model_;
    connect(turnOn_, &QAbstractButton::clicked, this, [weak] {
        if (auto m = weak.lock()) m->setAllowBrowser(true);
    });
    column->addWidget(turnOn_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // The lambda uses a raw this, so the handle is kept in a member of this widget.
    observation_ = model_->observe([this](AppModel::Property property) {
        if (property == AppModel::Property::allowBrowser || property == AppModel::Property::server) refresh();
    });
    // refresh() writes to reason_ and turnOn_, so it can run only once both exist.
    refresh();
}

QString BrowserQRPlaceholder::reasonText() const { return reason_->text(); }

// isHidden() reads the button's own flag, so the answer holds even before the parent is on screen;
// isVisible() would be false then.
bool BrowserQRPlaceholder::offersTurnOn() const { return !turnOn_->isHidden(); }

void BrowserQRPlaceholder::refresh() {
    reason_->setText(QString::fromStdString(model_->browserUnavailableReason().value_or("")));
    setAccessibleName(reason_->text());
    turnOn_->setHidden(model_->allowBrowser());
}

}  // namespace norvale
