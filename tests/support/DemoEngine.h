// The demo engine of tools/ as a test's engine: started against the
// fixture's redis-server, ready once it has printed "ready", always stopped
// when the object goes. Its output lines are kept.
#ifndef ORVANE_TESTS_DEMOENGINE_H
#define ORVANE_TESTS_DEMOENGINE_H

#include <QProcess>
#include <QStringList>

class DemoEngine
{
public:
    DemoEngine() = default;
    ~DemoEngine();
    DemoEngine(const DemoEngine &) = delete;
    DemoEngine &operator=(const DemoEngine &) = delete;

    // Starts build/tools/demo_engine (ORVANE_BINARY_DIR) on the port and
    // waits for "ready"; false with errorText() otherwise.
    bool start(quint16 port);
    void stop();
    QStringList lines();
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    QStringList m_lines;
    QByteArray m_pending;
    QString m_error;
};

#define ENGINE_START(engine, port) QVERIFY2((engine).start(port), qPrintable((engine).errorText()))

#endif
