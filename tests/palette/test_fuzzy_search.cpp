#include "library/prompt.h"
#include "palette/frecency.h"
#include "palette/fuzzy_search.h"

#include <QTest>

#include <cmath>

using namespace corvane;

namespace {

constexpr qint64 kHourMs = 3600 * 1000;
constexpr qint64 kDayMs = 24 * kHourMs;

Prompt usedPrompt(qint64 id, qint64 usageCount, const QDateTime &lastUsed)
{
    return Prompt(id, QStringLiteral("t"), QStringLiteral("c"), lastUsed, lastUsed, lastUsed, usageCount, std::nullopt);
}

} // namespace

class TestFuzzySearch : public QObject {
    Q_OBJECT
private slots:
    // Hand-computed walks: adjacency runs, the boundary set, the leading positions, damping
    // by the surplus length, case folding and code units outside the BMP.
    void scores_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<double>("expected");

        QTest::newRow("ab in ab") << "ab" << "ab" << true << 4.0;
        QTest::newRow("ab in xab") << "ab" << "xab" << true << 2.0 / 1.01;
        QTest::newRow("b after hyphen") << "b" << "a-b" << true << 3.5 / 1.02;
        QTest::newRow("b after x") << "b" << "axb" << true << 1.5 / 1.02;
        QTest::newRow("space must be matched") << "a b" << "ab" << false << 0.0;
        QTest::newRow("empty query") << "" << "anything" << true << 1.0;
        QTest::newRow("empty query, empty text") << "" << "" << true << 1.0;
        QTest::newRow("empty text") << "x" << "" << false << 0.0;
        QTest::newRow("query longer than text") << "abcd" << "abc" << false << 0.0;
        QTest::newRow("upper-case query") << "AB" << "xaB" << true << 2.0 / 1.01;
        QTest::newRow("underscore boundary") << "b" << "a_b" << true << 3.5 / 1.02;
        QTest::newRow("dot boundary") << "b" << "a.b" << true << 3.5 / 1.02;
        QTest::newRow("slash boundary") << "b" << "a/b" << true << 3.5 / 1.02;
        QTest::newRow("space boundary") << "b" << "a b" << true << 3.5 / 1.02;
        QTest::newRow("tab is no boundary") << "b" << "a\tb" << true << 1.5 / 1.02;
        QTest::newRow("case change is no boundary") << "b" << "aB" << true << 2.0 / 1.01;
        QTest::newRow("run of three") << "abc" << "abc" << true << 11.0 / 3.0;
        // a at 0 (5.0), then the first b after it at 4 (1.0): the adjacent "ab" at 3 is not
        // looked for.
        QTest::newRow("greedy walk") << "ab" << "a_xab" << true << 6.0 / 2.0 / 1.03;
        QTest::newRow("past the leading positions") << "d" << "abcd" << true << 1.0 / 1.03;
        // Two code units, the second adjacent to the first; a space before them.
        QTest::newRow("emoji after a space") << "🚀" << "go 🚀" << true << 4.5 / 2.0 / 1.03;
        QTest::newRow("half an emoji matches its unit") << QString(QChar(0xD83D)) << "🚀" << true << 5.0 / 1.01;
        QTest::newRow("kelvin sign folds to k") << "k" << "\u212A" << true << 5.0;
        QTest::newRow("greek capital folds") << "σοφια" << "ΣΟΦΙΑ" << true << (5.0 + 3.0 + 3.0 + 3.0 + 3.5) / 5.0;
    }
    void scores()
    {
        QFETCH(QString, query);
        QFETCH(QString, text);
        QFETCH(bool, matches);
        QFETCH(double, expected);
        QCOMPARE(FuzzySearch::matches(query, text), matches);
        // Bonuses are multiples of 0.5 and the division is the same, so the value is exact.
        QCOMPARE(FuzzySearch::score(query, text), expected);
    }

    // The values as the product states them, rounded.
    void statedValues()
    {
        QVERIFY(std::abs(FuzzySearch::score("ab", "xab") - 1.980) < 0.0005);
        QVERIFY(std::abs(FuzzySearch::score("b", "a-b") - 3.431) < 0.0005);
        QVERIFY(std::abs(FuzzySearch::score("b", "axb") - 1.471) < 0.0005);
    }

    // Lower-casing can lengthen a string (U+0130 becomes "i" plus a combining dot): the walk
    // runs on the lower-cased units while damping counts the units as typed.
    void loweringThatChangesLength()
    {
        const QString dotted = QStringLiteral("\u0130");
        QCOMPARE(dotted.toLower().size(), 2);
        // "i" at 0 (5.0) and the dot adjacent at 1 (2.0 + 1.0) over one typed unit, no surplus.
        QCOMPARE(FuzzySearch::score(dotted, dotted), 8.0);
        // Typed as two units, against a one-unit text: a negative surplus raises the score.
        QCOMPARE(FuzzySearch::score(dotted.toLower(), dotted), 8.0 / 2.0 / 0.99);
        QVERIFY(FuzzySearch::matches("i", dotted));
        QVERIFY(!FuzzySearch::matches(dotted, "i"));
    }

    void frecency_data()
    {
        QTest::addColumn<qint64>("usageCount");
        QTest::addColumn<qint64>("ageMs");
        QTest::addColumn<double>("expected");
        QTest::newRow("used 4 times, two days ago") << qint64(4) << 2 * kDayMs << 1.25;
        QTest::newRow("never used, under an hour ago") << qint64(0) << 59 * 60 * 1000LL << 1.0;
        QTest::newRow("just under a day: 23 whole hours") << qint64(0) << kDayMs - 1 << std::pow(0.5, 23 / 24.0);
        QTest::newRow("exactly a day") << qint64(0) << kDayMs << 0.5;
        QTest::newRow("three days and 59 minutes") << qint64(2) << 3 * kDayMs + 59 * 60 * 1000LL << 0.375;
        QTest::newRow("half an hour ahead truncates to 0") << qint64(0) << -kHourMs / 2 << 1.0;
        QTest::newRow("two days ahead") << qint64(1) << -2 * kDayMs << 8.0;
        QTest::newRow("three years ago") << qint64(9) << 3 * 365 * kDayMs << 10 * std::pow(0.5, 3 * 365.0);
        QTest::newRow("ten years ago") << qint64(9) << 10 * 365 * kDayMs << 10 * std::pow(0.5, 10 * 365.0);
    }
    void frecency()
    {
        QFETCH(qint64, usageCount);
        QFETCH(qint64, ageMs);
        QFETCH(double, expected);
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1781000000000 + 123);
        const Prompt prompt = usedPrompt(1, usageCount, now.addMSecs(-ageMs));
        QCOMPARE(Frecency::calculate(prompt, now), expected);
    }

    void frecencySortCopiesAndOrders()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QList<Prompt> input = {
            usedPrompt(1, 0, now.addDays(-3)), usedPrompt(2, 4, now.addDays(-2)), usedPrompt(3, 0, now),
            usedPrompt(4, 9, now.addDays(-30)), usedPrompt(5, 2, now.addSecs(-60)),
        };
        const QList<Prompt> before = input;
        const QList<Prompt> sorted = Frecency::sort(input);
        QCOMPARE(input, before);
        QList<qint64> ids;
        for (const Prompt &prompt : sorted)
            ids.append(prompt.id());
        QCOMPARE(ids, (QList<qint64>{5, 2, 3, 1, 4}));
        QVERIFY(Frecency::sort({}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFuzzySearch)
#include "test_fuzzy_search.moc"
