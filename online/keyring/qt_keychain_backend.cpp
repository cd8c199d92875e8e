// The keyring module (libcorvane-keyring.so): KeychainStore's calls over qtkeychain. Built as a
// module the program loads on its first keyring call; it links nothing of the program.

#include "online/keyring_backend.h"
#include "online/one_shot.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>
#include <type_traits>

#include <qt6keychain/keychain.h>

namespace corvane {

namespace {
struct JobEnd {
    bool timedOut = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
};

// The desktop's Secret Service under one service name, never with a plain-file fallback; the
// time limits and the give-up after a hung job are KeychainStore's (online/secure_store.h).
class QtKeychainBackend : public KeyringBackend {
public:
    QtKeychainBackend(QString service, int timeoutMs) : m_service(std::move(service)), m_timeoutMs(timeoutMs) {}

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        auto *job = new QKeychain::ReadPasswordJob(m_service);
        job->setKey(key);
        // The text is taken when the job ends (run() releases the job); shared, because a job
        // that ran out of time may still end after this call has returned.
        auto text = std::make_shared<QString>();
        QObject::connect(job, &QKeychain::Job::finished, job, [text, job] { *text = job->textData(); });
        const bool found = co_await run(job);
        if (!found)
            co_return std::nullopt;
        co_return *text;
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        auto *job = new QKeychain::WritePasswordJob(m_service);
        job->setKey(key);
        job->setTextData(value);
        co_await run(job);
    }

    QCoro::Task<void> remove(QString key) override
    {
        auto *job = new QKeychain::DeletePasswordJob(m_service);
        job->setKey(key);
        co_await run(job);
    }

    bool isUnresponsive() const override { return m_unresponsive; }

private:
    // Runs the job within the time limit; throws SecureStoreError unless it succeeded or
    // found no entry. True when an entry was found.
    QCoro::Task<bool> run(QKeychain::Job *job)
    {
        if (m_unresponsive) {
            delete job;
            throw SecureStoreError("the keyring stopped answering earlier in this run");
        }
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        OneShot<JobEnd> end;
        // Connected before the start, so a job that ends at once is not missed.
        QObject::connect(job, &QKeychain::Job::finished, job, [end](QKeychain::Job *finished) {
            end.complete({false, finished->error(), finished->errorString()});
        });
        auto *limit = new QTimer(job);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, job, [end] { end.complete({true, {}, {}}); });
        limit->start(m_timeoutMs);
        job->start();
        const JobEnd result = co_await end.wait();
        if (result.timedOut) {
            m_unresponsive = true;
            // The job may still answer one day; it is deleted then, never while the keyring holds it.
            QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
            throw SecureStoreError("the keyring did not answer within " + std::to_string(m_timeoutMs / 1000) + " s");
        }
        job->deleteLater();
        if (result.error == QKeychain::EntryNotFound)
            co_return false;
        if (result.error != QKeychain::NoError)
            throw SecureStoreError(result.errorText.isEmpty() ? std::string("the keyring refused the request")
                                                              : result.errorText.toStdString());
        co_return true;
    }

    QString m_service;
    int m_timeoutMs;
    bool m_unresponsive = false;
};
} // namespace

} // namespace corvane

// The module's one entry point (keyringModuleEntry).
extern "C" corvane::KeyringBackend *corvane_keyring_create(const QString &service, int timeoutMs)
{
    return new corvane::QtKeychainBackend(service, timeoutMs);
}

static_assert(std::is_same_v<decltype(corvane_keyring_create), corvane::CreateKeyringBackend>,
              "the entry point KeychainStore looks up");
