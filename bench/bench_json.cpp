// Parse and compact-print speed of the qz_json library next to RapidJSON,
// nlohmann/json, cJSON and QJsonDocument, on two generated documents:
//   backup-like:   one object of 100,000 members whose values are ~200-byte
//                  JSON texts stored as strings (dense escaped quotes);
//   template-like: nested objects and arrays of attribute descriptors.
// Every library runs on the same text in the same process; the runs are
// interleaved and the median of the runs is shown. Times are the thread's
// CPU time (the machine is shared). MB/s counts the bytes of
// the input document (1 MB = 1,000,000 bytes) for both directions; parse
// times exclude freeing the tree, print times exclude freeing the text
// (see settleHeap).
//
// Memory: for each document (and an array of 10 million small numbers) the
// resident set before and after one parse and the peak during it are shown
// for qz_json, RapidJSON and cJSON, each parsing alone (the peak is reset
// through /proc/self/clear_refs, the heap trimmed between libraries).
// Linearity: the parse time per input byte of the big array next to that of
// the backup-like document.
//
// Usage: bench_json [runs]   (default 7)
#include "qz_json.h"

#include <QByteArray>
#include <QJsonDocument>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <nlohmann/json.hpp>

#if __has_include(<cjson/cJSON.h>)
#include <cjson/cJSON.h>
#define HAVE_CJSON 1
#endif

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Escapes text as a JSON string body the way qz_json prints it with the
// slash escaping switched off, so that the generated documents are exactly
// what the library itself would write.
void appendEscaped(std::string &out, const std::string &text)
{
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
}

std::string backupDocument()
{
    std::mt19937 random(42);
    const char *contexts[] = {"default", "public", "internal/sales", "ivr_main"};
    std::string doc = "{";
    for (int i = 0; i < 100000; ++i) {
        std::string number = std::to_string(800000 + i);
        std::string record = "{\"id\":\"" + number + "\",\"password\":\"" + std::to_string(random() % 100000000)
            + "\",\"context\":\"" + contexts[random() % 4] + "\",\"caller_id_name\":\"Agent " + number
            + "\",\"enabled\":true,\"max_calls\":" + std::to_string(random() % 10)
            + ",\"record\":{\"path\":\"/var/spool/record/" + number + "\",\"format\":\"wav\"},\"groups\":[\"g"
            + std::to_string(random() % 50) + "\",\"g" + std::to_string(random() % 50) + "\"],\"note\":\"\"}";
        if (i)
            doc += ',';
        doc += "\"cti_exten@d" + std::to_string(i % 7) + ":" + number + "\":\"";
        appendEscaped(doc, record);
        doc += '"';
    }
    doc += "}";
    return doc;
}

void appendDescriptor(std::string &doc, std::mt19937 &random, int depth, int &serial)
{
    const char *types[] = {"string", "number", "bool", "object", "array"};
    const char *inputs[] = {"lineedit", "spinbox", "combobox", "checkbox", "timeedit"};
    int id = serial++;
    bool container = depth < 4 && random() % 3 != 0;
    doc += "{\"name\":\"attr_" + std::to_string(id) + "\",\"display\":\"\xE5\xB1\x9E\xE6\x80\xA7 " + std::to_string(id)
        + "\",\"type\":\"" + types[container ? 3 + random() % 2 : random() % 3] + "\",\"input_type\":\""
        + inputs[random() % 5] + "\",\"default\":" + std::to_string(random() % 1000) + ",\"min\":0,\"max\":"
        + std::to_string(1000 + random() % 9000) + ",\"step\":0.5,\"required\":" + (random() % 2 ? "true" : "false")
        + ",\"tips\":\"value of attr_" + std::to_string(id) + " (see manual/section " + std::to_string(id % 40)
        + ")\",\"options\":[\"a\",\"b\",\"c\"],\"later_delete\":null";
    if (container) {
        doc += ",\"children\":[";
        int children = 2 + int(random() % 5);
        for (int i = 0; i < children; ++i) {
            if (i)
                doc += ',';
            appendDescriptor(doc, random, depth + 1, serial);
        }
        doc += ']';
    }
    doc += '}';
}

