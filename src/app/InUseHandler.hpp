#pragma once
// What the application does as the host goes in and out of use (a device signed in or not) and as
// the glow or keep-awake setting changes: while in use the glow shows when enabled, user activity is
// declared once as keep-awake takes hold, and the display is kept awake when the setting is on; out
// of use both are let go. Main queue; owned by the application beside the model it serves.
#include <functional>
#include <memory>

#include "services/UserActivity.hpp"

namespace norvale {

class AppModel;

class InUseHandler : public std::enable_shared_from_this<InUseHandler> {
public:
    // `setGlowVisible` is the views' glow; without views it is absent and the glow part does nothing.
    static std::shared_ptr<InUseHandler> make(std::shared_ptr<AppModel> model, std::shared_ptr<UserActivity> activity,
                                              std::function<void(bool visible)> setGlowVisible = {});

    // Takes the model's in-use, glow and keep-awake callbacks (holding this handler weakly).
    void install();
    // Brings the glow and the keep-awake assertion in line with the model; nothing before it is attached.
    void update();

private:
    InUseHandler(std::shared_ptr<AppModel> model, std::shared_ptr<UserActivity> activity,
                 std::function<void(bool)> setGlowVisible);

    std::weak_ptr<AppModel> model_;
    std::shared_ptr<UserActivity> activity_;
    std::function<void(bool)> setGlowVisible_;
};

}  // namespace norvale
