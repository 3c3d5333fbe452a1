// Runs inside its own D-Bus session with gnome-keyring (run_with_keyring.sh).
#include "CredentialStore.h"

#include <QtTest>

// The keyring outlives a single CredentialStore object, so the tests use keys that don't overlap
// and leave none of them behind.
class TestCredentialStore : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "10.0.0.1/redis.password"
                               << "secret";
        QTest::newRow("blanks and quotes") << "host name/ssh.password"
                                           << "a b \"c\" 'd' ; $(e)";
        // Key and value both hold characters outside ASCII, so a lossy conversion on the way in or
        // out shows up as a mismatch.
        QTest::newRow("unicode") << "服务器/redis.password"
                                 << "密码ä€";
        // 4096 characters would expose a value cut short by a small buffer.
        QTest::newRow("long") << "long/redis.password" << QString(4096, QLatin1Char('x'));
    }

    void roundTrip()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        CredentialStore store;
        QVERIFY2(store.write(key, value), qPrintable(store.errorString()));
        QString read;
        QVERIFY2(store.read(key, &read), qPrintable(store.errorString()));
        QCOMPARE(read, value);

        // A second write to the same key has to replace the first. If it added another entry, the
        // read could still give the value without the "2".
        QVERIFY(store.write(key, value + QStringLiteral("2")));
        QVERIFY(store.read(key, &read));
        QCOMPARE(read, value + QStringLiteral("2"));

        QVERIFY(store.remove(key));
        // The preset text shows that read() sets the output to empty itself: a missing key counts
        // as success, not as an error that leaves the variable alone.
        read = QStringLiteral("stale");
        QVERIFY(store.read(key, &read));
        QCOMPARE(read, QString());
    }

    void missingEntries()
    {
        CredentialStore store;
        QString read = QStringLiteral("stale");
        QVERIFY(store.read(QStringLiteral("never/written"), &read));
        QCOMPARE(read, QString());
        // Removing a key that was never written succeeds too and sets no error text.
        QVERIFY(store.remove(QStringLiteral("never/written")));
        QVERIFY(store.errorString().isEmpty());
    }

    void emptyValueRemoves()
    {
        CredentialStore store;
        QVERIFY(store.write(QStringLiteral("p/redis.password"), QStringLiteral("x")));
        // After an empty write the key reads back like one that was never written.
        QVERIFY(store.write(QStringLiteral("p/redis.password"), QString()));
        QString read = QStringLiteral("stale");
        QVERIFY(store.read(QStringLiteral("p/redis.password"), &read));
        QCOMPARE(read, QString());
    }

    // Entries of one service are not those of another, nor of another key.
    void separateEntries()
    {
        CredentialStore orvane;
        CredentialStore other(QStringLiteral("Orvane-other"));
        QCOMPARE(orvane.service(), QStringLiteral("Orvane"));
        QVERIFY(orvane.write(QStringLiteral("h/redis.password"), QStringLiteral("one")));
        QVERIFY(orvane.write(QStringLiteral("h/ssh.password"), QStringLiteral("two")));
        QVERIFY(other.write(QStringLiteral("h/redis.password"), QStringLiteral("three")));
        QString read;
        QVERIFY(orvane.read(QStringLiteral("h/redis.password"), &read));
        QCOMPARE(read, QStringLiteral("one"));
        QVERIFY(orvane.read(QStringLiteral("h/ssh.password"), &read));
        QCOMPARE(read, QStringLiteral("two"));
        QVERIFY(other.read(QStringLiteral("h/redis.password"), &read));
        QCOMPARE(read, QStringLiteral("three"));
        // Both services hold this key, so removing it from one must leave "one" in the other.
        QVERIFY(other.remove(QStringLiteral("h/redis.password")));
        QVERIFY(orvane.read(QStringLiteral("h/redis.password"), &read));
        QCOMPARE(read, QStringLiteral("one"));
        orvane.remove(QStringLiteral("h/redis.password"));
        orvane.remove(QStringLiteral("h/ssh.password"));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_CredentialStore.moc"
