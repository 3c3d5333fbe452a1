// JSON values: parser acceptance, both printers byte for byte, dotted paths,
// member order, sorting, copies, arrays, nesting limit, files, and large
// objects whose lookups go through the hash index.
#include "FdCapture.h"
#include "qz_json.h"
#include "qz_log.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct ValueDeleter {
    void operator()(qz_json_value *value) const { qz_json_value_free(value); }
};
using Value = std::unique_ptr<qz_json_value, ValueDeleter>;

QByteArray takeText(char *text)
{
    if (!text)
        return QByteArray("(none)");
    QByteArray result(text);
    qz_json_free_serialized_string(text);
    return result;
}

QByteArray compact(const qz_json_value *value)
{
    return takeText(qz_json_serialize_to_string(value));
}

QByteArray pretty(const qz_json_value *value)
{
    return takeText(qz_json_serialize_to_string_pretty(value));
}

Value parse(const QByteArray &text)
{
    return Value(qz_json_parse_string(text.constData()));
}

QStringList memberNames(const qz_json_object *object)
{
    QStringList names;
    for (size_t i = 0; i < qz_json_object_get_count(object); ++i)
        names << QString::fromUtf8(qz_json_object_get_name(object, i));
    return names;
}

// The plain exchange sort over names, as the reference for the sort order.
std::vector<std::string> exchangeSorted(std::vector<std::string> names, bool descending, bool ignoreCase)
{
    auto compare = [ignoreCase](const std::string &a, const std::string &b) {
        if (!ignoreCase)
            return strcmp(a.c_str(), b.c_str());
        return strcasecmp(a.c_str(), b.c_str());
    };
    for (size_t p = 0; p < names.size(); ++p) {
        for (size_t q = p + 1; q < names.size(); ++q) {
            int c = compare(names[p], names[q]);
            if (descending ? c < 0 : c > 0)
                std::swap(names[p], names[q]);
        }
    }
    return names;
}

// Restores the process-wide escaping switch at the end of a test.
struct SlashGuard {
    ~SlashGuard() { qz_json_set_escape_slashes(1); }
};

QByteArray nested(int depth, const char *open, const char *close, const char *inner)
{
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

} // namespace

class TestQzJson : public QObject
{
    Q_OBJECT

private slots:
    void init() { qz_json_set_escape_slashes(1); }

    void parseAccepts_data();
    void parseAccepts();
    void parseRejects_data();
    void parseRejects();
    void parseErrorLine_data();
    void parseErrorLine();
    void numbersMatchStrtod_data();
    void numbersMatchStrtod();
    void randomNumbersMatchStrtod();
    void printers_data();
    void printers();
    void numberFormat_data();
    void numberFormat();
    void escapes_data();
    void escapes();
    void randomStringsRoundTrip_data();
    void randomStringsRoundTrip();
    void parsedMembersKeepNames_data();
    void parsedMembersKeepNames();
    void scalarValues();
    void noneArguments();
    void dotGet_data();
    void dotGet();
    void dotSet_data();
    void dotSet();
    void dotSetFailureLeavesNothing_data();
    void dotSetFailureLeavesNothing();
    void dotFormats();
    void dotRemove();
    void objectOrder();
    void detach();
    void sort_data();
    void sort();
    void sortLargeMatchesExchangeSort_data();
    void sortLargeMatchesExchangeSort();
    void deepCopy();
    void getNameThroughArrays();
    void indexOfAndSwap_data();
    void indexOfAndSwap();
    void arrayInsertRemove_data();
    void arrayInsertRemove();
    void refusesSecondParentAndCycles();
    void freeingChildLeavesContainer();
    void nesting_data();
    void nesting();
    void parseFile_data();
    void parseFile();
    void fileRoundTrip_data();
    void fileRoundTrip();
    void fileErrors();
    void serializeToBuffer_data();
    void serializeToBuffer();
    void largeObjectLookups();
    void largeObjectDuplicateRefused_data();
    void largeObjectDuplicateRefused();
    void largeObjectRemoveSetSwap();
};

// ---------------------------------------------------------------- parsing

void TestQzJson::parseAccepts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("array trailing comma") << QByteArray("[1,2,]") << QByteArray("[1,2]");
    QTest::newRow("object trailing comma") << QByteArray("{\"a\":1,}") << QByteArray("{\"a\":1}");
    QTest::newRow("trailing comma and space") << QByteArray("[ 1 , 2 , ]") << QByteArray("[1,2]");
    QTest::newRow("empty containers") << QByteArray("{\"a\":[],\"b\":{}}") << QByteArray("{\"a\":[],\"b\":{}}");
    QTest::newRow("all white space kinds") << QByteArray(" \t\n\v\f\r[ \t\n\v\f\r1 \r\n]") << QByteArray("[1]");
    QTest::newRow("negative fraction") << QByteArray("-0.5") << QByteArray("-0.5");
    QTest::newRow("zero") << QByteArray("0") << QByteArray("0");
    QTest::newRow("minus zero") << QByteArray("-0") << QByteArray("-0");
    QTest::newRow("zero fraction") << QByteArray("0.25") << QByteArray("0.25");
    QTest::newRow("exponent") << QByteArray("[1e3,2E-2,1.5e+2]") << QByteArray("[1000,0.02,150]");
    QTest::newRow("dot without digits") << QByteArray("[1.]") << QByteArray("[1]");
    QTest::newRow("minus dot fraction") << QByteArray("[-.5]") << QByteArray("[-0.5]");
    QTest::newRow("incomplete exponent stops") << QByteArray("1e") << QByteArray("1");
    QTest::newRow("long mantissa") << QByteArray("123456789012345678901234") << QByteArray("1.2345678901234569e+23");
    QTest::newRow("many fraction digits") << QByteArray("0.10000000000000001") << QByteArray("0.10000000000000001");
    QTest::newRow("underflow keeps nearest") << QByteArray("[1e-400,4.9406564584124654e-324]")
                                             << QByteArray("[0,4.9406564584124654e-324]");
    QTest::newRow("number 5") << QByteArray("5") << QByteArray("5");
    QTest::newRow("integer negative") << QByteArray("L-5") << QByteArray("L-5");
    QTest::newRow("integer max") << QByteArray("L9223372036854775807") << QByteArray("L9223372036854775807");
    QTest::newRow("integer min") << QByteArray("L-9223372036854775808") << QByteArray("L-9223372036854775808");
    QTest::newRow("integer hex") << QByteArray("L0x1F") << QByteArray("L31");
    QTest::newRow("integer octal") << QByteArray("L010") << QByteArray("L8");
    QTest::newRow("integer plus") << QByteArray("[L+7]") << QByteArray("[L7]");
    QTest::newRow("integer stops at non-digit") << QByteArray("[L12 ,L3]") << QByteArray("[L12,L3]");
    QTest::newRow("words") << QByteArray("[true,false,null]") << QByteArray("[true,false,null]");
    QTest::newRow("text after value ignored") << QByteArray("[1] trailing garbage") << QByteArray("[1]");
    QTest::newRow("number then letters ignored") << QByteArray("12abc") << QByteArray("12");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"a\":1}") << QByteArray("{\"a\":1}");
    QTest::newRow("two-char escapes") << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"")
                                      << QByteArray("\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"");
    QTest::newRow("u escape one byte") << QByteArray("\"\\u0041\\u007e\"") << QByteArray("\"A~\"");
    QTest::newRow("u escape two bytes") << QByteArray("\"\\u00E9\\u07ff\"") << QByteArray("\"\xC3\xA9\xDF\xBF\"");
    QTest::newRow("u escape three bytes") << QByteArray("\"\\u4e2d\\uFFFF\"") << QByteArray("\"\xE4\xB8\xAD\xEF\xBF\xBF\"");
    QTest::newRow("surrogate pair") << QByteArray("\"\\ud83d\\ude00\"") << QByteArray("\"\xF0\x9F\x98\x80\"");
    QTest::newRow("surrogate pair upper case") << QByteArray("\"\\uD83D\\uDE00x\"") << QByteArray("\"\xF0\x9F\x98\x80x\"");
    QTest::newRow("raw utf-8 unchanged") << QByteArray("\"\xE4\xB8\xAD\xE6\x96\x87\"") << QByteArray("\"\xE4\xB8\xAD\xE6\x96\x87\"");
    QTest::newRow("raw invalid utf-8 unchanged") << QByteArray("\"\xFF\xFE\"") << QByteArray("\"\xFF\xFE\"");
    QTest::newRow("u0000 ends the text") << QByteArray("[\"ab\\u0000cd\",1]") << QByteArray("[\"ab\",1]");
    QTest::newRow("long escaped string") << QByteArray("\"" + QByteArray(100, 'x') + "\\n" + QByteArray(100, 'y') + "\"")
                                         << QByteArray("\"" + QByteArray(100, 'x') + "\\n" + QByteArray(100, 'y') + "\"");
    QTest::newRow("escaped member name") << QByteArray("{\"a\\tb\":1,\"a\\u0062\":2}")
                                         << QByteArray("{\"a\\tb\":1,\"ab\":2}");
    QTest::newRow("nested") << QByteArray("{\"x\":[1,{\"y\":null}],\"z\":{}}")
                            << QByteArray("{\"x\":[1,{\"y\":null}],\"z\":{}}");
}

