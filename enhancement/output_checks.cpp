/*
 * Judges and cleans the fields of the model's reply against the user's own prompt: spotting
 * placeholders, pasted material and a missing input slot, checking that the task kept its intent,
 * and dropping or tidying sentences that invent numbers or languages or end mid-clause. All
 * regular expressions live in one Patterns object that is compiled and optimized once on first use
 * and only read afterwards. Most checks compare a field with the prompt through lower-cased text
 * or four-letter word stems.
 */
#include "enhancement/output_checks.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace corvane {

namespace {

using namespace Qt::StringLiterals;

using Re = QRegularExpression;
constexpr auto caseless = Re::CaseInsensitiveOption;
constexpr auto unicode = Re::UseUnicodePropertiesOption;

struct Patterns {
    // Matches "{{anything up to 60 chars without braces}}" or an all-caps bracket tag such as
    // "[AUDIENCE]" or "[TOPIC_1]"; lower-case brackets like "[note]" are not placeholders.
    Re placeholder{QStringLiteral(R"(\{\{[^{}]{1,60}\}\}|\[[A-Z][A-Z0-9_ ]{1,40}\])")};
    Re trailingBareDeictic{QStringLiteral(R"(\b(?:this|it|isto|isso|esto|eso|ceci|cela|ça|dies|das)[\s.!?]*$)"),
                           caseless};
    Re promptWord{QStringLiteral(R"(\bprompts?\b)"), caseless};
    // Group 1 is the first run of three or more letters, with only non-letters before it; a text
    // starting "An answer" therefore yields "answer".
    Re leadingWord{QStringLiteral(R"(^[^\p{L}]*(\p{L}{3,}))"), unicode};
    Re word{QStringLiteral(R"([\p{L}\p{N}]+)"), unicode};
    // Group 1 is the noun after a determiner ("this email"), group 2 the noun before a "below"
    // word ("text below"); only one group is set per match.
    Re deicticNoun{QStringLiteral(R"(\b(?:this|these|the following|my|our|est[ae]|ess[ae]|meu|minha|nosso|nossa|mi|mon|ma|diese[rs]?)\s+([\p{L}]{3,20})\b|\b([\p{L}]{3,20})\s+(?:below|abaixo|seguinte|siguiente|ci-dessous|unten)\b)"),
                   caseless | unicode};
    // Matches only at the start of the task, from a rewrite verb through "the prompt to/by/so that
    // it" and an optional "ask the AI to".
    Re taskMetaWrapper{QStringLiteral(R"(^\s*(?:sharpen|rewrite|refine|improve|enhance|strengthen)\s+(?:the|this|your)\s+prompt\s+(?:to|so\s+that\s+it|by)\s+(?:(?:instruct|ask|tell|direct|request)(?:s|ing)?\s+the\s+ai\s+)?(?:to\s+)?)"),
                       caseless};
    // Has no case option, so callers must lower-case both sides before matching.
    Re languageName{QStringLiteral(R"(\b(english|french|français|francês|francés|spanish|español|espanhol|espagnol|german|deutsch|alemão|alemán|allemand|portuguese|português|portugais|italian|italiano|italien|chinese|mandarin|japanese|korean|russian|arabic|hindi|dutch|polish|turkish)\b)")};
    Re whitespaceRun{QStringLiteral(R"(\s+)")};
    Re letter{QStringLiteral(R"(\p{L})"), unicode};
    Re digits{QStringLiteral(R"(\d+)")};
    // The lookbehind keeps the end punctuation on the sentence before the split.
    Re sentenceBreak{QStringLiteral(R"((?<=[.!?…])\s+)")};
    Re trailingEllipses{QStringLiteral(R"((\s*(?:…|\.\.\.))+$)")};
    Re closing{QStringLiteral(R"([.!?:]["'»”’)\]]*$)")};
    // With MultilineOption, ^ and $ match at every line, so applied to a whole text it finds a
    // label line anywhere in it.
    Re label{QStringLiteral(R"(^\s*[\p{L}][\p{L} ]{0,30}:\s*$)"), Re::MultilineOption | unicode};

    Patterns()
    {
        for (Re *re : {&placeholder, &trailingBareDeictic, &promptWord, &leadingWord, &word, &deicticNoun,
                       &taskMetaWrapper, &languageName, &whitespaceRun, &letter, &digits, &sentenceBreak,
                       &trailingEllipses, &closing, &label})
            re->optimize();
    }
};

// Function-local static: compiled on first call, with thread-safe initialisation.
const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

// First four letters of words that carry no subject matter.
const QSet<QString> &stopStems()
{
    static const QSet<QString> stems{
        u"this"_s, u"that"_s, u"thes"_s, u"thos"_s, u"with"_s, u"from"_s, u"into"_s, u"your"_s,
        u"thei"_s, u"will"_s, u"must"_s, u"shou"_s, u"woul"_s, u"have"_s, u"been"_s, u"more"_s,
        u"most"_s, u"very"_s, u"such"_s, u"than"_s, u"then"_s, u"also"_s, u"each"_s, u"ever"_s,
        u"some"_s, u"abou"_s, u"when"_s, u"what"_s, u"whic"_s, u"whil"_s, u"only"_s, u"them"_s,
        u"they"_s, u"were"_s, u"does"_s, u"done"_s, u"make"_s, u"crea"_s, u"writ"_s, u"give"_s,
        u"plea"_s, u"want"_s, u"need"_s, u"good"_s, u"bett"_s, u"best"_s, u"help"_s, u"impr"_s,
        u"prov"_s, u"ensu"_s, u"answ"_s, u"resp"_s, u"user"_s, u"foll"_s, u"inst"_s, u"prom"_s,
        u"para"_s, u"como"_s, u"este"_s, u"esta"_s, u"esse"_s, u"essa"_s, u"dess"_s, u"dest"_s,
        u"escr"_s, u"abai"_s, u"segu"_s, u"suiv"_s, u"pour"_s, u"avec"_s, u"dans"_s, u"cett"_s,
        u"dies"_s, u"eine"_s, u"melh"_s, u"mejo"_s,
    };
    return stems;
}

// Nouns after "this", "my", … that never name the user's input.
const QSet<QString> &neverSlotNouns()
{
    static const QSet<QString> nouns{
        u"own"_s, u"very"_s, u"more"_s, u"most"_s, u"best"_s, u"same"_s, u"other"_s, u"such"_s,
        u"many"_s, u"few"_s, u"one"_s, u"two"_s, u"and"_s, u"but"_s, u"for"_s, u"the"_s,
        u"into"_s, u"with"_s, u"from"_s, u"que"_s, u"para"_s, u"com"_s, u"mais"_s,
    };
    return nouns;
}

QStringList allMatches(const Re &re, const QString &text, int group = 0)
{
    QStringList found;
    auto it = re.globalMatch(text);
    while (it.hasNext())
        found.append(it.next().captured(group));
    return found;
}

// Fields that are empty, equal to the whole prompt, multi-line or fenced are left untouched by the
// sentence cleaners below.
bool isVerbatimBlock(const QString &field, const QString &prompt)
{
    return field.isEmpty() || field == prompt.trimmed() || field.contains(u'\n') || field.contains(u"```"_s);
}

} // namespace

QStringList placeholdersIn(const QString &text)
{
    QStringList found;
    auto it = patterns().placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QString match = it.next().captured(0);
        if (!found.contains(match))
            found.append(match);
    }
    return found;
}

// For example, "Fix the grammar:\n" followed by 45 characters of pasted text yields those
// characters' first 30; a single-line prompt, or one whose rest is under 40 characters, yields
// none.
std::optional<QString> embeddedBlock(const QString &prompt)
{
    const QString trimmed = prompt.trimmed();
    const qsizetype newline = trimmed.indexOf(u'\n');
    if (newline < 0)
        return std::nullopt;
    const QString rest = trimmed.mid(newline + 1).trimmed();
    if (rest.size() < 40)
        return std::nullopt;
    return rest.left(30);
}

bool promptCarriesNoBackground(const QString &prompt)
{
    return !embeddedBlock(prompt) && prompt.trimmed().size() < 120;
}

bool promptIsBarePhrase(const QString &prompt)
{
    if (embeddedBlock(prompt))
        return false;
    static const QString markup = QStringLiteral("{}<>\"[]`");
    for (QChar c : prompt)
        if (markup.contains(c))
            return false;
    // Counts whitespace-separated pieces holding at least one letter, so "42 apples" counts one
    // piece.
    return checks_detail::letterTokens(prompt) < 3;
}

std::optional<QString> leadingStem(const QString &text)
{
    const auto match = patterns().leadingWord.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower().left(5);
}

bool taskKeepsIntent(const QString &prompt, const QString &task)
{
    if (task.isEmpty())
        return false;
    // The stem is at most five lower-case letters, so "Summarise" needs "summa" somewhere in the
    // lowered task.
    if (const auto stem = leadingStem(prompt); stem && !task.toLower().contains(*stem))
        return false;
    for (const QString &placeholder : placeholdersIn(prompt))
        if (!task.contains(placeholder))
            return false;
    // Only the first 30 characters of the pasted material must appear verbatim in the task.
    if (const auto block = embeddedBlock(prompt))
        return task.contains(*block);
    return true;
}

QString stripTaskMetaWrapper(const QString &task)
{
    const auto match = patterns().taskMetaWrapper.match(task);
    if (!match.hasMatch())
        return task;
    // For example, "Rewrite the prompt to ask the AI to summarise {{text}}" leaves "summarise
    // {{text}}", 18 characters, returned as "Summarise {{text}}"; a remainder of 7 characters or
    // fewer keeps the original task.
    const QString rest = task.mid(match.capturedEnd()).trimmed();
    if (rest.size() <= 7)
        return task;
    return rest.left(1).toUpper() + rest.mid(1);
}

bool talksAboutPrompting(const QString &field, const QString &prompt)
{
    // Matches only the whole words "prompt" and "prompts", case-insensitively.
    return patterns().promptWord.match(field).hasMatch() && !patterns().promptWord.match(prompt).hasMatch();
}

bool scaffoldingCoheres(const QString &field, const QString &reference)
{
    if (field.trimmed().isEmpty())
        return false;
    QSet<QString> stems;
    for (const QString &stem : checks_detail::contentStems(reference))
        stems.insert(stem);
    // Placeholder words join the reference stems, cut to four letters; words of one to three
    // letters stay whole and are matched below as substrings.
    for (const QString &placeholder : placeholdersIn(reference))
        for (const QString &word : allMatches(patterns().word, placeholder.toLower()))
            stems.insert(word.size() > 4 ? word.left(4) : word);
    // A reference with no content stems and no placeholders can never cohere.
    if (stems.isEmpty())
        return false;
    for (const QString &stem : checks_detail::contentStems(field))
        if (stems.contains(stem))
            return true;
    const QString lower = field.toLower();
    // Short stems come only from placeholder words, since contentStems skips words under four
    // letters.
    for (const QString &stem : std::as_const(stems))
        if (stem.size() < 4 && lower.contains(stem))
            return true;
    return false;
}

std::optional<QString> missingInputSlot(const QString &prompt)
{
    if (embeddedBlock(prompt))
        return std::nullopt;
    if (const auto match = patterns().deicticNoun.match(prompt); match.hasMatch()) {
        // Group 1 has a start of -1 when the match came through the "below" alternative, so group
        // 2 holds the noun.
        const QString noun = (match.capturedStart(1) >= 0 ? match.captured(1) : match.captured(2)).toLower();
        if (!noun.isEmpty() && !neverSlotNouns().contains(noun))
            return QStringLiteral("{{") + noun + QStringLiteral("}}");
        // A filler noun such as "this own" stops the search here; the bare-deictic check below is
        // not tried.
        return std::nullopt;
    }
    // "Translate this" has no noun after "this", so it falls through to here and gets "{{text}}".
    if (patterns().trailingBareDeictic.match(prompt.trimmed()).hasMatch())
        return QStringLiteral("{{text}}");
    return std::nullopt;
}

namespace checks_detail {

int letterTokens(const QString &text)
{
    int count = 0;
    for (const QString &piece : text.trimmed().split(patterns().whitespaceRun))
        if (patterns().letter.match(piece).hasMatch())
            ++count;
    return count;
}

QStringList contentStems(const QString &text)
{
    QStringList stems;
    auto it = patterns().word.globalMatch(text.toLower());
    while (it.hasNext()) {
        const QString word = it.next().captured(0);
        // Words under four letters carry no stem; the stem is the first four letters, lower-cased
        // beforehand.
        if (word.size() < 4)
            continue;
        const QString stem = word.left(4);
        if (!stopStems().contains(stem) && !stems.contains(stem))
            stems.append(stem);
    }
    return stems;
}

bool inventsSpecifics(const QString &sentence, const QString &prompt)
{
    // Substring test, so "2" is not invented when the prompt holds "12".
    for (const QString &number : allMatches(patterns().digits, sentence))
        if (!prompt.contains(number))
            return true;
    const QString lowerPrompt = prompt.toLower();
    for (const QString &language : allMatches(patterns().languageName, sentence.toLower()))
        if (!lowerPrompt.contains(language))
            return true;
    return talksAboutPrompting(sentence, prompt);
}

QString stripInventedSpecifics(const QString &field, const QString &prompt)
{
    if (isVerbatimBlock(field, prompt))
        return field;
    QStringList kept;
    bool dropped = false;
    for (const QString &sentence : field.split(patterns().sentenceBreak)) {
        if (inventsSpecifics(sentence, prompt))
            dropped = true;
        else
            kept.append(sentence);
    }
    // When nothing is dropped the field comes back byte for byte; otherwise kept sentences are
    // rejoined with single spaces.
    return dropped ? kept.join(u' ').trimmed() : field;
}

QString tidyClause(const QString &field, const QString &prompt)
{
    if (isVerbatimBlock(field, prompt))
        return field;
    QString text = field;
    // Strips any chain of trailing "…" or "..." so a cut-off clause is treated as unfinished.
    text.remove(patterns().trailingEllipses);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.isEmpty())
        return {};
    if (patterns().closing.match(text).hasMatch())
        return text;
    // A field ending in a placeholder is left without a period.
    if (text.endsWith(u"}}"_s) || text.endsWith(u']'))
        return text;
    // For example, "Lay out the answer as a short list, with bullets" has no stop; its comma at 34
    // is past half of 48, so it becomes "Lay out the answer as a short list.".
    const qsizetype lastStop = std::max({text.lastIndexOf(u'.'), text.lastIndexOf(u'!'), text.lastIndexOf(u'?')});
    // A stop at position 40 or later cuts the unfinished tail after the last complete sentence.
    if (lastStop >= 40)
        return text.left(lastStop + 1);
    const qsizetype lastComma = text.lastIndexOf(u',');
    if (lastComma >= 0 && lastComma >= text.size() / 2)
        text.truncate(lastComma);
    return text + u'.';
}

bool alreadyEndsReady(const QString &text)
{
    if (!placeholdersIn(text).isEmpty())
        return true;
    // When the text ends in a newline the last line is empty, so the whole text is searched and a
    // label on any line counts.
    const QString lastLine = text.mid(text.lastIndexOf(u'\n') + 1);
    return patterns().label.match(lastLine.isEmpty() ? text : lastLine).hasMatch();
}

} // namespace checks_detail

} // namespace corvane
