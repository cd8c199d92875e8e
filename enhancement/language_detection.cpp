/*
 * Guesses which of five supported languages a prompt is written in, and maps each guess to a
 * phrase that opens a role description. Text is lowercased and split into letter-only words. Each
 * language scores one point per word-list entry found among those words, plus weight for
 * characters typical of it. Every language tied for the top score is kept. detectLanguages scores
 * the first line, then the whole prompt, then falls back to English. Word lists, hint indexes and
 * openers all follow the order of supportedLanguages(), so all of them must change together.
 */
#include "enhancement/language_detection.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <vector>

namespace corvane {

namespace {

using namespace Qt::StringLiterals;

// This must equal the number of word lists, of supported codes and of openers, since one index
// addresses all of them.
constexpr size_t languageCount = 5;

// Common function words and the verbs and nouns prompts use, per language in the fixed order.
// An entry that stands twice counts twice.
const std::array<std::vector<QString>, languageCount> &wordLists()
{
    // Entries are tested against the set of distinct words in the text. A word listed for two
    // languages scores for both: "para" counts for pt and es, and "du" counts for fr and de.
    static const std::array<std::vector<QString>, languageCount> lists{{
    // en
    {u"the"_s, u"and"_s, u"you"_s, u"your"_s, u"this"_s, u"that"_s, u"these"_s, u"those"_s, u"with"_s, u"from"_s, u"into"_s, u"about"_s, u"for"_s, u"are"_s, u"was"_s, u"were"_s, u"will"_s, u"would"_s, u"should"_s, u"could"_s, u"have"_s, u"has"_s, u"make"_s, u"write"_s, u"writing"_s, u"help"_s, u"need"_s, u"want"_s, u"give"_s, u"please"_s, u"improve"_s, u"create"_s, u"generate"_s, u"summarise"_s, u"summarize"_s, u"translate"_s, u"explain"_s, u"review"_s, u"rewrite"_s, u"list"_s, u"email"_s, u"text"_s, u"words"_s, u"sentence"_s, u"example"_s, u"following"_s, u"below"_s, u"above"_s, u"when"_s, u"where"_s, u"what"_s, u"which"_s, u"how"_s, u"why"_s, u"who"_s, u"all"_s, u"each"_s, u"every"_s, u"more"_s, u"most"_s, u"better"_s, u"best"_s, u"than"_s, u"then"_s, u"also"_s, u"some"_s, u"their"_s, u"they"_s, u"them"_s, u"our"_s, u"use"_s, u"using"_s, u"short"_s, u"draft"_s, u"ideas"_s},
    // pt
    {u"não"_s, u"nao"_s, u"você"_s, u"voce"_s, u"vocês"_s, u"uma"_s, u"umas"_s, u"uns"_s, u"dos"_s, u"pelo"_s, u"pela"_s, u"pelos"_s, u"pelas"_s, u"isso"_s, u"isto"_s, u"aquilo"_s, u"meu"_s, u"minha"_s, u"meus"_s, u"minhas"_s, u"nosso"_s, u"nossa"_s, u"seu"_s, u"sua"_s, u"este"_s, u"esta"_s, u"esse"_s, u"essa"_s, u"deste"_s, u"desta"_s, u"desse"_s, u"dessa"_s, u"neste"_s, u"nesta"_s, u"nesse"_s, u"nessa"_s, u"em"_s, u"ao"_s, u"aos"_s, u"nas"_s, u"num"_s, u"numa"_s, u"dum"_s, u"duma"_s, u"muito"_s, u"muita"_s, u"também"_s, u"tambem"_s, u"já"_s, u"ainda"_s, u"então"_s, u"entao"_s, u"depois"_s, u"antes"_s, u"sempre"_s, u"quero"_s, u"preciso"_s, u"gostaria"_s, u"posso"_s, u"pode"_s, u"podes"_s, u"fazer"_s, u"faça"_s, u"faz"_s, u"ser"_s, u"estar"_s, u"está"_s, u"são"_s, u"ter"_s, u"tem"_s, u"quando"_s, u"onde"_s, u"porque"_s, u"sobre"_s, u"entre"_s, u"cada"_s, u"todos"_s, u"todas"_s, u"algum"_s, u"alguma"_s, u"sem"_s, u"com"_s, u"para"_s, u"por"_s, u"que"_s, u"quem"_s, u"qual"_s, u"quais"_s, u"como"_s, u"mais"_s, u"menos"_s, u"melhor"_s, u"escreve"_s, u"escreva"_s, u"escrever"_s, u"crie"_s, u"cria"_s, u"criar"_s, u"gere"_s, u"gera"_s, u"gerar"_s, u"resuma"_s, u"resumo"_s, u"resumir"_s, u"traduz"_s, u"traduza"_s, u"traduzir"_s, u"corrige"_s, u"corrija"_s, u"corrigir"_s, u"melhora"_s, u"melhore"_s, u"melhorar"_s, u"revisa"_s, u"revise"_s, u"rever"_s, u"analisa"_s, u"analise"_s, u"analisar"_s, u"explica"_s, u"explique"_s, u"explicar"_s, u"transforma"_s, u"transforme"_s, u"sugere"_s, u"sugira"_s, u"sugerir"_s, u"ajuda"_s, u"ajude"_s, u"adapta"_s, u"converte"_s, u"lista"_s, u"organiza"_s, u"prepara"_s, u"descreve"_s, u"texto"_s, u"palavras"_s, u"frase"_s, u"artigo"_s, u"mensagem"_s, u"exemplo"_s, u"tabela"_s, u"seguinte"_s, u"abaixo"_s, u"acima"_s, u"cliente"_s, u"empresa"_s, u"trabalho"_s, u"semana"_s},
    // es
    {u"un"_s, u"al"_s, u"lo"_s, u"desde"_s, u"hasta"_s, u"según"_s, u"cómo"_s, u"del"_s, u"los"_s, u"las"_s, u"una"_s, u"unas"_s, u"unos"_s, u"con"_s, u"pero"_s, u"está"_s, u"están"_s, u"muy"_s, u"mis"_s, u"sus"_s, u"nuestro"_s, u"nuestra"_s, u"este"_s, u"esta"_s, u"esto"_s, u"ese"_s, u"esa"_s, u"eso"_s, u"aquel"_s, u"usted"_s, u"ustedes"_s, u"también"_s, u"ya"_s, u"entonces"_s, u"después"_s, u"antes"_s, u"siempre"_s, u"quiero"_s, u"necesito"_s, u"puedo"_s, u"hacer"_s, u"haz"_s, u"ser"_s, u"estar"_s, u"tener"_s, u"tiene"_s, u"cuando"_s, u"dónde"_s, u"donde"_s, u"porque"_s, u"sobre"_s, u"entre"_s, u"cada"_s, u"todos"_s, u"todas"_s, u"algún"_s, u"alguna"_s, u"sin"_s, u"para"_s, u"por"_s, u"que"_s, u"quién"_s, u"cuál"_s, u"cuáles"_s, u"como"_s, u"más"_s, u"menos"_s, u"mejor"_s, u"escribe"_s, u"escriba"_s, u"escribir"_s, u"crea"_s, u"crear"_s, u"genera"_s, u"generar"_s, u"resumen"_s, u"resumir"_s, u"traduce"_s, u"traducir"_s, u"corrige"_s, u"corregir"_s, u"mejora"_s, u"mejorar"_s, u"revisa"_s, u"revisar"_s, u"analiza"_s, u"analizar"_s, u"explica"_s, u"explicar"_s, u"transforma"_s, u"sugiere"_s, u"sugerir"_s, u"ayuda"_s, u"ayúdame"_s, u"adapta"_s, u"convierte"_s, u"lista"_s, u"organiza"_s, u"prepara"_s, u"texto"_s, u"palabras"_s, u"frase"_s, u"artículo"_s, u"mensaje"_s, u"ejemplo"_s, u"tabla"_s, u"siguiente"_s, u"abajo"_s, u"arriba"_s, u"cliente"_s, u"empresa"_s, u"trabajo"_s, u"semana"_s},
    // fr
    {u"un"_s, u"au"_s, u"aux"_s, u"du"_s, u"ce"_s, u"ses"_s, u"elle"_s, u"ils"_s, u"elles"_s, u"être"_s, u"les"_s, u"une"_s, u"des"_s, u"dans"_s, u"pour"_s, u"avec"_s, u"sur"_s, u"qui"_s, u"quoi"_s, u"cette"_s, u"ces"_s, u"cet"_s, u"mon"_s, u"mes"_s, u"ton"_s, u"tes"_s, u"notre"_s, u"votre"_s, u"leur"_s, u"vous"_s, u"nous"_s, u"est"_s, u"sont"_s, u"être"_s, u"avoir"_s, u"faire"_s, u"fais"_s, u"écris"_s, u"écrire"_s, u"écrit"_s, u"crée"_s, u"créer"_s, u"génère"_s, u"générer"_s, u"résume"_s, u"résumé"_s, u"résumer"_s, u"traduis"_s, u"traduire"_s, u"corrige"_s, u"corriger"_s, u"améliore"_s, u"améliorer"_s, u"révise"_s, u"réviser"_s, u"explique"_s, u"expliquer"_s, u"transforme"_s, u"suggère"_s, u"suggérer"_s, u"aide"_s, u"besoin"_s, u"veux"_s, u"voudrais"_s, u"texte"_s, u"mots"_s, u"exemple"_s, u"tableau"_s, u"liste"_s, u"suivant"_s, u"dessous"_s, u"très"_s, u"aussi"_s, u"déjà"_s, u"quand"_s, u"où"_s, u"pourquoi"_s, u"entre"_s, u"chaque"_s, u"tous"_s, u"toutes"_s, u"sans"_s, u"mais"_s, u"donc"_s, u"alors"_s, u"ensuite"_s, u"entreprise"_s, u"travail"_s, u"semaine"_s},
    // de
    {u"du"_s, u"im"_s, u"zum"_s, u"zur"_s, u"beim"_s, u"nach"_s, u"noch"_s, u"schon"_s, u"immer"_s, u"der"_s, u"das"_s, u"den"_s, u"dem"_s, u"ein"_s, u"eine"_s, u"einen"_s, u"einem"_s, u"einer"_s, u"und"_s, u"oder"_s, u"nicht"_s, u"für"_s, u"von"_s, u"auf"_s, u"aus"_s, u"auch"_s, u"aber"_s, u"sehr"_s, u"ist"_s, u"sind"_s, u"sein"_s, u"haben"_s, u"wird"_s, u"werden"_s, u"kann"_s, u"soll"_s, u"muss"_s, u"ich"_s, u"wir"_s, u"ihr"_s, u"mein"_s, u"meine"_s, u"dein"_s, u"unser"_s, u"diese"_s, u"dieser"_s, u"dieses"_s, u"jeder"_s, u"jede"_s, u"alle"_s, u"schreibe"_s, u"schreiben"_s, u"erstelle"_s, u"erstellen"_s, u"erzeuge"_s, u"fasse"_s, u"zusammenfassung"_s, u"übersetze"_s, u"übersetzen"_s, u"korrigiere"_s, u"korrigieren"_s, u"verbessere"_s, u"verbessern"_s, u"überarbeite"_s, u"analysiere"_s, u"erkläre"_s, u"erklären"_s, u"verwandle"_s, u"schlage"_s, u"wörter"_s, u"satz"_s, u"beispiel"_s, u"tabelle"_s, u"liste"_s, u"folgende"_s, u"folgenden"_s, u"unten"_s, u"oben"_s, u"bitte"_s, u"brauche"_s, u"möchte"_s, u"hilfe"_s, u"kunde"_s, u"unternehmen"_s, u"arbeit"_s, u"woche"_s, u"über"_s, u"wie"_s, u"wenn"_s, u"weil"_s, u"ohne"_s, u"zwischen"_s},
    }};
    return lists;
}

// Links a character to the languages whose text it suggests.
struct Hint {
    QChar character;
    std::vector<size_t> languages; // indexes into supportedLanguages()
};

const std::vector<Hint> &hints()
{
    // Local indexes matching the order of supportedLanguages(): en is 0 and de is 4.
    enum { en, pt, es, fr, de };
    // A character tied to a single language weighs 2, and a shared one weighs 1 for each listed
    // language; for example, 'é' adds 1 each to pt, es and fr.
    static const std::vector<Hint> table{
        {u'ã', {pt}}, {u'õ', {pt}}, {u'ñ', {es}}, {u'¿', {es}}, {u'¡', {es}}, {u'ß', {de}},
        {u'ä', {de}}, {u'ö', {de}}, {u'ë', {fr}}, {u'ï', {fr}}, {u'œ', {fr}}, {u'ù', {fr}},
        {u'û', {fr}}, {u'è', {fr}}, {u'ü', {de, es}}, {u'ç', {pt, fr}}, {u'ê', {pt, fr}},
        {u'â', {pt, fr}}, {u'à', {pt, fr}}, {u'á', {pt, es}}, {u'í', {pt, es}}, {u'ó', {pt, es}},
        {u'ú', {pt, es}}, {u'é', {pt, es, fr}},
    };
    return table;
}

} // namespace

const QStringList &supportedLanguages()
{
    static const QStringList codes{u"en"_s, u"pt"_s, u"es"_s, u"fr"_s, u"de"_s};
    return codes;
}

QString roleOpener(const QString &languageCode)
{
    // Openers are in the same order as the codes. An unknown code such as "it" gets index -1 and
    // falls back to the English opener.
    static const QStringList openers{u"You are "_s, u"Você é "_s, u"Eres "_s, u"Tu es "_s, u"Du bist "_s};
    const qsizetype index = supportedLanguages().indexOf(languageCode);
    return index >= 0 ? openers[index] : openers[0];
}

QStringList scoreLanguages(const QString &text)
{
    // Any run of non-letters (spaces, digits, punctuation) separates words. The Unicode property
    // class keeps accented letters such as 'ã' inside words, and the static pattern is compiled
    // only once.
    static const QRegularExpression nonLetters(u"[^\\p{L}]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    // Lowercasing serves both word matching and the character hints, so 'Ã' counts as 'ã'.
    const QString lower = text.toLower();
    // A set, so a word repeated in the text still scores once per matching list entry.
    QSet<QString> words;
    for (const QString &word : lower.split(nonLetters, Qt::SkipEmptyParts))
        words.insert(word);

    std::array<int, languageCount> scores{};
    for (size_t language = 0; language < languageCount; ++language)
        for (const QString &entry : wordLists()[language])
            if (words.contains(entry))
                ++scores[language];
    // Each hint character counts once if it appears anywhere in the lowercased text, however often
    // it occurs.
    for (const Hint &hint : hints()) {
        if (!lower.contains(hint.character))
            continue;
        // Example: "Escribe una canción" gives es 2 for "escribe" and "una". The 'ó' hint adds 1
        // to pt and 1 to es, so es 3 and pt 1, and the result is ["es"].
        const int weight = hint.languages.size() == 1 ? 2 : 1;
        for (size_t language : hint.languages)
            scores[language] += weight;
    }

    // All languages sharing the top score are returned, in the fixed order; "para" alone gives pt
    // 1 and es 1, so ["pt","es"]. A top score of 0 means nothing matched, which gives an empty
    // list.
    const int best = *std::max_element(scores.begin(), scores.end());
    QStringList found;
    if (best == 0)
        return found;
    for (size_t language = 0; language < languageCount; ++language)
        if (scores[language] == best)
            found.append(supportedLanguages()[static_cast<qsizetype>(language)]);
    return found;
}

QStringList detectLanguages(const QString &prompt)
{
    // The first line is scored alone, so a short instruction line decides the language even above
    // a long pasted body. The whole trimmed prompt is scored only if that first line matches
    // nothing, and "en" is used only if both match nothing.
    const QString trimmed = prompt.trimmed();
    const qsizetype newline = trimmed.indexOf(u'\n');
    // Without a newline, the first line is the whole trimmed prompt.
    const QString firstLine = newline < 0 ? trimmed : trimmed.left(newline).trimmed();
    QStringList found = scoreLanguages(firstLine);
    if (found.isEmpty())
        found = scoreLanguages(trimmed);
    if (found.isEmpty())
        found = {u"en"_s};
    return found;
}

// One opener per detected language, in the same order; a tie yields several, so "para" gives
// ["Você é ", "Eres "].
QStringList roleOpenersFor(const QString &prompt)
{
    QStringList openers;
    for (const QString &code : detectLanguages(prompt))
        openers.append(roleOpener(code));
    return openers;
}

} // namespace corvane