void TestQzJson::parseAccepts()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    Value value = parse(text);
    QVERIFY2(value, text.constData());
    QCOMPARE(compact(value.get()), expected);
}

void TestQzJson::parseRejects_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("duplicate name") << QByteArray("{\"a\":1,\"a\":2}");
    QTest::newRow("duplicate after escapes") << QByteArray("{\"ab\":1,\"a\\u0062\":2}");
    QTest::newRow("duplicate nested") << QByteArray("[{\"k\":{\"a\":1,\"b\":2,\"a\":3}}]");
    QTest::newRow("leading zero") << QByteArray("01");
    QTest::newRow("leading zero negative") << QByteArray("-01");
    QTest::newRow("leading zero exponent") << QByteArray("0e1");
    QTest::newRow("double zero fraction") << QByteArray("00.5");
    QTest::newRow("hex number") << QByteArray("0x10");
    QTest::newRow("hex number negative") << QByteArray("-0x10");
    QTest::newRow("leading zero in array") << QByteArray("[1,02]");
    QTest::newRow("overflow") << QByteArray("1e400");
    QTest::newRow("negative overflow") << QByteArray("[-1e400]");
    QTest::newRow("minus infinity") << QByteArray("-inf");
    QTest::newRow("minus nan") << QByteArray("-nan");
    QTest::newRow("minus alone") << QByteArray("-");
    QTest::newRow("minus dot alone") << QByteArray("[-.]");
    QTest::newRow("plus sign") << QByteArray("+1");
    QTest::newRow("fraction without integer") << QByteArray(".5");
    QTest::newRow("integer without digits") << QByteArray("L");
    QTest::newRow("integer letters") << QByteArray("[Lx]");
    QTest::newRow("integer overflow") << QByteArray("L9223372036854775808");
    QTest::newRow("lone high surrogate") << QByteArray("\"\\ud83d\"");
    QTest::newRow("high surrogate then text") << QByteArray("\"\\ud83dabcdef\"");
    QTest::newRow("high surrogate then non-low") << QByteArray("\"\\ud83d\\u0041\"");
    QTest::newRow("short hex") << QByteArray("\"\\u12\"");
    QTest::newRow("bad hex") << QByteArray("\"\\u12g4\"");
    QTest::newRow("unknown escape") << QByteArray("\"\\x41\"");
    QTest::newRow("escape at end") << QByteArray("\"abc\\");
    QTest::newRow("raw tab in string") << QByteArray("\"a\tb\"");
    QTest::newRow("raw newline in string") << QByteArray("\"a\nb\"");
    QTest::newRow("unterminated string") << QByteArray("\"abc");
    QTest::newRow("unterminated array") << QByteArray("[1,2");
    QTest::newRow("array without comma") << QByteArray("[1 2]");
    QTest::newRow("array leading comma") << QByteArray("[,1]");
    QTest::newRow("array double comma") << QByteArray("[1,,2]");
    QTest::newRow("open bracket only") << QByteArray("[");
    QTest::newRow("missing colon") << QByteArray("{\"a\" 1}");
    QTest::newRow("unquoted name") << QByteArray("{a:1}");
    QTest::newRow("number name") << QByteArray("{1:2}");
    QTest::newRow("missing member value") << QByteArray("{\"a\":}");
    QTest::newRow("truncated true") << QByteArray("tru");
    QTest::newRow("truncated null") << QByteArray("[nul]");
    QTest::newRow("capital True") << QByteArray("True");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blank") << QByteArray("  \n ");
    QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("single quotes") << QByteArray("'a'");
}

void TestQzJson::parseRejects()
{
    QFETCH(QByteArray, text);
    FdCapture capture(1);
    Value value = parse(text);
    capture.text();
    QVERIFY2(!value, compact(value.get()).constData());
}

void TestQzJson::parseErrorLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("member without comma") << QByteArray("{\"a\":1 \"b\":2}")
                                          << QByteArray("parse error! last object:[\"a\"]");
    QTest::newRow("cut record with a secret") << QByteArray("{\"user\":\"u\",\"password\":\"s3cret\",")
                                              << QByteArray("parse error! last object:[\"user\",\"password\"]");
    QTest::newRow("inner object only") << QByteArray("{\"o\":{\"b\":[1,2] ]}")
                                       << QByteArray("parse error! last object:[\"b\"]");
    QTest::newRow("object at end of text") << QByteArray("{") << QByteArray("parse error! last object:[]");
    QTest::newRow("duplicate logs nothing") << QByteArray("{\"a\":1,\"a\":2}") << QByteArray();
    QTest::newRow("bad value logs nothing") << QByteArray("{\"a\":01}") << QByteArray();
    QTest::newRow("array logs nothing") << QByteArray("[1 2]") << QByteArray();
}

// An object whose closing brace is missing is reported through the logging
// facility only, by member names without their values; standard output
// gets nothing whether logging is on or off.
void TestQzJson::parseErrorLine()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, logged);
    QList<QByteArray> messages;
    const qz_log_hook hook = [](const char *, const char *, const char *, int, int, const char *message, void *user) {
        static_cast<QList<QByteArray> *>(user)->append(QByteArray(message));
    };
    qz_log_set_hook(hook, &messages, QZ_LOG_DEBUG);
    {
        FdCapture capture(1);
        Value value = parse(text);
        QVERIFY(!value);
        QCOMPARE(capture.text(), QByteArray());
        QVERIFY(messages.isEmpty());
    }
    qz_log_enable();
    FdCapture capture(1);
    Value value = parse(text);
    const QByteArray written = capture.text();
    qz_log_disable();
    qz_log_set_hook(nullptr, nullptr, QZ_LOG_DEBUG);
    QVERIFY(!value);
    QCOMPARE(written, QByteArray());
    QCOMPARE(messages, logged.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{logged});
}

void TestQzJson::numbersMatchStrtod_data()
{
    QTest::addColumn<QByteArray>("text");

    const char *texts[] = {"0.1", "0.3", "1.7976931348623157e308", "2.2250738585072014e-308", "9007199254740993",
                           "9007199254740992", "123.456e-7", "1e22", "1e23", "-1e-22", "4.35", "0.000001",
                           "3.141592653589793238462643383279", "1234567890123456789", "12345678901234567890",
                           "0.5e-5", "7e-10", "-2.5E+10", "1.00000000000000011102230246251565404236316680908203125",
                           "8.98846567431158e307", "5e-324"};
    for (const char *text : texts)
        QTest::newRow(text) << QByteArray(text);
}

void TestQzJson::numbersMatchStrtod()
{
    QFETCH(QByteArray, text);
    Value value = parse(text);
    QVERIFY(value);
    QCOMPARE(qz_json_value_get_type(value.get()), QZ_JSON_NUMBER);
    double expected = strtod(text.constData(), nullptr);
    double got = qz_json_value_get_number(value.get());
    QVERIFY2(memcmp(&expected, &got, sizeof got) == 0, qPrintable(QString::number(got, 'g', 17)));
    // The printed text reads back to the same double.
    Value again = parse(compact(value.get()));
    double back = qz_json_value_get_number(again.get());
    QVERIFY(memcmp(&back, &got, sizeof got) == 0);
}

void TestQzJson::randomNumbersMatchStrtod()
{
    std::mt19937_64 random(12345);
    char text[64];
    for (int i = 0; i < 200000; ++i) {
        uint64_t mantissa = random() >> (random() % 64);
        int exponent = int(random() % 60) - 30;
        int decimals = int(random() % 8);
        switch (i % 3) {
        case 0:
            snprintf(text, sizeof text, "%s%llue%d", i % 2 ? "-" : "", (unsigned long long)mantissa, exponent);
            break;
        case 1:
            snprintf(text, sizeof text, "%llu.%0*llu", (unsigned long long)(mantissa % 1000000),
                     decimals + 1, (unsigned long long)(random() % 100000000));
            break;
        default: {
            double d;
            uint64_t bits = random();
            memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d))
                continue;
            snprintf(text, sizeof text, "%.*g", int(random() % 17) + 1, std::fabs(d));
            break;
        }
        }
        // Leading zeros are refused on purpose; those texts are not numbers here.
        const char *digits = text[0] == '-' ? text + 1 : text;
        if ((digits[0] == '0' && digits[1] != '.' && digits[1] != '\0') || strchr(text, 'n'))
            continue;
        errno = 0;
        double expected = strtod(text, nullptr);
        if (std::isinf(expected))
            continue;
        qz_json_value *value = qz_json_parse_string(text);
        if (!value)
            QFAIL(text);
        double got = qz_json_value_get_number(value);
        qz_json_value_free(value);
        if (memcmp(&expected, &got, sizeof got) != 0)
            QFAIL(text);
    }
}

// ---------------------------------------------------------------- printing

