// The Base64 decoder over arbitrary text: it never reads past the text and
// never writes past what it allocated, and whatever it decodes encodes back
// to a text that decodes to the same bytes.
#include "qz_redis_json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    size_t length = 0;
    unsigned char *bytes = qz_base64_decode(text.c_str(), &length);
    if (!bytes)
        return 0;
    char *again = qz_base64_encode(bytes, length);
    size_t againLength = 0;
    unsigned char *roundTrip = qz_base64_decode(again, &againLength);
    if (againLength != length || (length && std::memcmp(roundTrip, bytes, length) != 0))
        std::abort();
    free(roundTrip);
    free(again);
    free(bytes);
    return 0;
}
