// Finds the address of the current Redis master by querying a configured list of Sentinels. A
// handle built from an address list carries the master name, the Sentinel password and the
// time-out that the later calls share. Both lookups walk the list in order, collect what each
// Sentinel answers together with its configuration epoch, and rank the answers newest first. The
// quick lookup takes the top answer at its word and leaves its connections open in the handle for
// the next call. The thorough one opens fresh connections and then makes the named servers confirm
// their role. Failures travel upwards as text and are joined into one cause for the caller.
#define QZ_LOG_SOURCE "base/qz_redis_sentinel"

#include "qz_redis_sentinel.h"

#include "qz_log.h"
#include "qz_util.h"

#include <hiredis.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

// The handle behind the public functions. Its settings are filled in by qz_redis_sentinel_create
// and not changed afterwards in this code; kept is the part that changes between calls.
struct qz_redis_sentinel
{
    struct Address
    {
        std::string host;
        unsigned port;
        // Kept beside the parsed parts so that reports and qz_redis_sentinel_address show the
        // entry as it was written, brackets included.
        std::string shown; // "host:port" as given
    };
    std::vector<Address> addresses;
    std::string master_name;
    std::string password;
    // Has no initial value here; qz_redis_sentinel_create sets it before handing the handle out.
    int timeout_ms;
    // The connections qz_redis_sentinel_ask keeps open, one per sentinel.
    std::vector<redisContext *> kept;

    qz_redis_sentinel() = default;
    // Leaves kept empty on purpose: a redisContext has one owner, and sharing the pointers would
    // make both destructors free the same connections.
    qz_redis_sentinel(const qz_redis_sentinel &other)
        : addresses(other.addresses)
        , master_name(other.master_name)
        , password(other.password)
        , timeout_ms(other.timeout_ms)
    {
    }
    qz_redis_sentinel &operator=(const qz_redis_sentinel &) = delete;
    ~qz_redis_sentinel()
    {
        std::fill(password.begin(), password.end(), '\0');
        // A slot is null when its Sentinel could not be reached or its last exchange failed.
        for (redisContext *connection : kept)
            if (connection)
                redisFree(connection);
    }
};

