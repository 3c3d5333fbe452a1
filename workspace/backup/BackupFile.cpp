/*
 * Streams a JSON document to a device and reads one back from a mapped file, without building a
 * tree in either direction. Writer gathers text in a string and hands it over in chunks; the calls
 * must come as beginTable, field, endTable and at last finish. Reader::open walks the whole text
 * once with Cursor and records where each top-level member lies, and forEachField later decodes a
 * table from those offsets. Both sides share needsEscape, so a byte the writer escapes is one that
 * ends a plain run in the reader.
 */
#include "BackupFile.h"

#include <QFile>
#include <QIODevice>

#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupFile {

namespace {

// Fill level at which the writer hands its text to the device. A long value can push the buffer
// past it, because a run is appended whole before the size is looked at.
constexpr size_t kWriteBuffer = 1 << 16;
// Walked pages are given back in steps of this many bytes.
constexpr size_t kReleaseStep = 8 << 20;
// Deeper nesting is refused, as the JSON parser refuses it.
constexpr int kMaxNesting = 512;

const char kHex[] = "0123456789abcdef";

// Takes an unsigned char because plain char may be signed: a UTF-8 byte such as 0xC3 would then be
// negative, count as below 0x20 and be escaped or refused.
bool needsEscape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

} // namespace

// A walk over JSON text: checks it and, when asked, decodes strings.
class Cursor
{
public:
    // Borrows the text, which must outlive the cursor; it needs no terminating zero, since reads
    // are checked against end.
    Cursor(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    const char *position() const { return m_p; }
    bool atEnd() const { return m_p >= m_end; }

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    // A failed take moves the cursor over blanks only, so the caller can try another character
    // next, as with ',' and then '}'.
    bool take(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    // The zero byte returned at the end is no start of a value, so value() passes it to number(),
    // which refuses it.
    char peek()
    {
        skipSpace();
        return m_p < m_end ? *m_p : '\0';
    }

    // A string at the cursor; its bytes go to out when given.
    bool string(std::string *out)
    {
        // Cleared before the first check, so after a failure out holds nothing or the part decoded
        // so far, never the previous string.
        if (out)
            out->clear();
        // Blanks are not skipped here; callers step over them first, or a name after a line break
        // would be refused.
        if (m_p >= m_end || *m_p != '"')
            return false;
        ++m_p;
        for (;;) {
            const char *run = m_p;
            while (m_p < m_end && !needsEscape(static_cast<unsigned char>(*m_p)))
                ++m_p;
            if (out)
                out->append(run, size_t(m_p - run));
            if (m_p >= m_end)
                return false;
            if (*m_p == '"') {
                ++m_p;
                return true;
            }
            if (*m_p != '\\')
                return false;  // a raw control byte
            if (!escape(out))
                return false;
        }
    }

    // Any value; type receives its kind.
    bool value(int depth, int *type, qint64 *members = nullptr)
    {
        // The first character decides the kind. type is set before the rest is checked, so it
        // counts only when the result is true.
        const char c = peek();
        switch (c) {
        case '"':
            *type = String;
            return string(nullptr);
        case '{': {
            *type = Object;
            // Bounds the recursion, and so the stack, for a text that is nothing but opening
            // brackets. depth is the number of containers around this value: those at 0 to 511
            // pass, one at 512 is refused.
            if (depth >= kMaxNesting)
                return false;
            ++m_p;
            qint64 count = 0;
            if (take('}')) {
                if (members)
                    *members = 0;
                return true;
            }
            for (;;) {
                skipSpace();
                int inner = 0;
                if (!string(nullptr) || !take(':') || !value(depth + 1, &inner))
                    return false;
                ++count;
                // After a comma the loop demands another name, so a trailing comma as in {"a":1,}
                // fails at the brace.
                if (take(','))
                    continue;
                if (!take('}'))
                    return false;
                if (members)
                    *members = count;
                return true;
            }
        }
        case '[': {
            *type = Array;
            if (depth >= kMaxNesting)
                return false;
            ++m_p;
            if (take(']'))
                return true;
            for (;;) {
                int inner = 0;
                if (!value(depth + 1, &inner))
                    return false;
                if (take(','))
                    continue;
                return take(']');
            }
        }
        case 't':
            *type = Boolean;
            return word("true");
        case 'f':
            *type = Boolean;
            return word("false");
        case 'n':
            *type = Null;
            return word("null");
        // An integer written as L, an optional minus and at least one digit, such as L-15; plain
        // JSON has no such form.
        case 'L':
            *type = Integer;
            ++m_p;
            if (m_p < m_end && *m_p == '-')
                ++m_p;
            return digits() > 0;
        default:
            *type = Number;
            return number();
        }
    }

private:
    bool word(const char *text)
    {
        const size_t length = strlen(text);
        if (size_t(m_end - m_p) < length || memcmp(m_p, text, length) != 0)
            return false;
        m_p += length;
        return true;
    }
    int digits()
    {
        int count = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9') {
            ++m_p;
            ++count;
        }
        return count;
    }
    bool number()
    {
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p >= m_end || *m_p < '0' || *m_p > '9')
            return false;
        // A leading zero stands alone: of 012 only the 0 is taken, and the caller then meets a 1
        // where it needs a comma, a closing bracket or the end.
        if (*m_p == '0')
            ++m_p;
        else
            digits();
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (digits() == 0)
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                return false;
        }
        return true;
    }
    bool hex4(unsigned *code)
    {
        if (m_end - m_p < 4)
            return false;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_p[i];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= unsigned(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= unsigned(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= unsigned(c - 'A' + 10);
            else
                return false;
        }
        m_p += 4;
        *code = value;
        return true;
    }
    // m_p at a backslash.
    bool escape(std::string *out)
    {
        if (m_end - m_p < 2)
            return false;
        const char letter = m_p[1];
        m_p += 2;
        char plain = 0;
        switch (letter) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            unsigned code = 0;
            if (!hex4(&code))
                return false;
            if (code >= 0xD800 && code <= 0xDBFF) {
                unsigned low = 0;
                if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                    return false;
                m_p += 2;
                if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF)
                    return false;
                code = 0x10000 + (((code - 0xD800) << 10) | (low - 0xDC00));
            }
            if (out)
                appendUtf8(out, code);
            return true;
        }
        default:
            return false;
        }
        if (out)
            out->push_back(plain);
        return true;
    }
    static void appendUtf8(std::string *out, unsigned code)
    {
        // Each continuation byte carries six bits: 0xE9 becomes C3 A9, 0x20AC becomes E2 82 AC.
        // Code 0 goes out as one zero byte, which std::string holds like any other.
        if (code < 0x80) {
            out->push_back(char(code));
        } else if (code < 0x800) {
            out->push_back(char(0xC0 | (code >> 6)));
            out->push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out->push_back(char(0xE0 | (code >> 12)));
            out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(char(0x80 | (code & 0x3F)));
        } else {
            out->push_back(char(0xF0 | (code >> 18)));
            out->push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(char(0x80 | (code & 0x3F)));
        }
    }

    const char *m_p;
    const char *m_end;
};

