// Relevance benchmark: does the palette find the prompt a person means? Prints "name=value".
//
// On a generated library of 1,600 prompts of real length (relevance_corpus.h), targets are drawn
// at random and for each a query is made the way people type one, in four kinds:
//   title_prefix    the first letters of the title's first word         ("transl")
//   two_fragments   the first letters of two title words, with a space  ("lin ter")
//   initials        the first letter of each of the title's first words ("pnt")
//   content_word    one word found in the target's content and no other ("sentinel")
// The ranking then runs with no usage history (every prompt equally used), and the target's rank
// counts every prompt scored above it and every other prompt of equal score (ties against it).
//   relevance_top1_<kind>, relevance_top3_<kind>, relevance_top10_<kind>  share of targets ranked
//                                                   at most 1, 3, 10
//   relevance_mrr_<kind>                            mean of 1 / rank (0 when not listed)
// CORVANE_RELEVANCE_TARGETS sets the targets per kind (300); CORVANE_RELEVANCE_MISSES=N lists the
// first N targets of each kind ranked below 3.
#include "palette/prompt_ranker.h"
#include "relevance_corpus.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>

using namespace corvane;

namespace {

QStringList wordsOf(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    return text.split(separators, Qt::SkipEmptyParts);
}

struct Target {
    qsizetype prompt;
    QString query;
};

using Maker = std::function<std::optional<QString>(const Prompt &, std::mt19937 &)>;

QString prefix(const QString &word, int from, int to, std::mt19937 &rng)
{
    const int n = std::uniform_int_distribution<int>(from, to)(rng);
    return word.left(std::min<qsizetype>(n, word.size())).toLower();
}

void print(const char *name, const QString &kind, double value)
{
    std::printf("%s_%s=%.3f\n", name, kind.toUtf8().constData(), value);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDateTime now = QDateTime::currentDateTime();
    const QList<Prompt> corpus = bench::generateCorpus({}, now);
    const int perKind = qEnvironmentVariableIsSet("CORVANE_RELEVANCE_TARGETS")
        ? qEnvironmentVariableIntValue("CORVANE_RELEVANCE_TARGETS")
        : 300;
    const int showMisses = qEnvironmentVariableIntValue("CORVANE_RELEVANCE_MISSES");

    qint64 contentChars = 0;
    qsizetype longest = 0;
    for (const Prompt &prompt : corpus) {
        contentChars += prompt.content().size();
        longest = std::max(longest, prompt.content().size());
    }
    std::printf("relevance_prompts=%lld\nrelevance_mean_content_chars=%.0f\nrelevance_max_content_chars=%lld\n",
                static_cast<long long>(corpus.size()), double(contentChars) / double(corpus.size()),
                static_cast<long long>(longest));

    // How many contents hold each word, for the distinctive ones: a word of one content that
    // begins no other word of the library and is no title word (a person who types it means that
    // prompt and no other).
    QHash<QString, int> contentsWith;
    QSet<QString> titleWords;
    for (const Prompt &prompt : corpus) {
        QStringList words = wordsOf(prompt.content().toLower());
        if (!words.isEmpty())
            words.removeLast(); // the content may end inside it
        for (const QString &word : QSet<QString>(words.begin(), words.end()))
            ++contentsWith[word];
        for (const QString &word : wordsOf(prompt.title().toLower()))
            titleWords.insert(word);
    }
    QStringList allWords = contentsWith.keys() + titleWords.values();
    std::sort(allWords.begin(), allWords.end());
    auto beginsAnother = [&](const QString &word) {
        const auto next = std::upper_bound(allWords.begin(), allWords.end(), word);
        return next != allWords.end() && next->startsWith(word);
    };

    const QList<std::pair<QString, Maker>> kinds = {
        {"title_prefix",
         [](const Prompt &p, std::mt19937 &rng) -> std::optional<QString> {
             const QStringList words = wordsOf(p.title());
             if (words.isEmpty())
                 return std::nullopt;
             return prefix(words[0], 3, 6, rng);
         }},
        {"two_fragments",
         [](const Prompt &p, std::mt19937 &rng) -> std::optional<QString> {
             const QStringList words = wordsOf(p.title());
             if (words.size() < 2)
                 return std::nullopt;
             // Two words a person would pick: not "for" or "to" when the title has longer ones.
             QList<qsizetype> picked;
             for (qsizetype i = 0; i < words.size(); ++i) {
                 if (words[i].size() >= 4)
                     picked.append(i);
             }
             if (picked.size() < 2) {
                 picked.clear();
                 for (qsizetype i = 0; i < words.size(); ++i)
                     picked.append(i);
             }
             const qsizetype first = std::uniform_int_distribution<qsizetype>(0, picked.size() - 2)(rng);
             const qsizetype second = std::uniform_int_distribution<qsizetype>(first + 1, picked.size() - 1)(rng);
             return prefix(words[picked[first]], 3, 4, rng) + ' ' + prefix(words[picked[second]], 3, 4, rng);
         }},
        {"initials",
         [](const Prompt &p, std::mt19937 &) -> std::optional<QString> {
             const QStringList words = wordsOf(p.title());
             if (words.size() < 3)
                 return std::nullopt;
             QString initials;
             for (qsizetype i = 0; i < 3; ++i)
                 initials += words[i].left(1).toLower();
             return initials;
         }},
        {"content_word",
         [&](const Prompt &p, std::mt19937 &rng) -> std::optional<QString> {
             QStringList distinctive;
             for (const QString &word : wordsOf(p.content().toLower())) {
                 if (word.size() >= 6 && contentsWith.value(word) == 1 && !titleWords.contains(word)
                     && !beginsAnother(word))
                     distinctive.append(word);
             }
             if (distinctive.isEmpty())
                 return std::nullopt;
             return distinctive[std::uniform_int_distribution<qsizetype>(0, distinctive.size() - 1)(rng)];
         }},
    };

    PromptRanker ranker;
    ranker.setPrompts(corpus);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (const auto &[kind, make] : kinds) {
        std::mt19937 rng(101);
        std::uniform_int_distribution<qsizetype> anyPrompt(0, corpus.size() - 1);
        QSet<qsizetype> drawn;
        QList<Target> targets;
        for (int attempts = 0; targets.size() < perKind && attempts < perKind * 50; ++attempts) {
            const qsizetype at = anyPrompt(rng);
            if (drawn.contains(at))
                continue;
            drawn.insert(at);
            if (const std::optional<QString> query = make(corpus[at], rng); query && !query->trimmed().isEmpty())
                targets.append({at, *query});
        }

        int top1 = 0, top3 = 0, top10 = 0, misses = 0;
        double reciprocal = 0.0;
        for (const Target &target : targets) {
            const std::vector<ScoredIndex> ranked = ranker.rankScored(target.query.trimmed(), std::nullopt, nowMs);
            std::optional<double> score;
            for (const ScoredIndex &item : ranked) {
                if (ranker.prompts()[item.index].id() == corpus[target.prompt].id())
                    score = item.score;
            }
            qsizetype rank = 0;
            if (score) {
                for (const ScoredIndex &item : ranked)
                    rank += item.score >= *score ? 1 : 0;
                top1 += rank <= 1;
                top3 += rank <= 3;
                top10 += rank <= 10;
                reciprocal += 1.0 / double(rank);
            }
            if ((!score || rank > 3) && misses < showMisses) {
                ++misses;
                std::fprintf(stderr, "miss %s: \"%s\" -> \"%s\" rank %lld, first \"%s\"\n", kind.toUtf8().constData(),
                             target.query.toUtf8().constData(), corpus[target.prompt].title().toUtf8().constData(),
                             static_cast<long long>(score ? rank : -1),
                             ranked.empty() ? "" : ranker.prompts()[ranked.front().index].title().toUtf8().constData());
            }
        }
        const double n = std::max<qsizetype>(1, targets.size());
        std::printf("relevance_targets_%s=%lld\n", kind.toUtf8().constData(), static_cast<long long>(targets.size()));
        print("relevance_top1", kind, top1 / n);
        print("relevance_top3", kind, top3 / n);
        print("relevance_top10", kind, top10 / n);
        print("relevance_mrr", kind, reciprocal / n);
    }
    return 0;
}
