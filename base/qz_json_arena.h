// Block allocator for the JSON parser.
//
// A parse carves its values and container arrays out of a few large chunks
// instead of one malloc per block: the tree of one document then lies in a
// handful of contiguous runs, whatever state the process heap is in, and the
// walks of printing and freeing it stay cache friendly.
//
// Blocks are freed one by one, in any order and from any thread (trees move
// between threads, and a value may be detached from its tree and kept after
// the rest is freed). A chunk counts its live blocks in an atomic counter and
// goes back to malloc when the last one is released. While the arena still
// carves from a chunk, the counter carries a large bias so that it cannot
// reach zero; the arena removes the bias, less the number of blocks it handed
// out, when it moves on to another chunk or ends.
//
// A kept block keeps its whole chunk alive; chunk sizes follow the size of
// the text being parsed, so a value kept from a small message pins little.
//
// Under AddressSanitizer every block gets a chunk of its own, so that a use
// after free is still reported at the exact block.
#ifndef QZ_JSON_ARENA_H
#define QZ_JSON_ARENA_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK 1
#endif
#endif
#ifndef QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK
#define QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK 0
#endif

namespace qz_json_internal {

struct alignas(16) ArenaChunk {
    std::atomic<int64_t> live;
};

const int64_t kArenaBias = int64_t(1) << 60;

// No chunk is larger (the values find their chunk by their distance from
// its start, kept in 15 bits of 8-byte units). Stays below malloc's mmap
// threshold.
const size_t kArenaMaxChunk = 64 * 1024;

// Releases count blocks of chunk; the last release frees the chunk.
inline void arena_release(ArenaChunk *chunk, int64_t count = 1)
{
    if (chunk->live.fetch_sub(count, std::memory_order_acq_rel) == count)
        free(chunk);
}

// Collects the releases of a walk over a tree: runs of blocks from the same
// chunk (the usual case, blocks lie in parse order) cost one atomic step.
class ArenaReleaser
{
public:
    ArenaReleaser() = default;
    ArenaReleaser(const ArenaReleaser &) = delete;
    ArenaReleaser &operator=(const ArenaReleaser &) = delete;
    ~ArenaReleaser() { flush(); }

    void add(ArenaChunk *chunk)
    {
        if (chunk != m_chunk) {
            flush();
            m_chunk = chunk;
        }
        ++m_count;
    }
    void flush()
    {
        if (m_chunk)
            arena_release(m_chunk, m_count);
        m_chunk = nullptr;
        m_count = 0;
    }

private:
    ArenaChunk *m_chunk = nullptr;
    int64_t m_count = 0;
};

class Arena
{
public:
    // text_size: length of the text to be parsed; it sets the chunk sizes.
    explicit Arena(size_t text_size)
    {
        size_t size = text_size * 2 + 256;
        m_chunkSize = size < kMinChunk ? kMinChunk : size > kMaxChunk ? kMaxChunk : size;
    }
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;
    ~Arena() { retire(); }

    // A block of size bytes aligned to 8, or nullptr when memory runs out.
    // *chunk receives the chunk to release the block to, or nullptr for a
    // block that came from malloc on its own (to be given to free).
    void *alloc(size_t size, ArenaChunk **chunk)
    {
        size = (size + 7) & ~size_t(7);
        if (!QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK && size > m_chunkSize / 4) {
            *chunk = nullptr;
            return malloc(size);
        }
        if ((QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK || static_cast<size_t>(m_end - m_next) < size)
            && !refill(QZ_JSON_ARENA_ONE_BLOCK_PER_CHUNK ? sizeof(ArenaChunk) + size : m_chunkSize))
            return nullptr;
        void *block = m_next;
        m_next += size;
        ++m_handedOut;
        *chunk = m_chunk;
        return block;
    }

private:
    static const size_t kMinChunk = 1024;
    static const size_t kMaxChunk = kArenaMaxChunk;

    bool refill(size_t chunk_size)
    {
        retire();
        ArenaChunk *chunk = static_cast<ArenaChunk *>(malloc(chunk_size));
        if (!chunk)
            return false;
        new (&chunk->live) std::atomic<int64_t>(kArenaBias);
        m_chunk = chunk;
        m_next = reinterpret_cast<char *>(chunk + 1);
        m_end = reinterpret_cast<char *>(chunk) + chunk_size;
        return true;
    }
    void retire()
    {
        if (!m_chunk)
            return;
        arena_release(m_chunk, kArenaBias - m_handedOut);
        m_chunk = nullptr;
        m_next = m_end = nullptr;
        m_handedOut = 0;
    }

    ArenaChunk *m_chunk = nullptr;
    char *m_next = nullptr;
    char *m_end = nullptr;
    int64_t m_handedOut = 0;
    size_t m_chunkSize;
};

} // namespace qz_json_internal

#endif
