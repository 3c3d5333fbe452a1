// Whole configuration tables copied into a JSON backup file and back, and
// the phone-number attribution import. No widgets: the page, the tests and
// the benchmarks call these directly. Each takes the Redis context to work
// on, so that the page can run it on a thread with a connection of its own.
#ifndef ORVANE_WORKSPACE_BACKUP_H
#define ORVANE_WORKSPACE_BACKUP_H

#include "ProgressRunner.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

class QIODevice;
typedef struct qz_json_value qz_json_value;
typedef struct qz_redis_context qz_redis_context;

namespace BackupFile {
class Reader;
}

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

// Keys of our own that hold a table while it is being imported; nothing
// else uses this prefix.
extern const char kImportKeyPrefix[];

struct ExportResult {
    int tables = 0;          // tables written to the file
    int64_t fields = 0;      // their fields
    QStringList failures;    // "export <table> failed", one per table left out
    bool cancelled = false;
};
// Writes {"version": 2, <table>: {<field>: <text>, ...}, ...} of the checked
// groups (indexes into groups()) to out, each table's fields sorted by byte
// order; names and values are carried byte for byte (a zero byte as
// \u0000). A table that cannot be read is left out and named in failures.
// When cancelled, what was written to out is incomplete.
ExportResult exportTables(qz_redis_context *redis, const QVector<int> &checked, const QString &ctiDomain,
                          QIODevice &out, WorkProgress *progress = nullptr);

enum class Check { Ok, NotParsed, VersionMismatch };
// Whether a parsed backup document (nullptr: not parsed) can be imported.
Check checkDocument(const qz_json_value *document);

// What an import did to one table.
struct TableImport {
    enum Outcome {
        Replaced,   // the stored table now holds exactly the file's fields
        Deleted,    // not in the file, clean first: the stored table was deleted
        Merged,     // the file's fields written over the stored ones (failed ones listed)
        Absent,     // not in the file: nothing done
        Failed,     // not imported; a replacement left the stored table unchanged
        Cancelled,  // not imported: cancelled before its turn or before its swap
    };
    QByteArray table;
    QByteArray key;
    Outcome outcome = Absent;
    int64_t inFile = 0;            // members of the file's table
    int64_t written = 0;           // fields written
    QList<QByteArray> failed;      // fields the server refused or that were never sent
    QList<QByteArray> skipped;     // members that are not text (or, for audio data, not Base64)
    QString cause;                 // the server's answer or the reason, for a failure
};

struct ImportResult {
    QVector<TableImport> tables;
    bool cancelled = false;
    // True when every table got what the file holds for it.
    bool complete() const;
};

// Writes the checked groups' tables of an accepted file into the domain, in
// backup order. With cleanFirst each non-shared table is replaced as a whole:
// its fields go into a key of our own, which is renamed over the table in
// one step, so that a failure or a cancel leaves the stored table as it
// was. Otherwise (and always for the shared templates) the fields are
// written over the stored table and every refused field is listed.
ImportResult importTables(qz_redis_context *redis, const BackupFile::Reader &file, const QVector<int> &checked,
                          const QString &ctiDomain, bool cleanFirst, WorkProgress *progress = nullptr);

// Imported commands go out in pipelined batches of at most this many
// commands and about this many bytes.
constexpr int kBatchCommands = 1024;
constexpr int64_t kBatchBytes = 4 << 20;

struct AttributionResult {
    int64_t entries = 0;  // lines with exactly two non-empty tab-separated parts
    int64_t written = 0;  // entries the server stored
    int64_t refused = 0;  // entries the server answered with an error
    QString cause;        // the first error answer, or why sending stopped
    bool cancelled = false;
};
// Reads "<prefix>\t<attribution>" lines until the end of input and stores
// each entry as a field of "cti_phoneattribution". The commands go out in
// pipelined batches while the file is read, so memory stays bounded; after
// the first batch that cannot be sent no more are sent. progress counts
// bytes of input.
AttributionResult importAttribution(qz_redis_context *redis, QIODevice &input, WorkProgress *progress = nullptr);

} // namespace Backup

#endif
