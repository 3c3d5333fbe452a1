// ConfigFileModel against a real redis-server: loading the two forms, the
// columns and their descriptors, shortened display, setData by value kind,
// node insertion, removal and moves with the exact JSON stored, trees of the
// wrong shape, and writes that never revert a change made by someone else.
#include "ConfigFileModel.h"
#include "MessageBox.h"
#include "OrvaneTestMain.h"
#include "RedisCall.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QSignalSpy>

// Runs ConfigFileModel against a live redis-server and checks the same thing from several sides:
// what the model returns, what text the redis field holds, how many HSET commands ran and which
// message was shown. Before each test the database is emptied, a known tree is stored and the
// counters are reset, so expected JSON can be written out literally. A typical test loads that
// field into a model, edits through the model, then reads the field back over a separate helper
// call. The server and the default redis connection are shared by the whole run, so they are set
// up first and the connection is cleared last.
class TestConfigFileModel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase and cleanupTestCase run once around
    // everything, init runs before each test function and again before each data row, and a slot
    // ending in _data supplies the rows for the test of the same name. Renaming one of a pair
    // breaks that link.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void load_data();
    void load();
    void columns();
    void display_data();
    void display();
    void setDataKinds_data();
    void setDataKinds();
    void setDataLeavesUnchanged_data();
    void setDataLeavesUnchanged();
    void addChildNode_data();
    void addChildNode();
    void removeNode();
    void moves_data();
    void moves();
    void wrongShapes();
    void refusesToRevertOthers_data();
    void refusesToRevertOthers();
    void failedWriteKeepsChange();
    void noAutoWrite();

private:
    // Started once and shared by the tests, which is why init has to wipe the data left by the
    // previous one.
    RedisServer m_redis;
};

namespace {

// Key and field of the redis hash entry that every test loads; the field name also appears in the
// messages about a change by someone else.
const QString kKey = QStringLiteral("cti_configfile@dom-t");
const QString kField = QStringLiteral("test.conf");

// A tree with two top-level nodes; settings has three params.
const QString kTree = QStringLiteral(
    R"({"children":[{"node_name":"settings","children":[{"node_name":"param","first_attribute_value":"a"},)"
    R"({"node_name":"param","first_attribute_value":"b"},{"node_name":"param","first_attribute_value":"c"}]},)"
    R"({"node_name":"modules","description":"d"}]})");

// Reads the field directly from redis rather than through the model, so a test sees what was
// really written. A missing field is compared with QString(), which Qt treats as equal to an empty
// string.
QString stored()
{
    return redisCall({"HGET", kKey, kField});
}

// This runs an HSET of its own, so a test that counts the model's writes must call resetStats()
// after it.
void store(const QString &text)
{
    redisCall({"HSET", kKey, kField, text});
}

// HSET commands the server ran since the last reset of its statistics.
int hsetCount()
{
    // The server reports a line such as "cmdstat_hset:calls=3,usec=...", from which this takes the
    // digits between the prefix and the next comma, here 3. A command not run since the reset has
    // no line, and that counts as 0.
    const QString info = redisCall({"INFO", "commandstats"});
    const int at = info.indexOf(QStringLiteral("cmdstat_hset:calls="));
    if (at < 0)
        return 0;
    const int start = at + int(strlen("cmdstat_hset:calls="));
    return info.mid(start, info.indexOf(QLatin1Char(','), start) - start).toInt();
}

void resetStats()
{
    redisCall({"CONFIG", "RESETSTAT"});
}

// Compact form of a JSON text (or the text itself when it is not JSON).
QString compact(const QString &text)
{
    // Parsing and serializing again gives the same spacing that the library produces for stored
    // text, so expected JSON may be laid out freely. The text is copied into a QString before the
    // printed buffer and the parsed value are freed, each with its own function.
    qz_json_value *value = qz_json_parse_string(text.toUtf8().constData());
    if (!value)
        return text;
    char *printed = qz_json_serialize_to_string(value);
    const QString result = QString::fromUtf8(printed);
    qz_json_free_serialized_string(printed);
    qz_json_value_free(value);
    return result;
}

// Walks down from the root, one row number per level, and switches to the wanted column only at
// the end, because children hang under column 0. For example {0, 2} with column 2 is the
// first_attribute_value of the third param in settings, "c" in kTree. An empty list gives the
// invalid root index.
QModelIndex path(const QAbstractItemModel &model, std::initializer_list<int> rows, int column = 0)
{
    QModelIndex index;
    for (int row : rows)
        index = model.index(row, 0, index);
    return index.siblingAtColumn(column);
}

}  // namespace

