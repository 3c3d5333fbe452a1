// The prompt player against a real PulseAudio server with a null sink: it
// starts, reports the end of the buffer, stops, plays again from the start,
// and what it plays comes out of the sink.
#include "AudioServer.h"
#include "Play.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {

// A 500 Hz sine at 8 kHz.
QByteArray tone(int samples, int amplitude)
{
    QByteArray bytes(samples * 2, 0);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian(qint16(std::lround(amplitude * std::sin(2 * M_PI * 500 * i / 8000.0))), bytes.data() + 2 * i);
    return bytes;
}

// Recorded samples whose magnitude is above limit.
int loudSamples(const QByteArray &recorded, int limit)
{
    int loud = 0;
    for (int i = 0; i + 1 < recorded.size(); i += 2)
        loud += std::abs(int(qFromLittleEndian<qint16>(recorded.constData() + i))) > limit;
    return loud;
}

} // namespace

class TestPlay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsToTheEnd_data();
    void playsToTheEnd();
    void stopRewinds();
    void soundReachesTheSink();

private:
    AudioServer m_audio;
};

void TestPlay::initTestCase()
{
    AUDIO_START(m_audio);
    m_audio.useInThisProcess();
}

void TestPlay::playsToTheEnd_data()
{
    QTest::addColumn<int>("samples");
    QTest::newRow("0.25 s") << 2000;
    QTest::newRow("one sample") << 1;
}

// start() plays; the end of the buffer gives finish() once; start() again
// plays the same samples from the beginning.
void TestPlay::playsToTheEnd()
{
    QFETCH(int, samples);
    const QByteArray data = tone(samples, 8000);
    Play player(data.constData(), samples);
    QVERIFY(player.hasOutput());
    QVERIFY(!player.isPlay());
    QSignalSpy played(&player, &Play::play);
    QSignalSpy finished(&player, &Play::finish);

    for (int round = 1; round <= 2; ++round) {
        player.start();
        QCOMPARE(played.count(), round);
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == round, 10000);
        QCOMPARE(player.state(), QAudio::IdleState);
        QVERIFY(!player.isPlay());
    }
}

void TestPlay::stopRewinds()
{
    const QByteArray data = tone(8000 * 5, 8000);
    Play player(data.constData(), 8000 * 5);
    QVERIFY(player.hasOutput());
    QSignalSpy finished(&player, &Play::finish);
    player.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlay(), 10000);
    player.stop();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!player.isPlay());
    QCOMPARE(player.state(), QAudio::StoppedState);
    // Stopped is not the end of the buffer: no second finish() follows.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);

    player.start();
    QTRY_VERIFY_WITH_TIMEOUT(player.isPlay(), 10000);
    player.stop();
    QCOMPARE(finished.count(), 2);
}

void TestPlay::soundReachesTheSink()
{
    // Silence played: nothing loud comes out.
    const QByteArray quiet(8000 * 2 / 2, 0);
    QVERIFY(m_audio.startRecording());
    {
        Play player(quiet.constData(), quiet.size() / 2);
        QSignalSpy finished(&player, &Play::finish);
        player.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    }
    QTest::qWait(200);
    const QByteArray silence = m_audio.stopRecording();
    QVERIFY2(silence.size() > 1000, "the recorder captured nothing");
    QCOMPARE(loudSamples(silence, 100), 0);

    // Half a second of a 500 Hz tone at 8000: two thirds of its samples are
    // above half its amplitude. On a busy machine the server may drop part of
    // the stream, so a tenth of the tone counts as arrived (silence gives none).
    const QByteArray data = tone(4000, 8000);
    QVERIFY(m_audio.startRecording());
    {
        Play player(data.constData(), 4000);
        QSignalSpy finished(&player, &Play::finish);
        player.start();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    }
    QTest::qWait(200);
    const QByteArray recorded = m_audio.stopRecording();
    const int loud = loudSamples(recorded, 4000);
    QVERIFY2(loud > 400, qPrintable(QStringLiteral("%1 loud samples of %2").arg(loud).arg(recorded.size() / 2)));
    QVERIFY2(loudSamples(recorded, 9000) == 0, "louder than what was played");
}

QTEST_GUILESS_MAIN(TestPlay)
#include "tst_Play.moc"
