// Dotted paths over a fuzzed document. The input is a JSON text, a line
// feed, then paths one per line. For every path the lookup agrees with a
// walk member by member; a set either puts exactly that value at the path
// or leaves the document as it was (and the value with the caller); after a
// successful remove the path is gone; the document always prints to a text
// that parses.
#include "qz_json.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static void fail(const char *what, const std::string &path)
{
    std::fprintf(stderr, "%s: %s\n", what, path.c_str());
    std::abort();
}

static std::string compactOf(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    if (!text)
        std::abort();
    std::string result(text);
    qz_json_free_serialized_string(text);
    return result;
}

// The value at path found one name at a time.
static qz_json_value *walk(qz_json_object *object, const std::string &path)
{
    size_t start = 0;
    for (;;) {
        const size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        qz_json_value *value = qz_json_object_get_value(object, name.c_str());
        if (dot == std::string::npos)
            return value;
        object = qz_json_value_get_object(value);
        if (!object)
            return nullptr;
        start = dot + 1;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t newline = input.find('\n');
    const std::string document = input.substr(0, newline);
    qz_json_value *root = qz_json_parse_string(document.c_str());
    if (qz_json_value_get_type(root) != QZ_JSON_OBJECT) {
        qz_json_value_free(root);
        root = qz_json_value_init_object();
    }
    qz_json_object *object = qz_json_value_get_object(root);
    size_t start = newline == std::string::npos ? input.size() : newline + 1;
    int step = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        const std::string path = input.substr(start, end - start);
        start = end + 1;
        if (std::strlen(path.c_str()) != path.size())
            continue;   // a zero byte would end the path early
        ++step;

        qz_json_value *found = qz_json_object_dotget_value(object, path.c_str());
        if (found != walk(object, path))
            fail("lookup differs from the walk", path);
        if (qz_json_object_dothas_value(object, path.c_str()) != (found ? 1 : 0))
            fail("has differs from get", path);

        switch (step % 3) {
        case 0: {
            const int removed = qz_json_object_dotremove(object, path.c_str());
            if ((removed == 0) != (found != nullptr))
                fail("remove result differs from the lookup", path);
            if (qz_json_object_dotget_value(object, path.c_str()))
                fail("removed path still found", path);
            break;
        }
        default: {
            const std::string before = compactOf(root);
            qz_json_value *value = step % 3 == 1 ? qz_json_value_init_string("v") : qz_json_value_init_object();
            if (qz_json_object_dotset_value(object, path.c_str(), value) == 0) {
                if (qz_json_object_dotget_value(object, path.c_str()) != value)
                    fail("set value not found at its path", path);
            } else {
                if (qz_json_value_get_parent(value))
                    fail("refused value kept a container", path);
                if (compactOf(root) != before)
                    fail("refused set changed the document", path);
                qz_json_value_free(value);
            }
            break;
        }
        }
        qz_json_value *again = qz_json_parse_string(compactOf(root).c_str());
        if (!again)
            fail("document no longer parses", path);
        qz_json_value_free(again);
    }
    qz_json_value_free(root);
    return 0;
}