void TestConfigFileModel::initTestCase()
{
    REDIS_START(m_redis);
    // The tests hand the model no connection, so the default one must point at the test server
    // before a model is loaded. It needs the host and port, hence the server start comes first.
    qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
}

void TestConfigFileModel::init()
{
    redisCall({"FLUSHALL"});
    store(kTree);
    // Must follow store(), whose HSET would otherwise be counted as a write by the model.
    resetStats();
    MessageBox::reset();
}

void TestConfigFileModel::cleanupTestCase()
{
    qz_redis_set_default(nullptr);
}

// The value column keeps null and empty apart: QString() leaves the field absent, while "" is
// stored as an empty text. Only a JSON object counts as a tree, so an array or a string is refused
// although it parses.
void TestConfigFileModel::load_data()
{
    QTest::addColumn<QString>("value");  // null: no field
    QTest::addColumn<bool>("tree");
    QTest::addColumn<int>("rows");

    QTest::newRow("tree") << kTree << true << 2;
    QTest::newRow("empty object") << "{}" << true << 0;
    QTest::newRow("XML text") << "<include>\n <list/>\n</include>\n" << false << 0;
    QTest::newRow("missing field") << QString() << false << 0;
    QTest::newRow("JSON array") << "[1,2]" << false << 0;
    QTest::newRow("JSON string") << "\"text\"" << false << 0;
    QTest::newRow("empty text") << "" << false << 0;
}

void TestConfigFileModel::load()
{
    QFETCH(QString, value);
    QFETCH(bool, tree);
    QFETCH(int, rows);
    // init() has already stored kTree, so the field is deleted first; otherwise the "missing
    // field" row would load that tree.
    redisCall({"HDEL", kKey, kField});
    if (!value.isNull())
        store(value);
    resetStats();

    ConfigFileModel model(1);
    // The tester rechecks the model's index, parent and row count rules whenever the model signals
    // a change, and reports a violation as a failure of the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The result tells whether the field is a tree, not whether it has rows: "{}" loads with true
    // and 0 rows, while the XML text gives false and 0 rows.
    QCOMPARE(model.loadFile(kKey, kField), tree);
    QCOMPARE(model.rowCount(), rows);
    // Loading writes nothing, whatever the field holds.
    QCOMPARE(hsetCount(), 0);
    QCOMPARE(stored(), value.isNull() ? QString() : value);

    // Loading with no key and field must fail and also drop the previous tree, so that rows of an
    // earlier file cannot linger.
    QVERIFY(!model.loadFile(QString(), QString()));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.document());
}