std::string templateDocument()
{
    std::mt19937 random(7);
    int serial = 0;
    std::string doc = "{";
    for (int t = 0; t < 40; ++t) {
        if (t)
            doc += ',';
        doc += "\"Template" + std::to_string(t) + "\":[";
        for (int i = 0; i < 8; ++i) {
            if (i)
                doc += ',';
            appendDescriptor(doc, random, 0, serial);
        }
        doc += ']';
    }
    doc += "}";
    return doc;
}

struct Library {
    const char *name;
    // Parses text and keeps the tree; returns false on failure.
    std::function<bool(const std::string &)> parse;
    // Prints the kept tree compactly; returns the text length.
    std::function<size_t()> print;
    // Frees the kept tree.
    std::function<void()> release;
    std::vector<double> parseSeconds;
    std::vector<double> printSeconds;
    bool skipped = false;
    const char *note = "";
};

// glibc keeps small freed blocks in "fast bins" and merges them only when a
// later large request comes; that deferred part of freeing a tree would be
// billed to whichever library parses next. A large request after each
// release settles it outside the timings, for every library alike.
void settleHeap()
{
    void *block = malloc(64 * 1024);
    if (block)
        memset(block, 0, 1);
    free(block);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// CPU time of this thread: the machine is shared, and wall time would count
// the time other programs hold the cores.
double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

template <typename F>
double timed(F &&f)
{
    double start = threadSeconds();
    f();
    return threadSeconds() - start;
}

// Resident set and its peak in kB, from /proc/self/status.
long statusKb(const char *field)
{
    FILE *file = fopen("/proc/self/status", "r");
    if (!file)
        return -1;
    char line[256];
    long kb = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, field, n) == 0 && line[n] == ':') {
            kb = atol(line + n + 1);
            break;
        }
    }
    fclose(file);
    return kb;
}

// Starts a new peak: the kernel sets VmHWM back to the current resident set.
void resetPeak()
{
    FILE *file = fopen("/proc/self/clear_refs", "w");
    if (file) {
        fputs("5", file);
        fclose(file);
    }
}

struct MemoryFigures {
    long before = 0;   // kB resident before the parse
    long after = 0;    // kB resident with the tree kept
    long peak = 0;     // kB resident at most during the parse
    double seconds = 0;
};

template <typename Parse, typename Release>
MemoryFigures measureMemory(Parse &&parse, Release &&release)
{
    settleHeap();
    malloc_trim(0);
    MemoryFigures figures;
    figures.before = statusKb("VmRSS");
    resetPeak();
    bool ok = true;
    figures.seconds = timed([&] { ok = parse(); });
    figures.after = statusKb("VmRSS");
    figures.peak = statusKb("VmHWM");
    release();
    settleHeap();
    malloc_trim(0);
    if (!ok) {
        fprintf(stderr, "parse failed during the memory run\n");
        exit(1);
    }
    return figures;
}

