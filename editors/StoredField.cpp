#include "StoredField.h"

#include "AttributeTemplate.h"
#include "qz_redis.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// KEYS[1]: the hash. ARGV: field, "1" when the field must exist and hold the
// text whose SHA-1 is ARGV[3] ("0": must not exist), "set" or "del", the new
// text. An integer reply means done; an array means the field held
// something else: empty when it does not exist, else its text.
const char kCompareAndSet[] =
    "local current = redis.call('HGET', KEYS[1], ARGV[1]) "
    "local same = false "
    "if ARGV[2] == '0' then same = (current == false) "
    "elseif current ~= false then same = (redis.sha1hex(current) == ARGV[3]) end "
    "if not same then if current == false then return {} end return {current} end "
    "if ARGV[4] == 'del' then return redis.call('HDEL', KEYS[1], ARGV[1]) end "
    "return redis.call('HSET', KEYS[1], ARGV[1], ARGV[5])";

QByteArray scriptSha()
{
    static const QByteArray sha
        = QCryptographicHash::hash(QByteArray(kCompareAndSet), QCryptographicHash::Sha1).toHex();
    return sha;
}

QString contextCause(qz_redis_context *context, const redisReply *reply)
{
    if (const char *text = qz_redis_reply_str(reply)) {
        // An error raised inside the script carries where it came from
        // (" script: <sha>, on @user_script:1."): the user needs the error.
        static const QRegularExpression origin(QStringLiteral(" script: [0-9a-f]+, on @user_script:\\d+\\.?$"));
        return QString::fromUtf8(text).remove(origin);
    }
    if (!context)
        return QObject::tr("not connected");
    char buffer[1024] = {};
    return QString::fromUtf8(qz_redis_last_error(context, buffer));
}

// Whether the server no longer takes writes (a demoted master). A script's
// error carries the words after its own prefix.
bool isReadOnlyError(const redisReply *reply)
{
    return reply && reply->type == REDIS_REPLY_ERROR && reply->str
        && (std::strncmp(reply->str, "READONLY ", 9) == 0 || std::strstr(reply->str, " READONLY You can't write"));
}

// The cause of a refused write, with what the ACL means for this program:
// every write is a script, so a user without EVALSHA/EVAL can write nothing,
// and one whose rights stop at the hash commands is refused inside it.
QString writeCause(qz_redis_context *context, const redisReply *reply)
{
    const QString cause = contextCause(context, reply);
    if (cause.startsWith(QLatin1String("NOPERM")) && (cause.contains(QLatin1String("'evalsha'"))
                                                      || cause.contains(QLatin1String("'eval'"))))
        return QObject::tr("%1 (this user may not run the server-side script every write of this program uses, "
                           "EVALSHA/EVAL: nothing was written)")
            .arg(cause);
    if (cause.contains(QLatin1String("The user executing the script can't run this command")))
        return QObject::tr("NOPERM this user may not change this field (HSET/HDEL refused; nothing was written): %1")
            .arg(cause);
    return cause;
}

QString shortened(const QByteArray &bytes)
{
    // As the attribute trees cut long values.
    constexpr int kLimit = 256;
    constexpr int kKeep = 250;
    const QString text = QString::fromUtf8(bytes.left(4 * (kLimit + 1)));
    return text.size() > kLimit ? text.left(kKeep) + QStringLiteral("...") : text;
}

const char *skipBlank(const char *p, const char *end)
{
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
        ++p;
    return p;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A JSON number by the grammar alone; *p moves past it.
bool scanNumber(const char *&p, const char *end)
{
    if (p < end && *p == '-')
        ++p;
    if (p >= end || !isDigit(*p))
        return false;
    if (*p == '0')
        ++p;
    else
        while (p < end && isDigit(*p))
            ++p;
    if (p < end && *p == '.') {
        ++p;
        if (p >= end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= end || !isDigit(*p))
            return false;
        while (p < end && isDigit(*p))
            ++p;
    }
    return true;
}

// The 64-bit integer extension as this program writes it: "L", an optional
// minus and decimal digits without a leading zero.
bool scanInteger(const char *&p, const char *end)
{
    ++p;  // the L
    if (p < end && *p == '-')
        ++p;
    if (p >= end || !isDigit(*p))
        return false;
    if (*p == '0')
        return !(++p < end && isDigit(*p));
    while (p < end && isDigit(*p))
        ++p;
    return true;
}

bool scanString(const char *&p, const char *end)
{
    ++p;  // the opening quote
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p++);
        if (c == '"')
            return true;
        if (c < 0x20)
            return false;
        if (c != '\\')
            continue;
        if (p >= end)
            return false;
        const char escape = *p++;
        if (escape == 'u') {
            for (int i = 0; i < 4; ++i, ++p)
                if (p >= end || !isxdigit(static_cast<unsigned char>(*p)))
                    return false;
        } else if (!std::strchr("\"\\/bfnrt", escape) || escape == '\0') {
            return false;
        }
    }
    return false;
}

