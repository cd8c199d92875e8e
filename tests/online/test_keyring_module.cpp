// The keyring module as KeychainStore finds it: beside the program it is loaded at the first call
// and not before; a program without it (copied elsewhere) fails each call with the reason, the
// way a keyring that refuses does, and says so once.

#include "online/secure_store.h"
#include "support/program_copy.h"
#include "support/tasks.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace corvane;

namespace {

bool moduleLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libcorvane-keyring.so");
}

// The run without a module beside it: one call, its error on stdout.
int runAlone()
{
    KeychainStore store(QStringLiteral("corvane-test"), 5000);
    try {
        corvane::testing::awaitTask(store.read(QStringLiteral("nothing")));
        std::printf("read succeeded\n");
    } catch (const SecureStoreError &e) {
        std::printf("SecureStoreError: %s\n", e.what());
    }
    std::printf("loaded: %d\n", moduleLoaded() ? 1 : 0);
    return 0;
}

} // namespace

class TestKeyringModule : public QObject {
    Q_OBJECT
private slots:
    void loadedAtTheFirstCall()
    {
        KeychainStore store(QStringLiteral("corvane-test"), 5000);
        QVERIFY(!moduleLoaded());
        // No keyring may answer on the test bus; either way the call went through the module.
        try {
            corvane::testing::awaitTask(store.read(QStringLiteral("nothing")));
        } catch (const SecureStoreError &) {
        }
        QVERIFY(moduleLoaded());
    }

    void aProgramWithoutTheModuleFailsEachCall()
    {
        const testing::AloneRun run = testing::runCopyAlone();
        QVERIFY2(run.finished, qPrintable(run.said + run.logged));
        const QString &said = run.said;
        const QString &logged = run.logged;
        QVERIFY2(said.contains(QStringLiteral("SecureStoreError: the keyring module could not be loaded: "
                                              "libcorvane-keyring.so is neither in ")),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("loaded: 0")), qPrintable(said));
        QCOMPARE(logged.count(QStringLiteral("Keyring unavailable: ")), 1);
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--alone") == 0) {
        QCoreApplication app(argc, argv);
        return runAlone();
    }
    QCoreApplication app(argc, argv);
    TestKeyringModule test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_keyring_module.moc"