namespace {

// Callers may pass no buffer at all. A text longer than the buffer is cut to fit and still
// zero-terminated.
void put_cause(char *cause, size_t size, const std::string &text)
{
    if (cause && size)
        snprintf(cause, size, "%s", text.c_str());
}

// "host:port" or "[v6]:port"; false for anything else.
bool parse_address(const std::string &item, qz_redis_sentinel::Address *address)
{
    std::string host;
    std::string port;
    // Brackets keep the colons of an IPv6 address apart from the one before the port:
    // "[::1]:26379" has its "]" at index 4, giving host "::1" and port "26379".
    if (!item.empty() && item[0] == '[') {
        const size_t close = item.find(']');
        if (close == std::string::npos || close + 1 >= item.size() || item[close + 1] != ':')
            return false;
        host = item.substr(1, close - 1);
        port = item.substr(close + 2);
    } else {
        // Without brackets exactly one colon is accepted, so the first and the last must be the
        // same one. "::1:26379" is refused because it would be ambiguous.
        const size_t colon = item.rfind(':');
        if (colon == std::string::npos || item.find(':') != colon)
            return false;
        host = item.substr(0, colon);
        port = item.substr(colon + 1);
    }
    // Digits only, at most five of them: strtoul would otherwise accept signs, leading blanks or
    // trailing text. The largest value that gets through is 99999, which the range check below
    // then refuses.
    if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long number = strtoul(port.c_str(), nullptr, 10);
    if (number == 0 || number > 65535)
        return false;
    // Written only after every check has passed, so a refused item leaves the address untouched.
    address->host = host;
    address->port = unsigned(number);
    address->shown = item;
    return true;
}

// Splits into whole seconds and the rest in microseconds, as timeval requires: 1500 ms becomes 1 s
// and 500000 us.
struct timeval to_timeval(int milliseconds)
{
    struct timeval tv;
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    return tv;
}

// A connection bounded by the time-out for the connect and every reply;
// nullptr with the cause.
redisContext *open(const std::string &host, unsigned port, int timeout_ms, std::string *cause)
{
    const struct timeval timeout = to_timeval(timeout_ms);
    redisContext *connection = redisConnectWithTimeout(host.c_str(), int(port), timeout);
    if (!connection) {
        *cause = "can't allocate redis context";
        return nullptr;
    }
    // hiredis reports a failed connect through a context with err set, which still has to be
    // freed. The text lives inside that context, so it is copied first.
    if (connection->err) {
        *cause = connection->errstr;
        redisFree(connection);
        return nullptr;
    }
    // The time-out given to the connect does not cover later reads and writes; this sets it for
    // those too.
    redisSetTimeout(connection, timeout);
    return connection;
}

// Runs a command given as arguments; the text of an error reply, or of a
// failed exchange, goes to *cause and nullptr is returned.
redisReply *run(redisContext *connection, std::vector<std::string> words, std::string *cause)
{
    // The arguments go out with explicit lengths, so blanks, percent signs or zero bytes in a name
    // or password reach the server unchanged instead of being parsed as a format. The pointers
    // refer to the strings in words, which must stay unmodified until the command has been sent.
    std::vector<const char *> argv;
    std::vector<size_t> lengths;
    for (const std::string &word : words) {
        argv.push_back(word.data());
        lengths.push_back(word.size());
    }
    redisReply *reply
        = static_cast<redisReply *>(redisCommandArgv(connection, int(argv.size()), argv.data(), lengths.data()));
    // The words may hold a password: nothing of them stays behind.
    for (std::string &word : words)
        std::fill(word.begin(), word.end(), '\0');
    // A null reply means the exchange itself failed. hiredis does not allow such a context to be
    // used again, so the caller has to close it.
    if (!reply) {
        *cause = connection->errstr[0] ? connection->errstr : "no reply";
        return nullptr;
    }
    if (reply->type == REDIS_REPLY_ERROR) {
        *cause = std::string(reply->str, reply->len);
        freeReplyObject(reply);
        return nullptr;
    }
    return reply;
}

// Without a password nothing is sent and the result is success, even if a user is given. With a
// user the command is AUTH user password, otherwise AUTH password.
bool authenticate(redisContext *connection, const char *user, const char *password, std::string *cause)
{
    if (!password || !*password)
        return true;
    std::vector<std::string> words { "AUTH" };
    if (user && *user)
        words.push_back(user);
    words.push_back(password);
    redisReply *reply = run(connection, words, cause);
    if (!reply)
        return false;
    freeReplyObject(reply);
    return true;
}

// A connection to the sentinel at address, authenticated; nullptr with the cause.
redisContext *open_sentinel(
    const qz_redis_sentinel *sentinel, const qz_redis_sentinel::Address &address, std::string *said)
{
    redisContext *connection = open(address.host, address.port, sentinel->timeout_ms, said);
    if (connection && !authenticate(connection, nullptr, sentinel->password.c_str(), said)) {
        redisFree(connection);
        return nullptr;
    }
    return connection;
}

// What the sentinel on connection says the master's address is; false with
// what it said.
bool ask_on(
    redisContext *connection, const qz_redis_sentinel *sentinel, std::string *host, unsigned *port, std::string *said)
{
    bool found = false;
    {
        redisReply *reply = run(connection, { "SENTINEL", "get-master-addr-by-name", sentinel->master_name }, said);
        // The expected answer is an array of two strings, host then port. When run has already
        // failed, reply is null, none of the branches applies and said keeps the cause from run.
        if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements == 2
            && reply->element[0]->type == REDIS_REPLY_STRING && reply->element[1]->type == REDIS_REPLY_STRING) {
            *host = std::string(reply->element[0]->str, reply->element[0]->len);
            const unsigned long number = strtoul(reply->element[1]->str, nullptr, 10);
            found = number > 0 && number <= 65535;
            *port = unsigned(number);
            if (!found)
                *said = "a master address without a valid port";
        } else if (reply && reply->type == REDIS_REPLY_NIL) {
            *said = "no master of that name";
        } else if (reply) {
            *said = "an answer that is not an address";
        }
        if (reply)
            freeReplyObject(reply);
    }
    return found;
}

