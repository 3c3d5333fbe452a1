// Console exchanges with the telephony engine over Redis: the "cli" and "log"
// control messages published on "config@" + host key, and the command
// round trip that waits for the engine's answer on a reply channel of its own.
#ifndef QZ_CLI_H
#define QZ_CLI_H

#include <string>

typedef struct qz_redis_context qz_redis_context;

// A new random UUID: 36 characters, lower-case hexadecimal in the groups
// 8-4-4-4-12, without braces.
std::string qz_cli_uuid();

// text as a JSON string literal, quotes included: double quote, backslash and
// every control character escaped; other bytes (UTF-8 included) kept.
std::string qz_cli_json_string(const std::string &text);

// {"type":"cli","cmd":...,"arg":...,"response":...}: cmd is text up to its
// first space (all of it when it has none), arg the rest after that space.
std::string qz_cli_command_message(const std::string &text, const std::string &response);
// {"type":"log","state":"start","level":...,"channel":...,"filter":...,"expire":"<seconds>"}
std::string qz_cli_log_start_message(const std::string &level, const std::string &channel,
                                     const std::string &filter, int expire_s);
// {"type":"log","state":"stop","channel":...}
std::string qz_cli_log_stop_message(const std::string &channel);

// Outcome of qz_cli_session_command.
enum {
    QZ_CLI_OK = 0,          // an answer arrived; it is in *result
    QZ_CLI_TIMEOUT = 1,     // subscribed and published, no answer within the time-out
    QZ_CLI_REDIS_ERROR = 2, // the reply connection could not be made
};

// Time the reply connection has to connect and confirm a command's
// SUBSCRIBE before the command is published regardless.
constexpr int QZ_CLI_READY_BUDGET_MS = 1000;

// The reply side of a console: one subscriber connection, made on the first
// command and kept for the next ones, on which each command subscribes its
// own reply channel. One thread uses a session at a time.
typedef struct qz_cli_session qz_cli_session;

// A new session; no connection is made yet. The caller frees it.
qz_cli_session *qz_cli_session_create();
// Ends the reply connection and its thread, frees the session and sets
// *session to nullptr. No answer callback runs after it returns.
void qz_cli_session_free(qz_cli_session **session);

// Runs one console command: makes the reply connection to the server of
// context (database 0, no reconnection of its own) unless the session holds
// one that is not down, SUBSCRIBEs a fresh reply channel on it, waits until
// the server has confirmed that subscription (at most
// QZ_CLI_READY_BUDGET_MS), publishes the "cli" message on "config@" +
// host_key through context, waits up to timeout_ms for the answer and
// UNSUBSCRIBEs the channel. An answer to an earlier command (on its own,
// older channel) is dropped, whenever it comes. *result receives the answer
// (empty otherwise); *channel, when given, the reply channel used.
int qz_cli_session_command(qz_cli_session *session, qz_redis_context *context, const std::string &host_key,
                           const std::string &text, int timeout_ms, std::string *result,
                           std::string *channel = nullptr);
// Connections the session has made so far.
int qz_cli_session_connections(const qz_cli_session *session);

#endif