void TestConfigFileModel::columns()
{
    ConfigFileModel model(1);
    QVERIFY(model.loadFile(kKey, kField));
    QCOMPARE(model.columnCount(), 7);
    const QStringList headers{"node_name",          "first_attribute_name", "first_attribute_value",
                              "second_attribute_name", "second_attribute_value", "custom_attribute",
                              "description"};
    for (int column = 0; column < headers.size(); ++column) {
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), headers[column]);
        QVERIFY(!model.headerData(column, Qt::Vertical).isValid());
        QVERIFY(!model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    // Indexed by column. An empty list means that the column has no descriptor at all, which is
    // the case for both value columns, custom_attribute and description.
    const QStringList candidates[7] = {{"list", "node", "X-PRE-PROCESS", "param"}, {"name", "cmd", "type"}, {},
                                       {"data", "value", "domain", "default"}, {}, {}, {}};
    const QModelIndex settings = model.index(0, 0);
    for (int column = 0; column < 7; ++column) {
        const QModelIndex cell = settings.siblingAtColumn(column);
        QCOMPARE(model.flags(cell), Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        // The descriptor travels through QVariant as a void pointer, so the cast must name the
        // exact type that the model stored. The test only reads it and does not free it.
        auto *descriptor = static_cast<qz_json_object *>(cell.data(Qt::UserRole).value<void *>());
        QCOMPARE(descriptor != nullptr, !candidates[column].isEmpty());
        // Columns without candidates have been fully checked by the comparison above, and a null
        // descriptor must not reach the JSON getters.
        if (!descriptor)
            continue;
        QCOMPARE(QString::fromUtf8(qz_json_object_get_string(descriptor, "input_type")), QStringLiteral("string"));
        QCOMPARE(QString::fromUtf8(qz_json_object_get_string(descriptor, "type")), QStringLiteral("string"));
        QVERIFY(!qz_json_object_has_value(descriptor, "later_delete"));
        const qz_json_array *list = qz_json_object_get_array(descriptor, "input_candidate");
        QStringList texts;
        for (size_t i = 0; i < qz_json_array_get_count(list); ++i)
            texts << QString::fromUtf8(qz_json_array_get_string(list, i));
        QCOMPARE(texts, candidates[column]);
    }
    QCOMPARE(model.index(1, 6).data().toString(), QStringLiteral("d"));
    QCOMPARE(path(model, {0, 2}, 2).data().toString(), QStringLiteral("c"));
}

// The lengths sit on both sides of the limit: 80 characters are the longest text shown in full,
// and 81 is the first to be cut.
void TestConfigFileModel::display_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("shortened");

    QTest::newRow("80 shown in full") << 80 << false;
    QTest::newRow("81 shortened") << 81 << true;
    QTest::newRow("90 shortened") << 90 << true;
}

void TestConfigFileModel::display()
{
    QFETCH(int, length);
    QFETCH(bool, shortened);
    QString name;
    for (int i = 0; i < length; ++i)
        name += QChar('a' + i % 26);
    store(QStringLiteral(R"({"children":[{"node_name":"%1","description":"%1"}]})").arg(name));

    ConfigFileModel model(1);
    QVERIFY(model.loadFile(kKey, kField));
    for (int column : {0, 6}) {
        const QModelIndex cell = model.index(0, column);
        // A shortened text is 77 characters plus three dots, so it is again exactly 80 long. Only
        // DisplayRole is cut; EditRole must return the full name, or opening and closing an editor
        // would store the cut text.
        QCOMPARE(cell.data(Qt::DisplayRole).toString(), shortened ? name.left(77) + "..." : name);
        QCOMPARE(cell.data(Qt::EditRole).toString(), name);
    }
    // Edited in full: the whole new text is stored.
    const QString longer = name + QStringLiteral("-edited");
    QVERIFY(model.setData(model.index(0, 0), longer));
    // Only node_name takes the new text. The description keeps the original full name, which shows
    // that the shortened form never reaches redis for either member.
    QCOMPARE(stored(), QStringLiteral(R"({"children":[{"node_name":"%1","description":"%2"}]})").arg(longer, name));
}

// Pairs the type of the edited value with the JSON it must become. Numbers and booleans stay
// unquoted, text and byte arrays are trimmed, dates become ISO strings, and an invalid QVariant
// removes the member.
void TestConfigFileModel::setDataKinds_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("node");  // the stored node afterwards

    // Each row edits the node {"node_name":"param","first_attribute_value":"x","description":"d"}.
    QTest::newRow("text trimmed") << 0 << QVariant(QStringLiteral("  list\t")) << R"({"node_name":"list","first_attribute_value":"x","description":"d"})";
    // The node has no second_attribute_name yet. An added member goes to the end of the object,
    // after description, while an edited member keeps its place.
    QTest::newRow("new member") << 3 << QVariant(QStringLiteral("value")) << R"({"node_name":"param","first_attribute_value":"x","description":"d","second_attribute_name":"value"})";
    QTest::newRow("boolean") << 2 << QVariant(true) << R"({"node_name":"param","first_attribute_value":true,"description":"d"})";
    QTest::newRow("integer") << 2 << QVariant(8021) << R"({"node_name":"param","first_attribute_value":8021,"description":"d"})";
    // 5000000000 does not fit a 32-bit int, so this row fails if the value is narrowed on the way
    // or printed with an exponent.
    QTest::newRow("64-bit integer") << 2 << QVariant(qlonglong(5000000000)) << R"({"node_name":"param","first_attribute_value":5000000000,"description":"d"})";
    QTest::newRow("double") << 2 << QVariant(2.5) << R"({"node_name":"param","first_attribute_value":2.5,"description":"d"})";
    QTest::newRow("byte array") << 6 << QVariant(QByteArray(" bytes ")) << R"({"node_name":"param","first_attribute_value":"x","description":"bytes"})";
    QTest::newRow("date") << 6 << QVariant(QDate(2024, 1, 2)) << R"({"node_name":"param","first_attribute_value":"x","description":"2024-01-02"})";
    QTest::newRow("date-time") << 6 << QVariant(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))) << R"({"node_name":"param","first_attribute_value":"x","description":"2024-01-02T03:04:05.000"})";
    QTest::newRow("invalid removes") << 6 << QVariant() << R"({"node_name":"param","first_attribute_value":"x"})";
}

