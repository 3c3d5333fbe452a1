// Small utilities: child-process runner, boot time, file-name check, error
// text, path and string helpers.
#include "qz_util.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// The child started by qz_process_run gets this process's environment unchanged.
extern char **environ;

namespace {

// In bytes; qz_process_run cuts a longer command line here without reporting it.
constexpr size_t kCommandLineLimit = 4095;
// Buffer size of one read, and also the most that is written to the child's input in one go.
constexpr size_t kReadChunk = 65536;
// The most one read_available call takes before returning, 1 MiB or 16 full chunks. A child that
// writes without pause thus cannot keep the runner from looking at its deadline and the other
// pipes.
constexpr size_t kDrainLimit = 1 << 20;
const char kTimeoutText[] = "WaitForSingleObject Timeout!";

// ---------------------------------------------------------------------------
// Command-line splitting

std::vector<std::string> split_command_line(const char *text)
{
    std::vector<std::string> arguments;
    if (!text)
        return arguments;
    std::string current;
    bool in_argument = false;
    bool quoted = false;
    const char *p = text;
    while (*p) {
        const char c = *p;
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (in_argument) {
                arguments.push_back(current);
                current.clear();
                in_argument = false;
            }
            ++p;
            continue;
        }
        // Set before the character is examined, so a bare "" still produces an empty argument.
        in_argument = true;
        if (c == '\\') {
            size_t count = 0;
            while (p[count] == '\\')
                ++count;
            if (p[count] == '"') {
                // Each pair of backslashes before a quote becomes one. With 3 of them, 3 / 2 = 1
                // backslash is added and the odd one makes the quote literal; with 2, one is added
                // and the quote is left for the next round.
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current.push_back('"');
                    p += count + 1;
                } else {
                    p += count; // the quote toggles grouping below
                }
            } else {
                current.append(count, '\\');
                p += count;
            }
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            ++p;
            continue;
        }
        current.push_back(c);
        ++p;
    }
    if (in_argument)
        arguments.push_back(current);
    return arguments;
}

// ---------------------------------------------------------------------------
// Process runner helpers

struct Pipe {
    int fd[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of the started program, which sees only the copies
    // made on 0, 1 and 2. If the child inherited the write end of its own input, it would never
    // see end of file there.
    bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
    void close_end(int which)
    {
        if (fd[which] >= 0) {
            ::close(fd[which]);
            fd[which] = -1;
        }
    }
    ~Pipe()
    {
        close_end(0);
        close_end(1);
    }
};

// Used on this process's ends only. The two ends of a pipe have separate flags, so the child still
// gets ordinary blocking streams.
void set_nonblocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Does not jump when the wall clock is set, so deadlines hold. 12 s and 345678901 ns give 12345.
int64_t monotonic_ms()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Writes without letting a closed reader raise SIGPIPE in this process.
ssize_t write_no_sigpipe(int fd, const char *data, size_t length)
{
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    // SIGPIPE from a write goes to the writing thread, so blocking it in this thread is enough. It
    // then stays pending, is taken off below without waiting, and the old mask is restored;
    // restoring the mask first would deliver it.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    const ssize_t n = write(fd, data, length);
    const int saved = errno;
    if (n < 0 && saved == EPIPE) {
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            const struct timespec zero = {0, 0};
            sigtimedwait(&block, nullptr, &zero);
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The calls in between may change errno, and the caller decides by it whether to close the
    // pipe.
    errno = saved;
    return n;
}

// Reads what is available; returns false at end of stream or on error.
bool read_available(int fd, std::string &text, size_t keep, size_t limit)
{
    char chunk[kReadChunk];
    size_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            if (text.size() < keep)
                text.append(chunk, std::min((size_t)n, keep - text.size()));
            total += (size_t)n;
            if (total >= limit)
                return true;
            continue;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// Formats the current errno, so it has to run before any clean-up that could change it.
void report_failure(const char *operation, char *buffer, size_t size)
{
    if (buffer && size > 0)
        qz_error_text(operation, buffer, size);
}

// Joins both parts, cuts them to fit and terminates the result; returns the length without the
// terminator. Capacity 8 with "abcd" and "efghij" gives "abcdefg" and 7. The length never exceeds
// capacity - 1, so the subtraction cannot wrap.
size_t put_text(char *buffer, size_t capacity, const std::string &first, const std::string &second)
{
    if (!buffer || capacity == 0)
        return 0;
    size_t length = 0;
    for (const std::string *part : {&first, &second}) {
        const size_t n = std::min(part->size(), capacity - 1 - length);
        memcpy(buffer + length, part->data(), n);
        length += n;
    }
    buffer[length] = '\0';
    return length;
}

// A descriptor that becomes readable when the process exits, so poll can wait for the exit
// together with the pipes. With -1 the runner falls back to looking every 10 ms.
int open_pidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return (int)syscall(SYS_pidfd_open, pid, 0);
#else
    (void)pid;
    return -1;
#endif
}

// 0 means not read yet. Threads that get here together each read the file and store what they
// found; no other data depends on this value, so relaxed order is enough.
std::atomic<int64_t> g_boot_time{0};

} // namespace

// ---------------------------------------------------------------------------

char **qz_command_line_split(const char *command_line)
{
    const std::vector<std::string> arguments = split_command_line(command_line);
    if (arguments.empty())
        return nullptr;
    // The extra zeroed entry ends the list, as posix_spawnp needs. Zeroed memory also lets
    // qz_str_array_free release a partly filled array when a strdup fails.
    char **array = (char **)calloc(arguments.size() + 1, sizeof(char *));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < arguments.size(); ++i) {
        array[i] = strdup(arguments[i].c_str());
        if (!array[i]) {
            qz_str_array_free(array);
            return nullptr;
        }
    }
    return array;
}

