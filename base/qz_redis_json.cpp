#include "qz_redis_json.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_digit(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// A string value; a text the JSON library refuses becomes null.
qz_json_value *string_value(const char *text)
{
    qz_json_value *value = qz_json_value_init_string(text ? text : "");
    return value ? value : qz_json_value_init_null();
}

qz_json_value *plain_value(const redisReply *reply)
{
    switch (reply->type) {
    case REDIS_REPLY_STRING:
    case REDIS_REPLY_STATUS:
    case REDIS_REPLY_ERROR:
        return string_value(reply->str);
    case REDIS_REPLY_INTEGER:
        return qz_json_value_init_integer(reply->integer);
    default:
        return qz_json_value_init_null();
    }
}

qz_json_value *array_to_json_array(const redisReply *reply)
{
    qz_json_value *value = qz_json_value_init_array();
    qz_json_array *array = qz_json_value_get_array(value);
    for (size_t i = 0; i < reply->elements; ++i) {
        const redisReply *element = reply->element[i];
        qz_json_value *item = element->type == REDIS_REPLY_ARRAY ? array_to_json_array(element) : plain_value(element);
        if (qz_json_array_append_value(array, item) != 0)
            qz_json_value_free(item);
    }
    return value;
}

qz_json_value *array_to_json_object(const redisReply *reply)
{
    qz_json_value *value = qz_json_value_init_object();
    qz_json_object *object = qz_json_value_get_object(value);
    for (size_t i = 0; i + 1 < reply->elements; i += 2) {
        const redisReply *field = reply->element[i];
        const redisReply *member = reply->element[i + 1];
        if (field->type != REDIS_REPLY_STRING)
            break;
        qz_json_value *item = nullptr;
        if (member->type == REDIS_REPLY_STRING) {
            item = qz_json_parse_string(member->str);
            if (!item)
                item = string_value(member->str);
        } else if (member->type == REDIS_REPLY_ARRAY) {
            item = array_to_json_object(member);
        } else {
            item = plain_value(member);
        }
        if (qz_json_object_set_value(object, field->str, item) != 0)
            qz_json_value_free(item);
    }
    return value;
}

// Whether the reply's text holds a zero byte, which a JSON string value
// here cannot carry (its text would end there).
bool holds_zero(const redisReply *reply)
{
    return reply->len > 0 && memchr(reply->str, '\0', reply->len) != nullptr;
}

// The text of a reply as a new string value, Base64-encoded when asked;
// nullptr when the text cannot be carried whole (a zero byte without Base64).
qz_json_value *reply_text_value(const redisReply *reply, bool base64)
{
    if (!base64)
        return holds_zero(reply) ? nullptr : qz_json_value_init_string(reply->str);
    char *encoded = qz_base64_encode(reply->str, reply->len);
    qz_json_value *value = qz_json_value_init_string(encoded);
    free(encoded);
    return value;
}

bool is_text_reply(const redisReply *reply)
{
    return reply->type == REDIS_REPLY_STRING || reply->type == REDIS_REPLY_STATUS || reply->type == REDIS_REPLY_ERROR;
}

// Sends "<command> <arguments...> value" where value is the text itself or,
// with base64, exactly its decoded bytes. A text that is not Base64 is not
// written at all: nullptr.
redisReply *write_text(bool base64, const char *text, const char *plainFormat, const char *binaryFormat,
                       const char *key, const char *field)
{
    qz_redis_context *context = qz_redis_default();
    if (!base64) {
        return field ? qz_redis_command(context, plainFormat, key, field, text)
                     : qz_redis_command(context, plainFormat, key, text);
    }
    size_t length = 0;
    unsigned char *bytes = qz_base64_decode(text, &length);
    if (!bytes)
        return nullptr;
    redisReply *reply = field ? qz_redis_command(context, binaryFormat, key, field, bytes, length)
                              : qz_redis_command(context, binaryFormat, key, bytes, length);
    free(bytes);
    return reply;
}

bool hset_text(bool base64, const char *key, const char *field, const char *text)
{
    redisReply *reply = write_text(base64, text, "hset %s %s %s", "hset %s %s %b", key, field);
    const bool written = reply && reply->type == REDIS_REPLY_INTEGER;
    qz_redis_free_reply(qz_redis_default(), reply);
    return written;
}

// Fields go out in pipelined batches of this many HSETs: the same commands in
// the same order as one round trip each, with memory bounded by the batch.
constexpr int kFieldBatch = 1024;

