// The demo prompt loader against a real redis-server: prompts rendered by
// espeak-ng and sox land in both audio hashes of every host's domain, with
// the folders on their paths, in the stored 8 kHz form.
#include "RedisServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs the demo_audio program as a separate process against a private Redis server and judges it
// by exit code, printed output and what it leaves in Redis. Qt Test calls initTestCase() once,
// then init() before every test function and every data row, so each run starts from the same
// three hosts. The tests hand prompt text to runTool(), which passes it on as a file, and then
// query the server through m_server.cli(). The server, the temporary directory and the tool path
// are shared by all tests.
class TestDemoAudio : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loadsPrompts();
    void refuses_data();
    void refuses();

private:
    int runTool(const QByteArray &prompts, QString *output = nullptr);

    RedisServer m_server;
    QTemporaryDir m_dir;
    QString m_tool;
};

void TestDemoAudio::initTestCase()
{
    REDIS_START(m_server);
    QVERIFY(m_dir.isValid());
    m_tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_audio");
    // A failure here makes Qt Test skip the remaining tests, so a missing binary is reported once,
    // with its path, and not as a failed run in every test.
    QVERIFY2(QFile::exists(m_tool), qPrintable(m_tool + QStringLiteral(" is missing (build the demo_audio target)")));
}

void TestDemoAudio::init()
{
    // Without the flush, hashes stored by loadsPrompts() would still exist when refuses() checks
    // that nothing was written.
    m_server.cli({QStringLiteral("FLUSHALL")});
    m_server.cli({QStringLiteral("HSET"), QStringLiteral("cti_host"), QStringLiteral("A"),
                  QStringLiteral(R"({"Cti-Domain":"dom-a"})")});
    m_server.cli({QStringLiteral("HSET"), QStringLiteral("cti_host"), QStringLiteral("B"),
                  QStringLiteral(R"({"Cti-Domain":"dom-b"})")});
    // Host C has no Cti-Domain, so the tool has to pass over it: loadsPrompts() expects only dom-a
    // and dom-b in the output.
    m_server.cli({QStringLiteral("HSET"), QStringLiteral("cti_host"), QStringLiteral("C"), QStringLiteral("{}")});
}

// Returns the tool's exit code, or -1 when the list can't be written or the process doesn't start
// or finish within two minutes. Since refuses() expects exactly 1, such a failure can't pass for a
// refusal. The list file is overwritten on each call.
int TestDemoAudio::runTool(const QByteArray &prompts, QString *output)
{
    const QString list = m_dir.filePath(QStringLiteral("prompts.txt"));
    QFile file(list);
    if (!file.open(QIODevice::WriteOnly) || file.write(prompts) != prompts.size())
        return -1;
    // Closing flushes QFile's buffer; otherwise the tool could read an empty or partial list.
    file.close();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_tool, {QStringLiteral("--port"), QString::number(m_server.port()), list});
    if (!process.waitForFinished(120000))
        return -1;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitCode();
}

void TestDemoAudio::loadsPrompts()
{
    QString output;
    QCOMPARE(runTool("# comment\n\ngreet/en/hi.wav|speech|Hello and welcome.\nbeep.wav|tone|synth 0.5 sine 1000\n",
                     &output),
             0);
    QVERIFY2(output.contains(QStringLiteral("2 prompts for dom-a, dom-b")), qPrintable(output));

    for (const QString &domain : {QStringLiteral("dom-a"), QStringLiteral("dom-b")}) {
        const QString info = QStringLiteral("cti_audiofile_info@") + domain;
        const QString data = QStringLiteral("cti_audiofile_data@") + domain;
        QStringList fields = m_server.cli({QStringLiteral("HKEYS"), info}).split(QLatin1Char('\n'));
        // HKEYS returns fields in no defined order, so they are sorted before the comparison.
        fields.sort();
        QCOMPARE(fields, (QStringList{QStringLiteral("beep.wav"), QStringLiteral("greet"), QStringLiteral("greet/en"),
                                      QStringLiteral("greet/en/hi.wav")}));
        const QJsonObject folder =
            QJsonDocument::fromJson(m_server.cli({QStringLiteral("HGET"), info, QStringLiteral("greet")}).toUtf8())
                .object();
        QCOMPARE(folder.value(QStringLiteral("type")).toString(), QStringLiteral("folder"));
        for (const QString &prompt : {QStringLiteral("beep.wav"), QStringLiteral("greet/en/hi.wav")}) {
            const QJsonObject entry =
                QJsonDocument::fromJson(m_server.cli({QStringLiteral("HGET"), info, prompt}).toUtf8()).object();
            QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("file"));
            // HSTRLEN counts the stored bytes on the server, so binary audio never has to pass
            // through the client's text output. The info entry keeps the same count as a JSON
            // string, hence the comparison as text.
            const int size = m_server.cli({QStringLiteral("HSTRLEN"), data, prompt}).toInt();
            QCOMPARE(entry.value(QStringLiteral("filesize")).toString(), QString::number(size));
            // An odd size would mean a cut 16-bit sample.
            QVERIFY2(size > 1000 && size % 2 == 0, qPrintable(prompt + QLatin1Char(' ') + QString::number(size)));
        }
        // Half a second at 8 kHz, 2 bytes a sample: at most 8000 bytes, little trimmed off a steady tone.
        const int beep = m_server.cli({QStringLiteral("HSTRLEN"), data, QStringLiteral("beep.wav")}).toInt();
        QVERIFY2(beep > 7000 && beep <= 8000, qPrintable(QString::number(beep)));
    }
}

void TestDemoAudio::refuses_data()
{
    QTest::addColumn<QByteArray>("prompts");
    QTest::newRow("line without kind") << QByteArray("a.wav|hello\n");
    QTest::newRow("unknown kind") << QByteArray("a.wav|music|hello\n");
    QTest::newRow("bad synth arguments") << QByteArray("a.wav|tone|synth nonsense\n");
}

void TestDemoAudio::refuses()
{
    QFETCH(QByteArray, prompts);
    QCOMPARE(runTool(prompts), 1);
    // Redis drops empty hashes, so 0 means that not one field was stored for dom-a.
    QCOMPARE(m_server.cli({QStringLiteral("EXISTS"), QStringLiteral("cti_audiofile_info@dom-a")}), QStringLiteral("0"));
}

QTEST_GUILESS_MAIN(TestDemoAudio)
#include "tst_DemoAudio.moc"
