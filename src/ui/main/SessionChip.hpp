#pragma once
// One signed-in device in the active status hero: its platform symbol, its name and, while it
// streams, its frame rate ("60 fps"), all in white on a capsule of white at 20 %. The rate changes
// every second: its room is measured at the widest digit, so a new rate repaints the chip alone
// and moves nothing around it. Given less than its width, it cuts the name with "…", down to about
// a dozen letters (its minimum width); the symbol and the rate always show whole.
//
// Main thread only. Owned by the status hero. Device names are drawn as plain text.
#include <QWidget>
#include <optional>

#include "server/SessionSnapshot.hpp"

namespace norvale {

class SessionChip : public QWidget {
public:
    explicit SessionChip(const SessionSnapshot& session, QWidget* parent = nullptr);

    // The same device's latest figures.
    void setSession(const SessionSnapshot& session);

    // "60 fps" (rounded, halves away from zero) while the session streams above 0 fps, else nothing.
    static std::optional<QString> fpsText(const SessionSnapshot& session);
    int64_t sessionID() const { return id_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t id_;
    QString symbol_;
    QString name_;
    std::optional<QString> fps_;
};

}  // namespace norvale
