// The credential store and the login against a Secret Service that owns its
// bus name but never answers (silent_secret_service on the session bus of
// run_with_keyring.sh --no-secrets): every call gives up after the bound,
// the user is told why, and the login goes on.
#include "CredentialStore.h"
#include "Login.h"
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "Startup.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

namespace {

// Finds a widget of the dialog by type and object name, at any depth. A miss ends the whole run
// through qFatal, so callers use the result without a null check.
template <typename T> T *child(const Login &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

const QString kStoreMissing
    = QStringLiteral("The system's credential store is not available, so passwords cannot be remembered.\ncause: ");

// Builds the expected reason from the store's own bound, so the text follows when the bound
// changes. The division is in whole seconds: a bound of 2500 ms would read "2 seconds".
QString noAnswer()
{
    return QStringLiteral("The credential store did not answer within %1 seconds.")
        .arg(CredentialStore::answerTimeoutMs() / 1000);
}

// One call that runs into the bound, with room for a loaded machine.
const int kSlackMs = 2500;

// Runs the callable on the calling thread and returns the wall-clock milliseconds it took, so a
// wait inside the call counts in full.
qint64 elapsedMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return timer.elapsed();
}

} // namespace

// The silent service and the Redis server start once and serve every test; settings, recorded
// messages and the default Redis context are reset around each data row.
class TestLoginSilentStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    QProcess m_service;
    RedisServer m_redis { RedisServer::Options { QStringLiteral("silent-pw"), false, {} } };

    // Writes one profile and makes it the last used one. Call it before constructing Login, since
    // the dialog already acts on the profile while it opens. The key spellings, "enabe_ssh_tunnel"
    // included, are part of the stored format.
    static void seedProfile(bool remember)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("login/last"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("login/127.0.0.1/redis.server"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("login/127.0.0.1/enabe_ssh_tunnel"), false);
        settings.setValue(QStringLiteral("login/127.0.0.1/enable.remember_password"), remember);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("ORVANE_NO_SECRETS_BUS"), "run through run_with_keyring.sh --no-secrets");
        QVERIFY(m_settingsDir.isValid());
        setOrvaneIdentity();
        // setPath does not affect QSettings objects that already exist, so this comes before the
        // first one is created.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        REDIS_START(m_redis);
        // The service's stderr goes straight to the test's stderr; its stdout stays readable here
        // for the "ready" line.
        m_service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_service.start(QStringLiteral(ORVANE_SILENT_SECRET_SERVICE), QStringList());
        QVERIFY2(m_service.waitForStarted(10000), qPrintable(m_service.errorString()));
        QByteArray said;
        // The line may arrive in pieces, such as "rea" and then "dy\n", so output is collected
        // until it is complete. The 10 seconds apply to each wait, and a timeout or an early exit
        // of the service ends the loop.
        while (!said.contains("ready\n") && m_service.waitForReadyRead(10000))
            said += m_service.readAll();
        QVERIFY2(said.contains("ready\n"), said.constData());
    }

    void cleanupTestCase()
    {
        // Runs even when initTestCase failed. Waiting after the kill lets the process end before
        // its QProcess is destroyed.
        m_service.kill();
        m_service.waitForFinished(5000);
    }

    void init()
    {
        // Runs before each data row, so no row sees a profile or a message count left by the one
        // before.
        QSettings settings;
        settings.clear();
        settings.sync();
        MessageBox::reset();
    }

    // A login installs a process-wide default context; dropping it here also covers tests that
    // returned early on a failed check.
    void cleanup() { qz_redis_set_default(nullptr); }

    void callsAreBounded_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
        QTest::newRow("remove") << "remove";
    }

    // Each call fails after the bound with a reason that says so; the next
    // call on the same store does not wait again.
    void callsAreBounded()
    {
        QFETCH(QString, call);
        const QString key = QStringLiteral("127.0.0.1/redis.password");
        CredentialStore store;
        // Both start with the opposite of the expected outcome: a failing read has to empty the
        // value, and false can only come from the call itself.
        QString value = QStringLiteral("left over");
        bool ok = true;
        const qint64 first = elapsedMs([&] {
            if (call == QLatin1String("read"))
                ok = store.read(key, &value);
            else if (call == QLatin1String("write"))
                ok = store.write(key, QStringLiteral("pw"));
            else
                ok = store.remove(key);
        });
        QVERIFY(!ok);
        // The lower limit shows that the call really waited instead of failing at once, with 100
        // ms allowed for timer inaccuracy. With a bound of 5000 ms, 4900 to 7499 ms would pass.
        QVERIFY2(first >= CredentialStore::answerTimeoutMs() - 100, qPrintable(QString::number(first)));
        QVERIFY2(first < CredentialStore::answerTimeoutMs() + kSlackMs, qPrintable(QString::number(first)));
        QVERIFY(store.timedOut());
        QCOMPARE(store.errorString(), noAnswer());
        if (call == QLatin1String("read"))
            QCOMPARE(value, QString());

        // The second call is a read whatever the first one was, so the timeout is shown to be
        // remembered by the store and not per kind of call.
        const qint64 second = elapsedMs([&] { ok = store.read(key, &value); });
        QVERIFY(!ok);
        QVERIFY2(second < 500, qPrintable(QString::number(second)));
        QCOMPARE(store.errorString(), noAnswer());
    }

    // A profile with remembered passwords: opening the dialog waits once,
    // tells why the passwords are missing, and Connect still logs in.
    void loginGoesOn()
    {
        seedProfile(true);
        QScopedPointer<Login> dialog;
        const qint64 opening = elapsedMs([&] { dialog.reset(new Login); });
        QVERIFY2(opening < CredentialStore::answerTimeoutMs() + kSlackMs, qPrintable(QString::number(opening)));
        QCOMPARE(MessageBox::shownTexts(), QStringList { kStoreMissing + noAnswer() });
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        // The field stays empty because nothing could be read; the password is typed in below, as
        // a user would do.
        QCOMPARE(child<QLineEdit>(*dialog, "lineEdit_Redis_Password")->text(), QString());

        child<QLineEdit>(*dialog, "lineEdit_Redis_Port")->setText(QString::number(m_redis.port()));
        child<QLineEdit>(*dialog, "lineEdit_Redis_Password")->setText(m_redis.password());
        const qint64 connecting = elapsedMs([&] { dialog->connectRedis(); });
        QVERIFY2(connecting < CredentialStore::answerTimeoutMs() + kSlackMs, qPrintable(QString::number(connecting)));
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(qz_redis_is_connected(qz_redis_default()));
        QCOMPARE(MessageBox::shownCount(), 1); // told once per dialog
        QVERIFY(!QSettings().allKeys().filter(QStringLiteral("password")).contains(QStringLiteral("redis.password")));
    }

    void forgettingTellsTheUser_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("delete the profile") << "delete";
        QTest::newRow("connect without Remember Password") << "connect";
    }

    // Passwords that are to be forgotten may still be in a store that does
    // not answer: the user is told so, once, after one bounded wait.
    void forgettingTellsTheUser()
    {
        QFETCH(QString, action);
        // With Remember Password off, opening must show no message. That way the single message
        // counted at the end belongs to the action under test.
        seedProfile(false);
        Login dialog;
        QCOMPARE(MessageBox::shownCount(), 0);
        qint64 took = 0;
        if (action == QLatin1String("delete")) {
            took = elapsedMs([&] { dialog.deleteCfg(); });
            // The seeded profile was the only one, so the list is empty after the deletion
            // although the store never answered.
            QCOMPARE(child<QComboBox>(dialog, "comboBox_Redis_Server")->count(), 0);
        } else {
            child<QLineEdit>(dialog, "lineEdit_Redis_Port")->setText(QString::number(m_redis.port()));
            child<QLineEdit>(dialog, "lineEdit_Redis_Password")->setText(m_redis.password());
            took = elapsedMs([&] { dialog.connectRedis(); });
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        // Taking at least the bound proves that the action did turn to the store; the upper limit
        // rules out long repeated waits.
        QVERIFY2(took >= CredentialStore::answerTimeoutMs() - 100, qPrintable(QString::number(took)));
        QVERIFY2(took < CredentialStore::answerTimeoutMs() + kSlackMs, qPrintable(QString::number(took)));
        QCOMPARE(MessageBox::shownTexts(), QStringList { kStoreMissing + noAnswer() });
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the moc output has to be included below it.
ORVANE_TEST_MAIN(TestLoginSilentStore)
#include "tst_LoginSilentStore.moc"
