// Replies as JSON values, the key copy helpers and Base64, against a real
// redis-server installed as the default context.
#include "RedisServer.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QtTest>

#include <cstdlib>
#include <memory>

namespace {

// Value owns a whole JSON tree. Object pointers taken from it with qz_json_value_get_object are
// borrowed, so the tests keep the Value in scope for as long as they use them.
struct ValueDeleter {
    void operator()(qz_json_value *value) const { qz_json_value_free(value); }
};
using Value = std::unique_ptr<qz_json_value, ValueDeleter>;

// Frees the reply with a null context, so a Reply needs no link to the connection it came from and
// can be destroyed after the default context has been replaced.
struct ReplyDeleter {
    void operator()(redisReply *reply) const { qz_redis_free_reply(nullptr, reply); }
};
using Reply = std::unique_ptr<redisReply, ReplyDeleter>;

// Compact JSON text of a value; a null QString for none.
QString serialized(const qz_json_value *value)
{
    // Qt compares a null QString equal to an empty one. That does no harm here, because the JSON
    // text of a real value has at least one character, so "no value" cannot be mistaken for one.
    if (!value)
        return QString();
    // The text belongs to the JSON library: it is copied into the QString first and then given
    // back through the library's own release function.
    char *text = qz_json_serialize_to_string(value);
    const QString out = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    return out;
}

// The temporary from toUtf8() lives until the end of the full expression, which covers the parse
// call. Callers receive ownership of the tree.
Value parsed(const QString &text)
{
    return Value(qz_json_parse_string(text.toUtf8().constData()));
}

// Builds 2 * 256 + 1 = 513 bytes. As 256 leaves remainder 1 when divided by 3, the second round
// shifts each value within the three-byte groups of Base64. Zero lies at offsets 0, 256 and 512,
// so it takes all three positions in a group, and the data also starts and ends with it.
QByteArray allByteValues()
{
    QByteArray bytes;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 256; ++i)
            bytes.append(char(i));
    bytes.append('\0');
    return bytes;
}

// Runs a command on the default context with at most one extra argument.
redisReply *run(const QByteArray &format, const QByteArray &argument)
{
    // Null, not empty, means "no argument", so an empty argument would still be sent. The argument
    // travels as a C string and therefore ends at its first zero byte.
    return argument.isNull() ? qz_redis_command(qz_redis_default(), format.constData())
                             : qz_redis_command(qz_redis_default(), format.constData(), argument.constData());
}

// Exact bytes stored at a string key, or at a field of a hash key.
QByteArray storedBytes(const QByteArray &key, const QByteArray &field = QByteArray())
{
    // A null field selects GET, any other HGET. Each %s becomes one command argument even when the
    // text has blanks in it, which a key such as "the key" needs.
    Reply reply(field.isNull() ? qz_redis_command(qz_redis_default(), "GET %s", key.constData())
                               : qz_redis_command(qz_redis_default(), "HGET %s %s", key.constData(),
                                                  field.constData()));
    // A missing key, another type and a lost connection all end as a null array, which QCOMPARE
    // treats like an empty one. Callers that expect an empty value must check TYPE as well.
    if (!reply || reply->type != REDIS_REPLY_STRING)
        return QByteArray();
    // Built from the reported length instead of the terminator, so that zero bytes inside the
    // value survive.
    return QByteArray(reply->str, int(reply->len));
}

// All fields of a hash as "field=value" lines (values hex-encoded when binary).
QStringList storedHash(const QByteArray &key)
{
    // HGETALL answers with field and value in turn, so the loop takes two elements at a time:
    // elements 0 and 1 form the first line, 2 and 3 the second. A missing key comes back as an
    // empty array and gives an empty list.
    Reply reply(qz_redis_command(qz_redis_default(), "HGETALL %s", key.constData()));
    QStringList out;
    if (!reply || reply->type != REDIS_REPLY_ARRAY)
        return out;
    for (size_t i = 0; i + 1 < reply->elements; i += 2) {
        const QByteArray value(reply->element[i + 1]->str, int(reply->element[i + 1]->len));
        out << QString::fromUtf8(reply->element[i]->str) + '=' + QString::fromUtf8(value);
    }
    // Redis promises no field order for a hash, so the lines are sorted. Expected lists have to be
    // in sorted order too.
    out.sort();
    return out;
}

} // namespace

