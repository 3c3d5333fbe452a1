/*
 * Plays one prompt by pairing an audio output with a buffer that it reads from. The constructor
 * creates both or neither, so start() and stop() test only m_output before using the two. State
 * changes of the output come back through playStateChanged(), which records them and turns them
 * into signals.
 */
#include "Play.h"

#include "AudioWav.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QBuffer>

Play::Play(const char *data, int sampleCount, QObject *parent)
    : QObject(parent)
{
    QAudioFormat format;
    format.setSampleRate(int(kTelephonyRate));
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));

    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull() || !device.isFormatSupported(format))
        return;
    m_output = new QAudioOutput(device, format, this);
    m_buffer = new QBuffer(m_output);
    // Two bytes per sample: 8000 samples fill 16000 bytes. The data is set before open() because
    // QBuffer ignores setData() once it is open.
    if (data && sampleCount > 0)
        m_buffer->setData(data, sampleCount * 2);
    m_buffer->open(QIODevice::ReadOnly);
    connect(m_output, &QAudioOutput::stateChanged, this, &Play::playStateChanged);
}

void Play::start()
{
    if (!m_output)
        return;
    m_output->reset();
    m_buffer->seek(0);
    m_output->start(m_buffer);
    emit play();
}

void Play::stop()
{
    if (!m_output)
        return;
    m_output->stop();
    m_output->reset();
    m_buffer->seek(0);
    emit finish();
}

void Play::playStateChanged(QAudio::State state)
{
    m_state = state;
    // StoppedState without an error emits nothing here, since stop() sends its own finish().
    if (state == QAudio::IdleState) {
        emit finish();
    } else if (state == QAudio::StoppedState && m_output->error() != QAudio::NoError) {
        emit failed();
        emit finish();
    }
}