// ---------------------------------------------------------------- Writer

Writer::Writer(QIODevice &device) : m_device(device)
{
    m_buffer.reserve(kWriteBuffer + 64);
    // With the version written first, each table can begin with a comma. The lengths given to put
    // must match their literals, 18 bytes here.
    put("{\n    \"version\": 2", 18);
}

// Does not flush: text still in the buffer is lost unless finish() was called.
Writer::~Writer() = default;

void Writer::put(const char *bytes, size_t length)
{
    m_buffer.append(bytes, length);
    if (m_buffer.size() >= kWriteBuffer)
        flush();
}

void Writer::flush()
{
    // After a failed or short write the device gets nothing more, but the buffer is still emptied,
    // so memory stays bounded until finish() reports the failure.
    if (!m_failed && !m_buffer.empty()
        && m_device.write(m_buffer.data(), qint64(m_buffer.size())) != qint64(m_buffer.size()))
        m_failed = true;
    m_buffer.clear();
}

void Writer::putString(const char *text, size_t length)
{
    m_buffer.push_back('"');
    const char *end = text + length;
    while (text < end) {
        const char *run = text;
        while (text < end && !needsEscape(static_cast<unsigned char>(*text)))
            ++text;
        m_buffer.append(run, size_t(text - run));
        if (m_buffer.size() >= kWriteBuffer)
            flush();
        if (text == end)
            break;
        const auto c = static_cast<unsigned char>(*text++);
        char escaped[6] = {'\\', 0, 0, 0, 0, 0};
        size_t size = 2;
        switch (c) {
        case '"': escaped[1] = '"'; break;
        case '\\': escaped[1] = '\\'; break;
        case '\b': escaped[1] = 'b'; break;
        case '\t': escaped[1] = 't'; break;
        case '\n': escaped[1] = 'n'; break;
        case '\f': escaped[1] = 'f'; break;
        case '\r': escaped[1] = 'r'; break;
        default:
            escaped[1] = 'u';
            escaped[2] = '0';
            escaped[3] = '0';
            escaped[4] = kHex[c >> 4];
            escaped[5] = kHex[c & 15];
            size = 6;
        }
        m_buffer.append(escaped, size);
    }
    m_buffer.push_back('"');
    if (m_buffer.size() >= kWriteBuffer)
        flush();
}