// Qt Test runs init and cleanup around each data row, so a row begins with an empty server and a
// fresh default context, while the server process itself is shared by the whole class.
class TestQzRedisJson : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void replyToJson_data();
    void replyToJson();
    void replyToJsonOfNothing();
    void commandJsonWithoutReply();

    void loadJson_data();
    void loadJson();
    void saveJson_data();
    void saveJson();
    void saveJsonField_data();
    void saveJsonField();
    void helpersWithoutDefaultContext();
    void binaryRoundTrip_data();
    void binaryRoundTrip();

    void base64Decode_data();
    void base64Decode();
    void base64Encode_data();
    void base64Encode();

private:
    RedisServer m_server;
};

void TestQzRedisJson::initTestCase()
{
    REDIS_START(m_server);
}

void TestQzRedisJson::init()
{
    // Flushing goes through the command line client, so it does not depend on the context that is
    // about to be created.
    m_server.cli({"FLUSHALL"});
    // The context goes straight to the default slot and the test keeps no pointer to it;
    // afterwards it is reached through qz_redis_default() only.
    qz_redis_set_default(qz_redis_create(qPrintable(m_server.host()), m_server.port(), nullptr, 0, 1000));
    // A failed check in init keeps the test function from running, so a lost server shows up here
    // and not as a wrong conversion.
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
}

// Runs after failed rows too. Tests may therefore replace or clear the default context themselves
// without putting it back, and clearing it twice has to be harmless.
void TestQzRedisJson::cleanup()
{
    qz_redis_set_default(nullptr);
}

// ---------------------------------------------------------------------------
// Reply conversion

void TestQzRedisJson::replyToJson_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("argument");  // null: none
    QTest::addColumn<bool>("parse");
    QTest::addColumn<QString>("expected");  // null: no value

    // Default-constructed and therefore null, which run() and the direct call in replyToJson both
    // read as "no extra argument".
    const QByteArray none;
    // Each value is tried as JSON: 42 becomes a number and "quoted" loses its quotes, while abc
    // and the empty string do not parse and stay text. The expected text also fixes the field
    // order, which a small Redis hash keeps as inserted.
    QTest::newRow("parse: hash values parsed, non-JSON kept as text")
        << QByteArray("HGETALL h") << none << true
        << R"({"a":{"x":1},"b":"abc","c":[1,2],"d":42,"e":"quoted","f":""})";
    // At the top level a string that does not parse gives no value at all, unlike the same text
    // abc inside a hash, which is kept.
    QTest::newRow("parse: top-level non-JSON string") << QByteArray("GET s") << none << true << QString();
    QTest::newRow("parse: top-level JSON string") << QByteArray("GET j") << none << true << R"({"k":"v"})";
    // A nil reply is a real JSON null and serializes as null; it must not be confused with the
    // missing value of the non-JSON row.
    QTest::newRow("parse: nil") << QByteArray("GET missing") << none << true << "null";
    // The counter does not exist, so INCRBY starts from 0 and answers 42. The L marks a number
    // that came as an integer reply; the 42 parsed from hash text above prints without it.
    QTest::newRow("parse: integer") << QByteArray("INCRBY counter 42") << none << true << "L42";
    QTest::newRow("parse: negative integer") << QByteArray("DECRBY counter 7") << none << true << "L-7";
    QTest::newRow("parse: status") << QByteArray("PING") << none << true << R"("PONG")";
    QTest::newRow("parse: error")
        << QByteArray("INCR s") << none << true << R"("ERR value is not an integer or out of range")";
    QTest::newRow("parse: empty hash") << QByteArray("HGETALL missing") << none << true << "{}";
    // Redis turns Lua values into reply types: {ok=...} into a status, {err=...} into an error and
    // false into nil. The inner array {'g','h'} is read as pairs as well and becomes {"g":"h"}.
    QTest::newRow("parse: nested values by type")
        << QByteArray("EVAL %s 0")
        << QByteArray("return {'f',{'g','h'},'n',5,'s',{ok='fine'},'e',{err='bad'},'z',false,'t','not json'}")
        << true << R"({"f":{"g":"h"},"n":L5,"s":"fine","e":"bad","z":null,"t":"not json"})";
    // Three elements make one full pair; 'b' has no value and is left out. The '1' is parsed and
    // so prints as 1, not L1.
    QTest::newRow("parse: odd element count drops the last")
        << QByteArray("EVAL %s 0") << QByteArray("return {'a','1','b'}") << true << R"({"a":1})";
    // The pair (a, 1) is taken, then the integer 7 stands where a field name belongs and ends the
    // conversion, so the well-formed pair (b, 3) is lost too. Loading with qz_redis_load_json
    // skips such a pair instead.
    QTest::newRow("parse: stops at the first field that is not a string")
        << QByteArray("EVAL %s 0") << QByteArray("return {'a','1',7,'2','b','3'}") << true << R"({"a":1})";
    QTest::newRow("plain: integer") << QByteArray("INCRBY counter 42") << none << false << "L42";
    QTest::newRow("plain: string stays text") << QByteArray("GET s") << none << false << R"("abc")";
    QTest::newRow("plain: JSON string stays text") << QByteArray("GET j") << none << false << R"("{\"k\":\"v\"}")";
    QTest::newRow("plain: nil") << QByteArray("GET missing") << none << false << "null";
    // Without parsing, pairs are not joined into an object: one field gives an array of two texts.
    QTest::newRow("plain: hash as flat array")
        << QByteArray("HGETALL small") << none << false << R"(["f","{\"x\":1}"])";
    QTest::newRow("plain: list") << QByteArray("LRANGE l 0 -1") << none << false << R"(["a","b"])";
    // Arrays keep their nesting and order: 1 becomes L1, {'a',{2}} becomes ["a",[L2]], and false,
    // sent as nil, becomes null in its place.
    QTest::newRow("plain: nested array by type")
        << QByteArray("EVAL %s 0") << QByteArray("return {1,{'a',{2}},'c',{ok='fine'},{err='bad'},false,'d'}")
        << false << R"([L1,["a",[L2]],"c","fine","bad",null,"d"])";
}