void qz_str_array_free(char **array)
{
    if (!array)
        return;
    for (char **p = array; *p; ++p)
        free(*p);
    free(array);
}

// Starts the program with three pipes, feeds its input and collects its output and error text in
// one poll loop, so neither side blocks on a full pipe. The lengths are capacities on entry and
// byte counts on return. Returns the exit code, or -1 when the start failed, the time ran out or
// the program did not exit normally. error may be the same buffer as output; the error text then
// follows the output.
int qz_process_run(const char *directory, const char *command_line, int timeout_ms,
                   const char *input, size_t *input_length, char *output, size_t *output_length,
                   char *error, size_t *error_length)
{
    // All capacities are read before any length is set to 0, because the caller may pass one
    // variable for both output_length and error_length.
    const size_t output_capacity = output && output_length ? *output_length : 0;
    const size_t error_capacity = error && error_length ? *error_length : 0;
    const bool same_buffer = output && error == output;
    const size_t input_total = input && input_length ? *input_length : 0;
    if (input_length)
        *input_length = 0;
    if (output_capacity > 0)
        output[0] = '\0';
    if (error_capacity > 0 && !same_buffer)
        error[0] = '\0';
    if (output_length)
        *output_length = 0;
    if (error_length)
        *error_length = 0;
    // Start-up failures are described in the error buffer, or in the output buffer when there is
    // no room for error text.
    char *report = error_capacity > 0 ? error : output;
    const size_t report_capacity = error_capacity > 0 ? error_capacity : output_capacity;

    std::string line = command_line ? command_line : "";
    if (line.size() > kCommandLineLimit)
        line.resize(kCommandLineLimit);
    char **argv = qz_command_line_split(line.c_str());
    if (!argv) {
        // Also reached for a null or blank command line, which yields no arguments.
        errno = EINVAL;
        report_failure("CreateProcess", report, report_capacity);
        return -1;
    }

    Pipe in_pipe;
    Pipe out_pipe;
    Pipe err_pipe;
    if (!in_pipe.open() || !out_pipe.open() || !err_pipe.open()) {
        report_failure("CreatePipe", report, report_capacity);
        qz_str_array_free(argv);
        return -1;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe.fd[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe.fd[1], 2);
    // The change of directory happens in the child before the program is executed; this process's
    // own directory is untouched.
    if (directory && *directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t no_signals;
    sigset_t pipe_signal;
    sigemptyset(&no_signals);
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // A signal mask and ignored signals survive exec. Without this reset the child would inherit
    // an ignored SIGPIPE, for example after qz_ignore_sigpipe, and would not be ended by writing
    // to a closed pipe.
    posix_spawnattr_setsigmask(&attributes, &no_signals);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    qz_str_array_free(argv);
    if (spawned != 0) {
        // posix_spawnp returns its error code instead of setting errno, which report_failure
        // reads.
        errno = spawned;
        report_failure("CreateProcess", report, report_capacity);
        return -1;
    }
    // The child's ends must be closed here. While this process held a write end, the output pipes
    // would never reach end of stream; while it held the read end, writing input to a finished
    // child would not fail.
    in_pipe.close_end(0);
    out_pipe.close_end(1);
    err_pipe.close_end(1);

    // Copies for polling; the Pipe objects stay the owners. An end is closed through close_end and
    // its copy set to -1, which takes it out of the poll set and prevents a second close.
    int in_fd = in_pipe.fd[1];
    int out_fd = out_pipe.fd[0];
    int err_fd = err_pipe.fd[0];
    set_nonblocking(in_fd);
    set_nonblocking(out_fd);
    set_nonblocking(err_fd);
    const int pid_fd = open_pidfd(pid);

    // A buffer of its own leaves one byte for the terminator: capacity 100 keeps 99. In a shared
    // buffer each stream may keep the full capacity, and put_text does the final cut.
    const size_t output_keep = same_buffer || output_capacity == 0 ? output_capacity : output_capacity - 1;
    const size_t error_keep = same_buffer ? output_capacity : (error_capacity > 0 ? error_capacity - 1 : 0);
    std::string out_text;
    std::string err_text;
    size_t written = 0;
    // With nothing to send, the child sees end of file on its input at once.
    if (input_total == 0)
        in_pipe.close_end(1), in_fd = -1;

    // A time-out of 0 (or below) waits 0 ms, like any other time-out.
    const int64_t deadline = monotonic_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    bool timed_out = false;
    int status = 0;
    for (;;) {
        // The exit is checked before the deadline, so a child that has finished is not reported as
        // timed out because this loop came round late.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means the child was already reaped elsewhere and its exit code is lost. The
        // status of -1 makes the function return -1, but the text is still collected.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            if (done < 0)
                status = -1;
            // Takes what is left in the pipe without waiting for end of stream, because a process
            // started by the child may still hold the other end open.
            if (out_fd >= 0)
                read_available(out_fd, out_text, output_keep, kDrainLimit);
            if (err_fd >= 0)
                read_available(err_fd, err_text, error_keep, kDrainLimit);
            break;
        }
        const int64_t now = monotonic_ms();
        if (now >= deadline) {
            timed_out = true;
            // SIGKILL cannot be caught, so the blocking waitpid that follows gets its child and
            // leaves no zombie. Only the direct child is killed. What it wrote until then is still
            // collected.
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (out_fd >= 0)
                read_available(out_fd, out_text, output_keep, kDrainLimit);
            if (err_fd >= 0)
                read_available(err_fd, err_text, error_keep, kDrainLimit);
            break;
        }

        struct pollfd fds[4];
        int count = 0;
        int in_index = -1, out_index = -1, err_index = -1;
        if (in_fd >= 0) {
            in_index = count;
            fds[count++] = {in_fd, POLLOUT, 0};
        }
        if (out_fd >= 0) {
            out_index = count;
            fds[count++] = {out_fd, POLLIN, 0};
        }
        if (err_fd >= 0) {
            err_index = count;
            fds[count++] = {err_fd, POLLIN, 0};
        }
        // Needs no index: it only ends the poll, and the waitpid at the top of the loop notices
        // the exit.
        if (pid_fd >= 0)
            fds[count++] = {pid_fd, POLLIN, 0};
        int64_t wait = deadline == INT64_MAX ? 1000 : deadline - now;
        if (pid_fd < 0 && wait > 10)
            wait = 10; // no exit notification: look again soon
        if (wait > 1000)
            wait = 1000;
        const int ready = poll(fds, (nfds_t)count, (int)wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Any event counts, not just POLLOUT: when the child has closed its input, poll reports an
        // error, and the write then fails with EPIPE and closes this end.
        if (in_index >= 0 && fds[in_index].revents) {
            const ssize_t n = write_no_sigpipe(in_fd, input + written,
                                               std::min(input_total - written, kReadChunk));
            if (n > 0)
                written += (size_t)n;
            // Closing after the last byte gives the child its end of file. EAGAIN and EINTR leave
            // the pipe open for another try.
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input_total) {
                in_pipe.close_end(1);
                in_fd = -1;
            }
        }
        if (out_index >= 0 && fds[out_index].revents) {
            // An ended stream has to leave the poll set, or its hang-up would make every later
            // poll return at once.
            if (!read_available(out_fd, out_text, output_keep, kDrainLimit)) {
                out_pipe.close_end(0);
                out_fd = -1;
            }
        }
        if (err_index >= 0 && fds[err_index].revents) {
            if (!read_available(err_fd, err_text, error_keep, kDrainLimit)) {
                err_pipe.close_end(0);
                err_fd = -1;
            }
        }
    }
    if (pid_fd >= 0)
        close(pid_fd);

    // Counts the bytes put into the pipe; the child need not have read them all.
    if (input_length)
        *input_length = written;
    const std::string timeout_text = timed_out ? kTimeoutText : "";
    const size_t out_length = put_text(output, output_capacity, out_text, std::string());
    if (output_length)
        *output_length = out_length;
    if (same_buffer) {
        // Starts on the output's terminator and overwrites it. With capacity 16 and output "abc",
        // 13 bytes remain, so up to 12 characters of error text fit.
        const size_t err_length =
            output_capacity > 0
                ? put_text(output + out_length, output_capacity - out_length, timeout_text, err_text)
                : 0;
        // If both lengths are one variable it receives the total; otherwise it receives the error
        // part alone.
        if (error_length)
            *error_length = error_length == output_length ? out_length + err_length : err_length;
    } else {
        const size_t err_length = put_text(error, error_capacity, timeout_text, err_text);
        if (error_length)
            *error_length = err_length;
    }

    if (timed_out || status == -1 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Seconds since the epoch, from the "btime" line of /proc/stat. A failure returns 0 and is not
// cached, so the next call tries again.
int64_t qz_machine_boot_time(void)
{
    const int64_t cached = g_boot_time.load(std::memory_order_relaxed);
    if (cached != 0)
        return cached;
    FILE *file = fopen("/proc/stat", "re");
    if (!file)
        return 0;
    char line[512];
    long long value = 0;
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "btime ", 6) == 0) {
            value = strtoll(line + 6, nullptr, 10);
            break;
        }
    }
    fclose(file);
    if (value > 0)
        g_boot_time.store(value, std::memory_order_relaxed);
    return value > 0 ? value : 0;
}

