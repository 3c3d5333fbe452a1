// The login through a real SSH tunnel: PuTTY's plink against an sshd of the
// fixture, forwarding to a redis-server of the fixture. Runs inside
// run_with_keyring.sh, so plink keeps its host keys in a temporary HOME.
#include "Login.h"
#include "OrvaneTestMain.h"
#include "PlinkTunnel.h"
#include "RedisServer.h"
#include "SshServer.h"
#include "Startup.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Looks the widget up by type and object name, and aborts through qFatal on a miss, so the result
// is never null for the caller.
template <typename T> T *child(const Login &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QLatin1String(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// The path follows HOME. Tests here delete this file, so HOME has to be the temporary one or the
// user's own stored host keys would be lost.
QString knownHostsFile()
{
    return QDir::home().filePath(QStringLiteral(".putty/sshhostkeys"));
}

// Password files of this program in the temporary directory.
QStringList passwordFiles()
{
    // The pattern is a path prefix without a wildcard. It is split into directory and name, and
    // the "*" is added here: "/tmp/abc-" would list "abc-*" in /tmp. The result holds bare file
    // names, not paths.
    const QFileInfo pattern(PlinkTunnel::passwordFilePattern());
    return pattern.absoluteDir().entryList(QStringList { pattern.fileName() + QLatin1Char('*') }, QDir::Files);
}

// Blocks for up to a second. A refused connection and a timeout both give false, and the probing
// socket closes on return.
bool portAcceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(1000);
}

} // namespace

// Both servers are started once and shared. The slots run in the order of declaration and the host
// key file carries over between them: hostKeyAccepted needs it absent, and
// hostKeyQuestionCancelled deletes it again.
class TestLoginTunnel : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;
    RedisServer m_redis { RedisServer::Options { QStringLiteral("tunnel-pw"), false, {} } };
    SshServer m_ssh;

    // Enters a complete, valid login except for the SSH password and port, which the caller
    // chooses so that failure tests can spoil one of them.
    void fill(Login &dialog, const QString &sshPassword, quint16 sshPort)
    {
        child<QComboBox>(dialog, "comboBox_Redis_Server")->setEditText(m_redis.host());
        child<QLineEdit>(dialog, "lineEdit_Redis_Port")->setText(QString::number(m_redis.port()));
        // Not the default database 0, so that the probe in checkTunnelWorks also notices a login
        // that fails to select the database.
        child<QSpinBox>(dialog, "spinBox_Redis_DB")->setValue(4);
        child<QLineEdit>(dialog, "lineEdit_Redis_Password")->setText(m_redis.password());
        child<QCheckBox>(dialog, "checkBox_SSH_Tunnel")->setChecked(true);
        child<QCheckBox>(dialog, "checkBox_Remember_Password")->setChecked(false);
        child<QLineEdit>(dialog, "lineEdit_SSH_Server")->setText(m_ssh.host());
        child<QLineEdit>(dialog, "lineEdit_SSH_Port")->setText(QString::number(sshPort));
        child<QLineEdit>(dialog, "lineEdit_SSH_Username")->setText(m_ssh.user());
        child<QLineEdit>(dialog, "lineEdit_SSH_Password")->setText(sshPassword);
    }

    // The host key entry plink keeps for the fixture's sshd.
    bool hostKeyKnown() const
    {
        QFile file(knownHostsFile());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        return file.readAll().contains(QStringLiteral("@%1:%2").arg(m_ssh.port()).arg(m_ssh.host()).toLatin1());
    }

    // Follows one successful login from plink's arguments over the Redis connection to the saved
    // profile. A failing check returns from this helper only; the test is marked failed, but the
    // caller continues.
    void checkTunnelWorks(Login &dialog)
    {
        QCOMPARE(MessageBox::shownTexts(), QStringList());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        PlinkTunnel *tunnel = dialog.tunnel();
        QVERIFY(tunnel);
        QVERIFY(tunnel->isRunning());
        QVERIFY(tunnel->localPort() != 0);
        // The password went through a pipe, never through a file.
        const QStringList args = tunnel->arguments();
        // Eight fixed arguments and then the path given to -pwfile; the checks below take them
        // apart by position.
        QCOMPARE(args.size(), 9);
        QVERIFY2(QRegularExpression(QStringLiteral("^/dev/fd/[0-9]+$")).match(args.last()).hasMatch(),
            qPrintable(args.last()));
        QCOMPARE(passwordFiles(), QStringList());
        QCOMPARE(args.mid(0, 8),
            (QStringList { QStringLiteral("-N"), QStringLiteral("-C"), QStringLiteral("-L"),
                QStringLiteral("127.0.0.1:%1:%2:%3").arg(tunnel->localPort()).arg(m_redis.host()).arg(m_redis.port()),
                QStringLiteral("-P"), QString::number(m_ssh.port()), m_ssh.user() + QStringLiteral("@") + m_ssh.host(),
                QStringLiteral("-pwfile") }));
        // Other local processes can usually read a command line, so the password must not appear
        // in it.
        QVERIFY(!args.join(QLatin1Char(' ')).contains(m_ssh.password()));

        qz_redis_context *context = qz_redis_default();
        QVERIFY(qz_redis_is_connected(context));
        QCOMPARE(QString::fromUtf8(qz_redis_host(context)), QStringLiteral("127.0.0.1"));
        // The context has to point at the tunnel's local port. A login that went straight to the
        // Redis port would pass the other Redis checks without using the tunnel.
        QCOMPARE(qz_redis_port(context), unsigned(tunnel->localPort()));
        // Written through the tunnel and read back by the fixture's client in database 4, which
        // shows that the data reached the right server. Each %s stays one argument, so the space
        // in the value is kept.
        redisReply *reply = qz_redis_command(context, "SET %s %s", "tunnel:probe", "through plink");
        QVERIFY(reply);
        qz_redis_free_reply(context, reply);
        QCOMPARE(m_redis.cli({ QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("GET"),
                     QStringLiteral("tunnel:probe") }),
            QStringLiteral("through plink"));
        // The server is shared by the tests, so the probe key is removed again.
        m_redis.cli(
            { QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("DEL"), QStringLiteral("tunnel:probe") });

        QSettings settings;
        settings.beginGroup(QStringLiteral("login/127.0.0.1"));
        QCOMPARE(settings.value(QStringLiteral("enabe_ssh_tunnel")).toBool(), true);
        QCOMPARE(settings.value(QStringLiteral("ssh.server")).toString(), m_ssh.host());
        QCOMPARE(settings.value(QStringLiteral("ssh.port")).toInt(), int(m_ssh.port()));
        QCOMPARE(settings.value(QStringLiteral("ssh.usrname")).toString(), m_ssh.user());
        // fill() unticks Remember Password, so the profile keeps the server, port and user but not
        // the password.
        QVERIFY(!settings.contains(QStringLiteral("ssh.password")));
    }

