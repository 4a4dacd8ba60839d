#pragma once
// The "Devices" page: every remembered device with whether it is connected or streaming right now,
// "Disconnect" for a connected one and "Revoke" (after a confirmation) for any; with none, a card
// inviting the user to pair one. Also the shared frame of the settings pages (title, then cards).
//
// Reads the model; writes the selection and, through the model, revokes devices and ends sessions.
// The pending confirmation belongs to the page, so it never survives a page switch. Main thread
// only. Owned by the main window's page area; holds the model.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/AppModel.hpp"
#include "ui/components/AlertDialog.hpp"

class QVBoxLayout;
class QAbstractButton;

namespace norvale {

class DevicesPage : public QWidget {
public:
    using Now = std::function<AppModel::Date()>;

    // Without `now` it reads the model's clock.
    explicit DevicesPage(std::shared_ptr<AppModel> model, Now now = {}, QWidget* parent = nullptr);
    ~DevicesPage() override;

    // The phrase after "Last seen ": "just now" under a minute (or in the future), else the
    // locale's relative phrase ("3 hours ago").
    static QString relative(AppModel::Date date, AppModel::Date now);
    // "iPhone · iPhone17,1 · paired with QR".
    static QString detailLine(const TrustedDevice& device);

    // The confirmation's title: "Revoke “name”?" on one line, the name as plain text cut with "…"
    // to fit.
    static QString revokeTitle(const TrustedDevice& device);
    // Opens the confirmation for `device`, as its row's "Revoke" does.
    void requestRevoke(const TrustedDevice& device);
    AlertDialog* confirmation() const { return confirmation_; }
    // The rows on show, in order, and their buttons by title ("Disconnect", "Revoke").
    int rowCount() const;
    QAbstractButton* rowButton(int row, const QString& title) const;
    QAbstractButton* pairButton() const { return pair_; }

private:
    // Per remembered device, what its row shows of the device's signed-in session: the id that
    // "Disconnect" ends and whether it streams.
    using Connections = std::vector<std::optional<std::pair<int64_t, bool>>>;
    Connections connections() const;
    void rebuild();
    QWidget* row(const TrustedDevice& device);
    QWidget* empty();

    std::shared_ptr<AppModel> model_;
    Now now_;
    std::shared_ptr<AppModel::Observer> observation_;
    QVBoxLayout* cards_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<QWidget*> rows_;
    Connections shownConnections_;
    QAbstractButton* pair_ = nullptr;
    QPointer<AlertDialog> confirmation_;
};

}  // namespace norvale
