/*
 * Turns a changed settings file into one round of updates. Each timer tick compares a fresh stamp
 * of the file with the last one taken in; if they differ, the settings are reloaded and passed on
 * to the model, the reachable mode, the callback and the server, in that order. A look that cannot
 * finish leaves the old stamp in place, so the next tick tries again.
 */
#include "app/SettingsFollower.hpp"

#include <sys/stat.h>

#include "app/AppModel.hpp"
#include "app/AppServices.hpp"
#include "config/StandardPaths.hpp"

namespace norvale {

std::shared_ptr<SettingsFollower> SettingsFollower::make(std::shared_ptr<AppModel> model,
                                                         std::shared_ptr<MainQueue> mainQueue,
                                                         std::filesystem::path file, std::function<void()> afterChange) {
    return std::shared_ptr<SettingsFollower>(
        new SettingsFollower(std::move(model), std::move(mainQueue), std::move(file), std::move(afterChange)));
}

// The timer is built from the queue the pointer holds, so the queue must not be null and its
// member must stay declared before the timer.
SettingsFollower::SettingsFollower(std::shared_ptr<AppModel> model, std::shared_ptr<MainQueue> mainQueue,
                                   std::filesystem::path file, std::function<void()> afterChange)
    : model_(std::move(model)), mainQueue_(std::move(mainQueue)), file_(std::move(file)), afterChange_(std::move(afterChange)) {}

SettingsFollower::~SettingsFollower() = default;

std::filesystem::path SettingsFollower::fileOf(bool isolated, const std::filesystem::path& stateDirectory) {
    return isolated ? stateDirectory / "settings.json" : StandardPaths::userDefaultsFile();
}

std::optional<SettingsFollower::Stamp> SettingsFollower::stamp() const {
    // The inode too: a file replaced by a rename within the same clock tick still counts as changed.
    struct stat info {};
    // No file gives no stamp, and two absent stamps compare equal: a file that stays missing is no
    // change, while one that appears or vanishes is.
    if (::stat(file_.c_str(), &info) != 0) return std::nullopt;
    std::error_code error;
    auto modified = std::filesystem::last_write_time(file_, error);
    return Stamp{modified, std::uintmax_t(info.st_size), std::uint64_t(info.st_ino)};
}

void SettingsFollower::start() {
    last_ = stamp();
    std::weak_ptr<SettingsFollower> weak = weak_from_this();
    // The weak pointer keeps the timer from holding its own owner alive.
    timer_.start(interval, [weak] {
        if (auto self = weak.lock()) self->check();
    });
}

bool SettingsFollower::check() {
    auto now = stamp();
    if (now == last_) return false;
    auto model = model_.lock();
    if (!model || !model->attachedServices()) return false;
    auto& services = *model->attachedServices();
    // Not read now (no descriptor left, say): the next look tries again.
    if (!services.settings()->reload()) return false;
    // This stamp was taken before the reload, so a write that lands in between differs from it and
    // is caught on the next look.
    last_ = now;
    model->syncSettings();
    services.reachable().setMode(services.settings()->stayReachable());
    if (afterChange_) afterChange_();
    services.server()->broadcastState();
    services.server()->updateWebAccess();
    return true;
}

}  // namespace norvale
