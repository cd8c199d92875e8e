// The catalogue is read from an address that development points at other servers, so its parser
// sees outside text: any bytes must give a catalogue or one of the two documented errors.
#include "models/model_catalog.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        corvane::ModelCatalog::fromJsonText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const corvane::CatalogFormatException &) {
    } catch (const corvane::CatalogTypeError &) {
    }
    return 0;
}
