#include "PlinkTunnel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// plink writes a message in several small pieces; pieces closer together
// than this belong to one message.
const int kFragmentMs = 300;
// An unrecognised message gets this long to be completed before it counts
// as unknown.
const int kCompletionMs = 1000;

quint16 freeLocalPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, 0))
        return 0;
    return server.serverPort();
}

} // namespace

// plink, with the read end of the password pipe (close-on-exec in this
// process) kept open across its exec.
class PlinkTunnel::Process : public QProcess
{
public:
    int inheritedFd = -1;

protected:
    void setupChildProcess() override
    {
#ifdef Q_OS_UNIX
        // Runs in the child between fork and exec: async-signal-safe calls only.
        if (inheritedFd >= 0)
            ::fcntl(inheritedFd, F_SETFD, 0);
#endif
    }
};

PlinkTunnel::PlinkTunnel()
    : m_processOwner(new Process)
    , m_process(*m_processOwner)
    , m_channel(defaultPasswordChannel())
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

PlinkTunnel::PasswordChannel PlinkTunnel::defaultPasswordChannel()
{
#ifdef Q_OS_LINUX
    return Pipe;
#else
    return File;
#endif
}

QString PlinkTunnel::passwordFilePattern()
{
    return QDir::tempPath() + QStringLiteral("/orvane-plink-");
}

void PlinkTunnel::removeStalePasswordFiles()
{
    const QFileInfo pattern(passwordFilePattern());
    QDir dir = pattern.absoluteDir();
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-staleAfterSeconds);
    const QFileInfoList files = dir.entryInfoList(
        QStringList { pattern.fileName() + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        // Only the user's own files, and only those no live tunnel can still need.
#ifdef Q_OS_UNIX
        if (file.ownerId() != ::getuid())
            continue;
#endif
        if (file.lastModified().toUTC() < limit)
            QFile::remove(file.absoluteFilePath());
    }
}

// Makes the password readable for plink and sets the -pwfile argument;
// false with m_output set when that fails.
bool PlinkTunnel::handOverPassword(const QString &password, QString *argument)
{
    const QByteArray bytes = password.toUtf8();
#ifdef Q_OS_UNIX
    if (m_channel == Pipe) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            m_output = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        // The whole password goes into the pipe before plink starts; a pipe
        // that cannot take it at once is refused rather than waited on.
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        const ssize_t written = ::write(fds[1], bytes.constData(), size_t(bytes.size()));
        const int error = errno;
        ::close(fds[1]);
        if (written != ssize_t(bytes.size())) {
            ::close(fds[0]);
            m_output = written < 0 ? QString::fromLocal8Bit(strerror(error))
                                   : QCoreApplication::translate("PlinkTunnel", "the SSH password does not fit into a pipe");
            return false;
        }
        m_processOwner->inheritedFd = fds[0];
        *argument = QStringLiteral("/dev/fd/%1").arg(fds[0]);
        return true;
    }
#endif
    removeStalePasswordFiles();
    m_passwordFile.reset(new QTemporaryFile(passwordFilePattern() + QStringLiteral("XXXXXX")));
    if (!m_passwordFile->open()) {
        m_output = m_passwordFile->errorString();
        dropPasswordFile();
        return false;
    }
    m_passwordFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (m_passwordFile->write(bytes) != bytes.size() || !m_passwordFile->flush()) {
        m_output = m_passwordFile->errorString();
        dropPasswordFile();
        return false;
    }
    m_passwordFile->close();
    *argument = m_passwordFile->fileName();
    return true;
}

PlinkTunnel::~PlinkTunnel()
{
    kill();
    dropPasswordFile();
}

QString PlinkTunnel::findProgram(const QString &applicationFilePath)
{
    const QFileInfo executable(applicationFilePath);
    QString name = QStringLiteral("plink");
    if (!executable.suffix().isEmpty())
        name += QLatin1Char('.') + executable.suffix();
    const QString besideProgram = executable.absoluteDir().filePath(name);
    const QFileInfo beside(besideProgram);
    if (beside.isFile() && beside.isExecutable())
        return besideProgram;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("plink"));
    return onPath.isEmpty() ? besideProgram : onPath;
}