// The configuration epoch the sentinel on connection holds for the master,
// -1 when it does not say. It grows with every fail-over.
long long config_epoch(redisContext *connection, const qz_redis_sentinel *sentinel)
{
    std::string ignored;
    redisReply *reply = run(connection, { "SENTINEL", "master", sentinel->master_name }, &ignored);
    long long epoch = -1;
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        // The reply is a flat list of alternating names and values, hence steps of two; the bound
        // leaves out a last name without a value.
        for (size_t i = 0; i + 1 < reply->elements; i += 2) {
            const redisReply *name = reply->element[i];
            const redisReply *value = reply->element[i + 1];
            if (name->type == REDIS_REPLY_STRING && value->type == REDIS_REPLY_STRING
                && std::string(name->str, name->len) == "config-epoch")
                epoch = strtoll(value->str, nullptr, 10);
        }
    }
    if (reply)
        freeReplyObject(reply);
    return epoch;
}

// One Sentinel's view of the master. An epoch of -1 means unknown and ranks below any epoch a
// Sentinel reports.
struct Answer
{
    std::string host;
    unsigned port = 0;
    long long epoch = -1;
};

// What the sentinel on connection says; false with what it said.
bool answer_on(redisContext *connection, const qz_redis_sentinel *sentinel, Answer *answer, std::string *said)
{
    if (!ask_on(connection, sentinel, &answer->host, &answer->port, said))
        return false;
    // A missing epoch does not spoil the answer: the address still counts and is merely ranked
    // last.
    answer->epoch = config_epoch(connection, sentinel);
    return true;
}

// The answers, the most recent configuration first. During a fail-over the
// sentinels learn of the new master one after another; one that has not yet
// names the replaced master, which may still take writes and lose them when
// it turns replica. The highest configuration epoch is the newest word.
void newest_first(std::vector<Answer> *answers)
{
    // Stable, so Sentinels with equal epochs stay in the order of the address list. Epochs 4, 7,
    // -1, 7 come out as the second, the fourth, the first and the third answer.
    std::stable_sort(answers->begin(), answers->end(),
        [](const Answer &a, const Answer &b) { return a.epoch > b.epoch; });
}

// Whether the server at host:port says "master" to ROLE; else what it said.
bool is_master(const qz_redis_sentinel *sentinel, const std::string &host, unsigned port, const char *user,
    const char *password, std::string *said)
{
    // Uses a connection of its own, closed before returning. The time-out is the one configured
    // for the Sentinels, but user and password are the master's.
    redisContext *connection = open(host, port, sentinel->timeout_ms, said);
    if (!connection)
        return false;
    bool master = false;
    if (authenticate(connection, user, password, said)) {
        redisReply *reply = run(connection, { "ROLE" }, said);
        // ROLE answers with an array whose first element is the role name; the rest depends on the
        // role and is not looked at.
        if (reply && reply->type == REDIS_REPLY_ARRAY && reply->elements > 0
            && reply->element[0]->type == REDIS_REPLY_STRING) {
            const std::string role(reply->element[0]->str, reply->element[0]->len);
            master = role == "master";
            if (!master)
                *said = "ROLE says " + role;
        } else if (reply) {
            *said = "an answer to ROLE that is not a role";
        }
        if (reply)
            freeReplyObject(reply);
    }
    redisFree(connection);
    return master;
}

} // namespace