void TestQzRedisJson::replyToJson()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, argument);
    QFETCH(bool, parse);
    QFETCH(QString, expected);

    // The keys are written for each row, since init has emptied the server. Rows named "missing"
    // rely on that key not being among them.
    m_server.cli({"HSET", "h", "a", R"({"x":1})", "b", "abc", "c", "[1,2]", "d", "42", "e", R"("quoted")", "f", ""});
    m_server.cli({"HSET", "small", "f", R"({"x":1})"});
    m_server.cli({"SET", "s", "abc"});
    m_server.cli({"SET", "j", R"({"k":"v"})"});
    m_server.cli({"RPUSH", "l", "a", "b"});

    Reply reply(run(format, argument));
    QVERIFY(reply);
    Value value(qz_redis_reply_to_json(reply.get(), parse));
    QCOMPARE(serialized(value.get()), expected);

    // qz_redis_command_json takes no parse flag and matches the parsing mode, so only those rows
    // can be compared with it. Without the DEL, a second INCRBY by 42 would answer 84.
    if (parse) {
        // The command form gives the same value; counters are reset first
        // so that it sees the same reply.
        m_server.cli({"DEL", "counter"});
        Value direct(argument.isNull() ? qz_redis_command_json(format.constData())
                                       : qz_redis_command_json(format.constData(), argument.constData()));
        QCOMPARE(serialized(direct.get()), expected);
    }
}

// No reply gives no value in either mode, whereas a nil reply gives a JSON null. Callers can thus
// tell a failed command from a missing key.
void TestQzRedisJson::replyToJsonOfNothing()
{
    QCOMPARE(qz_redis_reply_to_json(nullptr, true), nullptr);
    QCOMPARE(qz_redis_reply_to_json(nullptr, false), nullptr);
}