bool PlinkTunnel::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void PlinkTunnel::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void PlinkTunnel::dropPasswordFile()
{
    // Removes the file from the disk at once (QTemporaryFile's destructor).
    m_passwordFile.reset();
#ifdef Q_OS_UNIX
    if (m_processOwner->inheritedFd >= 0) {
        ::close(m_processOwner->inheritedFd);
        m_processOwner->inheritedFd = -1;
    }
#endif
}

QString PlinkTunnel::readBurst()
{
    QByteArray data = m_process.readAll();
    if (data.isEmpty()) {
        if (!m_process.waitForReadyRead(m_quietMs)) {
            data = m_process.readAll();
            return data.isEmpty() ? QString() : QString::fromLocal8Bit(data);
        }
        data = m_process.readAll();
    }
    while (m_process.waitForReadyRead(kFragmentMs))
        data += m_process.readAll();
    data += m_process.readAll();
    return QString::fromLocal8Bit(data);
}

PlinkTunnel::Outcome PlinkTunnel::open(const Endpoint &endpoint, const HostKeyQuestion &askHostKey)
{
    kill();
    m_output.clear();
    m_localPort = freeLocalPort();
    m_program = findProgram(QCoreApplication::applicationFilePath());

    // The password never appears on a command line.
    m_arguments.clear();
    QString passwordArgument;
    if (!handOverPassword(endpoint.sshPassword, &passwordArgument))
        return StartFailed;

    const QString forward = QStringList { QStringLiteral("127.0.0.1"), QString::number(m_localPort),
        endpoint.redisServer, QString::number(endpoint.redisPort) }
                                .join(QLatin1Char(':'));
    m_arguments = QStringList { QStringLiteral("-N"), QStringLiteral("-C"), QStringLiteral("-L"), forward,
        QStringLiteral("-P"), QString::number(endpoint.sshPort),
        endpoint.sshUser + QLatin1Char('@') + endpoint.sshServer, QStringLiteral("-pwfile"), passwordArgument };
    m_process.start(m_program, m_arguments, QIODevice::ReadWrite);
    const bool started = m_process.waitForStarted(m_startMs);
#ifdef Q_OS_UNIX
    // plink holds its own copy of the pipe now.
    if (m_processOwner->inheritedFd >= 0) {
        ::close(m_processOwner->inheritedFd);
        m_processOwner->inheritedFd = -1;
    }
#endif
    if (!started) {
        m_output = m_process.errorString();
        dropPasswordFile();
        kill();
        return StartFailed;
    }

    QString pending;
    for (;;) {
        const QString burst = readBurst();
        if (burst.isNull())
            break;
        // plink reads the password file while it parses its arguments,
        // long before it says anything.
        dropPasswordFile();
        pending += burst;
        QString text = pending.trimmed();
        if (text.isEmpty())
            text = pending;

        if (text.contains(QLatin1String("error"))) {
            m_output = text;
            return Aborted;
        }
        if (text.contains(QLatin1String("password"))) {
            m_output = text;
            kill();
            return WrongPassword;
        }
        if (text.contains(QLatin1String("y/n"))) {
            QString answer = askHostKey ? askHostKey(text) : QString();
            if (answer.isEmpty())
                answer = QStringLiteral("n");
            // plink reads the answer as a line.
            m_process.write(answer.toLatin1() + '\n');
            m_process.waitForBytesWritten(1000);
            pending.clear();
            continue;
        }
        if (text.contains(QLatin1String("Using username"))) {
            pending.clear();
            continue;
        }
        // A message that is not complete yet may still turn into one of
        // the above.
        if (m_process.waitForReadyRead(kCompletionMs))
            continue;
        pending += QString::fromLocal8Bit(m_process.readAll());
        text = pending.trimmed();
        m_output = text.isEmpty() ? pending : text;
        kill();
        return UnknownOutput;
    }
    dropPasswordFile();
    if (m_process.state() == QProcess::NotRunning)
        return Ended;
    return Open;
}
