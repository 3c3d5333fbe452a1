// Where the configuration of a telephony host lives in Redis: the keys of the
// per-host tables, the host records of "cti_host", and the change notice that
// tells the server a record changed.
//
// Keys are built when they are used, from the identifiers the application
// object holds, so a host switch retargets every later read and write.
#ifndef ORVANE_WORKSPACE_CONFIGSTORE_H
#define ORVANE_WORKSPACE_CONFIGSTORE_H

#include "qz_json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ConfigStore {

// Longest change notice the server accepts, in bytes.
constexpr int MaxNoticeBytes = 1023;

// Suffix of the queue-dialer task templates shared by every host, and the
// notice target for them.
QString templateSuffix();
QString allTarget();

// The identifiers of the selected host, read from the application object
// (empty without one).
QString ctiDomain();
QString hostKey();

// table + "@" + suffix.
QString key(const QString &table, const QString &suffix);
// table + "@" + the current CTI domain.
QString domainKey(const QString &table);
// table + "@" + the current host key.
QString hostKeyKey(const QString &table);

// One usable member of "cti_host".
struct HostRecord
{
    QString name; // field name in "cti_host"
    QString domain; // "Domain", empty when absent
    QString ctiDomain; // "Cti-Domain"
    QString ctiVersion; // "Cti-Version", empty when absent
};

// The records of an HGETALL cti_host reply decoded as JSON, in reply order.
// A member is skipped unless its value is an object with a string
// "Cti-Domain". An object that is none gives an empty list.
QVector<HostRecord> decodeHosts(const qz_json_object *hosts);

// "Domain-name<Cti-Domain>", the text of the host list entry.
QString hostItemText(const HostRecord &host);

// The host key of a host: its name when it has a Cti-Version, else its CTI domain.
QString hostKeyOf(const QString &name, const QString &ctiDomain, const QString &ctiVersion);

// The compact notice {"type":"config_change","table":...,"key":...}, cut to
// MaxNoticeBytes without splitting a UTF-8 character.
QByteArray changeNotice(const QString &table, const QString &key);

// The longest prefix of text of at most maxBytes bytes that does not end in
// the middle of a UTF-8 character.
QByteArray cutUtf8(const QByteArray &text, int maxBytes);

} // namespace ConfigStore

#endif
