#pragma once

#include <QByteArray>
#include <QString>

namespace corvane::auth {

// "&" "<" ">" and the double quote, in that order, as HTML entities.
QString escapeHtml(const QString &text);

// The pages the browser shows after the sign-in callback: complete UTF-8 documents.
QByteArray successPage();
QByteArray errorPage(const QString &message);

// PKCE: `length` characters drawn by the system's secure generator from A-Z a-z 0-9 - . _ ~.
QString randomString(int length);
// base64url (no padding) of the SHA-256 of the verifier's UTF-8 bytes.
QString codeChallenge(const QString &verifier);

} // namespace corvane::auth
