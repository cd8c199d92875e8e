/*
 * Computes SHA-256 incrementally, preferring libcrypto loaded at run time through dlopen and
 * falling back to QCryptographicHash when the library or any of its six needed entry points is
 * missing. libcrypto() settles that choice once for the process. Each Sha256 creates its digest
 * state lazily in begin(), on the first non-empty update or on finishHex. m_length counts the
 * bytes fed since the last reset, which lets hashFileRange resume from where a hasher stopped.
 * Both file helpers read in 1 MiB chunks and throw std::runtime_error when a read fails.
 */
#include "models/sha256.h"

#include "core/log.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>

#include <dlfcn.h>

#include <stdexcept>
#include <vector>

namespace corvane {

namespace {
// 1 << 20 is 1048576 bytes per read.
constexpr qint64 readChunk = 1 << 20;

// The few entry points of libcrypto a digest needs, resolved once for the process. Their types
// come from OpenSSL's own declarations, so a mismatch is a compile error, not a crash.
struct Libcrypto {
    decltype(&EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) digestUpdate = nullptr;
    decltype(&EVP_DigestFinal_ex) finish = nullptr;
};

template <typename T>
bool resolve(void *handle, const char *name, T &into)
{
    // dlsym returns a data pointer; it is cast to the declared function type, and a null result
    // marks the symbol as missing.
    into = reinterpret_cast<T>(::dlsym(handle, name));
    return into != nullptr;
}

// Null when the library or one of its entry points is missing; then Qt's SHA-256 serves.
const Libcrypto *libcrypto()
{
    // Initialised once per process, and the language guarantees that for concurrent first calls
    // too. A failed load is kept as well, so it is never retried.
    static const Libcrypto *const loaded = []() -> const Libcrypto * {
        // RTLD_NOW binds every symbol at load time, and RTLD_LOCAL keeps libcrypto's symbols out
        // of other libraries' lookups.
        void *handle = ::dlopen(CORVANE_LIBCRYPTO_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            logLine(QStringLiteral("Model files: cannot load %1 (%2); hashing with the slower built-in SHA-256")
                        .arg(QLatin1String(CORVANE_LIBCRYPTO_SONAME), QString::fromLocal8Bit(::dlerror())));
            return nullptr;
        }
        // Static so that the returned pointer outlives the lambda.
        static Libcrypto functions;
        // The chain stops at the first missing symbol, and then the whole table is abandoned.
        const bool complete = resolve(handle, "EVP_MD_CTX_new", functions.contextNew)
            && resolve(handle, "EVP_MD_CTX_free", functions.contextFree)
            && resolve(handle, "EVP_sha256", functions.sha256)
            && resolve(handle, "EVP_DigestInit_ex", functions.init)
            && resolve(handle, "EVP_DigestUpdate", functions.digestUpdate)
            && resolve(handle, "EVP_DigestFinal_ex", functions.finish);
        if (!complete) {
            logLine(QStringLiteral("Model files: %1 lacks the SHA-256 entry points; hashing with the slower built-in SHA-256")
                        .arg(QLatin1String(CORVANE_LIBCRYPTO_SONAME)));
            return nullptr; // the library stays loaded: unloading what may be half-used is no saving
        }
        return &functions;
    }();
    return loaded;
}
} // namespace

Sha256::Sha256() = default;

Sha256::~Sha256()
{
    // m_context is made only when libcrypto() was non-null, and that result never changes, so this
    // dereference holds.
    if (m_context)
        libcrypto()->contextFree(m_context);
}

bool Sha256::usesLibcrypto()
{
    return libcrypto() != nullptr;
}

// Makes the digest state on first use, so an idle hasher (a download service that never
// downloads) never loads libcrypto.
void Sha256::begin()
{
    // A hasher picks its backend once; later calls keep it.
    if (m_context || m_fallback)
        return;
    if (const Libcrypto *crypto = libcrypto()) {
        m_context = crypto->contextNew();
        if (!m_context)
            throw std::bad_alloc();
        if (crypto->init(m_context, crypto->sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 initialisation failed");
    } else {
        m_fallback = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    }
}

void Sha256::reset()
{
    // A hasher that never began has no state to reinitialise; only its count is cleared.
    if (m_context) {
        const Libcrypto *crypto = libcrypto();
        if (crypto->init(m_context, crypto->sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 initialisation failed");
    } else if (m_fallback) {
        m_fallback->reset();
    }
    m_length = 0;
}

void Sha256::update(const char *data, qint64 length)
{
    // Empty input returns before begin(), so it neither loads libcrypto nor creates state.
    if (length <= 0)
        return;
    begin();
    if (m_context)
        libcrypto()->digestUpdate(m_context, data, static_cast<size_t>(length));
    else
        m_fallback->addData(QByteArrayView(data, length));
    m_length += length;
}

QString Sha256::finishHex()
{
    // Creates the state if needed, so a hasher fed nothing still yields the digest of empty input.
    begin();
    QByteArray digest;
    if (m_context) {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        libcrypto()->finish(m_context, bytes, &size);
        digest = QByteArray(reinterpret_cast<const char *>(bytes), int(size));
    } else {
        digest = m_fallback->result();
    }
    // Starts over so the same hasher can take another stream, with length() back to zero.
    reset();
    return QString::fromLatin1(digest.toHex());
}

void hashFileRange(Sha256 &hasher, const QString &path, qint64 end)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
    // Resumes where the hasher stopped, so its length must equal the count of this file's leading
    // bytes already fed. With length 3 MiB and end 5 MiB, two 1 MiB chunks are read; with end at
    // or below length, nothing is read.
    if (!file.seek(hasher.length()))
        throw std::runtime_error(("cannot seek in " + path).toStdString());
    std::vector<char> buffer(readChunk);
    while (hasher.length() < end) {
        const qint64 want = std::min<qint64>(readChunk, end - hasher.length());
        const qint64 got = file.read(buffer.data(), want);
        // End of file before `end` is treated as a failure, the same as a read error.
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
        // Here a zero read is the normal end of the file; only a negative result is an error.
        if (got < 0)
            throw std::runtime_error(("cannot read " + path + ": " + file.errorString()).toStdString());
        if (got == 0)
            break;
        hasher.update(buffer.data(), got);
    }
    return hasher.finishHex();
}

} // namespace corvane
