/*
 * Runs the demo engine as a child process and treats a line beginning with "ready" on its standard
 * output as the sign that it is up. lines() both collects output and splits it, so start() polls
 * through it and later callers see the startup lines too.
 */
#include "DemoEngine.h"

#include <QElapsedTimer>

DemoEngine::~DemoEngine()
{
    stop();
}

bool DemoEngine::start(quint16 port)
{
    const QString binary = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_engine");
    // Output kept from an earlier run could contain "ready" and end the wait too soon.
    m_lines.clear();
    m_pending.clear();
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start(binary, {QStringLiteral("--port"), QString::number(port)});
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1: %2").arg(binary, m_process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("ready")))
                return true;
        }
        // A false result can mean just 100 ms of silence, so only a process that has ended breaks
        // the loop.
        if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(100)) {
            if (m_process.state() != QProcess::Running)
                break;
        }
    }
    m_error = QStringLiteral("demo engine not ready: ") + QString::fromUtf8(m_process.readAllStandardError());
    stop();
    return false;
}

void DemoEngine::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QStringList DemoEngine::lines()
{
    m_pending += m_process.readAllStandardOutput();
    int end;
    // An unfinished line stays in m_pending: "rea" followed by "dy\n" yields one "ready". Decoding
    // whole lines also avoids splitting a multi-byte character.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        m_lines << QString::fromUtf8(m_pending.left(end));
        m_pending.remove(0, end + 1);
    }
    return m_lines;
}