void TestConfigFileModel::setDataKinds()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(QString, node);
    store(QStringLiteral(R"({"children":[{"node_name":"param","first_attribute_value":"x","description":"d"}]})"));

    ConfigFileModel model(1);
    QVERIFY(model.loadFile(kKey, kField));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, column), value));
    // The whole field is compared, so the row also proves that the other members and their order
    // survive the edit.
    QCOMPARE(stored(), QStringLiteral(R"({"children":[%1]})").arg(node));
    // One edit must announce itself once; none would leave views stale.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(MessageBox::shownCount(), 0);
}

// Covers the two ways an edit writes nothing: it returns true when the value is already there, and
// false when the role or the value type is not accepted. Only an unsupported type shows a message;
// a wrong role is refused silently.
void TestConfigFileModel::setDataLeavesUnchanged_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("message");

    QTest::newRow("same text") << 0 << QVariant(QStringLiteral("param")) << int(Qt::EditRole) << true << "";
    // Column 4 holds the number 8021, so an equal int is recognised as no change and costs no
    // HSET.
    QTest::newRow("same number") << 4 << QVariant(8021) << int(Qt::EditRole) << true << "";
    QTest::newRow("absent stays absent") << 5 << QVariant() << int(Qt::EditRole) << true << "";
    // The description here is the array [1,2], which a text editor would present as empty.
    // Committing that empty text must not replace the array with "".
    QTest::newRow("empty editor over an array") << 6 << QVariant(QString()) << int(Qt::EditRole) << true << "";
    QTest::newRow("display role refused") << 0 << QVariant(QStringLiteral("x")) << int(Qt::DisplayRole) << false << "";
    QTest::newRow("string list unsupported") << 0 << QVariant(QStringList{"a"}) << int(Qt::EditRole) << false
                                             << "Failed to write JSON";
    QTest::newRow("point unsupported") << 0 << QVariant(QPoint(1, 2)) << int(Qt::EditRole) << false
                                       << "Failed to write JSON";
}

void TestConfigFileModel::setDataLeavesUnchanged()
{
    QFETCH(int, column);
    QFETCH(QVariant, value);
    QFETCH(int, role);
    QFETCH(bool, result);
    QFETCH(QString, message);
    const QString text =
        QStringLiteral(R"({"children":[{"node_name":"param","second_attribute_value":8021,"description":[1,2]}]})");
    store(text);
    resetStats();

    ConfigFileModel model(1);
    QVERIFY(model.loadFile(kKey, kField));
    QCOMPARE(model.setData(model.index(0, column), value, role), result);
    QCOMPARE(hsetCount(), 0);
    QCOMPARE(stored(), text);
    // init() resets the message box before each row, so an empty text here means that no message
    // was shown during this row.
    QCOMPARE(MessageBox::lastText(), message);
}

