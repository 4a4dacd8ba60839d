#include "ui/OrderlyQuit.hpp"

#include <QCoreApplication>

namespace norvale {
namespace {

std::function<void()>& handler() {
    static std::function<void()> installed;
    return installed;
}

}  // namespace

void requestOrderlyQuit() {
    if (auto& installed = handler()) {
        // A copy: the handler may replace itself while it runs.
        auto run = installed;
        run();
        return;
    }
    QCoreApplication::quit();
}

void setOrderlyQuitHandler(std::function<void()> installed) { handler() = std::move(installed); }

}  // namespace norvale
