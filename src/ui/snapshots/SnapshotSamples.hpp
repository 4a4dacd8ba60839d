#pragma once
// The fixed sample data and the two mock-up views the snapshot renderer draws: application models
// filled as a person would see the host at rest, in use, with no devices, and in use with nothing
// to approve; a desktop with the edge glow; and the tray icon in both states on light and dark bars.
//
// Main thread only. The sample models themselves come from SnapshotRenderer::sample; the caller owns
// what it gets.
#include <QWidget>
#include <chrono>

#include "kit/Bytes.hpp"
#include "server/ApprovalRequest.hpp"

namespace norvale {

namespace SnapshotSamples {

inline constexpr const char* hostName = "Demo MacBook Air";
inline constexpr const char* hostModel = "Mac17,3";
inline constexpr const char* hostID = "6F1C2B9A-4D3E-4F7A-9B21-8C5D0E7A1F44";

// Stands in for the pairing secret in the sample links: fixed, so the images never change, and
// never a secret of any host.
Bytes placeholderSecret();

// The request the approval card shows: "Demo iPhone" with code "482 913", 41 s of 60 left at `now`.
ApprovalRequest approvalRequest(ApprovalRequest::Date now);

}  // namespace SnapshotSamples

// A desktop mock-up at 1200 × 750: an evening gradient, a light and a dark window, and over them the
// edge glow as it frames a screen while a device is in control.
class GlowSample : public QWidget {
public:
    static constexpr QSize size{1200, 750};
    explicit GlowSample(QWidget* parent = nullptr);
    QSize sizeHint() const override { return size; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The tray icon four times larger than in a tray: idle (as a mask, black on a light bar and white on
// a dark one) beside in use (its own orange on both), each captioned, on the theme's background.
class MenuBarIconSample : public QWidget {
public:
    explicit MenuBarIconSample(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace norvale
