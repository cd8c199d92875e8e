#include "library/folder.h"
#include "library/prompt.h"
#include "store_test_support.h"

#include <QTest>

#include <ctime>

using namespace corvane;

namespace {

const QDateTime kCreated = QDateTime::fromMSecsSinceEpoch(1772357400005); // 2026-03-01 09:30:00.005 UTC
const QDateTime kUsed = QDateTime::fromMSecsSinceEpoch(1772361000000);

Prompt samplePrompt(std::optional<qint64> folderId)
{
    return Prompt(7, QStringLiteral("Title"), QStringLiteral("Line 1\nLine \"2\""), kCreated, kCreated,
                  kUsed, 3, folderId);
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "UTC");
        tzset();
    }

    void forms_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedJson");
        QTest::addColumn<QString>("expectedText");
        const Prompt unfiled = samplePrompt(std::nullopt);
        const Prompt filed = samplePrompt(12);
        const Folder folder(12, QStringLiteral("Work"), kCreated);
        QTest::newRow("unfiled prompt")
            << QString::fromStdString(unfiled.toJson().dump()) << unfiled.toString()
            << "{\"id\":7,\"title\":\"Title\",\"content\":\"Line 1\\nLine \\\"2\\\"\",\"createdAt\":1772357400005,\"updatedAt\":1772357400005,\"lastUsedAt\":1772361000000,\"usageCount\":3,\"folderId\":null}"
            << "Prompt(id: 7, title: Title, content: Line 1\nLine \"2\", createdAt: 2026-03-01 09:30:00.005, "
               "updatedAt: 2026-03-01 09:30:00.005, lastUsedAt: 2026-03-01 10:30:00.000, usageCount: 3, folderId: null)";
        QTest::newRow("filed prompt")
            << QString::fromStdString(filed.toJson().dump()) << filed.toString()
            << "{\"id\":7,\"title\":\"Title\",\"content\":\"Line 1\\nLine \\\"2\\\"\",\"createdAt\":1772357400005,\"updatedAt\":1772357400005,\"lastUsedAt\":1772361000000,\"usageCount\":3,\"folderId\":12}"
            << "Prompt(id: 7, title: Title, content: Line 1\nLine \"2\", createdAt: 2026-03-01 09:30:00.005, "
               "updatedAt: 2026-03-01 09:30:00.005, lastUsedAt: 2026-03-01 10:30:00.000, usageCount: 3, folderId: 12)";
        QTest::newRow("folder") << QString::fromStdString(folder.toJson().dump()) << folder.toString()
                                << "{\"id\":12,\"name\":\"Work\",\"createdAt\":1772357400005}"
                                << "Folder(id: 12, name: Work, createdAt: 2026-03-01 09:30:00.005)";
    }
    void forms()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QFETCH(QString, expectedJson);
        QFETCH(QString, expectedText);
        QCOMPARE(json, expectedJson);
        QCOMPARE(text, expectedText);
    }

    // Every field takes part in equality and hash; copyWith replaces only what it is given.
    void equalityHashAndCopy_data()
    {
        QTest::addColumn<Prompt>("other");
        QTest::addColumn<bool>("equal");
        const Prompt p = samplePrompt(12);
        const auto with = [&](qint64 id, QString title, QString content, QDateTime created,
                              std::optional<qint64> folder) {
            return Prompt(id, title, content, created, p.updatedAt(), p.lastUsedAt(), p.usageCount(), folder);
        };
        QTest::newRow("same") << samplePrompt(12) << true;
        QTest::newRow("copy without changes") << p.copyWith() << true;
        QTest::newRow("id") << with(8, p.title(), p.content(), p.createdAt(), 12) << false;
        QTest::newRow("title") << with(7, "Other", p.content(), p.createdAt(), 12) << false;
        QTest::newRow("content") << with(7, p.title(), "Other", p.createdAt(), 12) << false;
        QTest::newRow("createdAt") << with(7, p.title(), p.content(), kUsed, 12) << false;
        QTest::newRow("updatedAt") << p.copyWith(kUsed) << false;
        QTest::newRow("lastUsedAt") << p.copyWith(std::nullopt, kCreated) << false;
        QTest::newRow("usageCount") << p.copyWith(std::nullopt, std::nullopt, 4) << false;
        QTest::newRow("folderId") << with(7, p.title(), p.content(), p.createdAt(), 13) << false;
        QTest::newRow("unfiled") << with(7, p.title(), p.content(), p.createdAt(), std::nullopt) << false;
    }
    void equalityHashAndCopy()
    {
        QFETCH(Prompt, other);
        QFETCH(bool, equal);
        const Prompt p = samplePrompt(12);
        QCOMPARE(p == other, equal);
        if (equal)
            QCOMPARE(qHash(p), qHash(other));
        else
            QVERIFY(qHash(p) != qHash(other));
    }

    void copyWithKeepsOtherFields()
    {
        const Prompt p = samplePrompt(12);
        const Prompt copy = p.copyWith(kUsed, kUsed, 9);
        QCOMPARE(copy.updatedAt(), kUsed);
        QCOMPARE(copy.lastUsedAt(), kUsed);
        QCOMPARE(copy.usageCount(), 9);
        QCOMPARE(Prompt(copy.id(), copy.title(), copy.content(), copy.createdAt(), p.updatedAt(),
                        p.lastUsedAt(), p.usageCount(), copy.folderId()),
                 p);
    }

    // Contents are held in UTF-8: what goes in comes out, and a prefix cut by UTF-16 units
    // decodes only what it needs without splitting a character the full text would keep.
    void contentRoundTripAndPrefix_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<qsizetype>("units");
        QTest::newRow("ascii, cut") << QStringLiteral("Write a haiku about rain") << qsizetype(7);
        QTest::newRow("shorter than the cut") << QStringLiteral("short") << qsizetype(400);
        QTest::newRow("empty") << QString() << qsizetype(3);
        QTest::newRow("latin-1 and CJK, cut inside") << QStringLiteral(u"Résumé 要約してください ok") << qsizetype(10);
        QTest::newRow("cut between a surrogate pair") << QStringLiteral(u"ab😀cd") << qsizetype(3);
        QTest::newRow("three-byte units only, cut at the end") << QStringLiteral(u"要約要約") << qsizetype(4);
        QTest::newRow("no units") << QStringLiteral("text") << qsizetype(0);
    }
    void contentRoundTripAndPrefix()
    {
        QFETCH(QString, content);
        QFETCH(qsizetype, units);
        const Prompt p(1, QStringLiteral("t"), content, kCreated, kCreated, kUsed, 0, std::nullopt);
        QCOMPARE(p.content(), content);
        QCOMPARE(p.contentLeft(units), content.left(units));
        QCOMPARE(p.contentUtf8(), content.toUtf8());
        const Prompt stored = Prompt::fromUtf8Content(1, QStringLiteral("t"), content.toUtf8(), kCreated, kCreated,
                                                      kUsed, 0, std::nullopt);
        QCOMPARE(stored, p);
        QCOMPARE(qHash(stored), qHash(p));
    }

    void folderEqualityAndHash()
    {
        const Folder a(1, QStringLiteral("Work"), kCreated);
        QCOMPARE(a, Folder(1, QStringLiteral("Work"), kCreated));
        QCOMPARE(qHash(a), qHash(Folder(1, QStringLiteral("Work"), kCreated)));
        QVERIFY(a != Folder(2, QStringLiteral("Work"), kCreated));
        QVERIFY(a != Folder(1, QStringLiteral("work"), kCreated));
        QVERIFY(a != Folder(1, QStringLiteral("Work"), kUsed));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