void TestQzRedisJson::commandJsonWithoutReply()
{
    qz_redis_set_default(nullptr);
    QCOMPARE(qz_redis_command_json("PING"), nullptr);

    // A default context whose server is gone gives none as well.
    RedisServer server;
    // A second server is used because this one gets killed; the shared one must stay up for the
    // tests that follow.
    REDIS_START(server);
    qz_redis_set_default(qz_redis_create(qPrintable(server.host()), server.port(), nullptr, 0, 1000));
    // Proves that the new context worked before the kill, so the null afterwards can only come
    // from the lost server.
    Value before(qz_redis_command_json("PING"));
    QCOMPARE(serialized(before.get()), QStringLiteral("\"PONG\""));
    server.kill();
    QCOMPARE(qz_redis_command_json("PING"), nullptr);
}

// ---------------------------------------------------------------------------
// Loading keys into a document

void TestQzRedisJson::loadJson_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<bool>("result");
    // Compact text of the whole document after the call, so a row also shows that a refused load
    // leaves the document as it was.
    QTest::addColumn<QString>("document");

    const QByteArray none;
    QTest::newRow("string as text") << QByteArray("GET s") << none << false << true << R"({"m":"abc"})";
    // The three bytes of abc become the four characters YWJj. With the flag set, the document
    // holds the encoded form and not the text itself.
    QTest::newRow("string as Base64") << QByteArray("GET s") << none << true << true << R"({"m":"YWJj"})";
    QTest::newRow("JSON string is not parsed")
        << QByteArray("GET j") << none << false << true << R"({"m":"{\"k\":\"v\"}"})";
    // An existing empty string is stored as "" and counts as success; only nil, as for a missing
    // key, stores nothing and fails.
    QTest::newRow("empty string") << QByteArray("GET empty") << none << true << true << R"({"m":""})";
    QTest::newRow("hash as texts")
        << QByteArray("HGETALL h") << none << false << true << R"({"m":{"a":"{\"x\":1}","b":"abc"}})";
    QTest::newRow("hash as Base64")
        << QByteArray("HGETALL h") << none << true << true << R"({"m":{"a":"eyJ4IjoxfQ==","b":"YWJj"}})";
    // Redis answers HGETALL for a missing key with an empty array, the same as for no fields, so
    // this load succeeds with {}.
    QTest::newRow("missing hash is an empty object") << QByteArray("HGETALL nothing") << none << false << true
                                                     << R"({"m":{}})";
    // Read as pairs, the reply is (7, x), (a, 1), (8, y), (b, 2). The first and third have
    // integers as names and are passed over without failing the load.
    QTest::newRow("pairs with a field that is not a string are skipped")
        << QByteArray("EVAL %s 0") << QByteArray("return {7,'x','a','1',8,'y','b','2'}") << false << true
        << R"({"m":{"a":"1","b":"2"}})";
    // A zero byte cannot live in a document's text: such a load stores nothing
    // rather than a copy cut short; Base64 carries every byte.
    QTest::newRow("zero byte in a string reply")
        << QByteArray("EVAL %s 0") << QByteArray("return 'x\\0y'") << false << false << R"({})";
    // One unusable value rejects the whole hash: the good pair (a, 1) is not stored either, so the
    // document never holds half a reply.
    QTest::newRow("zero byte in a hash value")
        << QByteArray("EVAL %s 0") << QByteArray("return {'a','1','b','x\\0y'}") << false << false << R"({})";
    // The doubled backslash leaves \0 for Lua to decode, so the argument holds no real zero byte
    // when it is sent as a C string; the byte first appears in the reply.
    QTest::newRow("zero byte in a field name")
        << QByteArray("EVAL %s 0") << QByteArray("return {'a\\0b','1','a','2'}") << false << false << R"({})";
    // The bytes 78 00 79 (hex) are regrouped into the six-bit values 30, 0, 1 and 57, which Base64
    // writes as e, A, B and 5.
    QTest::newRow("zero byte in a value as Base64")
        << QByteArray("EVAL %s 0") << QByteArray("return {'a','x\\0y'}") << true << true << R"({"m":{"a":"eAB5"}})";
    QTest::newRow("nil stores nothing") << QByteArray("GET nothing") << none << false << false << R"({})";
    // Only the storing is refused: INCR still runs on the server and raises the key to 1.
    QTest::newRow("integer stores nothing") << QByteArray("INCR n") << none << false << false << R"({})";
    QTest::newRow("status stores nothing") << QByteArray("PING") << none << false << false << R"({})";
    QTest::newRow("error stores nothing") << QByteArray("HGETALL s") << none << false << false << R"({})";
}

