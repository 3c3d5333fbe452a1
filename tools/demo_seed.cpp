// Loads the demo data of tools/demo into a Redis database.
//
//   demo_seed [--host H] [--port P] [--password PW] [--db N] DIR
//
// Every DIR/*.json file is one JSON object whose members name Redis keys. A
// member's value decides what the key becomes:
//   object  a hash; a string value is stored as its text, any other value as
//           its compact JSON text, exactly as written in the file (member
//           order, number spelling and escapes kept, white space removed)
//   array   a list, in order, the elements stored the same way
//   string  a plain string key
// Each key named in a file is replaced as a whole; a key named in several
// files gets the members of all of them (files are read in name order, and a
// later file wins for a field named twice). Afterwards every
// DIR/templates/*.json file is stored, pretty-printed, as the field named
// after the file (without ".json") of "cti_template@" + the "Cti-Domain" of
// every host of "cti_host".
#include "qz_json.h"
#include "qz_redis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <cstdio>

namespace {

// A half-open byte range, so its length is end - begin. The offsets count bytes of the UTF-8 text,
// not characters, and mean something only together with the Scanner whose text they were measured
// in.
struct Span
{
    int begin = 0;
    int end = 0; // one past the last byte
};

// A small scanner over a text qz_json already accepted: it finds where each
// value is written, so values can be stored as they stand in the file.
class Scanner
{
public:
    // Keeps a reference rather than a copy, so the byte array must outlive the scanner and stay
    // unchanged while it is in use.
    explicit Scanner(const QByteArray &text)
        : m_text(text)
    {
    }

    void skipSpace(int &pos) const
    {
        while (pos < m_text.size() && isSpace(m_text.at(pos)))
            ++pos;
    }

    // Past the end of the value starting at pos (after white space); -1 on a fault.
    int skipValue(int pos) const
    {
        // Containers are walked by calling this method again for each nested value, so the depth
        // of recursion equals the nesting depth. For {"a":[1,2]} starting at 0, the inner call
        // returns 10, just past the ], and the outer one returns 11.
        skipSpace(pos);
        if (pos >= m_text.size())
            return -1;
        const char c = m_text.at(pos);
        if (c == '"')
            return skipString(pos);
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos;
            skipSpace(pos);
            // An empty container has to be caught before the loop, because the loop expects a
            // member first and would report {} as a fault for want of a quoted name.
            if (pos < m_text.size() && m_text.at(pos) == close)
                return pos + 1;
            for (;;) {
                if (c == '{') {
                    // skipString also returns -1 when pos is not at a quote, so this one check
                    // covers both a missing name and an unterminated one.
                    pos = skipString(skipSpaceFrom(pos));
                    if (pos < 0)
                        return -1;
                    skipSpace(pos);
                    if (pos >= m_text.size() || m_text.at(pos) != ':')
                        return -1;
                    ++pos;
                }
                pos = skipValue(pos);
                if (pos < 0)
                    return -1;
                skipSpace(pos);
                if (pos >= m_text.size())
                    return -1;
                if (m_text.at(pos) == close)
                    return pos + 1;
                if (m_text.at(pos) != ',')
                    return -1;
                ++pos;
            }
        }
        // What is left is a number, true, false or null. It ends at white space or at a delimiter,
        // which is not consumed: for 12, the result is 2 and the caller sees the comma. The
        // spelling is not checked here.
        while (pos < m_text.size() && !isSpace(m_text.at(pos)) && !QByteArray(",}]:").contains(m_text.at(pos)))
            ++pos;
        return pos;
    }

    // The members of the object at span: each name with the span of its value.
    bool members(const Span &object, QVector<QPair<Span, Span>> &out) const
    {
        // Spans are appended in file order without looking for duplicates, so a repeated name
        // comes out twice and whoever writes them in order lets the last one win. In {"a": 1} the
        // name is bytes 1 to 4, quotes included, and the value bytes 6 to 7. When this returns
        // false, out may already hold the members read so far.
        int pos = object.begin;
        if (charAt(pos) != '{')
            return false;
        ++pos;
        skipSpace(pos);
        if (charAt(pos) == '}')
            return true;
        for (;;) {
            Span name;
            name.begin = skipSpaceFrom(pos);
            name.end = skipString(name.begin);
            if (name.end < 0)
                return false;
            pos = name.end;
            skipSpace(pos);
            if (charAt(pos) != ':')
                return false;
            Span value;
            // The span starts at the value itself, not at the space after the colon, because
            // first() decides the kind of value from that byte.
            value.begin = skipSpaceFrom(pos + 1);
            value.end = skipValue(value.begin);
            if (value.end < 0)
                return false;
            out.append({ name, value });
            pos = value.end;
            skipSpace(pos);
            if (charAt(pos) == '}')
                return true;
            if (charAt(pos) != ',')
                return false;
            ++pos;
        }
    }

