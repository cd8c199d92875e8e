#include "palette/frecency.h"
#include "palette/fuzzy_search.h"
#include "palette/prompt_ranker.h"
#include "prompt_generator.h"
#include "reference_search.h"

#include <QHash>
#include <QTest>

#include <ctime>
#include <limits>

using namespace corvane;
using namespace corvane::testing;

namespace {

struct Step {
    QString query;
    std::optional<qint64> folder;
};

const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1781000000000 + 456);
// Every content with its word-start index, and none: a first pass reads the one or scans.
constexpr size_t kWordStartSettings[] = {0, std::numeric_limits<size_t>::max()};

Prompt handMade(qint64 id, const QString &title, const QString &content, std::optional<qint64> folder = std::nullopt,
                qint64 usage = 0, qint64 ageHours = 5)
{
    const QDateTime used = kNow.addSecs(-ageHours * 3600);
    return Prompt(id, title, content, used, used, used, usage, folder);
}

// A generated library plus prompts that hold the awkward cases: the worked titles, a match
// only in the content, blank and huge contents, right-to-left and mixed-direction text, text
// that lengthens when lower-cased, lone surrogates, an empty title, equal scores.
QList<Prompt> testLibrary()
{
    LibraryShape shape;
    shape.prompts = 3000;
    shape.folders = 6;
    shape.seed = 7;
    shape.otherWordsPerMille = 40;
    QList<Prompt> prompts = generatePrompts(shape, kNow);
    qint64 id = 100000;
    prompts.append(handMade(++id, "ab", "nothing here"));
    prompts.append(handMade(++id, "a-b", "x", 2));
    prompts.append(handMade(++id, "axb", "y", 3, 4, 48));
    prompts.append(handMade(++id, "Unrelated title", "the zebra quartz sits only in the content", 1));
    prompts.append(handMade(++id, "Blank content", " \n\t "));
    prompts.append(handMade(++id, "Huge", QStringLiteral("lorem ipsum dolor ").repeated(12000) + "needle at the end"));
    prompts.append(handMade(++id, "שלום עולם", "مرحبا بالعالم — hello عالم", 2));
    prompts.append(handMade(++id, "\u0130STANBUL \u0130\u0130\u0130", "KELVIN \u212A and ǅ", std::nullopt, 2));
    prompts.append(handMade(++id, QString(QChar(0xD83D)) + "lone", QString(QChar(0xDE80)) + " tail"));
    prompts.append(handMade(++id, "", "no title at all"));
    prompts.append(handMade(++id, "tie", "same", std::nullopt, 1, 10));
    prompts.append(handMade(++id, "tie", "same", std::nullopt, 1, 10));
    // Wide texts searched by narrow queries: word starts after an emoji (not a letter) and none
    // after an ideograph (a letter), a title in an unspaced script, and a window cut by the end.
    prompts.append(handMade(++id, "Rocket 🚀notes", "日本quokka 🚀quokka-ql (quokkaql) end quok", 2));
    prompts.append(handMade(++id, "日本quokka", "quokka in 中文quokka text"));
    // Wide texts that also hold the stand-in bytes themselves (U+0001, and "À", which only
    // upper-case text holds), of odd and even lengths: a wide query restores every unit.
    prompts.append(handMade(++id, QStringLiteral("Ctl\u0001mark 中"), QStringLiteral("a\u0001b 🚀 x\u0001y 中\u0001 ÀÉ end")));
    prompts.append(handMade(++id, QStringLiteral("\u0001中"), QStringLiteral("中\u0001中\u00c0\u0001")));
    // Many windows of one word in a content, the best one late: narrowing keeps them all.
    prompts.append(handMade(++id, "Window walk",
                            QStringLiteral("qx-w qxw. ").repeated(40) + QStringLiteral(" qxwalk qxw alk qxwa")));
    // A title that beats most of its content's windows, and one content window that beats it.
    prompts.append(handMade(++id, "qxw long title with many more words than the query has",
                            QStringLiteral("qx w ").repeated(30) + " qxw"));
    // The word typed from a word start reaches the most a word in a row can, yet later
    // windows of letters at separate word starts reach more: a content is settled only by
    // what no window can beat.
    prompts.append(handMade(++id, "Settling windows", "python and p y t, cab then c a, pyth p-y-t-h"));
    // A typed word in a row is scored without aligning where nothing beats it: after a
    // boundary, after a bracket (a word start without the boundary bonus), with a later letter
    // at a word start in the same window, and in titles whose first units may or may not begin
    // a placement.
    prompts.append(handMade(++id, "Notes on (pyth) and python", "see (python) [pyt] pyt y t, x-python pytho.n pyt-h"));
    prompts.append(handMade(++id, "Py python", "pyth on"));
    prompts.append(handMade(++id, "a python", "(pyt"));
    // Words with spaces in a row: after a boundary, after a bracket (the first word earns neither
    // the boundary nor its prefix bonus), with "_" or two spaces for the query's space, cut short
    // by a unit that is not a boundary, and with a later letter of the query at a word start in
    // the same window (whose ceiling is then above the row).
    prompts.append(handMade(++id, "Spaced words", "so qv zk then (qv zk x qv_zk y qv  zk. qv,zk; qv zk z-k k"));
    prompts.append(handMade(++id, "Spaced words again", "x-qv zk"));
    prompts.append(handMade(++id, "Spaced words once more", "[qv zkz and qvx zk"));
    prompts.append(handMade(++id, "Spaced words, last", "ab qv z zk k qv zk"));
    prompts.append(handMade(++id, "Spaced words in brackets", "see (qv zk)"));
    // Three units placed in one walk: all in a row from the text's start or from a later word
    // start, the first two in a row and the third apart, the first apart and the last two in a
    // row, at the leading indexes, and in a title longer than the small alignment's span.
    for (const QString &title : {"Jqz", "jq z", "j qz", "xjqz", "x jqz", "j-q-z", "jxqz qz", "jq xz j-q z"})
        prompts.append(handMade(++id, title, "jqz " + title));
    prompts.append(handMade(++id, QStringLiteral("lorem ").repeated(60) + "jq x z j-qz", "x"));
    // Word starts so many that the content's index of them would outgrow 16-bit ends: it keeps
    // none and is scanned, while the long "Huge" content above keeps one with starts past
    // 65,535 units.
    prompts.append(handMade(++id, "Dense word starts", QStringLiteral("x y ").repeated(40000) + "xq yq"));
    // A one-letter query scores contents from their leading units and masks of later word
    // starts: the letter at each leading index, after a boundary or another non-letter, or
    // inside a word.
    for (const QString &content : {"j", "-j", "xj", "x-j", "(j", "xy(j", "xyz-j", "xyzj", "xyz j", "xy j", "x7 (7"})
        prompts.append(handMade(++id, "Leading letter", content));
    return prompts;
}

