/*
 * Picks the root screen by testing the flags in priority order, so recovery and onboarding both
 * set yield recovery.
 */
#include "shell/route.h"

namespace corvane {

AppRoute chooseRoute(bool updateRequiredShown, bool recoveryStateSet, bool onboardingInProgress)
{
    if (updateRequiredShown)
        return AppRoute::updateRequired;
    if (recoveryStateSet)
        return AppRoute::recovery;
    if (onboardingInProgress)
        return AppRoute::onboarding;
    return AppRoute::palette;
}

} // namespace corvane