// One parse each of qz_json, RapidJSON and cJSON on text, resident set
// before and after and the peak above the start; returns our parse seconds.
double memoryTable(const char *title, const std::string &text)
{
    struct Row {
        const char *name;
        MemoryFigures figures;
    };
    std::vector<Row> rows;
    qz_json_value *ours = nullptr;
    rows.push_back({"qz_json (ours)", measureMemory([&] { return (ours = qz_json_parse_string(text.c_str())) != nullptr; },
                                                    [&] { qz_json_value_free(ours); })});
    rapidjson::Document *rapid = nullptr;
    rows.push_back({"RapidJSON", measureMemory(
                                     [&] {
                                         rapid = new rapidjson::Document;
                                         rapid->Parse(text.c_str(), text.size());
                                         return !rapid->HasParseError();
                                     },
                                     [&] { delete rapid; })});
#ifdef HAVE_CJSON
    cJSON *cjson = nullptr;
    rows.push_back({"cJSON", measureMemory([&] { return (cjson = cJSON_Parse(text.c_str())) != nullptr; },
                                           [&] { cJSON_Delete(cjson); })});
#endif
    const double megabytes = double(text.size()) / 1e6;
    printf("\n%s: %.1f MB of text, one parse each (kB resident)\n", title, megabytes);
    printf("%-24s %10s %10s %10s %10s %10s %12s %10s\n", "library", "before", "after", "peak", "kept", "peak-before",
           "ours/it peak", "ns/byte");
    const long ourPeak = rows[0].figures.peak - rows[0].figures.before;
    for (const Row &row : rows) {
        const MemoryFigures &f = row.figures;
        long peak = f.peak - f.before;
        printf("%-24s %10ld %10ld %10ld %10ld %10ld %12.2f %10.2f\n", row.name, f.before, f.after, f.peak,
               f.after - f.before, peak, peak > 0 ? double(ourPeak) / double(peak) : 0.0,
               f.seconds * 1e9 / double(text.size()));
    }
    return rows[0].figures.seconds;
}

// "[n,n,...]" with count numbers below 100.
std::string numberArray(size_t count)
{
    std::string text;
    text.reserve(count * 3 + 2);
    text += '[';
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        size_t n = (i * 7) % 100;
        if (n >= 10)
            text += char('0' + n / 10);
        text += char('0' + n % 10);
    }
    text += ']';
    return text;
}

