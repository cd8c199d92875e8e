/*
 * Data-driven QTest cases pin the behaviour of the text heuristics in checks_detail and of the
 * edit-size helpers, each over prompts in several languages. Each test is a pair of private slots:
 * the _data slot declares typed columns and adds named rows, and QTest then runs the matching slot
 * once per row, which reads the row with QFETCH by column name and compares the function's result.
 * Rows share no state, and the only value reused across tables is the material constant. An empty
 * OptionalText in a row means the function must find nothing.
 */
#include "dialogs/edit_size.h"
#include "enhancement/output_checks.h"

#include <QTest>

using namespace corvane;
using namespace corvane::checks_detail;
using namespace Qt::StringLiterals;

using OptionalText = std::optional<QString>;
// Registers std::optional<QString> with Qt's meta-type system; QTest::addColumn and QFETCH reject
// column types that are not registered.
Q_DECLARE_METATYPE(OptionalText)

namespace {

// Forty characters of pasted material, so that a prompt carries an embedded block.
const QString material = u"the quick brown fox jumps over the lazy dog twice"_s;

} // namespace

// QTest runs each private slot as a test function, calling its _data slot first when one exists.
class TestOutputChecks : public QObject {
    Q_OBJECT

private slots:
    // Accepted forms are {{...}} and brackets holding upper-case words; results are distinct and
    // in order of first appearance, so the repeated {{topic}} is listed once.
    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("distinct in order") << u"Write {{topic}} for [AUDIENCE] and {{topic}}"_s
                                           << QStringList{u"{{topic}}"_s, u"[AUDIENCE]"_s};
        // Both cases yield nothing, so a single letter in brackets never counts, even in upper
        // case.
        QTest::newRow("one letter in brackets") << u"[a] and [A]"_s << QStringList{};
        QTest::newRow("brackets with digits, blanks, underscores") << u"Use [TONE_2 OF VOICE]"_s
                                                                   << QStringList{u"[TONE_2 OF VOICE]"_s};
        // One lower-case letter inside the brackets is enough to reject the whole bracket.
        QTest::newRow("lower case in brackets") << u"[Audience]"_s << QStringList{};
        // Braces nested inside a placeholder reject it instead of yielding an inner or outer
        // match.
        QTest::newRow("nested braces") << u"{{a{b}}}"_s << QStringList{};
        // Letters outside ASCII are accepted inside braces.
        QTest::newRow("unicode inside braces") << u"Escreva sobre {{tópico}}"_s << QStringList{u"{{tópico}}"_s};
        // A run of 61 characters between braces is too long to count as a placeholder.
        QTest::newRow("61 characters in braces") << u"{{"_s + QString(61, u'x') + u"}}"_s << QStringList{};
    }
    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(placeholdersIn(text), expected);
    }

    // The block is sought after the first line: a second line of 39 characters yields nothing, one
    // of 40 yields a result, and the result is only its first 30 characters.
    void embeddedBlocks_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("one line") << u"Summarise this"_s << OptionalText{};
        QTest::newRow("second line of 39") << u"Fix this\n"_s + QString(39, u'a') << OptionalText{};
        QTest::newRow("second line of 40") << u"Fix this\n"_s + QString(40, u'a') << OptionalText{QString(30, u'a')};
        // Blanks around the material are trimmed before measuring and cutting, so the expected
        // excerpt is material.left(30) with no leading spaces.
        QTest::newRow("material trimmed first") << u"Fix this:\n\n   "_s + material + u"  \n"_s
                                                << OptionalText{material.left(30)};
        // Leading blank lines are trimmed before lines are split, so "Fix this" becomes the first
        // line and nothing remains after it.
        QTest::newRow("leading blank lines are trimmed away") << u"\n\nFix this"_s << OptionalText{};
    }
    void embeddedBlocks()
    {
        QFETCH(QString, prompt);
        QFETCH(OptionalText, expected);
        QCOMPARE(embeddedBlock(prompt), expected);
    }

    // Three functions are checked on each prompt together; the rows show that markup or a backtick
    // stops a prompt from being bare even with one letter token, and that noBackground turns false
    // at 120 characters or when material is embedded.
    void promptShapes_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("letterTokenCount");
        QTest::addColumn<bool>("barePhrase");
        QTest::addColumn<bool>("noBackground");
        // Tokens are split on whitespace and counted only when they contain a letter.
        QTest::newRow("en two words") << u"weekly report"_s << 2 << true << true;
        QTest::newRow("pt two words") << u"relatório semanal"_s << 2 << true << true;
        QTest::newRow("de one word with umlaut") << u"Übersetzung"_s << 1 << true << true;
        QTest::newRow("three words") << u"Summarise the email"_s << 3 << false << true;
        // "<b>{{name}}</b>" has no whitespace, so it is a single letter token.
        QTest::newRow("markup") << u"<b>{{name}}</b>"_s << 1 << false << true;
        QTest::newRow("backtick") << u"`ls -la`"_s << 2 << false << true;
        // No token holds a letter, giving 0, and a prompt with zero letter tokens still counts as
        // bare.
        QTest::newRow("digits only") << u"123 456"_s << 0 << true << true;
        // "Fix" plus the ten words of material gives 11.
        QTest::newRow("embedded material") << u"Fix\n"_s + material << 11 << false << false;
        QTest::newRow("120 characters") << QString(120, u'a') << 1 << true << false;
        QTest::newRow("119 characters") << QString(119, u'a') << 1 << true << true;
    }
    void promptShapes()
    {
        QFETCH(QString, prompt);
        QFETCH(int, letterTokenCount);
        QFETCH(bool, barePhrase);
        QFETCH(bool, noBackground);
        QCOMPARE(letterTokens(prompt), letterTokenCount);
        QCOMPARE(promptIsBarePhrase(prompt), barePhrase);
        QCOMPARE(promptCarriesNoBackground(prompt), noBackground);
    }

    // Leading non-letters such as heading marks, blanks, digits and the inverted question mark are
    // skipped; the first word is lower-cased and cut to five characters, so "Summarise" gives
    // "summa" and "Übersetze" gives "übers".
    void leadingStems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptionalText>("expected");
        // A first word of two letters yields no stem, while the three-letter "Fix" below yields
        // "fix" uncut.
        QTest::newRow("two-letter first word") << u"Be concise"_s << OptionalText{};
        QTest::newRow("en") << u"Summarise the email"_s << OptionalText{u"summa"_s};
        QTest::newRow("heading marks") << u"### Rewrite"_s << OptionalText{u"rewri"_s};
        QTest::newRow("short word") << u"  Fix it"_s << OptionalText{u"fix"_s};
        QTest::newRow("pt") << u"Você pode resumir"_s << OptionalText{u"você"_s};
        QTest::newRow("es") << u"¿Cómo escribo esto?"_s << OptionalText{u"cómo"_s};
        QTest::newRow("fr") << u"Écris un courriel"_s << OptionalText{u"écris"_s};
        QTest::newRow("de") << u"Übersetze den Text"_s << OptionalText{u"übers"_s};
        QTest::newRow("digits before the word") << u"1. Explain"_s << OptionalText{u"expla"_s};
        // With no letters anywhere there is no word to stem.
        QTest::newRow("no letters") << u"1234 !!"_s << OptionalText{};
    }
    void leadingStems()
    {
        QFETCH(QString, text);
        QFETCH(OptionalText, expected);
        QCOMPARE(leadingStem(text), expected);
    }

    // A task passes only when it keeps the prompt's leading stem (case-insensitively), each of its
    // placeholders and its embedded material; an empty task always fails.
    void keepsIntent_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("task");
        QTest::addColumn<bool>("expected");
        QTest::newRow("empty task") << u"Summarise the email"_s << QString() << false;
        QTest::newRow("keeps the stem") << u"Summarise the email"_s << u"Summarise the email in three points"_s << true;
        QTest::newRow("stem case-insensitive") << u"summarise the email"_s << u"SUMMARISE it"_s << true;
        QTest::newRow("loses the stem") << u"Summarise the email"_s << u"List the key points"_s << false;
        // "Be" gives no stem, so the stem condition is skipped and any task passes.
        QTest::newRow("no stem to keep") << u"Be concise"_s << u"Anything at all"_s << true;
        QTest::newRow("keeps placeholder") << u"Write about {{topic}}"_s << u"Write a post about {{topic}}"_s << true;
        QTest::newRow("loses placeholder") << u"Write about {{topic}}"_s << u"Write about the topic"_s << false;
        QTest::newRow("keeps material") << u"Fix the grammar\n"_s + material << u"Fix the grammar of: "_s + material << true;
        // Paraphrasing the material away fails even though the stem "fix" is kept.
        QTest::newRow("loses material") << u"Fix the grammar\n"_s + material << u"Fix the grammar of the text"_s << false;
        QTest::newRow("pt") << u"Resuma este texto"_s << u"Resuma o texto em três frases"_s << true;
        QTest::newRow("de") << u"Übersetze den Text"_s << u"Übersetze den Text ins Englische"_s << true;
    }
    void keepsIntent()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, task);
        QFETCH(bool, expected);
        QCOMPARE(taskKeepsIntent(prompt, task), expected);
    }

    // A known wrapper phrase is removed only when it opens the task, after leading blanks and in
    // any case, and the remainder gets an upper-case first letter: "…ask the AI to list five
    // risks" becomes "List five risks".
    void metaWrappers_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ask the AI") << u"Rewrite the prompt to ask the AI to list five risks"_s << u"List five risks"_s;
        // After "Improve this prompt by" only "adding" is left, too little to keep, so the task
        // comes back unchanged.
        QTest::newRow("rest too short") << u"Improve this prompt by adding"_s << u"Improve this prompt by adding"_s;
        QTest::newRow("so that it") << u"  sharpen your prompt so that it explains the recursion"_s
                                    << u"Explains the recursion"_s;
        QTest::newRow("instructing the AI") << u"Refine the prompt by instructing the AI to summarise the notes"_s
                                            << u"Summarise the notes"_s;
        QTest::newRow("case-insensitive") << u"ENHANCE THE PROMPT TO write a haiku"_s << u"Write a haiku"_s;
        // "Please" before the wrapper means it is not at the start, so nothing is stripped.
        QTest::newRow("not at the start") << u"Please rewrite the prompt to list risks"_s
                                          << u"Please rewrite the prompt to list risks"_s;
        QTest::newRow("no wrapper") << u"List five risks"_s << u"List five risks"_s;
    }
    void metaWrappers()
    {
        QFETCH(QString, task);
        QFETCH(QString, expected);
        QCOMPARE(stripTaskMetaWrapper(task), expected);
    }

    // True only when the field uses "prompt" or "prompts" as a whole word in any case and the
    // prompt itself does not already mention prompts.
    void prompting_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("expected");
        QTest::newRow("field talks about prompts") << u"This prompt asks for a summary"_s << u"Summarise the email"_s << true;
        QTest::newRow("prompt itself is about prompts") << u"Improve the prompt"_s << u"Improve my prompt"_s << false;
        QTest::newRow("plural, other case") << u"Good PROMPTS are short"_s << u"Write tips"_s << true;
        // "Prompting" is a different word, so it does not count.
        QTest::newRow("prompting is another word") << u"Prompting tips"_s << u"Write tips"_s << false;
    }
    void prompting()
    {
        QFETCH(QString, field);
        QFETCH(QString, prompt);
        QFETCH(bool, expected);
        QCOMPARE(talksAboutPrompting(field, prompt), expected);
    }

    // contentStems drops stop words, lower-cases, cuts each word to four characters and removes
    // duplicates in first-seen order: "REPORT" repeats "repo", and both forms of "this" vanish.
    // Numbers are kept, and Portuguese words such as "Escreva" and "este" are dropped as stop
    // words.
    void stems()
    {
        QCOMPARE(contentStems(u"This report covers Quarterly SALES data, this REPORT"_s),
                 (QStringList{u"repo"_s, u"cove"_s, u"quar"_s, u"sale"_s, u"data"_s}));
        QCOMPARE(contentStems(u"Escreva este relatório 2024"_s), (QStringList{u"rela"_s, u"2024"_s}));
    }

    // A field coheres when it shares a content stem with the reference; a blank field, or a
    // reference made only of stop words, never coheres.
    void coherence_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("expected");
        QTest::newRow("en shares a stem") << u"You are an expert in quarterly sales reports."_s
                                          << u"Summarise the quarterly report"_s << true;
        QTest::newRow("en generic") << u"You are a helpful assistant."_s << u"Summarise the quarterly report"_s << false;
        QTest::newRow("empty field") << u"   "_s << u"Summarise the quarterly report"_s << false;
        QTest::newRow("reference of stop words only") << u"Write this"_s << u"Write this"_s << false;
        // The placeholder word "to" is used as a stem despite its length and matches the "to" in
        // the field.
        QTest::newRow("short placeholder word") << u"Address it to the right person."_s << u"Draft {{to}} a note"_s << true;
        // "[AUDIENCE]" is cut to "audi", which matches "audience" in the field.
        QTest::newRow("long placeholder word cut to four") << u"Keep the audience in mind."_s
                                                           << u"Write for [AUDIENCE]"_s << true;
        QTest::newRow("pt") << u"Você é um especialista em relatórios de vendas."_s
                            << u"Resuma o relatório de vendas"_s << true;
        QTest::newRow("es") << u"Eres un experto en contratos."_s << u"Revisa este contrato"_s << true;
        QTest::newRow("fr") << u"Tu es un rédacteur de courriels."_s << u"Écris un courriel poli"_s << true;
        // "Übersetzer" shares no four-character stem with the German reference, so this row
        // expects false.
        QTest::newRow("de") << u"Du bist ein Übersetzer."_s << u"Fasse den Bericht zusammen"_s << false;
    }
    void coherence()
    {
        QFETCH(QString, field);
        QFETCH(QString, reference);
        QFETCH(bool, expected);
        QCOMPARE(scaffoldingCoheres(field, reference), expected);
    }

    // A sentence invents specifics when it has a number or a language name the prompt lacks, or
    // when it talks about the prompt.
    void inventedSpecifics_data()
    {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("expected");
        QTest::newRow("number and language") << u"Write 300 words in French."_s << u"Summarise the email"_s << true;
        QTest::newRow("number the prompt has") << u"Give 3 tips."_s << u"Give 3 tips"_s << false;
        // Numbers are compared whole, so the prompt's 20 does not cover 2026.
        QTest::newRow("longer number") << u"Write the 2026 report."_s << u"Write the 20 report"_s << true;
        // Language names are matched case-insensitively against the prompt.
        QTest::newRow("language the prompt names") << u"Reply in English."_s << u"Reply in english please"_s << false;
        // A language written in its own name, here "español", also counts.
        QTest::newRow("language in its own name") << u"Responde en español."_s << u"Responde a este correo"_s << true;
        QTest::newRow("talks about the prompt") << u"Keep the prompt short."_s << u"Summarise the email"_s << true;
        QTest::newRow("nothing invented") << u"Keep it short."_s << u"Summarise the email"_s << false;
    }
    void inventedSpecifics()
    {
        QFETCH(QString, sentence);
        QFETCH(QString, prompt);
        QFETCH(bool, expected);
        QCOMPARE(inventsSpecifics(sentence, prompt), expected);
    }

    // The field is split into sentences ending in ".", "!" or "…", and those that invent specifics
    // are dropped; if none is dropped the field comes back verbatim with its spacing, and if all
    // are dropped the result is an empty QString.
    void strippingInventions_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("drops the inventing sentence")
            << u"Be concise. Write 300 words! Use plain language."_s << u"Explain recursion"_s
            << u"Be concise. Use plain language."_s;
        QTest::newRow("nothing dropped keeps spacing") << u"Be concise.   Use plain language."_s << u"Explain recursion"_s
                                                       << u"Be concise.   Use plain language."_s;
        QTest::newRow("everything dropped") << u"Write 300 words."_s << u"Explain recursion"_s << QString();
        QTest::newRow("ellipsis ends a sentence") << u"Think first… Answer in German."_s << u"Explain recursion"_s
                                                  << u"Think first…"_s;
        // A field with a line break is returned as it is, with no sentence checks.
        QTest::newRow("multi-line field untouched") << u"Write 300 words.\nThen stop."_s << u"Explain recursion"_s
                                                    << u"Write 300 words.\nThen stop."_s;
        // Text inside a code fence is left alone even though it holds the number 3.
        QTest::newRow("code fence untouched") << u"Run ```ls 3```"_s << u"Explain recursion"_s << u"Run ```ls 3```"_s;
        // The prompt is compared after trimming its blanks, so a field equal to it is kept.
        QTest::newRow("the prompt itself untouched") << u"Write 300 words"_s << u" Write 300 words "_s
                                                     << u"Write 300 words"_s;
    }
    void strippingInventions()
    {
        QFETCH(QString, field);
        QFETCH(QString, prompt);
        QFETCH(QString, expected);
        QCOMPARE(stripInventedSpecifics(field, prompt), expected);
    }

    // Every row uses the prompt "Explain recursion". A dangling clause after a comma in the second
    // half of the text is cut and a full stop added; a comma in the first half is kept and only
    // the stop is added.
    void tidying_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma in the second half") << u"Answers should be clear, concise"_s << u"Answers should be clear."_s;
        QTest::newRow("comma in the first half") << u"Yes, answers should be clear and concise"_s
                                                 << u"Yes, answers should be clear and concise."_s;
        QTest::newRow("ellipsis character") << u"Stay brief…"_s << u"Stay brief."_s;
        // Repeated dots and an ellipsis collapse into one full stop.
        QTest::newRow("three dots, repeated") << u"Stay brief... ..."_s << u"Stay brief."_s;
        QTest::newRow("closing square bracket") << u"Fill in [NAME"_s + u"]"_s << u"Fill in [NAME]"_s;
        QTest::newRow("closing braces") << u"Fill in {{name}}"_s << u"Fill in {{name}}"_s;
        // A stop inside closing quotes or brackets, a closing bracket and a trailing colon all
        // count as finished endings and are left untouched.
        QTest::newRow("quoted stop") << u"He said \"done.\""_s << u"He said \"done.\""_s;
        QTest::newRow("typographic quote and bracket") << u"Use the word “clear.”)"_s << u"Use the word “clear.”)"_s;
        QTest::newRow("label colon") << u"Use this layout:"_s << u"Use this layout:"_s;
        // The full stop here comes 61 characters in, so the unfinished tail after it is cut; in
        // the next row the stop comes only 10 characters in, so the tail is kept and closed with a
        // stop.
        QTest::newRow("late stop cuts the tail")
            << u"A long sentence that runs on for more than forty characters. And then trails"_s
            << u"A long sentence that runs on for more than forty characters."_s;
        QTest::newRow("early stop keeps the tail") << u"Short one. Then trails"_s << u"Short one. Then trails."_s;
        // Text made only of dots tidies to an empty string.
        QTest::newRow("only dots") << u"..."_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("multi-line untouched") << u"Line one\nline two"_s << u"Line one\nline two"_s;
        // A field equal to the prompt is returned unchanged, with no stop added.
        QTest::newRow("equal to the prompt") << u"Explain recursion"_s << u"Explain recursion"_s;
        QTest::newRow("pt") << u"Seja claro e objetivo, direto"_s << u"Seja claro e objetivo."_s;
    }
    void tidying()
    {
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(tidyClause(field, u"Explain recursion"_s), expected);
    }

    // True when the last non-blank line is a short label ending in a colon, or when the text holds
    // a placeholder anywhere.
    void readyEndings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("label") << u"Text:"_s << true;
        QTest::newRow("label on the last line") << u"Summarise it.\n\nText:  "_s << true;
        QTest::newRow("pt label") << u"Resuma.\n\nTexto do cliente:"_s << true;
        QTest::newRow("placeholder anywhere") << u"Summarise {{text}} briefly."_s << true;
        QTest::newRow("sentence") << u"Summarise this"_s << false;
        // Trailing blank lines are ignored, so "Text:" is still the last line checked.
        QTest::newRow("empty last line looks at the whole text") << u"Text:\n"_s << true;
        // A whole sentence that ends in a colon is too long to count as a label.
        QTest::newRow("label too long") << u"This label is far too long to be a label at all:"_s << false;
    }
    void readyEndings()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(alreadyEndsReady(text), expected);
    }

    // A pointing word (this, these, este, esto, ceci, dieser, …) followed by a noun, or a noun
    // followed by below, siguiente, ci-dessous or unten, suggests {{noun}} in lower case; a bare
    // pointing word or "it" suggests {{text}}.
    void inputSlots_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<OptionalText>("expected");
        QTest::newRow("en this noun") << u"Rewrite this email politely"_s << OptionalText{u"{{email}}"_s};
        QTest::newRow("en noun below") << u"Summarise the text below"_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("en bare deictic") << u"Summarise this"_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("en bare it with stop") << u"Fix it!"_s << OptionalText{u"{{text}}"_s};
        // "notes" after "my own" is not pointed at, so no slot is suggested.
        QTest::newRow("en never-slot noun") << u"Summarise my own notes"_s << OptionalText{};
        QTest::newRow("en case-insensitive") << u"Translate THESE Sentences"_s << OptionalText{u"{{sentences}}"_s};
        QTest::newRow("pt este noun") << u"Resuma este relatório"_s << OptionalText{u"{{relatório}}"_s};
        QTest::newRow("pt bare isso") << u"Traduza isso"_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("es bare esto") << u"Traduce esto."_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("es noun siguiente") << u"Corrige el texto siguiente"_s << OptionalText{u"{{texto}}"_s};
        QTest::newRow("fr noun ci-dessous") << u"Corrige le texte ci-dessous"_s << OptionalText{u"{{texte}}"_s};
        QTest::newRow("fr bare ceci") << u"Résume ceci"_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("de dieser noun") << u"Übersetze dieser Absatz"_s << OptionalText{u"{{absatz}}"_s};
        QTest::newRow("de noun unten") << u"Erkläre den Text unten"_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("de bare das") << u"Fasse das"_s << OptionalText{u"{{text}}"_s};
        QTest::newRow("nothing referred to") << u"Explain recursion"_s << OptionalText{};
        // Material already in the prompt means nothing is missing, despite "this".
        QTest::newRow("material already there") << u"Summarise this\n"_s + material << OptionalText{};
    }
    void inputSlots()
    {
        QFETCH(QString, prompt);
        QFETCH(OptionalText, expected);
        QCOMPARE(missingInputSlot(prompt), expected);
    }

    // sameWords ignores case and whitespace but not punctuation or accents. classifyEditSize
    // answers "none" when the words are the same and otherwise weighs changes against length: one
    // word of ten changed, or two added, is "light"; three changed or three added is "heavy".
    void editSizes_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("same");
        const QString ten = u"one two three four five six seven eight nine ten"_s;
        QTest::newRow("case and spacing") << ten << u"  ONE two  three\nfour five six seven eight nine TEN "_s
                                          << u"none"_s << true;
        // "FIVE!" differs from "five" only by the "!", which still counts as a changed word.
        QTest::newRow("one word changed of ten") << ten << u"one two three four FIVE! six seven eight nine ten"_s
                                                 << u"light"_s << false;
        QTest::newRow("three scattered words of ten") << ten << u"one 2 three four 5 six seven 8 nine ten"_s
                                                      << u"heavy"_s << false;
        QTest::newRow("two words added to ten") << ten << ten + u" eleven twelve"_s << u"light"_s << false;
        QTest::newRow("three words added to ten") << ten << ten + u" a b c"_s << u"heavy"_s << false;
        QTest::newRow("both empty") << QString() << u"   "_s << u"none"_s << true;
        // Any change from empty text is heavy.
        QTest::newRow("from nothing") << QString() << u"new text"_s << u"heavy"_s << false;
        // One word of two changed is heavy, unlike one of ten, and the accent alone makes the
        // words differ.
        QTest::newRow("pt accents differ") << u"relatório semanal"_s << u"relatorio semanal"_s << u"heavy"_s << false;
    }
    void editSizes()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, expected);
        QFETCH(bool, same);
        QCOMPARE(classifyEditSize(before, after), expected);
        QCOMPARE(sameWords(before, after), same);
    }
};

// Generates main() with a QCoreApplication; the .moc include below supplies the meta-object code
// for this Q_OBJECT class, which is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestOutputChecks)
#include "test_output_checks.moc"