// Positions outside the list are clamped rather than refused: with two top-level nodes, 9 appends
// at the end and -3 inserts at the front. The new node is an empty object.
void TestConfigFileModel::addChildNode_data()
{
    QTest::addColumn<QList<int>>("parent");  // rows down to the parent; empty for the root
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");

    const QString params = QStringLiteral(R"({"node_name":"param","first_attribute_value":"a"},)"
                                          R"({"node_name":"param","first_attribute_value":"b"},)"
                                          R"({"node_name":"param","first_attribute_value":"c"})");
    QTest::newRow("root front") << QList<int>{} << 0
                                << QStringLiteral(R"({"children":[{},{"node_name":"settings","children":[%1]},{"node_name":"modules","description":"d"}]})").arg(params);
    QTest::newRow("root beyond the end") << QList<int>{} << 9
                                         << QStringLiteral(R"({"children":[{"node_name":"settings","children":[%1]},{"node_name":"modules","description":"d"},{}]})").arg(params);
    QTest::newRow("root before the start") << QList<int>{} << -3
                                           << QStringLiteral(R"({"children":[{},{"node_name":"settings","children":[%1]},{"node_name":"modules","description":"d"}]})").arg(params);
    // Written out in full because the new {} lands between params a and b, where the shared params
    // text cannot be split.
    QTest::newRow("inside settings") << QList<int>{0} << 1
                                     << QStringLiteral(R"({"children":[{"node_name":"settings","children":[{"node_name":"param","first_attribute_value":"a"},{},{"node_name":"param","first_attribute_value":"b"},{"node_name":"param","first_attribute_value":"c"}]},{"node_name":"modules","description":"d"}]})");
    // The modules node has no children member, so inserting below it must create the array, placed
    // after the existing members.
    QTest::newRow("creates children") << QList<int>{1} << 0
                                      << QStringLiteral(R"({"children":[{"node_name":"settings","children":[%1]},{"node_name":"modules","description":"d","children":[{}]}]})").arg(params);
}

void TestConfigFileModel::addChildNode()
{
    QFETCH(QList<int>, parent);
    QFETCH(int, position);
    QFETCH(QString, expected);

    ConfigFileModel model(1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.loadFile(kKey, kField));
    QModelIndex index;
    for (int row : parent)
        index = model.index(row, 0, index);
    // Taken before the insertion, since a node without children starts from 0 and must end at 1.
    const int before = model.rowCount(index);
    QVERIFY(model.addChildNode(index, position));
    QCOMPARE(model.rowCount(index), before + 1);
    QCOMPARE(stored(), expected);
}

// Removes first a leaf and then its parent, checking the stored text after each step. The invalid
// root index is not a node and is refused.
void TestConfigFileModel::removeNode()
{
    ConfigFileModel model(1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.loadFile(kKey, kField));
    QVERIFY(model.removeNode(path(model, {0, 1})));
    QCOMPARE(stored(), compact(QStringLiteral(
                           R"({"children":[{"node_name":"settings","children":[{"node_name":"param","first_attribute_value":"a"},)"
                           R"({"node_name":"param","first_attribute_value":"c"}]},{"node_name":"modules","description":"d"}]})")));
    // A whole subtree goes.
    QVERIFY(model.removeNode(model.index(0, 3)));
    QCOMPARE(stored(), QStringLiteral(R"({"children":[{"node_name":"modules","description":"d"}]})"));
    QVERIFY(!model.removeNode(QModelIndex()));
}

// The order column spells the values of the three params after the move. For example, moving row 1
// up puts b before a and gives "bac"; a move past either end leaves "abc" and returns false.
void TestConfigFileModel::moves_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("order");

    QTest::newRow("up on the first") << 0 << true << false << "abc";
    QTest::newRow("down on the last") << 2 << false << false << "abc";
    QTest::newRow("up in the middle") << 1 << true << true << "bac";
    QTest::newRow("down in the middle") << 1 << false << true << "acb";
    QTest::newRow("up on the last") << 2 << true << true << "acb";
    QTest::newRow("down on the first") << 0 << false << true << "bac";
}

void TestConfigFileModel::moves()
{
    QFETCH(int, row);
    QFETCH(bool, up);
    QFETCH(bool, moved);
    QFETCH(QString, order);

    ConfigFileModel model(1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.loadFile(kKey, kField));
    const QModelIndex node = path(model, {0, row});
    QCOMPARE(up ? model.moveNodeUp(node) : model.moveNodeDown(node), moved);
    // A refused move must not rewrite the field with identical text; a real move costs exactly one
    // HSET.
    QCOMPARE(hsetCount(), moved ? 1 : 0);

    QString shown;
    for (int i = 0; i < 3; ++i)
        shown += path(model, {0, i}, 2).data().toString();
    // The order is checked twice, here as the model shows it and below as redis holds it, so a
    // move done on only one side is caught.
    QCOMPARE(shown, order);
    QString params;
    for (const QChar c : order)
        params += QStringLiteral(R"({"node_name":"param","first_attribute_value":"%1"},)").arg(c);
    // Drops the comma left after the last param, which would make the expected array invalid JSON.
    params.chop(1);
    QCOMPARE(stored(), QStringLiteral(R"({"children":[{"node_name":"settings","children":[%1]},{"node_name":"modules","description":"d"}]})").arg(params));
    // The top level moves the same way; a top node cannot leave its level.
    QVERIFY(!model.moveNodeUp(model.index(0, 0)));
    QVERIFY(model.moveNodeDown(model.index(0, 0)));
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("modules"));
}