void TestQzRedisJson::loadJson()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, argument);
    QFETCH(bool, base64);
    QFETCH(bool, result);
    QFETCH(QString, document);

    m_server.cli({"SET", "s", "abc"});
    m_server.cli({"SET", "j", R"({"k":"v"})"});
    m_server.cli({"SET", "empty", ""});
    m_server.cli({"HSET", "h", "a", R"({"x":1})", "b", "abc"});

    // root owns the document and object only points into it, so root has to outlive the load and
    // the comparison.
    Value root(qz_json_value_init_object());
    qz_json_object *object = qz_json_value_get_object(root.get());
    const bool loaded = argument.isNull()
        ? qz_redis_load_json(object, base64, "m", format.constData())
        : qz_redis_load_json(object, base64, "m", format.constData(), argument.constData());
    QCOMPARE(loaded, result);
    QCOMPARE(serialized(root.get()), document);
}

// ---------------------------------------------------------------------------
// Saving members into keys

void TestQzRedisJson::saveJson_data()
{
    QTest::addColumn<QString>("member");  // JSON text of member "m"; null: no member
    QTest::addColumn<bool>("base64");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("type");    // TYPE of the key afterwards
    QTest::addColumn<QByteArray>("value");       // for a string key
    QTest::addColumn<QStringList>("fields");     // for a hash key

    const QByteArray noValue;
    const QStringList noFields;
    QTest::newRow("text") << R"("hello world")" << false << true << "string" << QByteArray("hello world") << noFields;
    QTest::newRow("text that looks like Base64 is kept")
        << R"("QQ==")" << false << true << "string" << QByteArray("QQ==") << noFields;
    // Both Q characters stand for 16, in bits 010000 010000. The first eight bits, 01000001, are
    // the letter A; the rest is padding.
    QTest::newRow("Base64, exactly the decoded byte")
        << R"("QQ==")" << true << true << "string" << QByteArray("A") << noFields;
    // Decodes to the bytes 0, 1, 0, 2. The expected array needs its explicit size, as it would
    // otherwise end at the first zero byte and be empty.
    QTest::newRow("Base64 with NUL bytes")
        << R"("AAEAAg==")" << true << true << "string" << QByteArray("\0\1\0\2", 4) << noFields;
    QTest::newRow("Base64 stops at the first =")
        << R"("QQ==QUJD")" << true << true << "string" << QByteArray("A") << noFields;
    QTest::newRow("Base64 empty text") << R"("")" << true << true << "string" << QByteArray("") << noFields;
    // In the raw literal \n is a JSON escape, so the parsed member holds a real line feed. The
    // text is refused before anything is written, hence the type "none".
    QTest::newRow("Base64 with a line break is not written")
        << R"("QUJD\nREVG")" << true << false << "none" << noValue << noFields;
    QTest::newRow("Base64 with a foreign character is not written")
        << R"("QU*D")" << true << false << "none" << noValue << noFields;
    // Number, object, boolean and null members are passed over and do not spoil the result; only
    // texts become hash fields.
    QTest::newRow("object of texts, other members skipped")
        << R"({"f1":"v1","f2":"{\"a\":1}","n":5,"o":{},"b":true,"z":null})" << false << true << "hash" << noValue
        << QStringList{"f1=v1", R"(f2={"a":1})"};
    QTest::newRow("object of Base64 texts")
        << R"({"f1":"YWJj","f2":"QQ=="})" << true << true << "hash" << noValue << QStringList{"f1=abc", "f2=A"};
    // "a" comes before the bad member and "c" after it, and both are stored: the save goes on past
    // a failure and reports it at the end.
    QTest::newRow("object: a failed field is not rolled back and fails the whole")
        << R"({"a":"YQ==","bad":"!!","c":"Yw=="})" << true << false << "hash" << noValue
        << QStringList{"a=a", "c=c"};
    // Redis has no empty hashes, so with nothing to write the key is not created, yet the save
    // counts as successful.
    QTest::newRow("empty object writes nothing") << R"({})" << false << true << "none" << noValue << noFields;
    // Large objects go out in several pipelined batches, formatted while the
    // previous batch is with the server.
    for (const bool withBad : {false, true}) {
        QStringList members;
        QStringList stored;
        for (int i = 0; i < 3000; ++i) {
            // Padding to four digits, f0000 to f2999, gives names of equal length, so that sorting
            // the lines follows the numbers.
            const QString name = QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0'));
            // Member 1500 gets a text that is not Base64 and no expected line. The other 2999 must
            // still arrive, including those after it, while the result turns false.
            if (withBad && i == 1500) {
                members << QStringLiteral("\"%1\":\"!!\"").arg(name);
                continue;
            }
            // The value is the Base64 form of the number's decimal text. For i = 7 the member is
            // "f0007":"Nw==" and the stored line is f0007=7.
            members << QStringLiteral("\"%1\":\"%2\"").arg(name, QString::fromLatin1(QByteArray::number(i).toBase64()));
            stored << name + '=' + QString::number(i);
        }
        members << QStringLiteral("\"n\":5");
        stored.sort();
        QTest::newRow(withBad ? "3000 members, one not Base64" : "3000 members")
            << '{' + members.join(',') + '}' << true << !withBad << "hash" << noValue << stored;
    }
    // A member that is neither text nor object fails, unlike the empty object, which also writes
    // nothing but succeeds.
    QTest::newRow("number writes nothing") << "5" << false << false << "none" << noValue << noFields;
    QTest::newRow("array writes nothing") << R"(["a"])" << false << false << "none" << noValue << noFields;
    QTest::newRow("missing member") << QString() << false << false << "none" << noValue << noFields;
}

