// The parser's own number reading against strtod_l in the C locale: every
// number text the parser accepts reads to exactly the double strtod_l gives
// (same bits), and every text in JSON's number grammar that this library
// accepts (no "0" or "-0" followed by anything but ".", no overflow) parses.
// The first input byte picks the form of the rest: bit 0 set maps every
// byte onto the characters of number texts, so most inputs are numbers.
#include "qz_json.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

static void fail(const char *what, const std::string &text, double ours, double theirs)
{
    std::fprintf(stderr, "%s: \"%s\" parsed %.17g, strtod_l %.17g\n", what, text.c_str(), ours, theirs);
    std::abort();
}

// Whether text is one number in JSON's grammar, and nothing else.
static bool jsonNumber(const std::string &text)
{
    size_t i = 0;
    const size_t n = text.size();
    auto digits = [&] {
        size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < n && text[i] == '-')
        ++i;
    if (i < n && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (size == 0 || size > 400 || !c)
        return 0;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        static const char alphabet[] = "0123456789012345678901234567890123456789.eE+-";
        for (char &ch : text)
            ch = alphabet[static_cast<unsigned char>(ch) % (sizeof alphabet - 1)];
    }
    text = text.c_str();   // up to the first zero byte, as the parser reads it
    // The parser passes over a UTF-8 byte order mark first; strtod_l and the
    // grammar read what follows it.
    const std::string whole = text;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    char *end;
    errno = 0;
    const double theirs = strtod_l(text.c_str(), &end, c);
    const bool overflow = errno == ERANGE && std::isinf(theirs);

    qz_json_value *value = qz_json_parse_string(whole.c_str());
    if (value && qz_json_value_get_type(value) == QZ_JSON_NUMBER) {
        const double ours = qz_json_value_get_number(value);
        if (std::memcmp(&ours, &theirs, sizeof ours) != 0)
            fail("number differs from strtod_l", text, ours, theirs);
    }
    const bool leadingZero = (text.size() > 1 && text[0] == '0' && text[1] != '.')
        || (text.size() > 2 && text[0] == '-' && text[1] == '0' && text[2] != '.');
    if (jsonNumber(text) && !leadingZero && !overflow && (!value || qz_json_value_get_type(value) != QZ_JSON_NUMBER))
        fail("number text refused", text, 0, theirs);
    qz_json_value_free(value);
    return 0;
}