QString describe(const Step &step)
{
    return QStringLiteral("query \"%1\", folder %2")
        .arg(step.query, step.folder ? QString::number(*step.folder) : QStringLiteral("none"));
}

// Same prompts, the very same combined scores, best first. Scores are compared exactly: every
// bonus is a multiple of 0.5 (exactly representable, so their sum does not depend on order)
// and the division, damping, weighting and frecency are the same IEEE operations in the same
// order in both, so any difference is a fault, not rounding.
void compareWithReference(PromptRanker &ranker, const Step &step)
{
    const QString trimmed = step.query.trimmed();
    const std::vector<ScoredIndex> fast = ranker.rankScored(trimmed, step.folder, kNow.toMSecsSinceEpoch());
    const QList<reference::RankedPrompt> expected =
        reference::filteredPrompts(ranker.prompts(), step.query, step.folder, kNow);
    const QByteArray where = describe(step).toUtf8();

    QVERIFY2(fast.size() == size_t(expected.size()),
             where + ": " + QByteArray::number(qulonglong(fast.size())) + " results, expected "
                 + QByteArray::number(expected.size()));
    QHash<qint64, double> expectedScores;
    for (const reference::RankedPrompt &ranked : expected)
        expectedScores.insert(ranked.prompt.id(), ranked.score);
    for (size_t k = 0; k < fast.size(); ++k) {
        const Prompt &prompt = ranker.prompts()[fast[k].index];
        const auto found = expectedScores.constFind(prompt.id());
        QVERIFY2(found != expectedScores.constEnd(), where + ": unexpected prompt " + prompt.toString().left(80).toUtf8());
        QVERIFY2(*found == fast[k].score, where + ": score of prompt " + QByteArray::number(prompt.id()) + " is "
                                              + QByteArray::number(fast[k].score, 'g', 17) + ", expected "
                                              + QByteArray::number(*found, 'g', 17));
        if (k > 0)
            QVERIFY2(fast[k - 1].score >= fast[k].score, where + ": order broken at " + QByteArray::number(qulonglong(k)));
    }

    const RankedPrompts listed = ranker.rank(trimmed, step.folder, kNow.toMSecsSinceEpoch());
    QCOMPARE(listed.size(), qsizetype(fast.size()));
    for (size_t k = 0; k < fast.size(); ++k)
        QCOMPARE(listed[qsizetype(k)].id(), ranker.prompts()[fast[k].index].id());
}

