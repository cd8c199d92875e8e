// The whole enhancement of a 200-character prompt through the dialog (offscreen), the strategy,
// the loader and the helper, on a generated model steered to a known five-field reply: time to
// the first streamed piece and in total, on the first request after the load ("cold") and on a
// repeat ("warm"), the helper's prompt evaluation, and the time spent outside the engine.
// Prints "name: value unit" lines, then enhance_first_piece_ms_warm=<x> and
// enhance_first_piece_ms_cold=<x>.
//
//   enhance-bench --model FILE --events FILE
// FILE of --events is where the helper's stdout is copied (the bench's engine wrapper), for the
// helper's own prompt and generation figures.
#include "core/telemetry.h"
#include "enhancement/enhance_fields.h"
#include "enhancement/enhancement_modal.h"
#include "enhancement/enhancement_providers.h"
#include "enhancement/model_prompts.h"
#include "inference/inference_providers.h"
#include "inference/model_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

namespace {

const QString benchPrompt = QStringLiteral(
    "Write an email to my team about the new release schedule. Explain why the date moved, list what each "
    "group must finish this week, and ask them to reply with any blockers by Friday afternoon, thanks!!!");

// Wraps the real strategy to time what runs on our side of each step: the per-token handler
// chain (counting, the dialog's redraw) and the moment the reply came back.
class TimingStrategy : public EnhancementStrategy {
public:
    explicit TimingStrategy(EnhancementStrategy *inner) : m_inner(inner) {}
    QCoro::Task<EnhanceStep> step(EnhanceConversation conversation, CancellationToken token,
                                  TokenCallback onToken) override
    {
        auto wrapped = [this, onToken](const QString &piece) {
            QElapsedTimer timer;
            timer.start();
            if (firstPieceMs < 0)
                firstPieceMs = clock.elapsed();
            if (onToken)
                onToken(piece);
            callbackNs += timer.nsecsElapsed();
        };
        EnhanceStep step = co_await m_inner->step(std::move(conversation), std::move(token), wrapped);
        returnedNs = clock.nsecsElapsed();
        co_return step;
    }
    QElapsedTimer clock;
    qint64 firstPieceMs = -1;
    qint64 callbackNs = 0;
    qint64 returnedNs = 0;

private:
    EnhancementStrategy *m_inner;
};

struct Round {
    qint64 firstPieceMs = 0;
    qint64 totalMs = 0;
    double uiMs = 0;
    QString text;
    QString failure;
};

template <typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> value;
    [](QCoro::Task<T> task, std::optional<T> &value, QEventLoop &loop) -> QCoro::Task<void> {
        value = co_await std::move(task);
        loop.quit();
    }(std::move(task), value, loop);
    if (!value)
        loop.exec();
    return std::move(*value);
}

Round runRound(EnhancementProviders &providers, NullTelemetrySink &sink)
{
    TimingStrategy timing(providers.enhancementStrategyProvider());
    EnhancementModal modal({benchPrompt, QStringLiteral("manual"), {}, &timing, &sink, [] { return QStringLiteral("bench"); }});
    modal.resize(680, 420);
    Round round;
    QEventLoop loop;
    qint64 shownNs = 0;
    QObject::connect(&modal.session(), &EnhancementSession::resultShown, &loop, [&] {
        shownNs = timing.clock.nsecsElapsed();
        loop.quit();
    });
    QObject::connect(&modal.session(), &EnhancementSession::failureShown, &loop, [&] {
        shownNs = timing.clock.nsecsElapsed();
        round.failure = modal.session().errorMessage();
        loop.quit();
    });
    timing.clock.start();
    modal.show();
    loop.exec();
    // -1: no piece arrived.
    round.firstPieceMs = timing.firstPieceMs;
    round.totalMs = shownNs / 1000000;
    // Our side after the reply: parsing, checks and assembly are timed separately below; this is
    // the dialog taking the result and drawing the comparison.
    round.uiMs = (timing.callbackNs + (shownNs - timing.returnedNs)) / 1e6;
    if (modal.session().result())
        round.text = modal.session().result()->enhanced;
    return round;
}

