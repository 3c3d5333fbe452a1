// JSON values with ordered objects and the L integer extension.
//
// Layout: a value is one block of a 24-byte header and its payload: string
// values carry their text right after the header, object and array values
// their container struct, so the header holds no pointer to them. Objects
// keep their members in one array of {name, value, hash}; past
// QZ_JSON_INDEX_MIN members an open-addressing table (positions keyed by the
// stored name hash) makes lookups constant time. Every value remembers its
// position in its container, so index_of and get_name need no search.
#include "qz_json.h"
#include "qz_json_arena.h"
#include "qz_log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using qz_json_internal::Arena;
using qz_json_internal::ArenaChunk;
using qz_json_internal::ArenaReleaser;
using qz_json_internal::arena_release;

#define QZ_LOG_SOURCE "base/qz_json"

namespace {

const int kMaxNesting = 2048;
const size_t kIndexMin = 16;       // objects above this count get a hash index
const uint32_t kNoSlot = UINT32_MAX;
const size_t kMaxCount = UINT32_MAX - 1;
const size_t kPathBufferSize = 1024;

std::atomic<bool> g_escape_slashes{true};

// A member name is a malloc block of its own, or, for members read by the
// parser (kNameInBlock set in name_length), lives in a value's block: in the
// member's value (which then has kHoldsName) or in a former value whose
// payload was freed when the member got a new value; the object keeps such
// blocks on its retired list until it is freed, so the name keeps its
// address either way.
// The low 31 bits of name_length are kLongName for a name of that length or
// longer (names hold no zero byte, so strlen gives it back).
const uint32_t kNameInBlock = 0x80000000u;
const uint32_t kLongName = 0x7FFFFFFFu;
const uint16_t kHoldsName = 1;    // value flag: its block holds its member's name

struct Member {
    char *name;
    qz_json_value *value;
    uint32_t name_length;
    uint32_t hash;
};
static_assert(sizeof(Member) == 24, "member record grew");

inline uint32_t stored_length(size_t length, bool in_block)
{
    return (length < kLongName ? static_cast<uint32_t>(length) : kLongName) | (in_block ? kNameInBlock : 0);
}

inline size_t length_of(const Member &m)
{
    const uint32_t length = m.name_length & kLongName;
    return length != kLongName ? length : strlen(m.name);
}

inline bool name_in_block(const Member &m)
{
    return (m.name_length & kNameInBlock) != 0;
}

inline bool same_name(const Member &m, uint32_t hash, const char *name, size_t length)
{
    return m.hash == hash && length_of(m) == length && memcmp(m.name, name, length) == 0;
}

} // namespace

struct qz_json_object {
    qz_json_value *wrapping_value;
    Member *members;
    ArenaChunk *members_chunk;   // chunk of members; nullptr when from malloc
    qz_json_value *retired;      // former value blocks kept for member names, linked by parent
    size_t count;
    size_t capacity;
    uint32_t *index;      // kNoSlot or a member position; nullptr when not built
    size_t index_mask;    // index size - 1 (size is a power of two)
};

struct qz_json_array {
    qz_json_value *wrapping_value;
    qz_json_value **items;
    ArenaChunk *items_chunk;     // chunk of items; nullptr when from malloc
    size_t count;
    size_t capacity;
};

struct qz_json_value {
    qz_json_value *parent;
    int16_t type;
    // Bit 0: kHoldsName. Bits 1-15: for a block carved from a parse chunk,
    // its distance from the chunk's start in 8-byte units (chunks are at
    // most 64 kB); 0 for a block from malloc.
    uint16_t flags;
    uint32_t position;    // position in the parent container
    // A string's text, an object's or an array's struct follows the value
    // in its block (see chars_of, object_of, array_of).
    union {
        size_t length;    // of a string's text
        double number;
        int64_t integer;
        int boolean;
    } u;
};
static_assert(sizeof(qz_json_value) == 24, "value header grew");
static_assert(qz_json_internal::kArenaMaxChunk / 8 < (1u << 15), "chunk distance must fit the flags");

namespace {

// ---------------------------------------------------------------- helpers

// The chunk a value block was carved from; nullptr for a block from malloc.
inline ArenaChunk *chunk_of(const qz_json_value *block)
{
    const unsigned units = block->flags >> 1;
    if (!units)
        return nullptr;
    const char *start = reinterpret_cast<const char *>(block) - size_t(units) * 8;
    return reinterpret_cast<ArenaChunk *>(const_cast<char *>(start));
}

// The flags of a new block at block, carved from chunk (or from malloc).
inline uint16_t chunk_flags(const qz_json_value *block, const ArenaChunk *chunk)
{
    if (!chunk)
        return 0;
    const char *start = reinterpret_cast<const char *>(chunk);
    const size_t units = static_cast<size_t>(reinterpret_cast<const char *>(block) - start) / 8;
    return static_cast<uint16_t>(units << 1);
}

inline char *chars_of(const qz_json_value *value)
{
    return reinterpret_cast<char *>(const_cast<qz_json_value *>(value) + 1);
}

inline qz_json_object *object_of(const qz_json_value *value)
{
    return reinterpret_cast<qz_json_object *>(const_cast<qz_json_value *>(value) + 1);
}

inline qz_json_array *array_of(const qz_json_value *value)
{
    return reinterpret_cast<qz_json_array *>(const_cast<qz_json_value *>(value) + 1);
}

// Gives back a block that holds a value (and possibly a member name).
inline void release_value_block(qz_json_value *block, ArenaReleaser &releaser)
{
    if (ArenaChunk *chunk = chunk_of(block))
        releaser.add(chunk);
    else
        free(block);
}

inline void release_value_block(qz_json_value *block)
{
    if (ArenaChunk *chunk = chunk_of(block))
        arena_release(chunk);
    else
        free(block);
}

// Frees a name of its own; a name in a block goes with that block.
inline void free_name(const Member &m)
{
    if (!name_in_block(m))
        free(m.name);
}

uint32_t name_hash(const char *name, size_t length)
{
    uint32_t h = 0;
    uint32_t a = 63689;
    for (size_t i = 0; i < length; ++i) {
        h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i])));
        a *= 378551;
    }
    return h;
}

uint32_t name_hash(const char *name)
{
    return name_hash(name, strlen(name));
}

size_t grown_capacity(size_t old_capacity)
{
    return old_capacity * 2 < 18 ? 16 : old_capacity * 2;
}

