#pragma once

#include "core/observable.h"

#include <functional>

namespace corvane {

// The root screens, in the order the route choice tries them.
enum class AppRoute { updateRequired, recovery, onboarding, palette };

// The first that applies: an update is required, a recovery state is set, onboarding is in
// progress, else the palette.
AppRoute chooseRoute(bool updateRequiredShown, bool recoveryStateSet, bool onboardingInProgress);

// One input of the route choice: a value the root watches and how to read it as a flag. The
// subsystem that owns the value provides it; until then a plain cell stands in.
struct RouteInput {
    Observable *value = nullptr;
    std::function<bool()> active;

    bool isActive() const { return active && active(); }
};

} // namespace corvane