bool qz_file_name_valid(const char *name)
{
    if (!name)
        return false;
    // Only these characters are looked for, so an empty name passes.
    return strpbrk(name, "/\\:*\"<>|?") == nullptr;
}

char *qz_error_text(const char *operation, char *buffer, size_t size)
{
    // Saved first and put back at the end, so the caller can still test errno after the text has
    // been made.
    const int code = errno;
    if (!buffer || size == 0)
        return buffer;
    char message[256];
    // This strerror_r returns the text and may leave the message array unused, so the returned
    // pointer must be printed, not the array.
    const char *text = strerror_r(code, message, sizeof message);
    snprintf(buffer, size, "%s failed with error %d: %s", operation ? operation : "", code, text);
    errno = code;
    return buffer;
}

// 1 for a regular file, 0 for a directory, -1 for anything else or when stat fails. Symbolic links
// are followed. Note that 0 is a successful answer here.
int qz_path_kind(const char *path)
{
    struct stat info;
    if (!path || !*path || stat(path, &info) != 0)
        return -1;
    if (S_ISREG(info.st_mode))
        return 1;
    if (S_ISDIR(info.st_mode))
        return 0;
    return -1;
}

// Changes path in place and returns a pointer into it, not a new string. Only the last extension
// is cut: "/a/b.tar.gz" gives "b.tar", while ".profile" gives "".
char *qz_path_basename(char *path)
{
    if (!path)
        return nullptr;
    char *start = path;
    for (char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            start = p + 1;
    // Searched from the start of the name, so a dot in a directory is not taken for an extension.
    char *dot = strrchr(start, '.');
    if (dot)
        *dot = '\0';
    return start;
}

// ---------------------------------------------------------------------------
// Strings

bool qz_str_is_empty(const char *text)
{
    return !text || !*text;
}

const char *qz_str_or_empty(const char *text)
{
    return text ? text : "";
}

char *qz_str_dup(const char *text)
{
    return text ? strdup(text) : nullptr;
}

// Returns nullptr, not an empty string, when n is 0. Otherwise the caller frees the copy.
char *qz_str_ndup(const char *text, size_t n)
{
    if (!text || n == 0)
        return nullptr;
    return strndup(text, n);
}

// Cuts to fit and terminates: size 4 and "abcdef" give "abc". A null text gives an empty string.
char *qz_str_copy(char *buffer, size_t size, const char *text)
{
    if (!buffer || size == 0)
        return nullptr;
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length)
        memcpy(buffer, text, length);
    buffer[length] = '\0';
    return buffer;
}