void TestQzJson::printers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("compactText");
    QTest::addColumn<QByteArray>("prettyText");

    QTest::newRow("scalar") << QByteArray("3") << QByteArray("3") << QByteArray("3");
    QTest::newRow("empty object") << QByteArray("{ }") << QByteArray("{}") << QByteArray("{}");
    QTest::newRow("empty array") << QByteArray("[ ]") << QByteArray("[]") << QByteArray("[]");
    QTest::newRow("flat object") << QByteArray("{\"a\" : 1, \"b\" : \"x\"}") << QByteArray("{\"a\":1,\"b\":\"x\"}")
                                 << QByteArray("{\n    \"a\": 1,\n    \"b\": \"x\"\n}");
    QTest::newRow("flat array") << QByteArray("[true, false, null, L3]") << QByteArray("[true,false,null,L3]")
                                << QByteArray("[\n    true,\n    false,\n    null,\n    L3\n]");
    QTest::newRow("nested") << QByteArray("{\"a\":{\"b\":[1,{},[]],\"c\":{\"d\":0.1}},\"e\":[]}")
                            << QByteArray("{\"a\":{\"b\":[1,{},[]],\"c\":{\"d\":0.10000000000000001}},\"e\":[]}")
                            << QByteArray("{\n"
                                          "    \"a\": {\n"
                                          "        \"b\": [\n"
                                          "            1,\n"
                                          "            {},\n"
                                          "            []\n"
                                          "        ],\n"
                                          "        \"c\": {\n"
                                          "            \"d\": 0.10000000000000001\n"
                                          "        }\n"
                                          "    },\n"
                                          "    \"e\": []\n"
                                          "}");
    QTest::newRow("array of arrays") << QByteArray("[[1],[[2]]]") << QByteArray("[[1],[[2]]]")
                                     << QByteArray("[\n    [\n        1\n    ],\n    [\n        [\n            2\n        ]\n    ]\n]");
    QTest::newRow("escaped names and values") << QByteArray("{\"a/b\":\"c\\\"d\"}") << QByteArray("{\"a\\/b\":\"c\\\"d\"}")
                                              << QByteArray("{\n    \"a\\/b\": \"c\\\"d\"\n}");

    // Texts far longer than the printer's first buffer, so that it grows
    // inside a string, between elements and inside an indent.
    QByteArray quotes = "\"" + QByteArray("\\\"").repeated(5000) + "\"";
    QTest::newRow("long escaped string") << quotes << quotes << quotes;
    QByteArray controls = "\"" + QByteArray("a\\u0001").repeated(3000) + "\"";
    QTest::newRow("long string of controls") << controls << controls << controls;
    QByteArray items = "[" + QByteArray("\"x\",").repeated(2999) + "\"x\"]";
    QByteArray itemsPretty = "[\n" + QByteArray("    \"x\",\n").repeated(2999) + "    \"x\"\n]";
    QTest::newRow("many elements") << items << items << itemsPretty;
    const int depth = 60;
    QByteArray deepPretty = "{\n";
    for (int i = 1; i < depth; ++i)
        deepPretty += QByteArray(i * 4, ' ') + "\"k\": {\n";
    deepPretty += QByteArray(depth * 4, ' ') + "\"k\": 1\n";
    for (int i = depth - 1; i >= 0; --i)
        deepPretty += QByteArray(i * 4, ' ') + "}" + (i ? "\n" : "");
    QTest::newRow("deep objects") << nested(depth, "{\"k\":", "}", "1") << nested(depth, "{\"k\":", "}", "1")
                                  << deepPretty;
}

void TestQzJson::printers()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, compactText);
    QFETCH(QByteArray, prettyText);
    Value value = parse(text);
    QVERIFY(value);
    QCOMPARE(compact(value.get()), compactText);
    QCOMPARE(pretty(value.get()), prettyText);
    QCOMPARE(qz_json_serialization_size(value.get()), size_t(compactText.size()));
    QCOMPARE(qz_json_serialization_size_pretty(value.get()), size_t(prettyText.size()));
    // Both forms read back to the same tree.
    QCOMPARE(compact(parse(prettyText).get()), compactText);
}

void TestQzJson::numberFormat_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("3") << 3.0 << QByteArray("3");
    QTest::newRow("0.1") << 0.1 << QByteArray("0.10000000000000001");
    QTest::newRow("-0.5") << -0.5 << QByteArray("-0.5");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    QTest::newRow("minus zero") << -0.0 << QByteArray("-0");
    QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992");
    QTest::newRow("1e16") << 1e16 << QByteArray("10000000000000000");
    QTest::newRow("1e17") << 1e17 << QByteArray("1e+17");
    QTest::newRow("-1e17") << -1e17 << QByteArray("-1e+17");
    QTest::newRow("1e300") << 1e300 << QByteArray("1.0000000000000001e+300");
    QTest::newRow("1.5e-7") << 1.5e-7 << QByteArray("1.4999999999999999e-07");
    QTest::newRow("0.0001") << 0.0001 << QByteArray("0.0001");
    QTest::newRow("123.25") << 123.25 << QByteArray("123.25");
    QTest::newRow("denormal") << 4.9406564584124654e-324 << QByteArray("4.9406564584124654e-324");
    QTest::newRow("max") << 1.7976931348623157e308 << QByteArray("1.7976931348623157e+308");
    QTest::newRow("large integral") << 123456789012345678.0 << QByteArray("1.2345678901234568e+17");
    QTest::newRow("negative integral") << -42.0 << QByteArray("-42");
}

void TestQzJson::numberFormat()
{
    QFETCH(double, number);
    QFETCH(QByteArray, expected);
    Value value(qz_json_value_init_number(number));
    QCOMPARE(compact(value.get()), expected);
    char reference[64];
    snprintf(reference, sizeof reference, "%1.17g", number);
    QCOMPARE(compact(value.get()), QByteArray(reference));
}

void TestQzJson::escapes_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("escapeSlashes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("slash escaped") << QByteArray("a/b") << true << QByteArray("\"a\\/b\"");
    QTest::newRow("slash plain") << QByteArray("a/b") << false << QByteArray("\"a/b\"");
    QTest::newRow("quote and backslash") << QByteArray("q\"b\\") << false << QByteArray("\"q\\\"b\\\\\"");
    QTest::newRow("named controls") << QByteArray("\b\t\n\f\r") << true << QByteArray("\"\\b\\t\\n\\f\\r\"");
    QTest::newRow("escape byte") << QByteArray("\x1b[0m") << true << QByteArray("\"\\u001b[0m\"");
    QTest::newRow("other controls") << QByteArray("\x01\x0b\x1f") << true << QByteArray("\"\\u0001\\u000b\\u001f\"");
    QTest::newRow("delete unchanged") << QByteArray("\x7f") << true << QByteArray("\"\x7f\"");
    QTest::newRow("utf-8 unchanged") << QByteArray("\xE4\xB8\xAD/\xF0\x9F\x98\x80") << false
                                     << QByteArray("\"\xE4\xB8\xAD/\xF0\x9F\x98\x80\"");
    QTest::newRow("long run then escape") << QByteArray(40, 'a') + "\"" + QByteArray(40, 'b') << true
                                          << "\"" + QByteArray(40, 'a') + "\\\"" + QByteArray(40, 'b') + "\"";
    QTest::newRow("json text as value") << QByteArray("{\"k\":\"v/w\",\"n\":[1,2]}") << true
                                        << QByteArray("\"{\\\"k\\\":\\\"v\\/w\\\",\\\"n\\\":[1,2]}\"");
    QTest::newRow("empty") << QByteArray("") << true << QByteArray("\"\"");
    // Escapes of every kind packed into several 16-byte blocks, then plain
    // bytes: the printer goes through a block with escapes byte by byte.
    QByteArray dense = QByteArray("\"a\\b/c\x01\nd\"\"e\x1f\tf/\\").repeated(4) + QByteArray(20, 'z');
    QByteArray denseEscaped = QByteArray("\\\"a\\\\b\\/c\\u0001\\nd\\\"\\\"e\\u001f\\tf\\/\\\\").repeated(4)
        + QByteArray(20, 'z');
    QTest::newRow("dense escapes, slashes escaped") << dense << true << "\"" + denseEscaped + "\"";
    QTest::newRow("dense escapes, slashes plain")
        << dense << false << "\"" + QByteArray(denseEscaped).replace("\\/", "/") + "\"";
}

void TestQzJson::escapes()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, escapeSlashes);
    QFETCH(QByteArray, expected);
    SlashGuard guard;
    qz_json_set_escape_slashes(escapeSlashes);

    Value value(qz_json_value_init_string(raw.constData()));
    QCOMPARE(compact(value.get()), expected);
    QCOMPARE(qz_json_serialization_size(value.get()), size_t(expected.size()));
    // A buffer of exactly the text's size gets the same bytes.
    QByteArray buffer(expected.size() + 1, '\xAA');
    QCOMPARE(qz_json_serialize_to_buffer(value.get(), buffer.data(), size_t(buffer.size())), 0);
    QCOMPARE(QByteArray(buffer.constData()), expected);

    // Member names are escaped the same way.
    Value object(qz_json_value_init_object());
    QCOMPARE(qz_json_object_set_number(qz_json_value_get_object(object.get()), raw.constData(), 1), 0);
    QCOMPARE(compact(object.get()), "{" + expected + ":1}");

    // The escaped text reads back to the raw bytes.
    Value back = parse(expected);
    QVERIFY(back);
    QCOMPARE(QByteArray(qz_json_value_get_string(back.get())), raw);
}

void TestQzJson::randomStringsRoundTrip_data()
{
    QTest::addColumn<bool>("escapeSlashes");
    QTest::addColumn<int>("controlPercent");   // share of bytes below 0x20 and of '"', '\\', '/'

    QTest::newRow("slashes escaped, dense") << true << 30;
    QTest::newRow("slashes plain, dense") << false << 30;
    QTest::newRow("sparse") << true << 2;
}

