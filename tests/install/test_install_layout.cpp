// The program's command line, run as a user would run it, and where the program looks for its
// engine helper in a build and in an installed layout.

#include "inference/llama_engine.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;

// Runs the built corvane binary as a child process once per command-line row, and checks which
// helper path LlamaModelEngine::enginePathFor returns for the bin directory of a throwaway prefix.
class TestInstallLayout : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the arguments, the exit status expected (0 for version and help, 2 for every
    // rejected argument), and the exact standard output and standard error; every rejection ends
    // with the same tryHelp line.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString tryHelp = QStringLiteral("Try 'corvane --help' for more information.\n");
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringLiteral("corvane " CORVANE_VERSION "\n") << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("Usage: corvane [OPTION]\n") << QString();
        QTest::newRow("short help") << QStringList{"-h"} << 0 << QStringLiteral("Usage: corvane [OPTION]\n") << QString();
        QTest::newRow("unknown option") << QStringList{"--verbose"} << 2 << QString()
                                        << QStringLiteral("corvane: unknown option '--verbose'\n") + tryHelp;
        // -platform is an option Qt's application classes read for themselves; this row requires
        // the program to reject it as an unknown option of its own, with status 2.
        QTest::newRow("Qt's own option is not ours") << QStringList{"-platform", "offscreen"} << 2 << QString()
                                                     << QStringLiteral("corvane: unknown option '-platform'\n") + tryHelp;
        QTest::newRow("stray word") << QStringList{"notes.md"} << 2 << QString()
                                    << QStringLiteral("corvane: unexpected argument 'notes.md'\n") + tryHelp;
        // Only one option is accepted: a word after --version is rejected with status 2 rather
        // than ignored.
        QTest::newRow("word after an option") << QStringList{"--version", "now"} << 2 << QString()
                                              << QStringLiteral("corvane: --version takes nothing after it (got 'now')\n") + tryHelp;
    }
    // Answered before anything of the GUI starts: no display is needed, and a mistyped option
    // never starts (or wakes) the program.
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // A fresh empty directory serves as both HOME and XDG_RUNTIME_DIR, so the final check can
        // see whether the process left any file of its own there.
        QTemporaryDir home;
        QProcess corvane;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With the display variables and QT_QPA_PLATFORM removed, the rows pass only if the
        // program gives its answer without a display.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        corvane.setProcessEnvironment(env);
        corvane.start((corvane::test::binDir() + QStringLiteral("/corvane")), args);
        // Thirty seconds to finish; a timeout fails the row instead of hanging the suite.
        QVERIFY(corvane.waitForFinished(30000));
        QCOMPARE(corvane.exitStatus(), QProcess::NormalExit);
        QCOMPARE(corvane.exitCode(), status);
        const QString stdOut = QString::fromUtf8(corvane.readAllStandardOutput());
        // The help text is checked by its first line, everything else whole.
        if (out.startsWith(QLatin1String("Usage")))
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        else
            QCOMPARE(stdOut, out);
        // Standard error must match exactly, so it must be empty for the accepted options.
        QCOMPARE(QString::fromUtf8(corvane.readAllStandardError()), err);
        // Nothing of the program's own state was created.
        QVERIFY(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    }

    // Each row lists files to make executable and files left without the execute bit, relative to
    // a temporary prefix, plus the relative path expected back. The rows set the order:
    // bin/corvane-engine beside the program wins over libexec/corvane/corvane-engine, a bin file
    // that cannot run is passed over, and when nothing can run the bin path is still returned.
    void engineHelperLocation_data()
    {
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<QStringList>("plainFiles");
        QTest::addColumn<QString>("expected");
        QTest::newRow("build: beside the program") << QStringList{"bin/corvane-engine", "libexec/corvane/corvane-engine"}
                                                   << QStringList{} << QStringLiteral("bin/corvane-engine");
        QTest::newRow("installed: libexec beside bin") << QStringList{"libexec/corvane/corvane-engine"} << QStringList{}
                                                       << QStringLiteral("libexec/corvane/corvane-engine");
        QTest::newRow("a file beside that cannot run") << QStringList{"libexec/corvane/corvane-engine"}
                                                       << QStringList{"bin/corvane-engine"}
                                                       << QStringLiteral("libexec/corvane/corvane-engine");
        QTest::newRow("none: the build's place is named") << QStringList{} << QStringList{"libexec/corvane/corvane-engine"}
                                                          << QStringLiteral("bin/corvane-engine");
    }
    void engineHelperLocation()
    {
        QFETCH(QStringList, executables);
        QFETCH(QStringList, plainFiles);
        QFETCH(QString, expected);
        QTemporaryDir prefix;
        // bin must exist even in rows that put no file in it, since its path is what enginePathFor
        // receives.
        QDir(prefix.path()).mkpath(QStringLiteral("bin"));
        // Writes a tiny shell script at the relative path, making its parent directories, and
        // gives it owner read and write, plus owner execute only when asked; the execute bit is
        // all that separates the two lists.
        const auto write = [&](const QString &relative, bool executable) {
            const QString path = prefix.filePath(relative);
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
            if (executable)
                mode |= QFile::ExeOwner;
            QVERIFY(file.setPermissions(mode));
        };
        for (const QString &file : executables)
            write(file, true);
        for (const QString &file : plainFiles)
            write(file, false);
        // The result is compared as a full path under the prefix, e.g. prefix +
        // /libexec/corvane/corvane-engine for the installed row.
        QCOMPARE(LlamaModelEngine::enginePathFor(prefix.filePath(QStringLiteral("bin"))), prefix.filePath(expected));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so the test process needs no display
// either.
QTEST_GUILESS_MAIN(TestInstallLayout)
#include "test_install_layout.moc"
