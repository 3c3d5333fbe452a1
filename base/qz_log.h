// Logging facility: rotating file, standard output and hooks, all off by
// default. While disabled every log call returns at once. The facility keeps
// no pointer it is given except the hooks' user pointers.
#ifndef QZ_LOG_H
#define QZ_LOG_H

#include <cstddef>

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

// Name of a level ("DEBUG" .. "CONSOLE"); other values are written as their
// decimal number into buffer, which is returned then.
const char *qz_log_level_name(int level, char *buffer, size_t size);

// Called with the time text, source file, function, line, level, message and
// the user pointer given when the hook was installed.
typedef void (*qz_log_hook)(const char *time_text, const char *file, const char *function,
                            int line, int level, const char *message, void *user);

// The facility writes while enable calls outnumber disable calls.
void qz_log_enable(void);
void qz_log_disable(void);
int qz_log_enabled(void);

// Appends to the file at path (closing the one open before); it is rotated
// into <base>_1.<ext> .. <base>_<backups>.<ext> when it grows past the size
// limit. Returns 0, or -1 when the file cannot be opened.
int qz_log_open_file(const char *path);
void qz_log_close_file(void);
// Defaults: 123289600 bytes and 10 backups.
void qz_log_set_file_limits(size_t size_limit, int backup_count);

// Lowest level written to the file (default 0) and to standard output (default 4).
void qz_log_set_file_level(int level);
void qz_log_set_console_level(int level);
// Hook for every message at or above level; nullptr removes it.
void qz_log_set_hook(qz_log_hook hook, void *user, int level);
// Hook for every message that goes to standard output; nullptr removes it.
void qz_log_set_console_hook(qz_log_hook hook, void *user);
// When on, messages that are valid UTF-8 are converted to the character set
// of the current locale before they are written.
void qz_log_set_local_code_page(int on);

// Each source file defines QZ_LOG_SOURCE (for example "base/qz_redis") before using this.
#define QZ_LOG(level, ...) qz_log(QZ_LOG_SOURCE, __func__, __LINE__, (level), __VA_ARGS__)

#endif
