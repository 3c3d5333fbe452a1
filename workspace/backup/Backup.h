// Whole configuration tables copied into a JSON backup document and back,
// and the phone-number attribution import. No widgets: the page, the tests,
// the fuzz harness and the benchmarks call these directly. Everything runs
// on the default Redis context.
#ifndef ORVANE_WORKSPACE_BACKUP_H
#define ORVANE_WORKSPACE_BACKUP_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

class QIODevice;
typedef struct qz_json_value qz_json_value;

namespace Backup {

struct Table {
    const char *name;
    bool base64;  // binary values, written to the file as Base64
    bool shared;  // a key of its own, not per domain: never deleted by an import
};

// A check box of the page and the tables it stands for.
struct Group {
    const char *checkBox;
    const char *text;
    int row;
    int column;
    QVector<Table> tables;
};

// The table groups in backup order: the order of the file's members and of an import.
const QVector<Group> &groups();

// The Redis key of a table for the CTI domain.
QByteArray tableKey(const Table &table, const QString &ctiDomain);

// A new document {"version": 2, <table>: {<field>: <text>, ...}, ...} of the
// checked groups (indexes into groups()), each table's members sorted by
// byte order. A table that cannot be read is left out and its warning text
// ("export <table> failed") appended to failures.
qz_json_value *exportTables(const QVector<int> &checked, const QString &ctiDomain, QStringList *failures);

enum class Check { Ok, NotParsed, VersionMismatch };
// Whether a parsed backup document (nullptr: not parsed) can be imported.
Check checkDocument(const qz_json_value *document);

// Writes the checked groups' tables of an accepted document into the domain,
// in backup order, deleting each non-shared table first when cleanFirst is
// set. A table member that is not an object writes nothing.
void importTables(const qz_json_value *document, const QVector<int> &checked, const QString &ctiDomain,
                  bool cleanFirst);

struct AttributionResult {
    int64_t entries = 0;  // lines with exactly two non-empty tab-separated parts
    int64_t replies = 0;  // replies read for their HSETs
};
// Reads "<prefix>\t<attribution>" lines until the end of input and stores
// each entry as a field of "cti_phoneattribution". The commands go out in
// pipelined batches while the file is read, so memory stays bounded; after
// the first batch that fails no more are sent.
AttributionResult importAttribution(QIODevice &input);

} // namespace Backup

#endif