char *copy_text(const char *text, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

qz_json_value *alloc_value(int type, size_t extra)
{
    qz_json_value *value = static_cast<qz_json_value *>(malloc(sizeof(qz_json_value) + extra));
    if (!value)
        return nullptr;
    value->parent = nullptr;
    value->type = static_cast<int16_t>(type);
    value->flags = 0;
    value->position = 0;
    return value;
}

qz_json_value *new_string_value(const char *text, size_t length)
{
    qz_json_value *value = alloc_value(QZ_JSON_STRING, length + 1);
    if (!value)
        return nullptr;
    char *chars = reinterpret_cast<char *>(value + 1);
    memcpy(chars, text, length);
    chars[length] = '\0';
    value->u.length = length;
    return value;
}

qz_json_value *new_object_value(void)
{
    qz_json_value *value = alloc_value(QZ_JSON_OBJECT, sizeof(qz_json_object));
    if (!value)
        return nullptr;
    qz_json_object *object = reinterpret_cast<qz_json_object *>(value + 1);
    object->wrapping_value = value;
    object->members = nullptr;
    object->members_chunk = nullptr;
    object->retired = nullptr;
    object->count = 0;
    object->capacity = 0;
    object->index = nullptr;
    object->index_mask = 0;
    return value;
}

qz_json_value *new_array_value(void)
{
    qz_json_value *value = alloc_value(QZ_JSON_ARRAY, sizeof(qz_json_array));
    if (!value)
        return nullptr;
    qz_json_array *array = reinterpret_cast<qz_json_array *>(value + 1);
    array->wrapping_value = value;
    array->items = nullptr;
    array->items_chunk = nullptr;
    array->count = 0;
    array->capacity = 0;
    return value;
}

// A value may join container only when it is free and is not the container
// itself or one of its ancestors (that would make a cycle).
bool can_adopt(const qz_json_value *container, const qz_json_value *value)
{
    if (!value || value->parent)
        return false;
    for (const qz_json_value *v = container; v; v = v->parent) {
        if (v == value)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- nesting
//
// No tree may nest containers deeper than the parser reads back
// (kMaxNesting), so whatever is built can be printed and parsed again and
// every recursive walk stays within a bounded stack.

inline bool is_container(const qz_json_value *value)
{
    return value->type == QZ_JSON_OBJECT || value->type == QZ_JSON_ARRAY;
}

inline size_t child_count(const qz_json_value *value)
{
    if (value->type == QZ_JSON_OBJECT)
        return object_of(value)->count;
    if (value->type == QZ_JSON_ARRAY)
        return array_of(value)->count;
    return 0;
}

inline const qz_json_value *child_at(const qz_json_value *value, size_t position)
{
    return value->type == QZ_JSON_OBJECT ? object_of(value)->members[position].value : array_of(value)->items[position];
}

// Containers from container up to its root, container included.
size_t nesting_of(const qz_json_value *container)
{
    size_t levels = 0;
    for (const qz_json_value *v = container; v; v = v->parent)
        ++levels;
    return levels;
}

// Deepest chain of containers within root (root included; 0 for a scalar).
// Walks by parent links and positions, so it needs no stack of its own;
// stops early once the chain is longer than limit.
size_t nesting_below(const qz_json_value *root, size_t limit)
{
    if (!is_container(root))
        return 0;
    size_t depth = 1;
    size_t deepest = 1;
    const qz_json_value *v = root;
    for (;;) {
        if (is_container(v) && child_count(v) > 0) {
            v = child_at(v, 0);
            if (is_container(v) && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            continue;
        }
        // Climb until a later sibling exists.
        for (;;) {
            if (v == root)
                return deepest;
            const qz_json_value *parent = v->parent;
            size_t next = v->position + 1;
            if (is_container(v))
                --depth;
            if (next < child_count(parent)) {
                v = child_at(parent, next);
                if (is_container(v) && ++depth > deepest) {
                    deepest = depth;
                    if (deepest > limit)
                        return deepest;
                }
                break;
            }
            v = parent;
        }
    }
}

// Whether value (free) may join container with extra new containers between them.
bool fits_nesting(const qz_json_value *container, size_t extra, const qz_json_value *value)
{
    size_t above = nesting_of(container) + extra;
    if (above > static_cast<size_t>(kMaxNesting))
        return false;
    return nesting_below(value, static_cast<size_t>(kMaxNesting) - above) <= static_cast<size_t>(kMaxNesting) - above;
}

// Grows a container's array to size bytes, keeping used bytes. An array
// carved from a parse chunk moves to malloc memory and leaves its chunk.
void *grow_block(void *block, ArenaChunk **chunk, size_t used, size_t size)
{
    if (!*chunk)
        return realloc(block, size);
    void *grown = malloc(size);
    if (!grown)
        return nullptr;
    memcpy(grown, block, used);
    arena_release(*chunk);
    *chunk = nullptr;
    return grown;
}

inline void release_array_block(void *block, ArenaChunk *chunk, ArenaReleaser &releaser)
{
    if (chunk)
        releaser.add(chunk);
    else
        free(block);
}

// ---------------------------------------------------------------- object index

inline size_t index_home(const qz_json_object *object, uint32_t hash)
{
    return (static_cast<uint32_t>(hash * 0x9E3779B1u) ^ (hash >> 15)) & object->index_mask;
}

void index_put(qz_json_object *object, uint32_t position)
{
    size_t slot = index_home(object, object->members[position].hash);
    while (object->index[slot] != kNoSlot)
        slot = (slot + 1) & object->index_mask;
    object->index[slot] = position;
}

// Builds the index anew for the current members; on allocation failure the
// object simply goes without one (lookups fall back to a linear scan).
void index_rebuild(qz_json_object *object, size_t for_count)
{
    size_t size = 64;
    while (size < for_count * 2)
        size *= 2;
    uint32_t *index = static_cast<uint32_t *>(malloc(size * sizeof(uint32_t)));
    free(object->index);
    object->index = index;
    if (!index) {
        object->index_mask = 0;
        return;
    }
    memset(index, 0xFF, size * sizeof(uint32_t));
    object->index_mask = size - 1;
    for (size_t i = 0; i < object->count; ++i)
        index_put(object, static_cast<uint32_t>(i));
}

// Slot of the index entry holding position.
size_t index_slot_of(const qz_json_object *object, uint32_t position)
{
    size_t slot = index_home(object, object->members[position].hash);
    while (object->index[slot] != position)
        slot = (slot + 1) & object->index_mask;
    return slot;
}

// Removes the entry at slot, shifting later entries of the probe run back.
void index_erase_slot(qz_json_object *object, size_t slot)
{
    size_t hole = slot;
    size_t next = slot;
    for (;;) {
        next = (next + 1) & object->index_mask;
        uint32_t entry = object->index[next];
        if (entry == kNoSlot)
            break;
        size_t home = index_home(object, object->members[entry].hash);
        // The entry may move into the hole unless its home lies cyclically in (hole, next].
        bool stays = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
        if (!stays) {
            object->index[hole] = entry;
            hole = next;
        }
    }
    object->index[hole] = kNoSlot;
}

long find_member(const qz_json_object *object, const char *name, size_t length, uint32_t hash)
{
    if (object->index) {
        size_t slot = index_home(object, hash);
        for (;;) {
            uint32_t entry = object->index[slot];
            if (entry == kNoSlot)
                return -1;
            const Member &m = object->members[entry];
            if (same_name(m, hash, name, length))
                return entry;
            slot = (slot + 1) & object->index_mask;
        }
    }
    for (size_t i = 0; i < object->count; ++i) {
        const Member &m = object->members[i];
        if (same_name(m, hash, name, length))
            return static_cast<long>(i);
    }
    return -1;
}

long find_member(const qz_json_object *object, const char *name)
{
    return find_member(object, name, strlen(name), name_hash(name));
}

// Appends a member whose name is known to be absent; takes the name on
// success only. The capacity grows by the library's rule.
bool append_member(qz_json_object *object, char *name, size_t name_length, uint32_t hash, qz_json_value *value)
{
    if (object->count >= kMaxCount)
        return false;
    if (object->count == object->capacity) {
        size_t capacity = grown_capacity(object->capacity);
        Member *members = static_cast<Member *>(grow_block(object->members, &object->members_chunk,
                                                           object->count * sizeof(Member), capacity * sizeof(Member)));
        if (!members)
            return false;
        object->members = members;
        object->capacity = capacity;
    }
    uint32_t position = static_cast<uint32_t>(object->count);
    object->members[position] = Member{name, value, stored_length(name_length, false), hash};
    object->count++;
    value->parent = object->wrapping_value;
    value->position = position;
    // An index once built stays and must hold every member, also after the
    // object shrank back below the threshold; lookups trust it alone.
    if (object->index) {
        if (object->count * 2 > object->index_mask + 1)
            index_rebuild(object, object->count);
        else
            index_put(object, position);
    } else if (object->count > kIndexMin) {
        index_rebuild(object, object->count);
    }
    return true;
}

// Takes the member at position out of the object: the last member moves
// into its place. Returns the value (still owned by nobody) and frees the name.
qz_json_value *take_member(qz_json_object *object, size_t position)
{
    size_t last = object->count - 1;
    qz_json_value *value = object->members[position].value;
    if (object->index) {
        index_erase_slot(object, index_slot_of(object, static_cast<uint32_t>(position)));
        if (position != last)
            object->index[index_slot_of(object, static_cast<uint32_t>(last))] = static_cast<uint32_t>(position);
    }
    free_name(object->members[position]);
    value->flags &= static_cast<uint16_t>(~kHoldsName);
    if (position != last) {
        object->members[position] = object->members[last];
        object->members[position].value->position = static_cast<uint32_t>(position);
    }
    object->count--;
    value->parent = nullptr;
    value->position = 0;
    return value;
}

void free_tree(qz_json_value *value, ArenaReleaser &releaser);

void free_children(qz_json_value *value, ArenaReleaser &releaser)
{
    if (value->type == QZ_JSON_OBJECT) {
        qz_json_object *object = object_of(value);
        for (size_t i = 0; i < object->count; ++i) {
            free_name(object->members[i]);
            free_tree(object->members[i].value, releaser);
        }
        for (qz_json_value *block = object->retired; block;) {
            qz_json_value *next = block->parent;
            release_value_block(block, releaser);
            block = next;
        }
        release_array_block(object->members, object->members_chunk, releaser);
        free(object->index);
    } else if (value->type == QZ_JSON_ARRAY) {
        qz_json_array *array = array_of(value);
        for (size_t i = 0; i < array->count; ++i)
            free_tree(array->items[i], releaser);
        release_array_block(array->items, array->items_chunk, releaser);
    }
}

void free_tree(qz_json_value *value, ArenaReleaser &releaser)
{
    free_children(value, releaser);
    release_value_block(value, releaser);
}

void free_children(qz_json_value *value)
{
    ArenaReleaser releaser;
    free_children(value, releaser);
}

void free_tree(qz_json_value *value)
{
    ArenaReleaser releaser;
    free_tree(value, releaser);
}

bool array_reserve_one(qz_json_array *array)
{
    if (array->count >= kMaxCount)
        return false;
    if (array->count < array->capacity)
        return true;
    size_t capacity = grown_capacity(array->capacity);
    qz_json_value **items = static_cast<qz_json_value **>(
        grow_block(array->items, &array->items_chunk, array->count * sizeof(qz_json_value *), capacity * sizeof(qz_json_value *)));
    if (!items)
        return false;
    array->items = items;
    array->capacity = capacity;
    return true;
}

// ---------------------------------------------------------------- sorting

int compare_names(const char *a, const char *b, int ignore_case)
{
    if (!ignore_case)
        return strcmp(a, b);
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

// ---------------------------------------------------------------- text scanning

// Finds the first '"', '\\' or byte below 0x20 in [p, end); end when none.
inline const char *scan_string_plain(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                   _mm_cmpeq_epi8(_mm_min_epu8(x, control), x));
        int mask = _mm_movemask_epi8(hit);
        if (mask)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20)
            return p;
        ++p;
    }
    return end;
}

inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

locale_t c_locale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

double c_strtod(const char *text, char **end)
{
    locale_t locale = c_locale();
    if (locale)
        return strtod_l(text, end, locale);
    return strtod(text, end);
}

const uint64_t kIntPowersOfTen[] = {1u,
                                    10u,
                                    100u,
                                    1000u,
                                    10000u,
                                    100000u,
                                    1000000u,
                                    10000000u,
                                    100000000u,
                                    1000000000u,
                                    10000000000u,
                                    100000000000u,
                                    1000000000000u,
                                    10000000000000u,
                                    100000000000000u,
                                    1000000000000000u};

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ---------------------------------------------------------------- parser

class Parser
{
public:
    Parser(const char *text, const char *end) : m_p(text), m_end(end), m_arena(static_cast<size_t>(end - text)) {}
    ~Parser()
    {
        if (m_scratch != m_inlineScratch)
            free(m_scratch);
        if (m_stack != m_inlineStack)
            free(m_stack);
    }
    Parser(const Parser &) = delete;
    Parser &operator=(const Parser &) = delete;

    qz_json_value *parseValue(int depth);

private:
    void skipSpace()
    {
        while (m_p < m_end && is_space(*m_p))
            ++m_p;
    }
    bool decodeString(const char **text, size_t *length);
    bool scratchReserve(size_t used, size_t needed);
    qz_json_value *parseStringValue();
    qz_json_value *parseNumber();
    qz_json_value *parseInteger();
    qz_json_value *parseWord(const char *word, size_t length, int kind, int boolean);
    qz_json_value *parseArray(int depth);
    qz_json_value *parseObject(int depth);
    template <typename T>
    bool stackPush(const T &item);
    // Room for one more T at the top of the stack, nullptr when out of memory.
    template <typename T>
    T *stackReserve();
    qz_json_value *make(int type, size_t extra);
    qz_json_value *makeString(const char *text, size_t length);
    qz_json_value *finishObject(qz_json_value *value, size_t base, size_t count, uint32_t *index, size_t mask);
    void *takeStack(size_t base, size_t size);
    void dropMembers(size_t base, size_t count);
    void reportUnclosed(size_t base, size_t count) const;

    const char *m_p;
    const char *m_end;
    Arena m_arena;
    // The member name (in the input text) that the next value made takes
    // into its own block, and where it was placed.
    const char *m_nameText = nullptr;
    size_t m_nameLength = 0;
    char *m_namePlaced = nullptr;
    // The container and position that the next value made goes into: a
    // container is made when it opens, so its children know their parent
    // from the start and need no second pass.
    qz_json_value *m_parent = nullptr;
    uint32_t m_position = 0;
    // Both buffers start inside the parser: a small document needs no heap
    // memory beyond its values (and no large request that would make malloc
    // consolidate its free lists).
    alignas(16) char m_inlineScratch[512];
    char *m_scratch = m_inlineScratch;
    size_t m_scratchCapacity = sizeof m_inlineScratch;
    // Children of the containers being read, one frame per open container;
    // each container gets an array of exactly its size when it closes.
    alignas(16) char m_inlineStack[4096];
    char *m_stack = m_inlineStack;
    size_t m_stackSize = 0;
    size_t m_stackCapacity = sizeof m_inlineStack;
};

// Grows buffer (inline or heap) to at least needed bytes, keeping used bytes.
bool grow_buffer(char **buffer, size_t *capacity, const char *inline_buffer, size_t used, size_t needed)
{
    size_t size = *capacity * 2;
    while (size < needed)
        size *= 2;
    char *grown;
    if (*buffer == inline_buffer) {
        grown = static_cast<char *>(malloc(size));
        if (grown)
            memcpy(grown, *buffer, used);
    } else {
        grown = static_cast<char *>(realloc(*buffer, size));
    }
    if (!grown)
        return false;
    *buffer = grown;
    *capacity = size;
    return true;
}

template <typename T>
inline T *Parser::stackReserve()
{
    if (__builtin_expect(m_stackSize + sizeof(T) > m_stackCapacity, 0)
        && !grow_buffer(&m_stack, &m_stackCapacity, m_inlineStack, m_stackSize, m_stackSize + sizeof(T)))
        return nullptr;
    T *slot = reinterpret_cast<T *>(m_stack + m_stackSize);
    m_stackSize += sizeof(T);
    return slot;
}

template <typename T>
inline bool Parser::stackPush(const T &item)
{
    if (__builtin_expect(m_stackSize + sizeof(T) > m_stackCapacity, 0)
        && !grow_buffer(&m_stack, &m_stackCapacity, m_inlineStack, m_stackSize, m_stackSize + sizeof(T)))
        return false;
    memcpy(m_stack + m_stackSize, &item, sizeof(T));
    m_stackSize += sizeof(T);
    return true;
}

// A new value block with extra payload bytes; takes the pending member name.
qz_json_value *Parser::make(int type, size_t extra)
{
    size_t name_size = m_nameText ? m_nameLength + 1 : 0;
    ArenaChunk *chunk;
    qz_json_value *value = static_cast<qz_json_value *>(m_arena.alloc(sizeof(qz_json_value) + extra + name_size, &chunk));
    if (!value)
        return nullptr;
    value->parent = m_parent;
    value->type = static_cast<int16_t>(type);
    value->flags = chunk_flags(value, chunk);
    value->position = m_position;
    m_parent = nullptr;
    m_position = 0;
    if (m_nameText) {
        char *name = reinterpret_cast<char *>(value + 1) + extra;
        memcpy(name, m_nameText, m_nameLength);
        name[m_nameLength] = '\0';
        m_namePlaced = name;
        m_nameText = nullptr;
    }
    if (type == QZ_JSON_OBJECT) {
        qz_json_object *object = reinterpret_cast<qz_json_object *>(value + 1);
        *object = qz_json_object{value, nullptr, nullptr, nullptr, 0, 0, nullptr, 0};
    } else if (type == QZ_JSON_ARRAY) {
        qz_json_array *array = reinterpret_cast<qz_json_array *>(value + 1);
        *array = qz_json_array{value, nullptr, nullptr, 0, 0};
    }
    return value;
}

qz_json_value *Parser::makeString(const char *text, size_t length)
{
    qz_json_value *value = make(QZ_JSON_STRING, length + 1);
    if (!value)
        return nullptr;
    char *chars = reinterpret_cast<char *>(value + 1);
    memcpy(chars, text, length);
    chars[length] = '\0';
    value->u.length = length;
    return value;
}

// Frees the members of an object frame and pops it.
void Parser::dropMembers(size_t base, size_t count)
{
    const Member *members = reinterpret_cast<const Member *>(m_stack + base);
    for (size_t i = 0; i < count; ++i) {
        free_name(members[i]);
        free_tree(members[i].value);
    }
    m_stackSize = base;
}

// Logs the names of the members read so far of an object whose closing
// brace is missing. The values are left out: a cut record may hold a secret.
void Parser::reportUnclosed(size_t base, size_t count) const
{
    if (!qz_log_enabled())
        return;
    qz_json_value *names = new_array_value();
    const Member *members = reinterpret_cast<const Member *>(m_stack + base);
    for (size_t i = 0; names && i < count; ++i) {
        qz_json_value *name = new_string_value(members[i].name, length_of(members[i]));
        if (!name || qz_json_array_append_value(array_of(names), name) != 0)
            free(name);
    }
    char *text = qz_json_serialize_to_string(names);
    QZ_LOG(QZ_LOG_WARN, "parse error! last object:%s", text ? text : "");
    qz_json_free_serialized_string(text);
    if (names)
        free_tree(names);
}

// Moves an object frame into its object value (made when the object
// opened) and pops it; frees both on failure. index (with mask) is the
// frame's duplicate table, built for more than kIndexMin members: sized and
// filled as index_rebuild would, it becomes the object's index.
qz_json_value *Parser::finishObject(qz_json_value *value, size_t base, size_t count, uint32_t *index, size_t mask)
{
    ArenaChunk *members_chunk = nullptr;
    Member *members = count ? static_cast<Member *>(takeStack(base, count * sizeof(Member))) : nullptr;
    if (!members && count) {
        members = static_cast<Member *>(m_arena.alloc(count * sizeof(Member), &members_chunk));
        if (!members) {
            free(index);
            release_value_block(value);
            dropMembers(base, count);
            return nullptr;
        }
        memcpy(members, m_stack + base, count * sizeof(Member));
        m_stackSize = base;
    }
    qz_json_object *object = object_of(value);
    object->members = members;
    object->members_chunk = members_chunk;
    object->count = count;
    object->capacity = count;
    if (index) {
        object->index = index;
        object->index_mask = mask;
    } else if (count > kIndexMin) {
        index_rebuild(object, count);
    }
    return value;
}

// When the frame at base is the whole stack and the stack lives on the heap
// (a large container with no open container holding children before it, such
// as a big root), the stack itself becomes the container's array, trimmed to
// size bytes, instead of a copy of it; the parser goes on with its inline
// stack. nullptr when the frame has to be copied.
void *Parser::takeStack(size_t base, size_t size)
{
    if (base != 0 || m_stack == m_inlineStack)
        return nullptr;
    void *block = realloc(m_stack, size);
    if (!block)
        block = m_stack;
    m_stack = m_inlineStack;
    m_stackSize = 0;
    m_stackCapacity = sizeof m_inlineStack;
    return block;
}

// Grows the scratch; the caller keeps the first `used` bytes.
bool Parser::scratchReserve(size_t used, size_t needed)
{
    if (needed <= m_scratchCapacity)
        return true;
    return grow_buffer(&m_scratch, &m_scratchCapacity, m_inlineScratch, used, needed);
}

// The byte each two-character escape stands for (0: not one of them).
struct SimpleEscapes {
    char byte[256];
};

constexpr SimpleEscapes make_simple_escapes()
{
    SimpleEscapes table{};
    table.byte[static_cast<unsigned char>('"')] = '"';
    table.byte[static_cast<unsigned char>('\\')] = '\\';
    table.byte[static_cast<unsigned char>('/')] = '/';
    table.byte[static_cast<unsigned char>('b')] = '\b';
    table.byte[static_cast<unsigned char>('f')] = '\f';
    table.byte[static_cast<unsigned char>('n')] = '\n';
    table.byte[static_cast<unsigned char>('r')] = '\r';
    table.byte[static_cast<unsigned char>('t')] = '\t';
    return table;
}

constexpr SimpleEscapes kSimpleEscapeTable = make_simple_escapes();
constexpr const char *kSimpleEscapes = kSimpleEscapeTable.byte;

// p is at a backslash before end; decodes one escape to out (at most four
// bytes). Returns the bytes written, or -1 for an invalid escape.
int decode_escape(const char *&p, const char *end, char *out, bool *saw_zero)
{
    if (end - p < 2)
        return -1;
    switch (p[1]) {
    case '"': *out = '"'; break;
    case '\\': *out = '\\'; break;
    case '/': *out = '/'; break;
    case 'b': *out = '\b'; break;
    case 'f': *out = '\f'; break;
    case 'n': *out = '\n'; break;
    case 'r': *out = '\r'; break;
    case 't': *out = '\t'; break;
    case 'u': {
        auto read_hex4 = [end](const char *at, unsigned *code) {
            if (end - at < 4)
                return false;
            unsigned value = 0;
            for (int i = 0; i < 4; ++i) {
                int digit = hex_value(at[i]);
                if (digit < 0)
                    return false;
                value = value * 16 + static_cast<unsigned>(digit);
            }
            *code = value;
            return true;
        };
        unsigned code;
        if (!read_hex4(p + 2, &code))
            return -1;
        p += 6;
        if (code < 0x80) {
            if (code == 0)
                *saw_zero = true;
            out[0] = static_cast<char>(code);
            return 1;
        }
        if (code < 0x800) {
            out[0] = static_cast<char>(0xC0 | (code >> 6));
            out[1] = static_cast<char>(0x80 | (code & 0x3F));
            return 2;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            unsigned low;
            if (end - p < 2 || p[0] != '\\' || p[1] != 'u' || !read_hex4(p + 2, &low))
                return -1;
            if (low < 0xDC00 || low > 0xDFFF)
                return -1;
            p += 6;
            unsigned point = 0x10000 + (((code - 0xD800) << 10) | (low - 0xDC00));
            out[0] = static_cast<char>(0xF0 | (point >> 18));
            out[1] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            out[2] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            out[3] = static_cast<char>(0x80 | (point & 0x3F));
            return 4;
        }
        out[0] = static_cast<char>(0xE0 | (code >> 12));
        out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    default:
        return -1;
    }
    p += 2;
    return 1;
}

// m_p is at the opening quote. On success *text/*length give the decoded
// bytes (in the input when it has no escapes, else in the scratch) and m_p is
// past the closing quote. A \u0000 cuts the text there (texts end at a zero).
bool Parser::decodeString(const char **text, size_t *length)
{
    const char *start = ++m_p;
    const char *p = scan_string_plain(start, m_end);
    if (p == m_end)
        return false;
    if (*p == '"') {
        *text = start;
        *length = static_cast<size_t>(p - start);
        m_p = p + 1;
        return true;
    }
    // Escapes: decode into the scratch in one pass, copying 16-byte blocks.
    // The output may run up to 32 bytes past what it keeps (whole blocks are
    // stored), so the scratch is kept 32 bytes ahead of it.
    size_t used = static_cast<size_t>(p - start);
    if (!scratchReserve(0, used + 64))
        return false;
    memcpy(m_scratch, start, used);
    char *out = m_scratch + used;
    char *out_limit = m_scratch + m_scratchCapacity - 32;
    bool saw_zero = false;
    // A local copy: stores through out may alias the parser's members.
    const char *const end = m_end;
    for (;;) {
        char c = *p;
        if (c == '"')
            break;
        if (c != '\\')
            return false;     // a raw control byte
        const char simple = end - p >= 2 ? kSimpleEscapes[static_cast<unsigned char>(p[1])] : 0;
        if (simple) {
            *out++ = simple;
            p += 2;
        } else {
            int written = decode_escape(p, end, out, &saw_zero);
            if (written < 0)
                return false;
            out += written;
        }
        for (;;) {
            if (__builtin_expect(out > out_limit, 0)) {
                size_t offset = static_cast<size_t>(out - m_scratch);
                if (!scratchReserve(offset, offset + 64))
                    return false;
                out = m_scratch + offset;
                out_limit = m_scratch + m_scratchCapacity - 32;
            }
#ifdef __SSE2__
            if (end - p >= 16) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x);
                const __m128i hit = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                    _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x));
                int mask = _mm_movemask_epi8(hit);
                if (!mask) {
                    p += 16;
                    out += 16;
                    continue;
                }
                int n = __builtin_ctz(static_cast<unsigned>(mask));
                p += n;
                out += n;
                break;
            }
#endif
            if (p == end)
                return false;
            unsigned char b = static_cast<unsigned char>(*p);
            if (b == '"' || b == '\\' || b < 0x20)
                break;
            *out++ = *p++;
        }
    }
    m_p = p + 1;
    *text = m_scratch;
    size_t decoded = static_cast<size_t>(out - m_scratch);
    *length = saw_zero ? strnlen(m_scratch, decoded) : decoded;
    return true;
}

