// The login through Redis Sentinel and as an ACL user, against real servers:
// a master, its replica and three sentinels with a password, and a plain
// redis-server with an ACL user. Runs inside its own D-Bus session with
// gnome-keyring (run_with_keyring.sh) for the remembered passwords.
#include "CredentialStore.h"
#include "Login.h"
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "SentinelCluster.h"
#include "Startup.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Given to the sentinels as their password and typed into the form, then searched for in the
// settings file and the credential store.
const char kSentinelPassword[] = "sentinel-pass";

// Finds a widget by its type and objectName. A missing one ends the run through qFatal, so the
// result is never null.
template <typename T> T *child(const Login &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QLineEdit *edit(const Login &d, const char *name)
{
    return child<QLineEdit>(d, name);
}

QCheckBox *box(const Login &d, const char *name)
{
    return child<QCheckBox>(d, name);
}

// Reads through a store object of its own, so it sees what was really saved and not what a dialog
// holds. A failing store gives a marker text that equals neither a password nor the empty string
// expected after a deletion, so the comparison fails and prints the reason.
QString storedPassword(const QString &profile, const char *name)
{
    CredentialStore store;
    QString value;
    if (!store.read(Login::credentialKey(profile, name), &value))
        return QStringLiteral("<store failed: %1>").arg(store.errorString());
    return value;
}

// Reads the raw file, to see what is on disk. It gives an empty text when the file cannot be
// opened, for example because nothing has been saved yet.
QString iniText()
{
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestLoginSentinel : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    // Created in initTestCase(), where its options are set, and shared by the tests. A test that
    // stops one of its processes has to bring it back for those that follow.
    std::unique_ptr<SentinelCluster> m_cluster;
    // The password here is that of Redis's built-in user "default"; initTestCase() adds the second
    // user, "operator".
    RedisServer m_acl { RedisServer::Options { QStringLiteral("default-pass"), false, {} } };

    // Fills the form for a login through sentinels. The profile goes into the server field but is
    // only a name here: "ha" is no reachable host. The Redis port field is left as it is, and
    // remembering is on so that the password reaches the store.
    void fillSentinel(Login &dialog, const QString &profile, const QString &addresses, const QString &master,
        const QString &sentinelPassword)
    {
        child<QComboBox>(dialog, "comboBox_Redis_Server")->setEditText(profile);
        box(dialog, "checkBox_Sentinel")->setChecked(true);
        edit(dialog, "lineEdit_Sentinel_Addresses")->setText(addresses);
        edit(dialog, "lineEdit_Sentinel_Master")->setText(master);
        edit(dialog, "lineEdit_Sentinel_Password")->setText(sentinelPassword);
        box(dialog, "checkBox_Remember_Password")->setChecked(true);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        setOrvaneIdentity();
        // Both formats are redirected, before the first QSettings object exists, because setPath()
        // has no effect on objects already created.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        SentinelCluster::Options options;
        options.sentinelPassword = QString::fromLatin1(kSentinelPassword);
        m_cluster.reset(new SentinelCluster(options));
        SENTINELS_START(*m_cluster);
        REDIS_START(m_acl);
        // Creates an enabled user with the password "op-pass" and access to all keys, channels and
        // commands. The user "default" keeps its own password, so the server has two valid logins
        // for aclUser().
        QCOMPARE(
            m_acl.cli({ "ACL", "SETUSER", "operator", "on", ">op-pass", "~*", "&*", "+@all" }), QStringLiteral("OK"));
    }

    // Ends the servers once the last test is done and does not leave it to the destruction of the
    // test object.
    void cleanupTestCase() { m_cluster.reset(); }

    void init()
    {
        QSettings settings;
        for (const QString &profile : settings.childGroups()) {
            for (const char *name : { "redis.password", "ssh.password", "sentinel.password" })
                CredentialStore().remove(Login::credentialKey(profile, name));
        }
        settings.clear();
        // Writes the cleared state out, because iniText() reads the file and not the QSettings
        // object.
        settings.sync();
        MessageBox::reset();
    }

    // Also runs after a failed check. Several tests expect no default connection after a refused
    // login, which one left over would spoil.
    void cleanup() { qz_redis_set_default(nullptr); }

    void sentinelWithTunnelRefused()
    {
        Login dialog;
        fillSentinel(dialog, QStringLiteral("ha"), m_cluster->addresses(), m_cluster->masterName(),
            QString::fromLatin1(kSentinelPassword));
        box(dialog, "checkBox_SSH_Tunnel")->setChecked(true);
        dialog.connectRedis();

        QCOMPARE(MessageBox::shownTexts(),
            QStringList { "Sentinel and the SSH tunnel cannot be used together: the sentinels name the master by "
                          "its own address, which the tunnel does not forward. Turn one of them off." });
        // Rejected is also the result of a QDialog that has not been closed yet, so this says only
        // that the login was not accepted.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!qz_redis_default());
        // Nothing saved, nothing of the input lost.
        QVERIFY(QSettings().childGroups().isEmpty() || QSettings().allKeys().isEmpty());
        // The fields keep their content, so the user can turn one of the two options off and try
        // again.
        QCOMPARE(edit(dialog, "lineEdit_Sentinel_Addresses")->text(), m_cluster->addresses());
        QVERIFY(box(dialog, "checkBox_SSH_Tunnel")->isChecked());
    }

    void invalidSentinelSettings_data()
    {
        QTest::addColumn<QString>("addresses");
        QTest::addColumn<QString>("master");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("focus");

        // Each row breaks one setting and keeps the other usable, so the expected text and focus
        // can come only from that setting.
        QTest::newRow("no address") << ""
                                    << "orvane"
                                    << "Sentinel: no sentinel address"
                                    << "lineEdit_Sentinel_Addresses";
        // A host alone is refused; no default port is filled in.
        QTest::newRow("address without port") << "127.0.0.1"
                                              << "orvane"
                                              << "Sentinel: \"127.0.0.1\" is not a sentinel address (host:port)"
                                              << "lineEdit_Sentinel_Addresses";
        QTest::newRow("no master name") << "127.0.0.1:26379"
                                        << ""
                                        << "Sentinel: no master name"
                                        << "lineEdit_Sentinel_Master";
    }

    void invalidSentinelSettings()
    {
        QFETCH(QString, addresses);
        QFETCH(QString, master);
        QFETCH(QString, text);
        QFETCH(QString, focus);

        Login dialog;
        dialog.show();
        // QApplication::focusWidget() gives null while no window of the application is active, so
        // the focus check below depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The empty sentinel password brings no message of its own: exactly one text is expected,
        // the one about the address or the master.
        fillSentinel(dialog, QStringLiteral("ha"), addresses, master, QString());
        dialog.connectRedis();
        QCOMPARE(MessageBox::shownTexts(), QStringList { text });
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit(dialog, qPrintable(focus))));
        QVERIFY(!qz_redis_default());
        // The refusal comes before anything is saved. A settings file that does not exist gives an
        // empty text and passes too.
        QVERIFY(!iniText().contains(QStringLiteral("sentinel")));
    }

    void connectsThroughSentinels()
    {
        // The first sentinel is down: the others name the master.
        m_cluster->stopSentinel(0);
        // Restarts the sentinel on every way out, including the early return of a failed check.
        // sentinelsLeadNowhere() expects an answer from all three.
        auto restart = qScopeGuard([&] { m_cluster->startSentinel(0); });
        {
            Login dialog;
            fillSentinel(dialog, QStringLiteral("ha"), m_cluster->addresses(), m_cluster->masterName(),
                QString::fromLatin1(kSentinelPassword));
            dialog.connectRedis();
            // A sentinel that is down is not reported as long as another one leads to the master.
            QCOMPARE(MessageBox::shownTexts(), QStringList());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(qz_redis_default());
            // The connection goes to the master's own port, not to a sentinel's port or to the one
            // in the form.
            QCOMPARE(qz_redis_port(qz_redis_default()), unsigned(m_cluster->master().port()));
        }
        // Kept beside the profile's other fields; the password only in the store.
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("login/ha/sentinel.enable")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("login/ha/sentinel.addresses")).toString(), m_cluster->addresses());
        QCOMPARE(settings.value(QStringLiteral("login/ha/sentinel.master")).toString(), m_cluster->masterName());
        // The saved port is the one in the form, which fillSentinel() does not touch. The port
        // learned from the sentinels does not replace it.
        QCOMPARE(settings.value(QStringLiteral("login/ha/redis.port")).toInt(), 6379);
        QVERIFY(!iniText().contains(QString::fromLatin1(kSentinelPassword)));
        QCOMPARE(storedPassword(QStringLiteral("ha"), "sentinel.password"), QString::fromLatin1(kSentinelPassword));

        // The next start shows it again.
        Login again;
        // Nothing is filled in here: the constructor alone has loaded the last profile, with the
        // password taken from the store.
        QVERIFY(box(again, "checkBox_Sentinel")->isChecked());
        // The dialog is never shown, so isVisible() would be false for every child. isHidden()
        // tells whether the group itself was hidden.
        QVERIFY(!child<QGroupBox>(again, "groupBox_Sentinel")->isHidden());
        QCOMPARE(edit(again, "lineEdit_Sentinel_Addresses")->text(), m_cluster->addresses());
        QCOMPARE(edit(again, "lineEdit_Sentinel_Master")->text(), m_cluster->masterName());
        QCOMPARE(edit(again, "lineEdit_Sentinel_Password")->text(), QString::fromLatin1(kSentinelPassword));

        // Deleting the profile forgets the sentinel password too.
        again.deleteCfg();
        // An entry that is gone reads as an empty string. A store that fails gives the marker text
        // of storedPassword() and does not pass as deleted.
        QCOMPARE(storedPassword(QStringLiteral("ha"), "sentinel.password"), QString());
        QVERIFY(!box(again, "checkBox_Sentinel")->isChecked());
        QCOMPARE(edit(again, "lineEdit_Sentinel_Addresses")->text(), QString());
    }

    void sentinelsLeadNowhere_data()
    {
        QTest::addColumn<QString>("master");
        QTest::addColumn<QString>("sentinelPassword");
        QTest::addColumn<QString>("said"); // what each sentinel said

        // In the first row the sentinels accept the password but do not know the name; in the
        // second they refuse the password. All three say the same each time, so one text per row
        // is enough.
        QTest::newRow("wrong master name") << "elsewhere" << kSentinelPassword << "no master of that name";
        QTest::newRow("wrong sentinel password") << "orvane"
                                                 << "wrong"
                                                 << "WRONGPASS invalid username-password pair or user is disabled.";
    }

    void sentinelsLeadNowhere()
    {
        QFETCH(QString, master);
        QFETCH(QString, sentinelPassword);
        QFETCH(QString, said);

        Login dialog;
        fillSentinel(dialog, QStringLiteral("ha"), m_cluster->addresses(), master, sentinelPassword);
        dialog.connectRedis();
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("redis connect failed"));
        QStringList each;
        for (int i = 0; i < 3; ++i)
            each << QStringLiteral("127.0.0.1:%1: %2").arg(m_cluster->sentinelPort(i)).arg(said);
        QCOMPARE(MessageBox::lastText(),
            QStringLiteral("no sentinel leads to the master \"%1\" (%2)").arg(master, each.join(QStringLiteral("; "))));
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!qz_redis_default());
    }

    void aclUser_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pw");
        QTest::addColumn<QString>("failure"); // empty: connected

        QTest::newRow("ACL user") << "operator"
                                  << "op-pass" << QString();
        QTest::newRow("no user: the default user") << ""
                                                   << "default-pass" << QString();
        // This password is right for the user "default" but wrong for "operator". A login that
        // dropped the user name would connect, and the row would fail.
        QTest::newRow("wrong password") << "operator"
                                        << "default-pass"
                                        << "WRONGPASS invalid username-password pair or user is disabled.";
    }

    void aclUser()
    {
        QFETCH(QString, user);
        QFETCH(QString, pw);
        QFETCH(QString, failure);

        Login dialog;
        child<QComboBox>(dialog, "comboBox_Redis_Server")->setEditText(QStringLiteral("127.0.0.1"));
        edit(dialog, "lineEdit_Redis_Port")->setText(QString::number(m_acl.port()));
        edit(dialog, "lineEdit_Redis_User")->setText(user);
        edit(dialog, "lineEdit_Redis_Password")->setText(pw);
        dialog.connectRedis();
        // Without a user the profile keeps its old form.
        QCOMPARE(QSettings().contains(QStringLiteral("login/127.0.0.1/redis.user")), !user.isEmpty());
        // A missing key reads as an empty string, so this holds for the row without a user too.
        // The user is saved even when the login fails, as the row with the wrong password shows.
        QCOMPARE(QSettings().value(QStringLiteral("login/127.0.0.1/redis.user")).toString(), user);
        if (!failure.isEmpty()) {
            QCOMPARE(MessageBox::lastText(), failure);
            QVERIFY(!qz_redis_default());
            // After a failure the user name stays in the form, so only the password has to be
            // typed again.
            QCOMPARE(edit(dialog, "lineEdit_Redis_User")->text(), user);
            return;
        }
        QCOMPARE(MessageBox::shownCount(), 0);
        // Asks the server itself which user the connection has, since a successful login alone
        // does not tell "operator" from "default".
        redisReply *reply = qz_redis_command(qz_redis_default(), "ACL WHOAMI");
        QVERIFY(reply);
        // Copies the text out of the reply, which is freed on the next line.
        const QString whoami = QString::fromUtf8(qz_redis_reply_str(reply));
        qz_redis_free_reply(qz_redis_default(), reply);
        QCOMPARE(whoami, user.isEmpty() ? QStringLiteral("default") : user);
    }

    // Kills the master under an open connection and expects the dialog to report the new one
    // through masterMoved().
    void failoverIsAnnounced()
    {
        Login dialog;
        fillSentinel(dialog, QStringLiteral("ha"), m_cluster->addresses(), m_cluster->masterName(),
            QString::fromLatin1(kSentinelPassword));
        dialog.connectRedis();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Created after the login, so it counts only what happens once the connection stands.
        QSignalSpy moved(&dialog, &Login::masterMoved);

        const int old = m_cluster->masterIndex();
        m_cluster->node(old).kill();
        // The remaining sentinels first have to agree that the old master is gone and promote the
        // replica, which takes a while. A negative result means that no new master was found.
        const int now = m_cluster->waitForMaster(old, 20000);
        QVERIFY(now >= 0);
        // Later use of the cluster needs both nodes, so the killed one is started again even if a
        // check below fails.
        auto back = qScopeGuard([&] { m_cluster->restartNode(old); });
        // The keep-alive's PING meets the broken connection; one of the next
        // finds the new master.
        QElapsedTimer clock;
        clock.start();
        // Each round sends one PING and then waits up to 200 ms, which also runs the event loop so
        // that queued events are handled. With no signal the loop gives up after 10 seconds, and
        // the count below fails.
        while (moved.isEmpty() && clock.elapsed() < 10000) {
            qz_redis_free_reply(qz_redis_default(), qz_redis_command(qz_redis_default(), "PING"));
            moved.wait(200);
        }
        // One fail-over gives one signal, even though several PINGs may have met the broken
        // connection.
        QCOMPARE(moved.count(), 1);
        const QString address = QStringLiteral("127.0.0.1:%1").arg(m_cluster->node(now).port());
        // The signal carries the master's name, which stays the same, and the new address as
        // host:port.
        QCOMPARE(moved.at(0), (QVariantList { m_cluster->masterName(), address }));
        QCOMPARE(Login::masterMovedText(m_cluster->masterName(), address),
            QStringLiteral("Redis fail-over: master \"orvane\" is now %1").arg(address));
    }
};

ORVANE_TEST_MAIN(TestLoginSentinel)
#include "tst_LoginSentinel.moc"
