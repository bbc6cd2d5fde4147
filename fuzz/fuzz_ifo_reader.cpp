// libFuzzer entry for the IFO reader: any bytes end in a record or an
// IfoError, never a crash or a read outside the buffer.
#include "dvd/ifo_reader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    try {
        dvd::ReadIFO(bytes);
    } catch (const dvd::IfoError &) {
    }
    return 0;
}
