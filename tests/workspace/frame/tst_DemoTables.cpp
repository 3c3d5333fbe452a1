// The demo records of the entity pages: loaded by the demo data loader into a
// real redis-server, every page has records in each demo host, shaped by the
// demo templates; keys named in several files are merged.
#include "OrvaneTestMain.h"
#include "RedisServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The dotted attribute paths of a template.
void templatePaths(const QJsonObject &node, const QString &prefix, QSet<QString> &out)
{
    // A node without "children" gives an empty array, so the recursion ends at the leaves.
    for (const QJsonValue &child : node.value(QStringLiteral("children")).toArray()) {
        const QJsonObject descriptor = child.toObject();
        const QString path = prefix + descriptor.value(QStringLiteral("name")).toString();
        // Inner nodes are stored as well as leaves: a node "a" with a child "b" gives both "a" and
        // "a.b".
        out.insert(path);
        templatePaths(descriptor, path + QLatin1Char('.'), out);
    }
}

// The dotted paths of the leaves of a record (nested objects are descended).
void recordPaths(const QJsonObject &record, const QString &prefix, QStringList &out)
{
    for (auto it = record.begin(); it != record.end(); ++it) {
        const QString path = prefix + it.key();
        // Arrays count as leaves, whatever they hold. An empty object adds no path at all.
        if (it.value().isObject())
            recordPaths(it.value().toObject(), path + QLatin1Char('.'), out);
        else
            out << path;
    }
}

}  // namespace

// The test functions share one server and the path of the loader, both prepared in initTestCase().
// Each of them reloads the data through seed() and reads it back with hget() and hkeys(), so none
// depends on what another left behind.
class TestDemoTables : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keysMergedAcrossFiles();
    void everyPageHasRecords_data();
    void everyPageHasRecords();
    void pageSpecials();

