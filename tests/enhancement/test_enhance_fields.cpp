/*
 * Checks the model-free part of enhancement: the fixed system texts, the user-prompt wrapper,
 * language detection and the role openers drawn from it, and the generated grammar. It also checks
 * parseEnhanceFields, which takes a five-field JSON reply with the user's prompt and gives either
 * assembled text or a failure reason. The data-driven slots pair rows with one check each, so a
 * new case is one more row. The grammar is compared with a file in the test data directory, so any
 * change to how the grammar is written means updating that file.
 */
#include "enhancement/enhance_fields.h"
#include "test_paths.h"
#include "enhancement/language_detection.h"
#include "enhancement/model_prompts.h"
#include "recorded_replies.h"

#include <QFile>
#include <QTest>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

// A short local alias for fiveFieldReply, keeping the rows readable; its arguments go to role,
// context, task, answer_shape and answer_quality in that order.
QString reply(const QString &role, const QString &context, const QString &task, const QString &shape,
              const QString &quality)
{
    return testing::fiveFieldReply(role, context, task, shape, quality);
}

} // namespace

class TestEnhanceFields : public QObject {
    Q_OBJECT

private slots:
    void systemTexts()
    {
        // The exact lengths pin both system texts character for character, so any wording change,
        // even whitespace, fails here until these numbers are updated.
        QCOMPARE(enhancementSystemText().size(), 984);
        QCOMPARE(titleSystemText().size(), 1652);
        QVERIFY(enhancementSystemText().startsWith(u"You are a prompt engineer."_s));
        QVERIFY(enhancementSystemText().contains(u"\"role\" — the expertise"_s));
        QVERIFY(enhancementSystemText().endsWith(u"the user did not give."_s));
        QVERIFY(titleSystemText().endsWith(u"no formatting."_s));
        // Any model id gets the "default" prompt set, so two unrelated ids compare equal.
        QCOMPARE(promptsFor(u"qwen2.5-0.5b"_s).id, u"default"_s);
        QCOMPARE(promptsFor(u"anything"_s), promptsFor(u"else"_s));
    }

    void userText()
    {
        // The prompt goes in untouched, with its leading spaces and trailing newline, between the
        // <<<PROMPT and PROMPT>>> markers, with a blank line before the closing marker.
        QCOMPARE(buildEnhanceFieldsUserPrompt(u"  fix this \n"_s),
                 u"Rewrite this prompt.\n\n<<<PROMPT\n  fix this \n\nPROMPT>>>"_s);
    }