// Returns a new handle to be released with qz_redis_sentinel_free, or nullptr with the cause. A
// single malformed address rejects the whole list. Nothing is contacted here, so wrong hosts or
// passwords show up at the first lookup.
qz_redis_sentinel *qz_redis_sentinel_create(const char *addresses, const char *master_name, const char *password,
    int timeout_ms, char *cause, size_t cause_size)
{
    if (!master_name || !*master_name) {
        put_cause(cause, cause_size, "no master name");
        return nullptr;
    }
    qz_redis_sentinel *sentinel = new (std::nothrow) qz_redis_sentinel;
    if (!sentinel) {
        put_cause(cause, cause_size, "out of memory");
        return nullptr;
    }
    const std::string list = addresses ? addresses : "";
    size_t start = 0;
    while (start < list.size()) {
        const size_t end = list.find_first_of(" \t\r\n,;", start);
        const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Steps past one separator, or to the end of the list, which stops the loop. In "a:1, b:2"
        // the comma ends the first item, and the blank after it yields an empty item that is
        // skipped.
        start = end == std::string::npos ? list.size() : end + 1;
        if (item.empty())
            continue;
        qz_redis_sentinel::Address address;
        if (!parse_address(item, &address)) {
            put_cause(cause, cause_size, "\"" + item + "\" is not a sentinel address (host:port)");
            delete sentinel;
            return nullptr;
        }
        sentinel->addresses.push_back(address);
    }
    if (sentinel->addresses.empty()) {
        put_cause(cause, cause_size, "no sentinel address");
        delete sentinel;
        return nullptr;
    }
    sentinel->master_name = master_name;
    sentinel->password = password ? password : "";
    // Zero or a negative value selects one second.
    sentinel->timeout_ms = timeout_ms > 0 ? timeout_ms : 1000;
    return sentinel;
}

// The copy has the same settings but no open connections, so it can be used and freed
// independently of the original. Gives nullptr for nullptr or when memory runs out.
qz_redis_sentinel *qz_redis_sentinel_copy(const qz_redis_sentinel *sentinel)
{
    return sentinel ? new (std::nothrow) qz_redis_sentinel(*sentinel) : nullptr;
}

void qz_redis_sentinel_free(qz_redis_sentinel *sentinel)
{
    delete sentinel;
}

// The text belongs to the handle and is valid until the handle is freed.
const char *qz_redis_sentinel_master_name(const qz_redis_sentinel *sentinel)
{
    return sentinel ? sentinel->master_name.c_str() : nullptr;
}

int qz_redis_sentinel_count(const qz_redis_sentinel *sentinel)
{
    return sentinel ? int(sentinel->addresses.size()) : 0;
}

// Gives the entry as configured, owned by the handle; nullptr for an index outside 0 to count - 1.
const char *qz_redis_sentinel_address(const qz_redis_sentinel *sentinel, int index)
{
    if (!sentinel || index < 0 || index >= int(sentinel->addresses.size()))
        return nullptr;
    return sentinel->addresses[size_t(index)].shown.c_str();
}

