/*
 * Simulates virtual displays by editing two public collections. Creating one appends a record to
 * `made` and a rectangle to `displays`; the returned handle finds both again by id when settings
 * or modes change. Destroying the handle removes the rectangle but keeps the record, marked as not
 * alive, so a test can still inspect it.
 */
#include "capture/FakeVirtualDisplayBackend.hpp"

namespace norvale {

// The handle a caller owns. It shares ownership of the backend, which therefore outlives it, and
// looks its record up by id each time because `made` may reallocate as it grows.
class FakeVirtualDisplayBackend::Display final : public VirtualDisplay {
public:
    Display(std::shared_ptr<FakeVirtualDisplayBackend> backend, uint32_t id) : backend_(std::move(backend)), id_(id) {}
    ~Display() override {
        if (auto* m = backend_->find(id_)) m->alive = false;
        backend_->displays.erase(id_);
    }
    uint32_t id() const override { return id_; }

    bool apply(const VirtualDisplaySettings& settings) override {
        if (backend_->refuseSettings) return false;
        backend_->find(id_)->applied.push_back(settings);
        settings_ = settings;
        // The delay counts afresh after each accepted settings change.
        looks_ = 0;
        // Until the system gets round to it, the display keeps a mode of its own.
        current_ = {640, 480, 640};
        resize();
        return true;
    }
    std::optional<VirtualDisplayMode> currentMode() override { return current_; }
    std::vector<VirtualDisplayMode> modes() override {
        std::vector<VirtualDisplayMode> out{{640, 480, 640}};
        // With a delay of 2, the first two calls list only 640 x 480 and the third adds the
        // requested mode.
        const bool offered = backend_->modeDelay >= 0 && looks_ >= backend_->modeDelay;
        ++looks_;
        if (offered && !settings_.modes.empty()) {
            const auto& m = settings_.modes.front();
            const int64_t scale = settings_.hiDPI ? 2 : 1;
            // An 800 wide mode has 1600 as its last value with hiDPI, and 800 without.
            out.push_back({m.width, m.height, m.width * scale});
        }
        return out;
    }
    int selectMode(const VirtualDisplayMode& mode) override {
        // A non-zero result leaves the current mode and the bounds untouched.
        if (backend_->selectResult != 0) return backend_->selectResult;
        current_ = mode;
        resize();
        return 0;
    }
    Size boundsSize() override { return {double(current_.width), double(current_.height)}; }

private:
    void resize() {
        auto it = backend_->displays.find(id_);
        if (it != backend_->displays.end()) it->second.size = {double(current_.width), double(current_.height)};
    }
    std::shared_ptr<FakeVirtualDisplayBackend> backend_;
    uint32_t id_;
    VirtualDisplaySettings settings_;
    VirtualDisplayMode current_{640, 480, 640};
    int looks_ = 0;
};

std::unique_ptr<VirtualDisplay> FakeVirtualDisplayBackend::create(const VirtualDisplayDescriptor& descriptor) {
    if (failCreate) return nullptr;
    const uint32_t id = nextID_++;
    made.push_back({descriptor, id, {}, true});
    double right = 0;
    // Beside the single default display the new one starts at x = 1512; with no displays, at 0.
    for (const auto& [other, rect] : displays) right = std::max(right, rect.maxX());
    displays[id] = Rect(right, 0, 640, 480);
    // shared_from_this needs the backend to be owned by a shared_ptr already.
    return std::make_unique<Display>(shared_from_this(), id);
}

VirtualDisplayBackend::MoveOutcome FakeVirtualDisplayBackend::move(const std::map<uint32_t, Point>& origins) {
    // The whole request is recorded, including ids that match no display and are then ignored.
    moves.push_back(origins);
    for (const auto& [id, point] : origins)
        if (auto it = displays.find(id); it != displays.end()) it->second.origin = point;
    return {};
}

// Only the handler is called here; record and rectangle change when the handle is destroyed.
void FakeVirtualDisplayBackend::terminate(uint32_t id) {
    if (auto* m = find(id)) m->descriptor.terminationHandler(id);
}

// The pointer holds only until the next create(), which may reallocate `made`.
FakeVirtualDisplayBackend::Made* FakeVirtualDisplayBackend::find(uint32_t id) {
    for (auto& m : made)
        if (m.id == id) return &m;
    return nullptr;
}

}  // namespace norvale