// Feeds the model a tree whose children are of every unexpected kind, plus a chain of 500 nested
// nodes. Loading must succeed and give each array element a row, so that row numbers match
// positions in the JSON array.
void TestConfigFileModel::wrongShapes()
{
    QString deep;
    for (int i = 0; i < 500; ++i)
        deep += QStringLiteral(R"({"node_name":"n","children":[)");
    for (int i = 0; i < 500; ++i)
        deep += QStringLiteral("]}");
    const QString text = QStringLiteral(R"({"children":["text",7,null,{"node_name":5,"children":"none"},)"
                                        R"({"node_name":true,"children":[["x"],{"description":{"a":1}}]},%1]})")
                             .arg(deep);
    store(text);
    resetStats();

    ConfigFileModel model(1);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.loadFile(kKey, kField));
    QCOMPARE(model.rowCount(), 6);
    // Non-objects are rows that show nothing and cannot be edited.
    QVERIFY(!model.index(0, 0).data().isValid());
    QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.index(3, 0).data().toDouble(), 5.0);
    // The children member of this node is the string "none", not an array, so the node counts as
    // having no children.
    QCOMPARE(model.rowCount(model.index(3, 0)), 0);
    QCOMPARE(model.index(4, 0).data().toBool(), true);
    QCOMPARE(model.rowCount(model.index(4, 0)), 2);
    // The description is an object, which has no text form in a cell, so the cell stays empty
    // instead of showing something that could be edited and stored back.
    QVERIFY(!path(model, {4, 1}, 6).data().isValid());
    QModelIndex walk = model.index(5, 0);
    int depth = 0;
    while (walk.isValid()) {
        ++depth;
        // Checks parent() at each level: the first node of the chain has no parent, which gives
        // row -1; its child has the parent in row 5 of the top level; from there down each parent
        // is row 0.
        QCOMPARE(walk.parent().row(), depth == 1 ? -1 : depth == 2 ? 5 : 0);
        walk = model.index(0, 0, walk);
    }
    // The innermost children array is empty, so the walk ends by itself after exactly 500 nodes.
    QCOMPARE(depth, 500);

    // Edits that the shape cannot take are refused and write nothing.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x")));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to write JSON"));
    // Reset between the refusals, since all of them show the same text and an old message would
    // otherwise satisfy the next check.
    MessageBox::reset();
    QVERIFY(!model.addChildNode(model.index(0, 0), 0));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to write JSON"));
    MessageBox::reset();
    // This node is an object but its children member is a string. Inserting is refused rather than
    // replacing that string with a new array.
    QVERIFY(!model.addChildNode(model.index(3, 0), 0));
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to write JSON"));
    QCOMPARE(hsetCount(), 0);
    QCOMPARE(stored(), text);
    // Removing a stray value is an ordinary removal.
    QVERIFY(model.removeNode(model.index(0, 0)));
    QVERIFY(stored().startsWith(QStringLiteral(R"({"children":[7,null,)")));
}

// The rows are what redis holds by the time the model writes. A null value stands for deletion,
// which must produce its own wording in the question.
void TestConfigFileModel::refusesToRevertOthers_data()
{
    QTest::addColumn<QString>("other");  // what someone else stored; null: the field was deleted

    QTest::newRow("changed tree") << QStringLiteral(R"({"children":[{"node_name":"theirs"}]})");
    QTest::newRow("replaced by XML text") << QStringLiteral("<include/>");
    QTest::newRow("deleted") << QString();
}

