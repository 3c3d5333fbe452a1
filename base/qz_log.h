// Logging facility: rotating file, standard output and hooks, all off by
// default. While disabled every log call returns at once.
#ifndef QZ_LOG_H
#define QZ_LOG_H

enum {
    QZ_LOG_DEBUG = 0,
    QZ_LOG_INFO = 1,
    QZ_LOG_NOTIFY = 2,
    QZ_LOG_WARN = 3,
    QZ_LOG_CRIT = 4,
    QZ_LOG_CONSOLE = 5,
};

void qz_log(const char *file, const char *function, int line, int level, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// Each source file defines QZ_LOG_SOURCE (for example "base/qz_redis") before using this.
#define QZ_LOG(level, ...) qz_log(QZ_LOG_SOURCE, __func__, __LINE__, (level), __VA_ARGS__)

#endif
