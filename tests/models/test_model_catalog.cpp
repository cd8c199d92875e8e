/*
 * Checks the catalogue parser rule by rule. Each broken row must raise a CatalogFormatException
 * with its exact message, or a CatalogTypeError where a value has the wrong JSON type or is
 * absent. Boundary rows must parse to one entry. Rows are made by editing one field of a
 * known-valid entry. Further cases check that an entry's JSON keeps its keys and order, the
 * default catalogue's platforms and schemes, the inclusive RAM threshold, and the machine probes
 * for memory and free disk.
 */
#include "download_support.h"

#include "models/hardware.h"
#include "models/model_catalog.h"
#include "models/model_providers.h"

#include "support/tasks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using Json = nlohmann::ordered_json;

namespace {
// Two distinct, well-formed digests of 64 lowercase hex characters each, so rows differ only in
// the field under test.
const char *const shaA = "65b8fcd92af6b4fefa935c625d1ac27ea29dcb6ee14589c55a8f115ceaaa1423";
const char *const shaB = "7b064f5842bf9532c91456deda288a1b672397a54fa729aa665952863033557c";

Json validEntry(const char *id = "m", const char *sha = shaA)
{
    // Every field here passes its rule. min_ram_gb 8 is the value the eligibility case relies on.
    return Json{{"id", id},
                {"display_name", "M"},
                {"description", "A model"},
                {"bytes", 1000},
                {"sha256", sha},
                {"min_ram_gb", 8},
                {"quality_label", "balanced"},
                {"benchmark_score", 0.9},
                {"supported_platforms", {"windows", "linux"}},
                {"download_url", "https://example.com/m.gguf"}};
}

Json catalogWith(Json entry)
{
    return Json{{"schema_version", 1}, {"entries", Json::array({std::move(entry)})}};
}

// A null value removes the key altogether, which is how the missing-field rows are made. Any other
// value replaces that field of the otherwise valid entry.
Json entryWith(const char *key, Json value)
{
    Json entry = validEntry();
    if (value.is_null())
        entry.erase(key);
    else
        entry[key] = std::move(value);
    return catalogWith(entry);
}
} // namespace

class TestModelCatalog : public QObject {
    Q_OBJECT

private slots:
    void brokenRules_data();
    void brokenRules();
    void acceptedEdges_data();
    void acceptedEdges();
    void entryRoundTrip();
    void builtInAssetIsValid();
    void eligibility();
    void machineFacts();
};

void TestModelCatalog::brokenRules_data()
{
    QTest::addColumn<QByteArray>("catalog");
    QTest::addColumn<QString>("message"); // empty: a type error
    auto row = [](const char *name, const Json &json, const QString &message) {
        QTest::newRow(name) << QByteArray::fromStdString(json.dump()) << message;
    };
    // Every id row expects this same suffix. "qwen--3b" fails because each dash must be followed
    // by at least one letter, digit or underscore before the next dash.
    const QString idRule = QStringLiteral("; must match ^[a-z0-9]+(-[a-z0-9_]+)*$");
    row("schema newer", Json{{"schema_version", 2}, {"entries", Json::array({validEntry()})}},
        QStringLiteral("Catalog schema_version 2 is newer than supported (1). Update the app."));
    row("no entries", Json{{"schema_version", 1}, {"entries", Json::array()}},
        QStringLiteral("Catalog entries must be non-empty"));
    row("id upper case", entryWith("id", "Qwen-3b"), QStringLiteral("Invalid id \"Qwen-3b\"") + idRule);
    row("id double dash", entryWith("id", "qwen--3b"), QStringLiteral("Invalid id \"qwen--3b\"") + idRule);
    row("id leading dash", entryWith("id", "-qwen"), QStringLiteral("Invalid id \"-qwen\"") + idRule);
    row("sha upper case", entryWith("sha256", QString::fromLatin1(shaA).toUpper().toStdString()),
        QStringLiteral("Invalid sha256 for m; must be 64-char lowercase hex"));
    row("sha short", entryWith("sha256", "abc"), QStringLiteral("Invalid sha256 for m; must be 64-char lowercase hex"));
    // A trailing newline must still be refused, so the rule has to match the whole value, not just
    // up to a line end.
    row("id with a trailing newline", entryWith("id", "qwen\n"), QStringLiteral("Invalid id \"qwen\n\"") + idRule);
    row("sha with a trailing newline", entryWith("sha256", std::string(shaA) + "\n"),
        QStringLiteral("Invalid sha256 for m; must be 64-char lowercase hex"));
    row("bytes zero", entryWith("bytes", 0), QStringLiteral("Invalid bytes for m; must be positive"));
    // min_ram_gb is valid from 1 to 32 inclusive: 0 and 33 fail here, while 1 and 32 pass in
    // acceptedEdges.
    row("ram zero", entryWith("min_ram_gb", 0), QStringLiteral("Invalid min_ram_gb for m; must be 1-32"));
    row("ram 33", entryWith("min_ram_gb", 33), QStringLiteral("Invalid min_ram_gb for m; must be 1-32"));
    // The score bounds are inclusive too: 0.749 and 1.01 fail, while 0.75 and 1 pass.
    row("score 0.749", entryWith("benchmark_score", 0.749),
        QStringLiteral("Invalid benchmark_score for m; must be >= 0.75 and <= 1.0"));
    row("score 1.01", entryWith("benchmark_score", 1.01),
        QStringLiteral("Invalid benchmark_score for m; must be >= 0.75 and <= 1.0"));
    row("unknown platform", entryWith("supported_platforms", {"linux", "beos"}), QStringLiteral("Unknown platform: beos"));
    row("no platform", entryWith("supported_platforms", Json::array()),
        QStringLiteral("supported_platforms for m must be non-empty"));
    row("http url", entryWith("download_url", "http://example.com/m.gguf"),
        QStringLiteral("download_url for m must be HTTPS, got \"http://example.com/m.gguf\""));
    row("unknown quality", entryWith("quality_label", "ultra"), QStringLiteral("Unknown quality_label: ultra"));
    row("duplicate id", Json{{"schema_version", 1}, {"entries", Json::array({validEntry("m", shaA), validEntry("m", shaB)})}},
        QStringLiteral("Duplicate entry id \"m\""));
    // Two ids may not share a digest, even when every other field is valid.
    row("duplicate sha", Json{{"schema_version", 1}, {"entries", Json::array({validEntry("a", shaA), validEntry("b", shaA)})}},
        QStringLiteral("Duplicate sha256 across entries \u2014 file content must be unique per id"));
    // From here the message is empty: the value has the wrong JSON type or a required key is
    // absent, so a CatalogTypeError is expected.
    row("bytes as text", entryWith("bytes", "1000"), QString());
    row("bytes as fraction", entryWith("bytes", 1000.5), QString());
    row("display name missing", entryWith("display_name", nullptr), QString());
    row("schema version missing", Json{{"entries", Json::array({validEntry()})}}, QString());
}

