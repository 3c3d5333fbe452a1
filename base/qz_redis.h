// Blocking Redis client on hiredis. A command on a dead connection returns no
// reply and drops the connection; the next command at least 10 seconds after
// the last connection attempt reconnects by itself.
#ifndef QZ_REDIS_H
#define QZ_REDIS_H

#include <hiredis.h>
#include <cstdarg>
#include <cstdint>

typedef struct qz_redis_context qz_redis_context;
typedef struct qz_redis_sentinel qz_redis_sentinel;

// Everything a connection needs. With sentinel set, host and port are not
// used: the sentinels name the master (see qz_redis_sentinel.h), every
// (re)connection asks them again, a READONLY answer (the master was demoted)
// drops the connection so that the next command follows the new master, and
// a lost connection is tried again after 1 second instead of 10. user (ACL,
// Redis 6 and later): "AUTH user password" instead of "AUTH password".
struct qz_redis_login {
    const char *host;
    unsigned port;
    const char *user;
    const char *password;
    int db;
    int timeout_ms;
    const qz_redis_sentinel *sentinel; // copied by the context
};

// host nullptr -> "localhost", port 0 -> 6379, password nullptr -> "",
// db < 0 -> 0, timeout_ms <= 0 -> 1000. Makes one connection attempt and
// returns the context whether or not it succeeded (see qz_redis_last_error).
qz_redis_context *qz_redis_create(const char *host, unsigned port, const char *password, int db, int timeout_ms);
void qz_redis_free(qz_redis_context *context);
// As qz_redis_create, from a login (values defaulted the same way).
qz_redis_context *qz_redis_create_login(const qz_redis_login *login);
bool qz_redis_connect(qz_redis_context *context);
// Called with the context's lock held: true when a connection is available,
// reconnecting once when interval_s or more passed since the last attempt.
bool redis_check_timeout(qz_redis_context *context, int interval_s);
// Every read and write on a connection waits at most this long (the
// context's timeout, but never less than QZ_REDIS_MIN_COMMAND_TIMEOUT_MS, so
// a slow link or a busy server is not taken for a dead one); a command that
// runs into it finds the connection dead, as when the server went away.
#define QZ_REDIS_MIN_COMMAND_TIMEOUT_MS 5000
int qz_redis_command_timeout_ms(const qz_redis_context *context);
bool qz_redis_is_connected(qz_redis_context *context);
const char *qz_redis_host(const qz_redis_context *context);
unsigned qz_redis_port(const qz_redis_context *context);
const char *qz_redis_password(const qz_redis_context *context);
int qz_redis_db(const qz_redis_context *context);
// The ACL user name ("" for none) and the sentinels (nullptr for none).
const char *qz_redis_user(const qz_redis_context *context);
const qz_redis_sentinel *qz_redis_sentinel_of(const qz_redis_context *context);
// The context's login, for another connection to the same server; its
// pointers live as long as the context.
void qz_redis_login_of(const qz_redis_context *context, qz_redis_login *login);

// With sentinels: asks them (one round trip on a kept connection) whether
// the master is still the server the context is connected to. When they
// name another one, the connection is dropped and the next command connects
// to the new master at once; true then. A master that was replaced while it
// stayed up still takes writes until the sentinels turn it into a replica
// (some seconds later): a write sent there would be lost with its data, so
// writes check first. Without sentinels, without a connection, or when no
// sentinel answers (the write itself then finds out): false, nothing done.
bool qz_redis_check_master(qz_redis_context *context);

// Told when a context that follows a master through sentinels has been
// connected and then finds the master at another address (after a
// fail-over), with the new address. Runs on the thread of the command that
// reconnected, with the context's lock held: it must not send commands.
typedef void (*qz_redis_master_fn)(qz_redis_context *context, const char *host, unsigned port, void *user);
void qz_redis_set_master_hook(qz_redis_master_fn hook, void *user);
// Copies the cause of the last failure into buffer (>= 1024 bytes); returns buffer.
char *qz_redis_last_error(qz_redis_context *context, char *buffer);

// hiredis formats: %s text, %b pointer and length, %d int, %lld long long.
// The reply belongs to the caller: qz_redis_free_reply.
redisReply *qz_redis_command(qz_redis_context *context, const char *format, ...);
redisReply *qz_redis_vcommand(qz_redis_context *context, const char *format, va_list args);
// Sends count protocol texts (built with qz_redis_format_command) in one
// round trip; lengths may be nullptr for zero-terminated texts. Returns the
// number of replies read.
int qz_redis_pipeline(qz_redis_context *context, char *const *texts, const int *lengths, int count);
// As qz_redis_pipeline; each reply read is handed to on_reply (when given)
// before it is freed.
typedef void (*qz_redis_reply_fn)(const redisReply *reply, void *user);
int qz_redis_pipeline_each(qz_redis_context *context, char *const *texts, const int *lengths, int count,
                           qz_redis_reply_fn on_reply, void *user);
// Writes a new protocol text to *target (free with qz_redis_free_command);
// returns its length or -1.
int qz_redis_format_command(char **target, const char *format, ...);
// The same for a command given as arguments (pointer and length each), with
// no format to parse: the protocol text is built in one allocation.
int qz_redis_format_command_argv(char **target, int argc, const char *const *argv, const size_t *lengths);
void qz_redis_free_command(char *text);
void qz_redis_free_reply(qz_redis_context *context, redisReply *reply);
// Text of string, status and error replies; nullptr otherwise.
const char *qz_redis_reply_str(const redisReply *reply);

// The trace hook gets the text of every command before it is sent, on the
// calling thread. Installing or clearing a hook waits for calls of the
// previous one in progress, so once qz_redis_set_trace_hook returns the old
// user pointer is never used again; the hook itself must not change the hook.
typedef void (*qz_redis_trace_fn)(qz_redis_context *context, const char *text, void *user);
void qz_redis_set_trace_hook(qz_redis_trace_fn hook, void *user);
// The text traced for a command: the format with its arguments put in as
// written; "%b" arguments that are not printable show as "<N bytes>", the
// words after AUTH as "******"; longer than 2048 bytes, cut with the count
// of the bytes left out. A new text to free with free(); nullptr for an
// empty or malformed format.
char *qz_redis_trace_text(const char *format, ...);

// Frees the previous default context and installs this one.
void qz_redis_set_default(qz_redis_context *context);
qz_redis_context *qz_redis_default(void);

// Both run on the default context. command_string returns a new copy of a
// string reply, else of fallback, else nullptr; free it with free().
char *qz_redis_command_string(const char *fallback, const char *format, ...);
int64_t qz_redis_command_integer(int64_t fallback, const char *format, ...);

// Seam for tests: the wall clock (seconds) behind the reconnect interval.
// nullptr restores the system clock.
typedef int64_t (*qz_redis_clock_fn)(void);
void qz_redis_set_clock(qz_redis_clock_fn clock);

// Sends a command as qz_redis_command does, but hands the trace hook
// trace_text (nullptr or empty: nothing is traced) instead of the rendered
// command: for commands whose arguments must not reach the log as they are.
redisReply *qz_redis_command_traced(qz_redis_context *context, const char *trace_text, const char *format, ...);
// As qz_redis_pipeline, but keeps the replies: replies (count entries, may be
// nullptr) receives reply i for every command whose reply was read and
// nullptr for the others; the caller frees each with qz_redis_free_reply.
// Returns the number of replies read.
int qz_redis_pipeline_replies(
    qz_redis_context *context, char *const *texts, const int *lengths, int count, redisReply **replies);

#endif
