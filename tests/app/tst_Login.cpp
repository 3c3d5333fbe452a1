// Runs inside its own D-Bus session with gnome-keyring (run_with_keyring.sh).
#include "CredentialStore.h"
#include "Login.h"
#include "OrvaneTestMain.h"
#include "RedisServer.h"
#include "Startup.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>

namespace {

// Looks a widget up by type and object name. QVERIFY can't be used in a function that returns a
// value, so a missing widget or a wrong type ends the whole run through qFatal(). Callers can
// therefore use the result without a null check.
template <typename T> T *child(const Login &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// This and the accessors below search the dialog anew at each call and keep no pointer. They take
// a const Login but hand out a widget that can be changed, so tests can fill in fields through
// them.
QComboBox *server(const Login &d)
{
    return child<QComboBox>(d, "comboBox_Redis_Server");
}
QLineEdit *port(const Login &d)
{
    return child<QLineEdit>(d, "lineEdit_Redis_Port");
}
QSpinBox *db(const Login &d)
{
    return child<QSpinBox>(d, "spinBox_Redis_DB");
}
QLineEdit *password(const Login &d)
{
    return child<QLineEdit>(d, "lineEdit_Redis_Password");
}
QCheckBox *sshTunnel(const Login &d)
{
    return child<QCheckBox>(d, "checkBox_SSH_Tunnel");
}
QCheckBox *remember(const Login &d)
{
    return child<QCheckBox>(d, "checkBox_Remember_Password");
}
QGroupBox *sshGroup(const Login &d)
{
    return child<QGroupBox>(d, "groupBox_SSH");
}
QLineEdit *sshServer(const Login &d)
{
    return child<QLineEdit>(d, "lineEdit_SSH_Server");
}
QLineEdit *sshPort(const Login &d)
{
    return child<QLineEdit>(d, "lineEdit_SSH_Port");
}
QLineEdit *sshUser(const Login &d)
{
    return child<QLineEdit>(d, "lineEdit_SSH_Username");
}
QLineEdit *sshPassword(const Login &d)
{
    return child<QLineEdit>(d, "lineEdit_SSH_Password");
}

// Reads through a fresh CredentialStore, not through the dialog. An empty result means there is no
// entry. A store failure comes back as a marked text, so a comparison with an empty string or a
// password fails and prints the cause.
QString storedPassword(const QString &profile, const char *name)
{
    CredentialStore store;
    QString value;
    if (!store.read(Login::credentialKey(profile, name), &value))
        return QStringLiteral("<store failed: %1>").arg(store.errorString());
    return value;
}

// Gives the raw text of the default settings file, to look for things that must not be written
// there. A file that can't be opened gives an empty string.
QString iniText()
{
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Runs the login dialog against two real Redis servers and the session's keyring. A login leaves
// traces in four places: the settings, the keyring, the default Redis connection and the record of
// message boxes. The tests check them there rather than inside the dialog.
class TestLogin : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    RedisServer m_redis;
    // The password mixes a colon, a slash and a letter outside ASCII, which would break if it were
    // pasted into a URL unescaped or sent in a narrow encoding.
    RedisServer m_secured { RedisServer::Options { QStringLiteral("s3cret:pass/ä"), false, {} } };

    // Fills the Redis half of the form and the remember box. The SSH fields keep what they had, so
    // tests that need them set them afterwards.
    void fill(
        Login &dialog, const QString &host, const QString &portText, int database, const QString &pw, bool rememberIt)
    {
        server(dialog)->setEditText(host);
        port(dialog)->setText(portText);
        // The spin box takes 0 to 99, so 16 in connectFails() passes the form and is turned down
        // by the server.
        db(dialog)->setValue(database);
        password(dialog)->setText(pw);
        remember(dialog)->setChecked(rememberIt);
    }

    // hasFocus() is true only in an active window, so tests that check the focus call this first
    // and give up if the window doesn't become active.
    static bool showAndActivate(Login &dialog)
    {
        dialog.show();
        return QTest::qWaitForWindowActive(&dialog);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // A QSettings made without arguments takes its organisation and application from the
        // application object, so the identity is set before the first one is created. The paths
        // below likewise affect only later objects.
        setOrvaneIdentity();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        // Both servers are started once and serve the whole run, so a key that a test writes is
        // still there for the next one unless it is deleted.
        REDIS_START(m_redis);
        REDIS_START(m_secured);
    }

    void init()
    {
        QSettings settings;
        for (const QString &profile : settings.childGroups()) {
            CredentialStore().remove(Login::credentialKey(profile, "redis.password"));
            CredentialStore().remove(Login::credentialKey(profile, "ssh.password"));
        }
        // Emptied settings mean that a dialog built next finds no profile and starts with its
        // defaults. sync() writes this out at once.
        settings.clear();
        settings.sync();
        // The message box count and texts start afresh here, so shownCount() in a test covers that
        // test alone.
        MessageBox::reset();
        InputDialog::reset();
    }

    // Runs after each test and data row, failed ones too, so a check that there is no default
    // connection can't meet one from an earlier login.
    void cleanup() { qz_redis_set_default(nullptr); }

    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        // What the text column is compared with depends on the class: a label's or button's text,
        // a group box's title, or the content of an input field.
        QTest::addColumn<QString>("text");
        QTest::newRow("label") << "label"
                               << "QLabel"
                               << "Server:";
        QTest::newRow("label_7") << "label_7"
                                 << "QLabel"
                                 << "Port:";
        QTest::newRow("label_2") << "label_2"
                                 << "QLabel"
                                 << "DB:";
        QTest::newRow("label_3") << "label_3"
                                 << "QLabel"
                                 << "Password";
        QTest::newRow("label_6") << "label_6"
                                 << "QLabel"
                                 << "Server";
        QTest::newRow("label_8") << "label_8"
                                 << "QLabel"
                                 << "Pot:";
        QTest::newRow("label_4") << "label_4"
                                 << "QLabel"
                                 << "Username:";
        QTest::newRow("label_5") << "label_5"
                                 << "QLabel"
                                 << "Password:";
        QTest::newRow("groupBox_Redis") << "groupBox_Redis"
                                        << "QGroupBox"
                                        << "redis";
        QTest::newRow("groupBox_SSH") << "groupBox_SSH"
                                      << "QGroupBox"
                                      << "ssh";
        QTest::newRow("checkBox_SSH_Tunnel") << "checkBox_SSH_Tunnel"
                                             << "QCheckBox"
                                             << "SSH tunnel";
        QTest::newRow("checkBox_Remember_Password") << "checkBox_Remember_Password"
                                                    << "QCheckBox"
                                                    << "Remember Password";
        QTest::newRow("pushButton_DeleteCfg") << "pushButton_DeleteCfg"
                                              << "QPushButton"
                                              << "Delete";
        QTest::newRow("pushButton_Connect") << "pushButton_Connect"
                                            << "QPushButton"
                                            << "Connect";
        // On a first start the two port fields are not blank: they hold the standard ports, 6379
        // for Redis and 22 for SSH. The other input rows expect an empty text, except the spin box
        // with "0".
        QTest::newRow("lineEdit_Redis_Port") << "lineEdit_Redis_Port"
                                             << "QLineEdit"
                                             << "6379";
        QTest::newRow("lineEdit_SSH_Port") << "lineEdit_SSH_Port"
                                           << "QLineEdit"
                                           << "22";
        QTest::newRow("lineEdit_SSH_Server") << "lineEdit_SSH_Server"
                                             << "QLineEdit"
                                             << "";
        QTest::newRow("lineEdit_SSH_Username") << "lineEdit_SSH_Username"
                                               << "QLineEdit"
                                               << "";
        QTest::newRow("lineEdit_Redis_Password") << "lineEdit_Redis_Password"
                                                 << "QLineEdit"
                                                 << "";
        QTest::newRow("lineEdit_SSH_Password") << "lineEdit_SSH_Password"
                                               << "QLineEdit"
                                               << "";
        QTest::newRow("comboBox_Redis_Server") << "comboBox_Redis_Server"
                                               << "QComboBox"
                                               << "";
        QTest::newRow("spinBox_Redis_DB") << "spinBox_Redis_DB"
                                          << "QSpinBox"
                                          << "0";
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QString, text);
        Login dialog;
        QWidget *widget = dialog.findChild<QWidget *>(name);
        QVERIFY2(widget, qPrintable(name));
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        // The casts pick the property that holds the text. QAbstractButton covers both check boxes
        // and push buttons. A class with no branch would pass without its text being compared, so
        // a new kind of widget in the table needs a branch here.
        if (auto label = qobject_cast<QLabel *>(widget))
            QCOMPARE(label->text(), text);
        else if (auto button = qobject_cast<QAbstractButton *>(widget))
            QCOMPARE(button->text(), text);
        else if (auto group = qobject_cast<QGroupBox *>(widget))
            QCOMPARE(group->title(), text);
        else if (auto edit = qobject_cast<QLineEdit *>(widget))
            QCOMPARE(edit->text(), text);
        else if (auto combo = qobject_cast<QComboBox *>(widget))
            QCOMPARE(combo->currentText(), text);
        else if (auto spin = qobject_cast<QSpinBox *>(widget))
            QCOMPARE(spin->text(), text);
    }