void count_integer(const redisReply *reply, void *user)
{
    if (reply->type == REDIS_REPLY_INTEGER)
        ++*static_cast<int *>(user);
}

// A run of formatted commands and their lengths.
struct Batch {
    std::vector<char *> texts;
    std::vector<int> lengths;
};

// Hands batches from the thread that formats them to the thread that sends
// them, at most two ahead, so formatting overlaps the server's work.
class BatchQueue
{
public:
    void push(Batch batch)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_batches.size() < 2; });
        m_batches.push_back(std::move(batch));
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // False once the queue is closed and empty.
    bool pop(Batch *batch)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_batches.empty() || m_closed; });
        if (m_batches.empty())
            return false;
        *batch = std::move(m_batches.front());
        m_batches.pop_front();
        m_changed.notify_all();
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Batch> m_batches;
    bool m_closed = false;
};

// Formats "hset key field value" for every string member of members, in
// order, handing full batches to deliver; false when a member could not be
// formatted (a text that is not Base64 is not written at all). The command
// is built from its arguments: the same protocol text and trace as the
// format "hset %s %s %s" (or "%b" for decoded bytes) without parsing a
// format for every field.
template <typename Deliver>
bool format_fields(const qz_json_object *members, bool base64, const char *key, Deliver deliver)
{
    bool all = true;
    Batch batch;
    const size_t keyLength = strlen(key);
    const size_t count = qz_json_object_get_count(members);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_value *member = qz_json_object_get_value_at(members, i);
        if (qz_json_value_get_type(member) != QZ_JSON_STRING)
            continue;
        const char *field = qz_json_object_get_name(members, i);
        const char *text = qz_json_value_get_string(member);
        size_t size = strlen(text);
        unsigned char *bytes = nullptr;
        if (base64) {
            bytes = qz_base64_decode(text, &size);
            if (!bytes) {
                all = false;
                continue;
            }
        }
        const char *argv[] = {"hset", key, field, bytes ? reinterpret_cast<const char *>(bytes) : text};
        const size_t sizes[] = {4, keyLength, strlen(field), size};
        char *command = nullptr;
        const int length = qz_redis_format_command_argv(&command, 4, argv, sizes);
        free(bytes);
        if (length < 0) {
            all = false;
            continue;
        }
        batch.texts.push_back(command);
        batch.lengths.push_back(length);
        if (static_cast<int>(batch.texts.size()) == kFieldBatch) {
            deliver(std::move(batch));
            batch = Batch();
        }
    }
    if (!batch.texts.empty())
        deliver(std::move(batch));
    return all;
}

// Sends a batch in one pipeline and frees it; true when every command got
// an integer reply.
bool send_batch(Batch &batch)
{
    int integers = 0;
    const int count = static_cast<int>(batch.texts.size());
    qz_redis_pipeline_each(qz_redis_default(), batch.texts.data(), batch.lengths.data(), count, count_integer,
                           &integers);
    for (char *text : batch.texts)
        qz_redis_free_command(text);
    batch.texts.clear();
    batch.lengths.clear();
    return integers == count;
}

// Writes every string member of members as a field of the hash key; true when
// each got an integer reply. Other members are skipped. A large object is
// formatted on a second thread while this one sends, batch after batch, in
// the members' order.
bool hset_fields(const qz_json_object *members, bool base64, const char *key)
{
    bool all = true;
    if (qz_json_object_get_count(members) <= static_cast<size_t>(kFieldBatch)) {
        const bool formatted = format_fields(members, base64, key, [&all](Batch batch) {
            if (!send_batch(batch))
                all = false;
        });
        return formatted && all;
    }

    BatchQueue queue;
    bool formatted = true;
    std::thread formatter([&] {
        formatted = format_fields(members, base64, key, [&queue](Batch batch) { queue.push(std::move(batch)); });
        queue.close();
    });
    Batch batch;
    while (queue.pop(&batch)) {
        if (!send_batch(batch))
            all = false;
    }
    formatter.join();
    return formatted && all;
}

} // namespace

qz_json_value *qz_redis_reply_to_json(const redisReply *reply, bool parse)
{
    if (!reply)
        return nullptr;
    if (reply->type == REDIS_REPLY_STRING)
        return parse ? qz_json_parse_string(reply->str) : string_value(reply->str);
    if (reply->type == REDIS_REPLY_ARRAY)
        return parse ? array_to_json_object(reply) : array_to_json_array(reply);
    return plain_value(reply);
}