private slots:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips the whole test class, so the tests below may rely on a
        // usable sshd and plink.
        const QString reason = SshServer::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        // findProgram can return a path where no file exists, as programLookup shows, so a
        // non-empty result is not enough and the file is checked too.
        if (PlinkTunnel::findProgram(QCoreApplication::applicationFilePath()).isEmpty()
            || !QFileInfo(PlinkTunnel::findProgram(QCoreApplication::applicationFilePath())).isExecutable())
            QSKIP("plink is not installed");
        QVERIFY(m_settingsDir.isValid());
        setOrvaneIdentity();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
        REDIS_START(m_redis);
        QVERIFY2(m_ssh.start(), qPrintable(m_ssh.errorText()));
        // Makes the fixture's host key unknown, which is what hostKeyAccepted expects to find.
        QFile::remove(knownHostsFile());
    }

    void init()
    {
        // Clears the recorded messages and questions, so each data row counts from zero.
        MessageBox::reset();
        InputDialog::reset();
    }

    void cleanup() { qz_redis_set_default(nullptr); }

    // The first connection: plink asks about the unknown host key, the user
    // answers "y", plink stores the key and the tunnel carries Redis.
    void hostKeyAccepted()
    {
        QVERIFY(!hostKeyKnown());
        // Declared outside the inner block because the port is tried once more after the dialog is
        // gone.
        quint16 localPort = 0;
        {
            Login dialog;
            fill(dialog, m_ssh.password(), m_ssh.port());
            // The answer is set beforehand because the question comes up inside connectRedis,
            // which leaves no chance to give it later.
            InputDialog::setNextText(QStringLiteral("y"));
            dialog.connectRedis();

            QCOMPARE(InputDialog::askedCount(), 1);
            QCOMPARE(InputDialog::lastTitle(), QStringLiteral("please input"));
            QVERIFY2(InputDialog::lastLabel().contains(QLatin1String("(y/n")), qPrintable(InputDialog::lastLabel()));
            checkTunnelWorks(dialog);
            QVERIFY(hostKeyKnown());
            localPort = dialog.tunnel()->localPort();
            QVERIFY(portAcceptsConnections(localPort));
        }
        // The dialog ends plink and with it the tunnel.
        QVERIFY(!portAcceptsConnections(localPort));
    }

    // Cancelling the host-key question answers "n": plink connects this once
    // without keeping the key.
    void hostKeyQuestionCancelled()
    {
        // The previous test stored the key; without this, plink would not ask again.
        QFile::remove(knownHostsFile());
        Login dialog;
        fill(dialog, m_ssh.password(), m_ssh.port());
        // The false makes the input dialog report a cancel instead of an entered text.
        InputDialog::setNextText(QString(), false);
        dialog.connectRedis();
        QCOMPARE(InputDialog::askedCount(), 1);
        checkTunnelWorks(dialog);
        QVERIFY(!hostKeyKnown());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // plink answers a wrong password with "Access denied" and then
        // "FATAL ERROR: Configured password was not accepted".
        QTest::newRow("wrong ssh password") << "password"
                                            << ""
                                            << "ssh wrong password";
        // Nobody on the SSH port: "FATAL ERROR: Connection refused".
        QTest::newRow("nobody on the ssh port") << "port"
                                                << "unknown error"
                                                << "FATAL ERROR: Connection refused";
        // An SSH server does not tell an unknown user from a wrong password, so the expected
        // message is the same as in the first row.
        QTest::newRow("unknown user") << "user"
                                      << ""
                                      << "ssh wrong password";
    }

    void failures()
    {
        QFETCH(QString, which);
        QFETCH(QString, title);
        QFETCH(QString, text);
        Login dialog;
        // Each row spoils one value and leaves the others valid, so the message can be traced to
        // that single cause.
        fill(dialog, which == QLatin1String("password") ? QStringLiteral("not the password") : m_ssh.password(),
            which == QLatin1String("port") ? RedisServer::freePort() : m_ssh.port());
        if (which == QLatin1String("user"))
            child<QLineEdit>(dialog, "lineEdit_SSH_Username")->setText(QStringLiteral("orvane-nobody"));
        // The host key is unknown after hostKeyQuestionCancelled, so plink may ask before it gets
        // to the password. In the row without a listening sshd the answer goes unused.
        InputDialog::setNextText(QStringLiteral("y"));
        dialog.connectRedis();

        QCOMPARE(MessageBox::shownCount(), 1);
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(MessageBox::lastTitle(), title);
        QCOMPARE(MessageBox::lastText(), text);
        QVERIFY(!qz_redis_default());
        // The tunnel object outlives the failed attempt, so its state can still be queried.
        QVERIFY(dialog.tunnel());
        // The end of the process is noticed through the event loop, so the check is repeated for a
        // while instead of made once.
        QTRY_VERIFY(!dialog.tunnel()->isRunning());
        // Rejected is also the result a QDialog starts with, so this says that the dialog was not
        // accepted, not that it was closed.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(passwordFiles(), QStringList());
    }

    void passwordChannels_data()
    {
        QTest::addColumn<int>("channel");
        // The enum travels through the data table as an int and is cast back before
        // setPasswordChannel.
        QTest::newRow("pipe") << int(PlinkTunnel::Pipe);
        QTest::newRow("file") << int(PlinkTunnel::File);
    }

    // Both ways hand plink the password (the tunnel carries Redis) and leave
    // no file behind. Before a tunnel that uses a file, password files that
    // a killed run left behind go; a recent one (a tunnel starting right now
    // in another instance) stays.
    void passwordChannels()
    {
        QFETCH(int, channel);
        // Both names start with the tunnel's own prefix, so the cleanup takes them for its files.
        // The channel number keeps the rows apart.
        const QString stale = PlinkTunnel::passwordFilePattern() + QStringLiteral("stale%1").arg(channel);
        const QString recent = PlinkTunnel::passwordFilePattern() + QStringLiteral("recent%1").arg(channel);
        for (const QString &path : { stale, recent }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("left behind");
        }
        // A failed check returns early, and the pipe row leaves both files in place on purpose, so
        // they are removed when the scope ends.
        auto removeBoth = qScopeGuard([&] {
            QFile::remove(stale);
            QFile::remove(recent);
        });
        {
            // setFileTime needs an open file. The time is put 60 seconds past the limit: with a
            // limit of 3600 seconds it would lie 3660 seconds back. The recent file keeps its
            // fresh time.
            QFile file(stale);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-PlinkTunnel::staleAfterSeconds - 60),
                QFileDevice::FileModificationTime));
        }

        PlinkTunnel tunnel;
        tunnel.setPasswordChannel(PlinkTunnel::PasswordChannel(channel));
        PlinkTunnel::Endpoint endpoint;
        endpoint.sshServer = m_ssh.host();
        endpoint.sshPort = m_ssh.port();
        endpoint.sshUser = m_ssh.user();
        endpoint.sshPassword = m_ssh.password();
        endpoint.redisServer = m_redis.host();
        endpoint.redisPort = m_redis.port();
        // Used without the dialog: the callback answers every question of plink with "y", and Open
        // means that the tunnel is up.
        QCOMPARE(tunnel.open(endpoint, [](const QString &) { return QStringLiteral("y"); }), PlinkTunnel::Open);

        const QString argument = tunnel.arguments().last();
        if (channel == PlinkTunnel::Pipe) {
            QVERIFY2(argument.startsWith(QLatin1String("/dev/fd/")), qPrintable(argument));
            QVERIFY(QFile::exists(stale)); // files are not looked at
        } else {
            // The last argument is the path of the real password file, which must be gone by the
            // time open() has returned.
            QVERIFY2(argument.startsWith(PlinkTunnel::passwordFilePattern()), qPrintable(argument));
            QVERIFY(!QFile::exists(argument));
            QVERIFY(!QFile::exists(stale));
        }
        QVERIFY(QFile::exists(recent));
        // The stale file is still there in the pipe row and is taken out of the list; in the file
        // row this changes nothing. Only the recent file may remain, so a leftover of this run
        // would show up.
        QStringList left = passwordFiles();
        left.removeAll(QFileInfo(stale).fileName());
        QCOMPARE(left, QStringList { QFileInfo(recent).fileName() });

        qz_redis_context *context
            = qz_redis_create("127.0.0.1", tunnel.localPort(), qPrintable(m_redis.password()), 0, 1000);
        // The result is kept and the context freed first, because a failing QVERIFY returns at
        // once and would leak it.
        const bool connected = qz_redis_is_connected(context);
        qz_redis_free(context);
        QVERIFY(connected);
    }

    // A password the pipe cannot take at once is refused before plink starts.
    void passwordTooLargeForPipe()
    {
        PlinkTunnel tunnel;
        tunnel.setPasswordChannel(PlinkTunnel::Pipe);
        PlinkTunnel::Endpoint endpoint;
        endpoint.sshServer = m_ssh.host();
        endpoint.sshPort = m_ssh.port();
        endpoint.sshUser = m_ssh.user();
        // 1 << 20 is 1048576 characters, far above the 65536 bytes a Linux pipe holds by default.
        // Writing it before a reader exists could not finish.
        endpoint.sshPassword = QString(1 << 20, QLatin1Char('p'));
        endpoint.redisServer = m_redis.host();
        endpoint.redisPort = m_redis.port();
        // No question handler is needed, since the refusal comes before plink could ask anything.
        QCOMPARE(tunnel.open(endpoint, {}), PlinkTunnel::StartFailed);
        QCOMPARE(tunnel.output(), QStringLiteral("the SSH password does not fit into a pipe"));
        QVERIFY(!tunnel.isRunning());
        QCOMPARE(passwordFiles(), QStringList());
    }

    void programLookup_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("besideName");
        // The name looked for beside the program takes over the program's own ".exe" suffix,
        // whichever platform the test runs on.
        QTest::newRow("no suffix") << "orvane"
                                   << "plink";
        QTest::newRow("exe suffix") << "orvane.exe"
                                    << "plink.exe";
    }

    // plink next to the program wins over plink on PATH.
    void programLookup()
    {
        QFETCH(QString, executable);
        QFETCH(QString, besideName);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString programPath = dir.filePath(executable);
        // Empty when plink is not on PATH; the expectations below cover both cases.
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("plink"));
        // With nothing beside the program, PATH decides. If that has no plink either, the path
        // beside the program is returned although no file is there.
        QCOMPARE(PlinkTunnel::findProgram(programPath), onPath.isEmpty() ? dir.filePath(besideName) : onPath);

        QFile beside(dir.filePath(besideName));
        QVERIFY(beside.open(QIODevice::WriteOnly));
        beside.write("#!/bin/sh\n");
        beside.close();
        // The file now exists but is not executable, so the expectation is unchanged. Only the
        // execute permission set next makes it win over PATH.
        QCOMPARE(PlinkTunnel::findProgram(programPath), onPath.isEmpty() ? dir.filePath(besideName) : onPath);
        QVERIFY(beside.setPermissions(beside.permissions() | QFileDevice::ExeOwner));
        QCOMPARE(PlinkTunnel::findProgram(programPath), dir.filePath(besideName));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
ORVANE_TEST_MAIN(TestLoginTunnel)
#include "tst_LoginTunnel.moc"