    void firstStart()
    {
        Login dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("Login"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
        QCOMPARE(dialog.size(), QSize(234, 339));
        // Without this check a dialog could come up with the "?" button that Windows adds for this
        // flag.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(server(dialog)->count(), 0);
        QVERIFY(server(dialog)->isEditable());
        QCOMPARE(server(dialog)->currentText(), QString());
        QCOMPARE(db(dialog)->minimum(), 0);
        QCOMPARE(db(dialog)->maximum(), 99);
        QCOMPARE(password(dialog)->echoMode(), QLineEdit::Password);
        QCOMPARE(sshPassword(dialog)->echoMode(), QLineEdit::Password);
        QVERIFY(!sshTunnel(dialog)->isChecked());
        QVERIFY(!remember(dialog)->isChecked());
        // An auto-default button can become the one Enter presses. With it off, Delete stays out
        // of that and Connect is left to take the key.
        QVERIFY(!child<QPushButton>(dialog, "pushButton_DeleteCfg")->autoDefault());
        QVERIFY(child<QPushButton>(dialog, "pushButton_Connect")->autoDefault());
        QVERIFY(showAndActivate(dialog));
        // isVisible() is false for any child of a dialog that isn't shown, so this means something
        // only after showAndActivate().
        QVERIFY(!sshGroup(dialog)->isVisible());
        sshTunnel(dialog)->click();
        QVERIFY(sshGroup(dialog)->isVisible());
        sshTunnel(dialog)->click();
        QVERIFY(!sshGroup(dialog)->isVisible());
        // Enter presses Connect: with an empty server the focus goes to the list.
        port(dialog)->setFocus();
        QTest::keyClick(port(dialog), Qt::Key_Return);
        // The focus may move a little later, so QTRY_VERIFY keeps the event loop running until it
        // does or the time is up.
        QTRY_VERIFY(server(dialog)->hasFocus());
    }

    void connectsAndSavesProfile_data()
    {
        QTest::addColumn<bool>("secured");
        QTest::addColumn<int>("database");
        QTest::addColumn<bool>("rememberIt");
        QTest::newRow("open server, db 0") << false << 0 << false;
        QTest::newRow("open server, db 7, remembered") << false << 7 << true;
        QTest::newRow("password, db 3, remembered") << true << 3 << true;
        // Logging in and remembering are separate: this row must connect with the password and
        // still leave no entry in the keyring.
        QTest::newRow("password, db 15, not remembered") << true << 15 << false;
    }

    void connectsAndSavesProfile()
    {
        QFETCH(bool, secured);
        QFETCH(int, database);
        QFETCH(bool, rememberIt);
        const RedisServer &redis = secured ? m_secured : m_redis;
        const QString profile = QStringLiteral("127.0.0.1");

        Login dialog;
        fill(dialog, profile, QString::number(redis.port()), database, redis.password(), rememberIt);
        dialog.connectRedis();

        // Comparing the texts with an empty list, rather than a count with zero, makes a failure
        // print the message that was shown.
        QCOMPARE(MessageBox::shownTexts(), QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        qz_redis_context *context = qz_redis_default();
        QVERIFY(context);
        QVERIFY(qz_redis_is_connected(context));
        // The port tells the two test servers apart, as both run on the same host.
        QCOMPARE(qz_redis_port(context), unsigned(redis.port()));
        // The default context works on the chosen database.
        redisReply *reply = qz_redis_command(context, "SET %s %s", "login:probe", "from the login dialog");
        QVERIFY(reply);
        qz_redis_free_reply(context, reply);
        // redis-cli reads over a connection of its own and names the database itself. In the db 7
        // row the value is found only if the dialog's connection had really switched to 7; in
        // database 0 it would be missed.
        QCOMPARE(redis.cli({ QStringLiteral("-n"), QString::number(database), QStringLiteral("GET"),
                     QStringLiteral("login:probe") }),
            QStringLiteral("from the login dialog"));
        // The servers are shared, so the probe is deleted here; otherwise a later login to the
        // same database could find the old value.
        redis.cli(
            { QStringLiteral("-n"), QString::number(database), QStringLiteral("DEL"), QStringLiteral("login:probe") });

        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("login/last")).toString(), profile);
        settings.beginGroup(QStringLiteral("login"));
        // "last" is a plain key next to the profile groups, so it doesn't appear among the child
        // groups.
        QCOMPARE(settings.childGroups(), QStringList { profile });
        settings.beginGroup(profile);
        // childKeys() comes sorted, so the expected list is in that order. The full list also
        // shows what is absent: no password key, and no SSH keys while the tunnel is off. The odd
        // spelling of the tunnel key is part of the stored format.
        QCOMPARE(settings.childKeys(),
            (QStringList { QStringLiteral("enabe_ssh_tunnel"), QStringLiteral("enable.remember_password"),
                QStringLiteral("redis.db"), QStringLiteral("redis.port"), QStringLiteral("redis.server") }));
        QCOMPARE(settings.value(QStringLiteral("redis.server")).toString(), profile);
        QCOMPARE(settings.value(QStringLiteral("redis.port")).toInt(), int(redis.port()));
        QCOMPARE(settings.value(QStringLiteral("redis.db")).toInt(), database);
        QCOMPARE(settings.value(QStringLiteral("enabe_ssh_tunnel")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("enable.remember_password")).toBool(), rememberIt);
        // Any text contains the empty string, so the check makes sense only for the server that
        // has a password.
        if (secured)
            QVERIFY(!iniText().contains(redis.password()));
        QCOMPARE(storedPassword(profile, "redis.password"), rememberIt ? redis.password() : QString());

        // The next start restores the profile.
        Login next;
        QCOMPARE(server(next)->currentText(), profile);
        QCOMPARE(server(next)->count(), 1);
        QCOMPARE(port(next)->text(), QString::number(redis.port()));
        QCOMPARE(db(next)->value(), database);
        QCOMPARE(remember(next)->isChecked(), rememberIt);
        // The settings hold no password key, so a remembered password can only have come back from
        // the keyring.
        QCOMPARE(password(next)->text(), rememberIt ? redis.password() : QString());
        QCOMPARE(MessageBox::shownTexts(), QStringList());
    }

