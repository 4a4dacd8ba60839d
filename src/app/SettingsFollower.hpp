#pragma once
// Follows changes that another program makes to the settings file while the host runs (an editor, a
// script, a second copy of the settings page): once a second it looks at the file, and when it has
// changed the settings are read again, the model takes them in and what depends on them at run time
// follows: the stay-reachable mode, keep-awake and the glow, and the server's state and browser
// gateway. Main queue; owned by the application beside the model. The read never waits and never
// takes in more than a settings file can be: whatever is refused leaves the last settings in place.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "kit/MainQueue.hpp"
#include "kit/RepeatingTimer.hpp"

namespace norvale {

class AppModel;

class SettingsFollower : public std::enable_shared_from_this<SettingsFollower> {
public:
    static constexpr auto interval = std::chrono::seconds(1);

    // `afterChange` runs after the model has taken the new settings in (the in-use update).
    static std::shared_ptr<SettingsFollower> make(std::shared_ptr<AppModel> model, std::shared_ptr<MainQueue> mainQueue,
                                                  std::filesystem::path file, std::function<void()> afterChange);
    ~SettingsFollower();

    // Notes the file as it is now and starts looking.
    void start();
    // One look; true when the file had changed.
    bool check();

    // The settings file of a service set: "settings.json" in an isolated state, else the user's defaults.
    static std::filesystem::path fileOf(bool isolated, const std::filesystem::path& stateDirectory);

private:
    struct Stamp {
        std::filesystem::file_time_type modified;
        std::uintmax_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    SettingsFollower(std::shared_ptr<AppModel> model, std::shared_ptr<MainQueue> mainQueue, std::filesystem::path file,
                     std::function<void()> afterChange);
    std::optional<Stamp> stamp() const;

    std::weak_ptr<AppModel> model_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::filesystem::path file_;
    std::function<void()> afterChange_;
    std::optional<Stamp> last_;
    RepeatingTimer timer_{*mainQueue_};
};

}  // namespace norvale
