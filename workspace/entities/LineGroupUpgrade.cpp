/*
 * Rewrites the hash records whose "line" object still has the members "1" and "2". The field names
 * are listed first, the records are fetched in one pipeline and changed in memory as JSON, and the
 * changed ones go back in a second pipeline. The arrays built for the reads run in parallel, so
 * one index stands for the same record from its command to its reply.
 */
#include "LineGroupUpgrade.h"

#include "qz_json.h"
#include "qz_redis_json.h"

#include <vector>

namespace {

// Moves the non-empty string member from to the member to of line; true when moved.
bool moveLine(qz_json_object *line, const char *from, const char *to)
{
    const char *text = qz_json_object_get_string(line, from);
    if (!text || !*text)
        return false;
    // The old member goes only after the new one is stored, so a failed set leaves the text under
    // its old name.
    if (qz_json_object_set_string(line, to, text) != 0)
        return false;
    qz_json_object_remove(line, from);
    return true;
}

}  // namespace

int upgradeLineGroups(qz_redis_context *context, const QByteArray &key)
{
    redisReply *names = qz_redis_command(context, "HKEYS %b", key.constData(), size_t(key.size()));
    if (!names)
        return 0;
    // These point into names, and their bytes are used again when the writes are formatted, so
    // names is freed last.
    std::vector<const redisReply *> fields;
    if (names->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < names->elements; ++i) {
            const redisReply *name = names->element[i];
            if (name && name->type == REDIS_REPLY_STRING)
                fields.push_back(name);
        }
    }
    // All reads in one round trip, then all writes in another: the same
    // commands as one by one, without a wait per record.
    std::vector<char *> reads;
    std::vector<int> readLengths;
    std::vector<const redisReply *> readFields;
    for (const redisReply *name : fields) {
        char *text = nullptr;
        const int length
            = qz_redis_format_command(&text, "hget %b %b", key.constData(), size_t(key.size()), name->str, name->len);
        // A field without a command is left out of all three arrays, which keeps their indexes
        // aligned.
        if (length <= 0)
            continue;
        reads.push_back(text);
        readLengths.push_back(length);
        readFields.push_back(name);
    }
    const int readCount = static_cast<int>(reads.size());
    // Preset to null, so a slot that gets no reply counts as no record below.
    std::vector<redisReply *> records(reads.size(), nullptr);
    if (readCount > 0)
        qz_redis_pipeline_replies(context, reads.data(), readLengths.data(), readCount, records.data());
    for (char *text : reads)
        qz_redis_free_command(text);

    std::vector<char *> writes;
    std::vector<int> writeLengths;
    for (size_t i = 0; i < records.size(); ++i) {
        redisReply *reply = records[i];
        qz_json_value *record = reply && reply->type == REDIS_REPLY_STRING ? qz_redis_reply_to_json(reply, true) : nullptr;
        qz_redis_free_reply(context, reply);
        qz_json_object *line = qz_json_object_get_object(qz_json_value_get_object(record), "line");
        // Both moves run before the test, since a short-circuited || would skip the second:
        // {"1":"a","2":"b"} becomes {"G1":"a","G2":"b"} in one pass.
        const bool movedFirst = moveLine(line, "1", "G1");
        const bool movedSecond = moveLine(line, "2", "G2");
        if (movedFirst || movedSecond) {
            if (char *json = qz_json_serialize_to_string(record)) {
                const redisReply *name = readFields[i];
                char *text = nullptr;
                // The field name goes as bytes with a length, as it may hold a NUL; the JSON text
                // ends at its NUL, so %s is enough.
                const int length = qz_redis_format_command(
                    &text, "HSET %b %b %s", key.constData(), size_t(key.size()), name->str, name->len, json);
                if (length > 0) {
                    writes.push_back(text);
                    writeLengths.push_back(length);
                }
                qz_json_free_serialized_string(json);
            }
        }
        qz_json_value_free(record);
    }
    const int writeCount = static_cast<int>(writes.size());
    if (writeCount > 0)
        qz_redis_pipeline(context, writes.data(), writeLengths.data(), writeCount);
    for (char *text : writes)
        qz_redis_free_command(text);
    qz_redis_free_reply(context, names);
    return writeCount;
}

