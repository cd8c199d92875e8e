/*
 * Tests PromptRepository over a real AppDatabase in a temporary directory. It covers validation
 * with the message and field carried by ValidationException, title generation when none is given,
 * and update, delete and usage results. It also covers loading full content for list records that
 * released theirs, and wrapping store errors as DatabaseException failures. Writes go through the
 * repository while checks read the database directly, so each test sees what was actually stored.
 * Teardown runs in the reverse of construction order, because the repository is built from a
 * reference to the database.
 */
#include "library/prompt_repository.h"
#include "library/prompt_validator.h"
#include "library/store_error.h"
#include "store_test_support.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace corvane;
using namespace corvane::testing;

class TestPromptRepository : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<PromptRepository> m_repository;

    template <typename T>
    static void verifyValidationFailure(const Result<T> &result, const QString &message, const QString &field)
    {
        // QVERIFY2 prints the result, so an unexpected success shows what came back.
        QVERIFY2(result.isFailure(), qPrintable(result.toString()));
        const auto *error = dynamic_cast<const ValidationException *>(&result.error());
        QVERIFY(error);
        QCOMPARE(error->message(), message);
        // A validation failure uses the same text for the internal message and the user message.
        QCOMPARE(error->userMessage(), std::optional<QString>(message));
        QCOMPARE(error->field(), std::optional<QString>(field));
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_db = std::make_unique<AppDatabase>(m_dir->filePath("corvane.db"));
        m_repository = std::make_unique<PromptRepository>(*m_db);
    }
    void cleanup()
    {
        m_repository.reset();
        m_db.reset();
        m_dir.reset();
    }

    // Validation boundaries (content before title) and the title made for an empty one.
    void createPrompt_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("error"); // empty: the create succeeds
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("storedTitle");
        const QString empty = QStringLiteral("Content cannot be empty");
        const QString longContent = QStringLiteral("Content must be 50000 characters or less");
        const QString longTitle = QStringLiteral("Title must be 200 characters or less");
        QTest::newRow("empty content") << "" << "T" << empty << "content" << "";
        QTest::newRow("blank content") << " \n\t  " << "T" << empty << "content" << "";
        // A blank error column means the create must succeed and store the storedTitle value.
        QTest::newRow("content of 50000") << QString(50000, 'c') << "T" << "" << "" << "T";
        QTest::newRow("content of 50001") << QString(50001, 'c') << "T" << longContent << "content" << "";
        // Limits count raw length: 49999 characters plus two spaces is 50001, over the limit even
        // though the trimmed text is shorter.
        QTest::newRow("content length counts blanks") << QString(49999, 'c') + "  " << "T" << longContent << "content" << "";
        QTest::newRow("title of 200") << "c" << QString(200, 't') << "" << "" << QString(200, 't');
        QTest::newRow("title of 201") << "c" << QString(201, 't') << longTitle << "title" << "";
        QTest::newRow("title length counts blanks") << "c" << QString(199, 't') + "  " << longTitle << "title" << "";
        // Blank content with an over-long title reports the content, so content is checked first.
        QTest::newRow("content is checked before title") << "   " << QString(201, 't') << empty << "content" << "";
        QTest::newRow("given title is kept untrimmed") << "c" << " My title " << "" << "" << " My title ";
        QTest::newRow("generated: first line") << "Summarise this\nand more" << "" << "" << "" << "Summarise this";
        QTest::newRow("generated: first line trimmed") << "  Hello world \r\nnext" << "" << "" << "" << "Hello world";
        QTest::newRow("generated: 50 kept whole") << QString(50, 'a') + "\nrest" << "" << "" << "" << QString(50, 'a');
        // A generated title keeps the first line whole up to 50 characters; longer ones are cut to
        // 47 plus "..." to make 50.
        QTest::newRow("generated: 51 cut to 47 and ...") << QString(51, 'a') << "" << "" << "" << QString(47, 'a') + "...";
        // A blank first line gives "Untitled" rather than taking the next line.
        QTest::newRow("generated: blank first line") << "   \nText below" << "" << "" << "" << "Untitled";
    }
    void createPrompt()
    {
        QFETCH(QString, content);
        QFETCH(QString, title);
        QFETCH(QString, error);
        QFETCH(QString, field);
        QFETCH(QString, storedTitle);
        const Result<qint64> result = awaitTask(m_repository->createPrompt(content, title));
        if (!error.isEmpty()) {
            verifyValidationFailure(result, error, field);
            // A rejected create leaves the store empty.
            QVERIFY(awaitTask(m_db->getAllPrompts()).isEmpty());
            return;
        }
        QVERIFY2(result.isSuccess(), qPrintable(result.toString()));
        const std::optional<Prompt> stored = awaitTask(m_db->getPrompt(result.value()));
        QVERIFY(stored);
        QCOMPARE(stored->title(), storedTitle);
        QCOMPARE(stored->content(), content);
    }

    void createFilesIntoFolder()
    {
        const Folder folder = *awaitTask(m_db->getOrCreateFolder("Work"));
        const Result<qint64> result = awaitTask(m_repository->createPrompt("c", "t", folder.id()));
        QCOMPARE(awaitTask(m_db->getPrompt(result.value()))->folderId(), folder.id());
    }

    void updateDeleteAndUsage()
    {
        const qint64 id = awaitTask(m_repository->createPrompt("content", "title")).value();
        const Prompt prompt = *awaitTask(m_db->getPrompt(id));

        const Prompt untitled(id, "", "new content", prompt.createdAt(), prompt.updatedAt(),
                              prompt.lastUsedAt(), prompt.usageCount(), std::nullopt);
        // An update with an empty title succeeds and stores it empty, because titles are generated
        // only on create.
        QCOMPARE(awaitTask(m_repository->updatePrompt(untitled)), Result<bool>::success(true));
        QCOMPARE(awaitTask(m_db->getPrompt(id))->title(), QString()); // no title is generated

        const Prompt blank(id, "kept?", " ", prompt.createdAt(), prompt.updatedAt(), prompt.lastUsedAt(),
                           prompt.usageCount(), std::nullopt);
        // Rejected blank content leaves the stored row as it was.
        verifyValidationFailure(awaitTask(m_repository->updatePrompt(blank)), "Content cannot be empty", "content");
        QCOMPARE(awaitTask(m_db->getPrompt(id))->content(), QStringLiteral("new content"));

        const Prompt missing(id + 1, "t", "c", {}, {}, {}, 0, std::nullopt);
        // Updating an id with no row is a success carrying false, not a failure.
        QCOMPARE(awaitTask(m_repository->updatePrompt(missing)), Result<bool>::success(false));

        QCOMPARE(awaitTask(m_repository->incrementUsage(id)), VoidResult::success({}));
        QCOMPARE(awaitTask(m_db->getPrompt(id))->usageCount(), 1);
        // Delete returns the number of rows removed: 1 the first time, 0 after that, both as
        // successes.
        QCOMPARE(awaitTask(m_repository->deletePrompt(id)), Result<qint64>::success(1));
        QCOMPARE(awaitTask(m_repository->deletePrompt(id)), Result<qint64>::success(0));
    }

    // A record of the list that gave its content up gets the whole from the store, as it is now;
    // one whose prompt was deleted meanwhile fails with a clear message; writing such a record is
    // refused, so the start of a content never replaces the whole.
    void withContentReadsTheStore()
    {
        // About 40000 lines of mixed-width text push the content past 1 MB, and the second text
        // checks that embedded NULs survive the store.
        const QString large = QStringLiteral(u"Première ligne — 要約してください 🚀\n").repeated(40000); // over 1 MB
        const QString nul = (QStringLiteral("before") + QChar(0) + QStringLiteral("after ")).repeated(100);
        const qint64 bigId = awaitTask(m_db->createPrompt("big", large));
        const qint64 nulId = awaitTask(m_db->createPrompt("nul", nul));
        const qint64 goneId = awaitTask(m_db->createPrompt("gone", QString(500, QLatin1Char('g'))));
        const QList<Prompt> list = awaitTask(m_db->getAllPrompts());
        QCOMPARE(list.size(), 3);
        // All three contents are long enough to be released, so none of the listed records holds
        // its content.
        Prompt::releaseContents(list);
        for (const Prompt &p : list)
            QVERIFY(!p.holdsContent());

        // Returns a copy of the released list record with that id; the id is assumed to be
        // present.
        auto find = [&list](qint64 id) { return *std::find_if(list.begin(), list.end(), [id](const Prompt &p) { return p.id() == id; }); };
        const Result<Prompt> big = awaitTask(m_repository->withContent(find(bigId)));
        QVERIFY2(big.isSuccess(), qPrintable(big.toString()));
        QVERIFY(big.value().holdsContent());
        QCOMPARE(big.value().content(), large);
        QCOMPARE(awaitTask(m_repository->withContent(find(nulId))).value().content(), nul);

        // Edited meanwhile: the text as it is now.
        Prompt edited = *awaitTask(m_db->getPrompt(nulId));
        edited = Prompt(nulId, "nul", QStringLiteral("changed"), edited.createdAt(), edited.updatedAt(),
                        edited.lastUsedAt(), edited.usageCount(), std::nullopt);
        QVERIFY(awaitTask(m_db->updatePrompt(edited)));
        // withContent reads the store again, so it returns the edit made after the list was read.
        QCOMPARE(awaitTask(m_repository->withContent(find(nulId))).value().content(), QStringLiteral("changed"));

        QCOMPARE(awaitTask(m_db->deletePrompt(goneId)), 1);
        const Result<Prompt> gone = awaitTask(m_repository->withContent(find(goneId)));
        QVERIFY(gone.isFailure());
        // A prompt deleted since the list was read fails with a user-facing message.
        QCOMPARE(gone.error().userMessage(), std::optional<QString>(QStringLiteral("This prompt no longer exists")));

        // A record that holds its content is answered as it is, without the store.
        const Prompt held(goneId, "t", "held", {}, {}, {}, 0, std::nullopt);
        // A record that still holds its content comes back unchanged, even though its id no longer
        // exists in the store.
        QCOMPARE(awaitTask(m_repository->withContent(held)).value(), held);

        // The writes refuse the start of a content.
        const Prompt released = find(bigId);
        QVERIFY(awaitTask(m_repository->updatePrompt(released)).isFailure());
        bool refused = false;
        try {
            // Even rebuilt as a new record, the released start is refused by the database, and the
            // count check below shows no row was added.
            awaitTask(m_db->writePrompts({released.withRecord(0, {}, {}, {}, 0, std::nullopt)}));
        } catch (const StoreError &) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(awaitTask(m_db->getPrompt(bigId))->content(), large);
        QCOMPARE(awaitTask(m_db->getAllPrompts()).size(), 2);
    }

    // Store errors become DatabaseException failures with fixed texts and the error as cause.
    void storeFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("messagePrefix");
        QTest::addColumn<QString>("userMessage");
        QTest::newRow("create") << "create" << "Failed to create prompt: " << "Failed to save prompt";
        QTest::newRow("update") << "update" << "Failed to update prompt: " << "Failed to update prompt";
        QTest::newRow("delete") << "delete" << "Failed to delete prompt: " << "Failed to delete prompt";
        QTest::newRow("increment") << "increment" << "Failed to increment usage: " << "Failed to update usage";
    }
    void storeFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, messagePrefix);
        QFETCH(QString, userMessage);
        {
            // The file is overwritten with text before any operation runs, so the first store
            // access fails.
            QFile file(m_db->path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("not a database\n").repeated(100));
        }
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Prompt store: cannot open "));
        const Prompt prompt(1, "t", "c", {}, {}, {}, 0, std::nullopt);
        std::shared_ptr<const AppException> error;
        if (operation == "create")
            error = awaitTask(m_repository->createPrompt("c", "t")).errorPtr();
        else if (operation == "update")
            error = awaitTask(m_repository->updatePrompt(prompt)).errorPtr();
        else if (operation == "delete")
            error = awaitTask(m_repository->deletePrompt(1)).errorPtr();
        else
            error = awaitTask(m_repository->incrementUsage(1)).errorPtr();

        QVERIFY(dynamic_cast<const DatabaseException *>(error.get()));
        // The message is a fixed prefix plus describeError of the kept cause, and the SQLite text
        // is expected to appear in it.
        QCOMPARE(error->message(), messagePrefix + describeError(error->cause()));
        QVERIFY2(error->message().contains("file is not a database"), qPrintable(error->message()));
        QCOMPARE(error->userMessage(), std::optional<QString>(userMessage));
        // The cause keeps the original SqliteError, so rethrowing it raises that type.
        QVERIFY_THROWS_EXCEPTION(SqliteError, std::rethrow_exception(error->cause()));
    }

    void validatorResults()
    {
        // At validator level an empty title is valid; only its length is limited.
        QCOMPARE(PromptValidator::validateTitle(""), ValidationResult::valid);
        QCOMPARE(PromptValidator::validateContent("x"), ValidationResult::valid);
        QCOMPARE(ValidationResult::valid.errorMessage, std::nullopt);
        QCOMPARE(PromptValidator::validateTitle(QString(201, 't')),
                 ValidationResult::invalid("Title must be 200 characters or less"));
        QVERIFY(!ValidationResult::invalid("x").isValid);
    }
};

QTEST_GUILESS_MAIN(TestPromptRepository)
#include "test_prompt_repository.moc"
