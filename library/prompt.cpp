#include "library/prompt.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// A slice of `block` that shares its storage: the slice holds a reference of its own, so the
// block lives while any slice does. The byte after the slice must be '\0', as a QByteArray's
// data is terminated.
QByteArray sliceOf(QByteArray &block, qsizetype at, qsizetype size)
{
    QByteArray::DataPointer &whole = block.data_ptr();
    whole.d_ptr()->ref();
    return QByteArray(QByteArray::DataPointer(whole.d_ptr(), whole.data() + at, size));
}

// A block "title \0 content \0" of its own and the content's slice of it.
QByteArray textsOf(QByteArrayView title, QByteArrayView content)
{
    QByteArray block(title.size() + 1 + content.size(), Qt::Uninitialized);
    char *out = block.data();
    if (!title.isEmpty())
        std::memcpy(out, title.data(), size_t(title.size()));
    out[title.size()] = '\0';
    if (!content.isEmpty())
        std::memcpy(out + title.size() + 1, content.data(), size_t(content.size()));
    return sliceOf(block, title.size() + 1, content.size());
}

// How many bytes of a UTF-8 content a record that gives it up keeps (see Prompt::kPreviewUnits);
// the whole size when it is short enough to be kept as it is. Cuts only before a lead byte, so a
// character (and a surrogate pair) is never split.
qsizetype previewBytes(QByteArrayView content)
{
    constexpr qsizetype kMostUnits = 400;
    qsizetype counted = 0, units = 0;
    bool afterSpace = false;
    for (qsizetype at = 0; at < content.size(); ++at) {
        const auto byte = static_cast<unsigned char>(content[at]);
        if ((byte & 0xC0) == 0x80)
            continue; // continues the character before
        if (counted >= Prompt::kPreviewUnits || units >= kMostUnits)
            return at;
        const bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
        const qsizetype width = byte >= 0xF0 ? 2 : 1;
        units += width;
        if (!(space && afterSpace))
            counted += width;
        afterSpace = space;
    }
    return content.size();
}

// Where a released record's start lies: the block holds this right after the record's empty
// content and its '\0'. The distance is from the content's place to its group, a run of records'
// starts compressed together, further on in the same block (a quint32 of its compressed size,
// then qCompress's form); the offset and size are the start's place in the decompressed group.
struct StartPlace {
    quint32 toGroup;
    quint16 offset;
    quint16 size;
};

// A group holds the starts of this many records, and never more than this many bytes of them
// (a start is at most 1,200 bytes: 400 units of three), so places fit 16 bits. Smaller groups
// compress less well (the words a group shares are what it saves); larger ones cost a row more
// to decompress when it draws.
constexpr qsizetype kGroupRecords = 32;
constexpr qsizetype kGroupBytes = 16 * 1024;
// zlib's fastest level: a library's starts compress in a few milliseconds, at a ratio close to
// the default level's on these short texts.
constexpr int kGroupCompression = 1;

// The UTF-16 units a content yields from its first `units` (all when negative), decoding only the
// bytes they need.
QString leftOf(QByteArrayView utf8, qsizetype units)
{
    // A UTF-8 sequence of at most four bytes never yields more than two UTF-16 units, and one
    // of up to three bytes yields one: so `units` units never need more than 3 × units bytes.
    if (units < 0 || utf8.size() <= units)
        return QString::fromUtf8(utf8).left(units < 0 ? utf8.size() : units);
    return QString::fromUtf8(utf8.first(std::min(utf8.size(), 3 * units))).left(units);
}

} // namespace

Prompt::Prompt(qint64 id, const QString &title, const QString &content, QDateTime createdAt, QDateTime updatedAt,
               QDateTime lastUsedAt, qint64 usageCount, std::optional<qint64> folderId)
{
    const QByteArray titleUtf8 = title.toUtf8();
    m_content = textsOf(titleUtf8, content.toUtf8());
    m_titleSize = qint32(titleUtf8.size());
    setFields(id, std::move(createdAt), std::move(updatedAt), std::move(lastUsedAt), usageCount, folderId);
}

Prompt Prompt::fromUtf8Content(qint64 id, const QString &title, QByteArrayView contentUtf8, QDateTime createdAt,
                               QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                               std::optional<qint64> folderId)
{
    Prompt prompt;
    const QByteArray titleUtf8 = title.toUtf8();
    prompt.m_content = textsOf(titleUtf8, contentUtf8);
    prompt.m_titleSize = qint32(titleUtf8.size());
    prompt.setFields(id, std::move(createdAt), std::move(updatedAt), std::move(lastUsedAt), usageCount, folderId);
    return prompt;
}

void Prompt::setFields(qint64 id, QDateTime createdAt, QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                       std::optional<qint64> folderId)
{
    m_id = id;
    m_createdAt = std::move(createdAt);
    m_updatedAt = std::move(updatedAt);
    m_lastUsedAt = std::move(lastUsedAt);
    m_usageCount = usageCount;
    m_filed = folderId.has_value();
    m_folderId = folderId.value_or(0);
}

