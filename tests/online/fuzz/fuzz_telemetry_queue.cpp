// The stored queue and its claim are read back from a preferences file that other programs (and
// other versions) may have written: any text gives a list of objects or no claim.
#include "online/telemetry_catalogue.h"
#include "online/telemetry_service.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const auto &record : corvane::telemetry::decodeQueue(text))
        if (!record.is_object())
            std::abort();
    if (const auto claim = corvane::QueueClaim::tryParse(QString::fromUtf8(text))) {
        if (!claim->heartbeatAt.isValid())
            std::abort();
        // What is written back parses to the same claim (within the years a timestamp can spell).
        const int year = claim->heartbeatAt.date().year();
        const auto again = corvane::QueueClaim::tryParse(claim->toJson());
        if (year >= 1 && year <= 9999 && (!again || again->sessionId != claim->sessionId))
            std::abort();
    }
    return 0;
}