// A member's name, the colon after it and the blanks around both.
bool scanMemberName(const char *&p, const char *end)
{
    if (p >= end || *p != '"' || !scanString(p, end))
        return false;
    p = skipBlank(p, end);
    if (p >= end || *p++ != ':')
        return false;
    p = skipBlank(p, end);
    return true;
}

bool scanWord(const char *&p, const char *end, const char *word)
{
    const size_t length = std::strlen(word);
    if (size_t(end - p) < length || std::memcmp(p, word, length) != 0)
        return false;
    p += length;
    return true;
}

}  // namespace

StoredField::StoredField(const QByteArray &key, const QByteArray &name)
    : m_key(key)
    , m_name(name)
{
}

StoredField::~StoredField()
{
    clearValue();
}

void StoredField::reset(const QByteArray &key, const QByteArray &name)
{
    clearValue();
    m_key = key;
    m_name = name;
    m_state = Unread;
    m_bytes = QByteArray();
    m_current = QByteArray();
    m_cause.clear();
}

void StoredField::clearValue()
{
    qz_json_value_free(m_value);
    m_value = nullptr;
}

qz_json_value *StoredField::takeValue()
{
    qz_json_value *value = m_value;
    m_value = nullptr;
    return value;
}

StoredField::State StoredField::read(Kind kind)
{
    m_kind = kind;
    clearValue();
    m_cause.clear();
    m_current = QByteArray();
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = context ? qz_redis_command(context, "HGET %b %b", m_key.constData(), size_t(m_key.size()),
                                                   m_name.constData(), size_t(m_name.size()))
                                : nullptr;
    if (!reply || reply->type == REDIS_REPLY_ERROR || (reply->type != REDIS_REPLY_STRING && reply->type != REDIS_REPLY_NIL)) {
        // What was read before stays the base of a write: nothing new is known.
        m_cause = contextCause(context, reply);
        if (reply)
            qz_redis_free_reply(context, reply);
        return m_state = Unreachable;
    }
    if (reply->type == REDIS_REPLY_NIL) {
        qz_redis_free_reply(context, reply);
        m_bytes = QByteArray();
        return m_state = Missing;
    }
    m_bytes = QByteArray(reply->str, int(reply->len));
    qz_redis_free_reply(context, reply);
    if (kind == Text)
        return m_state = Loaded;

    // The parser also takes a text that only begins with JSON ("8002,Sales
    // 1,30"): such a text, written back, would lose its tail.
    if (!isJsonText(m_bytes))
        return m_state = NotJson;
    qz_json_value *value = qz_json_parse_string(m_bytes.constData());
    if (!value)
        return m_state = Unreadable;
    const qz_json_type type = qz_json_value_get_type(value);
    const bool fits = kind == AnyJson || (kind == Object && type == QZ_JSON_OBJECT)
                      || (kind == Array && type == QZ_JSON_ARRAY);
    if (!fits) {
        qz_json_value_free(value);
        return m_state = OtherKind;
    }
    m_value = value;
    return m_state = Loaded;
}

StoredField::WriteResult StoredField::write(const QByteArray &text, const QByteArray &trace)
{
    return compareAndSet("set", text, trace);
}

StoredField::WriteResult StoredField::remove()
{
    return compareAndSet("del", QByteArray(), QByteArray());
}