qz_json_value *Parser::parseStringValue()
{
    const char *text;
    size_t length;
    if (!decodeString(&text, &length))
        return nullptr;
    return makeString(text, length);
}

qz_json_value *Parser::parseNumber()
{
    const char *start = m_p;
    const char *p = start;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    uint64_t mantissa = 0;
    int digits = 0;          // significant digits gathered into mantissa
    bool overflow = false;
    int exponent = 0;
    bool any_digit = false;
    const char *int_start = p;
    while (p < m_end && *p >= '0' && *p <= '9') {
        any_digit = true;
        if (digits < 19) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            if (mantissa)
                ++digits;
        } else {
            overflow = true;
        }
        ++p;
    }
    const char *int_end = p;
    if (p < m_end && *p == '.') {
        ++p;
        while (p < m_end && *p >= '0' && *p <= '9') {
            any_digit = true;
            if (digits < 19) {
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                if (mantissa)
                    ++digits;
                --exponent;
            } else {
                overflow = true;
            }
            ++p;
        }
    }
    if (any_digit && p < m_end && (*p == 'e' || *p == 'E')) {
        const char *e = p + 1;
        bool exp_negative = false;
        if (e < m_end && (*e == '+' || *e == '-')) {
            exp_negative = *e == '-';
            ++e;
        }
        if (e < m_end && *e >= '0' && *e <= '9') {
            int value = 0;
            while (e < m_end && *e >= '0' && *e <= '9') {
                if (value < 100000)
                    value = value * 10 + (*e - '0');
                ++e;
            }
            exponent += exp_negative ? -value : value;
            p = e;
        }
    }
    // Anything that strtod could read differently (no digits, inf/nan, hex
    // forms) goes through strtod itself.
    bool plain = any_digit && !(p < m_end && (*p == 'x' || *p == 'X')) && (int_end > int_start || *int_start == '.');
    double number;
    const char *end;
    // Exact without strtod: a zero; up to 19 digits without exponent (the
    // conversion of the integer rounds once, as strtod does); a mantissa of
    // at most 53 bits times or over an exact power of ten up to 1e22 (both
    // exact, so the one rounding of the product or quotient is strtod's),
    // also above 1e22 while the surplus power still fits the 53 bits.
    bool exact = false;
    if (plain && !overflow) {
        const uint64_t limit = uint64_t(1) << 53;
        if (mantissa == 0 || exponent == 0) {
            number = static_cast<double>(mantissa);
            exact = true;
        } else if (mantissa <= limit && exponent >= -22 && exponent <= 22) {
            number = static_cast<double>(mantissa);
            number = exponent < 0 ? number / kPowersOfTen[-exponent] : number * kPowersOfTen[exponent];
            exact = true;
        } else if (exponent > 22 && exponent <= 22 + 15 && mantissa <= limit / kIntPowersOfTen[exponent - 22]) {
            number = static_cast<double>(mantissa * kIntPowersOfTen[exponent - 22]) * 1e22;
            exact = true;
        }
    }
    if (exact) {
        if (negative)
            number = -number;
        end = p;
    } else {
        char *stop;
        errno = 0;
        number = c_strtod(start, &stop);
        // Overflow fails; an underflow keeps strtod's nearest value (denormal
        // or zero), so any number this library writes reads back.
        if (errno == ERANGE && std::isinf(number))
            return nullptr;
        end = stop;
    }
    size_t length = static_cast<size_t>(end - start);
    if (length == 0 || (negative && length == 1))
        return nullptr;    // nothing numeric was read
    if (length > 1 && start[0] == '0' && start[1] != '.')
        return nullptr;
    if (length > 2 && start[0] == '-' && start[1] == '0' && start[2] != '.')
        return nullptr;
    // Only strtod reads an "x" (the exact path stops before any letter but e).
    if (!exact && (memchr(start, 'x', length) || memchr(start, 'X', length)))
        return nullptr;
    if (std::isnan(number) || std::isinf(number))
        return nullptr;
    qz_json_value *value = make(QZ_JSON_NUMBER, 0);
    if (value) {
        value->u.number = number;
        m_p = end;
    }
    return value;
}

