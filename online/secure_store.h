#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// A failure of the secure store: no keyring, a locked or refused one, or no answer in time.
class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's secure credential store, one text per key. Every call completes or throws
// SecureStoreError; none waits longer than its time limit. UI thread only.
class SecureStore {
public:
    virtual ~SecureStore() = default;
    // None when the key is not stored.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing a key that is not stored is no error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

class KeyringBackend;

// The desktop's Secret Service through qtkeychain, under the service name "corvane". It never
// falls back to a plain file.
//
// Each call has its own time limit: with a display but no unlocked collection a job can wait
// for a password prompt that nobody answers. qtkeychain runs its jobs one after another, so
// once a job has hung every later one would queue behind it: after a time-out the store
// answers every call at once with an error for the rest of the run.
//
// qtkeychain lives in the keyring module (online/keyring_backend.h), loaded at the first call;
// a module that cannot be loaded fails every call like a keyring that refuses.
class KeychainStore : public SecureStore {
public:
    // Long enough for a person to answer the keyring's own password prompt (a desktop without a
    // keyring asks for one at the first write); nobody waits on it (writes run in the background).
    static constexpr int defaultTimeoutMs = 30000;
    explicit KeychainStore(QString service = QStringLiteral("corvane"), int timeoutMs = defaultTimeoutMs);
    ~KeychainStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // True once a call ran out of time.
    bool isUnresponsive() const;

private:
    // Loads the module and makes the backend on first use; throws SecureStoreError.
    KeyringBackend &backend();

    QString m_service;
    int m_timeoutMs;
    std::unique_ptr<KeyringBackend> m_backend;
};

// Process memory only.
class MemoryStore : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QHash<QString, QString> m_values;
};

} // namespace corvane