// Returns the number of bytes added, which is less than the text's length when it was cut: size 8
// holding "abcde" takes only "xy" of "xyz" and returns 2.
size_t qz_str_append(char *buffer, size_t size, const char *text)
{
    if (!buffer || size == 0 || !text)
        return 0;
    const size_t used = strnlen(buffer, size);
    if (used >= size)
        return 0; // not terminated within its size: leave it alone
    const size_t length = strnlen(text, size - 1 - used);
    memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
    return length;
}

// Null and "" count as equal and sort before any other text; that is settled first, so strcasecmp
// never receives a null pointer.
int qz_str_compare_nocase(const char *a, const char *b)
{
    const bool a_empty = qz_str_is_empty(a);
    const bool b_empty = qz_str_is_empty(b);
    if (a_empty || b_empty)
        return (a_empty ? 0 : 1) - (b_empty ? 0 : 1);
    return strcasecmp(a, b);
}

// Works in place and returns the same pointer, so an allocated text can still be freed through it.
// The casts matter because isspace is undefined for negative char values.
char *qz_str_trim(char *text)
{
    if (!text)
        return nullptr;
    const char *start = text;
    while (*start && isspace((unsigned char)*start))
        ++start;
    size_t length = strlen(start);
    while (length > 0 && isspace((unsigned char)start[length - 1]))
        --length;
    // The ranges can overlap, hence memmove. It moves no terminator, so one is written afterwards.
    if (start != text)
        memmove(text, start, length);
    text[length] = '\0';
    return text;
}

