#pragma once

#include <QString>
#include <QStringList>

// Which of the five supported languages a prompt is written in, and the opening words of a role
// sentence in each. Pure functions.
namespace corvane {

// The language codes in their fixed order: en, pt, es, fr, de.
const QStringList &supportedLanguages();

// "You are ", "Você é ", "Eres ", "Tu es ", "Du bist " for the codes above.
QString roleOpener(const QString &languageCode);

// The languages of the prompt, best first in the fixed order: judged on the first line, then on
// the whole prompt, else ["en"].
QStringList detectLanguages(const QString &prompt);

// The languages whose word lists and hint characters score highest for the text; empty when
// nothing scores.
QStringList scoreLanguages(const QString &text);

// The role openers of the prompt's languages, in the order detectLanguages gives them.
QStringList roleOpenersFor(const QString &prompt);

} // namespace corvane