    void languages_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("en") << u"Summarise the email below"_s << QStringList{u"en"_s};
        QTest::newRow("pt") << u"Escreva um texto sobre a empresa"_s << QStringList{u"pt"_s};
        QTest::newRow("es") << u"Escribe un correo para el cliente"_s << QStringList{u"es"_s};
        QTest::newRow("fr") << u"Résume ce texte"_s << QStringList{u"fr"_s};
        QTest::newRow("de") << u"Schreibe eine E-Mail an den Kunden"_s << QStringList{u"de"_s};
        // When no word is recognised, and likewise for an empty prompt, detection falls back to
        // English alone.
        QTest::newRow("no known words") << u"12345 ???"_s << QStringList{u"en"_s};
        QTest::newRow("empty") << QString() << QStringList{u"en"_s};
        // A tie returns both languages in a fixed order, here "en" before "pt".
        QTest::newRow("en and pt tie, in the fixed order") << u"Write something for você"_s
                                                           << QStringList{u"en"_s, u"pt"_s};
        // The first line decides when it has recognised words, even though the longer English
        // second line would outscore it.
        QTest::newRow("first line decides") << u"Traduza isto para inglês:\nThe meeting is at noon and all of you should come"_s
                                            << QStringList{u"pt"_s};
        QTest::newRow("wordless first line, whole prompt decides") << u"###\nÜbersetze den Text bitte"_s
                                                                   << QStringList{u"de"_s};
        // A character hinting at one language scores 2 for it, while one shared by two languages
        // scores 1 for each, so "ç" ties pt and fr and gives both, pt first.
        QTest::newRow("hint of one language counts 2") << u"ñ"_s << QStringList{u"es"_s};
        QTest::newRow("hint of two languages counts 1 each") << u"ç"_s << QStringList{u"pt"_s, u"fr"_s};
        QTest::newRow("an entry listed twice counts twice") << u"être"_s << QStringList{u"fr"_s};
        // Matching ignores case, so an all-capitals prompt is still found to be Portuguese.
        QTest::newRow("upper case") << u"ESCREVA UM TEXTO"_s << QStringList{u"pt"_s};
    }
    void languages()
    {
        QFETCH(QString, prompt);
        QFETCH(QStringList, expected);
        QCOMPARE(detectLanguages(prompt), expected);
    }

    void openers()
    {
        // Each detected language gives one opener, in detection order, so a tie gives two; text
        // with no known words falls back to "You are ".
        QCOMPARE(roleOpenersFor(u"Résume ce texte"_s), QStringList{u"Tu es "_s});
        QCOMPARE(roleOpenersFor(u"§§§"_s), QStringList{u"You are "_s});
        QCOMPARE(roleOpenersFor(u"Write something for você"_s), (QStringList{u"You are "_s, u"Você é "_s}));
        QCOMPARE(roleOpenersFor(u"Escribe un correo para el cliente"_s), QStringList{u"Eres "_s});
        QCOMPARE(roleOpenersFor(u"Schreibe eine E-Mail"_s), QStringList{u"Du bist "_s});
    }

    void grammar()
    {
        // The grammar exactly as it is written for a prompt detected as English and Portuguese.
        QFile file((corvane::test::dataDir() + QStringLiteral("/five_field_grammar_en_pt.gbnf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(file.readAll());
        // The whole grammar for an en+pt prompt must match the data file byte for byte.
        QCOMPARE(enhanceFieldsGrammar(u"Write something for você"_s), expected);
        // A single-language prompt gets an opener rule holding only that language's opener.
        QVERIFY(enhanceFieldsGrammar(u"Résume ce texte"_s).contains(u"\nopener ::= \"Tu es \"\n"_s));
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");

        // The full success path: the context "The manager is busy." is dropped, the task and shape
        // gain full stops, the trailing "..." of the quality becomes ".", blank lines join the
        // fields, and {{email}} is appended.
        QTest::newRow("every field checked and assembled") << managerReply << managerPrompt << managerEnhanced << QString();
        // Chat text before and after the JSON object is ignored, and the result is the same as for
        // the bare object.
        QTest::newRow("text around the object") << u"Sure! Here it is:\n"_s + managerReply + u"\nHope it helps."_s
                                                << managerPrompt << managerEnhanced << QString();
        // The prompt "weekly report" is a bare phrase, so it stands as the task itself, and the
        // context is dropped.
        QTest::newRow("bare phrase becomes the task")
            << reply(u"You are a project manager who writes weekly reports."_s, u"The team meets weekly."_s,
                     u"Write a weekly status report for the team"_s, u"Short sections with headings"_s,
                     u"Covers progress, risks and next steps"_s)
            << u"weekly report"_s
            << u"You are a project manager who writes weekly reports.\n\nweekly report\n\nShort sections with headings.\n\n"
               u"Covers progress, risks and next steps."_s
            << QString();
        // The task "Describe how loops work" loses the intent of "Explain recursion", so the
        // prompt replaces it; the shape is dropped while the quality, which mentions recursion,
        // stays.
        QTest::newRow("lost intent falls back, keeps what coheres")
            << reply(u"You are a computer science teacher who explains recursion."_s, u"Students are beginners."_s,
                     u"Describe how loops work"_s, u"A numbered list of steps."_s, u"Clear examples of recursion."_s)
            << u"Explain recursion"_s
            << u"You are a computer science teacher who explains recursion.\n\nExplain recursion\n\nClear examples of recursion."_s
            << QString();
        // The expected task is exactly the user's prompt with no full stop added, not the model's
        // "Improve the prompt to…" wording.
        QTest::newRow("meta wrapper stripped from the task")
            << reply(u"You are a poet who loves autumn."_s, u"Autumn."_s,
                     u"Improve the prompt to write a haiku about autumn leaves"_s,
                     u"Three lines of five, seven and five syllables."_s, u"Vivid images of autumn leaves."_s)
            << u"Write a haiku about autumn leaves"_s
            << u"You are a poet who loves autumn.\n\nWrite a haiku about autumn leaves\n\n"
               u"Three lines of five, seven and five syllables.\n\nVivid images of autumn leaves."_s
            << QString();
        // A task that adds talk about the prompt is replaced by the prompt; the shape is dropped
        // and the quality stays.
        QTest::newRow("task about the prompt falls back against prompt and task")
            << reply(u"You are a poet who loves autumn."_s, u"Autumn."_s,
                     u"Write a haiku about autumn leaves, and keep the prompt short"_s,
                     u"Three lines of five, seven and five syllables."_s, u"Vivid images of autumn leaves."_s)
            << u"Write a haiku about autumn leaves"_s
            << u"You are a poet who loves autumn.\n\nWrite a haiku about autumn leaves\n\nVivid images of autumn leaves."_s
            << QString();
        // The "500-word" task is dropped altogether, and [AUDIENCE], which the prompt has but the
        // output would lack, is appended at the end; {{topic}} is not, since the role keeps it.
        QTest::newRow("invented task dropped, missing placeholder appended")
            << reply(u"You are a blogger who writes about {{topic}}."_s, u"Blog."_s,
                     u"Write a 500-word blog post about {{topic}} for [AUDIENCE]."_s, u"Short paragraphs."_s,
                     u"Engaging and accurate."_s)
            << u"Write a blog post about {{topic}} for [AUDIENCE]"_s
            << u"You are a blogger who writes about {{topic}}.\n\nShort paragraphs.\n\nEngaging and accurate.\n\n[AUDIENCE]"_s
            << QString();
        // A bare "this" with nothing after it gets a {{text}} slot appended as the last paragraph.
        QTest::newRow("bare deictic gets the text slot")
            << reply(u"You are an editor who summarises texts."_s, u"A text."_s, u"Summarise this text briefly"_s,
                     u"One paragraph"_s, u"Faithful to the text"_s)
            << u"Summarise this"_s
            << u"You are an editor who summarises texts.\n\nSummarise this\n\nOne paragraph.\n\nFaithful to the text.\n\n{{text}}"_s
            << QString();
        // A task ending in a "Text:" label needs no slot, and the empty shape and quality leave no
        // paragraphs.
        QTest::newRow("a closing label makes the slot needless")
            << reply(u"You are an editor who summarises texts."_s, u"A text."_s,
                     u"Now summarise this text in plain words.\n\nText:"_s, QString(), QString())
            << u"Now summarise this"_s
            << u"You are an editor who summarises texts.\n\nNow summarise this text in plain words.\n\nText:"_s << QString();
        // For a markup prompt the output starts with the prompt itself, and only the quality is
        // kept of the model's fields.
        QTest::newRow("short markup fragment keeps itself")
            << reply(u"You are an HTML editor."_s, u"Markup."_s, u"Make the name bold"_s, u"Bold markup"_s,
                     u"Valid HTML around the name"_s)
            << u"<b>{{name}}</b>"_s << u"<b>{{name}}</b>\n\nValid HTML around the name."_s << QString();
        // When the prompt carries its own material, the context is kept and no slot is added; the
        // quality is cut to "Correct grammar.".
        QTest::newRow("embedded material keeps context, no slot")
            << reply(u"You are a grammar teacher."_s, u"The sentence is informal."_s,
                     u"Fix the grammar of this sentence: me and him goes to the market every sunday morning"_s,
                     u"The corrected sentence only"_s, u"Correct grammar, same meaning"_s)
            << u"Fix the grammar:\nme and him goes to the market every sunday morning"_s
            << u"You are a grammar teacher.\n\nThe sentence is informal.\n\n"
               u"Fix the grammar of this sentence: me and him goes to the market every sunday morning.\n\n"
               u"The corrected sentence only.\n\nCorrect grammar."_s
            << QString();
        // A Portuguese reply, opening with "Você é", passes when checked against a Portuguese
        // prompt.
        QTest::newRow("pt reply checked against a pt prompt")
            << reply(u"Você é um especialista em relatórios de vendas."_s, u"Vendas."_s,
                     u"Resuma o relatório de vendas em três pontos"_s, u"Uma lista curta"_s,
                     u"Números corretos e claros"_s)
            << u"Resuma o relatório de vendas do trimestre"_s
            << u"Você é um especialista em relatórios de vendas.\n\nResuma o relatório de vendas em três pontos.\n\n"
               u"Uma lista curta.\n\nNúmeros corretos e claros."_s
            << QString();
        // An empty object gives the user's prompt back unchanged, as a success.
        QTest::newRow("empty object gives the prompt back") << u"{}"_s << u"Explain recursion"_s
                                                            << u"Explain recursion"_s << QString();
        // A null field counts as absent and an unknown key is ignored even when it is a number,
        // unlike a known field of the wrong type in fieldOfWrongType.
        QTest::newRow("null fields are absent, extra keys ignored")
            << u"{\"note\": 5, \"role\": null, \"task\": \"Explain recursion with one example\"}"_s
            << u"Explain recursion in depth"_s << u"Explain recursion with one example."_s << QString();

        // "no_json" means no object could be found: braces in the wrong order, a list, or plain
        // text.
        QTest::newRow("closing brace before opening brace") << u"}{"_s << u"Explain recursion"_s << QString()
                                                            << u"no_json"_s;
        QTest::newRow("a bare JSON list") << u"[\"role\", \"task\"]"_s << u"Explain recursion"_s << QString()
                                          << u"no_json"_s;
        QTest::newRow("plain text") << u"I cannot help with that."_s << u"Explain recursion"_s << QString()
                                    << u"no_json"_s;
        // "decode_error" means braces were found but what lies between them does not decode as one
        // object.
        QTest::newRow("two objects with text between")
            << u"{\"role\":\"You are a\"} and {\"task\":\"b\"}"_s << u"Explain recursion"_s << QString()
            << u"decode_error"_s;
        QTest::newRow("object cut short") << u"{\"role\":\"You are an editor.\",\"task\": }"_s << u"Explain recursion"_s
                                          << QString() << u"decode_error"_s;
        // Every field invents a number the prompt lacks, so all of them empty and the step fails.
        QTest::newRow("every field invents specifics")
            << reply(u"You are a writer of 500 words."_s, QString(), u"Write 300 words about dogs and cats for kids."_s,
                     QString(), QString())
            << u"Write about dogs and cats for kids"_s << QString() << u"empty_fields"_s;
        // Unlike the "{}" row above, a blank prompt leaves nothing to fall back on, so the result
        // is "empty_fields".
        QTest::newRow("blank prompt, empty object") << u"{}"_s << u"   "_s << QString() << u"empty_fields"_s;
    }
    void parsing()
    {
        QFETCH(QString, reply);
        QFETCH(QString, prompt);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        const FinalStep step = parseEnhanceFields(reply, prompt);
        QCOMPARE(step.text, text);
        // An empty reason column stands for success, since value_or turns nullopt into an empty
        // string.
        QCOMPARE(step.failureReason.value_or(QString()), reason);
    }

    void fieldOfWrongType()
    {
        // A known field of the wrong type throws EnhanceReplyShapeError rather than giving a
        // failure reason.
        QVERIFY_THROWS_EXCEPTION(EnhanceReplyShapeError,
                                 parseEnhanceFields(u"{\"role\": 5, \"task\": \"x\"}"_s, u"Explain recursion"_s));
        QVERIFY_THROWS_EXCEPTION(EnhanceReplyShapeError,
                                 parseEnhanceFields(u"{\"task\": [\"x\"]}"_s, u"Explain recursion"_s));
    }

    void assemblyOfNothing()
    {
        // Assembling no fields, or a field of only dots and blanks, gives an empty string.
        QCOMPARE(assembleEnhancedPrompt({}, u"Summarise this"_s), QString());
        QCOMPARE(assembleEnhancedPrompt({{u"task"_s, u"  ...  "_s}}, u"Summarise this"_s), QString());
    }
};

QTEST_GUILESS_MAIN(TestEnhanceFields)
#include "test_enhance_fields.moc"