qz_json_value *qz_redis_command_json(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    redisReply *reply = qz_redis_vcommand(qz_redis_default(), format, args);
    va_end(args);
    if (!reply)
        return nullptr;
    qz_json_value *value = qz_redis_reply_to_json(reply, true);
    qz_redis_free_reply(qz_redis_default(), reply);
    return value;
}

bool qz_redis_load_json(qz_json_object *object, bool base64, const char *name, const char *format, ...)
{
    if (!object || !name)
        return false;
    va_list args;
    va_start(args, format);
    redisReply *reply = qz_redis_vcommand(qz_redis_default(), format, args);
    va_end(args);
    if (!reply)
        return false;

    // A name or value the document cannot hold exactly loads nothing at all:
    // a copy that silently differs would be worse than none.
    qz_json_value *value = nullptr;
    if (reply->type == REDIS_REPLY_STRING) {
        value = reply_text_value(reply, base64);
    } else if (reply->type == REDIS_REPLY_ARRAY) {
        value = qz_json_value_init_object();
        qz_json_object *members = qz_json_value_get_object(value);
        for (size_t i = 0; i + 1 < reply->elements; i += 2) {
            const redisReply *field = reply->element[i];
            const redisReply *member = reply->element[i + 1];
            if (field->type != REDIS_REPLY_STRING || !is_text_reply(member))
                continue;
            qz_json_value *item = holds_zero(field) ? nullptr : reply_text_value(member, base64);
            if (!item) {
                qz_json_value_free(value);
                value = nullptr;
                break;
            }
            if (qz_json_object_set_value(members, field->str, item) != 0)
                qz_json_value_free(item);
        }
    }
    qz_redis_free_reply(qz_redis_default(), reply);
    if (!value)
        return false;
    if (qz_json_object_set_value(object, name, value) != 0) {
        qz_json_value_free(value);
        return false;
    }
    return true;
}

bool qz_redis_save_json(qz_json_object *object, bool base64, const char *name, const char *key)
{
    if (!key)
        return false;
    const qz_json_value *value = qz_json_object_get_value(object, name);
    switch (qz_json_value_get_type(value)) {
    case QZ_JSON_STRING: {
        redisReply *reply = write_text(base64, qz_json_value_get_string(value), "set %s %s", "set %s %b", key, nullptr);
        const bool written = reply && reply->type == REDIS_REPLY_STATUS;
        qz_redis_free_reply(qz_redis_default(), reply);
        return written;
    }
    case QZ_JSON_OBJECT:
        return hset_fields(qz_json_value_get_object(value), base64, key);
    default:
        return false;
    }
}

bool qz_redis_save_json_field(qz_json_object *object, bool base64, const char *table, const char *field,
                              const char *key)
{
    if (!table || !field || !key)
        return false;
    // Looked up member by member rather than through a dotted path, so that a
    // field name holding a "." is found as it is.
    const char *text = qz_json_object_get_string(qz_json_object_get_object(object, table), field);
    if (!text)
        return false;
    return hset_text(base64, key, field, text);
}

char *qz_base64_encode(const void *data, size_t length)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    if (!bytes)
        length = 0;
    char *text = static_cast<char *>(malloc((length + 2) / 3 * 4 + 1));
    if (!text)
        return nullptr;
    char *out = text;
    size_t i = 0;
    for (; i + 2 < length; i += 3) {
        const unsigned group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    if (i < length) {
        const bool two = i + 1 < length;
        const unsigned group = (bytes[i] << 16) | (two ? bytes[i + 1] << 8 : 0);
        *out++ = kAlphabet[(group >> 18) & 63];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = two ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    return text;
}

unsigned char *qz_base64_decode(const char *text, size_t *length)
{
    if (length)
        *length = 0;
    if (!text || !length)
        return nullptr;
    size_t digits = 0;
    while (text[digits] && text[digits] != '=')
        ++digits;
    auto *bytes = static_cast<unsigned char *>(malloc(digits * 3 / 4 + 1));
    if (!bytes)
        return nullptr;
    size_t written = 0;
    unsigned bits = 0;
    int pending = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = base64_digit(static_cast<unsigned char>(text[i]));
        if (digit < 0) {
            free(bytes);
            return nullptr;
        }
        bits = (bits << 6) | static_cast<unsigned>(digit);
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            bytes[written++] = static_cast<unsigned char>(bits >> pending);
            bits &= (1u << pending) - 1;
        }
    }
    *length = written;
    return bytes;
}