// Random texts of every length around the 16-byte blocks: the printed text
// must follow the escaping rules byte for byte and read back unchanged.
void TestQzJson::randomStringsRoundTrip()
{
    QFETCH(bool, escapeSlashes);
    QFETCH(int, controlPercent);
    SlashGuard guard;
    qz_json_set_escape_slashes(escapeSlashes);
    std::mt19937 random(11);
    const char specials[] = "\"\\/\b\t\n\f\r\x01\x1b\x1f";
    for (int round = 0; round < 3000; ++round) {
        QByteArray raw;
        int length = round % 90;
        for (int i = 0; i < length; ++i) {
            if (int(random() % 100) < controlPercent)
                raw += specials[random() % (sizeof specials - 1)];
            else
                raw += char(0x20 + random() % 0xE0);   // printable ASCII, 0x7F and high bytes
        }
        QByteArray expected = "\"";
        for (char c : raw) {
            switch (c) {
            case '"': expected += "\\\""; break;
            case '\\': expected += "\\\\"; break;
            case '/': expected += escapeSlashes ? "\\/" : "/"; break;
            case '\b': expected += "\\b"; break;
            case '\t': expected += "\\t"; break;
            case '\n': expected += "\\n"; break;
            case '\f': expected += "\\f"; break;
            case '\r': expected += "\\r"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20)
                    expected += QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
                else
                    expected += c;
            }
        }
        expected += '"';
        Value value(qz_json_value_init_string(raw.constData()));
        QByteArray printed = compact(value.get());
        if (printed != expected)
            QFAIL(qPrintable("printed " + printed.toPercentEncoding() + " expected " + expected.toPercentEncoding()));
        QCOMPARE(qz_json_serialization_size(value.get()), size_t(expected.size()));
        Value back = parse("[" + printed + "]");
        QVERIFY(back);
        if (QByteArray(qz_json_array_get_string(qz_json_value_get_array(back.get()), 0)) != raw)
            QFAIL(qPrintable("read back differs for " + raw.toPercentEncoding()));
    }
}

void TestQzJson::parsedMembersKeepNames_data()
{
    QTest::addColumn<int>("count");   // members besides the fixed ones; past 16 the index is used

    QTest::newRow("small object") << 3;
    QTest::newRow("indexed object") << 40;
}

// Members read from text keep their names through replacement, moves,
// removal and sorting, whatever value kind they hold.
void TestQzJson::parsedMembersKeepNames()
{
    QFETCH(int, count);
    QByteArray text = "{\"str\":\"s\",\"num\":1.5,\"int\":L3,\"yes\":true,\"nul\":null,\"obj\":{\"in\":[1]},"
                      "\"arr\":[{\"x\":1}],\"empty\":{},\"esc\\u0061ped\":\"e\"";
    for (int i = 0; i < count; ++i)
        text += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    text += "}";
    Value root = parse(text);
    QVERIFY(root);
    qz_json_object *o = qz_json_value_get_object(root.get());

    const char *replaced[] = {"str", "num", "int", "yes", "nul", "obj", "arr", "empty", "escaped"};
    for (const char *name : replaced) {
        int position = qz_json_value_index_of(root.get(), qz_json_object_get_value(o, name));
        QVERIFY2(position >= 0, name);
        // A name handed out before stays readable while the member changes value.
        const char *held = qz_json_object_get_name(o, size_t(position));
        QCOMPARE(qz_json_object_set_string(o, held, "new"), 0);
        QCOMPARE(qz_json_object_set_number(o, held, 2), 0);
        QCOMPARE(held, name);
        QCOMPARE(qz_json_object_get_name(o, size_t(position)), held);
        QCOMPARE(qz_json_object_set_string(o, name, "new"), 0);
        QCOMPARE(qz_json_object_get_string(o, name), "new");
    }

    // A parsed member moved to another object keeps working there.
    Value other(qz_json_value_init_object());
    for (int i = 0; i < count; i += 2) {
        QByteArray name = "m" + QByteArray::number(i);
        qz_json_value *moved = qz_json_object_detach(o, name.constData());
        QVERIFY(moved);
        QCOMPARE(qz_json_object_set_value(qz_json_value_get_object(other.get()), ("moved_" + name).constData(), moved), 0);
    }
    QCOMPARE(qz_json_object_sort(o, 1, 0), 0);
    QCOMPARE(qz_json_object_remove(o, "str"), 0);
    root.reset();   // the moved values must not depend on the old object
    for (int i = 0; i < count; i += 2)
        QCOMPARE(qz_json_object_get_number(qz_json_value_get_object(other.get()), ("moved_m" + QByteArray::number(i)).constData()), double(i));
}

// ---------------------------------------------------------------- values

void TestQzJson::scalarValues()
{
    QVERIFY(!qz_json_value_init_number(NAN));
    QVERIFY(!qz_json_value_init_number(INFINITY));
    QVERIFY(!qz_json_value_init_number(-INFINITY));
    QVERIFY(!qz_json_value_init_string(nullptr));

    Value boolean(qz_json_value_init_boolean(5));
    QCOMPARE(qz_json_value_get_boolean(boolean.get()), 1);
    QCOMPARE(compact(boolean.get()), QByteArray("true"));

    Value number(qz_json_value_init_number(5));
    QCOMPARE(qz_json_value_get_integer(number.get()), int64_t(0));
    QCOMPARE(qz_json_value_get_boolean(number.get()), -1);
    QCOMPARE(qz_json_value_get_number(number.get()), 5.0);
    QVERIFY(!qz_json_value_get_string(number.get()));

    Value integer = parse("L-5");
    QCOMPARE(qz_json_value_get_type(integer.get()), QZ_JSON_INTEGER);
    QCOMPARE(qz_json_value_get_integer(integer.get()), int64_t(-5));
    QCOMPARE(qz_json_value_get_number(integer.get()), 0.0);

    const char source[] = "copied";
    Value text(qz_json_value_init_string(source));
    QVERIFY(qz_json_value_get_string(text.get()) != source);
    QCOMPARE(qz_json_value_get_string(text.get()), "copied");

    Value object = parse("{\"n\":1.5,\"s\":\"t\",\"b\":false,\"o\":{},\"a\":[]}");
    qz_json_object *o = qz_json_value_get_object(object.get());
    QCOMPARE(qz_json_object_get_number(o, "n"), 1.5);
    QCOMPARE(qz_json_object_get_number(o, "s"), 0.0);
    QCOMPARE(qz_json_object_get_string(o, "s"), "t");
    QCOMPARE(qz_json_object_get_boolean(o, "b"), 0);
    QCOMPARE(qz_json_object_get_boolean(o, "missing"), -1);
    QVERIFY(qz_json_object_get_object(o, "o"));
    QVERIFY(!qz_json_object_get_object(o, "a"));
    QVERIFY(qz_json_object_get_array(o, "a"));
    QCOMPARE(qz_json_object_has_value(o, "n"), 1);
    QCOMPARE(qz_json_object_has_value(o, "x"), 0);
    QCOMPARE(qz_json_object_has_value_of_type(o, "n", QZ_JSON_NUMBER), 1);
    QCOMPARE(qz_json_object_has_value_of_type(o, "n", QZ_JSON_STRING), 0);
    QCOMPARE(qz_json_object_get_wrapping_value(o), object.get());
    QCOMPARE(qz_json_value_get_parent(qz_json_object_get_value(o, "n")), object.get());
    QVERIFY(!qz_json_value_get_parent(object.get()));
    QVERIFY(!qz_json_object_get_name(o, 5));
    QVERIFY(!qz_json_object_get_value_at(o, 5));
    QCOMPARE(qz_json_object_set_number(o, "n", NAN), -1);
    QCOMPARE(qz_json_object_get_number(o, "n"), 1.5);
}

void TestQzJson::noneArguments()
{
    QCOMPARE(qz_json_value_get_type(nullptr), QZ_JSON_ERROR);
    QVERIFY(!qz_json_value_get_object(nullptr));
    QCOMPARE(qz_json_value_get_boolean(nullptr), -1);
    QVERIFY(!qz_json_value_deep_copy(nullptr));
    QVERIFY(!qz_json_value_get_name(nullptr));
    QCOMPARE(qz_json_value_index_of(nullptr, nullptr), -1);
    QCOMPARE(qz_json_value_swap(nullptr, 0, 1), -1);
    QVERIFY(!qz_json_object_get_value(nullptr, "a"));
    QCOMPARE(qz_json_object_get_count(nullptr), size_t(0));
    QCOMPARE(qz_json_object_set_string(nullptr, "a", "b"), -1);
    QCOMPARE(qz_json_object_remove(nullptr, "a"), -1);
    QCOMPARE(qz_json_object_sort(nullptr, 0, 0), -1);
    QVERIFY(!qz_json_object_dotget_value(nullptr, "a.b"));
    QCOMPARE(qz_json_object_dotset_string(nullptr, "a.b", "c"), -1);
    QCOMPARE(qz_json_object_dotremove(nullptr, "a"), -1);
    QCOMPARE(qz_json_array_append_string(nullptr, "a"), -1);
    QCOMPARE(qz_json_array_get_count(nullptr), size_t(0));
    QCOMPARE(qz_json_array_remove(nullptr, 0), -1);
    QVERIFY(!qz_json_parse_string(nullptr));
    QVERIFY(!qz_json_parse_file(nullptr));
    QVERIFY(!qz_json_serialize_to_string(nullptr));
    QVERIFY(!qz_json_serialize_to_string_pretty(nullptr));
    QCOMPARE(qz_json_serialization_size(nullptr), size_t(0));
    char buffer[8];
    QCOMPARE(qz_json_serialize_to_buffer(nullptr, buffer, sizeof buffer), -1);
    qz_json_value_free(nullptr);

    Value object(qz_json_value_init_object());
    qz_json_object *o = qz_json_value_get_object(object.get());
    QCOMPARE(qz_json_object_set_value(o, "a", nullptr), -1);
    QCOMPARE(qz_json_object_set_string(o, "a", nullptr), -1);
    QCOMPARE(qz_json_object_dotset_value(o, "a.b", nullptr), -1);
    QCOMPARE(qz_json_object_get_count(o), size_t(0));
}

