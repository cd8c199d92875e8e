/*
 * Builds a repeatable synthetic prompt library. generateCorpus seeds one Generator with shape.seed
 * and, for each prompt, asks it for a title and then a content, so a given seed and shape always
 * give the same corpus. Titles come from fixed English word lists and paired foreign verb and
 * object lists. Content is built from a list of common words, the same English lists, invented
 * product names and a weighted tail of pseudo-words. Every draw comes from the Generator's single
 * mt19937, so changing the order or number of calls to title, content or any helper changes every
 * prompt that follows.
 */
#include "relevance_corpus.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <random>

namespace corvane::bench {

namespace {

// Splits on single spaces and drops empty pieces, so hyphenated or slashed entries such as
// "Fact-check" or "Criar/Alterar" stay whole. Repeated entries, such as "Critique" and "Profile"
// in kVerbs, are drawn twice as often by pick.
QStringList words(const char *list)
{
    return QString::fromUtf8(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QStringList kVerbs = words(
    "Summarize Rewrite Translate Explain Review Refactor Draft Generate Create Improve Check Outline Convert "
    "Analyze Compare Critique Debug Document Design Plan Brainstorm Simplify Shorten Expand Proofread Format "
    "Classify Extract Evaluate Estimate Prioritize Prepare Polish Test Optimize Migrate Audit Score Tag "
    "Respond Reply Negotiate Pitch Teach Quiz Interview Onboard Triage Forecast Benchmark Localize Paraphrase "
    "Annotate Visualize Validate Reconcile Schedule Publish Announce Apologize Welcome Escalate Condense "
    "Decode Encode Diagnose Map Model Mentor Moderate Narrate Normalize Observe Organize Parse Persuade "
    "Predict Profile Prototype Question Rank Reframe Rehearse Reorder Research Resolve Restructure Sketch "
    "Storyboard Structure Synthesize Tune Unblock Upgrade Verify Warn Wrap Coach Curate Deduplicate Define "
    "Deploy Detect Archive Assess Assign Calibrate Cite Clarify Cluster Compose Configure Critique Customize "
    "Dissect Edit Emulate Enrich Fact-check Fix Grade Highlight Humanize Illustrate Index Infer Inspect "
    "Introduce Label Lint Merge Mock Monitor Name Obfuscate Package Pair Plot Port Price Profile Quote Recap "
    "Recommend Redact Refine Remind Render Replace Report Retell Roleplay Scaffold Scan Scope Segment Sell");

const QStringList kAdjectives = words(
    "Concise Friendly Formal Detailed Technical Non-Technical Executive Weekly Monthly Quarterly Annual Daily "
    "Quick Deep Plain Persuasive Neutral Empathetic Strict Gentle Playful Academic Legal Medical Financial "
    "Secure Scalable Accessible Inclusive Minimal Verbose Structured Bilingual Multilingual Senior Junior "
    "Internal External Customer-Facing Cross-Functional High-Level Low-Level Step-by-Step Data-Driven "
    "Ultra-High-Resolution Real-Time Long-Form Short-Form End-to-End Open-Source Zero-Shot Few-Shot");

const QStringList kNouns = words(
    "email letter report summary article post thread notes agenda plan roadmap proposal brief memo "
    "newsletter press-release changelog README docstring function class module test suite query schema "
    "migration endpoint API contract invoice budget forecast pitch deck slide outline essay story poem "
    "lyrics script screenplay dialogue tutorial lesson quiz rubric syllabus curriculum résumé cover-letter "
    "bio profile listing description tagline slogan headline caption tweet review feedback complaint "
    "apology refund policy guideline checklist playbook runbook incident postmortem retrospective "
    "standup interview questionnaire survey persona journey wireframe prototype spec requirement "
    "user-story epic ticket bug regression benchmark dashboard chart table spreadsheet formula regex "
    "prompt persona system-prompt chain workflow pipeline dataset label taxonomy glossary translation "
    "patient diagnosis prescription contract clause lease warranty recipe meal workout itinerary "
    "budget-plan cleanup upscaler image photo logo palette font layout landing-page onboarding");

const QStringList kAudiences = words(
    "executives engineers designers customers students teachers patients lawyers investors managers "
    "beginners experts children parents recruiters candidates developers marketers nurses doctors "
    "stakeholders partners vendors volunteers researchers reviewers");

const QStringList kDomains = words(
    "Marketing Sales Support Engineering Legal Finance HR Product Design Research Education Health "
    "DevOps Security Data Writing Coding SQL Python Rust TypeScript Kubernetes Docker Excel Notion Jira "
    "GitHub Linux Windows macOS iOS Android SEO UX UI QA ML LLM GPT");

// Titles in other languages and scripts, as a multilingual library holds them: a verb and an
// object of each language.
const QList<std::pair<QStringList, QStringList>> kForeign = {
    {words("Criar/Alterar Resumir Traduzir Revisar Escrever Corrigir"), words("tabela relatório e-mail contrato artigo código")},
    {words("Redactar Corregir Resumir Traducir Explicar Generar"), words("carta código informe correo artículo guion")},
    {words("Rédiger Résumer Traduire Corriger Expliquer Préparer"), words("réponse réunion lettre rapport code présentation")},
    {words("Zusammenfassung Übersetzung Überprüfung Entwurf Korrektur Erklärung"), words("Geschäftsbericht E-Mail Vertrag Code-Review Protokoll Angebot")},
    {words("Перевести Составить Исправить Написать Проверить Объяснить"), words("письмо план текст отчёт код договор")},
    {words("Ανάλυση Σύνοψη Μετάφραση Διόρθωση Γράψε Έλεγχος"), words("δεδομένων κειμένου επιστολής κώδικα αναφοράς συμβολαίου")},
    {words("日本語の 英語の 会議の 顧客への 技術的な 社内の"), words("メールを要約 議事録 翻訳 提案書 報告書 返信")},
    {words("代码 会议 客户 产品 技术 市场"), words("审查清单 纪要 邮件 说明 文档 报告")},
    {words("회의록 이메일 보고서 코드 계약서 제안서"), words("요약 작성 번역 검토 수정 정리")},
    {words("تلخيص ترجمة كتابة مراجعة تصحيح شرح"), words("المقال الرسالة التقرير العقد الكود البريد")},
    {words("כתיבת סיכום תרגום בדיקת עריכת הסבר"), words("מכתב דוח חוזה קוד מאמר מייל")},
    {words("Özet Çeviri Kontrol Taslak Düzelt Açıkla"), words("rapor e-posta sözleşme kod makale sunum")},
    {words("Napisz Popraw Przetłumacz Streść Sprawdź Wyjaśnij"), words("post raport umowę kod artykuł e-mail")},
    {words("Scrivi Riassumi Traduci Correggi Spiega Prepara"), words("descrizione relazione contratto codice articolo email")},
};

// The head of the content vocabulary: words every prompt uses.
const QStringList kCommon = words(
    "the a an and or of to in for with on by as is are be this that it you your we our they their "
    "please should must can will would could may might not no yes if then when while before after "
    "each every all any some more most less few many one two three first second next last new old "
    "write rewrite use keep make give take find list show explain describe include avoid add remove "
    "text below above following input output answer question example examples format style tone voice "
    "clear short long simple detailed brief formal friendly professional casual concise specific "
    "user reader audience customer team project task goal context role assistant model prompt "
    "step steps section sections paragraph paragraphs sentence sentences word words bullet points "
    "code function test data table file name value values number date time summary report email "
    "draft version review feedback change changes issue issues error errors result results "
    "important note notes always never only also just like such other same different");

// Syllables for the long tail: rare words, names and jargon that make each prompt distinctive.
const QStringList kOnsets = words("b c d f g h j k l m n p r s t v w z br cr dr fr gr pr tr bl cl fl gl pl sl st sp sk ch sh th qu");
// Plain vowels are listed twice, so each of a, e, i and o is drawn with chance 2/13 and each
// diphthong with 1/13.
const QStringList kVowels = words("a e i o u a e i o ai ea ou io");
const QStringList kCodas = words("n r l s t m nd nt rt st ck x ll ss ng");

// Makes 2 to 4 syllables, each an onset and a vowel. A coda always follows the last syllable and
// follows an earlier one with chance 1 in 4. For example, two syllables "br"+"ai" and "t"+"o"+"nd"
// give "braitond".
QString pseudoWord(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> syllables(2, 4);
    auto pick = [&](const QStringList &list) { return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(rng)]; };
    QString word;
    const int n = syllables(rng);
    for (int i = 0; i < n; ++i) {
        word += pick(kOnsets) + pick(kVowels);
        if (i == n - 1 || std::uniform_int_distribution<int>(0, 3)(rng) == 0)
            word += pick(kCodas);
    }
    return word;
}

class Generator {
public:
    // The order of steps fixes the corpus: 9,000 tail words and then 400 product names are drawn
    // from m_rng before any title or content.
    Generator(quint32 seed) : m_rng(seed)
    {
        // A Zipf-like tail of rare words: a few shared by many prompts, most by one or two.
        for (int i = 0; i < 9000; ++i)
            m_tail.append(pseudoWord(m_rng));
        for (int i = 0; i < 400; ++i)
            m_products.append(capitalised(pseudoWord(m_rng)));
        // Cumulative weights 1/(i+10): the first tail word weighs 0.1 and the last about 1/9009, a
        // ratio of roughly 900 to 1. tailWord searches this running total.
        double total = 0.0;
        for (qsizetype i = 0; i < m_tail.size(); ++i) {
            total += 1.0 / (double(i) + 10.0);
            m_tailCumulative.push_back(total);
        }
    }

    QString title()
    {
        // Title templates by percent: 0–6 foreign (7%), 7–29 verb, noun, "for" or "to" and an
        // audience (23%), 30–44 adjective and two nouns (15%), 45–54 two domains and two nouns
        // (10%), 55–62 quoted phrase (8%), 63–74 "Domain: verb…" (12%), 75–84 product and domain
        // (10%), 85–99 the rest (15%).
        const int kind = percent();
        if (kind < 7) {
            // One language is chosen, and its verb list and object list are then used together, so
            // a title never mixes languages.
            const auto &[verbs, objects] = kForeign[std::uniform_int_distribution<qsizetype>(0, kForeign.size() - 1)(m_rng)];
            // Spacing is decided from the chosen list's first verb only: if it begins with code
            // point 0x65E5 or any code point at or above 0x3000, the verb and object are joined
            // with no space.
            const bool spaced = !verbs.first().startsWith(QChar(0x65E5)) && verbs.first().at(0).unicode() < 0x3000;
            return pick(verbs) + (spaced ? QStringLiteral(" ") : QString()) + pick(objects)
                   + (percent() < 50 ? QStringLiteral(" ") + pick(objects) : QString());
        }
        if (kind < 30)
            return pick(kVerbs) + ' ' + lowerFirst(pick(kNouns)) + ' ' + (percent() < 50 ? "for " : "to ")
                   + pick(kAudiences);
        if (kind < 45)
            return pick(kAdjectives) + ' ' + lowerFirst(pick(kNouns)) + ' ' + lowerFirst(pick(kNouns));
        if (kind < 55)
            return pick(kDomains) + '/' + pick(kDomains) + ' ' + lowerFirst(pick(kNouns)) + ' ' + lowerFirst(pick(kNouns));
        if (kind < 63)
            return '"' + pick(kVerbs) + ' ' + pick(kCommon) + ' ' + lowerFirst(pick(kNouns)) + "\" " + lowerFirst(pick(kNouns));
        if (kind < 75)
            return pick(kDomains) + ": " + pick(kVerbs) + ' ' + (percent() < 50 ? pick(kAdjectives).toLower() + ' ' : QString())
                   + lowerFirst(pick(kNouns));
        if (kind < 85)
            return pick(m_products) + ' ' + lowerFirst(pick(kNouns)) + " (" + pick(kDomains) + ')';
        return pick(kAdjectives) + ' ' + capitalised(pick(kNouns)) + ' ' + capitalised(pick(kNouns)) + " – "
               + pick(kVerbs) + ' ' + pick(kAudiences);
    }

    QString content(const CorpusShape &shape)
    {
        // Log-normal lengths: median about 1,500, mean about 2,600, up to the maximum.
        std::lognormal_distribution<double> lengths(std::log(1500.0), 1.05);
        // The draw is clamped to the shape's bounds, so shape.minContent and shape.maxContent cap
        // each content's length.
        const int length = std::clamp(int(lengths(m_rng)), shape.minContent, shape.maxContent);
        QString text;
        text.reserve(length + 200);
        // The opening line is counted toward the length, so a short target can end inside it after
        // truncation.
        text += QStringLiteral("You are ") + pick(kCommon) + ' ' + pick(kAdjectives).toLower() + ' ' + pick(kAudiences)
                + " assistant.\n\n";
        // Chunks are appended until the text reaches at least the target length. The truncate
        // below then cuts it to exactly that length, often mid-word.
        while (text.size() < length) {
            const int p = percent();
            // Chunk kinds by percent: 0–5 heading (6%), 6–15 bullet (10%), 16–18 {{placeholder}}
            // (3%), 19–20 quoted sentence (2%), 21 backticked call of two tail words (1%),
            // otherwise a sentence (78%). A sentence starts a new paragraph with chance 15%.
            if (p < 6)
                text += "\n## " + pick(kVerbs) + ' ' + lowerFirst(pick(kNouns)) + "\n\n";
            else if (p < 16)
                text += "- " + sentence(6) + '\n';
            else if (p < 19)
                text += "{{" + lowerFirst(pick(kNouns)) + "}} ";
            else if (p < 21)
                text += '"' + sentence(4) + "\" ";
            else if (p < 22)
                text += "`" + pick(m_tail) + '_' + pick(m_tail) + "()` ";
            else
                text += sentence(14) + (percent() < 15 ? "\n\n" : " ");
        }
        text.truncate(length);
        return text;
    }

private:
    // Returns 0 to 99 inclusive, so "percent() < k" holds with chance k%.
    int percent() { return std::uniform_int_distribution<int>(0, 99)(m_rng); }
    // Draws uniformly over the list's indices and needs a non-empty list.
    QString pick(const QStringList &list) { return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(m_rng)]; }
    static QString capitalised(QString word)
    {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
        return word;
    }
    static QString lowerFirst(QString word)
    {
        // The first letter stays as it is when the second character is upper case, so "README" and
        // "API" keep their form while "Python" becomes "python". Single-letter words are always
        // lowered.
        if (!word.isEmpty() && !(word.size() > 1 && word[1].isUpper()))
            word[0] = word[0].toLower();
        return word;
    }
    QString tailWord()
    {
        // A uniform draw over the total weight, located by lower_bound in the running sums, picks
        // index i with probability proportional to 1/(i+10). The min keeps the index in range if
        // the search returns the end.
        const double at = std::uniform_real_distribution<double>(0.0, m_tailCumulative.back())(m_rng);
        const auto it = std::lower_bound(m_tailCumulative.begin(), m_tailCumulative.end(), at);
        return m_tail[std::min<qsizetype>(it - m_tailCumulative.begin(), m_tail.size() - 1)];
    }
    QString word()
    {
        // Word sources by percent: 0–61 common (62%), 62–71 noun (10%), 72–76 verb (5%), 77–79
        // adjective (3%), 80–81 audience (2%), 82 product (1%), 83–99 tail (17%).
        const int p = percent();
        if (p < 62)
            return pick(kCommon);
        if (p < 72)
            return lowerFirst(pick(kNouns));
        if (p < 77)
            return pick(kVerbs).toLower();
        if (p < 80)
            return pick(kAdjectives).toLower();
        if (p < 82)
            return pick(kAudiences);
        if (p < 83)
            return pick(m_products);
        return tailWord();
    }
    QString sentence(int meanWords)
    {
        // Word count is normal with mean meanWords and standard deviation meanWords/3, truncated
        // to int with a floor of 3. For sentence(6) the deviation is 2, so a draw of 1.7 gives 3
        // words.
        const int n = std::max(3, int(std::normal_distribution<double>(meanWords, meanWords / 3.0)(m_rng)));
        QString s = capitalised(word());
        // Each gap after the first word is a comma with chance 6%. The sentence always ends with a
        // full stop.
        for (int i = 1; i < n; ++i)
            s += (percent() < 6 ? QStringLiteral(", ") : QStringLiteral(" ")) + word();
        return s + '.';
    }

    // The only random source: every distribution in the generator draws from it.
    std::mt19937 m_rng;
    // Tail pseudo-words in the same order as m_tailCumulative. Both are filled once by the
    // constructor and never change afterwards.
    QStringList m_tail;
    QStringList m_products;
    std::vector<double> m_tailCumulative;
};

} // namespace

QList<Prompt> generateCorpus(const CorpusShape &shape, const QDateTime &now)
{
    Generator generator(shape.seed);
    // Drops the milliseconds so that every prompt's three timestamps are the same whole second.
    const QDateTime used = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch());
    QList<Prompt> prompts;
    prompts.reserve(shape.prompts);
    for (int i = 0; i < shape.prompts; ++i) {
        const QString title = generator.title();
        // Ids run from 1 to shape.prompts in generation order. Each prompt's title is drawn before
        // its content, which keeps the random sequence fixed.
        prompts.append(Prompt(i + 1, title, generator.content(shape), used, used, used, 0, std::nullopt));
    }
    return prompts;
}

} // namespace corvane::bench