template <typename F>
double medianMicroseconds(int runs, F work)
{
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        samples.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

struct HelperFigures {
    int promptTokens = 0;
    int promptReused = 0;
    double promptMs = 0;
    double generateMs = 0;
    int tokens = 0;
};

std::vector<HelperFigures> helperFigures(const QString &path)
{
    std::vector<HelperFigures> all;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return all;
    while (!file.atEnd()) {
        const auto event = nlohmann::json::parse(file.readLine().toStdString(), nullptr, false);
        if (event.is_discarded() || event.value("ev", "") != "done" || !event.contains("prompt_ms"))
            continue;
        all.push_back({event.value("prompt_tokens", 0), event.value("prompt_reused", 0), event.value("prompt_ms", 0.0),
                       event.value("generate_ms", 0.0), event.value("tokens", 0)});
    }
    return all;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto option = [&](const QString &name) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const QString model = option(QStringLiteral("--model"));
    const QString events = option(QStringLiteral("--events"));
    if (model.isEmpty() || benchPrompt.size() != 200) {
        std::fprintf(stderr, "usage: enhance-bench --model FILE [--events FILE]\n");
        return 2;
    }

    InstalledModel record;
    record.modelId = QStringLiteral("bench");
    record.installPath = model;
    record.bytes = QFileInfo(model).size();
    record.installedAt = record.lastVerifiedAt = QDateTime::currentDateTimeUtc();
    InferenceProviders inference(
        [record]() -> QCoro::Task<std::optional<InstalledModel>> { co_return std::optional(record); });
    NullTelemetrySink sink;
    EnhancementProviders providers(&inference, &sink, [record] { return std::optional(record); });

    QElapsedTimer load;
    load.start();
    await(inference.modelLoaderProvider()->requireLoaded());
    const qint64 loadMs = load.elapsed();

    const Round cold = runRound(providers, sink);
    const Round warm = runRound(providers, sink);
    // A failed round (on a starved machine, the 2-minute limit) still reports what it measured.
    for (const Round *round : {&cold, &warm})
        if (!round->failure.isEmpty())
            std::printf("enhance_failure_%s: %s\n", round == &cold ? "cold" : "warm", qPrintable(round->failure));

    // Our side before and after the engine, on this prompt and the reply the model wrote.
    const QString reply = QString::fromUtf8(qgetenv("CORVANE_BENCH_REPLY"));
    const double buildUs = medianMicroseconds(200, [] {
        volatile qsizetype sink = promptsFor(QStringLiteral("bench")).enhancementSystemText.size()
                                  + enhanceFieldsGrammar(benchPrompt).size()
                                  + buildEnhanceFieldsUserPrompt(benchPrompt).size();
        (void)sink;
    });
    const double parseUs = medianMicroseconds(200, [&] {
        volatile qsizetype sink = parseEnhanceFields(reply, benchPrompt).text.size();
        (void)sink;
    });

    const auto helper = helperFigures(events);
    std::printf("enhance_prompt_chars: %lld chars\n", static_cast<long long>(benchPrompt.size()));
    std::printf("enhance_load_ms: %lld ms\n", static_cast<long long>(loadMs));
    for (size_t i = 0; i < helper.size() && i < 2; ++i) {
        const char *which = i == 0 ? "cold" : "warm";
        std::printf("enhance_prompt_tokens_%s: %d tokens\n", which, helper[i].promptTokens);
        std::printf("enhance_prompt_reused_tokens_%s: %d tokens\n", which, helper[i].promptReused);
        std::printf("enhance_prompt_ms_%s: %.0f ms\n", which, helper[i].promptMs);
        std::printf("enhance_generated_tokens_%s: %d tokens\n", which, helper[i].tokens);
        std::printf("enhance_tokens_per_s_%s: %.2f tokens/s\n", which,
                    helper[i].generateMs > 0 ? helper[i].tokens / (helper[i].generateMs / 1000.0) : 0.0);
    }
    std::printf("enhance_total_ms_cold: %lld ms\n", static_cast<long long>(cold.totalMs));
    std::printf("enhance_total_ms_warm: %lld ms\n", static_cast<long long>(warm.totalMs));
    std::printf("enhance_outside_engine_build_ms: %.3f ms\n", buildUs / 1000.0);
    std::printf("enhance_outside_engine_parse_check_assemble_ms: %.3f ms\n", parseUs / 1000.0);
    std::printf("enhance_outside_engine_ui_ms: %.3f ms\n", warm.uiMs);
    std::printf("enhance_outside_engine_ms: %.3f ms\n", buildUs / 1000.0 + parseUs / 1000.0 + warm.uiMs);
    std::printf("enhance_result_chars: %lld chars\n", static_cast<long long>(warm.text.size()));
    std::printf("enhance_first_piece_ms_warm=%lld\n", static_cast<long long>(warm.firstPieceMs));
    std::printf("enhance_first_piece_ms_cold=%lld\n", static_cast<long long>(cold.firstPieceMs));
    return cold.failure.isEmpty() && warm.failure.isEmpty() ? 0 : 1;
}
