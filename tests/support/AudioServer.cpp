/*
 * Runs a private PulseAudio daemon inside a temporary directory and steers clients to it through
 * environment variables. start() launches the process and returns once a probe client gets an
 * answer; startRecording() then runs a second process that captures the null sink's monitor, so it
 * needs the server up first. The socket path under the temporary directory is the shared thread:
 * the daemon creates it, waitUntilReady() looks for it and the client environments name it.
 * useNoServer() is static and sets up the opposite case, in which clients find nothing to connect
 * to.
 */
#include "AudioServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

AudioServer::AudioServer()
{
    // Merging puts the daemon's stderr log into the stream that start() reads for its error text.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

AudioServer::~AudioServer()
{
    // The recorder is a client of the daemon, so it ends before its server does.
    stopRecording();
    stop();
}

QString AudioServer::address() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("pulse/native"));
}

QProcessEnvironment AudioServer::clientEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    return env;
}

bool AudioServer::start()
{
    if (isRunning())
        return true;
    // Socket, home and runtime directory all live under m_dir, so nothing can be placed without
    // it.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("HOME"), home);
    // An inherited PULSE_SERVER could name another server, so the daemon runs without it.
    env.remove(QStringLiteral("PULSE_SERVER"));
    m_process.setProcessEnvironment(env);
    // -n skips the default startup script, leaving just the modules given with -L. The idle time
    // of -1 keeps the daemon alive while no client is connected, and staying in the foreground
    // lets m_process track and stop it.
    m_process.start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-target=stderr"),
                     QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=null"),
                     QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1")});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_process.errorString();
        return false;
    }
    // The log is read before stop(), while it still tells why the daemon gave no answer.
    if (!waitUntilReady(10000)) {
        m_error = QStringLiteral("pulseaudio did not answer: ") + QString::fromLocal8Bit(m_process.readAll());
        stop();
        return false;
    }
    return true;
}

bool AudioServer::waitUntilReady(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const QString socket = m_dir.filePath(QStringLiteral("pulse/native"));
    while (timer.elapsed() < timeoutMs) {
        // A daemon that has exited will not answer, so the wait ends early instead of using up the
        // timeout.
        if (m_process.state() != QProcess::Running)
            return false;
        // The socket file can exist before the server handles requests, so only a successful pactl
        // exchange counts as ready.
        if (QFile::exists(socket)) {
            QProcess info;
            info.setProcessEnvironment(clientEnvironment());
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            if (info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0)
                return true;
        }
        QThread::msleep(50);
    }
    return false;
}

void AudioServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // A polite request comes first; kill() follows after five seconds so that a hanging daemon
    // cannot outlive the test.
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool AudioServer::isRunning() const
{
    return m_process.state() == QProcess::Running;
}

void AudioServer::useInThisProcess() const
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    qputenv("PULSE_SERVER", address().toLocal8Bit());
}

void AudioServer::useNoServer(const QString &dir)
{
    const QString config = QDir(dir).filePath(QStringLiteral("client.conf"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write("autospawn = no\n");
    file.close();
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config));
    // Nothing here creates this socket, and with autospawn off a client does not launch a server
    // to fill the gap.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(QDir(dir).filePath(QStringLiteral("no-server"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

bool AudioServer::startRecording()
{
    if (!isRunning())
        return false;
    m_recorder.setProcessEnvironment(clientEnvironment());
    // null.monitor belongs to the sink that start() names "null", so the two names must match. One
    // second of sound is 8000 samples of 2 bytes, or 16000 bytes.
    m_recorder.start(QStringLiteral("parec"),
                     {QStringLiteral("-d"), QStringLiteral("null.monitor"), QStringLiteral("--raw"),
                      QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                      QStringLiteral("--latency-msec=20")});
    return m_recorder.waitForStarted(5000);
}

QByteArray AudioServer::stopRecording()
{
    // A recorder that ended by itself may still have buffered sound, which is handed over here.
    // Reading empties the buffer, so a second call returns nothing more.
    if (m_recorder.state() == QProcess::NotRunning)
        return m_recorder.readAllStandardOutput();
    m_recorder.terminate();
    if (!m_recorder.waitForFinished(5000)) {
        m_recorder.kill();
        m_recorder.waitForFinished(5000);
    }
    return m_recorder.readAllStandardOutput();
}
