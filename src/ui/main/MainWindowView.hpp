#pragma once
// The main window's content: a 214-pt sidebar (the application's mark, one row per page with its
// badge, the "Updates" and "Support" buttons and a live status card), a hairline, and the page area,
// a vertical scroll view that shows the page of AppModel.selection, at most 760 pt wide and centred.
// Each page is built afresh whenever the selection changes, so a page's own state (a pending revoke,
// a typed port) never outlives it; on screen the old page fades out over the new one and the
// sidebar's highlight moves, both on the theme's spring.
//
// Reads the model and writes only AppModel.selection. Main thread only. Owned by the main window;
// holds the model and keeps its observer subscription for as long as it lives.
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "app/AppModel.hpp"

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace norvale {

class StatusDot;
class ThemedLabel;

// What a sidebar row shows at its end: the number of signed-in devices, or a warning.
struct SidebarBadge {
    enum class Kind { count, warn };
    Kind kind;
    int count = 0;
    friend bool operator==(const SidebarBadge&, const SidebarBadge&) = default;
};

class MainWindowView : public QWidget {
public:
    static constexpr int sidebarWidth = 214;
    static constexpr int pageWidthLimit = 760;
    static constexpr QSize minimumContentSize{820, 600};

    // The "Updates" button asks the shell for an update check (ShellActions).
    explicit MainWindowView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~MainWindowView() override;

    static std::optional<SidebarBadge> badge(const AppModel& model, AppModel::SidebarItem item);
    // The status card's two lines: "In use", "Ready" or "Offline"; "Starting…" or "Port N".
    static QString statusTitle(const AppModel& model);
    static QString statusDetail(const AppModel& model);
    static QString title(AppModel::SidebarItem item);

    // The page on show and the item it was built for.
    QWidget* page() const { return page_; }
    AppModel::SidebarItem pageItem() const { return pageItem_; }
    QAbstractButton* row(AppModel::SidebarItem item) const;
    QAbstractButton* updatesButton() const { return updates_; }
    QAbstractButton* supportButton() const { return support_; }
    StatusDot* statusDot() const { return dot_; }
    ThemedLabel* statusTitleLabel() const { return statusTitle_; }
    ThemedLabel* statusDetailLabel() const { return statusDetail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh(AppModel::Property property);
    void showPage(AppModel::SidebarItem item);
    QWidget* buildSidebar();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModel::Observer> observation_;
    QWidget* page_ = nullptr;
    AppModel::SidebarItem pageItem_ = AppModel::SidebarItem::overview;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* pageColumn_ = nullptr;
    std::vector<QAbstractButton*> rows_;
    QAbstractButton* updates_ = nullptr;
    QAbstractButton* support_ = nullptr;
    StatusDot* dot_ = nullptr;
    ThemedLabel* statusTitle_ = nullptr;
    ThemedLabel* statusDetail_ = nullptr;
};

}  // namespace norvale
