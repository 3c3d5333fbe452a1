// Finding the current master of a replicated Redis through Redis Sentinel.
// Each sentinel is asked in turn "SENTINEL get-master-addr-by-name" and, for
// its configuration epoch, "SENTINEL master"; the address named with the
// highest epoch (the latest fail-over) is taken first, and only when the
// server there says "master" to ROLE.
// A sentinel that is down, refuses, or answers nil or an error is skipped; when
// none leads to a master the cause names the master and what each sentinel
// said. Plain blocking hiredis connections, each bounded by the time-out.
#ifndef QZ_REDIS_SENTINEL_H
#define QZ_REDIS_SENTINEL_H

#include <cstddef>

typedef struct qz_redis_sentinel qz_redis_sentinel;

// addresses: "host:port" items separated by blanks, commas or semicolons
// ("[::1]:26379" for an IPv6 address). password nullptr or "": no AUTH to the
// sentinels. timeout_ms <= 0 -> 1000. nullptr when the list holds no valid
// address or the master name is empty; cause (when given, cause_size bytes)
// then says why.
qz_redis_sentinel *qz_redis_sentinel_create(const char *addresses, const char *master_name, const char *password,
    int timeout_ms, char *cause, size_t cause_size);
// A new copy; nullptr for nullptr.
qz_redis_sentinel *qz_redis_sentinel_copy(const qz_redis_sentinel *sentinel);
void qz_redis_sentinel_free(qz_redis_sentinel *sentinel);

const char *qz_redis_sentinel_master_name(const qz_redis_sentinel *sentinel);
int qz_redis_sentinel_count(const qz_redis_sentinel *sentinel);
// "host:port" of sentinel index (0 .. count-1); nullptr out of range.
const char *qz_redis_sentinel_address(const qz_redis_sentinel *sentinel, int index);

// Only asks where the sentinels say the master is, without ROLE: two round
// trips to each sentinel, on connections kept open for the next question;
// the answer with the highest configuration epoch wins. Not thread-safe for
// one object.
bool qz_redis_sentinel_ask(
    qz_redis_sentinel *sentinel, char *host, size_t host_size, unsigned *port, char *cause, size_t cause_size);

// Asks the sentinels for the master and checks it with ROLE, authenticating
// there with user (nullptr or "": none) and password (nullptr or "": none).
// True with the master's host (host_size bytes) and port; false with the
// cause. Any thread.
bool qz_redis_sentinel_resolve(const qz_redis_sentinel *sentinel, const char *user, const char *password, char *host,
    size_t host_size, unsigned *port, char *cause, size_t cause_size);

#endif