void TestQzRedisJson::saveJson()
{
    QFETCH(QString, member);
    QFETCH(bool, base64);
    QFETCH(bool, result);
    QFETCH(QString, type);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, fields);

    Value root(qz_json_value_init_object());
    qz_json_object *object = qz_json_value_get_object(root.get());
    // release() hands the parsed value over to the document, so that only root frees it; 0 means
    // that the document accepted it. For a null text the member is left out altogether.
    if (!member.isNull())
        QCOMPARE(qz_json_object_set_value(object, "m", parsed(member).release()), 0);

    // The blank in the key name shows that the key goes out as one argument and is not split.
    QCOMPARE(qz_redis_save_json(object, base64, "m", "the key"), result);
    QCOMPARE(m_server.cli({"TYPE", "the key"}), type);
    if (type == QLatin1String("string")) {
        // STRLEN is asked through the other client and gives the server's own count, so a copy cut
        // at a zero byte is noticed even apart from the byte comparison.
        QCOMPARE(m_server.cli({"STRLEN", "the key"}), QString::number(value.size()));
        QCOMPARE(storedBytes("the key"), value);
    } else if (type == QLatin1String("hash")) {
        QCOMPARE(storedHash("the key"), fields);
    }
}

void TestQzRedisJson::saveJsonField_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("base64");
    QTest::addColumn<bool>("keyIsString");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("text field") << "cti_exten" << "8001" << false << false << true
                                << QStringList{R"(8001={"name":"8001"})"};
    // The name must be looked up whole: read as a dotted path it would lead to an object "gw" that
    // is not there.
    QTest::newRow("field named with a dot") << "cti_exten" << "gw.example.com" << false << false << true
                                            << QStringList{"gw.example.com=dotted"};
    QTest::newRow("Base64 field") << "cti_audiofile_data" << "beep.wav" << true << false << true
                                   << QStringList{"beep.wav=A"};
    // The member's text is "a b"; the blank is not a Base64 character, so nothing is written and
    // the key stays missing.
    QTest::newRow("Base64 flag on a non-Base64 text") << "cti_exten" << "bad" << true << false << false
                                                      << QStringList();
    QTest::newRow("missing field") << "cti_exten" << "9999" << false << false << false << QStringList();
    QTest::newRow("field that is not a string") << "cti_exten" << "count" << false << false << false
                                                << QStringList();
    QTest::newRow("missing table") << "cti_gateway" << "8001" << false << false << false << QStringList();
    // Writing a hash field to a key that holds a string is refused by Redis. The save must report
    // that, and the old string must remain.
    QTest::newRow("key holds another type") << "cti_exten" << "8001" << false << true << false << QStringList();
}

