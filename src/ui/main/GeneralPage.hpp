#pragma once
// The "General" page: launch at login, keep awake, stay reachable, new devices and browsers; the
// preferred port with a detail that explains the port in use; and the computer's identity and
// version with the update and support buttons. Every setting is the model's, which persists and
// applies it; the page keeps only the text of the port field, reset to the stored port each time
// the page comes on screen and after any rejected entry.
//
// Main thread only. Owned by the main window's page area; holds the model.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "app/AppModel.hpp"

class QLineEdit;

namespace norvale {

class SettingRow;
class ThemedLabel;

class GeneralPage : public QWidget {
public:
    // "Check for Updates…" asks the shell for an update check (ShellActions).
    explicit GeneralPage(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~GeneralPage() override;

    // `failure` is why the computer could not be kept awake (AppModel::reachableFailure): not held
    // without one means on battery.
    static QString reachableDetail(StayReachable mode, bool reachableHeld, const std::string& failure = {});
    static QString browserDetail(bool allowBrowser, const ServerSnapshot& server);
    // `askedPort` is the port the server was told to listen on at launch (the stored preference
    // only when the launch used it): a busy-port note names that port, never a preference typed
    // later or one the launch ignored. An `isolated` run never uses the stored port, so the
    // detail says so instead of promising it for the next start.
    static QString portDetail(const ServerSnapshot& server, int64_t askedPort, bool allowBrowser, bool isolated);
    // The value to store for the typed text, or none when the field must show the stored port again.
    static std::optional<int64_t> acceptedPort(const QString& text);

    // The port the server was asked for: the launch configuration's (after the stored-port rule); not
    // attached, the port it reports.
    int64_t askedPort() const;
    QLineEdit* portField() const { return portField_; }
    // Validates the field and stores it, or puts the stored port back.
    void applyPort();
    ThemedLabel* portDetailLabel() const;
    SettingRow* launchRow() const { return launchRow_; }
    SettingRow* reachableRow() const { return reachableRow_; }
    SettingRow* browserRow() const { return browserRow_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    QLineEdit* portField_ = nullptr;
    SettingRow* launchRow_ = nullptr;
    SettingRow* reachableRow_ = nullptr;
    SettingRow* browserRow_ = nullptr;
    SettingRow* portRow_ = nullptr;
    std::vector<QWidget*> controls_;
};

}  // namespace norvale