    // The elements of the array at span.
    bool elements(const Span &array, QVector<Span> &out) const
    {
        // Steps over the opening bracket without checking it, so the caller must already know from
        // first() that the span is an array.
        int pos = array.begin + 1;
        skipSpace(pos);
        if (charAt(pos) == ']')
            return true;
        for (;;) {
            Span value;
            value.begin = skipSpaceFrom(pos);
            value.end = skipValue(value.begin);
            if (value.end < 0)
                return false;
            out.append(value);
            pos = value.end;
            skipSpace(pos);
            if (charAt(pos) == ']')
                return true;
            if (charAt(pos) != ',')
                return false;
            ++pos;
        }
    }

    // Reads without a bounds check, so the span must come from a successful scan, where begin lies
    // on a real byte.
    char first(const Span &span) const { return m_text.at(span.begin); }

    // The value as stored: a string's text, else the compact JSON text.
    QByteArray stored(const Span &span) const
    {
        const QByteArray raw = m_text.mid(span.begin, span.end - span.begin);
        if (first(span) == '"')
            return decodeString(raw);
        QByteArray compact;
        compact.reserve(raw.size());
        // White space may be dropped only outside strings, hence the flag: { "a b" : 1.0 } becomes
        // {"a b":1.0}, with the space in the name and the spelling of the number kept.
        bool inString = false;
        for (int i = 0; i < raw.size(); ++i) {
            const char c = raw.at(i);
            if (inString) {
                compact.append(c);
                // An escape is copied as a pair. Otherwise the quote in \" would look like the end
                // of the string, and the white space after it would be lost.
                if (c == '\\' && i + 1 < raw.size())
                    compact.append(raw.at(++i));
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
                compact.append(c);
            } else if (!isSpace(c)) {
                compact.append(c);
            }
        }
        return compact;
    }

    static QByteArray decodeString(const QByteArray &quoted)
    {
        // The argument must still have its quotes, since it is parsed as a complete JSON text of
        // its own; the parser then resolves the escapes.
        qz_json_value *value = qz_json_parse_string(quoted.constData());
        // The bytes are copied into the QByteArray before the parsed value is freed.
        const QByteArray text(qz_json_value_get_string(value));
        qz_json_value_free(value);
        return text;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // Yields a zero byte outside the text, which matches none of the expected characters, so
    // members() and elements() turn a premature end into an ordinary fault.
    char charAt(int pos) const { return pos >= 0 && pos < m_text.size() ? m_text.at(pos) : '\0'; }

    int skipSpaceFrom(int pos) const
    {
        skipSpace(pos);
        return pos;
    }

    int skipString(int pos) const
    {
        // The negative test lets a failed position be passed in and come out as -1 again.
        if (pos < 0 || pos >= m_text.size() || m_text.at(pos) != '"')
            return -1;
        for (++pos; pos < m_text.size(); ++pos) {
            const char c = m_text.at(pos);
            if (c == '\\')
                ++pos;
            else if (c == '"')
                return pos + 1;
        }
        return -1;
    }

    const QByteArray &m_text;
};

// Writes files and templates through one borrowed connection. The set of cleared keys and the list
// of domains carry over from one loadFile() to the next, so one Seeder must serve the whole run.
class Seeder
{
public:
    explicit Seeder(qz_redis_context *context)
        : m_context(context)
    {
    }

    // Takes over the reply and frees it, so callers must not touch it afterwards. Only an error
    // reply or no reply counts as failure; DEL answering 0 for a key that did not exist is a
    // success. The text in what is used for messages only.
    bool command(const char *what, redisReply *reply)
    {
        if (!reply) {
            char cause[1024] = {};
            std::fprintf(stderr, "demo_seed: %s: no reply (%s)\n", what, qz_redis_last_error(m_context, cause));
            return false;
        }
        const bool ok = reply->type != REDIS_REPLY_ERROR;
        if (!ok)
            std::fprintf(stderr, "demo_seed: %s: %s\n", what, reply->str);
        qz_redis_free_reply(m_context, reply);
        return ok;
    }

