// Object operations (set, remove, detach, attach, swap, sort, copy,
// re-parse) driven by the input, checked against a plain model after every
// operation.
#include "json_object_ops.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    json_object_ops::Runner runner;
    const std::string fault = runner.run(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "object and model disagree after %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
