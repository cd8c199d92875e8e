/*
 * Registers a GGUF file the user picks as an installed model, either referenced where it is or
 * copied into the models folder. chooseFile opens a dialog, and showChoice swaps the open button
 * for the copy, in-place and cancel buttons. useFile then runs prepareLocalModelFile on a worker,
 * which checks the header, hashes the file and optionally copies it through a .partial file. It
 * hands the resulting record to the install provider's adoptLocalFile. Failures at either stage
 * land in the status label as a sentence for the user, and a copy made for a file that fails to
 * load is deleted. m_busy keeps a second use from starting while one is running.
 */
#include "models/local_model_file.h"

#include "core/app_exception.h"
#include "core/async.h"
#include "core/log.h"
#include "models/model_install_controller.h"
#include "models/model_providers.h"
#include "models/sha256.h"
#include "settings/app_theme.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>
#include "models/off_thread.h"

#include <QCoro/QCoroFuture>

namespace corvane {

namespace {
// 4 << 20 is 4,194,304 bytes per read, which bounds the memory held while copying and hashing.
constexpr qint64 copyChunk = 4 << 20;
const QColor errorRed = QColor::fromRgb(0xEF4444);

// The first text carries the path and cause for the log; the second is the sentence that useFile
// and loadFailureText read back through userMessage.
AppException fileError(const QString &detail, const QString &userText)
{
    return AppException(QStringLiteral("Local model file: ") + detail, userText);
}

// Checks the GGUF magic so an obviously wrong file is refused before any copy.
void requireGguf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(path + QStringLiteral(": ") + file.errorString(),
                        QStringLiteral("The file could not be read."));
    // A file shorter than four bytes reads fewer bytes and is refused the same way.
    if (file.read(4) != QByteArrayLiteral("GGUF"))
        throw fileError(path + QStringLiteral(": no GGUF header"),
                        QStringLiteral("This file is not a GGUF model file."));
}

// Blocking: on a worker.
InstalledModel prepareBlocking(const QString &path, bool copy, const QString &modelsDir)
{
    const QFileInfo source(path);
    if (!source.isFile())
        throw fileError(path + QStringLiteral(": missing"), QStringLiteral("The file does not exist."));
    requireGguf(path);
    InstalledModel record;
    record.modelId = localModelId(path);
    record.installedAt = record.lastVerifiedAt = QDateTime::currentDateTimeUtc();
    if (!copy) {
        // In place, the record points at the absolute path and the hash takes a full read of the
        // file.
        record.installPath = source.absoluteFilePath();
        record.bytes = source.size();
        record.sha256 = sha256OfFile(record.installPath);
        return record;
    }
    QDir().mkpath(modelsDir);
    // The target name comes from localModelId, so sources with the same cleaned base name share
    // one target in the models folder.
    const QString target = QDir(modelsDir).filePath(record.modelId + QStringLiteral(".gguf"));
    // When the chosen file already is the target, nothing is copied; without this check the
    // removal of the target before the rename would delete the user's only copy.
    if (QFileInfo(target).canonicalFilePath() == source.canonicalFilePath()) {
        record.installPath = target;
        record.bytes = source.size();
        record.sha256 = sha256OfFile(target);
        return record;
    }
    // Writing to a .partial name and renaming at the end means the target name never holds a
    // half-written copy.
    const QString partial = target + QStringLiteral(".partial");
    QFile in(path);
    QFile out(partial);
    if (!in.open(QIODevice::ReadOnly))
        throw fileError(path + QStringLiteral(": ") + in.errorString(), QStringLiteral("The file could not be read."));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw fileError(partial + QStringLiteral(": ") + out.errorString(),
                        QStringLiteral("The models folder cannot be written to."));
    Sha256 hasher;
    QByteArray buffer;
    for (;;) {
        buffer = in.read(copyChunk);
        if (buffer.isEmpty())
            break;
        // Hashing each chunk as it is copied avoids reading the file a second time.
        hasher.update(buffer.constData(), buffer.size());
        if (out.write(buffer) != buffer.size()) {
            const QString reason = out.errorString();
            out.close();
            QFile::remove(partial);
            throw fileError(partial + QStringLiteral(": ") + reason,
                            QStringLiteral("The file could not be copied: there may not be enough free disk space."));
        }
    }
    // A read error also ends the loop with an empty buffer, like the end of the file, so
    // in.error() tells the two apart; flush catches write failures still in the buffer.
    if (in.error() != QFileDevice::NoError || !out.flush()) {
        out.close();
        QFile::remove(partial);
        throw fileError(path + QStringLiteral(": copy failed"), QStringLiteral("The file could not be copied."));
    }
    out.close();
    // QFile::rename does not replace an existing file, so an older target is removed first.
    QFile::remove(target);
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw fileError(target + QStringLiteral(": rename failed"), QStringLiteral("The file could not be copied."));
    }
    record.installPath = target;
    record.bytes = QFileInfo(target).size();
    record.sha256 = hasher.finishHex();
    return record;
}

