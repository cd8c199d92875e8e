#pragma once

#include "core/observable.h"

#include <QString>

#include <optional>

namespace corvane {

// What the screens show of the user's account (the value behind authProvider). The account
// service fills it; a build without one leaves it signed out for good.
struct AccountState {
    enum class Status { signedOut, loading, signedIn, error };
    Status status = Status::signedOut;
    // The signed-in user's e-mail; none while signed out.
    std::optional<QString> email;
    // The last sign-in error, shown under the signed-out note while status is error.
    QString message;
    // The browser sign-in has opened the login page and waits for its callback.
    bool waitingForBrowser = false;

    bool signedIn() const { return email.has_value(); }
    bool operator==(const AccountState &) const = default;
};

using AccountStateCell = Cell<AccountState>;

} // namespace corvane
