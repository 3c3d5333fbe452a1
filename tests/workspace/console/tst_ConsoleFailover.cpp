// The operations page logged in through Redis Sentinel, across a fail-over:
// the keep-alive moves the window's connection to the new master without a
// warning, a console command reaches the engine there, and the running log's
// subscriber follows and subscribes its channel again. Real servers: a
// master, its replica, three sentinels and the demo engine (which, as the
// server side does, is connected to the new master after the fail-over).
#include "DemoEngine.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "SentinelCluster.h"

#include "qz_memory.h"
#include "qz_redis.h"
#include "qz_redis_sentinel.h"

#include <QComboBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>

class TestConsoleFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void commandAndLogAcrossFailover();

private:
    template <typename T> T *widget(const char *name)
    {
        T *found = m_window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
    QString output() { return widget<QTextBrowser>("textBrowser_cli_result")->toPlainText(); }
    QString redisLog() { return widget<QTextBrowser>("textBrowser_redislog")->toPlainText(); }

    std::unique_ptr<SentinelCluster> m_cluster;
    qz_redis_sentinel *m_sentinel = nullptr;
    DemoEngine m_engine;
    QScopedPointer<OrvaneWidget> m_window;
};

void TestConsoleFailover::initTestCase()
{
    qz_memory_init();
    m_cluster.reset(new SentinelCluster);
    SENTINELS_START(*m_cluster);
    RedisServer &master = m_cluster->master();
    master.cli({ "HSET", "cti_host", "fs-a", R"({"Cti-Domain":"dom-a","Domain":"a","Cti-Version":"2"})" });
    char cause[256] = "";
    m_sentinel = qz_redis_sentinel_create(m_cluster->addresses().toUtf8().constData(),
        m_cluster->masterName().toUtf8().constData(), nullptr, 500, cause, sizeof cause);
    QVERIFY2(m_sentinel, cause);
    qz_redis_login login {};
    login.sentinel = m_sentinel;
    login.timeout_ms = 1000;
    qz_redis_set_default(qz_redis_create_login(&login));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    ENGINE_START(m_engine, master.port());
    MessageBox::reset();
    m_window.reset(new OrvaneWidget);
    QCOMPARE(OrvaneApplication::instance()->hostKey(), QStringLiteral("fs-a"));
}

void TestConsoleFailover::cleanupTestCase()
{
    m_window.reset();
    m_engine.stop();
    qz_redis_set_default(nullptr);
    qz_redis_sentinel_free(m_sentinel);
    m_cluster.reset();
    qz_memory_term();
}

void TestConsoleFailover::commandAndLogAcrossFailover()
{
    QComboBox *command = widget<QComboBox>("comboBox_cli_command");
    QPushButton *exec = widget<QPushButton>("pushButton_cli_exec");
    command->setEditText(QStringLiteral("reloadxml"));
    exec->click();
    QVERIFY2(output().endsWith(QStringLiteral("reloadxml\n+OK [Success]\n")), qPrintable(output()));

    widget<QComboBox>("comboBox_log_loglevel")->setCurrentText(QStringLiteral("Warning"));
    widget<QToolButton>("toolButton_log_start")->click();
    const QString channel = m_window->cliLogChannel();
    QTRY_VERIFY_WITH_TIMEOUT(output().contains(QStringLiteral("[Warning]")), 5000);

    const int old = m_cluster->masterIndex();
    const quint16 oldPort = m_cluster->node(old).port();
    m_cluster->node(old).kill();
    const int now = m_cluster->waitForMaster(old, 20000);
    QVERIFY(now >= 0);
    RedisServer &master = m_cluster->node(now);
    m_engine.stop();
    ENGINE_START(m_engine, master.port());
    QVERIFY2(m_cluster->restartNode(old), qPrintable(m_cluster->errorText()));

    // The keep-alive finds the broken connection and moves to the new master,
    // without a warning; the Redis log shows the switch.
    m_window->keepAlive();
    QCOMPARE(MessageBox::shownTexts(), QStringList());
    QCOMPARE(qz_redis_port(qz_redis_default()), unsigned(master.port()));
    const QString line = QStringLiteral("# sentinel: master %1 is now 127.0.0.1:%2 (was 127.0.0.1:%3)")
                             .arg(m_cluster->masterName())
                             .arg(master.port())
                             .arg(oldPort);
    QTRY_VERIFY2(redisLog().contains(line), qPrintable(redisLog()));

    // A console command reaches the engine on the new master.
    exec->click();
    QCOMPARE(MessageBox::shownTexts(), QStringList());
    QVERIFY2(output().endsWith(QStringLiteral("reloadxml\n+OK [Success]\n")), qPrintable(output()));

    // The log's subscriber is there again; what the engine sends on the log
    // channel is shown.
    QTRY_COMPARE_WITH_TIMEOUT(master.cli({ "PUBSUB", "NUMSUB", channel }), channel + QStringLiteral("\n1"), 15000);
    QCOMPARE(master.cli({ "PUBLISH", channel, "[Warning] after the fail-over" }), QStringLiteral("1"));
    QTRY_VERIFY2(output().contains(QStringLiteral("[Warning] after the fail-over")), qPrintable(output()));
    QCOMPARE(m_window->cliLogChannel(), channel);
    widget<QToolButton>("toolButton_log_stop")->click();
}

ORVANE_TEST_MAIN(TestConsoleFailover)
#include "tst_ConsoleFailover.moc"
