// Small utilities: child-process runner, boot time, file-name check, error
// text, path and string helpers. Every function that returns a new text hands
// it to the caller, who frees it with free(). Functions that fill a buffer
// take its size and always leave it terminated; none of them keeps a pointer
// it was given.
#ifndef QZ_UTIL_H
#define QZ_UTIL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Runs a program and collects what it writes. command_line is the program
// and its arguments separated by blanks (at most 4095 bytes are used);
// double quotes group blanks into one argument, a backslash before a double
// quote makes it literal (2n backslashes before a quote become n, 2n+1
// become n and a literal quote), other backslashes are kept. The program is
// looked up in PATH; no shell is involved.
//   directory       working directory; nullptr or "" keeps the current one.
//   timeout_ms      the child is killed when it has not ended by then;
//                   0 or less waits without limit.
//   input, input_length
//                   bytes written to the child's standard input, which is
//                   closed afterwards; *input_length (may be nullptr when
//                   input is nullptr) goes in as the count and comes back as
//                   the count written.
//   output, output_length
//                   *output_length goes in as the buffer size and comes back
//                   as the length of the standard output text kept, which is
//                   terminated. Output beyond the buffer is read and dropped.
//   error, error_length
//                   likewise for standard error. After a timeout the text
//                   starts with "WaitForSingleObject Timeout!". When error is
//                   the same buffer as output, the error text follows the
//                   output text and *error_length is its length (the total
//                   when both length pointers are the same variable).
// Either buffer may be nullptr (its stream is then dropped). Returns the
// child's exit code, or -1 after a timeout, a death by signal, or when the
// pipes or the child cannot be created (the reason, from qz_error_text, is
// then put into the error buffer, or the output buffer without one).
int qz_process_run(const char *directory, const char *command_line, int timeout_ms,
                   const char *input, size_t *input_length, char *output, size_t *output_length,
                   char *error, size_t *error_length);

// Splits a command line as qz_process_run does. Returns a new nullptr-ended
// array of new texts (free with qz_str_array_free), nullptr when there is no
// argument.
char **qz_command_line_split(const char *command_line);
void qz_str_array_free(char **array);

// Last boot of the machine in seconds since 1970-01-01 UTC, 0 when unknown.
int64_t qz_machine_boot_time(void);

// False for nullptr and names containing any of / \ : * " < > | ?. The empty
// name contains none of them and is valid here: callers refuse it themselves.
bool qz_file_name_valid(const char *name);

// Fills buffer with "<operation> failed with error <errno>: <message>" for
// the current errno; returns buffer.
char *qz_error_text(const char *operation, char *buffer, size_t size);

// 1 regular file, 0 directory, -1 missing or anything else.
int qz_path_kind(const char *path);
// Cuts path in place to the part after its last slash or backslash, without
// the text from the last dot on; returns the start of that part.
char *qz_path_basename(char *path);

bool qz_str_is_empty(const char *text);
const char *qz_str_or_empty(const char *text);
// New copy, nullptr for nullptr.
char *qz_str_dup(const char *text);
// New terminated copy of at most the first n bytes; nullptr for nullptr or n 0.
char *qz_str_ndup(const char *text, size_t n);
// Copies text into buffer, cut to size - 1 bytes and terminated; returns
// buffer (nullptr when buffer is nullptr or size 0).
char *qz_str_copy(char *buffer, size_t size, const char *text);
// Appends as much of text as fits behind the text already in buffer;
// returns the number of bytes appended.
size_t qz_str_append(char *buffer, size_t size, const char *text);
// Case-insensitive (ASCII) comparison; nullptr and "" are equal and sort first.
int qz_str_compare_nocase(const char *a, const char *b);
// Removes white space at both ends in place; returns text.
char *qz_str_trim(char *text);
// Cuts the next token out of *cursor at the next occurrence of delimiter
// (the delimiter is overwritten with terminators), moves *cursor past the
// delimiter or to the end, and returns the token. nullptr when cursor or
// *cursor is nullptr or *cursor is at the end. An empty or nullptr
// delimiter takes the rest of the text.
char *qz_str_token(char **cursor, const char *delimiter);
// Like qz_str_token but returns a new copy and leaves the text unchanged.
char *qz_str_token_dup(const char **cursor, const char *delimiter);
// Allocates the formatted text into *result and returns its length; -1 and
// *result nullptr on failure.
int qz_str_vformat(char **result, const char *format, va_list args);
int qz_str_format(char **result, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Sets SIGPIPE to ignored while it is still at its default, so that writing
// to a peer that went away fails with EPIPE instead of ending the process; a
// handler the application installed is left alone.
void qz_ignore_sigpipe(void);

#endif