    bool hset(const QByteArray &key, const QByteArray &field, const QByteArray &value)
    {
        // Counted before the command is sent, which does no harm as main prints the totals only
        // when everything succeeded.
        ++m_values;
        // Each %b takes a pointer and a length, so spaces or other special bytes in the data
        // cannot split the command. The casts matter: variadic arguments are not converted to
        // size_t by themselves.
        return command(key.constData(),
            qz_redis_command(m_context, "HSET %b %b %b", key.constData(), size_t(key.size()), field.constData(),
                size_t(field.size()), value.constData(), size_t(value.size())));
    }

    bool loadFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "demo_seed: cannot read %s\n", qPrintable(path));
            return false;
        }
        const QByteArray text = file.readAll();
        // This parse only checks the text. The values are taken from the text by the scanner
        // instead, since serializing the parsed tree would not promise the original spelling.
        qz_json_value *checked = qz_json_parse_string(text.constData());
        const bool isObject = qz_json_value_get_type(checked) == QZ_JSON_OBJECT;
        qz_json_value_free(checked);
        if (!isObject) {
            std::fprintf(stderr, "demo_seed: %s is not a JSON object\n", qPrintable(path));
            return false;
        }
        const Scanner scanner(text);
        Span top;
        int pos = 0;
        scanner.skipSpace(pos);
        top.begin = pos;
        top.end = scanner.skipValue(pos);
        QVector<QPair<Span, Span>> keys;
        if (top.end < 0 || !scanner.members(top, keys)) {
            std::fprintf(stderr, "demo_seed: cannot read the keys of %s\n", qPrintable(path));
            return false;
        }
        for (const auto &entry : keys) {
            const QByteArray key = scanner.stored(entry.first);
            // A key is deleted only the first time it turns up in the run. If a.json and b.json
            // both name cti_host, the second finds it in the set and adds to the fields of the
            // first. Without the DEL, a list would grow with every run, and a key left over with
            // another type would make HSET or RPUSH fail. A key whose object or array is empty
            // ends up absent.
            if (!m_cleared.contains(key)) {
                if (!command(key.constData(),
                        qz_redis_command(m_context, "DEL %b", key.constData(), size_t(key.size()))))
                    return false;
                m_cleared.insert(key);
            }
            // Counts entries, so a key named in two files counts twice.
            ++m_keys;
            const char kind = scanner.first(entry.second);
            if (kind == '{') {
                QVector<QPair<Span, Span>> fields;
                if (!scanner.members(entry.second, fields))
                    return false;
                for (const auto &field : fields) {
                    const QByteArray name = scanner.stored(field.first);
                    if (!hset(key, name, scanner.stored(field.second)))
                        return false;
                    // The host records are noted while they are loaded, because loadTemplates()
                    // needs their domains later.
                    if (key == "cti_host")
                        rememberHost(scanner.stored(field.second));
                }
            } else if (kind == '[') {
                QVector<Span> items;
                if (!scanner.elements(entry.second, items))
                    return false;
                for (const Span &item : items) {
                    const QByteArray value = scanner.stored(item);
                    ++m_values;
                    // RPUSH appends at the tail, so sending the items one by one keeps the order
                    // of the file.
                    if (!command(key.constData(),
                            qz_redis_command(m_context, "RPUSH %b %b", key.constData(), size_t(key.size()),
                                value.constData(), size_t(value.size()))))
                        return false;
                }
            } else {
                // Takes strings and also bare numbers, true, false and null, which stored()
                // returns as their JSON text.
                const QByteArray value = scanner.stored(entry.second);
                ++m_values;
                if (!command(key.constData(),
                        qz_redis_command(m_context, "SET %b %b", key.constData(), size_t(key.size()), value.constData(),
                            size_t(value.size()))))
                    return false;
            }
        }
        return true;
    }

    // Must run after all data files are loaded, since it writes once for each domain gathered by
    // then; with no domains nothing is written. It sends no DEL, so other fields already in a
    // template hash stay.
    bool loadTemplates(const QDir &dir)
    {
        const QFileInfoList files = dir.entryInfoList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
        for (const QFileInfo &info : files) {
            qz_json_value *value = qz_json_parse_file(QFile::encodeName(info.filePath()).constData());
            if (!value) {
                std::fprintf(stderr, "demo_seed: %s is not valid JSON\n", qPrintable(info.filePath()));
                return false;
            }
            char *pretty = qz_json_serialize_to_string_pretty(value);
            const QByteArray text(pretty);
            qz_json_free_serialized_string(pretty);
            qz_json_value_free(value);
            // completeBaseName() cuts only the last suffix, so a.b.json gives the field a.b, where
            // baseName() would give a.
            const QByteArray name = info.completeBaseName().toUtf8();
            for (const QByteArray &domain : m_domains) {
                if (!hset("cti_template@" + domain, name, text))
                    return false;
            }
            ++m_templates;
        }
        return true;
    }

    int keys() const { return m_keys; }
    int values() const { return m_values; }
    int templates() const { return m_templates; }
    QList<QByteArray> domains() const { return m_domains; }