qz_json_value *Parser::parseInteger()
{
    const char *digits = m_p + 1;
    char *stop;
    errno = 0;
    long long number = strtoll(digits, &stop, 0);
    if (stop == digits || errno == ERANGE)
        return nullptr;
    qz_json_value *value = make(QZ_JSON_INTEGER, 0);
    if (value) {
        value->u.integer = number;
        m_p = stop;
    }
    return value;
}

// Reads true, false or null; kind is the value's type, boolean its payload.
qz_json_value *Parser::parseWord(const char *word, size_t length, int kind, int boolean)
{
    if (static_cast<size_t>(m_end - m_p) < length || memcmp(m_p, word, length) != 0)
        return nullptr;
    qz_json_value *value = make(kind, 0);
    if (value) {
        value->u.boolean = boolean;
        m_p += length;
    }
    return value;
}

qz_json_value *Parser::parseArray(int depth)
{
    // Made first: it takes its member name (placed is where the name went,
    // restored for the caller once the elements are read).
    qz_json_value *value = make(QZ_JSON_ARRAY, sizeof(qz_json_array));
    if (!value)
        return nullptr;
    char *const placed = m_namePlaced;
    const size_t base = m_stackSize;
    size_t count = 0;
    auto drop = [&] {
        qz_json_value **items = reinterpret_cast<qz_json_value **>(m_stack + base);
        for (size_t i = 0; i < count; ++i)
            free_tree(items[i]);
        m_stackSize = base;
        release_value_block(value);
        return nullptr;
    };
    ++m_p;
    skipSpace();
    if (m_p < m_end && *m_p == ']') {
        ++m_p;
        return value;
    }
    while (m_p < m_end) {
        m_parent = value;
        m_position = static_cast<uint32_t>(count);
        qz_json_value *item = parseValue(depth);
        if (!item)
            return drop();
        if (count >= kMaxCount || !stackPush(item)) {
            free_tree(item);
            return drop();
        }
        ++count;
        skipSpace();
        if (m_p >= m_end || *m_p != ',')
            break;
        ++m_p;
        skipSpace();
        if (m_p >= m_end || *m_p == ']')
            break;
    }
    skipSpace();
    if (m_p >= m_end || *m_p != ']')
        return drop();
    ++m_p;
    ArenaChunk *items_chunk = nullptr;
    qz_json_value **items =
        count ? static_cast<qz_json_value **>(takeStack(base, count * sizeof(qz_json_value *))) : nullptr;
    if (!items && count) {
        items = static_cast<qz_json_value **>(m_arena.alloc(count * sizeof(qz_json_value *), &items_chunk));
        if (!items)
            return drop();
        memcpy(items, m_stack + base, count * sizeof(qz_json_value *));
        m_stackSize = base;
    }
    qz_json_array *array = array_of(value);
    array->items = items;
    array->items_chunk = items_chunk;
    array->count = count;
    array->capacity = count;
    m_namePlaced = placed;
    return value;
}

