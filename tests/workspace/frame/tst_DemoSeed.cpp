// The demo data loader: what it stores in a real redis-server, exactly.
#include "OrvaneTestMain.h"
#include "RedisServer.h"

#include "qz_json.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Runs the demo_seed program on small JSON files and reads back what it left in a real Redis
// server. A test writes its files into a temporary directory with write(), passes the directory to
// seed(), checks the exit code, and then queries the server through hget() or cli(). All tests
// share one server, started in initTestCase() and emptied by init(), so no test may count on data
// from an earlier one. The last test loads the project's own demo directory in place of a
// temporary one.
class TestDemoSeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void storedValues_data();
    void storedValues();
    void keysAreReplaced();
    void templatesForEveryDomain();
    void failures_data();
    void failures();
    void shippedDemoData();

private:
    struct Run
    {
        // Stays -1 when the tool could not start, ran out of time or crashed, so it cannot be
        // mistaken for a real result.
        int exitCode = -1;
        QString output;
        QString errors;
    };
    Run seed(const QString &directory, const QStringList &extra = QStringList());
    static void write(const QString &path, const QByteArray &text);
    QString hget(const QString &key, const QString &field) const
    {
        return m_server.cli({ QStringLiteral("HGET"), key, field });
    }

    RedisServer m_server;
    QString m_tool;
};

// If a check in here fails, Qt Test skips the other tests, so a tool that was not built is
// reported once with a clear message.
void TestDemoSeed::initTestCase()
{
    REDIS_START(m_server);
    m_tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed");
    QVERIFY2(QFile::exists(m_tool), qPrintable(m_tool + QStringLiteral(" is missing (build the demo_seed target)")));
}

// Qt Test calls this before each test function and also before each data row. The storedValues
// rows all write the same key and field, so a leftover value could hide a failure.
void TestDemoSeed::init()
{
    m_server.cli({ QStringLiteral("FLUSHALL") });
}

TestDemoSeed::Run TestDemoSeed::seed(const QString &directory, const QStringList &extra)
{
    QProcess process;
    // The tool gets the port of the test's own server; the directory comes last, after the extra
    // options.
    QStringList args { QStringLiteral("--port"), QString::number(m_server.port()) };
    args << extra << directory;
    process.start(m_tool, args);
    Run run;
    // False means the tool did not start or was still running after 30 seconds. The QProcess
    // destructor then kills it if needed, and the caller sees -1 with empty texts.
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TestDemoSeed::write(const QString &path, const QByteArray &text)
{
    // Creates the parent directory first, which names such as "templates/Broken.json" need in a
    // fresh temporary directory.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The file is closed when this object goes out of scope, so its content is on disk before the
    // caller starts the tool.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), qint64(text.size()));
}

void TestDemoSeed::storedValues_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("stored");

    // Blanks between tokens go, but "b" stays before "a"; a writer that sorts members would fail
    // here.
    QTest::newRow("object compacted, order kept")
        << QByteArray("{ \"b\": 1,\n   \"a\" : [1, 2 ,{\"c\": null}] }") << "{\"b\":1,\"a\":[1,2,{\"c\":null}]}";
    // Numbers must be copied as text. Going through a double would lose the trailing zero of 1.50
    // and the last digits of the 20-digit value.
    QTest::newRow("number spelling kept") << QByteArray("{\"n\": 1.50, \"e\": 1E3, \"big\": 12345678901234567890}")
                                          << "{\"n\":1.50,\"e\":1E3,\"big\":12345678901234567890}";
    QTest::newRow("blanks inside strings kept")
        << QByteArray("{\"s\": \"a  b : , } ]\"}") << "{\"s\":\"a  b : , } ]\"}";
    QTest::newRow("escapes kept as written") << QByteArray("{\"q\": \"say \\\"hi\\\" \\\\ \\u00e9 \\/ \\n\"}")
                                             << "{\"q\":\"say \\\"hi\\\" \\\\ \\u00e9 \\/ \\n\"}";
    QTest::newRow("unicode kept") << QByteArray("{\"名\": \"排队\"}") << QStringLiteral("{\"名\":\"排队\"}");
    QTest::newRow("array compacted") << QByteArray("[ 1, \"x y\" ,true ]") << "[1,\"x y\",true]";
    QTest::newRow("empty object") << QByteArray("{ }") << "{}";
    QTest::newRow("string stored as its text") << QByteArray("\"plain text\"") << "plain text";
    QTest::newRow("string escapes decoded") << QByteArray("\"a\\\"b\\\\c\\u6392\\/\"") << QStringLiteral("a\"b\\c排/");
    // The decoded text is not compacted even if it looks like JSON, so the blank after the colon
    // stays.
    QTest::newRow("string holding JSON") << QByteArray("\"{\\\"k\\\": 1}\"") << "{\"k\": 1}";
    QTest::newRow("number") << QByteArray("-0.250") << "-0.250";
    QTest::newRow("boolean") << QByteArray("false") << "false";
    QTest::newRow("null") << QByteArray("null") << "null";
}

