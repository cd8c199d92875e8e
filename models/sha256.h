#pragma once

#include <QString>

#include <memory>

struct evp_md_ctx_st;
class QCryptographicHash;

namespace corvane {

// Incremental SHA-256 over OpenSSL's libcrypto (which uses the CPU's SHA extensions where there
// are any: about twelve times the speed of Qt's own SHA-256 on multi-gigabyte model files).
// libcrypto is loaded on the first byte hashed, not with the program: nothing before a download
// or a model check needs it. Where it cannot be loaded, Qt's SHA-256 gives the same digests,
// only slower. Not copyable; one thread at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const char *data, qint64 length);
    // How many bytes went in since the last reset.
    qint64 length() const { return m_length; }
    // Lower-case hex of everything fed since the last reset; starts over afterwards.
    QString finishHex();
    void reset();

    // Whether digests come from libcrypto (loading it if that has not been tried yet).
    static bool usesLibcrypto();

private:
    void begin();

    evp_md_ctx_st *m_context = nullptr;
    std::unique_ptr<QCryptographicHash> m_fallback;
    qint64 m_length = 0;
};

// Feeds bytes [hasher.length(), end) of the file at `path` into `hasher`, streaming. Throws
// std::runtime_error when the file cannot be read that far. Blocking: call it on a worker.
void hashFileRange(Sha256 &hasher, const QString &path, qint64 end);

// Lower-case hex SHA-256 of a whole file, streamed. Throws std::runtime_error. Blocking.
QString sha256OfFile(const QString &path);

} // namespace corvane