// The delimiter is matched as a whole string, not as a set of characters, and empty tokens are
// kept: "a,,b" gives "a", "" and "b". After a trailing delimiter there is no further token.
// Without a delimiter the rest is one token. The text itself is changed, and the tokens point into
// it.
char *qz_str_token(char **cursor, const char *delimiter)
{
    if (!cursor || !*cursor || !**cursor)
        return nullptr;
    char *token = *cursor;
    char *found = qz_str_is_empty(delimiter) ? nullptr : strstr(token, delimiter);
    if (!found) {
        *cursor = token + strlen(token);
        return token;
    }
    const size_t delimiter_length = strlen(delimiter);
    memset(found, 0, delimiter_length);
    *cursor = found + delimiter_length;
    return token;
}

// Splits like qz_str_token but leaves the source untouched and returns a copy that the caller
// frees.
char *qz_str_token_dup(const char **cursor, const char *delimiter)
{
    if (!cursor || !*cursor || !**cursor)
        return nullptr;
    const char *token = *cursor;
    const char *found = qz_str_is_empty(delimiter) ? nullptr : strstr(token, delimiter);
    const size_t length = found ? (size_t)(found - token) : strlen(token);
    *cursor = found ? found + strlen(delimiter) : token + length;
    char *copy = (char *)malloc(length + 1);
    if (!copy)
        return nullptr;
    memcpy(copy, token, length);
    copy[length] = '\0';
    return copy;
}

// Returns the length without the terminator, or -1 with *result null. The caller frees the text.
int qz_str_vformat(char **result, const char *format, va_list args)
{
    if (!result)
        return -1;
    *result = nullptr;
    if (!format)
        return -1;
    // vasprintf leaves its pointer undefined on failure, so it fills a local one and *result is
    // set only on success.
    char *text = nullptr;
    const int length = vasprintf(&text, format, args);
    if (length < 0)
        return -1;
    *result = text;
    return length;
}

int qz_str_format(char **result, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = qz_str_vformat(result, format, args);
    va_end(args);
    return length;
}

// Acts for the whole process, but only while SIGPIPE has its default action, so a handler the
// program has installed stays. Afterwards a write to a closed pipe or socket fails with EPIPE
// instead of ending the process.
void qz_ignore_sigpipe(void)
{
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction ignore;
        memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, nullptr);
    }
}
