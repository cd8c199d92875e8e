#pragma once

// A prompt library of the kind people keep, generated (deterministic for a seed) for the
// relevance benchmark: titles as people name prompts (a verb and its object, hyphenated and
// slashed compounds, quoted phrases, a colon, product names, other languages and scripts) and
// contents of real length (200 to 20,000 characters, a long tail like real collections) made of
// instructions, headings, lists, placeholders and a long tail of rare words.

#include "library/prompt.h"

#include <QDateTime>
#include <QList>

namespace corvane::bench {

struct CorpusShape {
    int prompts = 1600;
    int minContent = 200;
    int maxContent = 20000;
    quint32 seed = 17;
};

// Every prompt unused (usage count 0) and last used at `now`, so that only the match ranks.
QList<Prompt> generateCorpus(const CorpusShape &shape, const QDateTime &now);

} // namespace corvane::bench