qz_json_value *Parser::parseObject(int depth)
{
    // Made first, as an array is.
    qz_json_value *value = make(QZ_JSON_OBJECT, sizeof(qz_json_object));
    if (!value)
        return nullptr;
    char *const placed = m_namePlaced;
    const size_t base = m_stackSize;
    size_t count = 0;
    // Past kIndexMin members, duplicates are found through a table of
    // member ordinals within this frame, keyed by the name hash.
    uint32_t *index = nullptr;
    size_t mask = 0;
    auto fail = [&] {
        free(index);
        dropMembers(base, count);
        release_value_block(value);
        return nullptr;
    };
    auto frame = [&] { return reinterpret_cast<const Member *>(m_stack + base); };
    auto home = [&](uint32_t hash) { return (static_cast<uint32_t>(hash * 0x9E3779B1u) ^ (hash >> 15)) & mask; };
    auto index_add = [&](uint32_t ordinal) {
        size_t slot = home(frame()[ordinal].hash);
        while (index[slot] != kNoSlot)
            slot = (slot + 1) & mask;
        index[slot] = ordinal;
    };
    ++m_p;
    skipSpace();
    if (m_p < m_end && *m_p == '}') {
        ++m_p;
        return value;
    }
    while (m_p < m_end) {
        const char *text;
        size_t length;
        if (*m_p != '"' || !decodeString(&text, &length))
            return fail();
        uint32_t hash = 0;
        uint32_t a = 63689;
        for (size_t i = 0; i < length; ++i) {
            hash = hash * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i])));
            a *= 378551;
        }
        const Member *members = frame();
        auto same = [&](const Member &m) {
            return same_name(m, hash, text, length);
        };
        if (index) {
            for (size_t slot = home(hash); index[slot] != kNoSlot; slot = (slot + 1) & mask) {
                if (same(members[index[slot]]))
                    return fail();
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                if (same(members[i]))
                    return fail();
            }
        }
        skipSpace();
        if (m_p >= m_end || *m_p != ':')
            return fail();
        ++m_p;
        // A name read straight from the text goes into the value's block;
        // a decoded one (in the scratch) needs its own copy first.
        char *name = nullptr;
        if (text == m_scratch) {
            name = copy_text(text, length);
            if (!name)
                return fail();
        } else {
            m_nameText = text;
            m_nameLength = length;
            m_namePlaced = nullptr;
        }
        m_parent = value;
        m_position = static_cast<uint32_t>(count);
        qz_json_value *member = parseValue(depth);
        m_nameText = nullptr;
        if (!member) {
            free(name);
            return fail();
        }
        bool in_block = false;
        if (!name && m_namePlaced) {
            name = m_namePlaced;
            in_block = true;
            member->flags |= kHoldsName;
        } else if (!name && !(name = copy_text(text, length))) {
            free_tree(member);
            return fail();
        }
        // Written field by field into the frame: a Member assembled on the
        // machine stack and copied in whole stalls on store forwarding.
        Member *slot = count < kMaxCount ? stackReserve<Member>() : nullptr;
        if (!slot) {
            if (!in_block)
                free(name);
            free_tree(member);
            return fail();
        }
        slot->name = name;
        slot->value = member;
        slot->name_length = stored_length(length, in_block);
        slot->hash = hash;
        ++count;
        if (count > kIndexMin && (!index || count * 2 > mask + 1)) {
            size_t size = 64;
            while (size < count * 2)
                size *= 2;
            free(index);
            index = static_cast<uint32_t *>(malloc(size * sizeof(uint32_t)));
            if (!index)
                return fail();
            memset(index, 0xFF, size * sizeof(uint32_t));
            mask = size - 1;
            for (size_t i = 0; i < count; ++i)
                index_add(static_cast<uint32_t>(i));
        } else if (index) {
            index_add(static_cast<uint32_t>(count - 1));
        }
        skipSpace();
        if (m_p >= m_end || *m_p != ',')
            break;
        ++m_p;
        skipSpace();
        if (m_p >= m_end || *m_p == '}')
            break;
    }
    skipSpace();
    if (m_p >= m_end || *m_p != '}') {
        free(index);
        reportUnclosed(base, count);
        dropMembers(base, count);
        release_value_block(value);
        return nullptr;
    }
    ++m_p;
    qz_json_value *object = finishObject(value, base, count, index, mask);
    m_namePlaced = placed;
    return object;
}

qz_json_value *Parser::parseValue(int depth)
{
    skipSpace();
    if (m_p >= m_end)
        return nullptr;
    switch (*m_p) {
    case '"':
        return parseStringValue();
    case '[':
        if (depth >= kMaxNesting)
            return nullptr;
        return parseArray(depth + 1);
    case '{':
        if (depth >= kMaxNesting)
            return nullptr;
        return parseObject(depth + 1);
    case 'L':
        return parseInteger();
    case 't':
        return parseWord("true", 4, QZ_JSON_BOOLEAN, 1);
    case 'f':
        return parseWord("false", 5, QZ_JSON_BOOLEAN, 0);
    case 'n':
        return parseWord("null", 4, QZ_JSON_NULL, 0);
    default:
        if (*m_p == '-' || (*m_p >= '0' && *m_p <= '9'))
            return parseNumber();
        return nullptr;
    }
}

// ---------------------------------------------------------------- serializer

struct Escapes {
    unsigned char extra[256];   // bytes added by escaping
    char letter[256];           // letter after the backslash; 0 for \u00xx
};

constexpr Escapes make_escapes(bool slashes)
{
    Escapes e{};
    for (int c = 0; c < 0x20; ++c) {
        e.extra[c] = 5;
        e.letter[c] = 0;
    }
    const char pairs[][2] = {{'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\f', 'f'}, {'\r', 'r'}, {'"', '"'}, {'\\', '\\'}};
    for (const auto &pair : pairs) {
        e.extra[static_cast<unsigned char>(pair[0])] = 1;
        e.letter[static_cast<unsigned char>(pair[0])] = pair[1];
    }
    if (slashes) {
        e.extra['/'] = 1;
        e.letter['/'] = '/';
    }
    return e;
}

constexpr Escapes kEscapesWithSlash = make_escapes(true);
constexpr Escapes kEscapesNoSlash = make_escapes(false);

size_t format_number(double number, char *buffer)
{
    // "%1.17g": integral values below 2^53 print as their digits.
    if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0 && !(number == 0 && std::signbit(number))) {
        auto result = std::to_chars(buffer, buffer + 32, static_cast<int64_t>(number));
        return static_cast<size_t>(result.ptr - buffer);
    }
    auto result = std::to_chars(buffer, buffer + 32, number, std::chars_format::general, 17);
    return static_cast<size_t>(result.ptr - buffer);
}

size_t format_integer(int64_t number, char *buffer)
{
    buffer[0] = 'L';
    auto result = std::to_chars(buffer + 1, buffer + 32, number);
    return static_cast<size_t>(result.ptr - buffer);
}

class Writer
{
public:
    Writer(bool pretty, bool slashes)
        : m_pretty(pretty), m_slashes(slashes), m_escapes(slashes ? kEscapesWithSlash : kEscapesNoSlash)
    {
    }
    ~Writer() { free(m_grown); }

    size_t measure(const qz_json_value *value, size_t depth) const;
    // Writes the text into [out, limit): a buffer measured before.
    char *write(const qz_json_value *value, char *out, size_t depth);
    void setLimit(char *limit) { m_limit = limit; }
    // Writes the text into a buffer of its own that grows as it fills, in
    // one walk; the caller owns the zero-terminated result.
    char *writeGrowing(const qz_json_value *value);
    // Writes the text to file through a buffer of its own that is handed to
    // the file whenever it fills, so a large text is never held whole.
    bool writeToFile(const qz_json_value *value, FILE *file);

private:
    size_t measureString(const char *text, size_t length) const;
    char *writeString(const char *text, size_t length, char *out);
    // Room for n more bytes at out; moves the growing buffer when needed.
    // Returns where out is now, nullptr when memory runs out.
    char *reserve(char *out, size_t n)
    {
        if (static_cast<size_t>(m_limit - out) >= n || !m_grown)
            return out;
        return grow(out, n);
    }
    char *grow(char *out, size_t n);
    static char *indent(char *out, size_t depth)
    {
        memset(out, ' ', depth * 4);
        return out + depth * 4;
    }

    bool m_pretty;
    bool m_slashes;
    const Escapes &m_escapes;
    char *m_limit = nullptr;
    char *m_grown = nullptr;   // start of the growing buffer, when writing into one
    FILE *m_file = nullptr;    // where the growing buffer is emptied, when streaming
};

char *Writer::grow(char *out, size_t n)
{
    size_t used = static_cast<size_t>(out - m_grown);
    if (m_file) {
        // Nothing before out is looked at again: hand it to the file.
        if (used && fwrite(m_grown, 1, used, m_file) != used)
            return nullptr;
        used = 0;
        out = m_grown;
        if (static_cast<size_t>(m_limit - m_grown) >= n)
            return out;
    }
    size_t capacity = static_cast<size_t>(m_limit - m_grown);
    size_t wanted = capacity + capacity / 2;
    if (wanted < used + n)
        wanted = used + n + 4096;
    char *grown = static_cast<char *>(realloc(m_grown, wanted));
    if (!grown)
        return nullptr;
    m_grown = grown;
    m_limit = grown + wanted;
    return grown + used;
}

char *Writer::writeGrowing(const qz_json_value *value)
{
    const size_t initial = 4096;
    m_grown = static_cast<char *>(malloc(initial));
    if (!m_grown)
        return nullptr;
    m_limit = m_grown + initial;
    char *end = write(value, m_grown, 0);
    if (end)
        end = reserve(end, 1);
    if (!end)
        return nullptr;
    *end++ = '\0';
    char *text = m_grown;
    m_grown = nullptr;
    size_t size = static_cast<size_t>(end - text);
    if (static_cast<size_t>(m_limit - text) - size > 4096) {
        char *shrunk = static_cast<char *>(realloc(text, size));
        if (shrunk)
            text = shrunk;
    }
    return text;
}

bool Writer::writeToFile(const qz_json_value *value, FILE *file)
{
    const size_t initial = 64 * 1024;
    m_grown = static_cast<char *>(malloc(initial));
    if (!m_grown)
        return false;
    m_limit = m_grown + initial;
    m_file = file;
    char *end = write(value, m_grown, 0);
    const size_t rest = end ? static_cast<size_t>(end - m_grown) : 0;
    const bool ok = end && fwrite(m_grown, 1, rest, file) == rest;
    m_file = nullptr;
    return ok;
}

size_t Writer::measureString(const char *text, size_t length) const
{
    size_t size = length + 2;
    const char *p = text;
    const char *end = text + length;
#ifdef __SSE2__
    // Per 16 bytes: one extra byte for every byte that needs a backslash,
    // four more for the controls written as \u00xx.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i slash = _mm_set1_epi8(m_slashes ? '/' : '"');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(x, control), x);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, slash), controls));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (mask) {
            size += static_cast<size_t>(__builtin_popcount(mask));
            if (_mm_movemask_epi8(controls)) {
                for (int i = 0; i < 16; ++i)
                    size += m_escapes.extra[static_cast<unsigned char>(p[i])] == 5 ? 4 : 0;
            }
        }
        p += 16;
    }
#endif
    for (; p < end; ++p)
        size += m_escapes.extra[static_cast<unsigned char>(*p)];
    return size;
}

char *Writer::writeString(const char *text, size_t length, char *out)
{
    static const char hex[] = "0123456789abcdef";
    // At most six bytes per byte, the quotes, and room for the last block.
    if (!(out = reserve(out, length * 6 + 2 + 16 * 6)))
        return nullptr;
    *out++ = '"';
    const char *end = text + length;
    const char *p = text;
    for (;;) {
#ifdef __SSE2__
        // Copy 16 bytes at a time while they fit the input and the output.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i slash = _mm_set1_epi8(m_slashes ? '/' : '"');
        const __m128i control = _mm_set1_epi8(0x1F);
        // A block with escapes writes up to six bytes per byte.
        while (end - p >= 16 && m_limit - out >= 16 * 6) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), x);
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                             _mm_or_si128(_mm_cmpeq_epi8(x, slash),
                                                          _mm_cmpeq_epi8(_mm_min_epu8(x, control), x)));
            int mask = _mm_movemask_epi8(hit);
            if (mask) {
                // The rest of the block byte by byte: escapes come in
                // clusters (quoted JSON inside strings), and one scan of the
                // block is cheaper than a new vector scan per escape.
                int n = __builtin_ctz(static_cast<unsigned>(mask));
                const char *block_end = p + 16;
                p += n;
                out += n;
                while (p < block_end) {
                    unsigned char c = static_cast<unsigned char>(*p++);
                    if (!m_escapes.extra[c]) {
                        *out++ = static_cast<char>(c);
                        continue;
                    }
                    *out++ = '\\';
                    char letter = m_escapes.letter[c];
                    if (letter) {
                        *out++ = letter;
                    } else {
                        out[0] = 'u';
                        out[1] = '0';
                        out[2] = '0';
                        out[3] = hex[c >> 4];
                        out[4] = hex[c & 15];
                        out += 5;
                    }
                }
                continue;
            }
            p += 16;
            out += 16;
        }
