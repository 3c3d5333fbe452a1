// Logging facility: rotating file, standard output and hooks.
#include "qz_log.h"

#include "qz_memory.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <iconv.h>
#include <langinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr size_t kFirstBuffer = 1024;
constexpr int kLongestMessage = 131072;
constexpr size_t kDefaultSizeLimit = 123289600;
constexpr int kDefaultBackups = 10;

const char *const kLevelNames[] = {"DEBUG", "INFO", "NOTIFY", "WARN", "CRIT", "CONSOLE"};

struct LogState {
    pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    std::atomic<int> enable_count{0};
    int console_level = QZ_LOG_CRIT;
    int file_level = QZ_LOG_DEBUG;
    FILE *file = nullptr;
    std::string path;
    std::string base;
    std::string extension;
    size_t size_limit = kDefaultSizeLimit;
    int backups = kDefaultBackups;
    size_t running_size = 0;
    qz_log_hook hook = nullptr;
    void *hook_user = nullptr;
    int hook_level = QZ_LOG_DEBUG;
    qz_log_hook console_hook = nullptr;
    void *console_user = nullptr;
    bool local_code_page = false;
};

LogState &state()
{
    static LogState *instance = new LogState; // usable until the process ends
    return *instance;
}

class Locker
{
public:
    explicit Locker(LogState &s) : m_s(s) { pthread_mutex_lock(&m_s.lock); }
    ~Locker() { pthread_mutex_unlock(&m_s.lock); }
    Locker(const Locker &) = delete;
    Locker &operator=(const Locker &) = delete;

private:
    LogState &m_s;
};

std::string numbered_name(const LogState &s, long n)
{
    char number[32];
    snprintf(number, sizeof number, "_%ld", n);
    std::string name = s.base + number;
    if (!s.extension.empty())
        name += "." + s.extension;
    return name;
}

// With the lock held: moves the live file to <base>_1, older ones up by one,
// drops the oldest and starts a new live file.
void rotate(LogState &s)
{
    if (s.file) {
        fclose(s.file);
        s.file = nullptr;
    }
    if (s.backups > 0) {
        remove(numbered_name(s, s.backups).c_str());
        for (long n = s.backups - 1; n >= 1; --n)
            rename(numbered_name(s, n).c_str(), numbered_name(s, n + 1).c_str());
        rename(s.path.c_str(), numbered_name(s, 1).c_str());
        s.file = fopen(s.path.c_str(), "ab+");
    } else {
        s.file = fopen(s.path.c_str(), "wb+");
    }
}

