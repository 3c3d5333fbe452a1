// The login on a system without a reachable credential store: passwords are
// not remembered, the user is told so once, and the login still works.
// Without ORVANE_NO_SECRETS_BUS (set by run_with_keyring.sh --no-secrets,
// which provides a session bus without a Secret Service) there is no session
// bus at all.
#include "CredentialStore.h"
#include "Login.h"
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "Startup.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// Finds a widget by its type and objectName. A wrong name and a wrong type both give null, and
// qFatal ends the whole run there, so callers use the result unchecked.
template <typename T> T *child(const Login &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Only the fixed start of the notice. What follows "cause: " comes from the store and can differ
// between systems, so the tests compare with startsWith().
const QString kStoreMissing
    = QStringLiteral("The system's credential store is not available, so passwords cannot be remembered.\ncause: ");

} // namespace

class TestLoginNoStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    RedisServer m_redis { RedisServer::Options { QStringLiteral("nostore-pw"), false, {} } };

    // Enters the same host and port each time, so repeated attempts differ only in the password.
    // It does not connect; the caller does that with connectRedis().
    void fill(Login &dialog, const QString &password, bool remember)
    {
        child<QComboBox>(dialog, "comboBox_Redis_Server")->setEditText(QStringLiteral("127.0.0.1"));
        child<QLineEdit>(dialog, "lineEdit_Redis_Port")->setText(QString::number(m_redis.port()));
        child<QLineEdit>(dialog, "lineEdit_Redis_Password")->setText(password);
        child<QCheckBox>(dialog, "checkBox_Remember_Password")->setChecked(remember);
    }

    // Reads the raw settings file, so a check sees what is on disk. A file that cannot be opened
    // gives an empty text, which passes any "does not contain" check; pair those with one check
    // for something present.
    static QString iniText()
    {
        QFile file(QSettings().fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        setOrvaneIdentity();
        // setPath() affects only QSettings objects created later, so it has to run before the
        // first one; otherwise the tests would clear and write the user's real settings.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        REDIS_START(m_redis);
        CredentialStore store;
        // The write has to fail. If a store answered, the other tests would prove nothing, and a
        // failure in initTestCase() makes Qt Test skip them all.
        QVERIFY2(!store.write(QStringLiteral("probe/redis.password"), QStringLiteral("x")),
            "a credential store is reachable");
        qInfo("credential store: %s", qPrintable(store.errorString()));
    }

    // Runs before each test function and each data row. sync() brings the cleared state to the
    // file, which iniText() reads directly, and the reset lets message counts start at zero.
    void init()
    {
        QSettings settings;
        settings.clear();
        settings.sync();
        MessageBox::reset();
    }

    // Runs after a failed check too, so the next row does not find the connection of the last one
    // as the default.
    void cleanup() { qz_redis_set_default(nullptr); }

    void storeFailureIsReported()
    {
        CredentialStore store;
        // Starts with a non-empty value, so the comparison below shows that the failing read()
        // itself empties it.
        QString value = QStringLiteral("left over");
        QVERIFY(!store.read(QStringLiteral("127.0.0.1/redis.password"), &value));
        QCOMPARE(value, QString());
        QVERIFY(!store.errorString().isEmpty());
        QVERIFY(!store.write(QStringLiteral("127.0.0.1/redis.password"), QStringLiteral("pw")));
        QVERIFY(!store.errorString().isEmpty());
    }

    void toldOnceAndLoginWorks_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<int>("expectTold");
        QTest::newRow("remember password") << true << 1;
        QTest::newRow("do not remember") << false << 0;
    }

    // One dialog makes three attempts: two with wrong passwords and one with the right one.
    // Keeping the same dialog is what makes "told once" testable.
    void toldOnceAndLoginWorks()
    {
        QFETCH(bool, remember);
        QFETCH(int, expectTold);
        Login dialog;
        fill(dialog, QStringLiteral("wrong"), remember);
        QElapsedTimer timer;
        timer.start();
        dialog.connectRedis();
        fill(dialog, QStringLiteral("wrong again"), remember);
        dialog.connectRedis();
        fill(dialog, m_redis.password(), remember);
        dialog.connectRedis();
        qInfo("three attempts took %lld ms", timer.elapsed());

        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(qz_redis_is_connected(qz_redis_default()));
        const QStringList texts = MessageBox::shownTexts();
        // Each wrong password gives one error box and the successful attempt gives none: 2 + 1 = 3
        // texts with remembering on, 2 + 0 = 2 with it off.
        QCOMPARE(texts.size(), 2 + expectTold);
        int told = 0;
        for (const QString &text : texts) {
            if (text.startsWith(kStoreMissing)) {
                ++told;
                QVERIFY(text.size() > kStoreMissing.size()); // the store's own reason follows
            } else {
                QCOMPARE(text, QStringLiteral("WRONGPASS invalid username-password pair or user is disabled."));
            }
        }
        QCOMPARE(told, expectTold);
        // The notice belongs to the first attempt and comes before its WRONGPASS error.
        if (expectTold)
            QVERIFY(texts.first().startsWith(kStoreMissing));

        const QString ini = iniText();
        // The port proves that the file was read and the profile saved; without it the negative
        // checks below would also pass on an empty text.
        QVERIFY(ini.contains(QLatin1String("redis.port")));
        QVERIFY(!ini.contains(QLatin1String("redis.password")));
        QVERIFY(!ini.contains(QLatin1String("ssh.password")));
        // Covers both failed attempts, since "wrong again" contains "wrong" as well.
        QVERIFY(!ini.contains(QLatin1String("wrong")));
        QVERIFY(!ini.contains(m_redis.password()));
        QCOMPARE(QSettings().value(QStringLiteral("login/127.0.0.1/enable.remember_password")).toBool(), remember);
    }

    // A profile that asks for remembered passwords: the form opens with empty
    // passwords and one notice.
    void rememberedProfileWithoutStore()
    {
        {
            // The inner block destroys this object, and so writes its values, before the dialog
            // below loads the profile.
            QSettings settings;
            settings.setValue(QStringLiteral("login/last"), QStringLiteral("127.0.0.1"));
            settings.setValue(QStringLiteral("login/127.0.0.1/redis.port"), m_redis.port());
            settings.setValue(QStringLiteral("login/127.0.0.1/enabe_ssh_tunnel"), true);
            settings.setValue(QStringLiteral("login/127.0.0.1/enable.remember_password"), true);
            settings.setValue(QStringLiteral("login/127.0.0.1/ssh.server"), QStringLiteral("jump"));
        }
        Login dialog;
        // Port and SSH server come from the stored profile. They show that it was loaded, so the
        // empty passwords below are not just those of a blank form.
        QCOMPARE(child<QLineEdit>(dialog, "lineEdit_Redis_Port")->text(), QString::number(m_redis.port()));
        QCOMPARE(child<QLineEdit>(dialog, "lineEdit_SSH_Server")->text(), QStringLiteral("jump"));
        QCOMPARE(child<QLineEdit>(dialog, "lineEdit_Redis_Password")->text(), QString());
        QCOMPARE(child<QLineEdit>(dialog, "lineEdit_SSH_Password")->text(), QString());
        // Two password fields stay empty, yet there is one notice, and it appears on construction,
        // without connectRedis().
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY(MessageBox::lastText().startsWith(kStoreMissing));
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);

        // Deleting the profile needs no store either.
        dialog.deleteCfg();
        // QSettings lists a group only while it holds a key. The "login" group is still there, but
        // no profile is left below it.
        QCOMPARE(QSettings().childGroups(), QStringList { QStringLiteral("login") });
        QSettings settings;
        settings.beginGroup(QStringLiteral("login"));
        QCOMPARE(settings.childGroups(), QStringList());
        QCOMPARE(MessageBox::shownCount(), 1);
    }
};

int main(int argc, char **argv)
{
    // Has to happen before anything opens the session bus, because the address is taken from the
    // environment at that moment. The socket path does not exist, so connecting fails.
    if (!qEnvironmentVariableIsSet("ORVANE_NO_SECRETS_BUS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-no-session-bus");
    OrvaneApplication app(argc, argv);
    MessageBox::setTestMode(true);
    InputDialog::setTestMode(true);
    TestLoginNoStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_LoginNoStore.moc"
