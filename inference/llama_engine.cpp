/*
 * Runs the helper-process engine and the generation path. load starts an EngineInstance and loads
 * a model into it. unload waits on the instance's gate tail before shutting it down. A run goes
 * through generateExclusively, which takes the gate, starts a stream and hands the stream with the
 * release action to collect. collect keeps a shared Collector alive through the stream's
 * connections, so a result abandoned by timeout, cancellation or a throwing callback returns at
 * once while the gate is held until the stream reports finished or failed.
 */
#include "inference/llama_engine.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace corvane {

QString LlamaModelEngine::enginePath()
{
    // A non-empty CORVANE_ENGINE is used as given, executable or not; an empty value falls through
    // to the search.
    const QString overridden = qEnvironmentVariable("CORVANE_ENGINE");
    if (!overridden.isEmpty())
        return overridden;
    return enginePathFor(QCoreApplication::applicationDirPath());
}

QString LlamaModelEngine::enginePathFor(const QString &applicationDir)
{
    const QString beside = applicationDir + QStringLiteral("/corvane-engine");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // cleanPath folds the "..": for "/opt/app/bin" it gives
    // "/opt/app/libexec/corvane/corvane-engine".
    const QString installed = QDir::cleanPath(applicationDir + QStringLiteral("/../libexec/corvane/corvane-engine"));
    if (QFileInfo(installed).isExecutable())
        return installed;
    // Neither: the start fails naming the build's place, where a developer would look first.
    return beside;
}