QString Prompt::content() const
{
    return QString::fromUtf8(heldContentUtf8());
}

QString Prompt::contentLeft(qsizetype units) const
{
    if (m_state == TextState::released)
        return leftOf(heldContentUtf8(), units);
    return leftOf(m_content, units);
}

QByteArray Prompt::heldContentUtf8() const
{
    if (m_state != TextState::released)
        return m_content;
    const char *at = m_content.constData();
    StartPlace place;
    std::memcpy(&place, at + 1, sizeof place);
    const char *group = at + place.toGroup;
    quint32 packed = 0;
    std::memcpy(&packed, group, sizeof packed);
    const QByteArray starts = qUncompress(reinterpret_cast<const uchar *>(group + sizeof packed), qsizetype(packed));
    return starts.mid(place.offset, place.size);
}

Prompt Prompt::copyWith(std::optional<QDateTime> updatedAt, std::optional<QDateTime> lastUsedAt,
                        std::optional<qint64> usageCount) const
{
    Prompt copy = *this;
    if (updatedAt)
        copy.m_updatedAt = *updatedAt;
    if (lastUsedAt)
        copy.m_lastUsedAt = *lastUsedAt;
    if (usageCount)
        copy.m_usageCount = *usageCount;
    return copy;
}

Prompt Prompt::withRecord(qint64 id, QDateTime createdAt, QDateTime updatedAt, QDateTime lastUsedAt,
                          qint64 usageCount, std::optional<qint64> folderId) const
{
    Prompt copy = *this;
    copy.setFields(id, std::move(createdAt), std::move(updatedAt), std::move(lastUsedAt), usageCount, folderId);
    return copy;
}

bool Prompt::operator==(const Prompt &other) const
{
    if (m_id != other.m_id || holdsContent() != other.holdsContent() || titleUtf8() != other.titleUtf8())
        return false;
    const bool sameContent = holdsContent() ? m_content == other.m_content
                                            : m_content.constData() == other.m_content.constData()
            || heldContentUtf8() == other.heldContentUtf8();
    return sameContent && m_createdAt == other.m_createdAt && m_updatedAt == other.m_updatedAt
        && m_lastUsedAt == other.m_lastUsedAt && m_usageCount == other.m_usageCount && folderId() == other.folderId();
}

nlohmann::ordered_json Prompt::toJson() const
{
    nlohmann::ordered_json json;
    json["id"] = m_id;
    json["title"] = std::string(titleUtf8().data(), size_t(titleUtf8().size()));
    json["content"] = heldContentUtf8().toStdString();
    json["createdAt"] = m_createdAt.toMSecsSinceEpoch();
    json["updatedAt"] = m_updatedAt.toMSecsSinceEpoch();
    json["lastUsedAt"] = m_lastUsedAt.toMSecsSinceEpoch();
    json["usageCount"] = m_usageCount;
    json["folderId"] = m_filed ? nlohmann::ordered_json(m_folderId) : nlohmann::ordered_json();
    return json;
}

QString Prompt::toString() const
{
    return QStringLiteral("Prompt(id: %1, title: %2, content: %3, createdAt: %4, updatedAt: %5, "
                          "lastUsedAt: %6, usageCount: %7, folderId: %8)")
        .arg(QString::number(m_id), title(), content(), recordDateTimeText(m_createdAt),
             recordDateTimeText(m_updatedAt), recordDateTimeText(m_lastUsedAt),
             QString::number(m_usageCount),
             m_filed ? QString::number(m_folderId) : QStringLiteral("null"));
}

size_t qHash(const Prompt &prompt, size_t seed) noexcept
{
    const std::optional<qint64> folder = prompt.folderId();
    return qHashMulti(seed, prompt.id(), prompt.titleUtf8(), prompt.contentUtf8(), prompt.createdAt(),
                      prompt.updatedAt(), prompt.lastUsedAt(), prompt.usageCount(),
                      folder.has_value(), folder.value_or(0));
}

void PromptBatch::reserve(qsizetype records)
{
    m_prompts.reserve(records);
    m_contents.reserve(size_t(records));
}

void PromptBatch::append(qint64 id, QByteArrayView titleUtf8, QByteArrayView contentUtf8, QDateTime createdAt,
                         QDateTime updatedAt, QDateTime lastUsedAt, qint64 usageCount,
                         std::optional<qint64> folderId)
{
    Prompt prompt;
    prompt.m_titleSize = qint32(titleUtf8.size());
    prompt.setFields(id, std::move(createdAt), std::move(updatedAt), std::move(lastUsedAt), usageCount, folderId);
    m_prompts.append(std::move(prompt));
    m_texts.append(titleUtf8).append('\0');
    m_contents.emplace_back(m_texts.size(), contentUtf8.size());
    m_texts.append(contentUtf8).append('\0');
}