void Writer::beginTable(const char *name)
{
    put(",\n    ", 6);
    putString(name, strlen(name));
    put(": {", 3);
    m_firstField = true;
}

void Writer::field(const char *name, size_t nameLength, const char *value, size_t valueLength)
{
    // Without the comma the line break and eight blanks make 9 bytes, with it 10.
    put(m_firstField ? "\n        " : ",\n        ", m_firstField ? 9 : 10);
    m_firstField = false;
    putString(name, nameLength);
    put(": ", 2);
    putString(value, valueLength);
}

void Writer::endTable()
{
    // Still set when no field was written; the table then closes as {} on one line.
    if (m_firstField)
        put("}", 1);
    else
        put("\n    }", 6);
}

bool Writer::finish()
{
    put("\n}", 2);
    flush();
    // Read after the last flush, so an error in the final chunk is reported too.
    return !m_failed;
}

// ---------------------------------------------------------------- Reader

Reader::~Reader()
{
    if (m_data)
        munmap(const_cast<char *>(m_data), m_size);
}

void Reader::release(size_t upTo) const
{
    // Rounded down to a page start: madvise needs an aligned address, and the walk may still be
    // reading the page that holds upTo. The mapping is read-only, so a page given back is simply
    // read from the file again when touched.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    upTo -= upTo % page;
    // Waiting for a full step spares a system call per field. A position behind the mark is
    // ignored, so a walk over an earlier table gives nothing back.
    if (upTo <= m_released || upTo - m_released < kReleaseStep)
        return;
    madvise(const_cast<char *>(m_data) + m_released, upTo - m_released, MADV_DONTNEED);
    m_released = upTo;
}