// ---------------------------------------------------------------- dotted paths

void TestQzJson::dotGet_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");   // compact text of the value, "(none)" when absent

    QTest::newRow("top level") << QByteArray("top") << QByteArray("\"t\"");
    QTest::newRow("two levels") << QByteArray("a.b") << QByteArray("{\"c\":\"deep\",\"n\":2}");
    QTest::newRow("three levels") << QByteArray("a.b.c") << QByteArray("\"deep\"");
    QTest::newRow("missing leaf") << QByteArray("a.b.x") << QByteArray("(none)");
    QTest::newRow("missing middle") << QByteArray("a.x.c") << QByteArray("(none)");
    QTest::newRow("through a string") << QByteArray("top.x") << QByteArray("(none)");
    QTest::newRow("through an array") << QByteArray("list.0") << QByteArray("(none)");
    QTest::newRow("empty name") << QByteArray("e.") << QByteArray("\"empty name\"");
    QTest::newRow("trailing dot on leaf") << QByteArray("top.") << QByteArray("(none)");
}

void TestQzJson::dotGet()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    Value root = parse("{\"top\":\"t\",\"a\":{\"b\":{\"c\":\"deep\",\"n\":2}},\"list\":[{\"0\":1}],\"e\":{\"\":\"empty name\"}}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(compact(qz_json_object_dotget_value(o, path.constData())), expected);
    QCOMPARE(qz_json_object_dothas_value(o, path.constData()), expected == "(none)" ? 0 : 1);
}

void TestQzJson::dotSet_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("result");

    QTest::newRow("creates intermediates") << QByteArray("{}") << QByteArray("a.b.c") << QByteArray("{\"a\":{\"b\":{\"c\":\"v\"}}}");
    QTest::newRow("into existing object") << QByteArray("{\"a\":{\"x\":1}}") << QByteArray("a.b")
                                          << QByteArray("{\"a\":{\"x\":1,\"b\":\"v\"}}");
    QTest::newRow("replaces in place") << QByteArray("{\"a\":{\"x\":1,\"b\":2,\"y\":3}}") << QByteArray("a.b")
                                       << QByteArray("{\"a\":{\"x\":1,\"b\":\"v\",\"y\":3}}");
    QTest::newRow("partly existing") << QByteArray("{\"z\":0,\"a\":{}}") << QByteArray("a.b.c")
                                     << QByteArray("{\"z\":0,\"a\":{\"b\":{\"c\":\"v\"}}}");
    QTest::newRow("single name") << QByteArray("{\"k\":true}") << QByteArray("k") << QByteArray("{\"k\":\"v\"}");
}

void TestQzJson::dotSet()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, result);
    Value root = parse(start);
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(qz_json_object_dotset_string(o, path.constData(), "v"), 0);
    QCOMPARE(compact(root.get()), result);
    QCOMPARE(qz_json_object_dotget_string(o, path.constData()), "v");

    // The other typed setters take the same road.
    Value numbers = parse(start);
    qz_json_object *n = qz_json_value_get_object(numbers.get());
    QCOMPARE(qz_json_object_dotset_number(n, path.constData(), 2.5), 0);
    QCOMPARE(compact(numbers.get()), result.replace("\"v\"", "2.5"));
    QCOMPARE(qz_json_object_dotset_boolean(n, path.constData(), 1), 0);
    QCOMPARE(compact(numbers.get()), result.replace("2.5", "true"));
    QCOMPARE(qz_json_object_dotset_number(n, path.constData(), NAN), -1);
    QCOMPARE(compact(numbers.get()), result);
}

void TestQzJson::dotSetFailureLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("first name is a string") << QByteArray("{\"a\":\"s\"}") << QByteArray("a.b.c");
    QTest::newRow("middle name is a number") << QByteArray("{\"a\":{\"b\":1}}") << QByteArray("a.b.c.d");
    QTest::newRow("middle name is an array") << QByteArray("{\"a\":{\"b\":[]}}") << QByteArray("a.b.c");
}

void TestQzJson::dotSetFailureLeavesNothing()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, path);
    Value root = parse(start);
    qz_json_object *o = qz_json_value_get_object(root.get());
    qz_json_value *value = qz_json_value_init_string("v");
    QCOMPARE(qz_json_object_dotset_value(o, path.constData(), value), -1);
    QCOMPARE(compact(root.get()), compact(parse(start).get()));
    // The value is still the caller's: free and usable elsewhere.
    QVERIFY(!qz_json_value_get_parent(value));
    Value other(qz_json_value_init_array());
    QCOMPARE(qz_json_array_append_value(qz_json_value_get_array(other.get()), value), 0);

    // A value that already has a container is refused before anything is built.
    Value empty(qz_json_value_init_object());
    QCOMPARE(qz_json_object_dotset_value(qz_json_value_get_object(empty.get()), "x.y.z", value), -1);
    QCOMPARE(compact(empty.get()), QByteArray("{}"));
    QCOMPARE(compact(other.get()), QByteArray("[\"v\"]"));
}

void TestQzJson::dotFormats()
{
    Value root(qz_json_value_init_object());
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(qz_json_object_dotset_string_fmt(o, "value", "%s.%d", "group", 7), 0);
    QCOMPARE(compact(root.get()), QByteArray("{\"group\":{\"7\":\"value\"}}"));
    QCOMPARE(qz_json_object_dotget_string_fmt(o, "%s.%d", "group", 7), "value");
    QVERIFY(!qz_json_object_dotget_string_fmt(o, "%s.%d", "group", 8));
    QCOMPARE(qz_json_object_dotget_object(o, "group"), qz_json_object_get_object(o, "group"));

    // A path that does not fit the 1024-byte buffer is refused, not cut.
    QByteArray longName(1100, 'n');
    QCOMPARE(qz_json_object_dotset_string_fmt(o, "v", "%s", longName.constData()), -1);
    QCOMPARE(qz_json_object_get_count(o), size_t(1));
    QCOMPARE(qz_json_object_set_string(o, longName.left(1023).constData(), "cut"), 0);
    QVERIFY(!qz_json_object_dotget_string_fmt(o, "%s", longName.constData()));
    QCOMPARE(qz_json_object_dotget_string_fmt(o, "%s", longName.left(1023).constData()), "cut");
}

