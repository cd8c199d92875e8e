#pragma once

namespace corvane::prefkeys {

// Every key of the per-user preferences store. The texts are the stored keys and must never
// change: installations written by earlier versions are read with them.

inline constexpr char themeOption[] = "theme_option";
// Keys of an earlier settings layout: read to derive a theme when "theme_option" is absent,
// never written.
inline constexpr char legacyThemeMode[] = "theme_mode";
inline constexpr char legacyThemeFamily[] = "theme_family";

inline constexpr char onboardingCompleted[] = "onboarding_completed";
inline constexpr char onboardingModelPickerCompleted[] = "onboarding_model_picker_completed";
inline constexpr char installedModel[] = "installed_model";
inline constexpr char launchAtStartup[] = "launch_at_startup";
inline constexpr char contextOverlayEnabled[] = "context_overlay_enabled";
inline constexpr char customShortcuts[] = "custom_shortcuts";
inline constexpr char telemetryConsentGranted[] = "telemetry_consent_granted";
inline constexpr char telemetryQueue[] = "telemetry_queue";
inline constexpr char telemetryQueueOwner[] = "telemetry_queue_owner";

// Owned by the account service, which reaches the store directly rather than through
// PreferencesService.
inline constexpr char authDeviceId[] = "auth_device_id";
inline constexpr char authMigratedToSecure[] = "auth_migrated_to_secure";

// Account data an earlier layout kept in this store (all strings). The account migration reads
// and then removes them; nothing writes them any more.
inline constexpr char legacyAuthAccessToken[] = "auth_access_token";
inline constexpr char legacyAuthRefreshToken[] = "auth_refresh_token";
inline constexpr char legacyAuthTokenExpiresAt[] = "auth_token_expires_at";
inline constexpr char legacyAuthTokenIssuedAt[] = "auth_token_issued_at";
inline constexpr char legacyAuthUserProfile[] = "auth_user_profile";

} // namespace corvane::prefkeys
