// The backup file's text, written and read as bytes: field names and values
// may hold any byte, zero bytes included (written as \u0000), and come back
// exactly. No Redis and no widgets.
//
// The text is the one the JSON printer writes: an object indented by four
// blanks, "/" unescaped, other bytes of 0x80 and above written as they are.
#ifndef ORVANE_WORKSPACE_BACKUPFILE_H
#define ORVANE_WORKSPACE_BACKUPFILE_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class QIODevice;

namespace BackupFile {

// Streams {"version": 2, "<table>": {"<field>": "<value>", ...}, ...} to a
// device through a buffer of its own.
class Writer
{
public:
    explicit Writer(QIODevice &device);
    ~Writer();
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void beginTable(const char *name);
    void field(const char *name, size_t nameLength, const char *value, size_t valueLength);
    void endTable();
    // Closes the document and hands the rest to the device; false when any
    // write to the device failed.
    bool finish();

private:
    void put(const char *bytes, size_t length);
    void putString(const char *text, size_t length);
    void flush();

    QIODevice &m_device;
    std::string m_buffer;
    bool m_failed = false;
    bool m_firstField = true;
};

// JSON types of a top-level member, as the JSON library numbers them.
enum MemberType { Null = 1, String = 2, Number = 3, Object = 4, Array = 5, Boolean = 6, Integer = 7 };

// A backup file mapped into memory and checked whole before anything is
// read from it. Pages already walked are given back as the walk goes on, so
// reading a file larger than memory keeps memory flat.
class Reader
{
public:
    enum Status { Ok, NotParsed, VersionMismatch };

    Reader() = default;
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Maps and checks the file: NotParsed when it cannot be read or is not
    // one JSON value, VersionMismatch when it is not an object whose
    // "version" is the number 2.
    Status open(const QString &path);
    Status status() const { return m_status; }

    struct Member {
        QByteArray name;
        int type = 0;
        size_t begin = 0;  // the value's text within the file
        size_t end = 0;
        qint64 count = 0;  // members of an object
    };
    // The last top-level member of that name, nullptr when absent.
    const Member *member(const char *name) const;

    // Walks the members of an object member in file order. value is nullptr
    // for a member that is not a string. fields returns false to stop the
    // walk; forEachField then returns false as well.
    using FieldFn = std::function<bool(const std::string &name, const std::string *value)>;
    bool forEachField(const Member &table, const FieldFn &fields) const;

    // Decodes one JSON text that is a single string, or returns false.
    static bool decodeString(const char *text, size_t length, std::string *out);

private:
    void release(size_t upTo) const;
    bool scanMember(class Cursor &cursor, Member *member) const;

    const char *m_data = nullptr;
    size_t m_size = 0;
    mutable size_t m_released = 0;
    Status m_status = NotParsed;
    std::vector<Member> m_members;
};

} // namespace BackupFile

#endif
