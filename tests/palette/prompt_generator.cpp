/*
 * Builds reproducible prompt libraries, folders and queries from a seeded std::mt19937. Each
 * library draws every value from one generator seeded by the shape, so the same shape and time
 * give the same list, and the order of the draws decides which values each prompt gets. Words come
 * from a plain vocabulary or, a set number of times per thousand, from a non-ASCII list. Titles
 * and contents are assembled from these words, with content length either uniform or exponentially
 * skewed and capped.
 */
#include "prompt_generator.h"

#include <QStringList>

#include <algorithm>
#include <random>

namespace corvane::testing {

namespace {

const QStringList &plainWords()
{
    // Split on spaces with empties skipped; some entries carry dots, slashes, plus signs or
    // underscores, so a word is not always letters only.
    static const QStringList words = QStringLiteral(
        "the a an and or of to in for with on by as is are be this that it you your write rewrite "
        "summarize explain review refactor translate generate create draft improve check list make "
        "code function class test python rust javascript typescript sql query database email letter "
        "report summary article blog post tweet thread meeting notes agenda plan project product "
        "customer user feature bug issue error log design api endpoint request response json yaml "
        "markdown table chart data analysis research paper abstract outline essay story poem joke "
        "friendly formal concise clear detailed short long simple step steps example examples "
        "following text below above please should must can will would could into from about "
        "Python Rust SQL API JSON README GitHub Docker Kubernetes Linux Windows macOS "
        "e.g. i.e. etc. C++ v2.0 snake_case kebab-case src/main.cpp https://example.com a/b "
        "prompt prompts assistant role context task answer quality format bullet points")
                                          .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words;
}

const QStringList &otherWords()
{
    // Several entries lie outside the Basic Multilingual Plane and take two UTF-16 units per
    // character.
    static const QStringList words = {
        QStringLiteral("café"),      QStringLiteral("naïve"),    QStringLiteral("Über"),
        QStringLiteral("straße"),    QStringLiteral("Ñandú"),    QStringLiteral("ÉTÉ"),
        QStringLiteral("it’s"),      QStringLiteral("“quoted”"), QStringLiteral("—"),
        QStringLiteral("…"),         QStringLiteral("Привет"),   QStringLiteral("ΣΟΦΙΑ"),
        QStringLiteral("日本語"),    QStringLiteral("中文提示"), QStringLiteral("עברית"),
        QStringLiteral("العربية"),   QStringLiteral("🚀"),       QStringLiteral("😀👍"),
        QStringLiteral("İstanbul"),  QStringLiteral("\u212A"),   QStringLiteral("ǅ"),
        QStringLiteral("𐐀𐐁"),
    };
    return words;
}

QString word(std::mt19937 &rng, int otherPerMille)
{
    // otherPerMille out of 1000 draws come from the non-ASCII list; for example, 10 gives about
    // one word in a hundred.
    if (std::uniform_int_distribution<int>(0, 999)(rng) < otherPerMille) {
        const QStringList &other = otherWords();
        return other[std::uniform_int_distribution<qsizetype>(0, other.size() - 1)(rng)];
    }
    const QStringList &plain = plainWords();
    return plain[std::uniform_int_distribution<qsizetype>(0, plain.size() - 1)(rng)];
}

QString title(std::mt19937 &rng, const LibraryShape &shape)
{
    const int count = std::uniform_int_distribution<int>(shape.minTitleWords, shape.maxTitleWords)(rng);
    QStringList words;
    for (int i = 0; i < count; ++i)
        words.append(word(rng, shape.otherWordsPerMille));
    QString text = words.join(QLatin1Char(' '));
    // Upper-casing touches only the first UTF-16 unit of the title.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

int contentLength(std::mt19937 &rng, const LibraryShape &shape)
{
    if (shape.uniformContent)
        return std::uniform_int_distribution<int>(shape.minContent, shape.maxContent)(rng);
    // An exponential tail above minContent with mean meanContent - minContent (at least 1), capped
    // at maxContent. With the defaults, 50 plus a mean of 350 averages near 400 before the cap.
    std::exponential_distribution<double> tail(1.0 / std::max(1, shape.meanContent - shape.minContent));
    return std::min(shape.maxContent, shape.minContent + int(tail(rng)));
}

QString content(std::mt19937 &rng, const LibraryShape &shape)
{
    const int length = contentLength(rng, shape);
    std::uniform_int_distribution<int> percent(0, 99);
    QString text;
    text.reserve(length + 32);
    bool sentenceStart = true;
    // Words are appended until the length is reached, and the text is then cut to exactly that
    // length, possibly mid-word.
    while (text.size() < length) {
        QString next = word(rng, shape.otherWordsPerMille);
        if (sentenceStart)
            next[0] = next[0].toUpper();
        text += next;
        const int p = percent(rng);
        // The percent draw picks the separator: 0–1 a paragraph break, 2–7 a sentence end, 8–11 a
        // comma, otherwise a space. Both sentence endings capitalise the next word.
        sentenceStart = p < 8;
        text += p < 2 ? QStringLiteral(".\n\n") : p < 8 ? QStringLiteral(". ") : p < 12 ? QStringLiteral(", ")
                                                                                           : QStringLiteral(" ");
    }
    text.truncate(length);
    return text;
}

} // namespace

QList<Prompt> generatePrompts(const LibraryShape &shape, const QDateTime &now)
{
    // Each prompt draws its age, last use, usage and folder, then its text; changing these draws
    // shifts every later prompt for the same seed.
    std::mt19937 rng(shape.seed);
    const qint64 nowSecs = now.toSecsSinceEpoch();
    // Created up to 400 days before now, with the last use falling between creation and now.
    std::uniform_int_distribution<qint64> age(0, 400LL * 24 * 3600);
    std::uniform_int_distribution<int> percent(0, 99);
    std::geometric_distribution<int> uses(0.15);
    std::uniform_int_distribution<qint64> folder(1, std::max(1, shape.folders));

    QList<Prompt> prompts;
    prompts.reserve(shape.prompts);
    for (int i = 0; i < shape.prompts; ++i) {
        const qint64 created = nowSecs - age(rng);
        const qint64 lastUsed = created + std::uniform_int_distribution<qint64>(0, nowSecs - created)(rng);
        // About 40% of prompts get zero uses; the rest draw a geometric count, which can also be
        // 0.
        const int usage = percent(rng) < 40 ? 0 : uses(rng);
        std::optional<qint64> folderId;
        // With folders present, about 25% stay unfiled and the rest pick a folder from 1 to
        // folders uniformly.
        if (shape.folders > 0 && percent(rng) >= 25)
            folderId = folder(rng);
        const QDateTime createdAt = QDateTime::fromSecsSinceEpoch(created);
        prompts.append(Prompt(i + 1, title(rng, shape), content(rng, shape), createdAt, createdAt,
                              QDateTime::fromSecsSinceEpoch(lastUsed), usage, folderId));
    }
    // Sorted newest last use first; std::sort keeps no particular order among prompts used in the
    // same second.
    std::sort(prompts.begin(), prompts.end(), [](const Prompt &a, const Prompt &b) {
        return a.lastUsedAt().toSecsSinceEpoch() > b.lastUsedAt().toSecsSinceEpoch();
    });
    return prompts;
}

QList<Folder> generateFolders(int count, const QDateTime &now)
{
    static const QStringList names = {
        QStringLiteral("Work"),    QStringLiteral("writing"),  QStringLiteral("Code review"),
        QStringLiteral("E-mail"),  QStringLiteral("Research"), QStringLiteral("Café ideas"),
        QStringLiteral("docs/api"), QStringLiteral("🚀 Launch"), QStringLiteral("Übersetzung"),
        QStringLiteral("w_o_r_k"),
    };
    QList<Folder> folders;
    for (int i = 0; i < count; ++i)
        folders.append(Folder(i + 1, names[i % names.size()] + (i >= names.size() ? QString::number(i) : QString()), now));
    return folders;
}

QString sampleQuery(quint32 seed)
{
    std::mt19937 rng(seed);
    constexpr int kOtherPerMille = 60;
    QString query = word(rng, kOtherPerMille);
    // One query in three gets a second word. One in four queries longer than 3 units loses a
    // letter at an inner position, never the first or last.
    if (std::uniform_int_distribution<int>(0, 2)(rng) == 0)
        query += QLatin1Char(' ') + word(rng, kOtherPerMille);
    if (query.size() > 3 && std::uniform_int_distribution<int>(0, 3)(rng) == 0)
        query.remove(std::uniform_int_distribution<qsizetype>(1, query.size() - 2)(rng), 1);
    return query;
}

} // namespace corvane::testing