void TestQzJson::dotRemove()
{
    Value root = parse("{\"a\":{\"b\":{\"c\":1,\"d\":2}},\"s\":\"x\"}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(qz_json_object_dotremove(o, "a.b.c"), 0);
    QCOMPARE(compact(root.get()), QByteArray("{\"a\":{\"b\":{\"d\":2}},\"s\":\"x\"}"));
    QCOMPARE(qz_json_object_dotremove(o, "a.b.c"), -1);
    QCOMPARE(qz_json_object_dotremove(o, "s.x"), -1);
    QCOMPARE(qz_json_object_dotremove(o, "a"), 0);
    QCOMPARE(compact(root.get()), QByteArray("{\"s\":\"x\"}"));
}

// ---------------------------------------------------------------- object order

void TestQzJson::objectOrder()
{
    Value root = parse("{\"a\":1,\"b\":2,\"c\":3}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(qz_json_object_remove(o, "a"), 0);
    QCOMPARE(memberNames(o), QStringList({"c", "b"}));
    QCOMPARE(qz_json_object_remove(o, "a"), -1);

    QCOMPARE(qz_json_object_set_number(o, "c", 9), 0);
    QCOMPARE(compact(root.get()), QByteArray("{\"c\":9,\"b\":2}"));
    QCOMPARE(qz_json_object_set_string(o, "new", "n"), 0);
    QCOMPARE(compact(root.get()), QByteArray("{\"c\":9,\"b\":2,\"new\":\"n\"}"));
    QCOMPARE(qz_json_value_index_of(root.get(), qz_json_object_get_value(o, "new")), 2);

    // Removing the last member moves nothing.
    QCOMPARE(qz_json_object_remove(o, "new"), 0);
    QCOMPARE(memberNames(o), QStringList({"c", "b"}));
}

void TestQzJson::detach()
{
    Value root = parse("{\"a\":{\"x\":[1]},\"b\":2,\"c\":3}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    Value detached(qz_json_object_detach(o, "a"));
    QVERIFY(detached);
    QVERIFY(!qz_json_value_get_parent(detached.get()));
    QVERIFY(!qz_json_value_get_name(detached.get()));
    QCOMPARE(compact(detached.get()), QByteArray("{\"x\":[1]}"));
    QCOMPARE(memberNames(o), QStringList({"c", "b"}));
    QCOMPARE(qz_json_value_index_of(root.get(), qz_json_object_get_value(o, "c")), 0);
    QVERIFY(!qz_json_object_detach(o, "a"));
    // The detached value can join another container.
    QCOMPARE(qz_json_object_set_value(o, "again", detached.release()), 0);
    QCOMPARE(compact(root.get()), QByteArray("{\"c\":3,\"b\":2,\"again\":{\"x\":[1]}}"));
}

void TestQzJson::sort_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QStringList>("expected");

    const QStringList mixed{"b", "B", "a", "C", "c10", "c9"};
    QTest::newRow("ascending bytes") << mixed << false << false << QStringList{"B", "C", "a", "b", "c10", "c9"};
    QTest::newRow("descending bytes") << mixed << true << false << QStringList{"c9", "c10", "b", "a", "C", "B"};
    // Names equal but for case keep the order the exchange sort leaves.
    QTest::newRow("ascending ignore case") << mixed << false << true << QStringList{"a", "B", "b", "C", "c10", "c9"};
    QTest::newRow("descending ignore case") << mixed << true << true << QStringList{"c9", "c10", "C", "B", "b", "a"};
    QTest::newRow("ignore case tie reorders") << QStringList{"b", "B", "a"} << false << true << QStringList{"a", "B", "b"};
    // "_" lies between the capitals and the small letters: case is folded
    // to small letters, "Z" included.
    const QStringList underscores{"aZ", "a_", "A_b", "az"};
    QTest::newRow("ascending ignore case, capitals and _") << underscores << false << true
                                                           << QStringList{"a_", "A_b", "aZ", "az"};
    QTest::newRow("descending ignore case, capitals and _") << underscores << true << true
                                                            << QStringList{"aZ", "az", "A_b", "a_"};
    QTest::newRow("ascending bytes, capitals and _") << underscores << false << false
                                                     << QStringList{"A_b", "aZ", "a_", "az"};
    QTest::newRow("utf-8 after ascii") << QStringList{"\xE4\xB8\xAD", "z", "A"} << false << false
                                       << QStringList{"A", "z", "\xE4\xB8\xAD"};
    QTest::newRow("one member") << QStringList{"x"} << false << false << QStringList{"x"};
    QTest::newRow("empty") << QStringList() << true << true << QStringList();
}

void TestQzJson::sort()
{
    QFETCH(QStringList, names);
    QFETCH(bool, descending);
    QFETCH(bool, ignoreCase);
    QFETCH(QStringList, expected);
    Value root(qz_json_value_init_object());
    qz_json_object *o = qz_json_value_get_object(root.get());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(qz_json_object_set_number(o, names[i].toUtf8().constData(), i), 0);
    QCOMPARE(qz_json_object_sort(o, descending, ignoreCase), 0);
    QCOMPARE(memberNames(o), expected);
    // Names travel with their values and positions follow.
    for (size_t i = 0; i < qz_json_object_get_count(o); ++i) {
        const char *name = qz_json_object_get_name(o, i);
        qz_json_value *value = qz_json_object_get_value_at(o, i);
        QCOMPARE(qz_json_object_get_value(o, name), value);
        QCOMPARE(qz_json_value_get_number(value), double(names.indexOf(QString::fromUtf8(name))));
        QCOMPARE(qz_json_value_index_of(root.get(), value), int(i));
    }
}

void TestQzJson::sortLargeMatchesExchangeSort_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("caseTwins");   // add names that differ only by case

    QTest::newRow("ascending") << 3000 << false << false << false;
    QTest::newRow("descending") << 3000 << true << false << false;
    QTest::newRow("ignore case") << 3000 << false << true << false;
    QTest::newRow("ignore case with twins") << 1500 << false << true << true;
    QTest::newRow("descending ignore case with twins") << 1500 << true << true << true;
}

void TestQzJson::sortLargeMatchesExchangeSort()
{
    QFETCH(int, count);
    QFETCH(bool, descending);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, caseTwins);
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        // Letters on both sides of "_" and the ends of the alphabet.
        static const char *const middles[] = {"a", "B", "_", "Z", "z", "A"};
        std::string name = "k" + std::to_string(random() % 100000) + middles[i % 6] + std::to_string(i);
        names.push_back(name);
        if (caseTwins && i % 4 == 0) {
            std::string twin = name;
            std::transform(twin.begin(), twin.end(), twin.begin(), ::toupper);
            if (twin != name)
                names.push_back(twin);
        }
    }
    Value root(qz_json_value_init_object());
    qz_json_object *o = qz_json_value_get_object(root.get());
    for (size_t i = 0; i < names.size(); ++i)
        QCOMPARE(qz_json_object_set_number(o, names[i].c_str(), double(i)), 0);
    QCOMPARE(qz_json_object_sort(o, descending, ignoreCase), 0);
    std::vector<std::string> expected = exchangeSorted(names, descending, ignoreCase);
    QCOMPARE(qz_json_object_get_count(o), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(qz_json_object_get_name(o, i), expected[i].c_str());
        // Lookups through the rebuilt index find the moved members.
        QCOMPARE(qz_json_object_get_value(o, expected[i].c_str()), qz_json_object_get_value_at(o, i));
    }
}

void TestQzJson::deepCopy()
{
    Value root = parse("{\"a\":[1,\"s\",{\"b\":null}],\"c\":L7,\"d\":true,\"e\":{}}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    for (int i = 0; i < 40; ++i)
        QCOMPARE(qz_json_object_dotset_number(o, qPrintable(QStringLiteral("big.m%1").arg(i)), i), 0);
    const QByteArray text = compact(root.get());

    Value copy(qz_json_value_deep_copy(root.get()));
    QVERIFY(copy);
    QVERIFY(!qz_json_value_get_parent(copy.get()));
    QCOMPARE(compact(copy.get()), text);

    // Changes to the copy do not reach the original, and the other way round.
    qz_json_object *c = qz_json_value_get_object(copy.get());
    QCOMPARE(qz_json_object_dotset_string(c, "big.m3", "changed"), 0);
    QCOMPARE(qz_json_array_remove(qz_json_object_get_array(c, "a"), 0), 0);
    QCOMPARE(qz_json_object_remove(o, "c"), 0);
    QCOMPARE(qz_json_object_dotget_string(c, "big.m3"), "changed");
    QCOMPARE(qz_json_value_get_number(qz_json_object_dotget_value(o, "big.m3")), 3.0);
    QCOMPARE(qz_json_value_get_integer(qz_json_object_get_value(c, "c")), int64_t(7));
    for (int i = 0; i < 40; ++i) {
        if (i != 3)
            QCOMPARE(qz_json_value_get_number(qz_json_object_dotget_value(c, qPrintable(QStringLiteral("big.m%1").arg(i)))), double(i));
    }
    // A copied member knows its new container.
    qz_json_value *nested = qz_json_array_get_value(qz_json_object_get_array(c, "a"), 1);
    QCOMPARE(qz_json_value_get_name(nested), "a");
    QCOMPARE(qz_json_array_index_of(qz_json_object_get_array(c, "a"), nested), 1);
}

void TestQzJson::getNameThroughArrays()
{
    Value root = parse("{\"list\":[[{\"inner\":5}, 6]],\"plain\":1}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    qz_json_array *outer = qz_json_object_get_array(o, "list");
    qz_json_array *inner = qz_json_value_get_array(qz_json_array_get_value(outer, 0));
    qz_json_value *six = qz_json_array_get_value(inner, 1);
    qz_json_object *innerObject = qz_json_array_get_object(inner, 0);

    QCOMPARE(qz_json_value_get_name(six), "list");
    QCOMPARE(qz_json_value_get_name(qz_json_array_get_value(outer, 0)), "list");
    QCOMPARE(qz_json_value_get_name(qz_json_object_get_value(innerObject, "inner")), "inner");
    QCOMPARE(qz_json_value_get_name(qz_json_object_get_value(o, "plain")), "plain");
    QVERIFY(!qz_json_value_get_name(root.get()));

    Value array = parse("[[1]]");
    qz_json_value *deep = qz_json_array_get_value(qz_json_value_get_array(qz_json_array_get_value(qz_json_value_get_array(array.get()), 0)), 0);
    QVERIFY(deep);
    QVERIFY(!qz_json_value_get_name(deep));

    // The name follows a member that was moved by a removal.
    QCOMPARE(qz_json_object_remove(o, "list"), 0);
    QCOMPARE(qz_json_value_get_name(qz_json_object_get_value_at(o, 0)), "plain");
}

void TestQzJson::indexOfAndSwap_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("object swap") << QByteArray("{\"a\":1,\"b\":2,\"c\":3}") << 0 << 2 << 0 << QByteArray("{\"c\":3,\"b\":2,\"a\":1}");
    QTest::newRow("array swap") << QByteArray("[1,2,3]") << 2 << 1 << 0 << QByteArray("[1,3,2]");
    QTest::newRow("object same position") << QByteArray("{\"a\":1,\"b\":2}") << 1 << 1 << -1 << QByteArray("{\"a\":1,\"b\":2}");
    QTest::newRow("array out of range") << QByteArray("[1,2]") << 0 << 2 << -1 << QByteArray("[1,2]");
    QTest::newRow("object out of range") << QByteArray("{\"a\":1}") << 5 << 0 << -1 << QByteArray("{\"a\":1}");
    QTest::newRow("not a container") << QByteArray("\"s\"") << 0 << 1 << -1 << QByteArray("\"s\"");
}

void TestQzJson::indexOfAndSwap()
{
    QFETCH(QByteArray, text);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, result);
    QFETCH(QByteArray, after);
    Value root = parse(text);
    QCOMPARE(qz_json_value_swap(root.get(), size_t(first), size_t(second)), result);
    QCOMPARE(compact(root.get()), after);

    qz_json_object *o = qz_json_value_get_object(root.get());
    qz_json_array *a = qz_json_value_get_array(root.get());
    size_t count = o ? qz_json_object_get_count(o) : qz_json_array_get_count(a);
    for (size_t i = 0; i < count; ++i) {
        qz_json_value *child = o ? qz_json_object_get_value_at(o, i) : qz_json_array_get_value(a, i);
        QCOMPARE(qz_json_value_index_of(root.get(), child), int(i));
        if (o)
            QCOMPARE(qz_json_object_get_value(o, qz_json_object_get_name(o, i)), child);
        else
            QCOMPARE(qz_json_array_index_of(a, child), int(i));
    }
    Value stranger(qz_json_value_init_null());
    QCOMPARE(qz_json_value_index_of(root.get(), stranger.get()), -1);
    QCOMPARE(qz_json_array_index_of(a, stranger.get()), -1);
}

