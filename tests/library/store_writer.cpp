// corvane_store_writer DB_PATH COUNT
// Creates COUNT prompts (0: until killed) through AppDatabase, one after another, and prints
// each new id on its own line once the store has reported the insert as committed. Prompts
// have contents of varying size, some spanning several pages, so a kill can land mid-page.
#include "library/app_database.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace corvane;

namespace {

QCoro::Task<void> writePrompts(AppDatabase &db, qint64 count)
{
    try {
        for (qint64 i = 0; count == 0 || i < count; ++i) {
            const QString content = QStringLiteral("written by another process %1 ").arg(i).repeated(1 + (i * 37) % 300);
            const qint64 id = co_await db.createPrompt(QStringLiteral("writer %1").arg(i), content);
            std::printf("%lld\n", static_cast<long long>(id));
            std::fflush(stdout);
            if (i % 5 == 4)
                co_await db.incrementUsage(id);
        }
        QCoreApplication::exit(0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "writer failed: %s\n", e.what());
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane_store_writer DB_PATH COUNT\n");
        return 2;
    }
    AppDatabase db(QString::fromLocal8Bit(argv[1]));
    const qint64 count = QByteArray(argv[2]).toLongLong();
    QTimer::singleShot(0, &app, [&] { writePrompts(db, count); });
    return app.exec();
}
