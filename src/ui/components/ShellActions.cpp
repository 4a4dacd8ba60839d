/*
 * Keeps one replaceable handler for each shell action in a function-local static and runs a copy
 * of it when a view asks. The alert for an unopened link is built apart from being shown, so its
 * content can be had without opening a dialog.
 */
#include "ui/components/ShellActions.hpp"

#include <QCoreApplication>
#include <QPointer>

#include "kit/Utf8.hpp"

namespace norvale {
namespace {

struct Slot {
    std::function<void()> handler;

    // Runs a copy, since the handler may replace itself while it runs; false when none is installed.
    bool run() const {
        if (!handler) return false;
        auto copy = handler;
        copy();
        return true;
    }
};

Slot& quitSlot() {
    // Made at the first call, so it is ready however early a handler is set.
    static Slot slot;
    return slot;
}

Slot& updateCheckSlot() {
    static Slot slot;
    return slot;
}

std::function<void(const std::string&)>& openLinkHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

}  // namespace

void requestOrderlyQuit() {
    if (!quitSlot().run()) QCoreApplication::quit();
}

void setOrderlyQuitHandler(std::function<void()> handler) { quitSlot().handler = std::move(handler); }

void requestUpdateCheck() { updateCheckSlot().run(); }

void setUpdateCheckHandler(std::function<void()> handler) { updateCheckSlot().handler = std::move(handler); }

void requestOpenLink(const std::string& url) {
    // `auto` takes a copy here, so the handler may replace itself while it runs.
    if (auto handler = openLinkHandler()) handler(url);
}

void setOpenLinkHandler(std::function<void(const std::string&)> handler) { openLinkHandler() = std::move(handler); }

AlertDialog::Content unopenedLinkAlert(const std::string& url) {
    AlertDialog::Content content;
    content.style = AlertDialog::Style::warning;
    content.title = QStringLiteral("Couldn’t open this address");
    // Links the program opens are at most a couple of KiB; anything longer is cut for reading.
    content.text = QStringLiteral("No application on this computer opened it. You can copy it and open it "
                                  "yourself:\n\n") +
                   QString::fromStdString(utf8::shortened(url, 2048));
    content.buttons = {QStringLiteral("OK")};
    // An index into `buttons`: the single button is also the cancel button.
    content.cancelButton = 0;
    return content;
}

void reportUnopenedLink(const std::string& url) {
    // The QPointer turns null when the dialog is destroyed, so the same address then opens a new
    // alert. A different address opens another alert at once, and from then on only that newest
    // one is remembered.
    static QPointer<AlertDialog> shown;
    static std::string shownURL;
    if (shown && shownURL == url) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    shownURL = url;
    shown = AlertDialog::open(unopenedLinkAlert(url), nullptr, {});
}

}  // namespace norvale