    void connectFails_data()
    {
        QTest::addColumn<QString>("host");
        // The test turns this word into a port, as the ports are known only once the servers run.
        QTest::addColumn<QString>("which"); // "secured", "open", "nobody"
        QTest::addColumn<QString>("pw");
        QTest::addColumn<int>("database");
        QTest::addColumn<QString>("cause");
        // The cause is the server's own reply, which the dialog must show unchanged.
        QTest::newRow("wrong password") << "127.0.0.1"
                                        << "secured"
                                        << "wrong" << 0
                                        << "WRONGPASS invalid username-password pair or user is disabled.";
        // With no password the refusal comes from the server, as NOAUTH, and not from a check in
        // the form. An empty password field is valid input.
        QTest::newRow("password missing") << "127.0.0.1"
                                          << "secured"
                                          << "" << 0 << "NOAUTH Authentication required.";
        QTest::newRow("no server on the port") << "127.0.0.1"
                                               << "nobody"
                                               << "" << 0 << "Connection refused";
        // Redis has 16 databases by default, numbered 0 to 15. So 16 is the first one it refuses,
        // while 15 is used for a successful login in connectsAndSavesProfile().
        QTest::newRow("no such database") << "127.0.0.1"
                                          << "open"
                                          << "" << 16 << "ERR DB index is out of range";
    }

