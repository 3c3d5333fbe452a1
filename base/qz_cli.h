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

// Outcome of qz_cli_command.
enum {
    QZ_CLI_OK = 0,          // an answer arrived; it is in *result
    QZ_CLI_TIMEOUT = 1,     // subscribed and published, no answer within the time-out
    QZ_CLI_REDIS_ERROR = 2, // the reply subscriber could not be created or did not connect
};

// Time the reply subscriber has to connect and confirm its SUBSCRIBE before
// the command is published regardless.
constexpr int QZ_CLI_READY_BUDGET_MS = 1000;

// Runs one console command: creates a subscriber to the server of context
// (database 0, no reconnection), subscribes to a fresh reply channel, waits
// until the server has confirmed the subscription (at most
// QZ_CLI_READY_BUDGET_MS), publishes the "cli" message on
// "config@" + host_key through context, and waits up to timeout_ms for the
// answer. The subscriber is freed, its thread ended, before this returns, so
// an answer arriving later touches nothing of this call. *result receives the
// answer (empty otherwise); *channel, when given, the reply channel used.
int qz_cli_command(qz_redis_context *context, const std::string &host_key, const std::string &text, int timeout_ms,
                   std::string *result, std::string *channel = nullptr);

#endif