QCoro::Task<EngineHandle> LlamaModelEngine::load(InstalledModel record)
{
    // The deleter defers the delete to the event loop instead of running it where the last handle
    // drops.
    EngineHandle instance(new EngineInstance(enginePath()), [](EngineInstance *p) { p->deleteLater(); });
    instance->setStopGrace(m_stopGrace);
    instance->setLoadLimit(m_loadLimit);
    // The error is kept and handled after the try block because C++ does not allow co_await inside
    // a catch handler.
    std::exception_ptr failure;
    try {
        co_await instance->start();
        co_await instance->loadModel(record.installPath);
        if (instance->usesFallbackTemplate() && !m_fallbackTemplateLogged.contains(record.modelId)) {
            m_fallbackTemplateLogged.insert(record.modelId);
            logLine(QStringLiteral("Inference engine: the chat template of model ") + record.modelId
                    + QStringLiteral(" is not recognised; its prompts are formatted as ChatML"));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed start or model load still shuts the helper down before the original error is
    // rethrown.
    if (failure) {
        co_await instance->shutdown();
        std::rethrow_exception(failure);
    }
    co_return instance;
}

QCoro::Task<void> LlamaModelEngine::unload(EngineHandle instance)
{
    // find rather than forInstance, so unloading an instance that never generated creates no gate.
    if (auto gate = GenerationGate::find(instance.get())) {
        auto tail = gate->tail();
        // The tail fires after the last queued or running holder releases, and a failed waiter's
        // latch fires only after its predecessor's.
        co_await *tail;
    }
    co_await instance->shutdown();
}

QCoro::Task<QString> LlamaInferenceRunner::run(CancellationToken token, QString grammar, QString rootRule,
                                               EngineHandle instance, QString system,
                                               std::chrono::milliseconds timeout, QString user,
                                               TokenCallback onToken)
{
    Q_UNUSED(rootRule); // the helper always starts the grammar at "root"
    auto gate = GenerationGate::forInstance(instance.get());
    // Shared so that stop, built before start runs, reads the id set once the stream exists; until
    // then it reads 0.
    auto requestId = std::make_shared<qint64>(0);
    StartAction start = [instance, system, user, grammar, requestId] {
        auto stream = instance->generate(system, user, grammar);
        *requestId = stream->requestId();
        return stream;
    };
    StopAction stop = [instance, requestId] { instance->stop(*requestId); };
    co_return co_await generateExclusively(std::move(token), std::move(gate), std::move(onToken),
                                           std::move(start), std::move(stop), timeout);
}

QCoro::Task<QString> PendingInferenceRunner::run(CancellationToken, QString, QString, EngineHandle,
                                                 QString, std::chrono::milliseconds, QString, TokenCallback)
{
    // The unreachable co_return makes this a coroutine, so the exception is stored in the task and
    // rethrown at co_await.
    throw PendingInferenceEngineException();
    co_return QString();
}

QCoro::Task<QString> generateExclusively(CancellationToken token, std::shared_ptr<GenerationGate> gate,
                                         TokenCallback onToken, StartAction start, StopAction stop,
                                         std::chrono::milliseconds timeout)
{
    // A cancel or timeout while queued throws here, before anything is started and without holding
    // the gate.
    ReleaseAction release = co_await gate->acquire(token, timeout);
    // The gate opens in one event-loop turn and this waiter resumes in a later one; a cancel in
    // between must not start a generation that nobody will stop.
    if (token.isCancelled()) {
        release();
        throw CancellationException();
    }
    std::shared_ptr<PieceStream> stream;
    try {
        // If start throws, release has to run here because collect never receives it.
        stream = start();
    } catch (...) {
        release();
        throw;
    }
    co_return co_await collect(std::move(stream), std::move(token), std::move(release),
                               std::move(onToken), std::move(stop), timeout);
}

namespace {
// What one collect call listens with. The stream's connections own it, because listening goes on
// after an abandoned result has been handed back, until the stream really ends.
struct Collector {
    std::shared_ptr<PieceStream> stream;
    CancellationToken token;
    ReleaseAction release;
    TokenCallback onToken;
    StopAction stop;
    std::chrono::milliseconds timeout;
    QString buffer;
    // Awaited by collect's caller; rejected early on abandon, or completed by the stream's end.
    std::shared_ptr<Completion<QString>> result = Completion<QString>::create();
    // The result has been rejected and a stop requested, but the gate is still held.
    bool abandoned = false;
    // The stream has ended and the gate has been released.
    bool settled = false;
    QTimer timer;
    Latch::Subscription onCancel = 0;
    QList<QMetaObject::Connection> connections;

    void settle()
    {
        // The flag makes a second call a no-op, so the gate is released once.
        if (settled)
            return;
        settled = true;
        timer.stop();
        token.cancelled().unsubscribe(onCancel);
        for (const auto &connection : connections)
            QObject::disconnect(connection);
        // On the collect path this is the only release, so an abandoned generation keeps the gate
        // until the helper reports its end.
        release();
    }

    void abandon(std::exception_ptr error)
    {
        // Only the first of timeout, cancellation and callback error takes effect.
        if (abandoned || settled)
            return;
        abandoned = true;
        timer.stop();
        result->reject(std::move(error));
        stop();
    }

    void onPiece(const QString &piece)
    {
        // Late pieces are not buffered; each one repeats the stop request.
        if (abandoned) {
            stop();
            return;
        }
        if (token.isCancelled()) {
            abandon(std::make_exception_ptr(CancellationException()));
            return;
        }
        buffer += piece;
        if (!onToken)
            return;
        try {
            onToken(piece);
        } catch (...) {
            // Thrown into a signal handler it could only end the process; the caller gets it instead.
            abandon(std::current_exception());
        }
    }
};
} // namespace

QCoro::Task<QString> collect(std::shared_ptr<PieceStream> stream, CancellationToken token,
                             ReleaseAction release, TokenCallback onToken, StopAction stop,
                             std::chrono::milliseconds timeout)
{
    auto collector = std::make_shared<Collector>();
    collector->stream = stream;
    collector->token = token;
    collector->release = std::move(release);
    collector->onToken = std::move(onToken);
    collector->stop = std::move(stop);
    collector->timeout = timeout;

    Collector *self = collector.get();
    self->timer.setSingleShot(true);
    self->timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&self->timer, &QTimer::timeout, [self] {
        self->abandon(std::make_exception_ptr(InferenceTimeoutException(self->timeout)));
    });
    // The limit counts only from here: with a 60 s timeout, a run may wait up to 60 s in acquire
    // and then up to 60 s more while generating.
    self->timer.start(timeout);
    // A token cancelled before listening abandons right here: the generation may already run in
    // the engine, so it is told to stop and keeps the gate until it has really ended.
    self->onCancel = token.cancelled().subscribe(
        [collector] { collector->abandon(std::make_exception_ptr(CancellationException())); });
    self->connections = {
        QObject::connect(stream.get(), &PieceStream::piece,
                         [collector](const QString &piece) { collector->onPiece(piece); }),
        QObject::connect(stream.get(), &PieceStream::failed,
                         [collector](std::exception_ptr error) {
                             // Resolve and reject are ignored after an abandon, but settle still
                             // runs, so the gate is released.
                             collector->result->reject(error);
                             collector->settle();
                             // Drops the collector's reference to a stream that has ended.
                             collector->stream.reset();
                         }),
        QObject::connect(stream.get(), &PieceStream::finished,
                         [collector] {
                             collector->result->resolve(collector->buffer);
                             collector->settle();
                             collector->stream.reset();
                         }),
    };
    // This frame keeps its own shared_ptr, so the awaited completion outlives the collector's
    // copy.
    auto result = collector->result;
    co_return co_await *result;
}

} // namespace corvane