void runDocument(const char *title, const std::string &doc, int runs, bool withOrdered)
{
    qz_json_value *ours = nullptr;
    rapidjson::Document *rapid = nullptr;
    nlohmann::json *lohmann = nullptr;
    nlohmann::ordered_json *ordered = nullptr;
#ifdef HAVE_CJSON
    cJSON *cjson = nullptr;
#endif
    QJsonDocument *qt = nullptr;
    size_t sink = 0;

    std::vector<Library> libraries;
    libraries.push_back({"qz_json (ours)",
                         [&](const std::string &text) { return (ours = qz_json_parse_string(text.c_str())) != nullptr; },
                         [&] {
                             char *out = qz_json_serialize_to_string(ours);
                             size_t n = out ? strlen(out) : 0;
                             qz_json_free_serialized_string(out);
                             return n;
                         },
                         [&] { qz_json_value_free(ours); ours = nullptr; }, {}, {}});
    libraries.push_back({"RapidJSON",
                         [&](const std::string &text) {
                             rapid = new rapidjson::Document;
                             rapid->Parse(text.c_str(), text.size());
                             return !rapid->HasParseError();
                         },
                         [&] {
                             rapidjson::StringBuffer buffer;
                             rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
                             rapid->Accept(writer);
                             return buffer.GetSize();
                         },
                         [&] { delete rapid; rapid = nullptr; }, {}, {}});
#ifdef HAVE_CJSON
    libraries.push_back({"cJSON",
                         [&](const std::string &text) { return (cjson = cJSON_Parse(text.c_str())) != nullptr; },
                         [&] {
                             char *out = cJSON_PrintUnformatted(cjson);
                             size_t n = out ? strlen(out) : 0;
                             cJSON_free(out);
                             return n;
                         },
                         [&] { cJSON_Delete(cjson); cjson = nullptr; }, {}, {}});
#endif
    libraries.push_back({"nlohmann::json",
                         [&](const std::string &text) {
                             lohmann = new nlohmann::json(nlohmann::json::parse(text));
                             return !lohmann->is_discarded();
                         },
                         [&] { return lohmann->dump().size(); },
                         [&] { delete lohmann; lohmann = nullptr; }, {}, {}});
    libraries.push_back({"nlohmann::ordered_json",
                         [&](const std::string &text) {
                             ordered = new nlohmann::ordered_json(nlohmann::ordered_json::parse(text));
                             return !ordered->is_discarded();
                         },
                         [&] { return ordered->dump().size(); },
                         [&] { delete ordered; ordered = nullptr; }, {}, {}});
    if (!withOrdered) {
        libraries.back().skipped = true;
        libraries.back().note = "skipped: its ordered_map looks members up linearly, quadratic on 100,000 members";
    }
    libraries.push_back({"QJsonDocument",
                         [&](const std::string &text) {
                             QJsonParseError error;
                             qt = new QJsonDocument(QJsonDocument::fromJson(
                                 QByteArray::fromRawData(text.data(), int(text.size())), &error));
                             return error.error == QJsonParseError::NoError;
                         },
                         [&] { return size_t(qt->toJson(QJsonDocument::Compact).size()); },
                         [&] { delete qt; qt = nullptr; }, {}, {}});

    // Our printer must give back the generated text byte for byte.
    {
        qz_json_value *value = qz_json_parse_string(doc.c_str());
        char *out = qz_json_serialize_to_string(value);
        bool same = out && doc == out;
        qz_json_free_serialized_string(out);
        qz_json_value_free(value);
        if (!same) {
            fprintf(stderr, "qz_json round trip differs on the %s document\n", title);
            exit(1);
        }
    }

    for (int run = 0; run < runs; ++run) {
        for (Library &library : libraries) {
            if (library.skipped)
                continue;
            bool ok = true;
            library.parseSeconds.push_back(timed([&] { ok = library.parse(doc); }));
            if (!ok) {
                fprintf(stderr, "%s failed to parse the %s document\n", library.name, title);
                exit(1);
            }
            library.printSeconds.push_back(timed([&] { sink += library.print(); }));
            library.release();
            settleHeap();
        }
    }

    const double megabytes = double(doc.size()) / 1e6;
    double ourParse = megabytes / median(libraries[0].parseSeconds);
    double ourPrint = megabytes / median(libraries[0].printSeconds);
    printf("\n%s document: %.1f MB, median of %d interleaved runs\n", title, megabytes, runs);
    printf("%-24s %12s %12s %14s %14s\n", "library", "parse MB/s", "print MB/s", "ours/it parse", "ours/it print");
    for (const Library &library : libraries) {
        if (library.skipped) {
            printf("%-24s %s\n", library.name, library.note);
            continue;
        }
        double parse = megabytes / median(library.parseSeconds);
        double print = megabytes / median(library.printSeconds);
        printf("%-24s %12.0f %12.0f %14.2f %14.2f\n", library.name, parse, print, ourParse / parse, ourPrint / print);
    }
    if (sink == 42)
        printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 7;
    if (runs < 1)
        runs = 1;
    // As in the program once the main window is up: "/" is not escaped.
    qz_json_set_escape_slashes(0);
    printf("qz_json benchmark (escape-slashes off, as the program runs)\n");
#ifndef HAVE_CJSON
    printf("cJSON not found at build time: its rows are missing\n");
#endif
    const std::string backup = backupDocument();
    runDocument("backup-like", backup, runs, false);
    runDocument("template-like", templateDocument(), runs, true);

    printf("\nmemory (resident set, kB; 'kept' = after - before, 'peak-before' = the parse's high-water mark)\n");
    double backupSeconds = memoryTable("backup-like", backup);
    memoryTable("template-like", templateDocument());
    const std::string numbers = numberArray(10000000);
    double numbersSeconds = memoryTable("array of 10,000,000 numbers below 100", numbers);
    double backupPerByte = backupSeconds / double(backup.size());
    double numbersPerByte = numbersSeconds / double(numbers.size());
    printf("\nqz_json parse time per byte: backup-like %.2f ns, number array %.2f ns (ratio %.2f, goal at most 2)\n",
           backupPerByte * 1e9, numbersPerByte * 1e9, numbersPerByte / backupPerByte);
    return 0;
}
