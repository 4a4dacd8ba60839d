#pragma once
// The overview page's pairing block: the QR code for the phone app or for a browser (or a lock while
// pairing of new devices is off, or the browser placeholder while browser pairing is not ready),
// numbered steps for the chosen way, the addresses to type by hand, a "New code" button and the
// countdown to the code's own refresh, redrawn every second. Choosing the other code cross-fades
// the code, the subtitle, the steps and the addresses on the theme's spring.
//
// Reads the model's allowNewDevices, pairingQR, allowBrowser, browser readiness, the reason a browser
// cannot pair and the server snapshot, and follows every change; writes pairingQR through the
// picker; "New code" asks the host server for a fresh secret through the model's services (nothing
// happens while none are attached).
// Main thread only. Owned by the overview page; holds the model.
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/AppModel.hpp"

class QLabel;
class QVBoxLayout;

namespace norvale {

class BrowserQRPlaceholder;
class Button;
class PairingQRPicker;
class QRCodeView;
class ThemedLabel;

class PairingCard : public QWidget {
public:
    using Now = std::function<AppModel::Date()>;

    // Without `now` it reads the model's clock.
    explicit PairingCard(std::shared_ptr<AppModel> model, Now now = {}, QWidget* parent = nullptr);

    // What the QR box shows now.
    enum class Showing { lock, appCode, browserCode, placeholder };
    Showing showing() const;
    QString countdownText() const;
    QStringList addressTexts() const;
    QStringList stepTexts() const;
    QString subtitleText() const;
    Button* newCodeButton() const { return newCode_; }
    // What "New code" does.
    void requestNewCode();

private:
    void refresh();
    void refreshCountdown();
    // What the address block shows: its kind of chip and the chips' texts.
    struct Addresses {
        enum class Kind { flow, browserAddress, note } kind = Kind::flow;
        std::vector<std::string> texts;
        bool operator==(const Addresses&) const = default;
    };
    Addresses addresses() const;
    void showAddresses(const Addresses& addresses);
    // The parts that change with the chosen code.
    std::vector<QWidget*> codeParts() const;

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    Now now_;
    QTimer ticks_;
    std::optional<PairingQRKind> shownKind_;
    std::optional<Addresses> shownAddresses_;
    QWidget* box_;
    QWidget* lock_;
    QRCodeView* code_;
    BrowserQRPlaceholder* placeholder_;
    PairingQRPicker* picker_;
    ThemedLabel* subtitle_;
    QWidget* stepsBlock_;
    std::vector<QLabel*> steps_;
    ThemedLabel* caption_;
    QWidget* addressBlock_;
    QVBoxLayout* addresses_;
    Button* newCode_;
    ThemedLabel* countdown_;
};

// The address chips: one monospaced chip per item, in order, 6 pt apart, on as many lines as the
// width asks for, so a chip is never cut unless it is wider than the whole row.
class FlowChips : public QWidget {
public:
    explicit FlowChips(const std::vector<std::string>& items, QWidget* parent = nullptr);
    QStringList items() const;
};

}  // namespace norvale
