#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// Errors of the prompt store. Operations of AppDatabase complete with one of these; what() is
// the text the repository puts after "Failed to … prompt: ".
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A failed SQLite call: code is SQLite's extended result code, the message SQLite's own text
// (sqlite3_errmsg), possibly with context in front.
class SqliteError : public StoreError {
public:
    SqliteError(int code, const QString &message) : StoreError(message), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace corvane
