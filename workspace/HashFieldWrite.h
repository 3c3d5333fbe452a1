// Writing one hash field only when it still holds what this client last read
// or wrote, so that a write never silently reverts another client's change.
#ifndef ORVANE_WORKSPACE_HASHFIELDWRITE_H
#define ORVANE_WORKSPACE_HASHFIELDWRITE_H

#include <QByteArray>
#include <QString>

namespace HashFieldWrite {

enum Result {
    Stored,    // the server confirmed the write
    Changed,   // the field no longer holds expected; nothing was written
    Failed,    // no reply, or the server refused; cause tells why
};

// Sets field of the hash key to text when the field holds expected (a null
// expected means: the field must not exist). One script run on the server,
// so no other client can write in between.
Result write(const QByteArray &key, const QByteArray &field, const QByteArray &expected, const QByteArray &text,
             QString *cause);

// The text of field of the hash key; null when the field does not exist.
// False (with cause) when nothing could be read.
bool read(const QByteArray &key, const QByteArray &field, QByteArray *text, QString *cause);

}  // namespace HashFieldWrite

#endif