void TestConfigFileModel::refusesToRevertOthers()
{
    QFETCH(QString, other);
    ConfigFileModel model(1);
    // Loading comes before the other write on purpose: the model now holds an older state of the
    // field than redis does, which is what its guard has to notice.
    QVERIFY(model.loadFile(kKey, kField));
    if (other.isNull())
        redisCall({"HDEL", kKey, kField});
    else
        store(other);
    resetStats();

    // Asked, answered No (the default): nothing written, the edit stays on screen.
    QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("mine")));
    QCOMPARE(hsetCount(), 0);
    QCOMPARE(stored(), other.isNull() ? QString() : other);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
    QVERIFY2(MessageBox::lastText().startsWith(other.isNull() ? QStringLiteral("test.conf was deleted by someone else")
                                                              : QStringLiteral("test.conf was changed by someone else")),
             qPrintable(MessageBox::lastText()));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("mine"));

    // Structural changes are guarded the same way.
    MessageBox::reset();
    // Unlike setData, this returns true although the write was declined: the result tells that the
    // node was inserted in the tree. The model now has {}, settings and the node renamed to
    // "mine".
    QVERIFY(model.addChildNode(QModelIndex(), 0));
    QCOMPARE(hsetCount(), 0);
    QCOMPARE(MessageBox::shownCount(), 1);
    QCOMPARE(stored(), other.isNull() ? QString() : other);

    // Written over knowingly: the user's whole tree lands.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    QVERIFY(model.moveNodeDown(model.index(0, 0)));
    QVERIFY(stored().startsWith(QStringLiteral(R"({"children":[)")));
    QVERIFY(stored().contains(QStringLiteral("mine")));

    // After loading again, edits apply to what is stored now.
    if (!other.isNull() && other.startsWith(QLatin1Char('{'))) {
        store(other);
        // Loading drops the unsaved edits and takes the stored text as the new starting point, so
        // the next edit is written without a question and keeps the other person's node.
        QVERIFY(model.loadFile(kKey, kField));
        QVERIFY(model.setData(model.index(0, 6), QStringLiteral("both")));
        QCOMPARE(stored(), QStringLiteral(R"({"children":[{"node_name":"theirs","description":"both"}]})"));
    }
}

void TestConfigFileModel::failedWriteKeepsChange()
{
    ConfigFileModel model(1);
    QVERIFY(model.loadFile(kKey, kField));
    // A script that fails every HSET on the key cannot be set up portably;
    // a key of another type makes the guarded read fail with the server's error.
    redisCall({"DEL", kKey});
    redisCall({"SET", kKey, "plain"});
    // The model reads the field before writing it, and that read on a plain string key gives
    // WRONGTYPE. The write is then given up, so the foreign value stays, and the user's edit stays
    // in the model to be saved later.
    QVERIFY(!model.setData(model.index(1, 0), QStringLiteral("mine")));
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to write redis cause:WRONGTYPE")),
             qPrintable(MessageBox::lastText()));
    QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("mine"));
    QCOMPARE(redisCall({"GET", kKey}), QStringLiteral("plain"));
}

void TestConfigFileModel::noAutoWrite()
{
    // With 0 the model keeps edits to itself until saveToRedis() is called; the other tests pass
    // 1, which writes after each change.
    ConfigFileModel model(0);
    QVERIFY(model.loadFile(kKey, kField));
    QVERIFY(model.setData(model.index(1, 0), QStringLiteral("mine")));
    QVERIFY(model.addChildNode(QModelIndex(), 0));
    QCOMPARE(hsetCount(), 0);
    // One save carries both edits. The rename was made in row 1 before the insertion at the front,
    // so "mine" is stored as the third node, behind {} and settings.
    QVERIFY(model.saveToRedis());
    QCOMPARE(stored(), compact(QStringLiteral(
                           R"({"children":[{},{"node_name":"settings","children":[{"node_name":"param","first_attribute_value":"a"},)"
                           R"({"node_name":"param","first_attribute_value":"b"},{"node_name":"param","first_attribute_value":"c"}]},)"
                           R"({"node_name":"mine","description":"d"}]})")));
}

// The moc include after this line is needed because the Q_OBJECT class is declared in a source
// file rather than a header; without it the class's meta-object code would not be linked in.
ORVANE_TEST_MAIN(TestConfigFileModel)
#include "tst_ConfigFileModel.moc"
