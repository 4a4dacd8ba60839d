#include "ui/UpdateCheckRequest.hpp"

namespace norvale {
namespace {

std::function<void()>& handler() {
    static std::function<void()> installed;
    return installed;
}

}  // namespace

void requestUpdateCheck() {
    // A copy: the handler may replace itself while it runs.
    if (auto run = handler()) run();
}

void setUpdateCheckHandler(std::function<void()> installed) { handler() = std::move(installed); }

}  // namespace norvale
