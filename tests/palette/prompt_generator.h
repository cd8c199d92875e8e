#pragma once

// Generated libraries for the ranking tests and the search benchmark: titles of a few words,
// contents of a chosen length mix, a realistic word mix with some non-ASCII (accents, curly
// quotes, dashes, Cyrillic, Greek, CJK, right-to-left scripts, emoji), folders, usage counts
// and last uses. Deterministic for a seed.

#include "library/folder.h"
#include "library/prompt.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace corvane::testing {

struct LibraryShape {
    int prompts = 1000;
    int minTitleWords = 3;
    int maxTitleWords = 10;
    // Content length in UTF-16 units: from minContent to maxContent, either uniform or skewed
    // toward short texts with the given mean.
    int minContent = 50;
    int maxContent = 2000;
    int meanContent = 400;
    bool uniformContent = false;
    // Words drawn from the non-ASCII list, per thousand; the rest are plain English prompt words.
    int otherWordsPerMille = 10;
    // Folder ids 1..folders; about a quarter of the prompts stay unfiled.
    int folders = 8;
    quint32 seed = 1;
};

// Most recently used first, as the store delivers the list. Ids are 1..prompts.
QList<Prompt> generatePrompts(const LibraryShape &shape, const QDateTime &now);
QList<Folder> generateFolders(int count, const QDateTime &now);

// A query a person might type against this kind of library: words and fragments of the
// vocabulary, sometimes misspelt by a dropped letter.
QString sampleQuery(quint32 seed);

} // namespace corvane::testing
