// The catalogue is read from an address that development points at other servers, so its parser
// sees outside text: any bytes must give a catalogue or one of the two documented errors.
#include "models/model_catalog.h"

#include <QByteArray>

#include <cstddef>
#include <cstdlib>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const corvane::ModelCatalog catalog =
            corvane::ModelCatalog::fromJsonText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        // An accepted id names a file and an accepted digest is compared with a computed one:
        // neither may carry anything beyond its rule's characters.
        for (const auto &entry : catalog.entries()) {
            for (const QChar c : entry.id) {
                if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('-')
                      || c == QLatin1Char('_')))
                    std::abort();
            }
            if (entry.sha256.size() != 64)
                std::abort();
        }
    } catch (const corvane::CatalogFormatException &) {
    } catch (const corvane::CatalogTypeError &) {
    }
    return 0;
}
