// Markdown import and export benchmark: prints "name=seconds" lines.
//   markdown_import_{10k,100k}_s          a file of N new prompts into an empty library
//   markdown_import_{10k,100k}_skip_s     the same file into a library already holding half of
//   markdown_import_{10k,100k}_replace_s  its prompts, in the skip and replace modes
//   markdown_export_{10k,100k}_s          a library of N prompts to a file
// Prompts carry ~600 characters of content in 25 folders, through the real service and a real
// SQLite file in a temporary directory; the preparation of each library is not timed.
#include "library/import_export_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <stdexcept>

using namespace corvane;

namespace {

// The benchmark never asks: every path is given.
class NoFileDialogs : public FileDialogs {
public:
    QCoro::Task<QString> chooseSaveFile(QString, QString, QString) override { co_return QString(); }
    QCoro::Task<QString> chooseOpenFile(QString, QString) override { co_return QString(); }
};

QList<ParsedPrompt> sections(int count, int offset = 0)
{
    QList<ParsedPrompt> out;
    out.reserve(count);
    for (int i = offset; i < offset + count; ++i) {
        const QString content =
            QStringLiteral("Prompt %1: rewrite the following text so that it is clear and concise. ").arg(i).repeated(8);
        out.append(ParsedPrompt{QStringLiteral("Prompt number %1").arg(i), content.trimmed(),
                                QStringLiteral("Folder %1").arg(i % 25)});
    }
    return out;
}

void writeFile(const QString &path, const QList<ParsedPrompt> &prompts)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write the benchmark file");
    file.write(writeMarkdown(prompts).toUtf8());
}

void print(const QString &name, qint64 elapsedMs)
{
    std::printf("%s=%.3f\n", qPrintable(name), double(elapsedMs) / 1000.0);
    std::fflush(stdout);
}

template <typename T>
T valueOf(const Result<T> &result)
{
    if (result.isFailure())
        throw std::runtime_error(result.error().message().toStdString());
    return result.value();
}

QCoro::Task<void> runSize(QTemporaryDir &dir, int count, const QString &label)
{
    NoFileDialogs dialogs;
    const QString file = dir.filePath(label + QStringLiteral(".md"));
    const QString half = dir.filePath(label + QStringLiteral("-half.md"));
    writeFile(file, sections(count));
    writeFile(half, sections(count / 2));

    {
        AppDatabase db(dir.filePath(label + QStringLiteral("-new.db")));
        ImportExportService service(db, dialogs);
        QElapsedTimer timer;
        timer.start();
        const ImportResult result = valueOf(co_await service.importFromPath(file, ImportMode::skipDuplicates));
        print(QStringLiteral("markdown_import_%1_s").arg(label), timer.elapsed());
        if (result.imported != count)
            throw std::runtime_error("import created the wrong number of prompts");

        timer.restart();
        valueOf(co_await service.exportToPath(dir.filePath(label + QStringLiteral("-out.md"))));
        print(QStringLiteral("markdown_export_%1_s").arg(label), timer.elapsed());
    }

    for (const ImportMode mode : {ImportMode::skipDuplicates, ImportMode::replaceExisting}) {
        const QString name = mode == ImportMode::skipDuplicates ? QStringLiteral("skip") : QStringLiteral("replace");
        AppDatabase db(dir.filePath(label + QStringLiteral("-") + name + QStringLiteral(".db")));
        ImportExportService service(db, dialogs);
        valueOf(co_await service.importFromPath(half, ImportMode::importAsNew));
        QElapsedTimer timer;
        timer.start();
        const ImportResult result = valueOf(co_await service.importFromPath(file, mode));
        print(QStringLiteral("markdown_import_%1_%2_s").arg(label, name), timer.elapsed());
        if (result.imported != count - count / 2)
            throw std::runtime_error("duplicates were not recognised");
    }
}

QCoro::Task<void> run()
{
    QTemporaryDir dir;
    co_await runSize(dir, 10000, QStringLiteral("10k"));
    co_await runSize(dir, 100000, QStringLiteral("100k"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int status = 0;
    QTimer::singleShot(0, &app, [&] {
        [](int &result) -> QCoro::Task<void> {
            try {
                co_await run();
            } catch (const std::exception &e) {
                std::fprintf(stderr, "markdown bench failed: %s\n", e.what());
                result = 1;
            }
            QCoreApplication::quit();
        }(status);
    });
    app.exec();
    return status;
}
