#include "library/folder.h"
#include "library/prompt.h"
#include "store_test_support.h"

#include <QTest>

#include <algorithm>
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

    // Both texts live in one block, "title \0 content \0": a record made on its own, from a
    // UTF-8 content, or among the rows of one read (the texts of its neighbours around it) holds
    // the same texts, each ending where it should and terminated for C strings.
    void textsInOneBlock_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("content");
        QTest::newRow("empty title") << QString() << QStringLiteral("content");
        QTest::newRow("empty title and content") << QString() << QString();
        QTest::newRow("title with a wide unit") << QStringLiteral(u"Résumé 😀 要約") << QStringLiteral(u"x");
        QTest::newRow("texts holding a NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                                             << QChar(0) + QStringLiteral("c");
        QTest::newRow("content over 64 KB") << QStringLiteral("big")
                                            << QString(70000, QLatin1Char('a')) + QStringLiteral(u"要😀");
    }
    void textsInOneBlock()
    {
        QFETCH(QString, title);
        QFETCH(QString, content);
        const Prompt made(5, title, content, kCreated, kCreated, kUsed, 2, 9);
        PromptBatch batch;
        batch.append(4, "before", "neighbour", kCreated, kCreated, kUsed, 0, std::nullopt);
        batch.append(5, title.toUtf8(), content.toUtf8(), kCreated, kCreated, kUsed, 2, 9);
        batch.append(6, "after", "", kCreated, kCreated, kUsed, 0, std::nullopt);
        const QList<Prompt> read = batch.take();
        QCOMPARE(read.size(), 3);
        const Prompt forms[] = {made,
                                Prompt::fromUtf8Content(5, title, content.toUtf8(), kCreated, kCreated, kUsed, 2, 9),
                                read[1]};
        for (const Prompt &p : forms) {
            QCOMPARE(p.title(), title);
            QCOMPARE(p.titleUtf8(), title.toUtf8());
            QCOMPARE(p.content(), content);
            QCOMPARE(p.contentUtf8(), content.toUtf8());
            QCOMPARE(p.contentUtf8().constData()[p.contentUtf8().size()], '\0');
            QCOMPARE(p.folderId(), std::optional<qint64>(9));
            QCOMPARE(p, made);
            QCOMPARE(qHash(p), qHash(made));
        }
        QCOMPARE(read[0].title(), QStringLiteral("before"));
        QCOMPARE(read[0].content(), QStringLiteral("neighbour"));
        QCOMPARE(read[2].title(), QStringLiteral("after"));
        QCOMPARE(read[2].content(), QString());
        QCOMPARE(read[2].folderId(), std::nullopt);
    }

    // The records of a read share their block with each other and with copies of their texts:
    // a copy changed, or one kept after every record is gone, is a text of its own.
    void sharedBlockOutlivesAndDetaches()
    {
        PromptBatch batch;
        for (int i = 0; i < 3; ++i)
            batch.append(i, QByteArray("title ") + QByteArray::number(i), QByteArray("content ") + QByteArray::number(i),
                         kCreated, kCreated, kUsed, 0, std::nullopt);
        QList<Prompt> read = batch.take();
        QVERIFY(batch.take().isEmpty());

        QByteArray changed = read[0].contentUtf8();
        changed.append(" and more");
        changed.prepend("more ");
        QCOMPARE(changed, QByteArray("more content 0 and more"));
        QCOMPARE(read[0].content(), QStringLiteral("content 0"));
        QCOMPARE(read[1].title(), QStringLiteral("title 1"));

        Prompt kept = read[1].copyWith(kUsed);
        read.clear();
        QCOMPARE(kept.title(), QStringLiteral("title 1"));
        QCOMPARE(kept.content(), QStringLiteral("content 1"));
        QByteArray alone = kept.contentUtf8();
        kept = Prompt();
        QCOMPARE(kept.title(), QString());
        alone.prepend("the ");
        alone.append(QByteArray(100, '!'));
        QCOMPARE(alone, QByteArray("the content 1") + QByteArray(100, '!'));
    }

    // A list gives up what it holds of a long content beyond the start a row shows: the start is
    // kept whole up to a character boundary, and the line a row makes of it (white space folded)
    // is at least kPreviewUnits long, as the row made it from the whole content.
    void releaseContentsKeepsARowsStart_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("released");
        const QString words = QStringLiteral("Summarise the meeting notes below. ");
        QTest::newRow("short: kept whole") << words << false;
        QTest::newRow("exactly the preview: kept whole") << QString(Prompt::kPreviewUnits, QLatin1Char('a')) << false;
        QTest::newRow("long ascii") << words.repeated(40) << true;
        QTest::newRow("CJK and emoji, surrogates at every cut")
            << QStringLiteral(u"要約😀してください🚀 ").repeated(60) << true;
        QTest::newRow("a long run of blank lines first")
            << QString(300, QLatin1Char('\n')) + words.repeated(20) << true;
        QTest::newRow("only white space: cut at 400 units") << QString(2000, QLatin1Char(' ')) << true;
        QTest::newRow("NUL bytes inside") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b ")).repeated(300)
                                          << true;
    }
    void releaseContentsKeepsARowsStart()
    {
        QFETCH(QString, content);
        QFETCH(bool, released);
        PromptBatch batch;
        batch.append(1, "first", content.toUtf8(), kCreated, kCreated, kUsed, 3, 7);
        batch.append(2, "second", "short", kCreated, kUsed, kUsed, 0, std::nullopt);
        const QList<Prompt> list = batch.take();
        const Prompt before = list[0];
        const QList<Prompt> holder = list; // another holder of the same list (the index, the rows)
        const char *readBlock = list[1].contentUtf8().constData();

        Prompt::releaseContents(list);

        const Prompt &p = holder[0];
        QCOMPARE(p.holdsContent(), !released);
        QCOMPARE(p.title(), QStringLiteral("first"));
        QCOMPARE(p.id(), 1);
        QCOMPARE(p.usageCount(), 3);
        QCOMPARE(p.folderId(), std::optional<qint64>(7));
        QCOMPARE(p.contentUtf8().constData()[p.contentUtf8().size()], '\0');
        const QString kept = p.contentLeft(400);
        QVERIFY(content.startsWith(kept));
        QVERIFY(!kept.contains(QChar::ReplacementCharacter));
        const QString rowBefore = before.contentLeft(400).simplified();
        const QString rowAfter = kept.simplified();
        QVERIFY(rowBefore.startsWith(rowAfter));
        QVERIFY2(rowAfter.size() >= std::min(rowBefore.size(), Prompt::kPreviewUnits - 1),
                 qPrintable(QString::number(rowAfter.size())));
        if (!released)
            QCOMPARE(p.content(), content);
        QCOMPARE(p == before, !released);
        // With a content to give up, every record moves out of the read's block, so it can be
        // freed; without one, nothing moves. The copy taken before is a value of its own and
        // keeps the whole content.
        QCOMPARE(holder[1].contentUtf8().constData() != readBlock, released);
        QCOMPARE(holder[1].content(), QStringLiteral("short"));
        QVERIFY(holder[1].holdsContent());
        QCOMPARE(before.content(), content);
        QVERIFY(before.holdsContent());

        // Records that moved stay where they are on the next pass; a fresh one among them moves.
        const char *moved = holder[1].contentUtf8().constData();
        QList<Prompt> patched = holder;
        patched.append(Prompt(3, "third", content, kCreated, kCreated, kUsed, 0, std::nullopt));
        Prompt::releaseContents(patched);
        QCOMPARE(patched[1].contentUtf8().constData(), moved);
        QCOMPARE(patched[2].holdsContent(), !released);
        QVERIFY(content.startsWith(patched[2].contentLeft(400)));
    }

    // The starts of many released records are held compressed in groups: every record still
    // gives back its own start, whichever group and place it has (groups are closed by count and
    // by size), its title and fields; a record equals another released one with the same start
    // (hash included) and not one with another start.
    void releasedStartsAcrossGroups()
    {
        const QString words = QStringLiteral("Summarise the meeting notes below, record %1. ");
        const QString wide = QStringLiteral(u"要約してください %1 😀 ");
        PromptBatch batch;
        QList<QString> contents;
        for (int i = 0; i < 150; ++i) {
            // Mostly long Latin text, some wide text (three bytes a unit, so a group fills by
            // size first), some short contents kept whole among them.
            const QString content = i % 7 == 3 ? QStringLiteral("short %1").arg(i)
                : i % 5 == 0                 ? wide.arg(i).repeated(80)
                                             : words.arg(i).repeated(30);
            contents.append(content);
            batch.append(i + 1, QStringLiteral("title %1").arg(i).toUtf8(), content.toUtf8(), kCreated, kCreated,
                         kUsed, i, i % 2 ? std::optional<qint64>(i) : std::nullopt);
        }
        const QList<Prompt> list = batch.take();
        const QList<Prompt> before = QList<Prompt>(list.begin(), list.end()); // records of their own
        Prompt::releaseContents(list);
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Prompt &p = list[i];
            const bool shortOne = i % 7 == 3;
            QCOMPARE(p.holdsContent(), shortOne);
            QCOMPARE(p.title(), QStringLiteral("title %1").arg(i));
            QCOMPARE(p.usageCount(), i);
            QCOMPARE(p.folderId(), i % 2 ? std::optional<qint64>(i) : std::nullopt);
            const QString start = p.content();
            QVERIFY(contents[i].startsWith(start));
            QCOMPARE(p.contentLeft(400), start.left(400));
            QCOMPARE(p.contentLeft(10), contents[i].left(10));
            QVERIFY2(shortOne || start.simplified().size() >= Prompt::kPreviewUnits - 1, qPrintable(start));
            if (shortOne) {
                QCOMPARE(start, contents[i]);
            } else {
                QVERIFY(p.contentUtf8().isEmpty());
                QVERIFY(p != before[i]);
            }
            const Prompt copy = p;
            QCOMPARE(copy, p);
            QCOMPARE(qHash(copy), qHash(p));
        }
        // The same record released by another pass has another block but the same start.
        QList<Prompt> again = {before[1]};
        Prompt::releaseContents(again);
        QCOMPARE(again[0].content(), list[1].content());
        QCOMPARE(again[0], list[1]);
        QCOMPARE(qHash(again[0]), qHash(list[1]));
        QList<Prompt> other = {Prompt(2, QStringLiteral("title 1"), contents[2], kCreated, kCreated, kUsed, 1, 1)};
        Prompt::releaseContents(other);
        QVERIFY(other[0] != list[1]);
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
