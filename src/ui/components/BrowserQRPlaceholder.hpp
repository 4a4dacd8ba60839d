#pragma once
// Stands where the browser pairing code goes while browser pairing is not available: a globe, the
// model's reason ("Browser access is off", "Starting…", the gateway's error) and, while browser
// access is off, a "Turn on" button that turns it on. It sits on the white QR box, so its text keeps
// the same dark colour in both appearances; the globe follows Theme.muted.
//
// Reads the model's browserUnavailableReason and allowBrowser and follows every change; writes
// allowBrowser only. Main thread only. Owned by its parent widget; holds the model.
#include <QWidget>
#include <memory>

#include "app/AppModel.hpp"

class QLabel;

namespace norvale {

class Button;
class SymbolView;

class BrowserQRPlaceholder : public QWidget {
public:
    BrowserQRPlaceholder(std::shared_ptr<AppModel> model, bool compact, QWidget* parent = nullptr);

    // What it shows now, for the views that place it and for tests.
    QString reasonText() const;
    bool offersTurnOn() const;

private:
    void refresh();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    SymbolView* globe_;
    QLabel* reason_;
    Button* turnOn_;
};

}  // namespace norvale
