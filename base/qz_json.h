// JSON values with ordered objects and a 64-bit integer extension written as
// L followed by decimal digits (L42, L-5).
//
// Ownership: every function that returns a new value or a new text hands it
// to the caller (free values with qz_json_value_free, texts with
// qz_json_free_serialized_string). A value belongs to at most one container.
// Every function accepts none (nullptr) for its value, object or array
// argument and then returns its failure result: -1 for changes (0 is
// success), nullptr, 0, or -1 for boolean lookups.
#ifndef QZ_JSON_H
#define QZ_JSON_H

#include <cstddef>
#include <cstdint>

typedef struct qz_json_value qz_json_value;
typedef struct qz_json_object qz_json_object;
typedef struct qz_json_array qz_json_array;

enum {
    QZ_JSON_ERROR = -1,
    QZ_JSON_NULL = 1,
    QZ_JSON_STRING = 2,
    QZ_JSON_NUMBER = 3,
    QZ_JSON_OBJECT = 4,
    QZ_JSON_ARRAY = 5,
    QZ_JSON_BOOLEAN = 6,
    QZ_JSON_INTEGER = 7,
};
typedef int qz_json_type;

// Creation and inspection
qz_json_value *qz_json_value_init_object(void);
qz_json_value *qz_json_value_init_array(void);
qz_json_value *qz_json_value_init_string(const char *text);   // copies; nullptr for nullptr
qz_json_value *qz_json_value_init_number(double number);      // nullptr for NaN or infinities
qz_json_value *qz_json_value_init_integer(int64_t number);
qz_json_value *qz_json_value_init_boolean(int boolean);       // any non-zero is true
qz_json_value *qz_json_value_init_null(void);
qz_json_value *qz_json_value_deep_copy(const qz_json_value *value);
void qz_json_value_free(qz_json_value *value);

qz_json_type qz_json_value_get_type(const qz_json_value *value);
qz_json_object *qz_json_value_get_object(const qz_json_value *value);
qz_json_array *qz_json_value_get_array(const qz_json_value *value);
const char *qz_json_value_get_string(const qz_json_value *value);
double qz_json_value_get_number(const qz_json_value *value);    // 0 when not a number
int64_t qz_json_value_get_integer(const qz_json_value *value);  // 0 when not an integer
int qz_json_value_get_boolean(const qz_json_value *value);      // -1 when not a boolean
qz_json_value *qz_json_value_get_parent(const qz_json_value *value);
// Member name under which the nearest enclosing object holds the value,
// walking up through arrays; nullptr when there is no enclosing object.
const char *qz_json_value_get_name(const qz_json_value *value);
// Position of child in the object or array value container, -1 when absent.
int qz_json_value_index_of(const qz_json_value *container, const qz_json_value *child);
// Exchanges two positions of an object or array value.
int qz_json_value_swap(qz_json_value *container, size_t first, size_t second);

// Objects
qz_json_value *qz_json_object_get_wrapping_value(const qz_json_object *object);
qz_json_value *qz_json_object_get_value(const qz_json_object *object, const char *name);
const char *qz_json_object_get_string(const qz_json_object *object, const char *name);
double qz_json_object_get_number(const qz_json_object *object, const char *name);
qz_json_object *qz_json_object_get_object(const qz_json_object *object, const char *name);
qz_json_array *qz_json_object_get_array(const qz_json_object *object, const char *name);
int qz_json_object_get_boolean(const qz_json_object *object, const char *name);
size_t qz_json_object_get_count(const qz_json_object *object);
const char *qz_json_object_get_name(const qz_json_object *object, size_t index);
qz_json_value *qz_json_object_get_value_at(const qz_json_object *object, size_t index);
int qz_json_object_has_value(const qz_json_object *object, const char *name);
int qz_json_object_has_value_of_type(const qz_json_object *object, const char *name, qz_json_type type);
// Replaces (and frees) an existing member in place, else appends. On failure
// the value stays with the caller.
int qz_json_object_set_value(qz_json_object *object, const char *name, qz_json_value *value);
int qz_json_object_set_string(qz_json_object *object, const char *name, const char *text);
int qz_json_object_set_number(qz_json_object *object, const char *name, double number);
int qz_json_object_set_boolean(qz_json_object *object, const char *name, int boolean);
// Removes and frees the member; the last member moves into the freed position.
int qz_json_object_remove(qz_json_object *object, const char *name);
// Removes the member and returns its value to the caller (no parent any more).
qz_json_value *qz_json_object_detach(qz_json_object *object, const char *name);
int qz_json_object_sort(qz_json_object *object, int descending, int ignore_case);
int qz_json_object_swap(qz_json_object *object, size_t first, size_t second);

