// One field of one Redis hash: the only way a page reads and writes a stored
// value.
//
//   StoredField field(key, nameBytes);
//   if (field.read(StoredField::Object) == StoredField::Loaded)
//       show(field.takeValue());
//   ...
//   switch (field.write(newText)) {
//   case StoredField::Stored:  ...            // the server holds newText
//   case StoredField::Changed: ...            // someone else wrote first; currentBytes() holds it
//   case StoredField::Failed:  ...            // cause() says why
//   }
//
// A write is one compare-and-set on the server: the field is set only while
// it still holds the bytes this object last read or wrote, so a write never
// reverts another client's change, and a change to another field of the same
// hash never gets in its way. Field names are bytes and are sent as such.
#ifndef ORVANE_EDITORS_STOREDFIELD_H
#define ORVANE_EDITORS_STOREDFIELD_H

#include "qz_json.h"

#include <QByteArray>
#include <QString>

class StoredField
{
public:
    // What a read found.
    enum State {
        Unread,       // not read yet
        Loaded,       // JSON of the kind asked for (or any text, for Text)
        Missing,      // the field does not exist
        NotJson,      // text that is not JSON
        Unreadable,   // JSON this program cannot read (a number beyond the double range, nesting too deep)
        OtherKind,    // JSON of another kind than asked for
        Unreachable,  // no reply, an error reply, or the key is not a hash
    };
    // What a page can show.
    enum Kind { Text, AnyJson, Object, Array };
    enum WriteResult { Stored, Changed, Failed };

    StoredField() = default;
    StoredField(const QByteArray &key, const QByteArray &name);
    ~StoredField();
    StoredField(const StoredField &) = delete;
    StoredField &operator=(const StoredField &) = delete;

    // Points this object at another field; forgets what was read.
    void reset(const QByteArray &key, const QByteArray &name);

    const QByteArray &key() const { return m_key; }
    const QByteArray &name() const { return m_name; }
    bool isBound() const { return !m_key.isEmpty() && !m_name.isEmpty(); }

    // Reads the field now and tells what it holds. For Loaded with a JSON
    // kind the parsed value is kept for takeValue().
    State read(Kind kind = Object);
    State state() const { return m_state; }
    // The parsed value of the last Loaded read; the caller frees it. nullptr
    // when there is none (or it was taken).
    qz_json_value *takeValue();

    // What the field held at the last read or successful write, byte for
    // byte; null when it did not exist. Writes compare against this.
    const QByteArray &bytes() const { return m_bytes; }
    bool exists() const { return !m_bytes.isNull(); }

    // Sets the field to text while it still holds bytes(). trace, when not
    // empty, is what the Redis log shows instead of the command (for masked
    // values). On Stored, bytes() becomes text.
    WriteResult write(const QByteArray &text, const QByteArray &trace = QByteArray());
    // Deletes the field while it still holds bytes().
    WriteResult remove();

    // After Changed: what the field holds now (null when it was deleted).
    const QByteArray &currentBytes() const { return m_current; }
    // Takes what the field holds now as the base of the next write: the user
    // has seen it and chose to write over it.
    void adoptCurrent() { m_bytes = m_current; }

    // Why the last read or write failed (Unreachable, Failed); the server's
    // error text when it gave one.
    QString cause() const { return m_cause; }

    // One line for a page that cannot show the field as read: why, in the
    // user's words; empty for Loaded.
    QString problem() const;
    // "Failed to write redis cause:<cause>" (or without a cause).
    QString writeFailure() const;
    // The field's name as the user sees it: undecodable bytes as \xHH.
    QString displayName() const;

    // Whether text is JSON by the grammar alone (any number, any depth),
    // with this program's 64-bit integers ("L" and decimal digits).
    static bool isJsonText(const QByteArray &text);

private:
    void clearValue();
    WriteResult compareAndSet(const char *op, const QByteArray &text, const QByteArray &trace);

    QByteArray m_key;
    QByteArray m_name;
    State m_state = Unread;
    Kind m_kind = Object;
    QByteArray m_bytes;
    QByteArray m_current;
    qz_json_value *m_value = nullptr;
    QString m_cause;
};

#endif
