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
    // Hand-computed placements: adjacency runs, the boundary set, the leading positions,
    // damping by the surplus length, case folding and code units outside the BMP.
    void scores_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<double>("expected");

        // "ab" typed as the beginning of the word "ab" earns + 1 for its b (its prefix bonus).
        QTest::newRow("ab in ab") << "ab" << "ab" << true << 4.5;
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
        QTest::newRow("run of three") << "abc" << "abc" << true << 13.0 / 3.0;
        QTest::newRow("past the leading positions") << "d" << "abcd" << true << 1.0 / 1.03;
        // Two code units, the second adjacent to the first; a space before them.
        QTest::newRow("emoji after a space") << "🚀" << "go 🚀" << true << 5.5 / 2.0 / 1.03;
        QTest::newRow("half an emoji matches its unit") << QString(QChar(0xD83D)) << "🚀" << true << 5.0 / 1.01;
        QTest::newRow("kelvin sign folds to k") << "k" << "\u212A" << true << 5.0;
        QTest::newRow("greek capital folds") << "σοφια" << "ΣΟΦΙΑ" << true << (5.0 + 3.0 + 3.0 + 3.0 + 3.5 + 4.0) / 5.0;

        // A query space stands for any boundary unit. "ult hig": u, l, t at 0–2 (5 + 3 + 3),
        // the space on the first "-" (1), h right after it (1.5 + 2), i and g running on (2 +
        // 2.5), both words typed as word beginnings (2 + 2); no plain space comes before an h, so
        // the rule the space replaced found nothing.
        QTest::newRow("query space matches a hyphen")
            << "ult hig" << "Ultra-High-Resolution Images" << true << 24.0 / 7.0 / 1.21;
        QTest::newRow("query space matches a slash") << "cri alt" << "Criar/Alterar" << true << 24.0 / 7.0 / 1.06;
        // a at 0 (5), the space on "-" (1 + 1: no run bonus), b after it starting a new run
        // (1.5 + 2 + 0.5).
        QTest::newRow("a b finds a-b") << "a b" << "a-b" << true << 11.0 / 3.0;
        // The run ends at the query space: "lint" at 0 (5 + 3 + 3 + 3, and its prefix bonus 3),
        // the space (1), p right after it (1.5 + 2), then "la" strewn (1 + 1) instead of a run
        // carried over the space; "pla" is no word's beginning and earns no prefix bonus.
        QTest::newRow("a query space ends the run")
            << "lint pla" << "Lint press-release" << true << 23.5 / 8.0 / 1.10;
        QTest::newRow("a query hyphen is only a hyphen") << "a-b" << "a b" << false << 0.0;

        // The best placement, not the first: "pnt" takes the starts of "Non" and "Technical"
        // (5 + 3 + 3) where the first letters would give "patient"'s n and t (5 + 1 + 1.5).
        QTest::newRow("initials take word starts")
            << "pnt" << "Patient, Non-Technical Summary" << true << 11.0 / 3.0 / 1.27;
        // a at 0 (5), then the b at 4 (1) beats the adjacent "ab" at 3–4 (1 + 1.5).
        QTest::newRow("a word start beats a later run") << "ab" << "a_xab" << true << 6.0 / 2.0 / 1.03;
        // "ab" at 3–4 after a boundary (3 + 1.5 + its prefix bonus 1) beats a at 1 and b at 4
        // (2 + 1).
        QTest::newRow("a later run beats scattered leading letters") << "ab" << "xa-ab" << true << 5.5 / 2.0 / 1.03;

        // A query word typed as a word's beginning earns + 1 for each letter after its first:
        // "tec" at 0–2 (5 + 3 + 3, + 2) outranks the starts of three words (5 + 3 + 3), which
        // the best placement alone would put first as the shorter title.
        QTest::newRow("a typed word beginning")
            << "tec" << "Technique guide" << true << 13.0 / 3.0 / 1.12;
        QTest::newRow("word starts earn no prefix bonus")
            << "tec" << "Test Email Checklist" << true << 11.0 / 3.0 / 1.17;
        // Letters in a row inside a word: e at 1 (1 + 1), c (1.5 + 0.5), h (2).
        QTest::newRow("a run inside a word earns no prefix bonus")
            << "ech" << "Technique" << true << 6.0 / 3.0 / 1.06;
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

    // A content is scored by its best window: the query placed from a word start within its
    // length plus 8 units, by the same bonuses, weighed 0.6 and not damped by the content's
    // length.
    void contentScores_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("content");
        QTest::addColumn<double>("expected");

        const QString filler = QStringLiteral("lorem ipsum dolor ").repeated(500);
        // s after a space (1 + 2), then e n t i n e l running on (1.5 … 4.5), the word typed as
        // a word's beginning (+ 7).
        const double midWord = 31.0 / 8.0 * 0.6;
        QTest::newRow("a word in a short content") << "sentinel" << "keep the sentinel" << midWord;
        QTest::newRow("the same word deep in a long content")
            << "sentinel" << filler + "keep the sentinel" + filler << midWord;
        QTest::newRow("the word at the start") << "sentinel" << "Sentinel values" << 38.0 / 8.0 * 0.6;
        // After a quote: a word start without the boundary bonus, and so without the prefix
        // bonus.
        QTest::newRow("a quoted word") << "sentinel" << "a \"sentinel\"" << 22.0 / 8.0 * 0.6;
        QTest::newRow("letters strewn over the content do not match")
            << "sentinel" << "seven tigers in nine elk lairs" << 0.0;
        QTest::newRow("a window begins at a word start") << "ntinel" << "the sentinel" << 0.0;
        // "lin" from a word start, the space on the space, "ter" right after it; each fragment a
        // word's beginning (+ 2, + 2).
        QTest::newRow("two fragments across a space")
            << "lin ter" << "use a linear term" << (3.0 + 1.5 + 2.0 + 1.0 + 3.5 + 2.0 + 2.5 + 4.0) / 7.0 * 0.6;
        QTest::newRow("fragments too far apart") << "lin ter" << "linearly independent term" << 0.0;
        // Each ideograph may begin a window: 中 at 2 (1 + 0.5), 文 right after it (1.5).
        QTest::newRow("an unspaced script") << "中文" << "使用中文提示" << 3.0 / 2.0 * 0.6;
        QTest::newRow("empty query") << "" << "anything" << 1.0;
        QTest::newRow("empty content") << "a" << "" << 0.0;
    }
    void contentScores()
    {
        QFETCH(QString, query);
        QFETCH(QString, content);
        QFETCH(double, expected);
        QCOMPARE(FuzzySearch::contentScore(query, content), expected);
    }

    // A title that matches as well as a content stays ahead of it.
    void titleStaysAheadOfAnEqualContent()
    {
        QVERIFY(FuzzySearch::score("sentinel", "Sentinel") > FuzzySearch::contentScore("sentinel", "Sentinel"));
        QVERIFY(FuzzySearch::score("transl", "Translate to French")
                > FuzzySearch::contentScore("transl", "please translate this into French"));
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
        // "i" at 0 (5.0) and the dot adjacent at 1 (2.0 + 1.0, + 1.0 as a word's beginning)
        // over one typed unit, no surplus.
        QCOMPARE(FuzzySearch::score(dotted, dotted), 9.0);
        // Typed as two units, against a one-unit text: a negative surplus raises the score.
        QCOMPARE(FuzzySearch::score(dotted.toLower(), dotted), 9.0 / 2.0 / 0.99);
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
        QTest::newRow("two days ahead of the clock counts as now") << qint64(1) << -2 * kDayMs << 2.0;
        QTest::newRow("ten years ahead stays finite") << qint64(4) << -10 * 365 * kDayMs << 5.0;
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