void TestQzJson::arrayInsertRemove_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("insert front") << QByteArray("insert") << 0 << 0 << QByteArray("[\"new\",0,1,2,3]");
    QTest::newRow("insert middle") << QByteArray("insert") << 2 << 0 << QByteArray("[0,1,\"new\",2,3]");
    QTest::newRow("insert at end") << QByteArray("insert") << 4 << 0 << QByteArray("[0,1,2,3,\"new\"]");
    QTest::newRow("insert past end appends") << QByteArray("insert") << 99 << 0 << QByteArray("[0,1,2,3,\"new\"]");
    QTest::newRow("remove front") << QByteArray("remove") << 0 << 0 << QByteArray("[1,2,3]");
    QTest::newRow("remove middle keeps order") << QByteArray("remove") << 1 << 0 << QByteArray("[0,2,3]");
    QTest::newRow("remove last") << QByteArray("remove") << 3 << 0 << QByteArray("[0,1,2]");
    QTest::newRow("remove past end") << QByteArray("remove") << 4 << -1 << QByteArray("[0,1,2,3]");
}

void TestQzJson::arrayInsertRemove()
{
    QFETCH(QByteArray, operation);
    QFETCH(int, position);
    QFETCH(int, result);
    QFETCH(QByteArray, after);
    Value root = parse("[0,1,2,3]");
    qz_json_array *a = qz_json_value_get_array(root.get());
    if (operation == "insert")
        QCOMPARE(qz_json_array_insert_value(a, size_t(position), qz_json_value_init_string("new")), result);
    else
        QCOMPARE(qz_json_array_remove(a, size_t(position)), result);
    QCOMPARE(compact(root.get()), after);
    for (size_t i = 0; i < qz_json_array_get_count(a); ++i) {
        QCOMPARE(qz_json_array_index_of(a, qz_json_array_get_value(a, i)), int(i));
        QCOMPARE(qz_json_value_get_parent(qz_json_array_get_value(a, i)), root.get());
    }
    QCOMPARE(qz_json_array_append_number(a, 0.5), 0);
    QCOMPARE(qz_json_array_append_string(a, "s"), 0);
    QCOMPARE(compact(root.get()), after.chopped(1) + ",0.5,\"s\"]");
    QCOMPARE(qz_json_array_get_number(a, qz_json_array_get_count(a) - 2), 0.5);
    QCOMPARE(qz_json_array_get_string(a, qz_json_array_get_count(a) - 1), "s");
    QCOMPARE(qz_json_array_append_number(a, NAN), -1);
    QVERIFY(!qz_json_array_get_value(a, 1000));
}

void TestQzJson::refusesSecondParentAndCycles()
{
    Value root = parse("{\"child\":{\"list\":[]}}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    qz_json_value *child = qz_json_object_get_value(o, "child");
    qz_json_array *list = qz_json_object_dotget_value(o, "child.list") ? qz_json_value_get_array(qz_json_object_dotget_value(o, "child.list")) : nullptr;
    QVERIFY(list);
    const QByteArray before = compact(root.get());

    // A value that already belongs somewhere is refused.
    QCOMPARE(qz_json_object_set_value(o, "again", child), -1);
    QCOMPARE(qz_json_array_append_value(list, child), -1);
    // So is a container put into itself.
    QCOMPARE(qz_json_object_set_value(o, "self", root.get()), -1);
    QCOMPARE(qz_json_array_append_value(list, qz_json_array_get_wrapping_value(list)), -1);
    QCOMPARE(qz_json_object_dotset_value(o, "x.y", root.get()), -1);
    QCOMPARE(compact(root.get()), before);
}

void TestQzJson::freeingChildLeavesContainer()
{
    Value root = parse("{\"a\":1,\"b\":[10,20,30],\"c\":3}");
    qz_json_object *o = qz_json_value_get_object(root.get());
    qz_json_array *b = qz_json_object_get_array(o, "b");
    qz_json_value_free(qz_json_array_get_value(b, 1));
    QCOMPARE(compact(root.get()), QByteArray("{\"a\":1,\"b\":[10,30],\"c\":3}"));
    qz_json_value_free(qz_json_object_get_value(o, "a"));
    QCOMPARE(compact(root.get()), QByteArray("{\"c\":3,\"b\":[10,30]}"));
}

// ---------------------------------------------------------------- nesting and files

void TestQzJson::nesting_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("2048 arrays") << nested(2048, "[", "]", "") << true;
    QTest::newRow("2049 arrays") << nested(2049, "[", "]", "") << false;
    QTest::newRow("2048 arrays around a number") << nested(2048, "[", "]", "1") << true;
    QTest::newRow("2048 objects") << nested(2047, "{\"a\":", "}", "{}") << true;
    QTest::newRow("2049 objects") << nested(2048, "{\"a\":", "}", "{}") << false;
    QTest::newRow("mixed 2049") << nested(1024, "{\"a\":[", "]}", "{}") << false;
    QTest::newRow("mixed 2048") << nested(1024, "{\"a\":[", "]}", "") << true;
}

void TestQzJson::nesting()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    Value value = parse(text);
    QCOMPARE(bool(value), accepted);
    if (accepted)
        QCOMPARE(compact(value.get()), text);
}

void TestQzJson::parseFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("{\"a\":[1,2]}\n") << QByteArray("{\"a\":[1,2]}");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF{\"k\":\"\xE4\xB8\xAD\"}") << QByteArray("{\"k\":\"\xE4\xB8\xAD\"}");
    QTest::newRow("crlf lines") << QByteArray("{\r\n  \"a\": 1\r\n}\r\n") << QByteArray("{\"a\":1}");
    QTest::newRow("empty file") << QByteArray() << QByteArray("(none)");
    QTest::newRow("bad text") << QByteArray("[1,") << QByteArray("(none)");
    QTest::newRow("large") << "[" + QByteArray("\"" + QByteArray(1000, 'x') + "\",").repeated(3000) + "1]"
                           << "[" + QByteArray("\"" + QByteArray(1000, 'x') + "\",").repeated(3000) + "1]";
}

void TestQzJson::parseFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = dir.filePath("doc.json").toLocal8Bit();
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    Value value(qz_json_parse_file(path.constData()));
    QCOMPARE(compact(value.get()), expected);
}

void TestQzJson::fileRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("small") << QByteArray("{\"a\":{\"b\":[1,\"x/y\"]},\"n\":L5}");
    // Texts longer than the file writer's buffer: it is emptied into the file
    // between members, inside deep indents and before one long string.
    QByteArray members;
    for (int i = 0; i < 5000; ++i)
        members += (i ? "," : "") + QByteArray("\"k") + QByteArray::number(i) + "\":\"v\\\"" + QByteArray::number(i) + "\"";
    QTest::newRow("many members") << "{" + members + "}";
    QByteArray deep;
    for (int i = 0; i < 300; ++i)
        deep += "{\"level\":[" + QByteArray::number(i) + ",";
    deep += "null";
    for (int i = 0; i < 300; ++i)
        deep += "]}";
    QTest::newRow("deep indents") << deep;
    QTest::newRow("one long escaped string")
        << "[\"" + QByteArray("a\\n\\\"b\\u0001/").repeated(40000) + "\",1]";
}

void TestQzJson::fileRoundTrip()
{
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = dir.filePath("out.json").toLocal8Bit();
    Value value = parse(text.constData());
    QVERIFY(value);
    QCOMPARE(qz_json_serialize_to_file_pretty(value.get(), path.constData()), 0);
    QFile file(QString::fromLocal8Bit(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pretty(value.get()));
    Value back(qz_json_parse_file(path.constData()));
    QCOMPARE(compact(back.get()), compact(value.get()));
}

void TestQzJson::fileErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = dir.filePath("out.json").toLocal8Bit();
    Value value = parse("{\"a\":1}");
    QVERIFY(!qz_json_parse_file(dir.filePath("missing.json").toLocal8Bit().constData()));
    QCOMPARE(qz_json_serialize_to_file_pretty(value.get(), dir.filePath("no/such/dir.json").toLocal8Bit().constData()), -1);
    QCOMPARE(qz_json_serialize_to_file_pretty(nullptr, path.constData()), -1);
}

