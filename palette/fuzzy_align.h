#pragma once

// The alignment behind FuzzySearch and the prompt index. Internal to the palette library:
// callers outside it use FuzzySearch.
//
// A query matches a text when its units occur in the text in order; a space in the query
// stands for any one word-boundary unit of the text (so "ult hig" finds "Ultra-High"), and
// every other unit for itself. Each matched unit earns a bonus:
//   1, or 1 + (run + 1) × 0.5 when it directly follows the previous match (run: how many
//      matches in a row came before it; a first match at index 0 counts as following one);
//      a query space ends the run: it earns 1 and the unit after it starts a new run, so the
//      words of a query are scored each on its own;
//   + 2 at the start of the text or right after a boundary unit;
//   + 1 for each letter after the first of a query word (the query split at its spaces) whose
//      letters all match in a row from a word start (the word's prefix as typed);
//   + (3 − i) × 0.5 at the text's first three indexes i.
// Among all the ways the query can be placed, the one with the largest bonus sum counts, so a
// later word start is found even when an earlier letter would also do ("pnt" in "Patient,
// Non-Technical" takes the three word starts).
//
// Texts are the lower-cased forms: one byte per unit when every unit fits (most prompts), else
// UTF-16 units. The query is lower-cased UTF-16. Every bonus is a multiple of 0.5, so sums are
// exact whatever the order of additions.

#include <QtGlobal>

#include <vector>

namespace corvane::fuzzy {

inline constexpr double kMatchBonus = 1.0;
inline constexpr double kRunStep = 0.5;
inline constexpr double kBoundaryBonus = 2.0;
// A query word typed as the beginning of a word of the text ("transl" for "Translate") earns
// half the boundary bonus again for each of its letters after the first: more than the same
// letters picked from the starts of several words.
inline constexpr double kPrefixBonus = kBoundaryBonus / 2;
inline constexpr int kLeadingPositions = 3;
inline constexpr double kLeadingStep = 0.5;
// Titles: each unit the text is longer than the query damps the score by this fraction.
inline constexpr double kLengthDamping = 0.01;
// Contents: a match is looked for in windows that begin at a word start and span at most the
// query's length plus this many units, so that letters strewn over a long text do not count.
inline constexpr qsizetype kWindowSlack = 8;
// A content match weighs this much of an equal title match: a title that matches as well as a
// content stays ahead of it, and a window that happens to hold a two-word query's letters
// stays behind the title the words were taken from.
inline constexpr double kContentWeight = 0.6;

// Space, "-", "_", ".", "/" and nothing else (no tab, no case transition).
constexpr bool isBoundaryUnit(char16_t c)
{
    return c == u' ' || c == u'-' || c == u'_' || c == u'.' || c == u'/';
}

// A query space stands for any boundary unit.
constexpr bool unitMatches(char16_t textUnit, char16_t queryUnit)
{
    return queryUnit == u' ' ? isBoundaryUnit(textUnit) : textUnit == queryUnit;
}

// Letters and digits (Unicode), which continue a word.
bool isWordUnit(char16_t c);

// Stand-ins for units above 0xFF in a narrow copy of a wide text: one for units that continue a
// word, one for the others. A lower-cased text never holds the first (an upper-case letter);
// a query that holds either must search the wide units instead (queryFitsStandIns).
inline constexpr unsigned char kWideWordStandIn = 0xC0;
inline constexpr unsigned char kWideOtherStandIn = 0x01;
// Scripts written without spaces between words (CJK ideographs, kana, hangul): each unit may
// begin a content match.
constexpr bool isUnspacedScript(char16_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)
        || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Which of 64 classes a unit falls in: a–z and 0–9 each have their own, every other unit shares
// one of the remaining 28. A text's summary of the classes it holds (and of those that start a
// word) lets a whole text be passed over when a query unit cannot occur in it at all.
constexpr int unitClass(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    if (c >= u'0' && c <= u'9')
        return 26 + (c - u'0');
    return 36 + c % 28;
}

constexpr quint64 unitBit(char16_t c)
{
    return quint64(1) << unitClass(c);
}

// The classes of all units of a lower-cased text, and of the units where a content window may
// begin (see contentSum).
struct UnitMasks {
    quint64 held = 0;
    quint64 wordStarts = 0;
    // Word starts from index kLeadingPositions on, and those of them right after a boundary
    // unit: with the leading units they give a one-letter query's content score unread.
    quint64 laterWordStarts = 0;
    quint64 laterBoundaryStarts = 0;
};
UnitMasks unitMasks(const unsigned char *text, qsizetype size);
UnitMasks unitMasks(const char16_t *text, qsizetype size);

// The scores of one query, prepared once per keystroke.
struct Query {
    const char16_t *units = nullptr; // lower-cased
    qsizetype size = 0;              // lower-cased units
    qsizetype typedSize = 0;         // units as typed (what scores are divided by)
    // The largest sum any placement can reach in a content window that starts at index 3 or
    // later; a content that reaches it need not be searched further.
    double windowBound = 0.0;
    // The largest sum any placement can reach anywhere.
    double anyBound = 0.0;
    // A query of three or more units, none of them a boundary or a space: one word. Placed in a
    // row from a word start at index 3 or later it sums to rowSum after a boundary unit and to
    // rowSum − boundary and prefix bonuses after any other unit (see inRowSum). Where that is
    // what no placement there can beat (windowBound, or a window's ceiling) it is the exact best
    // sum, and the alignment is not needed: typed words ("pyth", "write") mostly sit so.
    bool oneWord = false;
    double rowSum = 0.0;
    // The classes of the query's units other than spaces (each must be held by a matching
    // text), and the class of its first unit when a content window must begin with it at a word
    // start (0 when the first unit is a space, which stands for several units).
    quint64 needed = 0;
    quint64 firstStart = 0;