// Trusts the newest answer without connecting to the named server, so the address may be that of a
// server that has just been replaced. It changes kept without a lock: threads must not call it on
// one handle at the same time, but can each use a copy.
bool qz_redis_sentinel_ask(
    qz_redis_sentinel *sentinel, char *host, size_t host_size, unsigned *port, char *cause, size_t cause_size)
{
    if (!sentinel) {
        put_cause(cause, cause_size, "no sentinels");
        return false;
    }
    // Has to come before any socket write: on POSIX, writing to a connection the other side has
    // closed raises SIGPIPE, which ends the process by default. A kept connection may well have
    // been closed since the last call.
    qz_ignore_sigpipe();
    std::string report;
    std::vector<Answer> answers;
    // Slot i belongs to address i. The first call creates the slots as null; later calls find the
    // size unchanged and keep the open connections.
    sentinel->kept.resize(sentinel->addresses.size(), nullptr);
    for (size_t index = 0; index < sentinel->addresses.size(); ++index) {
        // A reference, so that opening or clearing the connection below updates the slot in kept.
        redisContext *&connection = sentinel->kept[index];
        std::string said;
        if (!connection)
            connection = open_sentinel(sentinel, sentinel->addresses[index], &said);
        Answer answer;
        if (connection && answer_on(connection, sentinel, &answer, &said)) {
            answers.push_back(answer);
            continue;
        }
        report += (report.empty() ? "" : "; ") + sentinel->addresses[index].shown + ": " + said;
        // Drops the connection after any failure, even a mere unwanted answer, so the next call
        // starts with a fresh one. This call does not retry.
        if (connection) {
            redisFree(connection);
            connection = nullptr;
        }
    }
    if (answers.empty()) {
        put_cause(cause, cause_size, "no sentinel names the master \"" + sentinel->master_name + "\" (" + report + ")");
        return false;
    }
    newest_first(&answers);
    if (host && host_size)
        snprintf(host, host_size, "%s", answers.front().host.c_str());
    if (port)
        *port = answers.front().port;
    return true;
}

// Unlike qz_redis_sentinel_ask it leaves the handle unchanged and accepts an address only once the
// server there says it is the master. user and password are for that server; the Sentinels get the
// handle's own password. host and port are written on success only.
bool qz_redis_sentinel_resolve(const qz_redis_sentinel *sentinel, const char *user, const char *password, char *host,
    size_t host_size, unsigned *port, char *cause, size_t cause_size)
{
    if (!sentinel) {
        put_cause(cause, cause_size, "no sentinels");
        return false;
    }
    qz_ignore_sigpipe();
    std::string report;
    std::vector<Answer> answers;
    for (const qz_redis_sentinel::Address &address : sentinel->addresses) {
        std::string said;
        redisContext *connection = open_sentinel(sentinel, address, &said);
        Answer answer;
        const bool answered = connection && answer_on(connection, sentinel, &answer, &said);
        // Closed whether or not it answered; said and answer hold their own copies of the text.
        if (connection)
            redisFree(connection);
        if (answered) {
            QZ_LOG(QZ_LOG_INFO, "sentinel %s: master %s at %s:%u (epoch %lld)", address.shown.c_str(),
                sentinel->master_name.c_str(), answer.host.c_str(), answer.port, answer.epoch);
            answers.push_back(answer);
            continue;
        }
        QZ_LOG(QZ_LOG_WARN, "sentinel %s: %s", address.shown.c_str(), said.c_str());
        report += (report.empty() ? "" : "; ") + address.shown + ": " + said;
    }
    newest_first(&answers);
    // Sentinels usually agree, so each distinct host:port is probed once. If three answers name A,
    // A and B, there are at most two probes, and B is tried only if A is not confirmed.
    std::vector<std::string> tried;
    for (const Answer &answer : answers) {
        const std::string shown = answer.host + ":" + std::to_string(answer.port);
        if (std::find(tried.begin(), tried.end(), shown) != tried.end())
            continue;
        tried.push_back(shown);
        std::string said;
        if (is_master(sentinel, answer.host, answer.port, user, password, &said)) {
            if (host && host_size)
                snprintf(host, host_size, "%s", answer.host.c_str());
            if (port)
                *port = answer.port;
            return true;
        }
        said = "names " + shown + ", which is not usable as the master: " + said;
        QZ_LOG(QZ_LOG_WARN, "sentinels: %s", said.c_str());
        report += (report.empty() ? "" : "; ") + said;
    }
    // Also reached when no Sentinel answered: the loop above then has nothing to try, and the
    // report consists of the Sentinels' own failures.
    put_cause(cause, cause_size, "no sentinel leads to the master \"" + sentinel->master_name + "\" (" + report + ")");
    return false;
}
