// The update check against the stand-in update service (tools/demo_update_service).
#include "CheckUpdata.h"
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "Startup.h"
#include "qz_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

namespace {

// The stand-in service as a child process; reads what it printed.
class UpdateService
{
public:
    // Runs even when a failed QVERIFY leaves the test early, as the service is a local there.
    // Waiting after the kill lets the child end before its QProcess is destroyed.
    ~UpdateService()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // The environment variable wins; without it the tree is taken to start two levels above the
    // test's own folder.
    static QString program()
    {
        const QString binary = qEnvironmentVariable(
            "ORVANE_BINARY_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/../.."));
        return binary + QStringLiteral("/tools/demo_update_service");
    }

    // Returns only once the service has printed its port, so url() is usable after a true result
    // and not before.
    bool start(const QString &answer, const QString &info)
    {
        m_process.start(program(), { QStringLiteral("--answer"), answer, QStringLiteral("--info"), info });
        if (!m_process.waitForStarted(10000))
            return false;
        // A line counts only with its newline, so a port printed in two pieces is not read half.
        // Each wait for more output has its own ten seconds.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("port "))
            return false;
        // "port 40123" gives 40123. toUShort() returns 0 for text that is no number or exceeds
        // 65535, and the next line turns that into a failure.
        m_port = line.mid(5).toUShort();
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/checkupdate.php").arg(m_port); }

    // Every line printed so far.
    QList<QByteArray> lines()
    {
        // Gives output still on its way 100 ms to arrive. The buffer keeps what earlier calls
        // read, so each call returns the earlier lines again; the port line is not among them,
        // because start() has consumed it.
        m_process.waitForReadyRead(100);
        m_buffer += m_process.readAll();
        QList<QByteArray> result = m_buffer.split('\n');
        // The newline at the end leaves an empty last piece: "request x\n" splits into "request x"
        // and "", which would spoil the counts the tests compare.
        result.removeAll(QByteArray());
        return result;
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    quint16 m_port = 0;
};

// Runs the application's event loop until the check has deleted itself
// (42) or the application was told to exit (its code).
int runCheck(QPointer<CheckUpdata> check)
{
    // A check that is already gone can no longer emit destroyed(), and the loop below would run
    // until the guard ends it.
    if (!check)
        return 42;
    // Ends a check that hangs after 30 seconds with 99, a code no test expects. Being local, the
    // timer cannot fire into a later test.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(30000);
    QObject::connect(check.data(), &QObject::destroyed, [] { QCoreApplication::exit(42); });
    return QCoreApplication::exec();
}

// Expected word for word both for an unreadable answer and for a service that cannot be reached.
const QString kFailure = QStringLiteral("检查更新失败，请先检查网络设置！");

} // namespace

// Each check runs in this process, while the service it asks is a child process or, for the
// failure case, absent. ORVANE_UPDATE_URL connects the two, and runCheck() turns the way a check
// ends into a number that can be compared.
class TestCheckUpdata : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setOrvaneIdentity();
        // A failure here stops the whole test with the path in the message, instead of every row
        // failing to start the service.
        QVERIFY2(QFileInfo(UpdateService::program()).isExecutable(), qPrintable(UpdateService::program()));
    }

    void init() { MessageBox::reset(); }

    // Runs after failed rows too, so the next one does not inherit the port of a service that has
    // ended.
    void cleanup() { qunsetenv("ORVANE_UPDATE_URL"); }

    void answers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("expectShown");
        QTest::addColumn<int>("expectIcon");
        QTest::addColumn<QString>("expectText");
        QTest::addColumn<int>("expectExit"); // 42: still running

        const QString info = QStringLiteral("新版本 1.0.15 已发布");
        QTest::newRow("update YES, force no") << "yes" << 1 << int(QMessageBox::Information) << info << 42;
        // The forced update is the one row where the application is told to exit, with code 0,
        // instead of the check just deleting itself.
        QTest::newRow("update yes, force Yes") << "yes-force" << 1 << int(QMessageBox::Warning) << info << 0;
        // Icon and text are only fillers here, as answers() compares them only when a box is
        // expected.
        QTest::newRow("update No") << "no" << 0 << int(QMessageBox::NoIcon) << QString() << 42;
        QTest::newRow("garbage") << "garbage" << 1 << int(QMessageBox::Critical) << kFailure << 42;
    }

    void answers()
    {
        QFETCH(QString, answer);
        QFETCH(int, expectShown);
        QFETCH(int, expectIcon);
        QFETCH(QString, expectText);
        QFETCH(int, expectExit);

        UpdateService service;
        QVERIFY(service.start(answer, QStringLiteral("新版本 1.0.15 已发布")));
        // updateUrl() reads this variable, so it is set before the check is created.
        qputenv("ORVANE_UPDATE_URL", service.url().toUtf8());
        QPointer<CheckUpdata> check = new CheckUpdata(nullptr);
        QCOMPARE(MessageBox::shownCount(), 0); // nothing before the answer

        QCOMPARE(runCheck(check), expectExit);
        // With a forced update the loop can end before the check is deleted; this keeps handling
        // events until the pointer clears.
        QTRY_VERIFY(check.isNull());
        QCOMPARE(MessageBox::shownCount(), expectShown);
        if (expectShown) {
            QCOMPARE(int(MessageBox::lastIcon()), expectIcon);
            QCOMPARE(MessageBox::lastText(), expectText);
        }

        // What the service received.
        const QList<QByteArray> lines = service.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("request "));
        // Drops the eight characters of "request ".
        const QByteArray body = lines.first().mid(8);
        // Decoding skips characters outside the alphabet without an error, so only encoding again
        // and comparing reveals them.
        QCOMPARE(QByteArray::fromBase64(body).toBase64(), body); // standard alphabet with padding
        const QByteArray json = QByteArray::fromBase64(body);
        const QJsonObject request = QJsonDocument::fromJson(json).object();
        // keys() returns sorted names, so the expected list is alphabetical; a member too many
        // fails as well as a missing one.
        QCOMPARE(request.keys(),
            (QStringList { QStringLiteral("boottime"), QStringLiteral("domain"), QStringLiteral("machineHostName"),
                QStringLiteral("machineUniqueId"), QStringLiteral("organization"), QStringLiteral("os"),
                QStringLiteral("product"), QStringLiteral("version") }));
        QCOMPARE(request.value(QStringLiteral("organization")).toString(), QStringLiteral("vemq"));
        QCOMPARE(request.value(QStringLiteral("domain")).toString(), QStringLiteral(ORVANE_ORGANIZATION_DOMAIN));
        QCOMPARE(request.value(QStringLiteral("product")).toString(), QStringLiteral("Orvane"));
        QCOMPARE(request.value(QStringLiteral("version")).toString(), QStringLiteral("1.0.14"));
        QCOMPARE(request.value(QStringLiteral("os")).toString(), QSysInfo::prettyProductName());
        QCOMPARE(request.value(QStringLiteral("machineHostName")).toString(), QSysInfo::machineHostName());
        QCOMPARE(request.value(QStringLiteral("machineUniqueId")).toString(),
            QString::fromLatin1(QSysInfo::machineUniqueId()));
        QVERIFY(request.value(QStringLiteral("boottime")).isDouble());
        const qint64 bootTime = qint64(request.value(QStringLiteral("boottime")).toDouble());
        // The boot time is determined twice, once for the request and once here, so two seconds of
        // difference are allowed.
        QVERIFY2(qAbs(bootTime - qint64(qz_machine_boot_time())) <= 2, qPrintable(QString::number(bootTime)));
        // Catches what the comparison above lets through: if both sides were 0, they would agree.
        QVERIFY(bootTime > 946684800); // after 2000-01-01
        // Indented form: members in name order, four blanks deep.
        QVERIFY2(json.startsWith("{\n    \"boottime\": "), json.constData());
        QVERIFY(json.indexOf("\"domain\"") < json.indexOf("\"version\""));
        QVERIFY(json.contains("\n    \"version\": \"1.0.14\"\n}"));
    }

    void unreachable()
    {
        // No service is started for this port, so the request is expected to fail to connect.
        const quint16 port = RedisServer::freePort();
        qputenv("ORVANE_UPDATE_URL", QStringLiteral("http://127.0.0.1:%1/checkupdate.php").arg(port).toUtf8());
        QPointer<CheckUpdata> check = new CheckUpdata(nullptr);
        QCOMPARE(runCheck(check), 42);
        QTRY_VERIFY(check.isNull());
        QCOMPARE(MessageBox::shownTexts(), QStringList { kFailure });
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Critical);
    }

    // Without an update URL there is no check at all.
    void disabled()
    {
        // Set but empty is not the same as unset: empty switches the check off, unset falls back
        // to the built-in address.
        qputenv("ORVANE_UPDATE_URL", QByteArray());
        QCOMPARE(CheckUpdata::updateUrl(), QUrl());
        QPointer<CheckUpdata> check = new CheckUpdata(nullptr);
        QTRY_VERIFY(check.isNull());
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void urlFromEnvironment()
    {
        qputenv("ORVANE_UPDATE_URL", "http://updates.example:8080/checkupdate.php");
        QCOMPARE(CheckUpdata::updateUrl(), QUrl(QStringLiteral("http://updates.example:8080/checkupdate.php")));
        qunsetenv("ORVANE_UPDATE_URL");
        QCOMPARE(CheckUpdata::updateUrl(), QUrl(QStringLiteral(ORVANE_UPDATE_URL)));
    }

    // The stand-in service turns away what is not a Base64 JSON object.
    void serviceRejectsGarbage()
    {
        UpdateService service;
        QVERIFY(service.start(QStringLiteral("yes"), QStringLiteral("x")));
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.post(QNetworkRequest(QUrl(service.url())), QByteArray("not json at all"));
        // The reply can finish only when events are handled, so a spy created after post() still
        // sees the signal.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
        QCOMPARE(reply->readAll(), QByteArray());
        reply->deleteLater();
        const QList<QByteArray> lines = service.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("invalid "));
    }
};

ORVANE_TEST_MAIN(TestCheckUpdata)
#include "tst_CheckUpdata.moc"
