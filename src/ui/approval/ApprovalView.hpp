#pragma once
// The card of one pending approval: who wants in (platform symbol in a countdown ring, the device's
// name, "… wants to control this computer", the seconds left), the 6-character code in large boxes
// to compare with the device's screen, a warning when the device's app is too old for the safer
// code exchange, and "Deny" and "Allow". It reads only its request and calls only its two actions.
//
// Live (no `now`), it redraws its countdown at 30 Hz while it is shown and not at all while hidden;
// with `now` set it draws that instant and never ticks (the snapshot renderer). It never removes
// itself: at the deadline it shows 0s and an empty ring. Neither button takes the keyboard focus,
// and no key presses a button: a stray Return never lets a device in.
//
// Main thread only. Owned by its panel window (or by whoever renders it).
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "server/ApprovalRequest.hpp"

namespace norvale {

class Button;

class ApprovalView : public QWidget {
public:
    using Date = ApprovalRequest::Date;

    static constexpr qreal fixedWidth = 380;
    static constexpr int ticksPerSecond = 30;

    ApprovalView(ApprovalRequest request, std::function<void()> onDeny, std::function<void()> onAllow,
                 std::optional<Date> now = std::nullopt, QWidget* parent = nullptr);
    ~ApprovalView() override;

    struct Countdown {
        double remaining = 0;   // seconds, never negative
        double fraction = 0;    // of the timeout, for the ring
        long long seconds = 0;  // rounded up, for the badge
    };
    static Countdown countdown(const ApprovalRequest& request, Date at);

    // The code as the boxes show it: the first three and the last three characters in two groups;
    // a code too short for that is shown whole, in one group, blanks left out.
    static std::vector<QStringList> codeGroups(const QString& code);

    const ApprovalRequest& request() const { return request_; }
    Button& denyButton() const { return *deny_; }
    Button& allowButton() const { return *allow_; }
    bool ticking() const { return timer_.isActive(); }
    // The instant the view draws now.
    Date instant() const;
    // The texts of the header as drawn: the name (one line, cut with "…" where it must be) and the
    // subtitle with the font it takes to stand whole.
    struct Line {
        QFont font;
        QString text;
    };
    QString shownName() const;
    Line shownSubtitle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Rounds the background's corners (continuous, `radius` pt), leaving nothing painted outside
    // them, for a panel whose window takes that shape; 0 (the default) fills the whole rectangle.
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    QString nameText(qreal width) const;
    Line subtitleLine(qreal width) const;

    ApprovalRequest request_;
    std::function<void()> onDeny_;
    std::function<void()> onAllow_;
    std::optional<Date> now_;
    qreal cornerRadius_ = 0;
    Button* deny_;
    Button* allow_;
    QTimer timer_;
};

}  // namespace norvale