    void connectFails()
    {
        QFETCH(QString, host);
        QFETCH(QString, which);
        QFETCH(QString, pw);
        QFETCH(int, database);
        QFETCH(QString, cause);
        // For "nobody" a free port is taken, where no server answers and the connection is
        // refused.
        const quint16 redisPort = which == QLatin1String("secured") ? m_secured.port()
            : which == QLatin1String("open")                        ? m_redis.port()
                                                                    : RedisServer::freePort();
        Login dialog;
        // The remember box is ticked so that the last check can tell whether a failed login still
        // stores the password.
        fill(dialog, host, QString::number(redisPort), database, pw, true);
        dialog.connectRedis();

        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(MessageBox::lastTitle(), QStringLiteral("redis connect failed"));
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(MessageBox::lastText(), cause);
        // The socket may have been open when the login failed, as with a wrong password, yet no
        // half-ready connection may be left as the default.
        QVERIFY(!qz_redis_default());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The input stays and the failed attempt is still remembered.
        QCOMPARE(server(dialog)->currentText(), host);
        QCOMPARE(password(dialog)->text(), pw);
        QCOMPARE(QSettings().value(QStringLiteral("login/last")).toString(), host);
        QCOMPARE(QSettings().value(QStringLiteral("login/%1/redis.port").arg(host)).toInt(), int(redisPort));
        // The password is stored although the login failed, even the wrong one. In the rows with
        // an empty password there is nothing to keep, and the read gives an empty string.
        QCOMPARE(storedPassword(host, "redis.password"), pw);
    }

