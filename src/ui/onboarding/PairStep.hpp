#pragma once
// The last step of the first-run guide. While no device has signed in it waits: the pairing code for
// the phone app or for a phone's camera and browser (the model's pairingQR, which the picker writes),
// the other ways in (the browser address, or tapping this computer in the app), and "Finish later".
// Once any session has signed in it shows "Connected to" and that device's name with "Done"; when
// the last one ends before the user leaves, it waits again. Both buttons call `finish`.
//
// Reads the model's server snapshot, pairingQR, browserReady and hostName and follows every change;
// another kind of code, or the turn between waiting and connected, fades over on the theme's spring.
// Main thread only. Owned by the onboarding flow; holds the model.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "app/AppModel.hpp"
#include "ui/components/Button.hpp"

class QVBoxLayout;

namespace norvale {

class CircleBadge;

class PairStep : public QWidget {
public:
    PairStep(std::shared_ptr<AppModel> model, std::function<void()> finish, QWidget* parent = nullptr);
    ~PairStep() override;

    // Connected when at least one session has signed in.
    static bool isConnected(const ServerSnapshot& server) { return !server.authenticated().empty(); }
    // "address:port" for typing by hand: the first address, an IPv6 one bracketed; absent without an
    // address or before the server has a port.
    static std::optional<std::string> manualAddress(const ServerSnapshot& server);
    // The app's alternative to scanning, as rich text: the computer's name in bold, escaped so that
    // a name with markup shows as typed, and cut short with "…" so it fits `nameWidth` points.
    static QString tapHostText(const QString& hostName, int nameWidth = 200);

    bool connected() const { return connected_; }
    // What the waiting state shows, for tests: the code's text (empty for the placeholder), the
    // subtitle, the column's texts and captions in order.
    std::string qrText() const;
    bool showsPlaceholder() const;
    QString subtitle() const;
    QStringList columnTexts() const;
    // The connected state's title and its badge.
    QString connectedTitle() const;
    CircleBadge* badge() const { return badge_; }
    Button* finishButton() const { return finishButton_; }

private:
    // What the content is built from; a change of any part rebuilds it.
    struct Shown {
        bool connected = false;
        std::string name;
        PairingQRKind kind = PairingQRKind::app;
        bool browserReady = false;
        std::string qr;
        std::string browserAddress;
        std::optional<std::string> manual;
        std::string hostName;
        bool operator==(const Shown&) const = default;
    };
    Shown current() const;
    void rebuild();
    QWidget* buildConnected(const Shown& shown);
    QWidget* buildWaiting(const Shown& shown);
    // Both states end with one button that calls `finish`.
    Button* makeFinishButton(const QString& title, ButtonStyle style, QWidget* page);

    std::shared_ptr<AppModel> model_;
    std::function<void()> finish_;
    std::shared_ptr<AppModel::Observer> observation_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    std::optional<Shown> shown_;
    bool connected_ = false;
    CircleBadge* badge_ = nullptr;
    Button* finishButton_ = nullptr;
};

}  // namespace norvale