Reader::Status Reader::open(const QString &path)
{
    // Stays so until the last check has passed, which lets each early return report a text that
    // cannot be used, even after some members were recorded.
    m_status = NotParsed;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return m_status;
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        return m_status;
    }
    m_size = size_t(info.st_size);
    // The mapping outlives the descriptor, which can be closed at once.
    void *mapped = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        m_size = 0;
        return m_status;
    }
    m_data = static_cast<const char *>(mapped);
    madvise(mapped, m_size, MADV_SEQUENTIAL);

    Cursor cursor(m_data, m_data + m_size);
    bool object = false;
    bool versionTwo = false;
    if (cursor.peek() == '{') {
        object = true;
        cursor.take('{');
        if (!cursor.take('}')) {
            for (;;) {
                cursor.skipSpace();
                std::string name;
                if (!cursor.string(&name) || !cursor.take(':'))
                    return m_status;
                Member member;
                member.name = QByteArray(name.data(), int(name.size()));
                cursor.skipSpace();
                // Taken after the blanks, as end is taken right after the value, so the slice
                // holds the value's text alone.
                member.begin = size_t(cursor.position() - m_data);
                if (!scanMember(cursor, &member))
                    return m_status;
                member.end = size_t(cursor.position() - m_data);
                if (member.name == "version") {
                    // The number 2, however it is written (2, 2.0, 2e0).
                    const std::string text(m_data + member.begin, member.end - member.begin);
                    // strtod needs a terminated text, hence the copy. The type is tested as well,
                    // so the string "2" does not count; of several version members the last
                    // decides.
                    versionTwo = member.type == Number && strtod(text.c_str(), nullptr) == 2.0;
                }
                m_members.push_back(member);
                release(member.end);
                if (cursor.take(','))
                    continue;
                if (!cursor.take('}'))
                    return m_status;
                break;
            }
        }
    } else {
        // Another kind of root is still walked to its end, so that valid JSON such as [1] is a
        // VersionMismatch and not NotParsed.
        int type = 0;
        if (!cursor.value(0, &type))
            return m_status;
    }
    cursor.skipSpace();
    if (!cursor.atEnd())
        return m_status;
    // The check has touched the whole file. Its pages are dropped and the mark goes back to 0, so
    // that forEachField can give pages back from the start again.
    madvise(mapped, m_size, MADV_DONTNEED);
    m_released = 0;
    m_status = object && versionTwo ? Ok : VersionMismatch;
    return m_status;
}

// A table is walked member by member, giving pages back as it goes: one
// table may be most of the file.
bool Reader::scanMember(Cursor &cursor, Member *member) const
{
    // A member sits inside the root, hence depth 1; a field's value sits inside the table as well,
    // hence 2 below.
    if (cursor.peek() != '{')
        return cursor.value(1, &member->type, &member->count);
    member->type = Object;
    cursor.take('{');
    if (cursor.take('}'))
        return true;
    for (;;) {
        cursor.skipSpace();
        int type = 0;
        if (!cursor.string(nullptr) || !cursor.take(':') || !cursor.value(2, &type))
            return false;
        ++member->count;
        release(size_t(cursor.position() - m_data));
        if (cursor.take(','))
            continue;
        return cursor.take('}');
    }
}

const Reader::Member *Reader::member(const char *name) const
{
    for (auto it = m_members.crbegin(); it != m_members.crend(); ++it) {
        if (it->name == name)
            return &*it;
    }
    return nullptr;
}

bool Reader::forEachField(const Member &table, const FieldFn &fields) const
{
    if (table.type != Object || !m_data)
        return false;
    Cursor cursor(m_data + table.begin, m_data + table.end);
    cursor.take('{');
    if (cursor.take('}'))
        return true;
    // Both strings are reused for the next field, so a callback must copy what it wants to keep.
    std::string name;
    std::string value;
    for (;;) {
        cursor.skipSpace();
        if (!cursor.string(&name) || !cursor.take(':'))
            return false;
        // peek also steps over the blanks after the colon, at which string() would fail.
        const bool isString = cursor.peek() == '"';
        int type = 0;
        if (isString ? !cursor.string(&value) : !cursor.value(2, &type))
            return false;
        if (!fields(name, isString ? &value : nullptr))
            return false;
        release(size_t(cursor.position() - m_data));
        if (cursor.take(','))
            continue;
        return cursor.take('}');
    }
}

bool Reader::decodeString(const char *text, size_t length, std::string *out)
{
    Cursor cursor(text, text + length);
    cursor.skipSpace();
    if (!cursor.string(out))
        return false;
    cursor.skipSpace();
    // Text after the string makes the result false although out is already filled: "a" x leaves a
    // in out.
    return cursor.atEnd();
}

} // namespace BackupFile
