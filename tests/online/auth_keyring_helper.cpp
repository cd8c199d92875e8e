// A process of the keyring test: signs in, looks at the session, or signs out, with the real
// keyring behind qtkeychain and the fake account service, and prints one JSON line.
//
//   auth_keyring_helper signin|status|signout|browser-signin BASE_URL INI_PATH KEYRING_TIMEOUT_MS
//
// browser-signin opens the login page in the system's chromium (browser_signin.cjs, driven by
// playwright-core; CORVANE_BROWSER_SCRIPT names it) instead of following it directly.

#include "online/auth_service.h"
#include "online/secure_store.h"
#include "support/tasks.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <cstdio>

using namespace corvane;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: auth_keyring_helper signin|status|signout BASE INI TIMEOUT_MS\n");
        return 2;
    }
    const QString command = args[1];
    KeychainStore store(QStringLiteral("corvane"), args[4].toInt());
    AuthService auth(args[3], QUrl(args[2]), &store);
    BrowserAuthService browser(auth);
    QNetworkAccessManager web;
    // The fake approves at once: following its login page reaches our callback.
    browser.openBrowser = [&web](const QUrl &url) {
        QNetworkReply *reply = web.get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        return true;
    };
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::SeparateChannels);
    if (command == QLatin1String("browser-signin")) {
        browser.openBrowser = [&chromium](const QUrl &url) {
            chromium.start(QStringLiteral("node"), {qEnvironmentVariable("CORVANE_BROWSER_SCRIPT"),
                                                    url.toString(QUrl::FullyEncoded),
                                                    QStringLiteral("grace@corvane.test")});
            return chromium.waitForStarted(10000);
        };
    }
    AuthNotifier notifier(auth, browser);
    testing::awaitTask(notifier.loaded(), 120000);

    QJsonObject out;
    if (command == QLatin1String("signin") || command == QLatin1String("browser-signin")) {
        const std::optional<QString> code = testing::awaitTask(notifier.signInWithBrowser(false), 120000);
        out.insert(QStringLiteral("code"), code.value_or(QString()));
    } else if (command == QLatin1String("signout")) {
        testing::awaitTask(notifier.signOut(), 120000);
    }
    // What the keyring does with this run's writes is known before the answer is given.
    testing::awaitTask(auth.whenWritesSettled(), 120000);
    const AuthState state = notifier.get();
    out.insert(QStringLiteral("authenticated"), state.status == AuthStatus::authenticated);
    out.insert(QStringLiteral("email"), state.user ? state.user->email : QString());
    out.insert(QStringLiteral("notice"), auth.secureStoreNotice().get());
    out.insert(QStringLiteral("hasAccessToken"), testing::awaitTask(auth.getAccessToken(), 120000).has_value());
    out.insert(QStringLiteral("keyringGaveUp"), store.isUnresponsive());
    if (chromium.state() != QProcess::NotRunning || chromium.exitStatus() == QProcess::NormalExit) {
        chromium.waitForFinished(120000);
        const QByteArray said = chromium.readAllStandardOutput().trimmed();
        out.insert(QStringLiteral("browser"), QJsonDocument::fromJson(said.split('\n').last()).object());
        std::fprintf(stderr, "%s", chromium.readAllStandardError().constData());
    }
    std::printf("%s\n", QJsonDocument(out).toJson(QJsonDocument::Compact).constData());
    return 0;
}
