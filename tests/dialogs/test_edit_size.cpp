/*
 * Data-driven checks of the classifier that labels how far a saved text moved from the enhanced
 * text it started as, of its word-equality and bounded edit-distance helpers, and of the
 * saved-result event built from a baseline. The table fixes the expected thresholds: with a
 * ten-word baseline, one or two changed or appended words give light and three give heavy, while
 * differences only in case and whitespace give none.
 */
#include "dialogs/edit_size.h"
#include "dialogs/enhanced_baseline.h"

#include <QTest>

using namespace corvane;

class TestEditSize : public QObject {
    Q_OBJECT

private slots:
    void classify_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected");
        const QString ten = QStringLiteral("one two three four five six seven eight nine ten");
        QTest::newRow("same text") << ten << ten << "none";
        QTest::newRow("case and spacing only") << ten << QStringLiteral("  ONE two\tthree four five six seven eight nine\nTEN ") << "none";
        QTest::newRow("one word changed in ten") << ten << QString(ten).replace("five", "5") << "light";
        QTest::newRow("two words changed in ten") << ten << QString(ten).replace("two", "2").replace("nine", "9") << "light";
        QTest::newRow("three words changed in ten")
            << ten << QString(ten).replace("two", "2").replace("five", "5").replace("nine", "9") << "heavy";
        QTest::newRow("two words added at the end") << ten << ten + QStringLiteral(" eleven twelve") << "light";
        QTest::newRow("three words added at the end") << ten << ten + QStringLiteral(" a b c") << "heavy";
        // Expected heavy although one change in ten words is light, so the allowance is not a
        // fixed count of words.
        QTest::newRow("short text, any change is heavy") << "fix this" << "fix that" << "heavy";
        QTest::newRow("both empty") << "" << "   " << "none";
        QTest::newRow("all new") << "" << "brand new text" << "heavy";
        // Dropping one of three equal words must be heavy, so a word cannot be counted in both the
        // shared prefix and the shared suffix.
        QTest::newRow("repeated words keep prefix and suffix apart") << "a a a" << "a a" << "heavy";
    }

    void classify()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QCOMPARE(classifyEditSize(before, after), expected);
    }

    void sameWordsIgnoresCaseAndSpacing()
    {
        QVERIFY(sameWords(QStringLiteral("Hello  World"), QStringLiteral("hello world\n")));
        QVERIFY(!sameWords(QStringLiteral("Hello World"), QStringLiteral("World Hello")));
    }

    void boundedEditDistance()
    {
        using edit_size_detail::withinEdits;
        const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        QVERIFY(withinEdits(abc, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}, 1));
        QVERIFY(!withinEdits(abc, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}, 0));
        // a b c to b c d is one deletion plus one insertion, which fits a limit of 2.
        QVERIFY(withinEdits(abc, {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}, 2));
        // Reversing needs two substitutions (a and c), so a limit of 1 rejects it.
        QVERIFY(!withinEdits(abc, {QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}, 1));
        // Deleting all three words exceeds 2; two empty lists need no edits at all, which fits 0.
        QVERIFY(!withinEdits(abc, {}, 2));
        QVERIFY(withinEdits({}, {}, 0));
    }

    void baselineBuildsTheEvent()
    {
        const EnhancedBaseline baseline{QStringLiteral("one two three four five"), QStringLiteral("edit_modal")};
        // Saved text equal to the baseline gives edit_size none, with the surface taken from the
        // baseline and the model from the call.
        const EnhanceResultSaved event = baseline.savedAs(QStringLiteral("one two three four five"), QStringLiteral("m1"));
        QCOMPARE(EnhanceResultSaved::name(), QStringLiteral("enhance_result_saved"));
        QCOMPARE(event.properties(),
                 (QVariantMap{{"model_id", "m1"}, {"surface", "edit_modal"}, {"edit_size", "none"}}));
    }
};

QTEST_MAIN(TestEditSize)
#include "test_edit_size.moc"
