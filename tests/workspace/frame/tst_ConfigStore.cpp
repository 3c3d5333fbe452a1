// Keys built from the selected host, decoding of the host records, and the
// change notice text.
#include "ConfigStore.h"
#include "OrvaneTestMain.h"

#include "qz_json.h"

#include <QJsonDocument>
#include <QJsonObject>

using ConfigStore::HostRecord;

// Checks the ConfigStore helpers against fixed expected values: building keys, decoding the host
// list, labelling a host, and composing a change notice that is cut to a byte limit. Each slot
// ending in _data fills a table, and Qt Test runs the slot of the same name without that suffix
// once per row, which reads its values through QFETCH. The key test works through the shared
// OrvaneApplication, which it sets and clears again; the other tests pass their input as
// arguments.
class TestConfigStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void keysFollowTheSelectedHost();
    void hostKeyOf_data();
    void hostKeyOf();

    void decodeHosts();
    void decodeHostsOfNone();
    void hostItemText_data();
    void hostItemText();

    void changeNotice_data();
    void changeNotice();
    void changeNoticeCutKeepsCharacters();

    void cutUtf8_data();
    void cutUtf8();
};

// Qt Test runs this once before the other slots, so the setting is in place for the "slash
// unescaped" row, which expects a/b and not a\/b.
void TestConfigStore::initTestCase()
{
    // The program writes every JSON text with "/" unescaped.
    qz_json_set_escape_slashes(0);
}

void TestConfigStore::keysFollowTheSelectedHost()
{
    OrvaneApplication *app = OrvaneApplication::instance();
    QVERIFY(app);
    app->setCtiDomain(QStringLiteral("cc.example"));
    app->setHostKey(QStringLiteral("fs-main"));
    // The domain and the host key differ here, so a helper that read the wrong one of the two
    // would show up.
    QCOMPARE(ConfigStore::domainKey(QStringLiteral("cti_exten")), QStringLiteral("cti_exten@cc.example"));
    QCOMPARE(ConfigStore::hostKeyKey(QStringLiteral("cti_assist")), QStringLiteral("cti_assist@fs-main"));
    QCOMPARE(ConfigStore::key(QStringLiteral("cti_queue_dialer_task"), ConfigStore::templateSuffix()),
        QStringLiteral("cti_queue_dialer_task@template"));

    // A host switch retargets keys built afterwards.
    app->setCtiDomain(QStringLiteral("branch.example"));
    // The host key equals the domain here, which is what hostKeyOf gives for a host without a
    // version.
    app->setHostKey(QStringLiteral("branch.example"));
    QCOMPARE(ConfigStore::domainKey(QStringLiteral("cti_exten")), QStringLiteral("cti_exten@branch.example"));
    QCOMPARE(ConfigStore::hostKeyKey(QStringLiteral("cti_assist")), QStringLiteral("cti_assist@branch.example"));

    // Clears the application's shared state. With no host selected the suffix is empty but the "@"
    // stays, giving "cti_acd@".
    app->setCtiDomain(QString());
    app->setHostKey(QString());
    QCOMPARE(ConfigStore::domainKey(QStringLiteral("cti_acd")), QStringLiteral("cti_acd@"));
}

void TestConfigStore::hostKeyOf_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");
    QTest::newRow("with version") << "2.4.1"
                                  << "fs-main";
    // Only the version decides: when it is empty the key falls back from the host name to the
    // Cti-Domain.
    QTest::newRow("without version") << ""
                                     << "cc.example";
    // The version is not trimmed, so a single space is enough to select the host name.
    QTest::newRow("blank version counts") << " "
                                          << "fs-main";
}

void TestConfigStore::hostKeyOf()
{
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(ConfigStore::hostKeyOf(QStringLiteral("fs-main"), QStringLiteral("cc.example"), version), expected);
}