#endif
        while (p < end && !m_escapes.extra[static_cast<unsigned char>(*p)])
            *out++ = *p++;
        if (p == end)
            break;
        {
            unsigned char c = static_cast<unsigned char>(*p++);
            *out++ = '\\';
            char letter = m_escapes.letter[c];
            if (letter) {
                *out++ = letter;
            } else {
                out[0] = 'u';
                out[1] = '0';
                out[2] = '0';
                out[3] = hex[c >> 4];
                out[4] = hex[c & 15];
                out += 5;
            }
        }
    }
    *out++ = '"';
    return out;
}

size_t Writer::measure(const qz_json_value *value, size_t depth) const
{
    char buffer[40];
    switch (value->type) {
    case QZ_JSON_NULL:
        return 4;
    case QZ_JSON_BOOLEAN:
        return value->u.boolean ? 4 : 5;
    case QZ_JSON_NUMBER:
        return format_number(value->u.number, buffer);
    case QZ_JSON_INTEGER:
        return format_integer(value->u.integer, buffer);
    case QZ_JSON_STRING:
        return measureString(chars_of(value), value->u.length);
    case QZ_JSON_ARRAY: {
        const qz_json_array *array = array_of(value);
        if (array->count == 0)
            return 2;
        size_t size = 2 + (array->count - 1);   // brackets and commas
        if (m_pretty)
            size += 1 + array->count * (1 + (depth + 1) * 4) + depth * 4;
        for (size_t i = 0; i < array->count; ++i)
            size += measure(array->items[i], depth + 1);
        return size;
    }
    case QZ_JSON_OBJECT: {
        const qz_json_object *object = object_of(value);
        if (object->count == 0)
            return 2;
        size_t size = 2 + (object->count - 1) + object->count;   // braces, commas, colons
        if (m_pretty)
            size += 1 + object->count * (2 + (depth + 1) * 4) + depth * 4;
        for (size_t i = 0; i < object->count; ++i) {
            const Member &m = object->members[i];
            size += measureString(m.name, length_of(m));
            size += measure(m.value, depth + 1);
        }
        return size;
    }
    default:
        return 0;
    }
}

char *Writer::write(const qz_json_value *value, char *out, size_t depth)
{
    switch (value->type) {
    case QZ_JSON_NULL:
        if (!(out = reserve(out, 4)))
            return nullptr;
        memcpy(out, "null", 4);
        return out + 4;
    case QZ_JSON_BOOLEAN:
        if (!(out = reserve(out, 5)))
            return nullptr;
        if (value->u.boolean) {
            memcpy(out, "true", 4);
            return out + 4;
        }
        memcpy(out, "false", 5);
        return out + 5;
    case QZ_JSON_NUMBER:
        if (!(out = reserve(out, 32)))
            return nullptr;
        return out + format_number(value->u.number, out);
    case QZ_JSON_INTEGER:
        if (!(out = reserve(out, 32)))
            return nullptr;
        return out + format_integer(value->u.integer, out);
    case QZ_JSON_STRING:
        return writeString(chars_of(value), value->u.length, out);
    case QZ_JSON_ARRAY: {
        const qz_json_array *array = array_of(value);
        // Brackets, a comma and a line end per element, the indents.
        const size_t step = m_pretty ? (depth + 1) * 4 + 2 : 1;
        if (!(out = reserve(out, 2 + step)))
            return nullptr;
        *out++ = '[';
        if (array->count == 0) {
            *out++ = ']';
            return out;
        }
        if (m_pretty)
            *out++ = '\n';
        for (size_t i = 0; i < array->count; ++i) {
            if (m_pretty) {
                if (!(out = reserve(out, step)))
                    return nullptr;
                out = indent(out, depth + 1);
            }
            if (!(out = write(array->items[i], out, depth + 1)) || !(out = reserve(out, 2 + depth * 4 + 1)))
                return nullptr;
            if (i + 1 < array->count)
                *out++ = ',';
            if (m_pretty)
                *out++ = '\n';
        }
        if (m_pretty)
            out = indent(out, depth);
        *out++ = ']';
        return out;
    }
    case QZ_JSON_OBJECT: {
        const qz_json_object *object = object_of(value);
        const size_t step = m_pretty ? (depth + 1) * 4 + 2 : 1;
        if (!(out = reserve(out, 2 + step)))
            return nullptr;
        *out++ = '{';
        if (object->count == 0) {
            *out++ = '}';
            return out;
        }
        if (m_pretty)
            *out++ = '\n';
        for (size_t i = 0; i < object->count; ++i) {
            const Member &m = object->members[i];
            if (m_pretty) {
                if (!(out = reserve(out, step)))
                    return nullptr;
                out = indent(out, depth + 1);
            }
            if (!(out = writeString(m.name, length_of(m), out)) || !(out = reserve(out, 2)))
                return nullptr;
            *out++ = ':';
            if (m_pretty)
                *out++ = ' ';
            if (!(out = write(m.value, out, depth + 1)) || !(out = reserve(out, 2 + depth * 4 + 1)))
                return nullptr;
            if (i + 1 < object->count)
                *out++ = ',';
            if (m_pretty)
                *out++ = '\n';
        }
        if (m_pretty)
            out = indent(out, depth);
        *out++ = '}';
        return out;
    }
    default:
        return out;
    }
}

char *serialize(const qz_json_value *value, bool pretty)
{
    if (!value)
        return nullptr;
    Writer writer(pretty, g_escape_slashes.load(std::memory_order_relaxed));
    return writer.writeGrowing(value);
}

int serialize_into(const qz_json_value *value, char *buffer, size_t size, bool pretty)
{
    if (!value || !buffer)
        return -1;
    Writer writer(pretty, g_escape_slashes.load(std::memory_order_relaxed));
    size_t needed = writer.measure(value, 0);
    if (size < needed + 1)
        return -1;
    writer.setLimit(buffer + needed + 1);
    *writer.write(value, buffer, 0) = '\0';
    return 0;
}

qz_json_value *copy_tree(const qz_json_value *value)
{
    switch (value->type) {
    case QZ_JSON_NULL:
        return qz_json_value_init_null();
    case QZ_JSON_BOOLEAN:
        return qz_json_value_init_boolean(value->u.boolean);
    case QZ_JSON_NUMBER:
        return qz_json_value_init_number(value->u.number);
    case QZ_JSON_INTEGER:
        return qz_json_value_init_integer(value->u.integer);
    case QZ_JSON_STRING:
        return new_string_value(chars_of(value), value->u.length);
    case QZ_JSON_ARRAY: {
        const qz_json_array *source = array_of(value);
        qz_json_value *copy = new_array_value();
        if (!copy)
            return nullptr;
        qz_json_array *array = array_of(copy);
        if (source->count) {
            array->items = static_cast<qz_json_value **>(malloc(source->count * sizeof(qz_json_value *)));
            if (!array->items) {
                free(copy);
                return nullptr;
            }
            array->capacity = source->count;
        }
        for (size_t i = 0; i < source->count; ++i) {
            qz_json_value *item = copy_tree(source->items[i]);
            if (!item) {
                free_tree(copy);
                return nullptr;
            }
            item->parent = copy;
            item->position = static_cast<uint32_t>(i);
            array->items[array->count++] = item;
        }
        return copy;
    }
    case QZ_JSON_OBJECT: {
        const qz_json_object *source = object_of(value);
        qz_json_value *copy = new_object_value();
        if (!copy)
            return nullptr;
        qz_json_object *object = object_of(copy);
        if (source->count) {
            object->members = static_cast<Member *>(malloc(source->count * sizeof(Member)));
            if (!object->members) {
                free(copy);
                return nullptr;
            }
            object->capacity = source->count;
        }
        for (size_t i = 0; i < source->count; ++i) {
            const Member &m = source->members[i];
            char *name = copy_text(m.name, length_of(m));
            qz_json_value *member = name ? copy_tree(m.value) : nullptr;
            if (!member) {
                free(name);
                free_tree(copy);
                return nullptr;
            }
            member->parent = copy;
            member->position = static_cast<uint32_t>(i);
            object->members[object->count++] = Member{name, member, stored_length(length_of(m), false), m.hash};
        }
        if (object->count > kIndexMin)
            index_rebuild(object, object->count);
        return copy;
    }
    default:
        return nullptr;
    }
}

// Splits off the first name of path; returns the rest after the dot, or
// nullptr when path is a single name.
const char *path_next(const char *path, size_t *length)
{
    const char *dot = strchr(path, '.');
    if (!dot) {
        *length = strlen(path);
        return nullptr;
    }
    *length = static_cast<size_t>(dot - path);
    return dot + 1;
}

// Walks every name of path but the last; returns the object holding the
// last name (set in *last), or nullptr when a step is missing or no object.
qz_json_object *path_parent(const qz_json_object *object, const char *path, const char **last)
{
    for (;;) {
        size_t length;
        const char *rest = path_next(path, &length);
        if (!rest) {
            *last = path;
            return const_cast<qz_json_object *>(object);
        }
        long position = find_member(object, path, length, name_hash(path, length));
        if (position < 0)
            return nullptr;
        const qz_json_value *next = object->members[position].value;
        if (next->type != QZ_JSON_OBJECT)
            return nullptr;
        object = object_of(next);
        path = rest;
    }
}

// Appends a member with a copy of the first length bytes of name, which
// the caller knows to be absent.
bool append_named(qz_json_object *object, const char *name, size_t length, qz_json_value *value)
{
    char *copy = copy_text(name, length);
    if (!copy)
        return false;
    if (!append_member(object, copy, length, name_hash(copy, length), value)) {
        free(copy);
        return false;
    }
    return true;
}

