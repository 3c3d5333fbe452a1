/*
 * Runs a private sshd for tests, together with a system account that exists only for it. start()
 * checks the machine, creates the account on its first run, puts key and configuration into the
 * temporary directory and then tries up to five times until waitUntilReady() has read an SSH
 * banner. A step that fails leaves its text in m_error. Account, host key and port are kept across
 * stop(), so a second start() comes back with the same login and address; the destructor ends sshd
 * and then deletes the account.
 */
#include "SshServer.h"

#include "RedisServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

const char kSshd[] = "/usr/sbin/sshd";

QString randomText(int length)
{
    // The look-alikes l, I, O, 0 and 1 are left out. There is no colon or line break either, which
    // would split the "user:password" line given to chpasswd.
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString text;
    // sizeof counts the closing NUL and the bound is exclusive: 58 - 1 = 57 gives indexes 0 to 56,
    // the last real character.
    for (int i = 0; i < length; ++i)
        text += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return text;
}

} // namespace

SshServer::SshServer()
{
    // sshd logs to standard error; merging the channels puts that text where log() peeks.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

SshServer::~SshServer()
{
    // sshd goes first, so nobody can log in while the account is being deleted.
    stop();
    removeUser();
}

QString SshServer::unavailableReason()
{
    if (geteuid() != 0)
        return QStringLiteral("creating the throwaway SSH user needs root");
    if (!QFileInfo(QLatin1String(kSshd)).isExecutable())
        return QStringLiteral("%1 is not installed").arg(QLatin1String(kSshd));
    for (const char *tool : { "ssh-keygen", "useradd", "userdel", "chpasswd" }) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()
            && QStandardPaths::findExecutable(QLatin1String(tool), { QStringLiteral("/usr/sbin") }).isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
    }
    return QString();
}

bool SshServer::run(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) {
        m_error = program + QStringLiteral(": ") + process.errorString();
        return false;
    }
    if (!input.isEmpty())
        process.write(input);
    // chpasswd reads until end of input; without this it would wait until the 30 seconds are over.
    // Data already written is still delivered.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool SshServer::start()
{
    if (isRunning())
        return true;
    // This also clears the error of an earlier attempt, since the reason is empty on a usable
    // machine.
    m_error = unavailableReason();
    if (!m_error.isEmpty())
        return false;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary directory");
        return false;
    }

    if (!m_userCreated) {
        m_user = QStringLiteral("orvt") + randomText(8).toLower();
        m_password = randomText(20);
        if (!run(QStringLiteral("useradd"),
                { QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-d"), QStringLiteral("/nonexistent"),
                    QStringLiteral("-s"), QStringLiteral("/bin/sh"), m_user }))
            return false;
        // Set before chpasswd runs, so that the destructor deletes the account even when setting
        // the password fails.
        m_userCreated = true;
        // The password goes through standard input because arguments can be seen in the process
        // list.
        if (!run(QStringLiteral("chpasswd"), {}, (m_user + QLatin1Char(':') + m_password + QLatin1Char('\n')).toUtf8()))
            return false;
    }

    // A key from an earlier start() is kept, as ssh-keygen would ask before overwriting it.
    const QString hostKey = m_dir.filePath(QStringLiteral("ssh_host_ed25519_key"));
    if (!QFile::exists(hostKey)
        && !run(QStringLiteral("ssh-keygen"),
            { QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                QStringLiteral("-f"), hostKey }))
        return false;
    // The privilege separation directory sshd insists on.
    if (!QFileInfo::exists(QStringLiteral("/run/sshd"))
        && !run(QStringLiteral("mkdir"),
            { QStringLiteral("-p"), QStringLiteral("-m"), QStringLiteral("0755"), QStringLiteral("/run/sshd") }))
        return false;

    // A port is only a number until sshd binds it, so another process can get there first. Each
    // further attempt therefore takes a new one, while the first attempt keeps the port of an
    // earlier run.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (m_port == 0 || attempt > 0)
            m_port = RedisServer::freePort();
        const QString configPath = m_dir.filePath(QStringLiteral("sshd_config"));
        QFile config(configPath);
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = config.errorString();
            return false;
        }
        const QString text
            = QStringLiteral("Port %1\n"
                             "ListenAddress 127.0.0.1\n"
                             "HostKey %2\n"
                             "PidFile %3\n"
                             "AllowUsers %4\n"
                             "PasswordAuthentication yes\n"
                             "PubkeyAuthentication no\n"
                             "KbdInteractiveAuthentication no\n"
                             "AuthorizedKeysFile none\n"
                             "UsePAM no\n"
                             "PermitRootLogin no\n"
                             "AllowTcpForwarding local\n"
                             "X11Forwarding no\n"
                             "PermitTTY no\n"
                             "StrictModes no\n"
                             "LogLevel INFO\n")
                  .arg(QString::number(m_port), hostKey, m_dir.filePath(QStringLiteral("sshd.pid")), m_user);
        config.write(text.toUtf8());
        // Closing flushes the text; sshd reads the file as soon as it starts.
        config.close();

        // With -D sshd stays in the foreground, so m_process is the daemon itself and can be
        // watched and stopped. -e sends its log to standard error.
        m_process.start(
            QLatin1String(kSshd), { QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), configPath });
        if (!m_process.waitForStarted(10000)) {
            m_error = QStringLiteral("sshd did not start: ") + m_process.errorString();
            return false;
        }
        if (waitUntilReady(10000))
            return true;
        m_error = QStringLiteral("sshd on port %1 did not become ready: %2").arg(m_port).arg(log());
        // QProcess refuses to start while its last process still runs, so the next attempt waits
        // for the exit.
        m_process.kill();
        m_process.waitForFinished(5000);
        QThread::msleep(100);
    }
    return false;
}

bool SshServer::waitUntilReady(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (m_process.state() != QProcess::Running)
            return false;
        QTcpSocket socket;
        socket.connectToHost(host(), m_port);
        // A connection alone proves little, as another program may own the port; only the SSH
        // banner counts. It can arrive in pieces, hence the loop up to the line end or one second
        // of silence.
        if (socket.waitForConnected(200)) {
            QByteArray banner;
            while (!banner.contains('\n') && socket.waitForReadyRead(1000))
                banner += socket.readAll();
            if (banner.startsWith("SSH-2.0"))
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QString SshServer::log() const
{
    // peek() leaves the bytes in the buffer, so repeated calls show the same text again. It is not
    // const, hence the cast; at most 1 MiB is returned.
    return QString::fromLocal8Bit(const_cast<QProcess &>(m_process).peek(1 << 20));
}

bool SshServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

void SshServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void SshServer::removeUser()
{
    if (!m_userCreated)
        return;
    QProcess process;
    // -f deletes the account even if a process of that user is still running.
    process.start(QStringLiteral("userdel"), { QStringLiteral("-f"), m_user });
    process.waitForFinished(30000);
    m_userCreated = false;
}
