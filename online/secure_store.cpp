#include "online/secure_store.h"

#include "online/one_shot.h"

#include <QTimer>

#include <memory>
#include <string>

#include <qt6keychain/keychain.h>

namespace corvane {

namespace {
struct JobEnd {
    bool timedOut = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
};
} // namespace

KeychainStore::KeychainStore(QString service, int timeoutMs) : m_service(std::move(service)), m_timeoutMs(timeoutMs) {}

QCoro::Task<bool> KeychainStore::run(QKeychain::Job *job)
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

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // The text is taken when the job ends (run() releases the job); shared, because a job that
    // ran out of time may still end after this call has returned.
    auto text = std::make_shared<QString>();
    QObject::connect(job, &QKeychain::Job::finished, job, [text, job] { *text = job->textData(); });
    const bool found = co_await run(job);
    if (!found)
        co_return std::nullopt;
    co_return *text;
}

QCoro::Task<void> KeychainStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_await run(job);
}

QCoro::Task<void> KeychainStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_await run(job);
}

QCoro::Task<std::optional<QString>> MemoryStore::read(QString key)
{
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
