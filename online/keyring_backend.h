#pragma once

#include "online/secure_store.h"

#include <QString>

namespace corvane {

// The desktop keyring's side of KeychainStore: qtkeychain, built into a module of its own
// (libcorvane-keyring.so) that the program loads at its first keyring call, so qtkeychain and
// what it loads cost nothing at start-up. The module's one entry point makes a backend; the
// module stays loaded for the rest of the process.
class KeyringBackend : public SecureStore {
public:
    // True once a call ran out of time.
    virtual bool isUnresponsive() const = 0;
};

using CreateKeyringBackend = KeyringBackend *(const QString &service, int timeoutMs);

inline constexpr char keyringModuleFile[] = "libcorvane-keyring.so";
inline constexpr char keyringModuleEntry[] = "corvane_keyring_create";

} // namespace corvane
