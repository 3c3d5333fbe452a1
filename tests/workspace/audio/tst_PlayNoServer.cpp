// Without an audio server the prompt player has no output: its slots do
// nothing, emit nothing and do not crash.
#include "AudioServer.h"
#include "Play.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Runs a prompt player through start, stop and start again in a process set up without an audio
// server, then checks that no signal came and that the state stayed idle. initTestCase must
// prepare the process before a player is constructed.
class TestPlayNoServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void doesNothing_data();
    void doesNothing();

private:
    QTemporaryDir m_dir;
};

void TestPlayNoServer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    AudioServer::useNoServer(m_dir.path());
}

void TestPlayNoServer::doesNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("samples") << QByteArray(1600, '\x11');
    QTest::newRow("no samples") << QByteArray();
}

void TestPlayNoServer::doesNothing()
{
    QFETCH(QByteArray, data);
    // The second argument counts two-byte samples: 1600 bytes give 800, the empty row gives 0.
    Play player(data.constData(), data.size() / 2);
    QVERIFY(!player.hasOutput());
    QSignalSpy played(&player, &Play::play);
    QSignalSpy finished(&player, &Play::finish);
    player.start();
    player.stop();
    player.start();
    QVERIFY(!player.isPlay());
    QCOMPARE(played.count(), 0);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(player.state(), QAudio::IdleState);
}

QTEST_GUILESS_MAIN(TestPlayNoServer)
#include "tst_PlayNoServer.moc"