    // Every unit is narrow and none is a stand-in: narrow stand-ins of wide texts score as the
    // texts themselves.
    bool fitsStandIns = true;

    Query() = default;
    Query(const char16_t *lowered, qsizetype loweredSize, qsizetype typed);
};

// The best bonus sum of the query placed anywhere in the text, or a negative value when it
// does not match.
double titleSum(const unsigned char *text, qsizetype size, const Query &query);
double titleSum(const char16_t *text, qsizetype size, const Query &query);

// The best bonus sum of the query placed in one window of the content: the first unit at a
// word start (the content's start, after a unit that is not a letter or digit, or a unit of an
// unspaced script), the last at most query size + kWindowSlack − 1 units further. Negative when
// no window matches. leadingOnly: the caller needs only windows that start in the first three
// units (the others cannot beat what it has), so the search stops at the first later start.
double contentSum(const unsigned char *text, qsizetype size, const Query &query, bool leadingOnly = false);
double contentSum(const char16_t *text, qsizetype size, const Query &query, bool leadingOnly = false);

// Where a query fitted in a content: the ascending window starts at which its units occur in
// order within the window. A query that extends it fits only at some of these starts (its
// window holds one of the shorter query), so the next keystroke visits them instead of
// scanning the content again.
//
// Each start may come with a copy of its window (kWindowCopyBytes a start: three bytes of
// padding, the unit before the start, then kWindowCopyUnits units from the start, zeros past
// the content's end), made from narrow units. The next keystroke then reads the copies, one
// after the other, instead of a cache line at a random place of the contents for every start.
inline constexpr qsizetype kWindowCopyUnits = 28;
inline constexpr qsizetype kWindowCopyBytes = kWindowCopyUnits + 4;
struct WindowStarts {
    const quint32 *data = nullptr;
    qsizetype size = 0;
    const unsigned char *copies = nullptr; // size × kWindowCopyBytes, or none
};

// The word starts of a narrow content whose unit has its own class (a–z, 0–9), grouped by that
// unit, made with the lower-cased copy: a query's first pass over a content reads the starts of
// its first unit from here instead of scanning the whole content for them (most of a second
// letter's or a pasted query's time). Layout: for each class present in `classes`, in class
// order, the end of its run in the stream as 16 bits (little-endian, unaligned); then the
// stream: per class the ascending starts as gaps from the previous one (the first from −1),
// seven bits a byte, low bits first, the top bit set on every byte but a gap's last.
struct WordStartIndex {
    const unsigned char *data = nullptr; // none: the content is scanned
    quint64 classes = 0;                 // bits 0–35: the classes with a word start
};
inline constexpr quint64 kOwnClasses = (quint64(1) << 36) - 1;
// Appends the index of a narrow text to `out`; false (and nothing appended) when the text has
// no such word start or its stream would outgrow 16-bit ends. classes: its classes with a
// word start (what unitMasks gives as wordStarts & kOwnClasses).
bool appendWordStartIndex(const unsigned char *text, qsizetype size, std::vector<unsigned char> &out,
                          quint64 &classes);

// The same sum, appending every start at which the query fits to `fitting` (all of them, even
// past the point where the sum is settled) and, when `copies` is set, their windows' copies.
// known: when set, only these starts are visited. floor: a content score the caller already
// has (its title's); windows from index 3 on that cannot score above it are not aligned, so
// the sum returned may be lower than the content's own, but only where the floor beats it.
// starts: the content's word-start index, if it has one (used when nothing is known).
double contentSum(const unsigned char *text, qsizetype size, const Query &query, bool leadingOnly, double floor,
                  const WindowStarts *known, std::vector<quint32> &fitting, std::vector<unsigned char> *copies,
                  const WordStartIndex *starts = nullptr);
double contentSum(const char16_t *text, qsizetype size, const Query &query, bool leadingOnly, double floor,
                  const WindowStarts *known, std::vector<quint32> &fitting);
// Appends the window copies of these starts of a narrow text.
void appendWindowCopies(const unsigned char *text, qsizetype size, const quint32 *starts, qsizetype count,
                        std::vector<unsigned char> &copies);

// A one-unit query whose class is its own (a–z, 0–9): its best content window is a single
// unit, scored by where the unit starts a word; the masks tell that for every index past the
// leading ones, so only those are read (lead: the first min(size, kLeadingPositions) narrow
// units). Exact: the same sum as contentSum.
constexpr bool hasOwnClass(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}
double singleUnitContentSum(const unsigned char *lead, qsizetype size, const UnitMasks &masks, char16_t c);

// Whether a text with these masks can match at all (a title) or hold a content window.
inline bool mayHold(quint64 held, const Query &query)
{
    return (held & query.needed) == query.needed;
}
inline bool mayHoldWindow(const UnitMasks &masks, const Query &query)
{
    return mayHold(masks.held, query) && (masks.wordStarts & query.firstStart) == query.firstStart;
}

// The divisor that damps a title of originalTextSize units matched by a query of
// originalQuerySize units (both counted before lower-casing).
inline double damping(qsizetype originalTextSize, qsizetype originalQuerySize)
{
    return double(originalTextSize - originalQuerySize) * kLengthDamping + 1.0;
}

inline double titleScore(double sum, qsizetype originalQuerySize, qsizetype originalTextSize)
{
    return sum / double(originalQuerySize) / damping(originalTextSize, originalQuerySize);
}

inline double contentScore(double sum, qsizetype originalQuerySize)
{
    return sum / double(originalQuerySize) * kContentWeight;
}

} // namespace corvane::fuzzy
