/*
 * Builds the two small HTML pages sent back to the browser after the sign-in redirect, and the
 * random strings and hashed challenge used for the browser round trip. Both pages go through one
 * template that fills a glyph, a heading and a line of text into its three placeholders and
 * returns UTF-8 bytes. Only the error page escapes its text, because its message is the only text
 * a caller passes in. randomString and codeChallenge stand alone: a verifier made by the first is
 * hashed by the second.
 */
#include "online/auth_pages.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace corvane::auth {

namespace {
// The three arguments are inserted as given, so callers must escape anything that is not fixed
// text. The multi-argument arg call replaces %1 to %3 in a single pass, so a % sequence inside one
// argument is not read as a placeholder by the next.
QByteArray page(const QString &glyph, const QString &heading, const QString &line)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Corvane</title>"
               "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
               "background:#0a0a0a;color:#e5e5e5;font-family:system-ui,-apple-system,\"Segoe UI\",sans-serif}"
               ".card{background:#171717;border:1px solid #262626;border-radius:16px;padding:40px 48px;"
               "text-align:center;max-width:420px}.glyph{font-size:48px;line-height:1}"
               "h1{font-size:20px;color:#fafafa;margin:16px 0 8px}p{font-size:14px;color:#a3a3a3;margin:0}"
               "</style></head><body><div class=\"card\"><div class=\"glyph\">%1</div><h1>%2</h1><p>%3</p>"
               "</div></body></html>\n")
        .arg(glyph, heading, line)
        .toUtf8();
}
} // namespace

QString escapeHtml(const QString &text)
{
    QString escaped = text;
    // The ampersand must be replaced first. Done later, it would turn the & of an already written
    // &lt; into &amp;lt;. With this order a<b becomes a&lt;b.
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

QByteArray successPage()
{
    return page(QStringLiteral(u"\u2713"), QStringLiteral("Signed in successfully"),
                QStringLiteral("You can close this tab and return to Corvane."));
}

QByteArray errorPage(const QString &message)
{
    // The message is the only caller-supplied text on either page, so only it is escaped before it
    // reaches the template.
    return page(QStringLiteral(u"\u2717"), QStringLiteral("Something went wrong"), escapeHtml(message));
}

QString randomString(int length)
{
    // The alphabet has 26 + 26 + 10 + 4 = 66 characters. bounded(66) returns an index from 0 to
    // 65, and each character is equally likely.
    static const QLatin1String alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    QString text;
    text.reserve(length);
    // The system generator is used rather than a seeded one, so the output is meant to be
    // unpredictable.
    QRandomGenerator *secure = QRandomGenerator::system();
    for (int i = 0; i < length; ++i)
        text.append(alphabet[int(secure->bounded(quint32(alphabet.size())))]);
    return text;
}

QString codeChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    // The equals padding is stripped, so a 32-byte SHA-256 digest always gives 43 characters.
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace corvane::auth