void TestDemoSeed::storedValues()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    // The value goes in as raw JSON text. The outer member name becomes the Redis key and the
    // inner one the hash field.
    write(dir.filePath(QStringLiteral("data.json")), "{\n  \"table@dom\": {\n    \"field\" :  " + value + "\n  }\n}\n");
    const Run run = seed(dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(hget(QStringLiteral("table@dom"), QStringLiteral("field")), stored);
}

void TestDemoSeed::keysAreReplaced()
{
    // Old content under two of the keys to be loaded. The "stale" entries must vanish, which shows
    // that a key is replaced as a whole and not merged field by field.
    m_server.cli({ QStringLiteral("HSET"), QStringLiteral("h"), QStringLiteral("stale"), QStringLiteral("1"),
        QStringLiteral("kept"), QStringLiteral("old") });
    m_server.cli({ QStringLiteral("RPUSH"), QStringLiteral("l"), QStringLiteral("stale") });
    // This key is not in the file and must survive, so the tool may not empty the database.
    m_server.cli({ QStringLiteral("SET"), QStringLiteral("untouched"), QStringLiteral("yes") });
    QTemporaryDir dir;
    // One key of each kind: an object becomes a hash, an array a list, and a string a plain string
    // value.
    write(dir.filePath(QStringLiteral("a.json")),
        "{\"h\": {\"kept\": \"new\", \"obj\": {\"x\": 1}},\n \"l\": [\"13900000001\", {\"params\": {\"number\": "
        "\"2\"}}, 3],\n"
        " \"s\": \"text value\"}");
    const Run run = seed(dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    // The exact order can be compared because Redis keeps insertion order in a small hash with
    // short values.
    QCOMPARE(
        m_server.cli({ QStringLiteral("HGETALL"), QStringLiteral("h") }), QStringLiteral("kept\nnew\nobj\n{\"x\":1}"));
    QCOMPARE(m_server.cli({ QStringLiteral("LRANGE"), QStringLiteral("l"), QStringLiteral("0"), QStringLiteral("-1") }),
        QStringLiteral("13900000001\n{\"params\":{\"number\":\"2\"}}\n3"));
    QCOMPARE(m_server.cli({ QStringLiteral("GET"), QStringLiteral("s") }), QStringLiteral("text value"));
    QCOMPARE(m_server.cli({ QStringLiteral("GET"), QStringLiteral("untouched") }), QStringLiteral("yes"));
}

void TestDemoSeed::templatesForEveryDomain()
{
    QTemporaryDir dir;
    // Four hosts but two target domains: "again" repeats d1, and "none" has no Cti-Domain and adds
    // nothing.
    write(dir.filePath(QStringLiteral("hosts.json")),
        "{\"cti_host\": {\"one\": {\"Cti-Domain\": \"d1\"}, \"two\": {\"Cti-Domain\": \"d2\", \"Cti-Version\": \"1\"},"
        " \"none\": {\"Domain\": \"x\"}, \"again\": {\"Cti-Domain\": \"d1\"}}}");
    const QByteArray exten = "{\"name\":\"exten\",\"children\":[{\"name\":\"password\",\"display\":\"密码\","
                             "\"type\":\"string\",\"default\":\"a/b\"}]}";
    // Stored in the field "ExtenTemplate", the file name without ".json". The text is written
    // compact, so the line breaks checked below come from the tool.
    write(dir.filePath(QStringLiteral("templates/ExtenTemplate.json")), exten);
    write(dir.filePath(QStringLiteral("templates/AcdTemplate.json")), "{\"name\": \"acd\", \"children\": []}");
    const Run run = seed(dir.path());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    QCOMPARE(m_server.cli({ QStringLiteral("KEYS"), QStringLiteral("cti_template@*") }).split('\n').size(), 2);
    for (const QString &domain : { QStringLiteral("d1"), QStringLiteral("d2") }) {
        const QString key = QStringLiteral("cti_template@") + domain;
        // A hash of long values keeps no order.
        QStringList fields = m_server.cli({ QStringLiteral("HKEYS"), key }).split('\n');
        fields.sort();
        QCOMPARE(fields, (QStringList { QStringLiteral("AcdTemplate"), QStringLiteral("ExtenTemplate") }));
        const QString stored = hget(key, QStringLiteral("ExtenTemplate"));
        // Indented, one member a line, "/" unescaped, and the same document.
        QVERIFY2(stored.contains(QStringLiteral("\n")), qPrintable(stored));
        QVERIFY2(stored.contains(QStringLiteral("\"a/b\"")), qPrintable(stored));
        // The serializer below runs in the test process, which has its own setting; with slashes
        // escaped, "a/b" would not match the source text.
        qz_json_set_escape_slashes(0);
        qz_json_value *parsed = qz_json_parse_string(stored.toUtf8().constData());
        char *compact = qz_json_serialize_to_string(parsed);
        // Parsing and serializing again removes the indentation, so an equal result proves the
        // same members, order and values.
        QCOMPARE(QByteArray(compact), exten);
        qz_json_free_serialized_string(compact);
        qz_json_value_free(parsed);
    }
}

void TestDemoSeed::failures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Exit code 1 stands for bad input data and 2 for a wrong command line.
    QTest::newRow("invalid JSON") << QByteArray("{\"h\": {\"f\": }") << QStringList() << 1 << "is not a JSON object";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << QStringList() << 1 << "is not a JSON object";
    // The empty file text is a marker: failures() then sets up a broken template in place of
    // data.json.
    QTest::newRow("bad template") << QByteArray() << QStringList() << 1 << "is not valid JSON";
    // The data is a valid empty object, so the option alone causes the failure.
    QTest::newRow("unknown option") << QByteArray("{}") << QStringList { "--colour" } << 2 << "usage: demo_seed";
}