void TestModelCatalog::brokenRules()
{
    QFETCH(QByteArray, catalog);
    QFETCH(QString, message);
    try {
        ModelCatalog::fromJsonText(catalog);
        QFAIL("the catalogue was accepted");
    } catch (const CatalogFormatException &error) {
        QCOMPARE(error.message(), message);
    } catch (const CatalogTypeError &) {
        // A type error is accepted only on rows with an empty message. A rule row must raise the
        // format exception with its text.
        QVERIFY2(message.isEmpty(), "a type error where a rule's message was expected");
    }
}

void TestModelCatalog::acceptedEdges_data()
{
    QTest::addColumn<QByteArray>("catalog");
    auto row = [](const char *name, const Json &json) { QTest::newRow(name) << QByteArray::fromStdString(json.dump()); };
    row("id with underscore", entryWith("id", "qwen-2_5-3b"));
    row("score 0.75", entryWith("benchmark_score", 0.75));
    row("score 1 as integer", entryWith("benchmark_score", 1));
    row("ram 1", entryWith("min_ram_gb", 1));
    row("ram 32", entryWith("min_ram_gb", 32));
    // A schema_version below the supported one is accepted; only a newer one is refused.
    row("older schema", Json{{"schema_version", 0}, {"entries", Json::array({validEntry()})}});
}

void TestModelCatalog::acceptedEdges()
{
    QFETCH(QByteArray, catalog);
    // Each accepted row holds exactly one entry, so a count of one shows nothing was dropped.
    QCOMPARE(ModelCatalog::fromJsonText(catalog).entries().size(), size_t(1));
}

void TestModelCatalog::entryRoundTrip()
{
    const Json json = validEntry();
    const ModelCatalogEntry entry = ModelCatalogEntry::fromJson(json);
    const Json written = entry.toJson();
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    // ordered_json keeps insertion order, so this compares the order toJson writes the keys in,
    // not only the set of keys.
    QCOMPARE(keys, (std::vector<std::string>{"id", "display_name", "description", "bytes", "sha256", "min_ram_gb",
                                             "quality_label", "benchmark_score", "supported_platforms",
                                             "download_url"}));
    QCOMPARE(ModelCatalogEntry::fromJson(written), entry);
}

void TestModelCatalog::builtInAssetIsValid()
{
    ModelProviders providers(nullptr, nullptr, nullptr);
    const ModelCatalog catalog = awaitTask(providers.catalog());
    // The default providers' catalogue must hold at least three entries, each supporting Linux and
    // downloading over https.
    QVERIFY(catalog.entries().size() >= 3);
    for (const auto &entry : catalog.entries()) {
        QVERIFY2(entry.supports(Platform::linux), qPrintable(entry.id));
        QCOMPARE(entry.downloadUrl.scheme(), QStringLiteral("https"));
    }
}

void TestModelCatalog::eligibility()
{
    const ModelCatalogEntry eight = ModelCatalogEntry::fromJson(validEntry());
    DefaultHardwareChecker seven(7);
    // 7 GB against the entry's 8 GB minimum gives a reason that quotes both figures. With 8 GB the
    // minimum is met exactly, so the threshold is inclusive.
    QCOMPARE(seven.reasonNotEligible(eight)->message(), QStringLiteral("Needs at least 8 GB RAM. Your machine has 7 GB."));
    QVERIFY(!seven.anyEntryRuns({eight}));
    DefaultHardwareChecker exactly(8);
    QVERIFY(!exactly.reasonNotEligible(eight));
    QVERIFY(exactly.anyEntryRuns({eight}));
}

void TestModelCatalog::machineFacts()
{
    QVERIFY(LinuxSystemInfo().totalRamGb() >= 1);
    QTemporaryDir dir;
    // A real temporary folder must report a positive figure below the unknownFreeBytes sentinel.
    const qint64 free = DefaultDiskInfo().freeBytesOn(dir.path());
    QVERIFY(free > 0 && free < DiskInfo::unknownFreeBytes);
    // A path that does not exist yields the sentinel rather than an error.
    QCOMPARE(DefaultDiskInfo().freeBytesOn(dir.filePath(QStringLiteral("no/such/folder"))), DiskInfo::unknownFreeBytes);
}

QTEST_GUILESS_MAIN(TestModelCatalog)
#include "test_model_catalog.moc"