private:
    bool seed(const QString &directory);
    QString hget(const QString &key, const QString &field) const { return m_server.cli({"HGET", key, field}); }
    QStringList hkeys(const QString &key) const
    {
        // Skipping empty parts turns an empty reply into an empty list; otherwise it would hold
        // one empty name and pass for a record.
        return m_server.cli({"HKEYS", key}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    RedisServer m_server;
    QString m_tool;
};

void TestDemoTables::initTestCase()
{
    REDIS_START(m_server);
    // With the variable unset the path starts at /tools, and the check below reports it.
    m_tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed");
    QVERIFY2(QFile::exists(m_tool), qPrintable(m_tool + QStringLiteral(" is missing (build the demo_seed target)")));
}

bool TestDemoTables::seed(const QString &directory)
{
    // Starting from an empty server keeps the records of an earlier test or data row from
    // satisfying the checks of this one.
    m_server.cli({"FLUSHALL"});
    QProcess process;
    process.start(m_tool, {QStringLiteral("--port"), QString::number(m_server.port()), directory});
    // False also when the tool cannot be started or takes longer than 30 seconds. The exit code
    // means something only after a normal exit, so the status is tested first.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestDemoTables::keysMergedAcrossFiles()
{
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile file(dir.filePath(name));
        // A failure here leaves only the lambda, not the test function. The file is flushed and
        // closed when the lambda returns, before seed() reads the directory.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    write("a.json", R"({"h": {"one": 1, "both": "from a"}, "l": ["x"]})");
    write("b.json", R"({"h": {"two": 2, "both": "from b"}, "l": ["y"]})");
    m_server.cli({"HSET", "h", "stale", "1"});
    QVERIFY(seed(dir.path()));
    // The order is part of the check: "both" keeps the place a.json gave it but takes the value of
    // b.json, and "two" comes last. Redis returns a hash this small in insertion order.
    QCOMPARE(m_server.cli({"HGETALL", "h"}), QStringLiteral("one\n1\nboth\nfrom b\ntwo\n2"));
    // Lists are joined rather than replaced, with the elements of a.json first.
    QCOMPARE(m_server.cli({"LRANGE", "l", "0", "-1"}), QStringLiteral("x\ny"));
}

void TestDemoTables::everyPageHasRecords_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("suffix");  // empty: each demo CTI domain
    QTest::newRow("extensions") << "cti_exten" << "ExtenTemplate" << "";
    QTest::newRow("gateways") << "cti_gateway" << "GatewayTemplate" << "";
    QTest::newRow("SIP profiles") << "cti_sip_profile" << "SipTemplate" << "";
    QTest::newRow("lines") << "cti_line" << "LineTemplate" << "";
    QTest::newRow("line groups") << "cti_line_group" << "LineGroupTemplate" << "";
    QTest::newRow("ACD queues") << "cti_acd" << "AcdTemplate" << "";
    QTest::newRow("queue dialer, domains") << "cti_queue_dialer_task" << "QueueDialerTemplate" << "";
    // A fixed suffix names one key for both passes of the domain loop:
    // cti_queue_dialer_task@template is checked against the template of each domain in turn.
    QTest::newRow("queue dialer, templates") << "cti_queue_dialer_task" << "QueueDialerTemplate" << "template";
    QTest::newRow("queue dialer, host view") << "cti_queue_dialer_task" << "QueueDialerTemplate" << "fs-main";
    QTest::newRow("schedule dialer") << "cti_schedule_dialer_config" << "ScheduleDialerTemplate" << "";
    QTest::newRow("QC keyword groups") << "cti_rt_call_qc_keyword" << "QcTemplate" << "";
}

void TestDemoTables::everyPageHasRecords()
{
    QFETCH(QString, table);
    QFETCH(QString, templateName);
    QFETCH(QString, suffix);
    QVERIFY(seed(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo")));
    const QStringList domains{"cc.demo.example", "branch.demo.example"};
    for (const QString &domain : domains) {
        // Collected anew for each domain, as each has its own template. Text that is not a JSON
        // object leaves the set empty, which fails just below.
        QSet<QString> known;
        templatePaths(QJsonDocument::fromJson(hget("cti_template@" + domain, templateName).toUtf8()).object(),
                      QString(), known);
        QVERIFY(!known.isEmpty());
        const QString key = table + QLatin1Char('@') + (suffix.isEmpty() ? domain : suffix);
        const QStringList names = hkeys(key);
        QVERIFY2(!names.isEmpty(), qPrintable(key));
        for (const QString &name : names) {
            const QJsonDocument record = QJsonDocument::fromJson(hget(key, name).toUtf8());
            // Needed before the paths are collected: broken text would become an empty object,
            // with no path to object to.
            QVERIFY2(record.isObject(), qPrintable(key + ' ' + name));
            QStringList paths;
            recordPaths(record.object(), QString(), paths);
            for (const QString &path : paths) {
                // The old line-group layout ("line.1", "line.2") is there for the upgrade.
                if (table == QLatin1String("cti_line_group") && (path == "line.1" || path == "line.2"))
                    continue;
                // The comparison goes one way: a record may leave out attributes of the template,
                // but may not have one the template lacks.
                QVERIFY2(known.contains(path), qPrintable(key + ' ' + name + ": " + path));
            }
        }
    }
}

void TestDemoTables::pageSpecials()
{
    QVERIFY(seed(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo")));
    for (const QString &domain : {QStringLiteral("cc.demo.example"), QStringLiteral("branch.demo.example")}) {
        // Two SIP profiles, one line group of the old layout, a robot flow document.
        QCOMPARE(hkeys("cti_sip_profile@" + domain).size(), 2);
        // Counts the groups whose "line" object has both "1" and "2". A "line" that is missing or
        // is not an object reads as an empty object and adds 0.
        int legacy = 0;
        for (const QString &name : hkeys("cti_line_group@" + domain)) {
            const QJsonObject line =
                QJsonDocument::fromJson(hget("cti_line_group@" + domain, name).toUtf8()).object().value("line").toObject();
            legacy += line.contains("1") && line.contains("2") ? 1 : 0;
        }
        QCOMPARE(legacy, 1);
        const QStringList flows = hkeys("cti_robot_flow@" + domain);
        QVERIFY(!flows.isEmpty());
        for (const QString &name : flows) {
            const QString text = hget("cti_robot_flow@" + domain, name);
            // The document must be stored over several lines; JSON written compactly on one line
            // would fail here even though it parses.
            QVERIFY(text.contains(QLatin1Char('\n')));
            QVERIFY(QJsonDocument::fromJson(text.toUtf8()).object().value("flow").isObject());
        }
    }
    // The sample flow file is accepted by the flow import.
    QFile flow(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo/samples/flow.json"));
    // Read straight from the source tree: this sample does not pass through the server.
    QVERIFY(flow.open(QIODevice::ReadOnly));
    QVERIFY(QJsonDocument::fromJson(flow.readAll()).object().value("flow").isObject());
}

ORVANE_TEST_MAIN(TestDemoTables)
#include "tst_DemoTables.moc"
