// The prompt player when its audio server goes away while it plays: the
// output stops with an error and the player says so (failed(), then
// finish(), so whoever owns it frees it).
#include "AudioServer.h"
#include "Play.h"

#include <QSignalSpy>
#include <QtTest>

class TestPlayServerLost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serverGoesAway();

private:
    AudioServer m_audio;
};

void TestPlayServerLost::initTestCase()
{
    AUDIO_START(m_audio);
    m_audio.useInThisProcess();
}

void TestPlayServerLost::serverGoesAway()
{
    const QByteArray data(8000 * 2 * 30, '\x10'); // 30 s
    QPointer<Play> player = new Play(data.constData(), data.size() / 2);
    QVERIFY(player->hasOutput());
    QSignalSpy failed(player.data(), &Play::failed);
    QSignalSpy finished(player.data(), &Play::finish);
    connect(player.data(), &Play::finish, player.data(), &QObject::deleteLater);
    player->start();
    QTRY_VERIFY_WITH_TIMEOUT(player->isPlay(), 10000);

    m_audio.stop();
    QTRY_VERIFY_WITH_TIMEOUT(player.isNull(), 15000);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 1);
}

QTEST_GUILESS_MAIN(TestPlayServerLost)
#include "tst_PlayServerLost.moc"