    void invalidInputMovesFocus_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("portText");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no server") << ""
                                   << "6379"
                                   << "comboBox_Redis_Server";
        QTest::newRow("port abc") << "127.0.0.1"
                                  << "abc"
                                  << "lineEdit_Redis_Port";
        // 70000 is above the highest port, 65535. Cut down to 16 bits it would become 4464 and
        // pass as valid.
        QTest::newRow("port 70000") << "127.0.0.1"
                                    << "70000"
                                    << "lineEdit_Redis_Port";
        QTest::newRow("port 0") << "127.0.0.1"
                                << "0"
                                << "lineEdit_Redis_Port";
        QTest::newRow("port empty") << "127.0.0.1"
                                    << ""
                                    << "lineEdit_Redis_Port";
        // Turned into an unsigned 16-bit number without a range check, -1 would become 65535, a
        // valid port.
        QTest::newRow("port -1") << "127.0.0.1"
                                 << "-1"
                                 << "lineEdit_Redis_Port";
        // The port is read as decimal only. With the base taken from the prefix, 0x10 would be
        // accepted as 16.
        QTest::newRow("port 0x10") << "127.0.0.1"
                                   << "0x10"
                                   << "lineEdit_Redis_Port";
    }

    void invalidInputMovesFocus()
    {
        QFETCH(QString, host);
        QFETCH(QString, portText);
        QFETCH(QString, focus);
        Login dialog;
        QVERIFY(showAndActivate(dialog));
        fill(dialog, host, portText, 0, QStringLiteral("pw"), true);
        // The focus starts on Connect, so finding it on the expected field shows that
        // connectRedis() moved it there.
        child<QPushButton>(dialog, "pushButton_Connect")->setFocus();
        dialog.connectRedis();

        QTRY_VERIFY(dialog.findChild<QWidget *>(focus)->hasFocus());
        QCOMPARE(MessageBox::shownCount(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(!qz_redis_default());
        // The input is checked before anything is saved, so the settings stay completely empty. A
        // mistake in the SSH fields is different, see sshInputMissing().
        QCOMPARE(QSettings().allKeys(), QStringList());
        QCOMPARE(storedPassword(host, "redis.password"), QString());
    }

    void sshInputMissing_data()
    {
        QTest::addColumn<QString>("sshHost");
        QTest::addColumn<QString>("sshPortText");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("sshPw");
        QTest::addColumn<QString>("focus");
        QTest::newRow("server") << ""
                                << "22"
                                << "admin"
                                << "pw"
                                << "lineEdit_SSH_Server";
        QTest::newRow("port empty") << "10.0.0.1"
                                    << ""
                                    << "admin"
                                    << "pw"
                                    << "lineEdit_SSH_Port";
        // 65536 is one above the highest port and would wrap to 0 in 16 bits.
        QTest::newRow("port 65536") << "10.0.0.1"
                                    << "65536"
                                    << "admin"
                                    << "pw"
                                    << "lineEdit_SSH_Port";
        QTest::newRow("user") << "10.0.0.1"
                              << "22"
                              << ""
                              << "pw"
                              << "lineEdit_SSH_Username";
        QTest::newRow("password") << "10.0.0.1"
                                  << "22"
                                  << "admin"
                                  << ""
                                  << "lineEdit_SSH_Password";
        // Port, user and password are all wrong here, and the focus must go to the port. The
        // fields are checked in the order server, port, user, password, and the first bad one
        // wins.
        QTest::newRow("first of several") << "10.0.0.1"
                                          << "x"
                                          << ""
                                          << ""
                                          << "lineEdit_SSH_Port";
    }

    void sshInputMissing()
    {
        QFETCH(QString, sshHost);
        QFETCH(QString, sshPortText);
        QFETCH(QString, user);
        QFETCH(QString, sshPw);
        QFETCH(QString, focus);
        Login dialog;
        QVERIFY(showAndActivate(dialog));
        // The Redis fields are valid, so connectRedis() gets past them and reaches the SSH checks.
        fill(dialog, QStringLiteral("10.1.2.3"), QStringLiteral("6380"), 2, QString(), false);
        // This shows the SSH group. Its fields have to be visible, because a hidden widget can't
        // have the focus.
        sshTunnel(dialog)->click();
        sshServer(dialog)->setText(sshHost);
        sshPort(dialog)->setText(sshPortText);
        sshUser(dialog)->setText(user);
        sshPassword(dialog)->setText(sshPw);
        child<QPushButton>(dialog, "pushButton_Connect")->setFocus();
        dialog.connectRedis();

        QTRY_VERIFY(dialog.findChild<QWidget *>(focus)->hasFocus());
        // No tunnel object may exist, so nothing was started with incomplete data.
        QVERIFY(!dialog.tunnel());
        QCOMPARE(MessageBox::shownCount(), 0);
        // The profile is already in the settings by now, but the list in the open dialog has not
        // gained it.
        QCOMPARE(server(dialog)->count(), 0);
        // The Redis part is saved before the SSH fields are looked at.
        QSettings settings;
        settings.beginGroup(QStringLiteral("login/10.1.2.3"));
        QCOMPARE(settings.value(QStringLiteral("redis.port")).toInt(), 6380);
        QCOMPARE(settings.value(QStringLiteral("enabe_ssh_tunnel")).toBool(), true);
        // The SSH values are held back when one of them is bad, even those that were filled in
        // correctly. In the "user" row the server name is fine and still isn't saved.
        QVERIFY(!settings.contains(QStringLiteral("ssh.server")));
        QVERIFY(!settings.contains(QStringLiteral("ssh.usrname")));
    }

    void switchServer_data()
    {
        QTest::addColumn<bool>("rememberIt");
        QTest::newRow("passwords remembered") << true;
        QTest::newRow("passwords not remembered") << false;
    }

    // Two stored profiles, one with SSH: switching fills every field from
    // the profile and the credential store.
    void switchServer()
    {
        QFETCH(bool, rememberIt);
        {
            QSettings settings;
            settings.beginGroup(QStringLiteral("login"));
            // "last" names the profile that the dialog opens with, so redis.a is expected first.
            settings.setValue(QStringLiteral("last"), QStringLiteral("redis.a"));
            settings.setValue(QStringLiteral("redis.a/redis.server"), QStringLiteral("redis.a"));
            settings.setValue(QStringLiteral("redis.a/redis.port"), 6400);
            settings.setValue(QStringLiteral("redis.a/redis.db"), 5);
            settings.setValue(QStringLiteral("redis.a/enabe_ssh_tunnel"), false);
            settings.setValue(QStringLiteral("redis.a/enable.remember_password"), rememberIt);
            settings.setValue(QStringLiteral("redis.b/redis.server"), QStringLiteral("redis.b"));
            // redis.b gets no redis.db on purpose. Its database must come up as 0 and not keep the
            // 5 of redis.a.
            settings.setValue(QStringLiteral("redis.b/redis.port"), 6401);
            settings.setValue(QStringLiteral("redis.b/enabe_ssh_tunnel"), true);
            settings.setValue(QStringLiteral("redis.b/enable.remember_password"), rememberIt);
            settings.setValue(QStringLiteral("redis.b/ssh.server"), QStringLiteral("jump.example"));
            settings.setValue(QStringLiteral("redis.b/ssh.port"), 2222);
            settings.setValue(QStringLiteral("redis.b/ssh.usrname"), QStringLiteral("ops"));
        }
        // The passwords are written in both rows, also when the profile says not to remember them.
        // That row shows that the flag decides whether a password is filled in, not whether the
        // keyring has one.
        QVERIFY(CredentialStore().write(
            Login::credentialKey(QStringLiteral("redis.a"), "redis.password"), QStringLiteral("pa ss/a")));
        QVERIFY(CredentialStore().write(
            Login::credentialKey(QStringLiteral("redis.b"), "redis.password"), QStringLiteral("密码b")));
        QVERIFY(CredentialStore().write(
            Login::credentialKey(QStringLiteral("redis.b"), "ssh.password"), QStringLiteral("ssh-b")));

        Login dialog;
        QVERIFY(showAndActivate(dialog));
        // The list is built from the groups below "login", so the two profiles count and the
        // "last" key doesn't.
        QCOMPARE(server(dialog)->count(), 2);
        QCOMPARE(server(dialog)->currentText(), QStringLiteral("redis.a"));
        QCOMPARE(port(dialog)->text(), QStringLiteral("6400"));
        QCOMPARE(db(dialog)->value(), 5);
        QCOMPARE(password(dialog)->text(), rememberIt ? QStringLiteral("pa ss/a") : QString());
        QVERIFY(!sshTunnel(dialog)->isChecked());
        QVERIFY(!sshGroup(dialog)->isVisible());

        // Changing the index stands for the user's choice in the list. The dialog has to react to
        // that by itself, as switchServer() isn't called here.
        server(dialog)->setCurrentIndex(server(dialog)->findText(QStringLiteral("redis.b")));
        QCOMPARE(server(dialog)->currentText(), QStringLiteral("redis.b"));
        QCOMPARE(port(dialog)->text(), QStringLiteral("6401"));
        // This is the default for the key that redis.b lacks; a 5 here would be left over from
        // redis.a.
        QCOMPARE(db(dialog)->value(), 0);
        QCOMPARE(password(dialog)->text(), rememberIt ? QStringLiteral("密码b") : QString());
        QVERIFY(sshTunnel(dialog)->isChecked());
        QVERIFY(sshGroup(dialog)->isVisible());
        QCOMPARE(remember(dialog)->isChecked(), rememberIt);
        QCOMPARE(sshServer(dialog)->text(), QStringLiteral("jump.example"));
        QCOMPARE(sshPort(dialog)->text(), QStringLiteral("2222"));
        QCOMPARE(sshUser(dialog)->text(), QStringLiteral("ops"));
        QCOMPARE(sshPassword(dialog)->text(), rememberIt ? QStringLiteral("ssh-b") : QString());

        // A name that is no profile: typed text stays, defaults fill the rest.
        dialog.switchServer(QStringLiteral("other"));
        QCOMPARE(server(dialog)->currentText(), QStringLiteral("other"));
        QCOMPARE(port(dialog)->text(), QStringLiteral("6379"));
        // The port was 2222 under redis.b, so the default has to overwrite it.
        QCOMPARE(sshPort(dialog)->text(), QStringLiteral("22"));
        QCOMPARE(password(dialog)->text(), QString());
        QVERIFY(!sshGroup(dialog)->isVisible());

        dialog.switchServer(QString());
        QCOMPARE(server(dialog)->currentText(), QString());
        QCOMPARE(port(dialog)->text(), QStringLiteral("6379"));
        // An empty name clears the SSH port, while an unknown name puts 22 there. The Redis port
        // gets its default in both cases.
        QCOMPARE(sshPort(dialog)->text(), QString());
        QCOMPARE(sshServer(dialog)->text(), QString());
        QVERIFY(!sshTunnel(dialog)->isChecked());
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void deleteCfg()
    {
        {
            Login dialog;
            fill(dialog, QStringLiteral("127.0.0.1"), QString::number(m_secured.port()), 1, m_secured.password(), true);
            dialog.connectRedis();
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // The same dialog logs in a second time under another name. That leaves two profiles,
            // the first with a password, and makes localhost the last one used.
            fill(dialog, QStringLiteral("localhost"), QString::number(m_redis.port()), 0, QString(), false);
            dialog.connectRedis();
        }
        // Shows that the password was there to begin with, so that its absence further down is the
        // work of the deletion.
        QCOMPARE(storedPassword(QStringLiteral("127.0.0.1"), "redis.password"), m_secured.password());

        Login dialog;
        QCOMPARE(server(dialog)->count(), 2);
        QCOMPARE(server(dialog)->currentText(), QStringLiteral("localhost"));

        // A typed name that is no profile: nothing happens.
        server(dialog)->setEditText(QStringLiteral("unknown"));
        dialog.deleteCfg();
        // The typed name is looked up among the profiles, so neither the list nor the last used
        // name may change when it isn't one.
        QCOMPARE(server(dialog)->count(), 2);
        QCOMPARE(QSettings().value(QStringLiteral("login/last")).toString(), QStringLiteral("localhost"));

        server(dialog)->setCurrentIndex(server(dialog)->findText(QStringLiteral("127.0.0.1")));
        // Selecting the profile has loaded its password, so the blank field after the deletion is
        // a real change.
        QCOMPARE(password(dialog)->text(), m_secured.password());
        // The button is clicked here, which also tests that it is wired to the deletion; elsewhere
        // deleteCfg() is called directly.
        child<QPushButton>(dialog, "pushButton_DeleteCfg")->click();

        QCOMPARE(server(dialog)->count(), 1);
        QCOMPARE(server(dialog)->itemText(0), QStringLiteral("localhost"));
        // A combo box normally moves on to a neighbour when its current item is removed. Here
        // nothing may be selected, or the form would show localhost without the user having chosen
        // it.
        QCOMPARE(server(dialog)->currentIndex(), -1);
        QCOMPARE(server(dialog)->currentText(), QString());
        QCOMPARE(port(dialog)->text(), QStringLiteral("6379"));
        QCOMPARE(password(dialog)->text(), QString());
        QVERIFY(!remember(dialog)->isChecked());
        QSettings settings;
        QCOMPARE(settings.value(QStringLiteral("login/last")).toString(), QString());
        // An empty value could also mean that the key is missing. The key must stay and be empty.
        QVERIFY(settings.contains(QStringLiteral("login/last")));
        settings.beginGroup(QStringLiteral("login"));
        QCOMPARE(settings.childGroups(), QStringList { QStringLiteral("localhost") });
        QCOMPARE(storedPassword(QStringLiteral("127.0.0.1"), "redis.password"), QString());

        // Nothing selected: Delete does nothing.
        dialog.deleteCfg();
        QCOMPARE(server(dialog)->count(), 1);

        Login next;
        // With "last" empty the next start selects nothing, although the localhost profile is
        // still there.
        QCOMPARE(server(next)->currentText(), QString());
        QCOMPARE(port(next)->text(), QStringLiteral("6379"));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void rememberOffForgetsBothPasswords_data()
    {
        QTest::addColumn<bool>("sshOn");
        // The SSH switch off too: the connection goes straight to Redis.
        QTest::newRow("ssh off") << false;
        // SSH on but its password field empty: the focus moves there and
        // nothing is started, yet the remembered passwords are gone.
        QTest::newRow("ssh on, password field empty") << true;
    }

    // A profile that remembered both passwords; the user turns Remember
    // Password off and presses Connect.
    void rememberOffForgetsBothPasswords()
    {
        QFETCH(bool, sshOn);
        const QString profile = QStringLiteral("127.0.0.1");
        {
            QSettings settings;
            settings.beginGroup(QStringLiteral("login"));
            settings.setValue(QStringLiteral("last"), profile);
            settings.beginGroup(profile);
            settings.setValue(QStringLiteral("redis.server"), profile);
            settings.setValue(QStringLiteral("redis.port"), m_secured.port());
            // Both rows start from a profile with the tunnel on; the "ssh off" row switches it off
            // in the dialog.
            settings.setValue(QStringLiteral("enabe_ssh_tunnel"), true);
            settings.setValue(QStringLiteral("enable.remember_password"), true);
            settings.setValue(QStringLiteral("ssh.server"), QStringLiteral("jump.example"));
            settings.setValue(QStringLiteral("ssh.port"), 22);
            settings.setValue(QStringLiteral("ssh.usrname"), QStringLiteral("ops"));
        }
        QVERIFY(CredentialStore().write(Login::credentialKey(profile, "redis.password"), m_secured.password()));
        QVERIFY(CredentialStore().write(Login::credentialKey(profile, "ssh.password"), QStringLiteral("ssh-secret")));

        Login dialog;
        QVERIFY(showAndActivate(dialog));
        // Makes sure that the remembered password reached the form, so clearing the field in the
        // SSH row has something to clear.
        QCOMPARE(sshPassword(dialog)->text(), QStringLiteral("ssh-secret"));
        // Unticking must leave the typed passwords in the fields. The "ssh off" row relies on
        // that, as it still logs in to the server that wants a password.
        remember(dialog)->setChecked(false);
        // With SSH on, the emptied field makes the SSH check fail. Otherwise the click turns the
        // loaded tunnel off, and the connection goes straight to Redis.
        if (sshOn)
            sshPassword(dialog)->clear();
        else
            sshTunnel(dialog)->click();
        dialog.connectRedis();

        QCOMPARE(MessageBox::shownTexts(), QStringList());
        // An SSH field that fails the check leaves the dialog open, and its result stays at
        // Rejected.
        QCOMPARE(dialog.result(), int(sshOn ? QDialog::Rejected : QDialog::Accepted));
        if (sshOn)
            QTRY_VERIFY(sshPassword(dialog)->hasFocus());
        QCOMPARE(storedPassword(profile, "redis.password"), QString());
        // The SSH password has to go in both rows: with the tunnel off, where it plays no part in
        // the login, and with the tunnel on, where the check stops before any connection.
        QCOMPARE(storedPassword(profile, "ssh.password"), QString());
        Login next;
        QCOMPARE(password(next)->text(), QString());
        QCOMPARE(sshPassword(next)->text(), QString());
    }

    void profileNameWithSlashRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("slash inside") << "10.0.0.1/x";
        // QSettings treats a backslash like a slash on Windows, so both are refused.
        QTest::newRow("backslash inside") << "10.0.0.1\\x";
        // QSettings drops slashes at either end of a key. This name and the next would be saved
        // under the bare name and land in another profile.
        QTest::newRow("leading slash") << "/10.0.0.1";
        QTest::newRow("trailing slash") << "10.0.0.1/";
    }

    // Such a name would become nested settings groups: it is refused with a
    // message, and nothing is saved or connected.
    void profileNameWithSlashRefused()
    {
        QFETCH(QString, name);
        Login dialog;
        QVERIFY(showAndActivate(dialog));
        // Port, database and password are all usable and the server is running, so only the name
        // can be the reason for the refusal.
        fill(dialog, name, QString::number(m_redis.port()), 0, QStringLiteral("pw"), true);
        child<QPushButton>(dialog, "pushButton_Connect")->setFocus();
        dialog.connectRedis();

        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(MessageBox::lastText(),
            QStringLiteral("The server name \"%1\" contains \"/\" or \"\\\"; a server is a host name or an address.")
                .arg(name));
        QTRY_VERIFY(server(dialog)->hasFocus());
        // The typed name stays in the field so that the user can correct it.
        QCOMPARE(server(dialog)->currentText(), name);
        QCOMPARE(server(dialog)->count(), 0);
        QVERIFY(!qz_redis_default());
        QCOMPARE(QSettings().allKeys(), QStringList());
        // The remember box was ticked, so this shows that the refusal comes before the password is
        // stored.
        QCOMPARE(storedPassword(name, "redis.password"), QString());
    }

    // A profile name with "/" saved by an older version is a group nested in
    // another; deleting the outer profile removes the passwords of both and
    // leaves those of other profiles alone.
    void deleteNestedProfileForgetsItsPasswords()
    {
        {
            QSettings settings;
            settings.beginGroup(QStringLiteral("login"));
            settings.setValue(QStringLiteral("last"), QStringLiteral("10.0.0.1/x"));
            settings.setValue(QStringLiteral("10.0.0.1/x/redis.server"), QStringLiteral("10.0.0.1/x"));
            settings.setValue(QStringLiteral("10.0.0.1/x/enable.remember_password"), true);
            // This puts a profile two levels below the outer group, so the deletion has to go down
            // further than one level.
            settings.setValue(QStringLiteral("10.0.0.1/x/y/redis.server"), QStringLiteral("10.0.0.1/x/y"));
            // This name begins with the same characters as the outer profile's. Matching by a bare
            // prefix, without the slash after it, would wrongly take its password too.
            settings.setValue(QStringLiteral("10.0.0.10/redis.server"), QStringLiteral("10.0.0.10"));
        }
        const QStringList gone { QStringLiteral("10.0.0.1/x"), QStringLiteral("10.0.0.1/x/y") };
        // Each nested profile keeps its passwords under its full name with the slashes, so
        // removing only those of the outer name would leave them in the keyring.
        for (const QString &profile : gone) {
            QVERIFY(CredentialStore().write(Login::credentialKey(profile, "redis.password"), profile + "-redis"));
            QVERIFY(CredentialStore().write(Login::credentialKey(profile, "ssh.password"), profile + "-ssh"));
        }
        QVERIFY(CredentialStore().write(
            Login::credentialKey(QStringLiteral("10.0.0.10"), "redis.password"), QStringLiteral("kept")));

        Login dialog;
        // Only the first level of groups is listed: the nested profiles show up as their outer
        // group, which has no values of its own.
        QCOMPARE(server(dialog)->count(), 2);
        // findText() looks for the whole text by default, so it doesn't pick the longer name that
        // starts the same way.
        server(dialog)->setCurrentIndex(server(dialog)->findText(QStringLiteral("10.0.0.1")));
        dialog.deleteCfg();

        QCOMPARE(server(dialog)->count(), 1);
        QSettings settings;
        settings.beginGroup(QStringLiteral("login"));
        // Removing the outer group takes the nested ones with it, so one profile is left.
        QCOMPARE(settings.childGroups(), QStringList { QStringLiteral("10.0.0.10") });
        for (const QString &profile : gone) {
            QCOMPARE(storedPassword(profile, "redis.password"), QString());
            QCOMPARE(storedPassword(profile, "ssh.password"), QString());
        }
        QCOMPARE(storedPassword(QStringLiteral("10.0.0.10"), "redis.password"), QStringLiteral("kept"));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // Turning Remember Password off forgets what was remembered.
    void forgetPassword()
    {
        const QString profile = QStringLiteral("127.0.0.1");
        Login dialog;
        fill(dialog, profile, QString::number(m_secured.port()), 0, m_secured.password(), true);
        dialog.connectRedis();
        // The first login has to store the password, or the check after the second one would prove
        // nothing.
        QCOMPARE(storedPassword(profile, "redis.password"), m_secured.password());
        remember(dialog)->setChecked(false);
        // The second login uses the same dialog and the same fields; only the remember box has
        // changed.
        dialog.connectRedis();
        QCOMPARE(storedPassword(profile, "redis.password"), QString());
        QCOMPARE(QSettings().value(QStringLiteral("login/127.0.0.1/enable.remember_password")).toBool(), false);
        // A new dialog finds the profile but no password, so the field stays empty.
        Login next;
        QCOMPARE(password(next)->text(), QString());
    }
};

ORVANE_TEST_MAIN(TestLogin)
#include "tst_Login.moc"