// Sets value at path below object, where the first name of path is absent
// and path has at least two names: the new objects are built detached and
// attached in one step, so a failure leaves nothing behind and the value
// with the caller.
int attach_branch(qz_json_object *object, const char *path, qz_json_value *value)
{
    size_t new_objects = 0;
    for (const char *p = path; (p = strchr(p, '.')); ++p)
        ++new_objects;
    if (!fits_nesting(object->wrapping_value, new_objects, value))
        return -1;
    size_t length;
    const char *rest = path_next(path, &length);
    qz_json_value *branch = new_object_value();
    if (!branch)
        return -1;
    qz_json_object *tip = object_of(branch);
    bool built = true;
    for (;;) {
        size_t step_length;
        const char *after = path_next(rest, &step_length);
        if (!after) {
            built = append_named(tip, rest, step_length, value);
            break;
        }
        qz_json_value *next = new_object_value();
        if (!next || !append_named(tip, rest, step_length, next)) {
            free(next);
            built = false;
            break;
        }
        tip = object_of(next);
        rest = after;
    }
    if (built && append_named(object, path, length, branch))
        return 0;
    if (value->parent)
        take_member(object_of(value->parent), value->position);
    free_tree(branch);
    return -1;
}

bool format_path(char *buffer, const char *format, va_list args)
{
    int length = vsnprintf(buffer, kPathBufferSize, format, args);
    return length >= 0 && static_cast<size_t>(length) < kPathBufferSize;
}

} // namespace

// ==================================================================== API

qz_json_value *qz_json_value_init_object(void)
{
    return new_object_value();
}

qz_json_value *qz_json_value_init_array(void)
{
    return new_array_value();
}

qz_json_value *qz_json_value_init_string(const char *text)
{
    if (!text)
        return nullptr;
    return new_string_value(text, strlen(text));
}

qz_json_value *qz_json_value_init_number(double number)
{
    if (std::isnan(number) || std::isinf(number))
        return nullptr;
    qz_json_value *value = alloc_value(QZ_JSON_NUMBER, 0);
    if (value)
        value->u.number = number;
    return value;
}

qz_json_value *qz_json_value_init_integer(int64_t number)
{
    qz_json_value *value = alloc_value(QZ_JSON_INTEGER, 0);
    if (value)
        value->u.integer = number;
    return value;
}

qz_json_value *qz_json_value_init_boolean(int boolean)
{
    qz_json_value *value = alloc_value(QZ_JSON_BOOLEAN, 0);
    if (value)
        value->u.boolean = boolean ? 1 : 0;
    return value;
}

qz_json_value *qz_json_value_init_null(void)
{
    return alloc_value(QZ_JSON_NULL, 0);
}

qz_json_value *qz_json_value_deep_copy(const qz_json_value *value)
{
    return value ? copy_tree(value) : nullptr;
}

void qz_json_value_free(qz_json_value *value)
{
    if (!value)
        return;
    // A value still held by a container leaves it first, so the container
    // never points at freed memory.
    qz_json_value *parent = value->parent;
    if (parent && parent->type == QZ_JSON_ARRAY) {
        qz_json_array_remove(array_of(parent), value->position);   // frees it
        return;
    }
    if (parent)
        take_member(object_of(parent), value->position);
    free_tree(value);
}

qz_json_type qz_json_value_get_type(const qz_json_value *value)
{
    return value ? static_cast<qz_json_type>(value->type) : QZ_JSON_ERROR;
}

qz_json_object *qz_json_value_get_object(const qz_json_value *value)
{
    return value && value->type == QZ_JSON_OBJECT ? object_of(value) : nullptr;
}

qz_json_array *qz_json_value_get_array(const qz_json_value *value)
{
    return value && value->type == QZ_JSON_ARRAY ? array_of(value) : nullptr;
}

const char *qz_json_value_get_string(const qz_json_value *value)
{
    return value && value->type == QZ_JSON_STRING ? chars_of(value) : nullptr;
}

double qz_json_value_get_number(const qz_json_value *value)
{
    return value && value->type == QZ_JSON_NUMBER ? value->u.number : 0;
}

int64_t qz_json_value_get_integer(const qz_json_value *value)
{
    return value && value->type == QZ_JSON_INTEGER ? value->u.integer : 0;
}

int qz_json_value_get_boolean(const qz_json_value *value)
{
    return value && value->type == QZ_JSON_BOOLEAN ? value->u.boolean : -1;
}

qz_json_value *qz_json_value_get_parent(const qz_json_value *value)
{
    return value ? value->parent : nullptr;
}

const char *qz_json_value_get_name(const qz_json_value *value)
{
    if (!value)
        return nullptr;
    const qz_json_value *child = value;
    const qz_json_value *parent = value->parent;
    while (parent && parent->type == QZ_JSON_ARRAY) {
        child = parent;
        parent = parent->parent;
    }
    if (!parent)
        return nullptr;
    return object_of(parent)->members[child->position].name;
}

int qz_json_value_index_of(const qz_json_value *container, const qz_json_value *child)
{
    if (!container || !child || child->parent != container)
        return -1;
    if (container->type != QZ_JSON_OBJECT && container->type != QZ_JSON_ARRAY)
        return -1;
    return static_cast<int>(child->position);
}

int qz_json_value_swap(qz_json_value *container, size_t first, size_t second)
{
    if (!container)
        return -1;
    if (container->type == QZ_JSON_OBJECT)
        return qz_json_object_swap(object_of(container), first, second);
    if (container->type == QZ_JSON_ARRAY)
        return qz_json_array_swap(array_of(container), first, second);
    return -1;
}

// ---------------------------------------------------------------- objects

qz_json_value *qz_json_object_get_wrapping_value(const qz_json_object *object)
{
    return object ? object->wrapping_value : nullptr;
}

qz_json_value *qz_json_object_get_value(const qz_json_object *object, const char *name)
{
    if (!object || !name)
        return nullptr;
    long position = find_member(object, name);
    return position < 0 ? nullptr : object->members[position].value;
}

const char *qz_json_object_get_string(const qz_json_object *object, const char *name)
{
    return qz_json_value_get_string(qz_json_object_get_value(object, name));
}

double qz_json_object_get_number(const qz_json_object *object, const char *name)
{
    return qz_json_value_get_number(qz_json_object_get_value(object, name));
}

qz_json_object *qz_json_object_get_object(const qz_json_object *object, const char *name)
{
    return qz_json_value_get_object(qz_json_object_get_value(object, name));
}

qz_json_array *qz_json_object_get_array(const qz_json_object *object, const char *name)
{
    return qz_json_value_get_array(qz_json_object_get_value(object, name));
}

int qz_json_object_get_boolean(const qz_json_object *object, const char *name)
{
    return qz_json_value_get_boolean(qz_json_object_get_value(object, name));
}

size_t qz_json_object_get_count(const qz_json_object *object)
{
    return object ? object->count : 0;
}

const char *qz_json_object_get_name(const qz_json_object *object, size_t index)
{
    return object && index < object->count ? object->members[index].name : nullptr;
}

qz_json_value *qz_json_object_get_value_at(const qz_json_object *object, size_t index)
{
    return object && index < object->count ? object->members[index].value : nullptr;
}

int qz_json_object_has_value(const qz_json_object *object, const char *name)
{
    return qz_json_object_get_value(object, name) ? 1 : 0;
}

int qz_json_object_has_value_of_type(const qz_json_object *object, const char *name, qz_json_type type)
{
    const qz_json_value *value = qz_json_object_get_value(object, name);
    return value && value->type == type ? 1 : 0;
}

int qz_json_object_set_value(qz_json_object *object, const char *name, qz_json_value *value)
{
    if (!object || !name || !can_adopt(object->wrapping_value, value) || !fits_nesting(object->wrapping_value, 0, value))
        return -1;
    uint32_t hash = name_hash(name);
    long position = find_member(object, name, strlen(name), hash);
    if (position >= 0) {
        Member &m = object->members[position];
        if (name_in_block(m) && (m.value->flags & kHoldsName)) {
            // The name lives in the old value's block: free only what hangs
            // below it and keep the block for the name until the object goes.
            free_children(m.value);
            m.value->parent = object->retired;
            object->retired = m.value;
        } else {
            free_tree(m.value);
        }
        m.value = value;
        value->parent = object->wrapping_value;
        value->position = static_cast<uint32_t>(position);
        return 0;
    }
    size_t length = strlen(name);
    char *copy = copy_text(name, length);
    if (!copy)
        return -1;
    if (!append_member(object, copy, length, hash, value)) {
        free(copy);
        return -1;
    }
    return 0;
}

// Hands a newly made value to adopt; frees it when adopt refuses it, so a
// failed set never leaks the value it made.
template <typename Adopt>
static int adopt_new(qz_json_value *value, Adopt adopt)
{
    if (adopt(value) == 0)
        return 0;
    qz_json_value_free(value);
    return -1;
}

int qz_json_object_set_string(qz_json_object *object, const char *name, const char *text)
{
    if (!object || !name)
        return -1;
    return adopt_new(qz_json_value_init_string(text),
                     [&](qz_json_value *value) { return qz_json_object_set_value(object, name, value); });
}

int qz_json_object_set_number(qz_json_object *object, const char *name, double number)
{
    if (!object || !name)
        return -1;
    return adopt_new(qz_json_value_init_number(number),
                     [&](qz_json_value *value) { return qz_json_object_set_value(object, name, value); });
}

int qz_json_object_set_boolean(qz_json_object *object, const char *name, int boolean)
{
    if (!object || !name)
        return -1;
    return adopt_new(qz_json_value_init_boolean(boolean),
                     [&](qz_json_value *value) { return qz_json_object_set_value(object, name, value); });
}

int qz_json_object_remove(qz_json_object *object, const char *name)
{
    qz_json_value *value = qz_json_object_detach(object, name);
    if (!value)
        return -1;
    free_tree(value);
    return 0;
}

qz_json_value *qz_json_object_detach(qz_json_object *object, const char *name)
{
    if (!object || !name)
        return nullptr;
    long position = find_member(object, name);
    if (position < 0)
        return nullptr;
    return take_member(object, static_cast<size_t>(position));
}

