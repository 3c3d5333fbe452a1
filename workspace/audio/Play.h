// The player of one stored prompt: 8 kHz mono signed 16-bit samples played
// from a private copy on the default audio output. Without an output device
// that takes this format the player has no output and does nothing. When the
// output stops with an error the player emits failed() and then finish().
#ifndef ORVANE_WORKSPACE_PLAY_H
#define ORVANE_WORKSPACE_PLAY_H

#include <QAudio>
#include <QObject>

class QAudioOutput;
class QBuffer;

class Play : public QObject
{
    Q_OBJECT

public:
    // Copies sampleCount x 2 bytes of data.
    Play(const char *data, int sampleCount, QObject *parent = nullptr);

    bool hasOutput() const { return m_output != nullptr; }
    QAudio::State state() const { return m_state; }

signals:
    void finish();
    void play();
    void failed();

public slots:
    // Plays from the first sample; emits play().
    void start();
    // Stops and rewinds; emits finish().
    void stop();
    bool isPlay() const { return m_state == QAudio::ActiveState; }
    // Emits finish() when the output has played the whole buffer, failed()
    // and finish() when it stopped with an error.
    void playStateChanged(QAudio::State state);

private:
    QAudioOutput *m_output = nullptr;
    QBuffer *m_buffer = nullptr;
    QAudio::State m_state = QAudio::IdleState;
};

#endif
