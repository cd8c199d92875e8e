#include "models/sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace corvane {

namespace {
constexpr qint64 readChunk = 1 << 20;
}

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::bad_alloc();
    reset();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::reset()
{
    if (EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 initialisation failed");
    m_length = 0;
}

void Sha256::update(const char *data, qint64 length)
{
    if (length <= 0)
        return;
    EVP_DigestUpdate(m_context, data, static_cast<size_t>(length));
    m_length += length;
}

QString Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_context, digest, &size);
    reset();
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex());
}

void hashFileRange(Sha256 &hasher, const QString &path, qint64 end)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    if (!file.seek(hasher.length()))
        throw std::runtime_error(("cannot seek in " + path).toStdString());
    std::vector<char> buffer(readChunk);
    while (hasher.length() < end) {
        const qint64 want = std::min<qint64>(readChunk, end - hasher.length());
        const qint64 got = file.read(buffer.data(), want);
        if (got <= 0)
            throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
        hasher.update(buffer.data(), got);
    }
}

QString sha256OfFile(const QString &path)
{
    Sha256 hasher;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    std::vector<char> buffer(readChunk);
    for (;;) {
        const qint64 got = file.read(buffer.data(), readChunk);
        if (got < 0)
            throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
        if (got == 0)
            break;
        hasher.update(buffer.data(), got);
    }
    return hasher.finishHex();
}

} // namespace corvane
