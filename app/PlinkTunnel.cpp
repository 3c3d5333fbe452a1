#include "PlinkTunnel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryFile>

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

PlinkTunnel::PlinkTunnel()
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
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

    // The password travels in a file only the user can read; it never
    // appears on a command line.
    m_passwordFile.reset(new QTemporaryFile(QDir::tempPath() + QStringLiteral("/orvane-plink-XXXXXX")));
    m_arguments.clear();
    if (!m_passwordFile->open()) {
        m_output = m_passwordFile->errorString();
        dropPasswordFile();
        return StartFailed;
    }
    m_passwordFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_passwordFile->write(endpoint.sshPassword.toUtf8());
    m_passwordFile->close();

    const QString forward = QStringList { QStringLiteral("127.0.0.1"), QString::number(m_localPort),
        endpoint.redisServer, QString::number(endpoint.redisPort) }
                                .join(QLatin1Char(':'));
    m_arguments
        = QStringList { QStringLiteral("-N"), QStringLiteral("-C"), QStringLiteral("-L"), forward, QStringLiteral("-P"),
              QString::number(endpoint.sshPort), endpoint.sshUser + QLatin1Char('@') + endpoint.sshServer,
              QStringLiteral("-pwfile"), m_passwordFile->fileName() };
    m_process.start(m_program, m_arguments, QIODevice::ReadWrite);
    if (!m_process.waitForStarted(m_startMs)) {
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
