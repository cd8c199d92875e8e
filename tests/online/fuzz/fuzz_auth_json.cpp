// The account service's token and profile answers come from the network: any bytes give an
// answer or none, never a crash; what is accepted keeps its values whole.
#include "online/auth_service.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto answer = corvane::AuthService::readTokenAnswer(body)) {
        if (!answer->tokens.expiresAt.isValid())
            std::abort();
        // The expiry is stored as ISO 8601 text and read back from there.
        const QString stored = answer->tokens.expiresAt.toString(Qt::ISODateWithMs);
        if (QDateTime::fromString(stored, Qt::ISODateWithMs) != answer->tokens.expiresAt)
            std::abort();
        // The user object is cached as it came and read again at the next start.
        const auto cached = corvane::AuthService::readProfile(answer->userJson.toUtf8());
        if (!cached || !(*cached == answer->user))
            std::abort();
    }
    if (const auto profile = corvane::AuthService::readProfile(body))
        (void)profile->email.size();
    return 0;
}