QList<Prompt> PromptBatch::take()
{
    // The block grew by doubling; what it ends with is all it keeps.
    m_texts.squeeze();
    for (qsizetype i = 0; i < m_prompts.size(); ++i)
        m_prompts[i].m_content = sliceOf(m_texts, m_contents[size_t(i)].first, m_contents[size_t(i)].second);
    m_texts = QByteArray();
    m_contents = {};
    // Grown by doubling too: the list keeps what it holds and no more.
    m_prompts.squeeze();
    return std::exchange(m_prompts, {});
}

void Prompt::releaseContents(const QList<Prompt> &prompts)
{
    // What each fresh record keeps of its content: all of a short one; of a long one the start,
    // which goes into a group.
    std::vector<qsizetype> keeps;
    keeps.reserve(size_t(prompts.size()));
    qsizetype bytes = 0;
    bool releases = false;
    for (const Prompt &prompt : prompts) {
        if (prompt.m_state != TextState::fresh)
            continue;
        const qsizetype keep = previewBytes(prompt.m_content);
        const bool released = keep < prompt.m_content.size();
        releases = releases || released;
        keeps.push_back(keep);
        bytes += prompt.m_titleSize + 1 + (released ? 1 + qsizetype(sizeof(StartPlace)) : keep + 1);
    }
    // Nothing long enough to give up: the records stay where they are (a list of short prompts,
    // or one whose long contents went already).
    if (!releases)
        return;

    // The starts, group by group; each released record's group and place in it.
    struct Held {
        qsizetype group;
        quint16 offset;
        quint16 size;
    };
    std::vector<Held> held;
    std::vector<QByteArray> groups;
    QByteArray starts;
    qsizetype inGroup = 0;
    const auto closeGroup = [&] {
        if (inGroup == 0)
            return;
        groups.push_back(qCompress(starts, kGroupCompression));
        starts.clear();
        inGroup = 0;
    };
    {
        auto keep = keeps.cbegin();
        for (const Prompt &prompt : prompts) {
            if (prompt.m_state != TextState::fresh)
                continue;
            const qsizetype kept = *keep++;
            if (kept == prompt.m_content.size())
                continue;
            if (inGroup == kGroupRecords || starts.size() + kept > kGroupBytes)
                closeGroup();
            held.push_back({qsizetype(groups.size()), quint16(starts.size()), quint16(kept)});
            starts.append(prompt.m_content.constData(), kept);
            ++inGroup;
        }
        closeGroup();
    }
    std::vector<qsizetype> groupAt;
    groupAt.reserve(groups.size());
    qsizetype total = bytes;
    for (const QByteArray &group : groups) {
        groupAt.push_back(total);
        total += qsizetype(sizeof(quint32)) + group.size();
    }

    QByteArray block(total, Qt::Uninitialized);
    char *out = block.data();
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto packed = quint32(groups[g].size());
        std::memcpy(out + groupAt[g], &packed, sizeof packed);
        std::memcpy(out + groupAt[g] + sizeof packed, groups[g].constData(), size_t(packed));
    }
    // Each fresh record's content place and what it keeps there (none for a released one).
    std::vector<std::pair<qsizetype, qsizetype>> places;
    places.reserve(keeps.size());
    qsizetype at = 0;
    auto keep = keeps.cbegin();
    auto start = held.cbegin();
    for (const Prompt &prompt : prompts) {
        if (prompt.m_state != TextState::fresh)
            continue;
        const qsizetype kept = *keep++;
        const QByteArrayView title = prompt.titleUtf8();
        if (!title.isEmpty())
            std::memcpy(out + at, title.data(), size_t(title.size()));
        at += title.size();
        out[at++] = '\0';
        if (kept == prompt.m_content.size()) {
            if (kept > 0)
                std::memcpy(out + at, prompt.m_content.constData(), size_t(kept));
            places.emplace_back(at, kept);
            at += kept;
            out[at++] = '\0';
            continue;
        }
        places.emplace_back(at, -1);
        out[at] = '\0';
        const StartPlace place{quint32(groupAt[size_t(start->group)] - at), start->offset, start->size};
        std::memcpy(out + at + 1, &place, sizeof place);
        at += 1 + qsizetype(sizeof place);
        ++start;
    }
    // Every holder of the list shares these records: changing them in place is what frees the
    // reads' blocks (a copy of the list would leave the search index's and the rows' copies on
    // the old ones).
    auto place = places.cbegin();
    for (const Prompt &shared : prompts) {
        if (shared.m_state != TextState::fresh)
            continue;
        auto &prompt = const_cast<Prompt &>(shared);
        prompt.m_state = place->second < 0 ? TextState::released : TextState::kept;
        prompt.m_content = sliceOf(block, place->first, std::max<qsizetype>(place->second, 0));
        ++place;
    }
}

QString recordDateTimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace corvane
