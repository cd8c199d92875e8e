/*
 * Checks the exceptions' text forms, that a validation error's user message equals its message,
 * and how Result prints, compares and folds. The data function builds each exception's text, and
 * the test function after it compares each row; the Result test then folds one success and one
 * failure and records which branch ran.
 */
#include "core/result.h"

#include <QTest>

using namespace corvane;

class TestResult : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a built toString() with its expected text; a field or status is added in
    // parentheses only when one is given.
    void exceptionTextForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("database") << DatabaseException("disk I/O error").toString()
                                  << "DatabaseException: disk I/O error";
        QTest::newRow("validation with field")
            << ValidationException("Content cannot be empty", QStringLiteral("content")).toString()
            << "ValidationException: Content cannot be empty (field: content)";
        QTest::newRow("validation without field") << ValidationException("bad").toString()
                                                  << "ValidationException: bad";
        QTest::newRow("api with status")
            << ApiException("timed out", std::nullopt, 408).toString() << "ApiException: timed out (status: 408)";
        QTest::newRow("api without status") << ApiException("no model").toString() << "ApiException: no model";
    }
    void exceptionTextForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void validationMessageIsAlsoUserMessage()
    {
        ValidationException e("Title must be 200 characters or less", QStringLiteral("title"));
        QCOMPARE(e.userMessage().value_or(QString()), e.message());
    }

    void successAndFailure()
    {
        auto ok = Result<qint64>::success(7);
        QCOMPARE(ok.toString(), QStringLiteral("Success(7)"));
        QCOMPARE(ok, Result<qint64>::success(7));
        // A void result is built from an empty value and prints as null.
        QCOMPARE(VoidResult::success({}).toString(), QStringLiteral("Success(null)"));

        auto failed = Result<qint64>::failure(DatabaseException("x", QStringLiteral("Failed to save prompt")));
        auto copy = failed;
        QCOMPARE(failed.toString(), QStringLiteral("Failure(DatabaseException: x)"));
        QVERIFY(failed == copy);
        // Same type and text but no user message compares unequal, so equality takes in the user
        // message too.
        QVERIFY(!(failed == Result<qint64>::failure(DatabaseException("x"))));
        QVERIFY(!(failed == ok));

        QString seen;
        // Only the failure lambda should run here; it dereferences userMessage, which holds the
        // second constructor argument.
        failed.fold([&](const AppException &e) { seen = *e.userMessage(); },
                    [&](qint64) { seen = QStringLiteral("success"); });
        QCOMPARE(seen, QStringLiteral("Failed to save prompt"));
        ok.fold([&](const AppException &) { seen = QStringLiteral("failure"); },
                [&](qint64 v) { seen = QString::number(v); });
        QCOMPARE(seen, QStringLiteral("7"));
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "test_result.moc"