void TestQzJson::serializeToBuffer_data()
{
    QTest::addColumn<bool>("prettyForm");
    QTest::addColumn<int>("extra");   // buffer size relative to the text length
    QTest::addColumn<int>("result");

    QTest::newRow("compact exact plus one") << false << 1 << 0;
    QTest::newRow("compact roomy") << false << 100 << 0;
    QTest::newRow("compact without room for zero") << false << 0 << -1;
    QTest::newRow("compact short") << false << -5 << -1;
    QTest::newRow("pretty exact plus one") << true << 1 << 0;
    QTest::newRow("pretty without room for zero") << true << 0 << -1;
}

void TestQzJson::serializeToBuffer()
{
    QFETCH(bool, prettyForm);
    QFETCH(int, extra);
    QFETCH(int, result);
    Value value = parse("{\"a\":[1,2,{\"b\":\"c/d\"}],\"e\":\"\\u001b\"}");
    const QByteArray text = prettyForm ? pretty(value.get()) : compact(value.get());
    QByteArray buffer(text.size() + 200, '#');
    size_t size = size_t(text.size() + extra);
    int got = prettyForm ? qz_json_serialize_to_buffer_pretty(value.get(), buffer.data(), size)
                         : qz_json_serialize_to_buffer(value.get(), buffer.data(), size);
    QCOMPARE(got, result);
    if (result == 0) {
        QCOMPARE(QByteArray(buffer.constData()), text);
        QCOMPARE(buffer.at(text.size() + 1), '#');   // nothing written past the zero
    } else {
        QCOMPARE(buffer, QByteArray(text.size() + 200, '#'));
    }
}

// ---------------------------------------------------------------- large objects

void TestQzJson::largeObjectLookups()
{
    const int count = 100000;
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    QByteArray text = "{";
    for (int i : order)
        text += "\"member" + QByteArray::number(i) + "\":" + QByteArray::number(i * 2) + ",";
    text += "}";
    Value root = parse(text);
    QVERIFY(root);
    qz_json_object *o = qz_json_value_get_object(root.get());
    QCOMPARE(qz_json_object_get_count(o), size_t(count));
    for (int i = 0; i < count; ++i) {
        QByteArray name = "member" + QByteArray::number(i);
        if (qz_json_object_get_number(o, name.constData()) != i * 2)
            QFAIL(name.constData());
    }
    QVERIFY(!qz_json_object_get_value(o, "member100000"));
    QVERIFY(!qz_json_object_get_value(o, "member"));
    // Members keep the text's order.
    for (int i = 0; i < count; i += 997)
        QCOMPARE(qz_json_object_get_name(o, size_t(i)), qPrintable("member" + QString::number(order[size_t(i)])));
    QCOMPARE(compact(root.get()), text.chopped(2) + "}");

    QCOMPARE(qz_json_object_sort(o, 0, 0), 0);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("member" + std::to_string(i));
    std::sort(names.begin(), names.end());
    for (int i = 0; i < count; ++i) {
        if (strcmp(qz_json_object_get_name(o, size_t(i)), names[size_t(i)].c_str()) != 0)
            QFAIL(names[size_t(i)].c_str());
        if (qz_json_object_get_value(o, names[size_t(i)].c_str()) != qz_json_object_get_value_at(o, size_t(i)))
            QFAIL(names[size_t(i)].c_str());
    }
}

void TestQzJson::largeObjectDuplicateRefused_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("duplicateAt");   // position of the repeated member in the text
    QTest::addColumn<int>("repeats");       // number repeated

    QTest::newRow("small, repeats first") << 10 << 9 << 0;
    QTest::newRow("at the index threshold") << 17 << 16 << 3;
    QTest::newRow("just past the threshold") << 18 << 17 << 16;
    QTest::newRow("large, repeats first at end") << 100000 << 99999 << 0;
    QTest::newRow("large, repeats late in middle") << 100000 << 50000 << 49999;
}

void TestQzJson::largeObjectDuplicateRefused()
{
    QFETCH(int, count);
    QFETCH(int, duplicateAt);
    QFETCH(int, repeats);
    QByteArray withRepeat = "{";
    QByteArray withoutRepeat = "{";
    for (int i = 0; i < count; ++i) {
        int n = i == duplicateAt ? repeats : i;
        QByteArray member = "\"k" + QByteArray::number(n) + "\":" + QByteArray::number(i) + ",";
        withRepeat += member;
        if (i != duplicateAt)
            withoutRepeat += member;
    }
    withRepeat += "}";
    withoutRepeat += "}";
    QVERIFY(!parse(withRepeat));
    // The same text without the repeat parses.
    Value value = parse(withoutRepeat);
    QVERIFY(value);
    QCOMPARE(qz_json_object_get_count(qz_json_value_get_object(value.get())), size_t(count - 1));
    QCOMPARE(qz_json_object_get_number(qz_json_value_get_object(value.get()), qPrintable(QStringLiteral("k%1").arg(repeats))),
             double(repeats));
}

void TestQzJson::largeObjectRemoveSetSwap()
{
    const int count = 100000;
    Value root(qz_json_value_init_object());
    qz_json_object *o = qz_json_value_get_object(root.get());
    for (int i = 0; i < count; ++i) {
        if (qz_json_object_set_number(o, ("n" + std::to_string(i)).c_str(), i) != 0)
            QFAIL("set failed");
    }
    QCOMPARE(qz_json_object_get_count(o), size_t(count));
    // Setting an existing member keeps the count and the position.
    QCOMPARE(qz_json_object_set_string(o, "n500", "five hundred"), 0);
    QCOMPARE(qz_json_object_get_name(o, 500), "n500");
    QCOMPARE(qz_json_object_get_count(o), size_t(count));

    // Remove every third member: each time the last member moves into the hole.
    std::vector<std::string> shadow;
    std::unordered_map<std::string, size_t> where;
    for (int i = 0; i < count; ++i) {
        shadow.push_back("n" + std::to_string(i));
        where[shadow.back()] = size_t(i);
    }
    for (int i = 0; i < count; i += 3) {
        std::string name = "n" + std::to_string(i);
        size_t position = where[name];
        if (qz_json_object_remove(o, name.c_str()) != 0)
            QFAIL(name.c_str());
        shadow[position] = shadow.back();
        where[shadow[position]] = position;
        shadow.pop_back();
        if (i % 3000 == 0 && position < shadow.size())
            QCOMPARE(qz_json_object_get_name(o, position), shadow[position].c_str());
    }
    QCOMPARE(qz_json_object_get_count(o), shadow.size());
    for (size_t i = 0; i < shadow.size(); ++i) {
        if (strcmp(qz_json_object_get_name(o, i), shadow[i].c_str()) != 0)
            QFAIL(shadow[i].c_str());
    }
    for (int i = 0; i < count; ++i) {
        std::string name = "n" + std::to_string(i);
        qz_json_value *value = qz_json_object_get_value(o, name.c_str());
        if (i % 3 == 0) {
            if (value)
                QFAIL(name.c_str());
        } else if (!value || qz_json_value_index_of(root.get(), value) < 0
                   || strcmp(qz_json_object_get_name(o, size_t(qz_json_value_index_of(root.get(), value))), name.c_str()) != 0) {
            QFAIL(name.c_str());
        } else if (i != 500 && qz_json_value_get_number(value) != i) {
            QFAIL(name.c_str());
        }
    }

    // Swaps keep lookups right.
    for (size_t i = 0; i + 1 < shadow.size(); i += 2)
        QCOMPARE(qz_json_object_swap(o, i, i + 1), 0);
    for (size_t i = 0; i + 1 < shadow.size(); i += 2)
        std::swap(shadow[i], shadow[i + 1]);
    for (size_t i = 0; i < shadow.size(); ++i) {
        if (qz_json_object_get_value(o, shadow[i].c_str()) != qz_json_object_get_value_at(o, i))
            QFAIL(shadow[i].c_str());
    }

    // Removed names can be set again and are found; the count follows.
    for (int i = 0; i < count; i += 3)
        QCOMPARE(qz_json_object_set_boolean(o, ("n" + std::to_string(i)).c_str(), 1), 0);
    QCOMPARE(qz_json_object_get_count(o), size_t(count));
    for (int i = 0; i < count; i += 3)
        QCOMPARE(qz_json_object_get_boolean(o, ("n" + std::to_string(i)).c_str()), 1);

    // Removing down to a handful still finds the survivors.
    for (int i = 0; i < count - 5; ++i)
        QCOMPARE(qz_json_object_remove(o, ("n" + std::to_string(i)).c_str()), 0);
    QCOMPARE(qz_json_object_get_count(o), size_t(5));
    for (int i = count - 5; i < count; ++i)
        QVERIFY(qz_json_object_get_value(o, ("n" + std::to_string(i)).c_str()));
}

QTEST_GUILESS_MAIN(TestQzJson)
#include "tst_qz_json.moc"