StoredField::WriteResult StoredField::compareAndSet(const char *op, const QByteArray &text, const QByteArray &trace)
{
    m_cause.clear();
    m_current = QByteArray();
    qz_redis_context *context = qz_redis_default();
    if (!context || !isBound()) {
        m_cause = context ? QObject::tr("no field") : QObject::tr("not connected");
        return Failed;
    }
    const bool del = std::strcmp(op, "del") == 0;
    // The log shows the plain command the script stands for.
    QByteArray shown = trace;
    if (shown.isEmpty()) {
        char *rendered = del ? qz_redis_trace_text("hdel %b %b", m_key.constData(), size_t(m_key.size()),
                                                   m_name.constData(), size_t(m_name.size()))
                             : qz_redis_trace_text("hset %b %b %b", m_key.constData(), size_t(m_key.size()),
                                                   m_name.constData(), size_t(m_name.size()), text.constData(),
                                                   size_t(text.size()));
        shown = rendered ? QByteArray(rendered) : QByteArray();
        std::free(rendered);
    }
    const QByteArray expected = m_bytes.isNull()
        ? QByteArray()
        : QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha1).toHex();
    const char *must = m_bytes.isNull() ? "0" : "1";

    // The script is sent whole only when the server does not know it yet;
    // the log shows the write once.
    auto send = [&](const char *command, const QByteArray &script, const char *traced) {
        return qz_redis_command_traced(context, traced, "%s %b 1 %b %b %s %b %s %b", command,
                                       script.constData(), size_t(script.size()), m_key.constData(),
                                       size_t(m_key.size()), m_name.constData(), size_t(m_name.size()), must,
                                       expected.constData(), size_t(expected.size()), op, text.constData(),
                                       size_t(text.size()));
    };
    auto attempt = [&](const char *traced) {
        redisReply *reply = send("EVALSHA", scriptSha(), traced);
        if (reply && reply->type == REDIS_REPLY_ERROR && reply->str && std::strncmp(reply->str, "NOSCRIPT", 8) == 0) {
            qz_redis_free_reply(context, reply);
            reply = send("EVAL", QByteArray(kCompareAndSet), nullptr);
        }
        return reply;
    };
    // Through sentinels, a master replaced while it stayed up must not get
    // the write (it would be lost when it becomes a replica).
    qz_redis_check_master(context);
    redisReply *reply = attempt(shown.constData());

    // Through sentinels a write whose connection broke, or that met a demoted
    // master (READONLY), is sent once more: the context has asked the
    // sentinels for the master meanwhile. The compare-and-set makes this
    // safe. The first attempt may have landed (on the old master, and been
    // replicated) with only its answer lost: then the retry finds exactly
    // the bytes we meant to store, which counts as this write stored once;
    // for a deletion, the field gone. Anything else the retry finds is
    // someone else's change (Changed), and a retry that fails again is
    // reported as failed: a write is never counted without the server
    // holding it, and never applied twice.
    const bool retried = (!reply || isReadOnlyError(reply)) && qz_redis_sentinel_of(context);
    if (retried) {
        qz_redis_free_reply(context, reply);
        reply = attempt(shown.constData());
    }

    WriteResult result = Failed;
    if (reply && reply->type == REDIS_REPLY_INTEGER) {
        result = Stored;
    } else if (reply && reply->type == REDIS_REPLY_ARRAY) {
        result = Changed;
        if (reply->elements == 1 && reply->element[0] && reply->element[0]->type == REDIS_REPLY_STRING)
            m_current = QByteArray(reply->element[0]->str, int(reply->element[0]->len));
        const bool ours = del ? reply->elements == 0 : (reply->elements == 1 && m_current == text);
        if (retried && ours) {
            result = Stored;
            m_current = QByteArray();
        }
    } else {
        m_cause = writeCause(context, reply);
    }
    if (result == Stored)
        m_bytes = del ? QByteArray() : (text.isNull() ? QByteArray("") : text);
    if (reply)
        qz_redis_free_reply(context, reply);
    return result;
}

QString StoredField::displayName() const
{
    return displayFieldName(m_name);
}

QString StoredField::writeFailure() const
{
    QString message = QObject::tr("Failed to write redis");
    if (!m_cause.isEmpty())
        message += QObject::tr(" cause:") + m_cause;
    return message;
}

QString StoredField::problem() const
{
    const QString name = displayName();
    switch (m_state) {
    case Missing:
        return QObject::tr("%1 does not exist (any more): nothing to show.").arg(name);
    case NotJson:
        return QObject::tr("%1 holds text that is not JSON (%2), so it cannot be edited here.")
            .arg(name, shortened(m_bytes));
    case Unreadable:
        return QObject::tr("%1 holds JSON this program cannot read without changing it (a number beyond the "
                           "double range or nesting deeper than 2048 levels), so it cannot be edited here.")
            .arg(name);
    case OtherKind:
        return (m_kind == Array ? QObject::tr("%1 holds %2, which is not a JSON array, so it cannot be edited here.")
                                : QObject::tr("%1 holds %2, which is not a JSON object, so it cannot be edited here."))
            .arg(name, shortened(m_bytes));
    case Unreachable:
        return m_cause.isEmpty() ? QObject::tr("%1 could not be read from redis.").arg(name)
                                 : QObject::tr("%1 could not be read from redis: %2").arg(name, m_cause);
    case Unread:
    case Loaded:
        break;
    }
    return QString();
}

bool StoredField::isJsonText(const QByteArray &text)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    // Open containers, innermost last: '{' or '['.
    std::vector<char> open;
    p = skipBlank(p, end);
    for (;;) {
        // A value.
        if (p >= end)
            return false;
        if (*p == '{' || *p == '[') {
            const char bracket = *p++;
            p = skipBlank(p, end);
            if (p < end && *p == (bracket == '{' ? '}' : ']')) {
                ++p;
            } else {
                open.push_back(bracket);
                if (bracket == '{' && !scanMemberName(p, end))
                    return false;
                continue;
            }
        } else if (*p == '"') {
            if (!scanString(p, end))
                return false;
        } else if (*p == '-' || isDigit(*p)) {
            if (!scanNumber(p, end))
                return false;
        } else if (*p == 'L') {
            if (!scanInteger(p, end))
                return false;
        } else if (!scanWord(p, end, "true") && !scanWord(p, end, "false") && !scanWord(p, end, "null")) {
            return false;
        }
        // After a value: close containers or go on to the next element.
        for (;;) {
            p = skipBlank(p, end);
            if (open.empty())
                return p == end;
            const char bracket = open.back();
            if (p >= end)
                return false;
            if (*p == (bracket == '{' ? '}' : ']')) {
                ++p;
                open.pop_back();
                continue;
            }
            if (*p++ != ',')
                return false;
            p = skipBlank(p, end);
            if (bracket == '{' && !scanMemberName(p, end))
                return false;
            break;
        }
    }
}