void TestQzRedisJson::saveJsonField()
{
    QFETCH(QString, table);
    QFETCH(QString, field);
    QFETCH(bool, base64);
    QFETCH(bool, keyIsString);
    QFETCH(bool, result);
    QFETCH(QStringList, fields);

    Value root = parsed(R"({"cti_exten":{"8001":"{\"name\":\"8001\"}","gw.example.com":"dotted","bad":"a b",)"
                        R"("count":3},"cti_audiofile_data":{"beep.wav":"QQ=="}})");
    QVERIFY(root);
    if (keyIsString)
        m_server.cli({"SET", "target", "plain"});
    // The hash field in "target" takes the same name as the member; only the key is chosen by the
    // caller.
    QCOMPARE(qz_redis_save_json_field(qz_json_value_get_object(root.get()), base64, qPrintable(table),
                                      qPrintable(field), "target"),
             result);
    if (keyIsString)
        QCOMPARE(m_server.cli({"GET", "target"}), QStringLiteral("plain"));
    else
        QCOMPARE(storedHash("target"), fields);
}

void TestQzRedisJson::helpersWithoutDefaultContext()
{
    // With no default context the three helpers must return false and leave the document alone.
    // The final EXISTS still works, as cli() does not use that context.
    qz_redis_set_default(nullptr);
    Value root = parsed(R"({"m":"text","t":{"f":"v"}})");
    qz_json_object *object = qz_json_value_get_object(root.get());
    QVERIFY(!qz_redis_load_json(object, false, "n", "GET s"));
    QVERIFY(!qz_redis_save_json(object, false, "m", "k"));
    QVERIFY(!qz_redis_save_json_field(object, false, "t", "f", "k"));
    QCOMPARE(serialized(root.get()), QStringLiteral(R"({"m":"text","t":{"f":"v"}})"));
    QCOMPARE(m_server.cli({"EXISTS", "k"}), QStringLiteral("0"));
}

void TestQzRedisJson::binaryRoundTrip_data()
{
    QTest::addColumn<bool>("hash");
    QTest::newRow("string key") << false;
    QTest::newRow("hash key") << true;
}

void TestQzRedisJson::binaryRoundTrip()
{
    QFETCH(bool, hash);

    const QByteArray bytes = allByteValues();
    qz_redis_context *context = qz_redis_default();
    // %b takes a pointer and a size_t. The cast matters because variable arguments are not
    // converted: an int there could be read with the wrong width. Writing the source without the
    // helpers keeps the later load an independent check.
    Reply stored(hash ? qz_redis_command(context, "HSET %s %s %b", "source", "clip", bytes.constData(), size_t(bytes.size()))
                      : qz_redis_command(context, "SET %s %b", "source", bytes.constData(), size_t(bytes.size())));
    QVERIFY(stored);

    Value root(qz_json_value_init_object());
    qz_json_object *object = qz_json_value_get_object(root.get());
    QVERIFY(qz_redis_load_json(object, true, "data", hash ? "HGETALL %s" : "GET %s", "source"));
    const QString encoded = QString::fromLatin1(bytes.toBase64());
    // In the hash case the text lies one level deeper, so the dotted path data.clip is followed;
    // "clip" itself has no dot that could break the path.
    const char *text = hash ? qz_json_object_dotget_string(object, "data.clip") : qz_json_object_get_string(object, "data");
    QCOMPARE(QString::fromUtf8(text), encoded);

    // Takes the data back from Base64 into new keys, so loading and saving must cancel out for all
    // 513 bytes.
    QVERIFY(qz_redis_save_json(object, true, "data", "copy"));
    if (hash) {
        QCOMPARE(storedBytes("copy", "clip"), bytes);
        QVERIFY(qz_redis_save_json_field(object, true, "data", "clip", "copy2"));
        QCOMPARE(storedBytes("copy2", "clip"), bytes);
        QCOMPARE(m_server.cli({"HSTRLEN", "copy2", "clip"}), QString::number(bytes.size()));
    } else {
        QCOMPARE(storedBytes("copy"), bytes);
        QCOMPARE(m_server.cli({"STRLEN", "copy"}), QString::number(bytes.size()));
    }
}

