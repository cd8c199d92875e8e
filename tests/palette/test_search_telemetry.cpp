/*
 * Drives SearchTelemetry directly through table-driven episodes and compares the exact events it
 * sends to a sink. Each row is a sequence of query changes, timed runs, picks and folder opens. A
 * non-blank query that differs from the last one opens an episode, and runs inside it are
 * remembered. A pick, a folder open or a cleared query closes it with one prompt_searched event,
 * plus one search_timing_recorded event if a run happened. The count reported is the last run's
 * result count, and the duration is the longest run's.
 */
#include "palette/search_telemetry.h"

#include <QTest>

using namespace corvane;

namespace {

// Keeps what it is handed, one line per event: the name, then the properties in key order.
class RecordingSink : public TelemetrySink {
public:
    // QVariantMap iterates in key order, so 'outcome' always comes before 'result_count' in a
    // line.
    void track(const QString &event, const QVariantMap &properties) override
    {
        QString line = event;
        for (auto it = properties.cbegin(); it != properties.cend(); ++it)
            line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + it.value().toString();
        events.append(line);
    }
    QStringList events;
};

} // namespace

class TestSearchTelemetry : public QObject {
    Q_OBJECT
private slots:
    // Each step is "q:<trimmed query>", "run:<µs>:<count>", "pick" or "folder".
    void episodes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("events");
        // Runs of 120, 300, 90, 80 and 70 µs report the longest, 300, while the count is the last
        // run's, 40.
        QTest::newRow("typing abc then deleting it")
            << QStringList{"q:a", "run:120:40", "q:ab", "run:300:12", "q:abc", "run:90:3", "q:ab", "run:80:12",
                           "q:a", "run:70:40", "q:"}
            << QStringList{"prompt_searched outcome=abandoned result_count=40", "search_timing_recorded duration_us=300"};
        QTest::newRow("pick with no query") << QStringList{"pick", "folder"} << QStringList{};
        QTest::newRow("pick after typing")
            << QStringList{"q:wr", "run:15:7", "pick"}
            << QStringList{"prompt_searched outcome=picked_prompt result_count=7", "search_timing_recorded duration_us=15"};
        QTest::newRow("folder opened")
            << QStringList{"q:wo", "run:40:2", "folder"}
            << QStringList{"prompt_searched outcome=opened_folder result_count=2", "search_timing_recorded duration_us=40"};
        // Retyping 'abc' after the pick repeats the last query and opens nothing, so its run and
        // pick are dropped; 'abcd' opens a new episode that the clear abandons with 0 results.
        QTest::newRow("same text again opens no episode")
            << QStringList{"q:abc", "run:5:1", "pick", "q:abc", "run:9:1", "pick", "q:abcd", "run:7:0", "q:"}
            << QStringList{"prompt_searched outcome=picked_prompt result_count=1", "search_timing_recorded duration_us=5",
                           "prompt_searched outcome=abandoned result_count=0", "search_timing_recorded duration_us=7"};
        QTest::newRow("episode without runs has no timing")
            << QStringList{"q:x", "pick"} << QStringList{"prompt_searched outcome=picked_prompt result_count=0"};
        // The run before any query, and the run and folder open after the pick, fall outside every
        // episode.
        QTest::newRow("runs while idle are ignored")
            << QStringList{"run:999:9", "q:x", "pick", "run:50:50", "folder"}
            << QStringList{"prompt_searched outcome=picked_prompt result_count=0"};
        // Clearing with no episode open sends no event.
        QTest::newRow("clearing an idle query records nothing") << QStringList{"q:", "q:a", "pick", "q:"}
                                                                 << QStringList{"prompt_searched outcome=picked_prompt result_count=0"};
        QTest::newRow("worst run is carried across the episode")
            << QStringList{"q:a", "run:500:9", "q:ab", "run:10:4", "q:abc", "run:20:1", "folder"}
            << QStringList{"prompt_searched outcome=opened_folder result_count=1", "search_timing_recorded duration_us=500"};
        QTest::newRow("a zero-length run is still a timing")
            << QStringList{"q:a", "run:0:3", "pick"}
            << QStringList{"prompt_searched outcome=picked_prompt result_count=3", "search_timing_recorded duration_us=0"};
    }
    void episodes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, events);
        RecordingSink sink;
        SearchTelemetry telemetry(sink);
        for (const QString &step : steps) {
            // 'q:' splits into 'q' and an empty string, so it passes an empty query.
            const QStringList parts = step.split(QLatin1Char(':'));
            if (parts[0] == "q")
                telemetry.queryChanged(parts[1]);
            else if (parts[0] == "run")
                telemetry.recordRun(std::chrono::microseconds(parts[1].toLongLong()), parts[2].toInt());
            else if (parts[0] == "pick")
                telemetry.promptPicked();
            else if (parts[0] == "folder")
                telemetry.folderOpened();
        }
        // The events must match in content and in order.
        QCOMPARE(sink.events, events);
    }

    void outcomesHaveTheirWireStrings()
    {
        QCOMPARE(wireString(SearchOutcome::pickedPrompt), QStringLiteral("picked_prompt"));
        QCOMPARE(wireString(SearchOutcome::openedFolder), QStringLiteral("opened_folder"));
        QCOMPARE(wireString(SearchOutcome::abandoned), QStringLiteral("abandoned"));
    }
};

QTEST_GUILESS_MAIN(TestSearchTelemetry)
#include "test_search_telemetry.moc"
