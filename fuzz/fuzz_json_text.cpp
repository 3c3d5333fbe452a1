// The JSON parser over arbitrary text, followed by both printers: whatever
// parses prints to texts that parse back to the same value, the measured
// sizes match the printed texts, and a deep copy prints the same.
#include "qz_json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void fail(const char *what, const std::string &text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.c_str());
    std::abort();
}

// Compact text of value; the caller frees it.
static char *compactOf(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    if (!text)
        std::abort();
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the slash escaping, the rest is the text.
    qz_json_set_escape_slashes(data[0] & 1);
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
    qz_json_value *value = qz_json_parse_string(input.c_str());
    if (!value) {
        qz_json_set_escape_slashes(1);
        return 0;
    }
    char *compact = compactOf(value);
    char *pretty = qz_json_serialize_to_string_pretty(value);
    if (!pretty)
        std::abort();
    if (qz_json_serialization_size(value) != std::strlen(compact))
        fail("compact size differs", compact);
    if (qz_json_serialization_size_pretty(value) != std::strlen(pretty))
        fail("pretty size differs", pretty);

    for (const char *text : {static_cast<const char *>(compact), static_cast<const char *>(pretty)}) {
        qz_json_value *again = qz_json_parse_string(text);
        if (!again)
            fail("printed text does not parse", text);
        char *againCompact = compactOf(again);
        if (std::strcmp(againCompact, compact) != 0)
            fail("printed text parses to another value", text);
        qz_json_free_serialized_string(againCompact);
        qz_json_value_free(again);
    }

    qz_json_value *copy = qz_json_value_deep_copy(value);
    char *copyCompact = compactOf(copy);
    if (std::strcmp(copyCompact, compact) != 0)
        fail("copy prints differently", compact);
    qz_json_free_serialized_string(copyCompact);
    qz_json_value_free(copy);

    // A buffer of exactly the text length plus one is enough; one byte less is not.
    const size_t length = std::strlen(compact);
    std::string buffer(length + 1, '\xAA');
    if (qz_json_serialize_to_buffer(value, &buffer[0], length + 1) != 0 || std::strcmp(buffer.c_str(), compact) != 0)
        fail("buffer print differs", compact);
    if (qz_json_serialize_to_buffer(value, &buffer[0], length) != -1)
        fail("short buffer accepted", compact);
    const size_t prettyLength = std::strlen(pretty);
    std::string prettyBuffer(prettyLength + 1, '\xAA');
    if (qz_json_serialize_to_buffer_pretty(value, &prettyBuffer[0], prettyLength + 1) != 0
        || std::strcmp(prettyBuffer.c_str(), pretty) != 0)
        fail("pretty buffer print differs", pretty);

    qz_json_free_serialized_string(compact);
    qz_json_free_serialized_string(pretty);
    qz_json_value_free(value);
    qz_json_set_escape_slashes(1);
    return 0;
}
