/*
 * Turns the model's state into a glow and a keep-awake assertion. The model's three callbacks lead
 * to update(), which reads the state afresh instead of using a passed value, so their order does
 * not matter and repeated calls settle on the same result.
 */
#include "app/InUseHandler.hpp"

#include "app/AppModel.hpp"
#include "app/AppServices.hpp"

namespace norvale {

std::shared_ptr<InUseHandler> InUseHandler::make(std::shared_ptr<AppModel> model, std::shared_ptr<UserActivity> activity,
                                                 std::function<void(bool)> setGlowVisible) {
    return std::shared_ptr<InUseHandler>(new InUseHandler(std::move(model), std::move(activity), std::move(setGlowVisible)));
}

InUseHandler::InUseHandler(std::shared_ptr<AppModel> model, std::shared_ptr<UserActivity> activity,
                           std::function<void(bool)> setGlowVisible)
    : model_(std::move(model)), activity_(std::move(activity)), setGlowVisible_(std::move(setGlowVisible)) {}

void InUseHandler::install() {
    auto model = model_.lock();
    if (!model) return;
    // The model stores these callbacks, so a strong pointer in them would keep the handler alive
    // as long as the model.
    std::weak_ptr<InUseHandler> weak = weak_from_this();
    auto update = [weak] {
        if (auto self = weak.lock()) self->update();
    };
    model->onInUseChanged = [update](bool) { update(); };
    model->onGlowChanged = update;
    model->onKeepAwakeChanged = update;
}

void InUseHandler::update() {
    auto model = model_.lock();
    if (!model || !model->attachedServices()) return;
    auto& keepAwake = model->attachedServices()->keepAwake();
    if (model->inUse()) {
        if (setGlowVisible_) setGlowVisible_(model->glowEnabled());
        // Must come before set(): isHeld() still tells the earlier state here, so updates while
        // the assertion is held declare nothing.
        if (model->keepAwake() && !keepAwake.isHeld() && activity_) activity_->declare("Ombrelune: a device connected");
        keepAwake.set(model->keepAwake());
    } else {
        if (setGlowVisible_) setGlowVisible_(false);
        keepAwake.set(false);
    }
}

}  // namespace norvale