// Dotted paths: names joined with "."
qz_json_value *qz_json_object_dotget_value(const qz_json_object *object, const char *path);
const char *qz_json_object_dotget_string(const qz_json_object *object, const char *path);
qz_json_object *qz_json_object_dotget_object(const qz_json_object *object, const char *path);
const char *qz_json_object_dotget_string_fmt(const qz_json_object *object, const char *path_format, ...)
    __attribute__((format(printf, 2, 3)));
int qz_json_object_dothas_value(const qz_json_object *object, const char *path);
int qz_json_object_dotset_value(qz_json_object *object, const char *path, qz_json_value *value);
int qz_json_object_dotset_string(qz_json_object *object, const char *path, const char *text);
int qz_json_object_dotset_string_fmt(qz_json_object *object, const char *text, const char *path_format, ...)
    __attribute__((format(printf, 3, 4)));
int qz_json_object_dotset_number(qz_json_object *object, const char *path, double number);
int qz_json_object_dotset_boolean(qz_json_object *object, const char *path, int boolean);
int qz_json_object_dotremove(qz_json_object *object, const char *path);

// Arrays
qz_json_value *qz_json_array_get_wrapping_value(const qz_json_array *array);
qz_json_value *qz_json_array_get_value(const qz_json_array *array, size_t index);
const char *qz_json_array_get_string(const qz_json_array *array, size_t index);
double qz_json_array_get_number(const qz_json_array *array, size_t index);
qz_json_object *qz_json_array_get_object(const qz_json_array *array, size_t index);
size_t qz_json_array_get_count(const qz_json_array *array);
int qz_json_array_index_of(const qz_json_array *array, const qz_json_value *value);
int qz_json_array_append_value(qz_json_array *array, qz_json_value *value);
int qz_json_array_append_string(qz_json_array *array, const char *text);
int qz_json_array_append_number(qz_json_array *array, double number);
// A position at or past the end appends.
int qz_json_array_insert_value(qz_json_array *array, size_t index, qz_json_value *value);
// Frees the element and closes the gap, keeping order.
int qz_json_array_remove(qz_json_array *array, size_t index);
int qz_json_array_swap(qz_json_array *array, size_t first, size_t second);

// Text
qz_json_value *qz_json_parse_string(const char *text);
qz_json_value *qz_json_parse_file(const char *path);
char *qz_json_serialize_to_string(const qz_json_value *value);
char *qz_json_serialize_to_string_pretty(const qz_json_value *value);
// Length of the serialized text without the terminating zero; 0 for nullptr.
size_t qz_json_serialization_size(const qz_json_value *value);
size_t qz_json_serialization_size_pretty(const qz_json_value *value);
// Fail (-1) when size is below the text length plus one.
int qz_json_serialize_to_buffer(const qz_json_value *value, char *buffer, size_t size);
int qz_json_serialize_to_buffer_pretty(const qz_json_value *value, char *buffer, size_t size);
int qz_json_serialize_to_file_pretty(const qz_json_value *value, const char *path);
void qz_json_free_serialized_string(char *text);
// Process-wide; on by default.
void qz_json_set_escape_slashes(int escape);

#endif