private:
    void rememberHost(const QByteArray &record)
    {
        qz_json_value *value = qz_json_parse_string(record.constData());
        const char *domain = qz_json_object_get_string(qz_json_value_get_object(value), "Cti-Domain");
        // Hosts sharing a domain add it once, so each template is written once for each domain.
        // The pointer is copied before the parsed value is freed.
        if (domain && !m_domains.contains(QByteArray(domain)))
            m_domains.append(QByteArray(domain));
        qz_json_value_free(value);
    }

    // Not owned: main creates the context and frees it.
    qz_redis_context *m_context;
    QList<QByteArray> m_domains;
    QSet<QByteArray> m_cleared;  // keys already emptied in this run
    int m_keys = 0;
    int m_values = 0;
    int m_templates = 0;
};

// Returns 2 so that main can pass it on as the exit code for a bad command line; failures while
// running exit with 1.
int usage()
{
    std::fprintf(stderr, "usage: demo_seed [--host H] [--port P] [--password PW] [--db N] DIR\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString host = QStringLiteral("127.0.0.1");
    QString password;
    unsigned port = 6379;
    int db = 0;
    QString directory;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // An option given last without its value matches none of the option branches, and as it
        // starts with -- it is not taken for the directory either, so it ends in usage(). A second
        // directory ends there too.
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--host") && hasValue)
            host = args.at(++i);
        else if (arg == QLatin1String("--port") && hasValue)
            port = args.at(++i).toUInt(&ok);
        else if (arg == QLatin1String("--password") && hasValue)
            password = args.at(++i);
        else if (arg == QLatin1String("--db") && hasValue)
            db = args.at(++i).toInt(&ok);
        else if (!arg.startsWith(QLatin1String("--")) && directory.isEmpty())
            directory = arg;
        else
            return usage();
        if (!ok)
            return usage();
    }
    if (directory.isEmpty())
        return usage();
    const QDir dir(directory);
    if (!dir.exists()) {
        std::fprintf(stderr, "demo_seed: no directory %s\n", qPrintable(directory));
        return 1;
    }

    // Templates are stored as the template editor writes them.
    qz_json_set_escape_slashes(0);

    // The temporary byte arrays from toUtf8() live until the end of this full expression, so their
    // pointers are valid only during the call.
    qz_redis_context *context
        = qz_redis_create(host.toUtf8().constData(), port, password.toUtf8().constData(), db, 2000);
    if (!qz_redis_is_connected(context)) {
        char cause[1024] = {};
        std::fprintf(stderr, "demo_seed: cannot connect to %s:%u: %s\n", qPrintable(host), port,
            qz_redis_last_error(context, cause));
        // The context is freed on this path as well, but only after its error text has been
        // printed.
        qz_redis_free(context);
        return 1;
    }

    Seeder seeder(context);
    bool ok = true;
    // Sorting by name makes it predictable which file wins for a repeated field. Only files
    // directly in the directory are listed, so those under templates are not taken for key data.
    const QFileInfoList files = dir.entryInfoList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        // The first failure ends the loading. Nothing is rolled back: what was written up to then
        // stays in the database.
        if (!(ok = seeder.loadFile(info.filePath())))
            break;
    }
    // The templates directory is optional, and it is skipped when a data file failed.
    if (ok && dir.exists(QStringLiteral("templates")))
        ok = seeder.loadTemplates(QDir(dir.filePath(QStringLiteral("templates"))));
    // Freed before the result is looked at, so both outcomes release it. From here on only the
    // getters of seeder may be used, as its context pointer is no longer valid.
    qz_redis_free(context);
    if (!ok)
        return 1;
    QStringList domains;
    for (const QByteArray &domain : seeder.domains())
        domains << QString::fromUtf8(domain);
    std::printf("demo_seed: %d keys, %d values, %d templates for %s\n", seeder.keys(), seeder.values(),
        seeder.templates(), qPrintable(domains.join(QStringLiteral(", "))));
    return 0;
}