// ---------------------------------------------------------------------------
// Base64

void TestQzRedisJson::base64Decode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray("") << true << QByteArray();
    QTest::newRow("one byte, padded") << QByteArray("QQ==") << true << QByteArray("A");
    QTest::newRow("two bytes, padded") << QByteArray("QUI=") << true << QByteArray("AB");
    QTest::newRow("three bytes") << QByteArray("QUJD") << true << QByteArray("ABC");
    // Padding is optional: two characters carry 12 bits, enough for one byte, and the four bits
    // left over are dropped.
    QTest::newRow("unpadded one byte") << QByteArray("QQ") << true << QByteArray("A");
    QTest::newRow("unpadded four bytes") << QByteArray("QUJDRA") << true << QByteArray("ABCD");
    QTest::newRow("stops at the first =") << QByteArray("QQ==QUJD") << true << QByteArray("A");
    // Decoding ends at once, which counts as valid but empty. Input with a foreign character is
    // invalid, and the decoder returns null for it.
    QTest::newRow("= first") << QByteArray("=QUJD") << true << QByteArray();
    QTest::newRow("NUL bytes") << QByteArray("AAAAAA==") << true << QByteArray(4, '\0');
    // The values 62, 63, 62, 63 join to the bytes fb ff bf, so both of the last two alphabet
    // characters and bytes above 127 are covered.
    QTest::newRow("high bits") << QByteArray("+/+/") << true << QByteArray("\xfb\xff\xbf");
    QTest::newRow("line feed") << QByteArray("QUJD\nREVG") << false << QByteArray();
    QTest::newRow("carriage return at the end") << QByteArray("QUJD\r\n") << false << QByteArray();
    QTest::newRow("blank") << QByteArray("QU JD") << false << QByteArray();
    QTest::newRow("URL-safe alphabet") << QByteArray("-_8A") << false << QByteArray();
    QTest::newRow("foreign character") << QByteArray("QUJ*") << false << QByteArray();
    // These bytes are negative where char is signed, so they also check that such characters are
    // refused and not taken as alphabet positions.
    QTest::newRow("non-ASCII") << QByteArray("QUJD\xc3\xa9") << false << QByteArray();
}

void TestQzRedisJson::base64Decode()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QByteArray, bytes);

    // Starts at a value no row expects, so a decoder that leaves the length untouched on refusal
    // would fail: it has to set 0.
    size_t length = 99;
    unsigned char *decoded = qz_base64_decode(text.constData(), &length);
    QCOMPARE(decoded != nullptr, valid);
    QCOMPARE(length, size_t(bytes.size()));
    // For refused input this builds an array from a null pointer and length 0, which equals the
    // empty expected bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(decoded), int(length)), bytes);
    // The result is released with plain free(), which also accepts the null of a refused input.
    free(decoded);
}

void TestQzRedisJson::base64Encode_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("A");
    QTest::newRow("two bytes") << QByteArray("AB");
    QTest::newRow("three bytes") << QByteArray("ABC");
    QTest::newRow("NUL bytes over the full length") << QByteArray(5, '\0');
    QTest::newRow("every byte value") << allByteValues();
    QTest::newRow("text") << QByteArray("更新 {\"a\":1}");
}

void TestQzRedisJson::base64Encode()
{
    QFETCH(QByteArray, bytes);

    char *text = qz_base64_encode(bytes.constData(), size_t(bytes.size()));
    QVERIFY(text);
    // Qt's encoder is the independent reference: standard alphabet, with padding and without line
    // breaks.
    QCOMPARE(QByteArray(text), bytes.toBase64());
    size_t length = 0;
    unsigned char *back = qz_base64_decode(text, &length);
    // Has to hold for the empty row as well, where decoding "" yields a non-null buffer of length
    // 0.
    QVERIFY(back);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), int(length)), bytes);
    free(back);
    free(text);
}

// Provides a main() with a QCoreApplication and no GUI. The moc output is included below it
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestQzRedisJson)
#include "tst_qz_redis_json.moc"