QString loadFailureText(std::exception_ptr error)
{
    // describeError's text is the fallback; an AppException that carries a user message replaces
    // it.
    QString detail = describeError(error);
    try {
        std::rethrow_exception(error);
    } catch (const AppException &e) {
        if (e.userMessage())
            detail = *e.userMessage();
    } catch (...) {
    }
    return QStringLiteral("This file could not be loaded as a chat model: ") + detail;
}
} // namespace

// Example: "My Model v2.Q4_K_M.gguf" is lowered to "my model v2.q4_k_m", the space runs become
// "-", and the result is "local-my-model-v2.q4_k_m". Leading dots and dashes are stripped, an
// empty result becomes "model", and the base is cut to 80 characters.
QString localModelId(const QString &path)
{
    QString base = QFileInfo(path).completeBaseName().toLower();
    base.replace(QRegularExpression(QStringLiteral("[^a-z0-9._-]+")), QStringLiteral("-"));
    base.remove(QRegularExpression(QStringLiteral("^[.-]+")));
    if (base.isEmpty())
        base = QStringLiteral("model");
    return QStringLiteral("local-") + base.left(80);
}

QCoro::Task<InstalledModel> prepareLocalModelFile(QString path, bool copyIntoModels, QString modelsDir)
{
    // A future turns any exception that is not a QException into a bare one, losing the message
    // for the user; the worker hands back the exception itself instead.
    struct Outcome {
        std::optional<InstalledModel> record;
        std::exception_ptr error;
    };
    // The lambda captures copies of all three arguments, so nothing on the calling side is touched
    // from the worker.
    Outcome outcome = co_await runOffUiThread([path, copyIntoModels, modelsDir] {
        try {
            return Outcome{prepareBlocking(path, copyIntoModels, modelsDir), nullptr};
        } catch (...) {
            return Outcome{std::nullopt, std::current_exception()};
        }
    });
    // Rethrown here, on the awaiting side, so useFile's catch sees the original exception type and
    // its user message.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(*outcome.record);
}