void TestConfigStore::decodeHosts()
{
    // Seven members, of which two qualify. The others are a string, an array, a record without
    // Cti-Domain, and records whose Cti-Domain is a number or null; each must be skipped without
    // ending the walk, since "alpha" comes after four of them.
    qz_json_value *hosts
        = qz_json_parse_string("{\"zeta\":{\"Cti-Domain\":\"z.example\",\"Domain\":\"zd\",\"Cti-Version\":\"1.2\"},"
                               "\"text\":\"not a record\","
                               "\"number\":{\"Cti-Domain\":5},"
                               "\"nodomain\":{\"Domain\":\"x\"},"
                               "\"list\":[{\"Cti-Domain\":\"l.example\"}],"
                               "\"alpha\":{\"Cti-Domain\":\"a.example\"},"
                               "\"null\":{\"Cti-Domain\":null}}");
    QVERIFY(hosts);
    const QVector<HostRecord> records = ConfigStore::decodeHosts(qz_json_value_get_object(hosts));
    // The tree is freed before the records are read, so they must own their text and not point
    // into the parsed JSON.
    qz_json_value_free(hosts);

    // Reply order, not sorted; only members with a string Cti-Domain.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).name, QStringLiteral("zeta"));
    QCOMPARE(records.at(0).ctiDomain, QStringLiteral("z.example"));
    QCOMPARE(records.at(0).domain, QStringLiteral("zd"));
    QCOMPARE(records.at(0).ctiVersion, QStringLiteral("1.2"));
    QCOMPARE(records.at(1).name, QStringLiteral("alpha"));
    QCOMPARE(records.at(1).ctiDomain, QStringLiteral("a.example"));
    // A missing Domain or Cti-Version leaves the field empty and does not disqualify the record.
    QVERIFY(records.at(1).domain.isEmpty());
    QVERIFY(records.at(1).ctiVersion.isEmpty());
}

void TestConfigStore::decodeHostsOfNone()
{
    // A null object, as when there is no host list, gives an empty result.
    QVERIFY(ConfigStore::decodeHosts(nullptr).isEmpty());
}

void TestConfigStore::hostItemText_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ctiDomain");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all parts") << "main.example"
                               << "fs-main"
                               << "cc.example"
                               << "main.example-fs-main<cc.example>";
    // The "-" is written even when nothing stands before it.
    QTest::newRow("no Domain") << ""
                               << "fs-main"
                               << "cc.example"
                               << "-fs-main<cc.example>";
    // Guards against filling the text with chained QString::arg calls, which would substitute
    // again inside inserted names: "%1-%2<%3>" would end up as "%3-%3<%3>".
    QTest::newRow("placeholders in names stay") << "%1"
                                                << "%2"
                                                << "%3"
                                                << "%1-%2<%3>";
}

void TestConfigStore::hostItemText()
{
    QFETCH(QString, domain);
    QFETCH(QString, name);
    QFETCH(QString, ctiDomain);
    QFETCH(QString, expected);
    HostRecord host;
    host.domain = domain;
    host.name = name;
    host.ctiDomain = ctiDomain;
    QCOMPARE(ConfigStore::hostItemText(host), expected);
}

void TestConfigStore::changeNotice_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");

    // This head stops before the key's opening quote, so each row spells out the quoted, escaped
    // key and the closing brace.
    const QByteArray head = "{\"type\":\"config_change\",\"table\":\"cti_acd\",\"key\":";
    QTest::newRow("plain") << "cti_acd"
                           << "sales" << head + "\"sales\"}";
    QTest::newRow("empty key") << "cti_acd"
                               << "" << head + "\"\"}";
    QTest::newRow("double quote") << "cti_acd"
                                  << "a\"b" << head + "\"a\\\"b\"}";
    // Without escaping, the key would end at its first quote and add a second "type" member to the
    // notice.
    QTest::newRow("quote and brace") << "cti_acd"
                                     << "x\",\"type\":\"evil" << head + "\"x\\\",\\\"type\\\":\\\"evil\"}";
    QTest::newRow("backslash") << "cti_acd"
                               << "a\\b" << head + "\"a\\\\b\"}";
    QTest::newRow("line break and tab") << "cti_acd"
                                        << "a\nb\tc\r" << head + "\"a\\nb\\tc\\r\"}";
    QTest::newRow("other control characters")
        << "cti_acd" << QString::fromLatin1("\x01\x1f\x08\x0c", 4) << head + "\"\\u0001\\u001f\\b\\f\"}";
    QTest::newRow("slash unescaped") << "cti_acd"
                                     << "a/b" << head + "\"a/b\"}";
    QTest::newRow("unicode as UTF-8") << "cti_acd" << QStringLiteral("排队é😀")
                                      << head + QStringLiteral("\"排队é😀\"}").toUtf8();
    QTest::newRow("spaces") << "cti_acd"
                            << "a b  c" << head + "\"a b  c\"}";
    QTest::newRow("table escaped too") << "t\"x"
                                       << "k"
                                       << QByteArray("{\"type\":\"config_change\",\"table\":\"t\\\"x\",\"key\":\"k\"}");

    const QByteArray longKey(2000, 'k');
    // The whole notice would be 48 + 1 + 2000 + 2 = 2051 bytes. The first 1023 hold the head, the
    // quote and 974 letters, so a cut notice has no closing quote or brace.
    const QByteArray full = head + '"' + longKey + "\"}";
    QTest::newRow("2000-byte key cut at 1023 bytes") << "cti_acd" << QString::fromLatin1(longKey) << full.left(1023);
}

