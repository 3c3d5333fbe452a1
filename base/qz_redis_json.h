// Redis replies as JSON values, and the helpers that copy whole keys into and
// out of a JSON document. All of them use the default context.
#ifndef QZ_REDIS_JSON_H
#define QZ_REDIS_JSON_H

#include "qz_json.h"
#include "qz_redis.h"

#include <cstddef>

// A new value the caller frees (nullptr when parse is set and a top-level
// string reply is not JSON).
qz_json_value *qz_redis_reply_to_json(const redisReply *reply, bool parse);
// JSON value of the reply on the default context; nullptr when there is no reply.
qz_json_value *qz_redis_command_json(const char *format, ...);
bool qz_redis_load_json(qz_json_object *object, bool base64, const char *name, const char *format, ...);
bool qz_redis_save_json(qz_json_object *object, bool base64, const char *name, const char *key);
bool qz_redis_save_json_field(qz_json_object *object, bool base64, const char *table, const char *field,
                              const char *key);

// Standard alphabet with "=" padding. encode returns a new zero-terminated text
// (free with free()). decode returns new bytes (free with free()) and their
// length; it stops at the first "=" and yields length 0 (and nullptr) on any
// character outside the alphabet, line breaks included.
char *qz_base64_encode(const void *data, size_t length);
unsigned char *qz_base64_decode(const char *text, size_t *length);

#endif