void TestDemoSeed::failures()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, extra);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    if (file.isEmpty()) {
        // A valid host with a domain, so that the broken template is the only thing wrong in the
        // directory.
        write(dir.filePath(QStringLiteral("hosts.json")), "{\"cti_host\": {\"a\": {\"Cti-Domain\": \"d\"}}}");
        write(dir.filePath(QStringLiteral("templates/Broken.json")), "{\"name\": ");
    } else {
        write(dir.filePath(QStringLiteral("data.json")), file);
    }
    const Run run = seed(dir.path(), extra);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
}

void TestDemoSeed::shippedDemoData()
{
    // ORVANE_SOURCE_DIR must be set by whoever runs the test; unset, it reads as empty and the
    // path becomes "/tools/demo".
    const QString demo = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo");
    const Run run = seed(demo);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));

    // Two usable hosts, one with a Cti-Version, each with its own domains.
    const QString fsMain = hget(QStringLiteral("cti_host"), QStringLiteral("fs-main"));
    const QString fsBranch = hget(QStringLiteral("cti_host"), QStringLiteral("fs-branch"));
    // Only the first three members are compared, so others may follow, but these must stay first
    // and in this order.
    QVERIFY(fsMain.startsWith(QStringLiteral("{\"Cti-Domain\":\"cc.demo.example\",\"Domain\":\"main.demo.example\","
                                             "\"Cti-Version\":\"2.4.1\"")));
    QCOMPARE(fsBranch,
        QStringLiteral("{\"Cti-Domain\":\"branch.demo.example\",\"Domain\":\"branch.demo.example\","
                       "\"Host-Name\":\"fs-branch\",\"Address\":\"10.20.0.12\",\"Engine\":\"switch "
                       "1.10.7\",\"Started\":\"2024-02-27 19:40:12\"}"));
    // fs-main has a version, so its key ends in the host name; fs-branch has none and uses its
    // domain. This is the rule of ConfigStore::hostKeyOf.
    QVERIFY(!hget(QStringLiteral("cti_assist@fs-main"), QStringLiteral("api")).isEmpty());
    QVERIFY(!hget(QStringLiteral("cti_assist@branch.demo.example"), QStringLiteral("api")).isEmpty());

    // Every template file is in both domains.
    const QStringList templates
        = QDir(demo + QStringLiteral("/templates")).entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    for (const QString &domain : { QStringLiteral("cc.demo.example"), QStringLiteral("branch.demo.example") }) {
        QStringList fields;
        for (const QString &file : templates)
            fields << QFileInfo(file).completeBaseName();
        fields.sort();
        // Empty parts are skipped so that a missing key gives an empty list and not one empty
        // name.
        QStringList stored = m_server.cli({ QStringLiteral("HKEYS"), QStringLiteral("cti_template@") + domain })
                                 .split('\n', Qt::SkipEmptyParts);
        stored.sort();
        // Both lists are sorted the same way, since HKEYS promises no order. Equality also catches
        // a stored template that has no file.
        QCOMPARE(stored, fields);
    }
}

ORVANE_TEST_MAIN(TestDemoSeed)
#include "tst_DemoSeed.moc"
