#pragma once

#include <QString>

struct evp_md_ctx_st;

namespace corvane {

// Incremental SHA-256 over OpenSSL's libcrypto (which uses the CPU's SHA extensions where there
// are any). Not copyable; one thread at a time.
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

private:
    evp_md_ctx_st *m_context;
    qint64 m_length = 0;
};

// Feeds bytes [hasher.length(), end) of the file at `path` into `hasher`, streaming. Throws
// std::runtime_error when the file cannot be read that far. Blocking: call it on a worker.
void hashFileRange(Sha256 &hasher, const QString &path, qint64 end);

// Lower-case hex SHA-256 of a whole file, streamed. Throws std::runtime_error. Blocking.
QString sha256OfFile(const QString &path);

} // namespace corvane
