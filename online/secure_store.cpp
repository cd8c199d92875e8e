/*
 * Carries the secure store's calls to the keyring module, or to a hash in process memory. The
 * module's entry point is looked up once per process in a function-local static, so a load failure
 * is logged once, and each KeychainStore then throws SecureStoreError with that reason at every
 * call. With the module loaded, each store makes its backend at its first call and uses it for
 * every later read, write and remove.
 */
#include "online/secure_store.h"

#include "core/log.h"
#include "online/keyring_backend.h"
#include "core/module_loader.h"

namespace corvane {

namespace {
// The keyring module's entry point, found once for the process. Null, with the reason, when it
// cannot be loaded.
struct KeyringModule {
    CreateKeyringBackend *create = nullptr;
    QString failure;
};

const KeyringModule &keyringModule()
{
    // A function-local static is initialised only once, even with concurrent callers, so the load
    // and its log line happen once.
    static const KeyringModule module = [] {
        const LoadedModule loaded = loadModule(keyringModuleFile, keyringModuleEntry);
        KeyringModule found{reinterpret_cast<CreateKeyringBackend *>(loaded.entry), loaded.failure};
        if (!found.create)
            logLine(QStringLiteral("Keyring unavailable: ") + found.failure);
        return found;
    }();
    return module;
}
} // namespace

KeychainStore::KeychainStore(QString service, int timeoutMs) : m_service(std::move(service)), m_timeoutMs(timeoutMs) {}

KeychainStore::~KeychainStore() = default;

KeyringBackend &KeychainStore::backend()
{
    if (!m_backend) {
        const KeyringModule &module = keyringModule();
        if (!module.create)
            throw SecureStoreError(("the keyring module could not be loaded: " + module.failure).toStdString());
        // After a throw m_backend stays null, so each later call tries again and throws again with
        // the same saved failure.
        m_backend.reset(module.create(m_service, m_timeoutMs));
    }
    return *m_backend;
}

bool KeychainStore::isUnresponsive() const
{
    // No backend exists before the first call, so a fresh store never reports itself unresponsive.
    return m_backend && m_backend->isUnresponsive();
}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key)
{
    co_return co_await backend().read(std::move(key));
}

QCoro::Task<void> KeychainStore::write(QString key, QString value)
{
    co_await backend().write(std::move(key), std::move(value));
}

QCoro::Task<void> KeychainStore::remove(QString key)
{
    co_await backend().remove(std::move(key));
}

QCoro::Task<std::optional<QString>> MemoryStore::read(QString key)
{
    // An empty string that was stored comes back as a value, not as none.
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<void> MemoryStore::write(QString key, QString value)
{
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemoryStore::remove(QString key)
{
    m_values.remove(key);
    co_return;
}

} // namespace corvane
