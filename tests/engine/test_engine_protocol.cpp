// The engine helper as the UI sees it: a real corvane-engine process, spoken to over its stdin
// and stdout, running real llama.cpp on tiny models generated for the test.
#include <nlohmann/json.hpp>
#include "test_paths.h"

#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Json = nlohmann::json;

namespace {

// Both executables come from the test build's bin directory. eventTimeoutMs bounds each single
// wait for an output line or for process exit.
const QString engineBinary = (corvane::test::binDir() + QStringLiteral("/corvane-engine"));
const QString modelTool = (corvane::test::binDir() + QStringLiteral("/make-test-model"));
constexpr int eventTimeoutMs = 60000;

// A small JSON shape: a name of letters and spaces, and a count.
const char *const recordGrammar =
    "root  ::= \"{\" ws \"\\\"name\\\"\" ws \":\" ws \"\\\"\" [a-zA-Z ]{1,30} \"\\\"\" ws \",\" ws "
    "\"\\\"count\\\"\" ws \":\" ws [1-9] [0-9]{0,2} ws \"}\"\n"
    "ws    ::= [ \\t\\n]{0,2}\n";

// Owns one helper process per instance. Requests go in as single JSON lines on stdin and events
// come back as single JSON lines on stdout, while stderr is discarded so only protocol lines are
// read.
class Engine {
public:
    explicit Engine(const QStringList &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Entries are NAME=VALUE, split at the first '=' only, so "A=b=c" becomes key A with value
        // b=c.
        for (const QString &entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(engineBinary, {});
    }
    ~Engine()
    {
        // The helper is killed only if it is still running, so tests that already waited for a
        // clean exit are untouched. waitForFinished reaps the process before QProcess is
        // destroyed.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    void send(const Json &request)
    {
        // dump() gives compact JSON with newlines inside strings escaped, so the appended newline
        // is the only line break and ends exactly one request.
        const std::string line = request.dump() + "\n";
        process.write(line.data(), static_cast<qint64>(line.size()));
    }
    // Sends text as is, so tests can deliver malformed or hand-written lines.
    void sendRaw(const QByteArray &line) { process.write(line + "\n"); }

    // The next event; an empty object when none came in time or the process ended.
    Json next()
    {
        // Loops because a read can deliver part of a line. It gives up only when waitForReadyRead
        // returns false, on timeout or exit.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(eventTimeoutMs)) return Json::object();
        }
        const QByteArray line = process.readLine();
        // Parsing with exceptions off yields a discarded value instead of throwing. Wrapping it as
        // an unparsable event keeps the raw line visible in a failing comparison.
        Json event = Json::parse(line.constData(), nullptr, false);
        return event.is_discarded() ? Json{{"ev", "unparsable"}, {"line", line.toStdString()}} : event;
    }
    // Skips events until one named `name` (or an error) arrives.
    Json until(const char *name)
    {
        for (;;) {
            Json event = next();
            // An error always stops the loop, so a failure surfaces at once instead of being
            // skipped. An empty object stops it on timeout.
            if (event.empty() || event["ev"] == name || event["ev"] == "error") return event;
        }
    }
    Json load(const QString &path)
    {
        send({{"cmd", "load"}, {"path", path.toStdString()}});
        return until("loaded");
    }
    bool exitsCleanly()
    {
        // All three must hold: finished within the timeout, not crashed, and exit code 0.
        return process.waitForFinished(eventTimeoutMs) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

    QProcess process;
};

// Passing nullptr as grammar serialises to JSON null, which the tests use for unconstrained runs.
// The user text mixes accented letters and an emoji so multi-byte characters cross the pipe.
Json generateRequest(int id, const Json &grammar, int maxTokens = 700)
{
    return {{"cmd", "generate"},
            {"id", id},
            {"system", "You write short records."},
            {"user", "Olá — describe ünïcode 🙂 in one record."},
            {"grammar", grammar},
            {"max_tokens", maxTokens}};
}

// text is the concatenation of pieces. end holds whichever event stopped collection: done, error,
// some other event, or an empty object on timeout.
struct Generation {
    QByteArray text;
    QList<QByteArray> pieces;
    Json end;
};

// Collects the pieces of generation `id` until its `done` or `error`.
Generation collect(Engine &engine, int id)
{
    Generation generation;
    for (;;) {
        Json event = engine.next();
        // Any non-piece event ends collection, even one for another id. Pieces belonging to other
        // ids are skipped by the check below.
        if (event.empty() || event["ev"] != "piece") {
            generation.end = event;
            return generation;
        }
        if (event["id"] != id) continue;
        const QByteArray piece = QByteArray::fromStdString(event["text"].get<std::string>());
        generation.pieces.append(piece);
        generation.text += piece;
    }
}

// A text field of an event ("" when absent or not text), for readable comparisons.
QString text(const Json &event, const char *key)
{
    // A missing or non-string field gives an empty QString, so a failed QCOMPARE shows a readable
    // value instead of throwing.
    const auto it = event.find(key);
    return it != event.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

int integer(const Json &event, const char *key)
{
    const auto it = event.find(key);
    // -1 marks a missing or non-integer field. For example, prompt_reused absent gives -1, which
    // counts as no reuse in the > 0 check.
    return it != event.end() && it->is_number_integer() ? it->get<int>() : -1;
}

bool validUtf8(const QByteArray &bytes)
{
    // A stateless decoder treats an incomplete trailing sequence as an error, so a piece that
    // splits a multi-byte character fails the check.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

class TestEngineProtocol : public QObject {
    Q_OBJECT

private:
    // Model files live in a temporary directory that is removed with the test object.
    QString model(const QString &name) const { return models.filePath(name + ".gguf"); }

    QTemporaryDir models;

private slots:
    void initTestCase()
    {
        QVERIFY(models.isValid());
        // The first entry of each variant is the file name and the rest are tool arguments, all
        // built with seed 7.
        const QList<QStringList> variants = {
            {"chatml-f32", "--type", "f32", "--chat-template", "chatml"},
            {"plain-q8", "--type", "q8_0", "--chat-template", "none"},
            {"odd-template-f16", "--type", "f16", "--chat-template", "{{ bos }}{{ whatever }}"},
        };
        for (const QStringList &variant : variants) {
            QProcess tool;
            tool.start(modelTool, QStringList{"--out", model(variant.first()), "--seed", "7"} + variant.mid(1));
            QVERIFY(tool.waitForFinished(60000));
            QCOMPARE(tool.exitCode(), 0);
        }
        // truncated is the first half of chatml-f32, so that variant must be generated before this
        // point.
        QFile truncated(model("truncated"));
        QFile whole(model("chatml-f32"));
        QVERIFY(whole.open(QIODevice::ReadOnly) && truncated.open(QIODevice::WriteOnly));
        truncated.write(whole.read(whole.size() / 2));
        QFile damaged(model("damaged"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Eight header bytes followed by 64 bytes of 0xFF.
        damaged.write(QByteArray("GGUF\x03\x00\x00\x00", 8) + QByteArray(64, '\xff'));
        QFile text(model("text"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("this is not a model\n");
    }

    void generatesWhatTheGrammarDemands_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::addColumn<QString>("expectedTemplate");
        // "model" means the file's own template was used. The other two rows expect the helper to
        // fall back to "chatml".
        QTest::newRow("own ChatML template, f32") << "chatml-f32" << "model";
        QTest::newRow("no template, q8_0") << "plain-q8" << "chatml";
        QTest::newRow("unrecognised template, f16") << "odd-template-f16" << "chatml";
    }
    void generatesWhatTheGrammarDemands()
    {
        QFETCH(QString, modelName);
        QFETCH(QString, expectedTemplate);
        Engine engine;
        QCOMPARE(text(engine.next(), "ev"), QStringLiteral("ready"));
        const Json loaded = engine.load(model(modelName));
        QCOMPARE(text(loaded, "ev"), QStringLiteral("loaded"));
        // Every variant reports a context of 8192 tokens.
        QCOMPARE(integer(loaded, "n_ctx"), 8192);
        QCOMPARE(text(loaded, "template"), expectedTemplate);

        // Two generations on one load check that the helper can run back to back.
        for (int id : {1, 2}) {
            engine.send(generateRequest(id, recordGrammar));
            const Generation generation = collect(engine, id);
            QCOMPARE(text(generation.end, "ev"), QStringLiteral("done"));
            QCOMPARE(integer(generation.end, "id"), id);
            // A grammar-constrained run must end by completing the grammar or by end of sequence.
            // QVERIFY2 prints the end event on failure.
            QVERIFY2(generation.end["reason"] == "grammar" || generation.end["reason"] == "eos", generation.end.dump().c_str());
            for (const QByteArray &piece : generation.pieces) {
                // Each piece must be non-empty and valid UTF-8 by itself, not only the joined
                // text.
                QVERIFY(!piece.isEmpty());
                QVERIFY2(validUtf8(piece), piece.toHex().constData());
            }
            // The grammar makes count start with 1 to 9, so a valid record always has count of at
            // least 1.
            const Json record = Json::parse(generation.text.toStdString(), nullptr, false);
            QVERIFY2(record.is_object(), generation.text.constData());
            QVERIFY(record["name"].is_string());
            QVERIFY(record["count"].is_number_integer());
            QVERIFY(record["count"].get<int>() >= 1);
        }
        engine.send({{"cmd", "unload"}});
        QCOMPARE(text(engine.until("unloaded"), "ev"), QStringLiteral("unloaded"));
        QVERIFY(engine.exitsCleanly());
    }

    void stopEndsGenerationAndTheNextRunsNormally()
    {
        Engine engine;
        QCOMPARE(text(engine.load(model("chatml-f32")), "ev"), QStringLiteral("loaded"));
        // Unconstrained and long: only the stop can end it early.
        engine.send(generateRequest(5, nullptr, 100000));
        // Waiting for the first piece makes the stop arrive while generation is running.
        QCOMPARE(text(engine.next(), "ev"), QStringLiteral("piece"));
        engine.send({{"cmd", "stop"}, {"id", 4}}); // not running: ignored
        engine.send({{"cmd", "stop"}, {"id", 5}});
        const Generation stopped = collect(engine, 5);
        QCOMPARE(text(stopped.end, "ev"), QStringLiteral("done"));
        QCOMPARE(text(stopped.end, "reason"), QStringLiteral("stopped"));
        // A token count below the 8192 context shows that the stop, not a full context, ended the
        // run.
        QVERIFY(integer(stopped.end, "tokens") < 8192);

        // After a stop the next run behaves normally, ending at max_tokens with exactly 5 tokens.
        engine.send(generateRequest(6, nullptr, 5));
        const Generation next = collect(engine, 6);
        QCOMPARE(text(next.end, "ev"), QStringLiteral("done"));
        QCOMPARE(text(next.end, "reason"), QStringLiteral("max_tokens"));
        QCOMPARE(integer(next.end, "tokens"), 5);
        QVERIFY(validUtf8(next.text));
    }

    // The memory keeps the system turn between generations; with the draws seeded, every reply
    // must be token for token the one a fresh helper gives for the same request.
    void keptSystemTurnChangesNoReply_data()
    {
        QTest::addColumn<QString>("modelName");
        QTest::newRow("f32, own template") << "chatml-f32";
        QTest::newRow("q8_0, ChatML fallback") << "plain-q8";
    }
    void keptSystemTurnChangesNoReply()
    {
        QFETCH(QString, modelName);
        // More than twice one evaluation step (512 tokens of this byte vocabulary).
        QString longSystem;
        // Rules are appended until the text reaches at least 1200 characters.
        for (int i = 0; longSystem.size() < 1200; ++i) {
            longSystem += QStringLiteral("Rule %1: answer in plain words, keep every name the user gave, "
                                         "and never invent a date. ").arg(i);
        }
        struct Ask {
            QString system;
            QString user;
            bool constrained;
            bool reuses; // whether the one before it left this system turn in memory
        };
        // reuses is true only when the previous ask had the same system text. The first ask has
        // none before it, and the fourth and fifth each follow a different system.
        const QList<Ask> asks = {
            {longSystem, "Summarise the meeting notes below.", false, false},
            {longSystem, "Draft a reply to the customer about the late delivery.", true, true},
            {longSystem, "Summarise the meeting notes below.", true, true},
            {"You write short records.", "Summarise the meeting notes below.", false, false},
            {longSystem, "Draft a reply to the customer about the late delivery.", true, false},
        };
        // A fixed seed and 40 tokens make the kept and fresh runs comparable token for token. An
        // unconstrained ask sends JSON null as grammar.
        const auto request = [](int id, const Ask &ask) {
            return Json{{"cmd", "generate"}, {"id", id}, {"system", ask.system.toStdString()},
                        {"user", ask.user.toStdString()}, {"grammar", ask.constrained ? Json(recordGrammar) : Json()},
                        {"max_tokens", 40}, {"seed", 1234}};
        };

        Engine kept;
        QCOMPARE(text(kept.load(model(modelName)), "ev"), QStringLiteral("loaded"));
        for (int i = 0; i < asks.size(); ++i) {
            kept.send(request(i, asks[i]));
            const Generation reply = collect(kept, i);
            QCOMPARE(text(reply.end, "ev"), QStringLiteral("done"));
            // prompt_reused above 0 must match the expectation, and a missing field counts as no
            // reuse.
            QCOMPARE(integer(reply.end, "prompt_reused") > 0, asks[i].reuses);

            // A new helper loaded and asked once gives the baseline with nothing reused. Its token
            // count and text must equal the kept helper's.
            Engine fresh;
            QCOMPARE(text(fresh.load(model(modelName)), "ev"), QStringLiteral("loaded"));
            fresh.send(request(i, asks[i]));
            const Generation expected = collect(fresh, i);
            QCOMPARE(integer(expected.end, "prompt_reused"), 0);
            QCOMPARE(integer(reply.end, "tokens"), integer(expected.end, "tokens"));
            QCOMPARE(reply.text, expected.text);
        }
    }

    void closingInputEndsTheHelper()
    {
        Engine engine;
        QCOMPARE(text(engine.load(model("chatml-f32")), "ev"), QStringLiteral("loaded"));
        engine.send(generateRequest(1, nullptr, 100000));
        QCOMPARE(text(engine.next(), "ev"), QStringLiteral("piece"));
        // Closing stdin mid-generation must make the helper exit by itself with code 0.
        engine.process.closeWriteChannel();
        QVERIFY(engine.exitsCleanly());
    }

    // Each row is a sequence of requests ending in one error; the helper stays usable after it.
    void reportsTypedErrors_data()
    {
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id"); // -1: the error carries no id
        // Captures this to reach model(). Requests are kept as strings so rows can mix valid and
        // malformed lines.
        const auto load = [this](const QString &name) {
            return QString::fromStdString(Json{{"cmd", "load"}, {"path", model(name).toStdString()}}.dump());
        };
        const QString generate = QString::fromStdString(generateRequest(9, nullptr, 3).dump());
        // The grammar text leaves its character class unclosed.
        const QString badGrammar = QString::fromStdString(generateRequest(9, "root ::= [a-z", 3).dump());
        QTest::newRow("missing file") << QStringList{load("absent")} << "load" << -1;
        QTest::newRow("not a GGUF file") << QStringList{load("text")} << "load" << -1;
        QTest::newRow("truncated GGUF") << QStringList{load("truncated")} << "load" << -1;
        QTest::newRow("damaged GGUF header") << QStringList{load("damaged")} << "load" << -1;
        QTest::newRow("invalid grammar") << QStringList{load("chatml-f32"), badGrammar} << "grammar" << 9;
        QTest::newRow("generate before load") << QStringList{generate} << "not_loaded" << 9;
        // A load while a model is already loaded is a protocol error.
        QTest::newRow("second load") << QStringList{load("chatml-f32"), load("plain-q8")} << "protocol" << -1;
        QTest::newRow("malformed line") << QStringList{"{\"cmd\": \"load\""} << "protocol" << -1;
        // Unlike generateRequest, this lacks system and max_tokens; the error still carries id 3.
        QTest::newRow("missing key") << QStringList{"{\"cmd\":\"generate\",\"id\":3,\"user\":\"x\",\"grammar\":null}"} << "protocol" << 3;
    }
    void reportsTypedErrors()
    {
        QFETCH(QStringList, requests);
        QFETCH(QString, kind);
        QFETCH(int, id);
        Engine engine;
        for (const QString &request : requests) engine.sendRaw(request.toUtf8());
        // No event has this name, so until returns the first error, or an empty object on timeout.
        const Json error = engine.until("no such event");
        QCOMPARE(text(error, "ev"), QStringLiteral("error"));
        QCOMPARE(text(error, "kind"), kind);
        QVERIFY(!text(error, "message").isEmpty());
        if (id < 0) QVERIFY(error["id"].is_null());
        else QCOMPARE(integer(error, "id"), id);

        // After the error the helper must still answer unload, even when nothing was loaded, and
        // then exit with code 0.
        engine.send({{"cmd", "unload"}});
        QCOMPARE(text(engine.until("unloaded"), "ev"), QStringLiteral("unloaded"));
        QVERIFY(engine.exitsCleanly());
    }

#ifdef CORVANE_ENGINE_PRIVATE_RUNTIME
    // LD_PRELOAD forces a library from outside the helper's runtime. The first event must be a
    // runtime error, followed by exit code 1. The test is skipped when that library file does not
    // exist.
    void refusesLibrariesFromOutsideItsRuntime()
    {
        const QString systemLibrary = "/lib/x86_64-linux-gnu/libz.so.1";
        if (!QFile::exists(systemLibrary)) QSKIP("no system zlib to inject");
        Engine engine({"LD_PRELOAD=" + systemLibrary});
        const Json event = engine.next();
        QCOMPARE(text(event, "ev"), QStringLiteral("error"));
        QCOMPARE(text(event, "kind"), QStringLiteral("runtime"));
        QVERIFY(engine.process.waitForFinished(eventTimeoutMs));
        QCOMPARE(engine.process.exitCode(), 1);
    }
#endif
};

// No GUI is needed, only child processes and pipes.
QTEST_GUILESS_MAIN(TestEngineProtocol)
#include "test_engine_protocol.moc"