bool valid_utf8(const unsigned char *p)
{
    while (*p) {
        const unsigned char c = *p;
        int follow;
        unsigned long code;
        if (c < 0x80) {
            ++p;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            follow = 1;
            code = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            follow = 2;
            code = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            follow = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < follow; ++i, ++p) {
            if ((*p & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*p & 0x3f);
        }
        static const unsigned long smallest[] = {0, 0x80, 0x800, 0x10000};
        if (code < smallest[follow] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
    }
    return true;
}

// Converts UTF-8 text to the character set of the current locale; keeps the
// text as it is when that set is UTF-8 or the conversion fails.
std::string to_local_code_page(const char *message)
{
    const char *codeset = nl_langinfo(CODESET);
    if (!codeset || strcmp(codeset, "UTF-8") == 0)
        return message;
    iconv_t cd = iconv_open(codeset, "UTF-8");
    if (cd == (iconv_t)-1)
        return message;
    size_t in_left = strlen(message);
    std::string out(in_left * 4 + 16, '\0');
    char *in = const_cast<char *>(message);
    char *out_ptr = &out[0];
    size_t out_left = out.size();
    const size_t rc = iconv(cd, &in, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    if (rc == (size_t)-1)
        return message;
    out.resize(out.size() - out_left);
    return out;
}

} // namespace

const char *qz_log_level_name(int level, char *buffer, size_t size)
{
    if (level >= QZ_LOG_DEBUG && level <= QZ_LOG_CONSOLE)
        return kLevelNames[level];
    if (buffer && size > 0)
        snprintf(buffer, size, "%d", level);
    return buffer;
}

void qz_log_enable(void)
{
    ++state().enable_count;
}

void qz_log_disable(void)
{
    LogState &s = state();
    int count = s.enable_count.load();
    while (count > 0 && !s.enable_count.compare_exchange_weak(count, count - 1)) {
    }
}

int qz_log_enabled(void)
{
    return state().enable_count.load() > 0;
}

int qz_log_open_file(const char *path)
{
    if (!path || !*path)
        return -1;
    LogState &s = state();
    Locker locker(s);
    if (s.file) {
        fclose(s.file);
        s.file = nullptr;
    }
    FILE *file = fopen(path, "ab+");
    if (!file)
        return -1;
    fseek(file, 0, SEEK_END);
    const long size = ftell(file);
    s.file = file;
    s.path = path;
    s.running_size = size > 0 ? (size_t)size : 0;
    // Base name and extension: the extension follows the last dot of the
    // last path component.
    const size_t slash = s.path.find_last_of('/');
    const size_t dot = s.path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        s.base = s.path.substr(0, dot);
        s.extension = s.path.substr(dot + 1);
    } else {
        s.base = s.path;
        s.extension.clear();
    }
    return 0;
}

void qz_log_close_file(void)
{
    LogState &s = state();
    Locker locker(s);
    if (s.file) {
        fclose(s.file);
        s.file = nullptr;
    }
    s.running_size = 0;
}

void qz_log_set_file_limits(size_t size_limit, int backup_count)
{
    LogState &s = state();
    Locker locker(s);
    s.size_limit = size_limit;
    s.backups = backup_count;
}

void qz_log_set_file_level(int level)
{
    LogState &s = state();
    Locker locker(s);
    s.file_level = level;
}

void qz_log_set_console_level(int level)
{
    LogState &s = state();
    Locker locker(s);
    s.console_level = level;
}

void qz_log_set_hook(qz_log_hook hook, void *user, int level)
{
    LogState &s = state();
    Locker locker(s);
    s.hook = hook;
    s.hook_user = hook ? user : nullptr;
    s.hook_level = level;
}

void qz_log_set_console_hook(qz_log_hook hook, void *user)
{
    LogState &s = state();
    Locker locker(s);
    s.console_hook = hook;
    s.console_user = hook ? user : nullptr;
}

void qz_log_set_local_code_page(int on)
{
    LogState &s = state();
    Locker locker(s);
    s.local_code_page = on != 0;
}

void qz_log(const char *file, const char *function, int line, int level, const char *format, ...)
{
    LogState &s = state();
    if (s.enable_count.load(std::memory_order_relaxed) <= 0)
        return;

    qz_log_hook hook;
    void *hook_user;
    qz_log_hook console_hook;
    void *console_user;
    bool want_hook, want_console, want_file, convert;
    {
        Locker locker(s);
        hook = s.hook;
        hook_user = s.hook_user;
        console_hook = s.console_hook;
        console_user = s.console_user;
        want_hook = hook && level >= s.hook_level;
        want_console = level >= s.console_level;
        want_file = s.file && level >= s.file_level;
        convert = s.local_code_page;
    }
    if (!want_hook && !want_console && !want_file)
        return;
    if (!format)
        return;

    char first[kFirstBuffer];
    char *message = first;
    char *longer = nullptr;
    va_list args;
    va_start(args, format);
    const int needed = vsnprintf(first, sizeof first, format, args);
    va_end(args);
    if (needed <= 0)
        return;
    if ((size_t)needed >= sizeof first && needed < kLongestMessage) {
        longer = (char *)malloc((size_t)needed + 1);
        if (longer) {
            va_start(args, format);
            const int again = vsnprintf(longer, (size_t)needed + 1, format, args);
            va_end(args);
            if (again > 0)
                message = longer;
        }
    }

    std::string converted;
    if (convert && valid_utf8((const unsigned char *)message)) {
        converted = to_local_code_page(message);
        message = &converted[0];
    }

    char time_text[32];
    qz_time_text(qz_time_now_us(), time_text);
    const char *source = file ? file : "";
    const char *name_of_function = function ? function : "";

    if (want_hook)
        hook(time_text, source, name_of_function, line, level, message, hook_user);

    char level_buffer[16];
    const char *level_name = qz_log_level_name(level, level_buffer, sizeof level_buffer);

    if (want_file) {
        Locker locker(s);
        if (s.file && level >= s.file_level) {
            const int written = fprintf(s.file, "%s %s:%d %s %s %s\n", time_text, source, line,
                                        name_of_function, level_name, message);
            if (written > 0)
                s.running_size += (size_t)written;
            if (level >= QZ_LOG_WARN && s.file)
                fflush(s.file);
            if (s.running_size > s.size_limit) {
                rotate(s);
                s.running_size = 0;
            }
        }
    }

    if (want_console) {
        if (console_hook)
            console_hook(time_text, source, name_of_function, line, level, message, console_user);
        fprintf(stdout, "%s %s:%d %s %s %s\n", time_text, source, line, name_of_function, level_name,
                message);
    }
    free(longer);
}
