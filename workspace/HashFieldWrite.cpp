/*
 * Runs a compare-and-set on one hash field as a server-side script, next to a plain read that
 * supplies the value to compare with. A caller passes the bytes it got from read, or last wrote,
 * back as expected, and the null that read gives for a missing field becomes the must-not-exist
 * condition. Both functions use the default connection, sort the reply by its type and free it
 * after the error text has been copied out.
 */
#include "HashFieldWrite.h"

#include "qz_redis.h"

namespace {

// ARGV: field, "1" when the field must hold ARGV[3] ("0": must not exist),
// the expected text, the new text. An integer reply means stored; the
// string "changed" means the field held something else.
const char kScript[] =
    "local current = redis.call('HGET', KEYS[1], ARGV[1]) "
    "if (ARGV[2] == '0' and current == false) or (ARGV[2] == '1' and current == ARGV[3]) then "
    "return redis.call('HSET', KEYS[1], ARGV[1], ARGV[4]) end "
    "return 'changed'";

QString connectionCause(qz_redis_context *context)
{
    if (!context)
        return QString();
    char buffer[1024] = {};
    return QString::fromUtf8(qz_redis_last_error(context, buffer));
}

}  // namespace

namespace HashFieldWrite {

Result write(const QByteArray &key, const QByteArray &field, const QByteArray &expected, const QByteArray &text,
             QString *cause)
{
    qz_redis_context *context = qz_redis_default();
    // Null and empty bytes would look the same to the script, so the difference travels as
    // ARGV[2]: an empty but non-null expected sends "1" and matches only a field that exists and
    // is empty.
    redisReply *reply = qz_redis_command(context, "EVAL %s 1 %b %b %s %b %b", kScript, key.constData(),
                                         size_t(key.size()), field.constData(), size_t(field.size()),
                                         expected.isNull() ? "0" : "1", expected.constData(),
                                         size_t(expected.size()), text.constData(), size_t(text.size()));
    Result result = Failed;
    // HSET answers 1 for a new field and 0 for an overwritten one, so the number itself does not
    // matter here.
    if (reply && reply->type == REDIS_REPLY_INTEGER) {
        result = Stored;
    } else if (reply && reply->type == REDIS_REPLY_STRING) {
        result = Changed;
    } else if (cause) {
        const char *text = qz_redis_reply_str(reply);
        *cause = text ? QString::fromUtf8(text) : connectionCause(context);
    }
    if (reply)
        qz_redis_free_reply(context, reply);
    return result;
}

bool read(const QByteArray &key, const QByteArray &field, QByteArray *text, QString *cause)
{
    qz_redis_context *context = qz_redis_default();
    redisReply *reply = qz_redis_command(context, "HGET %b %b", key.constData(), size_t(key.size()),
                                         field.constData(), size_t(field.size()));
    bool ok = false;
    if (reply && reply->type == REDIS_REPLY_STRING) {
        *text = QByteArray(reply->str, int(reply->len));
        ok = true;
    } else if (reply && reply->type == REDIS_REPLY_NIL) {
        *text = QByteArray();
        // A missing field counts as a successful read.
        ok = true;
    } else if (cause) {
        const char *error = qz_redis_reply_str(reply);
        *cause = error ? QString::fromUtf8(error) : connectionCause(context);
    }
    if (reply)
        qz_redis_free_reply(context, reply);
    return ok;
}

}  // namespace HashFieldWrite