int qz_json_object_sort(qz_json_object *object, int descending, int ignore_case)
{
    if (!object)
        return -1;
    size_t count = object->count;
    if (count < 2)
        return 0;
    auto out_of_order = [descending, ignore_case](const Member &a, const Member &b) {
        int c = compare_names(a.name, b.name, ignore_case);
        return descending ? c < 0 : c > 0;
    };
    Member *original = static_cast<Member *>(malloc(count * sizeof(Member)));
    if (!original)
        return -1;
    memcpy(original, object->members, count * sizeof(Member));
    Member *members = object->members;
    // With names that all differ under the comparison, the exchange order is
    // the one sorted order; any sort gives it.
    std::sort(members, members + count, [&](const Member &a, const Member &b) { return out_of_order(b, a); });
    bool ties = false;
    for (size_t i = 1; i < count && !ties; ++i)
        ties = compare_names(members[i - 1].name, members[i].name, ignore_case) == 0;
    if (ties) {
        // Names equal but for case: the exchange sort decides their order.
        memcpy(members, original, count * sizeof(Member));
        for (size_t p = 0; p < count; ++p) {
            for (size_t q = p + 1; q < count; ++q) {
                if (out_of_order(members[p], members[q]))
                    std::swap(members[p], members[q]);
            }
        }
    }
    free(original);
    for (size_t i = 0; i < count; ++i)
        members[i].value->position = static_cast<uint32_t>(i);
    if (object->index)
        index_rebuild(object, count);
    return 0;
}

int qz_json_object_swap(qz_json_object *object, size_t first, size_t second)
{
    if (!object || first >= object->count || second >= object->count || first == second)
        return -1;
    if (object->index) {
        size_t slot_first = index_slot_of(object, static_cast<uint32_t>(first));
        size_t slot_second = index_slot_of(object, static_cast<uint32_t>(second));
        object->index[slot_first] = static_cast<uint32_t>(second);
        object->index[slot_second] = static_cast<uint32_t>(first);
    }
    std::swap(object->members[first], object->members[second]);
    object->members[first].value->position = static_cast<uint32_t>(first);
    object->members[second].value->position = static_cast<uint32_t>(second);
    return 0;
}

// ---------------------------------------------------------------- dotted paths

qz_json_value *qz_json_object_dotget_value(const qz_json_object *object, const char *path)
{
    if (!object || !path)
        return nullptr;
    const char *last;
    const qz_json_object *parent = path_parent(object, path, &last);
    return parent ? qz_json_object_get_value(parent, last) : nullptr;
}

const char *qz_json_object_dotget_string(const qz_json_object *object, const char *path)
{
    return qz_json_value_get_string(qz_json_object_dotget_value(object, path));
}

qz_json_object *qz_json_object_dotget_object(const qz_json_object *object, const char *path)
{
    return qz_json_value_get_object(qz_json_object_dotget_value(object, path));
}

const char *qz_json_object_dotget_string_fmt(const qz_json_object *object, const char *path_format, ...)
{
    if (!object || !path_format)
        return nullptr;
    char path[kPathBufferSize];
    va_list args;
    va_start(args, path_format);
    bool fits = format_path(path, path_format, args);
    va_end(args);
    return fits ? qz_json_object_dotget_string(object, path) : nullptr;
}

int qz_json_object_dothas_value(const qz_json_object *object, const char *path)
{
    return qz_json_object_dotget_value(object, path) ? 1 : 0;
}

int qz_json_object_dotset_value(qz_json_object *object, const char *path, qz_json_value *value)
{
    if (!object || !path || !can_adopt(object->wrapping_value, value))
        return -1;
    // Walk the names that exist.
    for (;;) {
        size_t length;
        const char *rest = path_next(path, &length);
        if (!rest)
            return qz_json_object_set_value(object, path, value);
        long position = find_member(object, path, length, name_hash(path, length));
        if (position < 0)
            return attach_branch(object, path, value);
        qz_json_value *next = object->members[position].value;
        if (next->type != QZ_JSON_OBJECT)
            return -1;
        object = object_of(next);
        path = rest;
    }
}

int qz_json_object_dotset_string(qz_json_object *object, const char *path, const char *text)
{
    if (!object || !path)
        return -1;
    return adopt_new(qz_json_value_init_string(text),
                     [&](qz_json_value *value) { return qz_json_object_dotset_value(object, path, value); });
}

int qz_json_object_dotset_string_fmt(qz_json_object *object, const char *text, const char *path_format, ...)
{
    if (!object || !path_format)
        return -1;
    char path[kPathBufferSize];
    va_list args;
    va_start(args, path_format);
    bool fits = format_path(path, path_format, args);
    va_end(args);
    return fits ? qz_json_object_dotset_string(object, path, text) : -1;
}

int qz_json_object_dotset_number(qz_json_object *object, const char *path, double number)
{
    if (!object || !path)
        return -1;
    return adopt_new(qz_json_value_init_number(number),
                     [&](qz_json_value *value) { return qz_json_object_dotset_value(object, path, value); });
}

int qz_json_object_dotset_boolean(qz_json_object *object, const char *path, int boolean)
{
    if (!object || !path)
        return -1;
    return adopt_new(qz_json_value_init_boolean(boolean),
                     [&](qz_json_value *value) { return qz_json_object_dotset_value(object, path, value); });
}

int qz_json_object_dotremove(qz_json_object *object, const char *path)
{
    if (!object || !path)
        return -1;
    const char *last;
    qz_json_object *parent = path_parent(object, path, &last);
    return parent ? qz_json_object_remove(parent, last) : -1;
}

// ---------------------------------------------------------------- arrays

qz_json_value *qz_json_array_get_wrapping_value(const qz_json_array *array)
{
    return array ? array->wrapping_value : nullptr;
}

qz_json_value *qz_json_array_get_value(const qz_json_array *array, size_t index)
{
    return array && index < array->count ? array->items[index] : nullptr;
}

const char *qz_json_array_get_string(const qz_json_array *array, size_t index)
{
    return qz_json_value_get_string(qz_json_array_get_value(array, index));
}

double qz_json_array_get_number(const qz_json_array *array, size_t index)
{
    return qz_json_value_get_number(qz_json_array_get_value(array, index));
}

qz_json_object *qz_json_array_get_object(const qz_json_array *array, size_t index)
{
    return qz_json_value_get_object(qz_json_array_get_value(array, index));
}

size_t qz_json_array_get_count(const qz_json_array *array)
{
    return array ? array->count : 0;
}

int qz_json_array_index_of(const qz_json_array *array, const qz_json_value *value)
{
    if (!array || !value || value->parent != array->wrapping_value)
        return -1;
    return static_cast<int>(value->position);
}

int qz_json_array_append_value(qz_json_array *array, qz_json_value *value)
{
    if (!array)
        return -1;
    return qz_json_array_insert_value(array, array->count, value);
}

int qz_json_array_append_string(qz_json_array *array, const char *text)
{
    if (!array)
        return -1;
    return adopt_new(qz_json_value_init_string(text),
                     [&](qz_json_value *value) { return qz_json_array_append_value(array, value); });
}

int qz_json_array_append_number(qz_json_array *array, double number)
{
    if (!array)
        return -1;
    return adopt_new(qz_json_value_init_number(number),
                     [&](qz_json_value *value) { return qz_json_array_append_value(array, value); });
}

int qz_json_array_insert_value(qz_json_array *array, size_t index, qz_json_value *value)
{
    if (!array || !can_adopt(array->wrapping_value, value) || !fits_nesting(array->wrapping_value, 0, value)
        || !array_reserve_one(array))
        return -1;
    if (index > array->count)
        index = array->count;
    memmove(array->items + index + 1, array->items + index, (array->count - index) * sizeof(qz_json_value *));
    array->items[index] = value;
    array->count++;
    value->parent = array->wrapping_value;
    for (size_t i = index; i < array->count; ++i)
        array->items[i]->position = static_cast<uint32_t>(i);
    return 0;
}

int qz_json_array_remove(qz_json_array *array, size_t index)
{
    if (!array || index >= array->count)
        return -1;
    qz_json_value *value = array->items[index];
    memmove(array->items + index, array->items + index + 1, (array->count - index - 1) * sizeof(qz_json_value *));
    array->count--;
    for (size_t i = index; i < array->count; ++i)
        array->items[i]->position = static_cast<uint32_t>(i);
    free_tree(value);
    return 0;
}

int qz_json_array_swap(qz_json_array *array, size_t first, size_t second)
{
    if (!array || first >= array->count || second >= array->count || first == second)
        return -1;
    std::swap(array->items[first], array->items[second]);
    array->items[first]->position = static_cast<uint32_t>(first);
    array->items[second]->position = static_cast<uint32_t>(second);
    return 0;
}

// ---------------------------------------------------------------- text

qz_json_value *qz_json_parse_string(const char *text)
{
    if (!text)
        return nullptr;
    if (static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB
        && static_cast<unsigned char>(text[2]) == 0xBF)
        text += 3;
    Parser parser(text, text + strlen(text));
    return parser.parseValue(0);
}

qz_json_value *qz_json_parse_file(const char *path)
{
    if (!path)
        return nullptr;
    FILE *file = fopen(path, "r");
    if (!file)
        return nullptr;
    char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    for (;;) {
        if (capacity - length < 65536) {
            capacity = capacity ? capacity * 2 : 1 << 20;
            char *grown = static_cast<char *>(realloc(data, capacity + 1));
            if (!grown) {
                free(data);
                fclose(file);
                return nullptr;
            }
            data = grown;
        }
        size_t got = fread(data + length, 1, capacity - length, file);
        length += got;
        if (got == 0)
            break;
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    if (failed || length == 0) {
        free(data);
        return nullptr;
    }
    data[length] = '\0';
    qz_json_value *value = qz_json_parse_string(data);
    free(data);
    return value;
}

char *qz_json_serialize_to_string(const qz_json_value *value)
{
    return serialize(value, false);
}

char *qz_json_serialize_to_string_pretty(const qz_json_value *value)
{
    return serialize(value, true);
}

size_t qz_json_serialization_size(const qz_json_value *value)
{
    return value ? Writer(false, g_escape_slashes.load(std::memory_order_relaxed)).measure(value, 0) : 0;
}

size_t qz_json_serialization_size_pretty(const qz_json_value *value)
{
    return value ? Writer(true, g_escape_slashes.load(std::memory_order_relaxed)).measure(value, 0) : 0;
}

int qz_json_serialize_to_buffer(const qz_json_value *value, char *buffer, size_t size)
{
    return serialize_into(value, buffer, size, false);
}

int qz_json_serialize_to_buffer_pretty(const qz_json_value *value, char *buffer, size_t size)
{
    return serialize_into(value, buffer, size, true);
}

int qz_json_serialize_to_file_pretty(const qz_json_value *value, const char *path)
{
    if (!value || !path)
        return -1;
    FILE *file = fopen(path, "w");
    if (!file)
        return -1;
    bool ok = Writer(true, g_escape_slashes.load(std::memory_order_relaxed)).writeToFile(value, file);
    ok = fclose(file) == 0 && ok;
    return ok ? 0 : -1;
}

void qz_json_free_serialized_string(char *text)
{
    free(text);
}

void qz_json_set_escape_slashes(int escape)
{
    g_escape_slashes.store(escape != 0, std::memory_order_relaxed);
}