LocalModelFileChooser::LocalModelFileChooser(ModelProviders &models, QWidget *parent)
    : QWidget(parent), m_models(models)
{
    setObjectName(QStringLiteral("LocalModelFileChooser"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_open = new QPushButton(QStringLiteral("Use a model file on this computer"), this);
    m_open->setObjectName(QStringLiteral("useLocalModelFile"));
    m_open->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_open->setCursor(Qt::PointingHandCursor);
    connect(m_open, &QPushButton::clicked, this, [this] { chooseFile(); });
    column->addWidget(m_open, 0, Qt::AlignLeft);

    m_choice = new QWidget(this);
    auto *choice = new QVBoxLayout(m_choice);
    choice->setContentsMargins(0, 0, 0, 0);
    m_chosenName = new QLabel(m_choice);
    m_chosenName->setWordWrap(true);
    choice->addWidget(m_chosenName);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("Copy into Corvane's models folder"), m_choice);
    copy->setObjectName(QStringLiteral("copyLocalModel"));
    auto *inPlace = new QPushButton(QStringLiteral("Use it where it is"), m_choice);
    inPlace->setObjectName(QStringLiteral("referenceLocalModel"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_choice);
    cancel->setProperty("buttonStyle", QStringLiteral("outlined"));
    buttons->addWidget(copy);
    buttons->addWidget(inPlace);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    choice->addLayout(buttons);
    m_choice->hide();
    column->addWidget(m_choice);
    // Each click starts a coroutine that takes the path as it stands at that moment, and a
    // QPointer so it does nothing if the widget is already gone.
    const auto use = [this](bool copyIntoModels) {
        startDetached([](QPointer<LocalModelFileChooser> self, QString path, bool copy) -> QCoro::Task<void> {
            if (self)
                co_await self->useFile(path, copy);
        }(this, m_chosenPath, copyIntoModels));
    };
    connect(copy, &QPushButton::clicked, this, [use] { use(true); });
    connect(inPlace, &QPushButton::clicked, this, [use] { use(false); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        m_choice->hide();
        m_open->show();
    });

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("localModelStatus"));
    m_status->setWordWrap(true);
    m_status->hide();
    column->addWidget(m_status);
}

void LocalModelFileChooser::chooseFile()
{
    QString start = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Falls back to the home folder when there is no downloads folder or it does not exist.
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    // Qt's own dialog, a child of our window, so it stays above the always-on-top window.
    QFileDialog dialog(window(), QStringLiteral("Choose a model file"), start,
                       QStringLiteral("GGUF model files (*.gguf);;All files (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling the dialog or getting no selection leaves the widget as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    showChoice(dialog.selectedFiles().first());
}

void LocalModelFileChooser::showChoice(const QString &path)
{
    m_chosenPath = path;
    m_chosenName->setText(QFileInfo(path).fileName());
    m_open->hide();
    m_choice->show();
    // A status left from an earlier attempt is hidden while a new choice is pending.
    m_status->hide();
}

void LocalModelFileChooser::showStatus(const QString &text, bool error)
{
    m_status->setText(text);
    m_status->setStyleSheet(error ? QStringLiteral("color: %1;").arg(errorRed.name())
                                  : QStringLiteral("color: %1;").arg(currentColors().textTertiary.name()));
    m_status->show();
}

QString LocalModelFileChooser::statusText() const
{
    // Empty while the label is hidden, so a stale hidden text is never reported.
    return m_status->isVisible() ? m_status->text() : QString();
}

QCoro::Task<bool> LocalModelFileChooser::useFile(QString path, bool copyIntoModels)
{
    // A second request while one is running is refused without touching the widgets.
    if (m_busy)
        co_return false;
    // Taken before the first await; the widget can be destroyed while it waits, and self is
    // checked before any widget is used afterwards.
    QPointer<LocalModelFileChooser> self(this);
    m_busy = true;
    m_choice->hide();
    m_open->show();
    m_open->setEnabled(false);
    showStatus(copyIntoModels ? QStringLiteral("Copying and checking the model…")
                              : QStringLiteral("Checking the model…"),
               false);
    // The provider is reached through this pointer after the awaits, so the model is still
    // adopted, or the failed copy removed, even if the widget is destroyed meanwhile.
    ModelProviders *models = &m_models;
    std::optional<InstalledModel> record;
    QString failure;
    try {
        record = co_await prepareLocalModelFile(path, copyIntoModels, models->modelInstallDirProvider());
    } catch (...) {
        // describeError's text is kept unless the exception is an AppException with a user
        // message.
        failure = describeError(std::current_exception());
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const AppException &e) {
            failure = e.userMessage().value_or(failure);
        } catch (...) {
        }
    }
    if (record) {
        try {
            co_await models->modelInstallProvider().adoptLocalFile(*record);
        } catch (...) {
            failure = loadFailureText(std::current_exception());
            logLine(QStringLiteral("Local model file refused: ") + describeError(std::current_exception()));
            // A copy made for a file that does not load is of no use.
            if (copyIntoModels
                && QFileInfo(record->installPath).canonicalFilePath() != QFileInfo(path).canonicalFilePath())
                QFile::remove(record->installPath);
            // Clearing the record makes the code below report failure; the canonical-path check
            // above keeps the user's own file when the chosen file already was the models-folder
            // target.
            record.reset();
        }
    }
    // With the widget gone, only the outcome is returned and no widget is touched.
    if (!self)
        co_return record.has_value();
    m_busy = false;
    m_open->setEnabled(true);
    if (!record) {
        showStatus(failure, true);
        co_return false;
    }
    showStatus(QStringLiteral("Using ") + QFileInfo(record->installPath).fileName() + QStringLiteral("."), false);
    // Emitted only after the provider has accepted the file.
    emit installed();
    co_return true;
}

} // namespace corvane