void TestConfigStore::changeNotice()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);

    const QByteArray notice = ConfigStore::changeNotice(table, key);
    QCOMPARE(notice, expected);
    QVERIFY(notice.size() <= ConfigStore::MaxNoticeBytes);
    // A notice of exactly the limit is taken as cut and is not parsed, because its JSON may be
    // incomplete.
    if (notice.size() == ConfigStore::MaxNoticeBytes)
        return;

    // A notice that was not cut is valid JSON with the three members, and
    // gives back the exact table and key.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(notice, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject object = document.object();
    // QJsonObject returns its keys sorted, not as written; the written order is covered by the
    // byte comparison above.
    QCOMPARE(object.keys(), (QStringList { QStringLiteral("key"), QStringLiteral("table"), QStringLiteral("type") }));
    QCOMPARE(object.value(QStringLiteral("type")).toString(), QStringLiteral("config_change"));
    QCOMPARE(object.value(QStringLiteral("table")).toString(), table);
    QCOMPARE(object.value(QStringLiteral("key")).toString(), key);
}

void TestConfigStore::changeNoticeCutKeepsCharacters()
{
    // 3-byte characters do not line up with the limit: the cut falls before
    // the character that would cross it.
    const QString key(700, QChar(0x6392)); // 排
    const QByteArray head = "{\"type\":\"config_change\",\"table\":\"cti_acd\",\"key\":\"";
    // The head is 49 bytes here, as it includes the opening quote. With the limit of 1023, (1023 -
    // 49) / 3 gives 324 whole characters.
    const int whole = (ConfigStore::MaxNoticeBytes - head.size()) / 3;
    const QByteArray expected = head + QString(whole, QChar(0x6392)).toUtf8();

    const QByteArray notice = ConfigStore::changeNotice(QStringLiteral("cti_acd"), key);
    QCOMPARE(notice, expected);
    // 49 + 324 * 3 = 1021 bytes, two short of the limit. This holds only while the space after the
    // head is not a multiple of 3, so a change to the head or the limit can affect it.
    QVERIFY(notice.size() < ConfigStore::MaxNoticeBytes);
    // Decoding turns a broken sequence into a replacement character, so the bytes survive the
    // round trip only if no character was split.
    QCOMPARE(QString::fromUtf8(notice).toUtf8(), notice);
}

void TestConfigStore::cutUtf8_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray two = QStringLiteral("é").toUtf8(); // 2 bytes
    const QByteArray three = QStringLiteral("排").toUtf8(); // 3 bytes
    const QByteArray four = QStringLiteral("😀").toUtf8(); // 4 bytes
    // The QByteArray wrapper is needed because Qt Test stores a plain literal in a row as a
    // QString, which would not match the column type.
    QTest::newRow("short text unchanged") << QByteArray("abc") << 5 << QByteArray("abc");
    QTest::newRow("exact length") << QByteArray("abc") << 3 << QByteArray("abc");
    QTest::newRow("ascii cut") << QByteArray("abcdef") << 4 << QByteArray("abcd");
    QTest::newRow("cut inside 2-byte") << QByteArray("a" + two) << 2 << QByteArray("a");
    QTest::newRow("cut after 2-byte") << QByteArray("a" + two + "b") << 3 << QByteArray("a" + two);
    QTest::newRow("cut inside 3-byte, 1 in") << QByteArray("a" + three) << 2 << QByteArray("a");
    // The limit falls after two of the three bytes, so the cut must step back over both, not just
    // one.
    QTest::newRow("cut inside 3-byte, 2 in") << QByteArray("a" + three) << 3 << QByteArray("a");
    // Seven bytes hold one whole character and three bytes of the next; those three are dropped,
    // leaving 4.
    QTest::newRow("cut inside 4-byte") << QByteArray(four + four) << 7 << four;
    // When even the first character is too long the result is empty, not a fragment.
    QTest::newRow("nothing fits") << four << 3 << QByteArray();
    QTest::newRow("zero") << QByteArray("abc") << 0 << QByteArray();
}

void TestConfigStore::cutUtf8()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxBytes);
    QFETCH(QByteArray, expected);
    QCOMPARE(ConfigStore::cutUtf8(text, maxBytes), expected);
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included here,
// after the class.
ORVANE_TEST_MAIN(TestConfigStore)
#include "tst_ConfigStore.moc"