QList<Step> typed(const QString &text, std::optional<qint64> folder = std::nullopt)
{
    QList<Step> steps;
    for (qsizetype n = 1; n <= text.size(); ++n)
        steps.append({text.left(n), folder});
    return steps;
}

QList<Step> steps(const QStringList &queries, std::optional<qint64> folder = std::nullopt)
{
    QList<Step> result;
    for (const QString &query : queries)
        result.append({query, folder});
    return result;
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<QStringList>)

class TestPromptRanking : public QObject {
    Q_OBJECT
private:
    QList<Prompt> m_library;

private slots:
    void initTestCase()
    {
        // A zone with daylight saving, named so that glibc does not re-read /etc/localtime for
        // every date-time the reference converts.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        m_library = testLibrary();
    }

    // Each row is typed into one ranker in order, so later steps are narrowed from earlier
    // ones (a query that extends an earlier one, a backspace to an earlier query) and the
    // cache of earlier matches meets folder changes.
    void matchesReference_data()
    {
        QTest::addColumn<QList<Step>>("sequence");
        QTest::newRow("single letters") << steps({"e", "a", "z", "E", "q"});
        QTest::newRow("single letters at leading units") << steps({"j", "J", "7", "x", "(", "-"});
        QTest::newRow("typing a word") << typed("prompt");
        QTest::newRow("typing two words") << typed("write a summ");
        QTest::newRow("typing then backspacing")
            << steps({"r", "re", "rev", "revi", "revie", "review", "revie", "revi", "rev", "re", "r", ""});
        QTest::newRow("backspace then a different letter") << steps({"cod", "code", "cod", "codi", "codin"});
        QTest::newRow("edit in the middle") << steps({"summary", "sumary", "summary", "smmary"});
        QTest::newRow("spaces stand for boundaries") << steps({"a b", "the  end", " write ", "write  a", "e g", "a-b", "e.g", "src main", "kebab case"});
        QTest::newRow("blank and whitespace only") << steps({"", " ", "   ", "\t\n", "\u3000"});
        QTest::newRow("surrounding white space") << steps({"  rust ", "\tpython\n", "rust"});
        QTest::newRow("punctuation") << steps({"e.g.", "c++", "a/b", "-_-", "?", "https://", ".cpp", "v2.0"});
        QTest::newRow("upper and mixed case") << steps({"PYTHON", "Python", "pYtHoN", "SQL", "sql"});
        QTest::newRow("non-ascii latin") << steps({"café", "CAFÉ", "strasse", "straße", "über", "ñ"});
        QTest::newRow("emoji and other planes") << steps({"🚀", "🚀 ", "😀👍", "👍", "𐐨", "𐐀"});
        QTest::newRow("lone surrogates") << steps({QString(QChar(0xD83D)), QString(QChar(0xDE80)) + "tail"});
        QTest::newRow("scripts") << steps({"日本", "中文提示", "привет", "ΣΟΦΙΑ", "σοφια", "עברית", "عالم"});
        QTest::newRow("lower-casing changes length") << steps({"\u0130", "i\u0307", "istanbul", "\u212A", "kelvin"});
        QTest::newRow("worked titles") << steps({"ab", "b", "a b", "xab"});
        QTest::newRow("content only") << typed("zebra quartz");
        QTest::newRow("long query") << steps({"rewrite the following text so that it is clear", "needle at the end"});
        QTest::newRow("no match") << steps({"zzzzqqqxxx", "zzzzqqqxxxy"});
        QTest::newRow("ties") << steps({"tie", "same"});
        QTest::newRow("unfiled only") << typed("report", -1);
        QTest::newRow("one folder") << typed("report", 2);
        QTest::newRow("empty folder") << steps({"", "e"}, 99);
        QTest::newRow("blank query in folders") << QList<Step>{{"", std::nullopt}, {"", -1}, {"", 3}};
        QTest::newRow("wide texts, narrow query") << typed("quokkaql");
        QTest::newRow("wide texts holding stand-in bytes")
            << steps({"\u0001", "a\u0001", "a\u0001b 🚀", "中\u0001", "\u0001中", "ctl\u0001mark 中", "à", "àé", "x\u0001y"});
        QTest::newRow("wide texts, wide query after narrow") << steps({"quok", "quokka", "quokka ", "quokka 🚀", "quokka 中"});
        QTest::newRow("first pass from word-start indexes")
            << steps({"x", "xq", "y", "y x", "yq", "lo", "lorem", "ne", "needle", "qu", "quok", "x"});
        QTest::newRow("windows past the typed word") << steps({"pyt", "pyth", "ca", "cab", "c a", "p y", "pyth", "py"});
        QTest::newRow("a typed word in a row") << typed("python") + steps({"pyt", "pyth", "pyt-h", "pytho.n"});
        QTest::newRow("words with spaces in a row")
            << typed("qv zk") + steps({"qv  zk", "qv_zk", "qv-zk", "qv z k", "qv zk k", "qv", "qv zk"});
        QTest::newRow("three units in one walk") << steps({"jqz", "j", "jq", "jqz", "jxz", "qz", "xjq", "j-q"});
        QTest::newRow("kept windows, typed and pasted longer") << steps({"q", "qx", "qxw", "qxwalk", "qxw", "qxw a", "qxw alk"});
        QTest::newRow("kept windows, query outgrows the copies")
            << steps({"qxw", "qxw.qxw.qxw.qxw.qxw", "qxw.qxw.qxw.qxw.qxw.", "qxw.qxw.qxw.qxw.qxw.qxw"});
        QTest::newRow("folder changes while typing")
            << QList<Step>{{"te", std::nullopt}, {"tex", 1}, {"text", 1}, {"text", -1}, {"tex", std::nullopt},
                           {"text", std::nullopt}};
    }
    void matchesReference()
    {
        QFETCH(QList<Step>, sequence);
        for (const size_t wordStartsFrom : kWordStartSettings) {
            PromptRanker ranker(wordStartsFrom);
            ranker.setPrompts(m_library);
            for (const Step &step : sequence) {
                compareWithReference(ranker, step);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    // What each rule of the ranking is for, on small libraries of equally used prompts: the
    // titles of the prompts listed, best first.
    void rankingRules_data()
    {
        QTest::addColumn<QList<QStringList>>("library"); // title, content
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        const QString filler = QStringLiteral("Rewrite the draft below in plain words for the team. ").repeated(170);
        QTest::newRow("query space matches a hyphen")
            << QList<QStringList>{{"Multiple choices", "quiz"}, {"Ultra-High-Resolution Images", "upscale"}}
            << "ult hig" << QStringList{"Ultra-High-Resolution Images"};
        QTest::newRow("query space matches a slash")
            << QList<QStringList>{{"Criar/Alterar tabela", "sql"}, {"Crisp alerts", "ops"}}
            << "cri alt" << QStringList{"Criar/Alterar tabela", "Crisp alerts"};
        QTest::newRow("a b does not match ab")
            << QList<QStringList>{{"ab", "x"}, {"a-b", "y"}} << "a b" << QStringList{"a-b"};
        QTest::newRow("initials prefer word starts")
            << QList<QStringList>{{"Paint the town", "x"}, {"Patient, Non-Technical Summary", "y"}}
            << "pnt" << QStringList{"Patient, Non-Technical Summary", "Paint the town"};
        // The word sits once in a 9,000-character content; the short content's letters are
        // strewn, which no longer counts.
        QTest::newRow("a content word is not damped by the content's length")
            << QList<QStringList>{{"Short note", "see every nice thing in new entry lists"},
                                  {"Release checklist", filler + "Check the sentinel value. " + filler}}
            << "sentinel" << QStringList{"Release checklist"};
        // Before the prefix bonus the best placement put the shorter title first: "tec" takes
        // the starts of its three words.
        QTest::newRow("a typed word beginning outranks word starts")
            << QList<QStringList>{{"Test Email Checklist", "x"}, {"Technique guide for new reviewers", "y"}}
            << "tec" << QStringList{"Technique guide for new reviewers", "Test Email Checklist"};
        QTest::newRow("a title stays ahead of an equal content")
            << QList<QStringList>{{"Notes", "please translate this into French"}, {"Translate to French", "x"}}
            << "transl" << QStringList{"Translate to French", "Notes"};
    }
    void rankingRules()
    {
        QFETCH(QList<QStringList>, library);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QList<Prompt> prompts;
        for (const QStringList &entry : library)
            prompts.append(handMade(prompts.size() + 1, entry[0], entry[1]));
        PromptRanker ranker;
        ranker.setPrompts(prompts);
        QStringList titles;
        for (const Prompt &prompt : ranker.rank(query, std::nullopt, kNow.toMSecsSinceEpoch()))
            titles.append(prompt.title());
        QCOMPARE(titles, expected);
        compareWithReference(ranker, {query, std::nullopt});
    }

    // Queries a person might type, each typed letter by letter into the same ranker.
    void typedSampleQueriesMatchReference()
    {
        for (const size_t wordStartsFrom : kWordStartSettings) {
            PromptRanker ranker(wordStartsFrom);
            ranker.setPrompts(m_library);
            for (quint32 seed = 1; seed <= 25; ++seed) {
                for (const Step &step :
                     typed(sampleQuery(seed), seed % 3 == 0 ? std::optional<qint64>(seed % 7) : std::nullopt)) {
                    compareWithReference(ranker, step);
                    if (QTest::currentTestFailed())
                        return;
                }
            }
        }
    }

    // A library grown past the size from which contents keep word-start indexes gets them for
    // every content, one shrunk below it drops them, and the results stay the same throughout.
    void wordStartsFollowTheLibrarySize()
    {
        QList<Prompt> small;
        qsizetype smallBytes = 0;
        for (int i = 0; i < 40; ++i) {
            small.append(handMade(i + 1, "Note " + QString::number(i),
                                  QStringLiteral("write the zebra report %1 quickly").arg(i)));
            smallBytes += small.last().content().size();
        }
        QList<Prompt> big = small;
        big.append(handMade(1000, "Long", QStringLiteral("zebra crossing words, ").repeated(50)));
        PromptRanker ranker(size_t(smallBytes) + 1);
        for (const QList<Prompt> *list : {&small, &big, &small, &big}) {
            ranker.setPrompts(*list);
            QCOMPARE(ranker.index().wordStartBytes() > 0, list == &big);
            for (const Step &step : typed("zebra r") + typed("wr"))
                compareWithReference(ranker, step);
        }
    }

    // The public matcher on its own, against the plain walk, over real titles and contents.
    void matcherMatchesReference()
    {
        for (quint32 seed = 1; seed <= 60; ++seed) {
            const QString query = sampleQuery(seed);
            for (qsizetype i = 0; i < 200; ++i) {
                const Prompt &prompt = m_library[(i * 37 + seed) % m_library.size()];
                for (const QString &text : {prompt.title(), prompt.content()}) {
                    QCOMPARE(FuzzySearch::matches(query, text), reference::matches(query, text));
                    QCOMPARE(FuzzySearch::score(query, text), reference::score(query, text));
                    QCOMPARE(FuzzySearch::contentScore(query, text), reference::contentScore(query, text));
                }
            }
        }
    }

    // A new list while a query is being typed: earlier matches must not leak into it, and a
    // prompt whose text changed must be searched by its new text.
    void listChangeWhileTyping()
    {
        PromptRanker ranker(0);
        ranker.setPrompts(m_library);
        compareWithReference(ranker, {"zeb", std::nullopt});

        QList<Prompt> changed = m_library;
        const Prompt first = changed.takeFirst();
        changed.removeAt(10);
        changed[5] = Prompt(changed[5].id(), "Zebra crossing", changed[5].content(), changed[5].createdAt(),
                            changed[5].updatedAt(), changed[5].lastUsedAt(), changed[5].usageCount() + 3, 4);
        changed.append(handMade(200001, "zebra new", "fresh"));
        changed.prepend(first.copyWith(std::nullopt, kNow.addSecs(-60), first.usageCount() + 1));
        ranker.setPrompts(changed);
        for (const Step &step : typed("zebra"))
            compareWithReference(ranker, step);
        compareWithReference(ranker, {"", std::nullopt});

        // Every title edited twice: the old copies become garbage and are compacted away.
        for (const QString &suffix : {QStringLiteral(" v2"), QStringLiteral(" v3")}) {
            for (Prompt &prompt : changed) {
                prompt = Prompt(prompt.id(), prompt.title() + suffix, prompt.content(), prompt.createdAt(),
                                prompt.updatedAt(), prompt.lastUsedAt(), prompt.usageCount(), prompt.folderId());
            }
            ranker.setPrompts(changed);
            for (const Step &step : typed("zebra" + suffix))
                compareWithReference(ranker, step);
        }

        ranker.setPrompts({});
        compareWithReference(ranker, {"zebra", std::nullopt});
        compareWithReference(ranker, {"", std::nullopt});
    }

    // Frecency is kept between rankings while a prompt's whole hours since its last use stay the
    // same: the clock crossing an hour of any prompt, on either side of a last use in the future,
    // going back, or jumping far, gives the value computed afresh.
    void frecencyFollowsTheClock()
    {
        constexpr qint64 kHour = 3'600'000;
        const qint64 base = kNow.toMSecsSinceEpoch();
        QList<Prompt> prompts;
        const qint64 offsets[] = {0, -1, 1, -kHour, -kHour + 1, -kHour - 1, kHour, kHour - 1, kHour + 1, -5 * kHour,
                                  -2 * kHour + 1, 3 * kHour + 7, -30 * 24 * kHour, -kHour / 2};
        qint64 id = 0;
        for (const qint64 offset : offsets) {
            const QDateTime used = QDateTime::fromMSecsSinceEpoch(base + offset);
            ++id;
            prompts.append(Prompt(id, "alpha " + QString::number(id), "x", used, used, used, id % 3, std::nullopt));
        }
        PromptRanker ranker;
        ranker.setPrompts(prompts);
        const qint64 clock[] = {0, 1, kHour - 1, kHour, kHour + 1, -1, -kHour, -kHour + 1, 2 * kHour, 2 * kHour + 1,
                                3 * kHour + 7, 3 * kHour + 8, 4 * kHour + 6, 4 * kHour + 7, -5 * kHour, 400LL * 24 * kHour,
                                0, kHour / 2, kHour / 2 + 1};
        for (const qint64 tick : clock) {
            const qint64 now = base + tick;
            for (const QString &query : {QString(), QStringLiteral("alpha")}) {
                const std::vector<ScoredIndex> scored = ranker.rankScored(query, std::nullopt, now);
                QCOMPARE(scored.size(), size_t(prompts.size()));
                for (const ScoredIndex &item : scored) {
                    const Prompt &prompt = ranker.prompts()[item.index];
                    const double frecency =
                        Frecency::fromMillis(prompt.lastUsedAt().toMSecsSinceEpoch(), prompt.usageCount(), now);
                    const double expected = query.isEmpty()
                        ? frecency
                        : FuzzySearch::score(query, prompt.title()) * 10.0 + frecency;
                    QVERIFY2(item.score == expected, QByteArray("clock +") + QByteArray::number(tick) + ", prompt "
                                                         + QByteArray::number(prompt.id()) + ", query \""
                                                         + query.toUtf8() + "\"");
                }
            }
        }
    }

    // The ranked list keeps reading the list it ranked after the ranker has moved on.
    void rankedListIsAStableView()
    {
        PromptRanker ranker;
        ranker.setPrompts({handMade(1, "alpha", "x"), handMade(2, "beta", "y"), handMade(3, "alphabet", "z")});
        const RankedPrompts ranked = ranker.rank("alp", std::nullopt, kNow.toMSecsSinceEpoch());
        ranker.setPrompts({handMade(9, "alpine", "w")});
        QCOMPARE(ranked.size(), 2);
        QCOMPARE(ranked.first().title(), QStringLiteral("alpha"));
        QCOMPARE(ranked.last().title(), QStringLiteral("alphabet"));
        QStringList titles;
        for (const Prompt &prompt : ranked)
            titles.append(prompt.title());
        QCOMPARE(titles, (QStringList{"alpha", "alphabet"}));
        QCOMPARE(std::distance(ranked.begin(), ranked.end()), 2);
        const QList<Prompt> copies = ranked.toList();
        QVERIFY(ranked == copies);
        QVERIFY(ranked == RankedPrompts(copies));
        QVERIFY(!(ranked == RankedPrompts()));
        QVERIFY(RankedPrompts().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPromptRanking)
#include "test_prompt_ranking.moc"
