#include "ui/ShellActions.hpp"

#include <QCoreApplication>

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
    static Slot slot;
    return slot;
}

Slot& updateCheckSlot() {
    static Slot slot;
    return slot;
}

}  // namespace

void requestOrderlyQuit() {
    if (!quitSlot().run()) QCoreApplication::quit();
}

void setOrderlyQuitHandler(std::function<void()> handler) { quitSlot().handler = std::move(handler); }

void requestUpdateCheck() { updateCheckSlot().run(); }

void setUpdateCheckHandler(std::function<void()> handler) { updateCheckSlot().handler = std::move(handler); }

}  // namespace norvale
