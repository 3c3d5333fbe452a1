// One stored field against a real redis-server: what a read tells apart, and
// a write that lands only while the field holds what was read, with another
// client writing in between.
#include "OrvaneTestMain.h"
#include "OtherClient.h"
#include "RedisServer.h"
#include "StoredField.h"

#include "qz_redis.h"

#include <memory>

namespace {
// The one hash all tests here work on; init() flushes it away between them.
const QByteArray kKey = "cti_dialplan_extension@fields.example";
}  // namespace

// StoredField works over the default connection while m_other seeds and inspects the same hash
// over its own. Both run in one thread, so another client's command lands exactly between a read
// and the write that follows it, with no timing involved. The central rule under test is the base:
// the bytes last read or written, or the absence of the field, which a write or removal must still
// find on the server.
class TestStoredField : public QObject
{
    Q_OBJECT

private:
    RedisServer m_redis;
    std::unique_ptr<OtherClient> m_other;

    // Makes both connections anew. Assigning m_other also destroys the previous client, which was
    // connected to the server before it stopped.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
        m_other = std::make_unique<OtherClient>(m_redis.host(), m_redis.port());
    }

private slots:
    void initTestCase()
    {
        REDIS_START(m_redis);
        connectDefault();
    }

    // serverStopped leaves the server down, so both connections have to be back before m_other can
    // flush.
    void init()
    {
        if (!m_redis.isRunning()) {
            QVERIFY(m_redis.restart());
            connectDefault();
        }
        m_other->call({"FLUSHALL"});
    }

    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    // The states build on each other: the field exists, its text is JSON, the text can be loaded
    // as a value, and the value is of the kind asked for. The first of these that fails decides
    // the state; Text asks for existence alone.
    void readTellsApart_data()
    {
        QTest::addColumn<QByteArray>("stored");  // null: the field does not exist
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("state");

        // 3000 nested arrays are correct JSON, yet too deep to load. That makes them Unreadable
        // rather than NotJson.
        const QByteArray deep = QByteArray(3000, '[') + QByteArray(3000, ']');
        QTest::newRow("missing") << QByteArray() << int(StoredField::Object) << int(StoredField::Missing);
        QTest::newRow("object") << QByteArray(R"({"condition":[]})") << int(StoredField::Object)
                                << int(StoredField::Loaded);
        QTest::newRow("empty object") << QByteArray("{}") << int(StoredField::Object) << int(StoredField::Loaded);
        // Correct JSON that loads, but an array where an object was asked for. The next row reads
        // the same bytes as an array and gets Loaded.
        QTest::newRow("array as object") << QByteArray(R"(["8002","Sales 1",30])") << int(StoredField::Object)
                                         << int(StoredField::OtherKind);
        QTest::newRow("array as array") << QByteArray(R"(["8002","Sales 1",30])") << int(StoredField::Array)
                                        << int(StoredField::Loaded);
        QTest::newRow("object as array") << QByteArray(R"({"a":1})") << int(StoredField::Array)
                                         << int(StoredField::OtherKind);
        QTest::newRow("string as any") << QByteArray(R"("text")") << int(StoredField::AnyJson)
                                       << int(StoredField::Loaded);
        // The largest double is about 1.8e308, so 1e400 is correct JSON that cannot be held as a
        // number.
        QTest::newRow("number beyond double") << QByteArray(R"({"condition":[{}],"n":1e400})")
                                              << int(StoredField::Object) << int(StoredField::Unreadable);
        QTest::newRow("nested too deep") << deep << int(StoredField::Array) << int(StoredField::Unreadable);
        // The L prefix marks an integer in this dialect of JSON. Twenty nines exceed
        // 9223372036854775807, the largest signed 64-bit value.
        QTest::newRow("integer beyond 64 bits") << QByteArray(R"({"i":L99999999999999999999})")
                                                << int(StoredField::Object) << int(StoredField::Unreadable);
        // 8002 alone would be a JSON number, but the whole text has to be JSON, not just its
        // beginning.
        QTest::newRow("only begins with json") << QByteArray("8002,Sales 1,30") << int(StoredField::Object)
                                               << int(StoredField::NotJson);
        QTest::newRow("not json") << QByteArray("8002 Sales") << int(StoredField::Object)
                                  << int(StoredField::NotJson);
        QTest::newRow("broken object") << QByteArray(R"({"a":)") << int(StoredField::Object)
                                       << int(StoredField::NotJson);
        // The length 5 is given because the constructor would otherwise stop at the zero byte and
        // store a plain {}, which loads.
        QTest::newRow("zero byte after json") << QByteArray("{}\0{}", 5) << int(StoredField::Object)
                                              << int(StoredField::NotJson);
        // Empty but not null: the field exists with no text in it, which is NotJson and not
        // Missing.
        QTest::newRow("empty text") << QByteArray("") << int(StoredField::Object) << int(StoredField::NotJson);
        // As Text, even bytes that are not UTF-8 are accepted. The length is six characters of
        // markup plus the byte 0xff.
        QTest::newRow("anything as text") << QByteArray("<xml/>\xff", 7) << int(StoredField::Text)
                                          << int(StoredField::Loaded);
    }

    void readTellsApart()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, kind);
        QFETCH(int, state);
        if (!stored.isNull())
            m_other->call({"HSET", kKey, "8001", stored});
        StoredField field(kKey, "8001");
        QCOMPARE(int(field.read(StoredField::Kind(kind))), state);
        QCOMPARE(field.bytes(), stored);
        // Needed besides the comparison of bytes, because QByteArray treats null and empty as
        // equal; only this tells a missing field from one with empty text.
        QCOMPARE(field.exists(), !stored.isNull());
        // The caller owns the value and frees it. It is null for every state but Loaded, and also
        // for Text, where nothing is parsed.
        qz_json_value *value = field.takeValue();
        QCOMPARE(value != nullptr, state == StoredField::Loaded && kind != StoredField::Text);
        qz_json_value_free(value);
        // Missing counts as a problem too and has a text of its own.
        QCOMPARE(field.problem().isEmpty(), state == StoredField::Loaded);
        // Reading never writes.
        QCOMPARE(m_other->hget(kKey, "8001"), stored);
    }

    // The server is up, but HGET on a string key is answered with an error. This is reported as
    // Unreachable, not as Missing, so it cannot be mistaken for a field that may simply be
    // created.
    void readOfAKeyOfAnotherType()
    {
        m_other->call({"SET", kKey, "plain"});
        StoredField field(kKey, "8001");
        QCOMPARE(field.read(), StoredField::Unreachable);
        QVERIFY2(field.cause().contains(QLatin1String("WRONGTYPE")), qPrintable(field.cause()));
        QVERIFY(field.problem().contains(QLatin1String("WRONGTYPE")));
    }

    // What another client does between this client's read and its write.
    void writeComparesWithWhatWasRead_data()
    {
        QTest::addColumn<QByteArray>("before");       // null: absent
        QTest::addColumn<QList<QByteArray>>("meanwhile");  // the other client's command, if any
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("after");        // the field once both are done
        QTest::addColumn<QByteArray>("current");      // what a Changed reports as stored now

        const QByteArray mine = R"({"mine":1})";
        const QByteArray theirs = R"({"theirs":1})";
        QTest::newRow("nobody else") << QByteArray("{}") << QList<QByteArray>{} << int(StoredField::Stored) << mine
                                     << QByteArray();
        QTest::newRow("same field changed") << QByteArray("{}") << QList<QByteArray>{"HSET", kKey, "8001", theirs}
                                            << int(StoredField::Changed) << theirs << theirs;
        // The comparison is by content: a rewrite with identical bytes does not count as a change.
        QTest::newRow("same text written again") << QByteArray("{}") << QList<QByteArray>{"HSET", kKey, "8001", "{}"}
                                                 << int(StoredField::Stored) << mine << QByteArray();
        // Only this one field is compared. Watching the whole key would refuse the write here,
        // although 8001 is untouched.
        QTest::newRow("other field of the hash") << QByteArray("{}")
                                                 << QList<QByteArray>{"HSET", kKey, "8002", theirs}
                                                 << int(StoredField::Stored) << mine << QByteArray();
        QTest::newRow("other field deleted") << QByteArray("{}") << QList<QByteArray>{"HDEL", kKey, "8002"}
                                             << int(StoredField::Stored) << mine << QByteArray();
        // A field deleted since the read is not silently created again; the null current bytes say
        // that nothing is stored now.
        QTest::newRow("deleted meanwhile") << QByteArray("{}") << QList<QByteArray>{"HDEL", kKey, "8001"}
                                           << int(StoredField::Changed) << QByteArray() << QByteArray();
        // Absence is a base as well: having read no field, the write may only create one, not
        // replace what appeared meanwhile.
        QTest::newRow("created meanwhile") << QByteArray() << QList<QByteArray>{"HSET", kKey, "8001", theirs}
                                           << int(StoredField::Changed) << theirs << theirs;
        QTest::newRow("absent and still absent") << QByteArray() << QList<QByteArray>{} << int(StoredField::Stored)
                                                 << mine << QByteArray();
        QTest::newRow("whole hash replaced") << QByteArray("{}") << QList<QByteArray>{"DEL", kKey}
                                             << int(StoredField::Changed) << QByteArray() << QByteArray();
    }

    void writeComparesWithWhatWasRead()
    {
        QFETCH(QByteArray, before);
        QFETCH(QList<QByteArray>, meanwhile);
        QFETCH(int, result);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, current);
        // Present in every case, so that deleting 8002 really deletes something and the hash goes
        // on existing when 8001 is deleted.
        m_other->call({"HSET", kKey, "8002", "{}"});
        if (!before.isNull())
            m_other->call({"HSET", kKey, "8001", before});

        StoredField field(kKey, "8001");
        // Sets the base: {} in most rows, or absence where before is null.
        field.read();
        if (!meanwhile.isEmpty())
            m_other->call(meanwhile);
        const QByteArray mine = R"({"mine":1})";
        QCOMPARE(int(field.write(mine)), result);
        QCOMPARE(m_other->hget(kKey, "8001"), after);
        QCOMPARE(field.currentBytes(), current);
        // A refused write does not move the base: writing again is refused again.
        if (result == StoredField::Changed) {
            QCOMPARE(field.write(mine), StoredField::Changed);
            QCOMPARE(field.bytes(), before);
            // Knowingly written over: lands on what is stored now.
            field.adoptCurrent();
            // For "same field changed" the base was {} while theirs was stored. After
            // adoptCurrent() the base is theirs, so the same write now matches. Where the field
            // was deleted, the base becomes absence and the write creates it.
            QCOMPARE(field.write(mine), StoredField::Stored);
            QCOMPARE(m_other->hget(kKey, "8001"), mine);
        } else {
            // A successful write makes its own text the new base, so no read is needed before the
            // next one.
            QCOMPARE(field.bytes(), mine);
        }
    }

    // Successive writes of one client build on each other.
    void successiveWrites()
    {
        m_other->call({"HSET", kKey, "8001", "1"});
        StoredField field(kKey, "8001");
        field.read(StoredField::Text);
        // Each write expects the text of the one before: 1, 2, then empty text. Were an empty base
        // taken for absence, writing 3 would be refused because the field exists.
        for (const QByteArray &text : {QByteArray("2"), QByteArray(""), QByteArray("3")})
            QCOMPARE(field.write(text), StoredField::Stored);
        QCOMPARE(m_other->hget(kKey, "8001"), QByteArray("3"));
        m_other->call({"HSET", kKey, "8001", "4"});
        // The base is 3, but the other client has stored 4.
        QCOMPARE(field.write("5"), StoredField::Changed);
        QCOMPARE(m_other->hget(kKey, "8001"), QByteArray("4"));
    }

    // Without a read, a new StoredField takes the field for absent, so the first write may create
    // it. The removal then expects the {} just written.
    void removeWhatWasWritten()
    {
        StoredField field(kKey, "new");
        QCOMPARE(field.write("{}"), StoredField::Stored);
        QCOMPARE(field.remove(), StoredField::Stored);
        QVERIFY(m_other->hget(kKey, "new").isNull());
    }

    void removeOnlyWhatWasRead()
    {
        m_other->call({"HSET", kKey, "8001", "{}"});
        StoredField field(kKey, "8001");
        field.read();
        m_other->call({"HSET", kKey, "8001", "{\"a\":1}"});
        // Removal follows the same rule as writing: the base is {}, the stored text has changed,
        // so nothing is deleted.
        QCOMPARE(field.remove(), StoredField::Changed);
        QCOMPARE(m_other->hget(kKey, "8001"), QByteArray("{\"a\":1}"));
        // Reading again moves the base to the changed text, after which the removal goes through.
        field.read();
        QCOMPARE(field.remove(), StoredField::Stored);
        QVERIFY(m_other->hget(kKey, "8001").isNull());
        QVERIFY(!field.exists());
    }

    // Names are bytes: a name that is not UTF-8 (or holds a zero byte) is
    // read and written under its own bytes and no other field appears.
    void namesAreBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        // Bytes that are not valid UTF-8 are shown as \x and two upper-case hex digits, for
        // display only.
        QTest::newRow("0xff") << QByteArray("\xff") << QStringLiteral("\\xFF");
        QTest::newRow("gbk") << QByteArray("\xb2\xe2\xca\xd4") << QStringLiteral("\\xB2\\xE2\\xCA\\xD4");
        // A zero byte is valid UTF-8, so it is shown as the character itself. The length 3 keeps
        // the literal from being cut after the a.
        QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("utf-8") << QByteArray("测试") << QStringLiteral("测试");
    }

    void namesAreBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        m_other->call({"HSET", kKey, name, "{}"});
        StoredField field(kKey, name);
        QCOMPARE(field.read(), StoredField::Loaded);
        QCOMPARE(field.displayName(), shown);
        QCOMPARE(field.write("{\"x\":1}"), StoredField::Stored);
        QCOMPARE(m_other->hget(kKey, name), QByteArray("{\"x\":1}"));
        // A name converted to text and back would turn 0xff into a replacement character and write
        // a second field, making this 2.
        QCOMPARE(m_other->call({"HLEN", kKey}), QByteArray("1"));
    }

    void serverStopped()
    {
        m_other->call({"HSET", kKey, "8001", "{}"});
        StoredField field(kKey, "8001");
        QCOMPARE(field.read(), StoredField::Loaded);
        m_redis.stop();
        // Without an answer from the server the result is Failed, not Changed: nothing is known
        // about what is stored.
        QCOMPARE(field.write("{\"a\":1}"), StoredField::Failed);
        QVERIFY(!field.cause().isEmpty());
        QVERIFY(field.writeFailure().startsWith(QLatin1String("Failed to write redis cause:")));
        QCOMPARE(field.read(), StoredField::Unreachable);
        // What was read stays the base of the next write.
        QCOMPARE(field.bytes(), QByteArray("{}"));
    }

    // isJsonText() judges the grammar alone, not whether a value can be loaded. 1e400 and the deep
    // arrays are therefore JSON here, although read() reports such texts as Unreadable.
    void jsonGrammar_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("json");
        QTest::newRow("number beyond double") << QByteArray("1e400") << true;
        QTest::newRow("object") << QByteArray(" {\"a\" : [1, -0.5e+3, true, false, null, \"\\u00e9\\n\"]} ") << true;
        // Deeper than the 3000 levels that already fail to load, so the grammar check must not
        // share that limit.
        QTest::newRow("deep") << QByteArray(5000, '[') + QByteArray(5000, ']') << true;
        QTest::newRow("empty containers") << QByteArray("[{},[]]") << true;
        // After the L come decimal digits with an optional minus sign and no limit on size.
        // Leading zeros and hex are refused, as the rows below show.
        QTest::newRow("integers") << QByteArray("[L42,L-7,L0,L99999999999999999999]") << true;
        QTest::newRow("integer in hex") << QByteArray("L0x10") << false;
        QTest::newRow("integer with leading zero") << QByteArray("L010") << false;
        QTest::newRow("integer without digits") << QByteArray("[L]") << false;
        QTest::newRow("leading zero") << QByteArray("01") << false;
        QTest::newRow("trailing text") << QByteArray("8002,Sales 1,30") << false;
        QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
        QTest::newRow("unclosed") << QByteArray("[[1]") << false;
        QTest::newRow("mismatched") << QByteArray("[1}") << false;
        QTest::newRow("bare name") << QByteArray("{a:1}") << false;
        // The C++ compiler turns \t into a real tab byte, which JSON allows in a string only in
        // escaped form.
        QTest::newRow("control in string") << QByteArray("\"a\tb\"") << false;
        // The text holds a backslash followed by x, an escape that C++ knows and JSON does not.
        QTest::newRow("bad escape") << QByteArray("\"\\x41\"") << false;
        QTest::newRow("short unicode escape") << QByteArray("\"\\u12\"") << false;
        QTest::newRow("fraction without digits") << QByteArray("1.") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("two values") << QByteArray("{} {}") << false;
    }

    void jsonGrammar()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, json);
        QCOMPARE(StoredField::isJsonText(text), json);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its generated moc code has to be included
// after it, at the end.
ORVANE_TEST_MAIN(TestStoredField)
#include "tst_StoredField.moc"
