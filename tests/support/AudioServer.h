// A real PulseAudio server for tests: its own runtime directory, one null
// sink as the default output, clients admitted over its unix socket only.
// It is always stopped when the object goes. The null sink's monitor can be
// recorded to check what was played.
#ifndef ORVANE_TESTS_AUDIOSERVER_H
#define ORVANE_TESTS_AUDIOSERVER_H

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class AudioServer
{
public:
    AudioServer();
    ~AudioServer();
    AudioServer(const AudioServer &) = delete;
    AudioServer &operator=(const AudioServer &) = delete;

    // Starts the server and waits until it answers; false with errorText().
    bool start();
    void stop();
    bool isRunning() const;
    QString errorText() const { return m_error; }

    // "unix:" + the server's socket.
    QString address() const;
    // Points this process's audio clients at the server. Call it before the
    // first use of the toolkit's audio classes.
    void useInThisProcess() const;
    // Points this process's audio clients at a server that does not exist,
    // with automatic start of a server switched off. dir holds the client
    // configuration and must outlive the test.
    static void useNoServer(const QString &dir);

    // Records the null sink's monitor as 8 kHz mono signed 16-bit samples.
    bool startRecording();
    // Stops the recording and returns what was recorded.
    QByteArray stopRecording();

private:
    QProcessEnvironment clientEnvironment() const;
    bool waitUntilReady(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_process;
    QProcess m_recorder;
    QString m_error;
};

#define AUDIO_START(server) QVERIFY2((server).start(), qPrintable((server).errorText()))

#endif
