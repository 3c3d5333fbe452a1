// The dialplan extension tree against a real redis-server: the shape shown
// for stored documents (misshapen ones included), the cells and their editor
// templates, the setData rules, insertions, removals and moves with the exact
// JSON each one stores, failed and conflicting writes.
#include "DialplanExtensionModel.h"
#include "MessageBox.h"
#include "ModelPaths.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "RedisCall.h"
#include "RedisServer.h"

#include "AttributeTemplate.h"
#include "qz_json.h"
#include "qz_redis.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>

#include <memory>

namespace {

// This hash key and field hold the one document that the tests store, load and read back. The key
// ends in the domain that initTestCase sets.
const QString kKey = QStringLiteral("cti_dialplan_extension@dom-d");
const QString kField = QStringLiteral("inbound");

// Column-0 texts of the whole tree: "text{children,...}", top rows joined by ",".
QString shape(const QAbstractItemModel *model, const QModelIndex &parent = QModelIndex())
{
    // Recursion goes depth first with an invalid parent standing for the root. For
    // {"condition":[{"action":[{}]}]} the top row gives "condition", its group gives "action" and
    // the element gives "1", so the result is "condition{action{1}}".
    QStringList rows;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        QString text = index.data().toString();
        // Either sign of children opens the braces, so a row that claims children but has none
        // prints as "{}" and stands out from an empty group, which prints as its bare name.
        if (model->rowCount(index) > 0 || model->hasChildren(index))
            text += QLatin1Char('{') + shape(model, index) + QLatin1Char('}');
        rows << text;
    }
    return rows.join(QLatin1Char(','));
}

// Index by row numbers from the top: "2/0/1".
QModelIndex at(const QAbstractItemModel *model, const QString &rows, int column = 0)
{
    // An empty path gives the invalid index, which the model's methods take as "no current node"
    // or the root.
    QModelIndex index;
    if (rows.isEmpty())
        return index;
    const QStringList parts = rows.split(QLatin1Char('/'));
    // The requested column applies to the last step alone, because children hang below column 0.
    // With "0/1" and column 2 the calls are index(0, 0, root) and then index(1, 2, that).
    for (int i = 0; i < parts.size(); ++i)
        index = model->index(parts[i].toInt(), i + 1 == parts.size() ? column : 0, index);
    return index;
}

// The inverse of at(), built by walking up through parent(). An invalid index gives an empty
// string, which the insert and move tables use for "nothing happened".
QString rowsOf(const QModelIndex &index)
{
    QStringList rows;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        rows.prepend(QString::number(i.row()));
    return rows.join(QLatin1Char('/'));
}

// The template a cell hands out, as compact JSON; the caller's copy is freed
// the way every receiver frees it.
QString templateOf(const QModelIndex &index, bool *laterDelete = nullptr)
{
    // The descriptor travels through the QVariant as a bare pointer, so the type has to be named
    // again here. A cell without a template yields null, and the early return then leaves
    // *laterDelete as the caller set it.
    auto *descriptor = static_cast<qz_json_object *>(index.data(Qt::UserRole).value<void *>());
    if (!descriptor)
        return QString();
    // The serialized text belongs to the JSON library: it is copied into a QString first and then
    // handed back to the library's own free function.
    char *text = qz_json_serialize_to_string(qz_json_object_get_wrapping_value(descriptor));
    const QString result = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    // The result tells whether the descriptor was marked for the receiver to free. The pointer
    // must not be used after this call.
    const bool freed = freeLaterDeleteDescriptor(descriptor);
    if (laterDelete)
        *laterDelete = freed;
    return result;
}

// Number of HSETs the server has run (those of its compare-and-set scripts
// included): each save that lands is one.
int writes()
{
    // The server counts calls since the last CONFIG RESETSTAT and lists a command only once it has
    // run, so a missing hset entry means 0. A text with "cmdstat_hset:calls=3" gives 3.
    const QString stats = redisCall({"INFO", "commandstats"});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("cmdstat_hset:calls=(\\d+)")).match(stats);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function, and around each row of a
// data-driven one, so no row sees the model or the stored values of the row before. A function
// named x_data() fills the table that x() reads with QFETCH. Most checks come in pairs: what the
// model shows, and what the server holds afterwards.
class TestDialplanExtensionModel : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration: the tester before the model it
    // watches, and both before the server.
    RedisServer m_redis;
    std::unique_ptr<DialplanExtensionModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Makes a new connection to the test server the default one. Tests that kill the server call
    // this again after start(), since the old connection ended with the old process.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    }
    void load(const QString &document)
    {
        // The order matters: the statistics are reset after this HSET, so the fixture's own write
        // is not counted and writes() starts at 0 for whatever the model does, loading included.
        redisCall({"HSET", kKey, kField, document});
        redisCall({"CONFIG", "RESETSTAT"});
        m_model->loadExtension(kKey, kField);
    }
    // Asks the server directly instead of the model, so a comparison with it shows what was really
    // saved.
    QString stored() const { return redisCall({"HGET", kKey, kField}); }
    // The pointer is good for the current test or data row, because init() builds a new model each
    // time.
    DialplanExtensionModel *model() const { return m_model.get(); }
    // Rows of a regex or action group show their positions, so an insert or
    // removal before the last renumbers the rows after it (announced with
    // dataChanged, see positionLabelsFollowChanges). The model tester takes
    // any change of the neighbouring row's label for a broken insert, so it
    // sits out these cases.
    void skipTesterWhenRenumbering(const QStringList &tags)
    {
        // The tags are the names given to QTest::newRow. Renaming such a row without renaming it
        // here leaves the tester on, and the row then fails on a correct model.
        if (tags.contains(QString::fromLatin1(QTest::currentDataTag())))
            m_tester.reset();
    }

private slots:
    void initTestCase()
    {
        REDIS_START(m_redis);
        // The domain matches the suffix of kKey, and the host key matches the suffix of the
        // cti_assist key that init() fills with applications.
        OrvaneApplication::instance()->setCtiDomain(QStringLiteral("dom-d"));
        OrvaneApplication::instance()->setHostKey(QStringLiteral("hk-d"));
        // Expected documents contain plain slashes, such as "ivr/welcome.wav". With escaping on,
        // the same value would be stored as "ivr\/welcome.wav" and the exact comparisons would
        // fail.
        qz_json_set_escape_slashes(0);
    }

    void init()
    {
        // A test that kills the server and then fails leaves the function before its own restart,
        // so the server is brought back here for the next one.
        if (!m_redis.isRunning())
            QVERIFY(m_redis.start());
        connectDefault();
        redisCall({"FLUSHALL"});
        // FLUSHALL empties the data but leaves the server's configuration alone, so the setting
        // that failedWriteKeepsTheChange raises to 1 is put back to 0 here.
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "0"});
        redisCall({"CONFIG", "RESETSTAT"});
        // The three entries differ on purpose: one has all four members with an empty syntax, one
        // has no ikey and one has no name. The templates test expects candidates for the first two
        // and none for the nameless one.
        redisCall({"HSET", "cti_assist@hk-d", "application",
                   R"({"rows":[{"name":"answer","description":"Answer the call","syntax":"","ikey":"answer"},)"
                   R"({"name":"bridge","description":"Bridge","syntax":"<dial string>"},{"description":"no name"}]})"});
        // Several tests compare the number of shown boxes with a fixed count, so the count and any
        // prepared answer must not carry over.
        MessageBox::reset();
        m_model.reset(new DialplanExtensionModel(1));
        // In QtTest mode the tester reports a broken model contract as a failure of the running
        // test. It is attached before anything is loaded, so it also watches the reset that
        // loading causes.
        m_tester.reset(new QAbstractItemModelTester(m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }

    void cleanup()
    {
        // The tester holds a pointer to the model, so it goes first.
        m_tester.reset();
        m_model.reset();
    }

    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    // Each row pairs a stored document with the text that shape() builds from the loaded tree.
    void treeShape_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");

        // This row and the next two have no usable "condition" member, be it for lack of the
        // member, of an object or of valid JSON, and so show no rows.
        QTest::newRow("empty object") << "{}" << "";
        QTest::newRow("not an object") << "[1,2]" << "";
        QTest::newRow("not json") << "condition" << "";
        // The stored order is condition, anti-action, action, regex, while the rows come out as
        // regex, action, anti-action, nested-condition. Code that maps a row to a member must go
        // by this fixed order and not by the position in the JSON object.
        QTest::newRow("groups in fixed order whatever the member order")
            << R"({"condition":[{"condition":[{}],"anti-action":[{}],"action":[{},{}],"regex":[{}],"field":"x"}]})"
            << "condition{regex{1},action{1,2},anti-action{1},nested-condition{condition}}";
        QTest::newRow("absent groups skipped")
            << R"({"condition":[{"action":[{}]},{"regex":[{},{},{}]}]})"
            << "condition{action{1}},condition{regex{1,2,3}}";
        // The array's presence makes the group row, not its contents. An empty group therefore
        // still has a row, unlike an absent one.
        QTest::newRow("empty group row") << R"({"condition":[{"regex":[]}]})" << "condition{regex}";
        // Each level of nesting costs two tree levels, the nested-condition group and the
        // condition inside it.
        QTest::newRow("deeply nested")
            << R"({"condition":[{"condition":[{"condition":[{"action":[{}]}]}]}]})"
            << "condition{nested-condition{condition{nested-condition{condition{action{1}}}}}}";
        // A sound condition reads "condition" without a number. A misshapen one shows its
        // position, counted from 1 over the whole array, and its JSON type: 7 is the third element
        // and gives "3 (number)".
        QTest::newRow("condition as a string and a number")
            << R"({"condition":["x",{},7]})" << "1 (string),condition,3 (number)";
        // With an object in place of the array there are no elements to list, so one row stands
        // for the whole member.
        QTest::newRow("top-level condition is an object")
            << R"({"condition":{"field":"x"}})" << "condition (object)";
        QTest::newRow("regex holding non-objects")
            << R"({"condition":[{"regex":[{},"a",null,[1]]}]})"
            << "condition{regex{1,2 (string),3 (null),4 (array)}}";
        // A misshapen group keeps its place in the fixed order, so action comes before
        // nested-condition although the document has them the other way round.
        QTest::newRow("nested condition is an object, action a string")
            << R"({"condition":[{"condition":{"a":1},"action":"x"}]})"
            << "condition{action (string),nested-condition (object)}";
        QTest::newRow("other members ignored")
            << R"({"continue":true,"name":"x","condition":[{"data":[1]}]})" << "condition";
    }

    void treeShape()
    {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        load(document);
        QCOMPARE(shape(model()), expected);
        QCOMPARE(model()->columnCount(), 7);
        // Loading wrote nothing back.
        QCOMPARE(stored(), document);
        QCOMPARE(writes(), 0);
    }

    void emptyWithoutNameAndUnreadable()
    {
        load(R"({"condition":[{}]})");
        QCOMPARE(model()->rowCount(), 1);
        // Loading with null names empties the model and leaves it not loaded, and from then on
        // inserts are refused because there is no document to change.
        model()->loadExtension(QString(), QString());
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!model()->isLoaded());
        QVERIFY(!model()->addBrotherCondition(QModelIndex(), 0).isValid());

        // A server that cannot be read leaves no document to write over the stored one.
        m_redis.kill();
        model()->loadExtension(kKey, kField);
        QVERIFY(!model()->isLoaded());
        // An unreachable server is reported in a message box, unlike a value that was read but
        // cannot be used (see unusableValueIsNeverWritten).
        QVERIFY(MessageBox::lastText().startsWith(QStringLiteral("Failed to read redis")));
        QVERIFY(!model()->addBrotherCondition(QModelIndex(), 0).isValid());
        // The server and the default connection are both renewed before the test ends.
        QVERIFY(m_redis.start());
        connectDefault();
    }

    void headers()
    {
        const QStringList expected{"name", "field or application", "expression or data", "break",
                                   "require-nested", "inline", "description"};
        for (int column = 0; column < 7; ++column) {
            QCOMPARE(model()->headerData(column, Qt::Horizontal).toString(), expected[column]);
            // Roles other than the display role and the vertical header give an invalid QVariant,
            // so a view shows neither tooltips nor row numbers from the model.
            QVERIFY(!model()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid());
            QVERIFY(!model()->headerData(column, Qt::Vertical).isValid());
        }
    }

    void cells_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("display");
        QTest::addColumn<QVariant>("edit");
        QTest::addColumn<bool>("editable");

        // Condition 0 has three groups, so "0/0" is regex, "0/1" is action and "0/2" is
        // anti-action. Conditions 1 and 2 have no groups and carry the unusual values: a number as
        // field, an empty break and a text where a boolean belongs.
        const QString doc = QStringLiteral(
            R"({"condition":[{"field":"destination_number","expression":"^(\\d{4})$","description":"four digits",)"
            R"("regex":[{"field":"caller_id_number","expression":"^1"}],"action":[{"application":"bridge",)"
            R"("data":"user/$1","inline":true}],"anti-action":[{"inline":"true"}]},)"
            R"({"break":"never","require-nested":false,"field":5},{"break":"","require-nested":"no"}]})");
        // An invalid QVariant stands for "no value in this role". It is not the same as an empty
        // string, and the comparison tells them apart.
        const QVariant none;
        QTest::newRow("condition name") << doc << "0" << 0 << QVariant("condition") << QVariant("condition") << false;
        QTest::newRow("condition field") << doc << "0" << 1 << QVariant("destination_number")
                                         << QVariant("destination_number") << true;
        QTest::newRow("condition expression") << doc << "0" << 2 << QVariant("^(\\d{4})$")
                                              << QVariant("^(\\d{4})$") << true;
        // A default is shown without being stored, for an absent break as well as for an empty
        // one.
        QTest::newRow("absent break shows on-false") << doc << "0" << 3 << QVariant("on-false")
                                                     << QVariant("on-false") << true;
        QTest::newRow("empty break shows on-false") << doc << "2" << 3 << QVariant("on-false")
                                                    << QVariant("on-false") << true;
        QTest::newRow("stored break") << doc << "1" << 3 << QVariant("never") << QVariant("never") << true;
        // Boolean cells answer in the edit role alone and leave the display role empty. An absent
        // require-nested counts as true, whereas an absent inline counts as false.
        QTest::newRow("absent require-nested is true") << doc << "0" << 4 << none << QVariant(true) << true;
        QTest::newRow("require-nested false") << doc << "1" << 4 << none << QVariant(false) << true;
        // Only a JSON boolean is taken at its word. The text "no" falls back to the default, which
        // is true for require-nested.
        QTest::newRow("require-nested not a boolean is true") << doc << "2" << 4 << none << QVariant(true) << true;
        QTest::newRow("condition has no inline") << doc << "0" << 5 << none << none << false;
        QTest::newRow("condition description") << doc << "0" << 6 << QVariant("four digits")
                                               << QVariant("four digits") << true;
        QTest::newRow("number field shown as text") << doc << "1" << 1 << QVariant("5") << QVariant("5") << true;
        QTest::newRow("group row") << doc << "0/0" << 0 << QVariant("regex") << QVariant("regex") << false;
        QTest::newRow("group row has no field") << doc << "0/1" << 1 << none << none << false;
        QTest::newRow("regex position") << doc << "0/0/0" << 0 << QVariant("1") << QVariant("1") << false;
        QTest::newRow("regex field") << doc << "0/0/0" << 1 << QVariant("caller_id_number")
                                     << QVariant("caller_id_number") << true;
        QTest::newRow("regex has no break") << doc << "0/0/0" << 3 << none << none << false;
        QTest::newRow("regex has no require-nested") << doc << "0/0/0" << 4 << none << none << false;
        QTest::newRow("action application") << doc << "0/1/0" << 1 << QVariant("bridge") << QVariant("bridge")
                                            << true;
        QTest::newRow("action data") << doc << "0/1/0" << 2 << QVariant("user/$1") << QVariant("user/$1") << true;
        QTest::newRow("inline true") << doc << "0/1/0" << 5 << none << QVariant(true) << true;
        // The same rule seen from the other side: the text "true" is no boolean, so inline falls
        // back to false.
        QTest::newRow("inline as text is not true") << doc << "0/2/0" << 5 << none << QVariant(false) << true;
        // left(0) gives an empty string, so this row's document is the literal alone. It has no
        // regex group, which makes action the first group and its element "0/0/0".
        QTest::newRow("absent inline") << doc.left(0) + R"({"condition":[{"action":[{}]}]})" << "0/0/0" << 5 << none
                                       << QVariant(false) << true;
        QTest::newRow("action has no break") << doc << "0/1/0" << 3 << none << none << false;
        // Column 1 of a misshapen element shows the value as JSON, quotes included, so the user
        // can see what is stored but cannot edit it.
        QTest::newRow("misshapen element read-only")
            << R"({"condition":["text"]})" << "0" << 1 << QVariant(R"("text")") << QVariant(R"("text")") << false;
        QTest::newRow("misshapen element has no break")
            << R"({"condition":["text"]})" << "0" << 3 << none << none << false;
    }

    void cells()
    {
        QFETCH(QString, document);
        QFETCH(QString, rows);
        QFETCH(int, column);
        QFETCH(QVariant, display);
        QFETCH(QVariant, edit);
        QFETCH(bool, editable);
        load(document);
        const QModelIndex index = at(model(), rows, column);
        QVERIFY(index.isValid());
        QCOMPARE(index.data(Qt::DisplayRole), display);
        QCOMPARE(index.data(Qt::EditRole), edit);
        QCOMPARE(bool(index.flags() & Qt::ItemIsEditable), editable);
        QVERIFY(index.flags() & Qt::ItemIsSelectable);
        QVERIFY(index.flags() & Qt::ItemIsEnabled);
        // Editable cells, and only they, hand out a template for the receiver to free.
        bool laterDelete = false;
        const QString descriptor = templateOf(index, &laterDelete);
        // Ties three things together for each cell: the editable flag, the presence of a template
        // and its mark for later deletion. A new column must change all three alike.
        QCOMPARE(!descriptor.isEmpty(), editable);
        QCOMPARE(laterDelete, editable);
    }

    void templates_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("expected");  // compact JSON with "input_candidate" left out
        QTest::addColumn<QStringList>("candidates");

        // The two conditions differ in the case of "regex", which decides the template of the
        // expression cell further down.
        const QString doc = QStringLiteral(
            R"({"condition":[{"field":"regex","regex":[{}],"action":[{}]},{"field":"Regex"}]})");
        const QString plain = R"({"type":"string","input_type":"string","later_delete":true})";
        const QString boolean = R"({"type":"boolean","input_type":"boolean","alignment":"center","later_delete":true})";
        const QStringList fields = DialplanExtensionModel::fieldCandidates(true);
        QTest::newRow("condition field") << doc << "0" << 1 << plain << fields;
        // A regex row gets the list without its first two entries, the heading "*** Regex ***" and
        // "regex" itself.
        QTest::newRow("regex field") << doc << "0/0/0" << 1 << plain << QStringList(fields.mid(2));
        // A candidate is name, description, syntax and ikey joined by newlines. An empty syntax
        // leaves a blank line in the first, and the missing ikey makes the second end in a
        // newline. The entry without a name is left out.
        QTest::newRow("action application")
            << doc << "0/1/0" << 1 << plain
            << QStringList{"answer\nAnswer the call\n\nanswer", "bridge\nBridge\n<dial string>\n"};
        // When the condition's field is exactly "regex", its expression becomes a closed choice of
        // three words, marked with input_selectonly, instead of free text.
        QTest::newRow("expression of a regex condition")
            << doc << "0" << 2
            << R"({"type":"string","input_type":"string","later_delete":true,"input_selectonly":true})"
            << QStringList{"any", "all", "xor"};
        // The comparison is case-sensitive: "Regex" leaves the expression as plain text without
        // candidates.
        QTest::newRow("expression when field is not exactly regex") << doc << "1" << 2 << plain << QStringList();
        QTest::newRow("regex expression") << doc << "0/0/0" << 2 << plain << QStringList();
        QTest::newRow("break")
            << doc << "0" << 3
            << R"({"type":"string","input_type":"string","later_delete":true,"input_selectonly":true})"
            << QStringList{"on-false", "on-true", "always", "never"};
        QTest::newRow("require-nested") << doc << "0" << 4 << boolean << QStringList();
        QTest::newRow("inline") << doc << "0/1/0" << 5 << boolean << QStringList();
        QTest::newRow("description") << doc << "0/1/0" << 6 << plain << QStringList();
    }

    void templates()
    {
        QFETCH(QString, document);
        QFETCH(QString, rows);
        QFETCH(int, column);
        QFETCH(QString, expected);
        QFETCH(QStringList, candidates);
        load(document);
        // Reads the pointer itself instead of using templateOf(), because the candidates have to
        // be taken out before the rest is printed.
        auto *descriptor = static_cast<qz_json_object *>(at(model(), rows, column).data(Qt::UserRole).value<void *>());
        QVERIFY(descriptor);
        QStringList listed;
        const qz_json_array *array = qz_json_object_get_array(descriptor, "input_candidate");
        // The candidates are copied into a list before the member is removed, so that long lists
        // are compared apart from the short exact string.
        for (size_t i = 0; i < qz_json_array_get_count(array); ++i)
            listed << QString::fromUtf8(qz_json_array_get_string(array, i));
        // Without candidates the member must be missing altogether; an empty array would not do.
        QCOMPARE(qz_json_object_has_value(descriptor, "input_candidate") == 1, !candidates.isEmpty());
        qz_json_object_remove(descriptor, "input_candidate");
        char *text = qz_json_serialize_to_string(qz_json_object_get_wrapping_value(descriptor));
        const QString printed = QString::fromUtf8(text);
        qz_json_free_serialized_string(text);
        // The last use of the descriptor. The comparisons after it work on copies, so a mismatch
        // there returns from the test without leaking the template.
        QVERIFY(freeLaterDeleteDescriptor(descriptor));
        QCOMPARE(printed, expected);
        QCOMPARE(listed, candidates);
    }

    void fieldList()
    {
        const QStringList fields = DialplanExtensionModel::fieldCandidates(true);
        // The sum follows the layout: a heading with one entry, then headings followed by 37, 14
        // and 74 entries, 130 in all. The headings thus sit at 0, 2, 40 and 55, and the indexes
        // checked below follow from that.
        QCOMPARE(fields.size(), 2 + 1 + 37 + 1 + 14 + 1 + 74);
        QCOMPARE(fields.mid(0, 4), (QStringList{"*** Regex ***", "regex", "*** Caller Profile ***", "destination_number"}));
        QCOMPARE(fields[39], QStringLiteral("transferred_time"));
        const QString builtIn = fields[40];
        QVERIFY(builtIn.startsWith(QStringLiteral("*** Built In ***\nEquality <condition wday=\"1\">\n")));
        // The whole "Built In" help text is one list entry of seven lines, so it takes a single
        // index and "date-time" follows directly at 41.
        QCOMPARE(builtIn.count(QLatin1Char('\n')), 6);
        QVERIFY(builtIn.endsWith(QStringLiteral("<condition date-time=\"2010-10-01 00:00:01~2010-10-15 23:59:59\">")));
        QCOMPARE(fields[41], QStringLiteral("date-time"));
        QCOMPARE(fields[55], QStringLiteral("*** Channel Variables ***"));
        QCOMPARE(fields.last(), QStringLiteral("${current_application}"));
        // Without the regex part the list is the same one starting at the "*** Caller Profile ***"
        // heading.
        QCOMPARE(DialplanExtensionModel::fieldCandidates(false), fields.mid(2));
    }

    void noAssistNoCandidates()
    {
        // The model was built in init() while the assist entry still existed. The empty list below
        // therefore means that candidates are not fixed at construction.
        redisCall({"HDEL", "cti_assist@hk-d", "application"});
        load(R"({"condition":[{"action":[{}]}]})");
        QVERIFY(model()->applicationCandidates().isEmpty());
        auto *descriptor = static_cast<qz_json_object *>(at(model(), "0/0/0", 1).data(Qt::UserRole).value<void *>());
        QVERIFY(descriptor);
        // The cell stays editable without assist data; its template just has no candidate member.
        QCOMPARE(qz_json_object_has_value(descriptor, "input_candidate"), 0);
        freeLaterDeleteDescriptor(descriptor);
    }

    void setData_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("expected");  // stored afterwards; empty: unchanged, nothing written

        // The "continue" member after the array and the sibling groups are there to show that a
        // change leaves its surroundings and their order alone.
        const QString doc = QStringLiteral(
            R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c"}]}],"continue":false})");
        QTest::newRow("condition field, trimmed")
            << doc << "0" << 1 << QVariant("  wday ") << true
            << R"({"condition":[{"field":"wday","regex":[{"field":"b"}],"action":[{"application":"c"}]}],"continue":false})";
        // A member that did not exist is appended at the end of its object, which is why
        // "expression" follows the groups in the expected text.
        QTest::newRow("condition expression")
            << doc << "0" << 2 << QVariant(" 1-5\t") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c"}],"expression":"1-5"}],"continue":false})";
        QTest::newRow("break on-true")
            << doc << "0" << 3 << QVariant("on-true") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c"}],"break":"on-true"}],"continue":false})";
        // The new value is compared with what the cell shows, not with what is stored. Choosing
        // the default that is already shown is no change: the call returns false and does not
        // write "on-false" into the document.
        QTest::newRow("absent break set to on-false") << doc << "0" << 3 << QVariant("on-false") << false << "";
        QTest::newRow("require-nested unchecked")
            << doc << "0" << 4 << QVariant(false) << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c"}],"require-nested":false}],"continue":false})";
        // Same rule for a boolean, where an absent require-nested already reads as true.
        QTest::newRow("absent require-nested checked") << doc << "0" << 4 << QVariant(true) << false << "";
        QTest::newRow("condition description")
            << doc << "0" << 6 << QVariant(" office hours ") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c"}],"description":"office hours"}],"continue":false})";
        QTest::newRow("same field") << doc << "0" << 1 << QVariant("a") << false << "";
        // Trimming comes before the comparison, so added blanks alone are not a change.
        QTest::newRow("same field with blanks") << doc << "0" << 1 << QVariant(" a ") << false << "";
        QTest::newRow("regex field")
            << doc << "0/0/0" << 1 << QVariant("ani") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"ani"}],"action":[{"application":"c"}]}],"continue":false})";
        QTest::newRow("regex expression")
            << doc << "0/0/0" << 2 << QVariant("^9") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b","expression":"^9"}],"action":[{"application":"c"}]}],"continue":false})";
        QTest::newRow("regex break is not a cell") << doc << "0/0/0" << 3 << QVariant("never") << false << "";
        QTest::newRow("action application")
            << doc << "0/1/0" << 1 << QVariant("playback") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"playback"}]}],"continue":false})";
        QTest::newRow("action data")
            << doc << "0/1/0" << 2 << QVariant(" ivr/welcome.wav ") << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c","data":"ivr/welcome.wav"}]}],"continue":false})";
        QTest::newRow("inline checked")
            << doc << "0/1/0" << 5 << QVariant(true) << true
            << R"({"condition":[{"field":"a","regex":[{"field":"b"}],"action":[{"application":"c","inline":true}]}],"continue":false})";
        QTest::newRow("absent inline unchecked") << doc << "0/1/0" << 5 << QVariant(false) << false << "";
        QTest::newRow("group row") << doc << "0/0" << 1 << QVariant("x") << false << "";
        QTest::newRow("column 0") << doc << "0" << 0 << QVariant("x") << false << "";
        QTest::newRow("misshapen element")
            << R"({"condition":[5]})" << "0" << 1 << QVariant("x") << false << "";
        // The number 5 reads as the text "5", so entering "5" changes nothing and the stored value
        // stays a number. Entering "6" in the next row replaces it with a string.
        QTest::newRow("number replaced by text")
            << R"({"condition":[{"field":5}]})" << "0" << 1 << QVariant("5") << false << "";
        QTest::newRow("number replaced by other text")
            << R"({"condition":[{"field":5}]})" << "0" << 1 << QVariant("6") << true << R"({"condition":[{"field":"6"}]})";
        QTest::newRow("text kept as UTF-8")
            << R"({"condition":[{}]})" << "0" << 6 << QVariant("工作时间 ") << true
            << R"({"condition":[{"description":"工作时间"}]})";
    }

    void setData()
    {
        QFETCH(QString, document);
        QFETCH(QString, rows);
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(bool, result);
        QFETCH(QString, expected);
        load(document);
        const int before = writes();
        QSignalSpy fieldChanged(model(), &DialplanExtensionModel::conditionFieldDataChanged);
        const QModelIndex index = at(model(), rows, column);
        // The old value has to be read before the change, as it is compared with the signal's
        // argument afterwards.
        const QVariant old = index.data(Qt::EditRole);
        QCOMPARE(model()->setData(index, value, Qt::EditRole), result);
        // For a refused or empty change the return value is not enough: the write count, the
        // stored text and the signal must all show that nothing happened.
        if (expected.isEmpty()) {
            QCOMPARE(writes(), before);
            QCOMPARE(stored(), document);
            QCOMPARE(fieldChanged.count(), 0);
            return;
        }
        // One change is one save. A second HSET would point to a change that is stored in steps.
        QCOMPARE(writes(), before + 1);
        QCOMPARE(stored(), expected);
        // Text comes back trimmed, while a boolean is compared as it was set.
        QCOMPARE(index.data(Qt::EditRole), value.type() == QVariant::String ? QVariant(value.toString().trimmed()) : value);
        // The signal belongs to the field of a condition. Column 1 of a regex row or an action is
        // also a name, but changing it must not send the signal.
        const bool conditionField = column == 1 && model()->kind(index) == DialplanExtensionModel::KindCondition;
        QCOMPARE(fieldChanged.count(), conditionField ? 1 : 0);
        if (conditionField) {
            // Argument 1 is the old value and argument 2 the new one after trimming.
            QCOMPARE(fieldChanged[0][1], old);
            QCOMPARE(fieldChanged[0][2], QVariant(value.toString().trimmed()));
        }
    }

    // The position is the place the new element takes in its array, so "after the current row" is
    // handed over as row + 1. Rows with an empty result must leave both the tree and the server
    // untouched.
    void insert_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("rows");  // the index handed over; empty for none
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("added");  // rows of the returned index; empty: nothing inserted
        QTest::addColumn<QString>("expected");

        const QString four = QStringLiteral(
            R"({"condition":[{"field":"a"},{"field":"b"},{"field":"c"},{"field":"d","regex":[{"field":"r"}]}]})");
        // The "condition" array is created when the document has none.
        QTest::newRow("brother without current node on an empty document")
            << "{}" << "brother" << "" << 0 << "0" << R"({"condition":[{}]})";
        QTest::newRow("brother without current node goes to the top")
            << four << "brother" << "" << 0 << "0"
            << R"({"condition":[{},{"field":"a"},{"field":"b"},{"field":"c"},{"field":"d","regex":[{"field":"r"}]}]})";
        QTest::newRow("brother after the current condition")
            << four << "brother" << "1" << 2 << "2"
            << R"({"condition":[{"field":"a"},{"field":"b"},{},{"field":"c"},{"field":"d","regex":[{"field":"r"}]}]})";
        // A position past the end is cut back to the array's size: 99 becomes 4 here, and the new
        // condition lands last.
        QTest::newRow("brother position limited to the array")
            << four << "brother" << "3" << 99 << "4"
            << R"({"condition":[{"field":"a"},{"field":"b"},{"field":"c"},{"field":"d","regex":[{"field":"r"}]},{}]})";
        // The position 4 fits the top-level rows and not the regex group, which has one element.
        // Cut back to the group's size it becomes 1, hence "3/0/1".
        QTest::newRow("regex on condition row 3 with one regex appends at 1")
            << four << "regex" << "3" << 4 << "3/0/1"
            << R"({"condition":[{"field":"a"},{"field":"b"},{"field":"c"},{"field":"d","regex":[{"field":"r"},{}]}]})";
        QTest::newRow("first regex creates the group")
            << four << "regex" << "0" << 1 << "0/0/0"
            << R"({"condition":[{"field":"a","regex":[{}]},{"field":"b"},{"field":"c"},{"field":"d","regex":[{"field":"r"}]}]})";
        // Tree and document differ here. The new member is appended after "action" in the JSON
        // object, yet its row goes before the action row because of the fixed group order.
        QTest::newRow("regex group placed before an existing action group")
            << R"({"condition":[{"action":[{}]}]})" << "regex" << "0" << 1 << "0/0/0"
            << R"({"condition":[{"action":[{}],"regex":[{}]}]})";
        // The anti-action row lands at 1, between action at 0 and nested-condition, which moves to
        // 2, while the stored member comes last.
        QTest::newRow("anti-action group placed after action, before nested")
            << R"({"condition":[{"condition":[{}],"action":[{}]}]})" << "anti-action" << "0" << 0 << "0/1/0"
            << R"({"condition":[{"condition":[{}],"action":[{}],"anti-action":[{}]}]})";
        QTest::newRow("action on the action group")
            << R"({"condition":[{"action":[{"application":"a"}]}]})" << "action" << "0/0" << 0 << "0/0/0"
            << R"({"condition":[{"action":[{},{"application":"a"}]}]})";
        QTest::newRow("action on an action goes after it")
            << R"({"condition":[{"action":[{"application":"a"},{"application":"b"}]}]})" << "action" << "0/0/0" << 1
            << "0/0/1" << R"({"condition":[{"action":[{"application":"a"},{},{"application":"b"}]}]})";
        // An element or a group takes inserts of its own kind only; the regex call does not look
        // for a regex group in the condition above.
        QTest::newRow("regex on an action: nothing")
            << R"({"condition":[{"action":[{}]}]})" << "regex" << "0/0/0" << 1 << "" << "";
        QTest::newRow("action on the regex group: nothing")
            << R"({"condition":[{"regex":[]}]})" << "action" << "0/0" << 0 << "" << "";
        QTest::newRow("regex without current node: nothing") << four << "regex" << "" << 0 << "" << "";
        QTest::newRow("child condition creates the nested group")
            << R"({"condition":[{"regex":[{}]}]})" << "child" << "0" << 1 << "0/1/0"
            << R"({"condition":[{"regex":[{}],"condition":[{}]}]})";
        QTest::newRow("child condition on the nested group")
            << R"({"condition":[{"condition":[{"field":"x"}]}]})" << "child" << "0/0" << 1 << "0/0/1"
            << R"({"condition":[{"condition":[{"field":"x"},{}]}]})";
        QTest::newRow("child condition on a regex group: nothing")
            << R"({"condition":[{"regex":[]}]})" << "child" << "0/0" << 0 << "" << "";
        // A brother goes into the array that holds the current condition, here the nested one, and
        // not to the top level.
        QTest::newRow("brother of a nested condition stays nested")
            << R"({"condition":[{"condition":[{"field":"x"}]}]})" << "brother" << "0/0/0" << 1 << "0/0/1"
            << R"({"condition":[{"condition":[{"field":"x"},{}]}]})";
        QTest::newRow("brother on a group row: nothing")
            << R"({"condition":[{"regex":[]}]})" << "brother" << "0/0" << 1 << "" << "";
        // A member that is present but no array is left alone instead of being replaced by a new
        // group.
        QTest::newRow("regex into a group that is a string: nothing")
            << R"({"condition":[{"regex":"x"}]})" << "regex" << "0" << 0 << "" << "";
        QTest::newRow("brother when the top level is an object: nothing")
            << R"({"condition":{"field":"x"}})" << "brother" << "" << 0 << "" << "";
        // A misshapen condition is no starting point for a brother, while the last row below shows
        // that a misshapen regex is one for another regex.
        QTest::newRow("brother of a misshapen condition: nothing")
            << R"({"condition":["x"]})" << "brother" << "0" << 1 << "" << "";
        QTest::newRow("regex after a misshapen regex")
            << R"({"condition":[{"regex":["x"]}]})" << "regex" << "0/0/0" << 1 << "0/0/1"
            << R"({"condition":[{"regex":["x",{}]}]})";
    }

    void insert()
    {
        QFETCH(QString, document);
        QFETCH(QString, operation);
        QFETCH(QString, rows);
        QFETCH(int, position);
        QFETCH(QString, added);
        QFETCH(QString, expected);
        load(document);
        // These two cases insert before an existing action, which renumbers it. The other inserts
        // append or add conditions, whose labels have no number.
        skipTesterWhenRenumbering({"action on the action group", "action on an action goes after it"});
        const int before = writes();
        const QModelIndex index = at(model(), rows);
        // Catches a wrong path in the table, which would otherwise pass as "no current node".
        QVERIFY(rows.isEmpty() || index.isValid());
        QModelIndex result;
        if (operation == QLatin1String("brother"))
            result = model()->addBrotherCondition(index, position);
        else if (operation == QLatin1String("child"))
            result = model()->addChildCondition(index, position);
        else if (operation == QLatin1String("regex"))
            result = model()->addRegex(index, position);
        else if (operation == QLatin1String("action"))
            result = model()->addAction(index, position);
        else
            result = model()->addAntiAction(index, position);
        QCOMPARE(rowsOf(result), added);
        if (added.isEmpty()) {
            QCOMPARE(writes(), before);
            QCOMPARE(stored(), document);
            return;
        }
        QCOMPARE(result.column(), 0);
        // Creating a group and its first element is a single save, so no empty group is stored in
        // between.
        QCOMPARE(writes(), before + 1);
        QCOMPARE(stored(), expected);
        // The new node is an empty object of the kind asked for.
        QCOMPARE(model()->rowCount(result), 0);
        // An element of the wrong JSON type would be reported as KindBadElement.
        QVERIFY(model()->kind(result) != DialplanExtensionModel::KindBadElement);
    }

    void groupRowsAppearAndStay()
    {
        load(R"({"condition":[{"field":"a"}]})");
        QCOMPARE(shape(model()), QStringLiteral("condition"));
        model()->addRegex(at(model(), "0"), 0);
        model()->addRegex(at(model(), "0"), 1);
        QCOMPARE(shape(model()), QStringLiteral("condition{regex{1,2}}"));
        // Removing the last element first means no row is renumbered, so the model tester can stay
        // on.
        QVERIFY(model()->removeNode(at(model(), "0/0/1")));
        QVERIFY(model()->removeNode(at(model(), "0/0/0")));
        // The last regex removed leaves the empty group row.
        QCOMPARE(shape(model()), QStringLiteral("condition{regex}"));
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"field":"a","regex":[]}]})"));
        // The action group is new and comes after the empty regex group, which still holds its
        // place at row 0.
        model()->addAction(at(model(), "0"), 0);
        QCOMPARE(shape(model()), QStringLiteral("condition{regex,action{1}}"));
        // Removing the group row removes the whole group.
        model()->addRegex(at(model(), "0/0"), 0);
        QVERIFY(model()->removeNode(at(model(), "0/0")));
        QCOMPARE(shape(model()), QStringLiteral("condition{action{1}}"));
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"field":"a","action":[{}]}]})"));
    }

    void remove_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("expected");

        QTest::newRow("condition with its groups and nested conditions")
            << R"({"condition":[{"field":"a","regex":[{}],"condition":[{"action":[{}]}]},{"field":"b"}],"continue":true})"
            << "0" << R"({"condition":[{"field":"b"}],"continue":true})";
        // Guards the order of the remaining members. A removal that fills the gap with the last
        // member would put "description" before "expression" and rewrite more than the user
        // changed. The path is "0/1" because regex is row 0 although it is stored later.
        QTest::newRow("group keeps the member order of the rest")
            << R"({"condition":[{"field":"a","action":[{}],"expression":"x","regex":[],"description":"d"}]})"
            << "0/1" << R"({"condition":[{"field":"a","expression":"x","regex":[],"description":"d"}]})";
        QTest::newRow("one action of three")
            << R"({"condition":[{"action":[{"data":"1"},{"data":"2"},{"data":"3"}]}]})" << "0/0/1"
            << R"({"condition":[{"action":[{"data":"1"},{"data":"3"}]}]})";
        QTest::newRow("misshapen element, the rest kept")
            << R"({"condition":[7,{"field":"a"},"x"]})" << "2" << R"({"condition":[7,{"field":"a"}]})";
        // The row stands for the member itself, so removing it takes "condition" out of the
        // document and keeps the members around it.
        QTest::newRow("misshapen top-level condition")
            << R"({"continue":false,"condition":{"a":1},"x":[1]})" << "0" << R"({"continue":false,"x":[1]})";
        QTest::newRow("nested condition")
            << R"({"condition":[{"condition":[{"field":"x"},{"field":"y"}]}]})" << "0/0/0"
            << R"({"condition":[{"condition":[{"field":"y"}]}]})";
    }

    void remove()
    {
        QFETCH(QString, document);
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        load(document);
        skipTesterWhenRenumbering({"one action of three"});
        QVERIFY(model()->removeNode(at(model(), rows)));
        QCOMPARE(stored(), expected);
        // An invalid index is refused. It must not be taken for the root, which would empty the
        // document.
        QVERIFY(!model()->removeNode(QModelIndex()));
    }

    void move_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("moved");  // rows of the returned index; empty: no move
        QTest::addColumn<QString>("expected");

        const QString doc = QStringLiteral(
            R"({"condition":[{"field":"a"},{"field":"b","regex":[{"field":"r1"},{"field":"r2"}],"action":[{}]}]})");
        QTest::newRow("top-level down") << doc << "0" << false << "1"
                                        << R"({"condition":[{"field":"b","regex":[{"field":"r1"},{"field":"r2"}],"action":[{}]},{"field":"a"}]})";
        QTest::newRow("top-level up") << doc << "1" << true << "0"
                                      << R"({"condition":[{"field":"b","regex":[{"field":"r1"},{"field":"r2"}],"action":[{}]},{"field":"a"}]})";
        // Moves stop at both ends of an array and do not wrap around.
        QTest::newRow("up on the first") << doc << "0" << true << "" << "";
        QTest::newRow("down on the last") << doc << "1" << false << "" << "";
        QTest::newRow("regex down") << doc << "1/0/0" << false << "1/0/1"
                                    << R"({"condition":[{"field":"a"},{"field":"b","regex":[{"field":"r2"},{"field":"r1"}],"action":[{}]}]})";
        QTest::newRow("last regex down") << doc << "1/0/1" << false << "" << "";
        // Group rows follow a fixed order that is not stored, so there is nothing a move could
        // change.
        QTest::newRow("group row up") << doc << "1/1" << true << "" << "";
        QTest::newRow("group row down") << doc << "1/0" << false << "" << "";
    }

    void move()
    {
        QFETCH(QString, document);
        QFETCH(QString, rows);
        QFETCH(bool, up);
        QFETCH(QString, moved);
        QFETCH(QString, expected);
        load(document);
        const QString before = shape(model());
        const int writesBefore = writes();
        const QModelIndex index = at(model(), rows);
        // Taken before the move, because the old index need not point to the same node afterwards.
        // The returned index must lead to a row with this field.
        const QString field = index.siblingAtColumn(1).data().toString();
        const QModelIndex result = up ? model()->moveNodeUp(index) : model()->moveNodeDown(index);
        QCOMPARE(rowsOf(result), moved);
        if (moved.isEmpty()) {
            QCOMPARE(writes(), writesBefore);
            QCOMPARE(stored(), document);
            QCOMPARE(shape(model()), before);
            return;
        }
        QCOMPARE(stored(), expected);
        QCOMPARE(result.siblingAtColumn(1).data().toString(), field);
    }

    void positionLabelsFollowChanges()
    {
        m_tester.reset();
        load(R"({"condition":[{"action":[{"data":"a"},{"data":"b"},{"data":"c"}]}]})");
        // This index can be kept through the whole test, since the changes below happen inside the
        // group and its own row stays at "0/0".
        const QModelIndex group = at(model(), "0/0");
        // Gives each row as position and data, such as "2=a", so a label that did not follow its
        // row shows at once.
        auto labels = [&] {
            QStringList texts;
            for (int row = 0; row < model()->rowCount(group); ++row)
                texts << model()->index(row, 0, group).data().toString() + QLatin1Char('=')
                             + model()->index(row, 2, group).data().toString();
            return texts.join(QLatin1Char(' '));
        };
        QSignalSpy changed(model(), &QAbstractItemModel::dataChanged);
        // Lists the row spans of the dataChanged signals since the last call and then clears the
        // spy, so each check covers one change.
        auto announced = [&] {
            QStringList spans;
            for (const QList<QVariant> &signal : changed)
                spans << QStringLiteral("%1-%2").arg(signal[0].toModelIndex().row()).arg(signal[1].toModelIndex().row());
            changed.clear();
            return spans.join(QLatin1Char(' '));
        };
        // The new row is 0 and the three old ones move to rows 1 to 3, so that span is announced.
        model()->addAction(group, 0);
        QCOMPARE(labels(), QStringLiteral("1= 2=a 3=b 4=c"));
        QCOMPARE(announced(), QStringLiteral("1-3"));
        // With row 1 (a) gone, b and c move up to rows 1 and 2. The span must end at the new last
        // row.
        model()->removeNode(model()->index(1, 0, group));
        QCOMPARE(labels(), QStringLiteral("1= 2=b 3=c"));
        QCOMPARE(announced(), QStringLiteral("1-2"));
        // Rows 1 and 2 trade places, so both get a new label and row 0 is left out of the span.
        model()->moveNodeDown(model()->index(1, 0, group));
        QCOMPARE(labels(), QStringLiteral("1= 2=c 3=b"));
        QCOMPARE(announced(), QStringLiteral("1-2"));
        // Appending renumbers nothing.
        model()->addAction(group, 3);
        QCOMPARE(announced(), QString());
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"action":[{},{"data":"c"},{"data":"b"},{}]}]})"));
    }

    void continueFlag()
    {
        // The text "true" is not a JSON boolean and reads as not set. Setting the flag replaces
        // the value where it stands, so "continue" stays the first member.
        load(R"({"continue":"true","condition":[]})");
        QVERIFY(!model()->isContinue());
        model()->setContinue(true);
        QVERIFY(model()->isContinue());
        QCOMPARE(stored(), QStringLiteral(R"({"continue":true,"condition":[]})"));
        // Switching off stores false and does not remove the member.
        model()->setContinue(false);
        QCOMPARE(stored(), QStringLiteral(R"({"continue":false,"condition":[]})"));
    }

    // A value that is not an extension document is never written over: it
    // shows no rows, says why, and refuses every change.
    void unusableValueIsNeverWritten_data()
    {
        QTest::addColumn<QString>("stored");
        // A null string marks the case where the field is not stored at all, as opposed to an
        // empty value.
        QTest::newRow("missing") << QString();
        QTest::newRow("not json") << "hello";
        QTest::newRow("array") << "[]";
        // 1e400 is beyond the largest double, about 1.8e308, so the number could not be written
        // back as it was. The document is refused although its condition is sound.
        QTest::newRow("number beyond double") << R"({"condition":[{"field":"a"}],"n":1e400})";
        // 3000 nested arrays exceed the limit of 2048 levels that insertPastTheNestingLimit
        // checks.
        QTest::newRow("nested past the limit") << QString(3000, QLatin1Char('[')) + QString(3000, QLatin1Char(']'));
    }

    void unusableValueIsNeverWritten()
    {
        QFETCH(QString, stored);
        if (!stored.isNull())
            redisCall({"HSET", kKey, kField, stored});
        // load() is not used because it would store a value even in the "missing" case, so the
        // counters are reset by hand.
        redisCall({"CONFIG", "RESETSTAT"});
        model()->loadExtension(kKey, kField);
        QCOMPARE(model()->rowCount(), 0);
        QVERIFY(!model()->isLoaded());
        // The reason starts with the name of the field, which tells the user which extension is
        // meant.
        QVERIFY(model()->problem().startsWith(kField + QLatin1Char(' ')));
        QVERIFY(!model()->addBrotherCondition(QModelIndex(), 0).isValid());
        // Neither a change nor a direct save may reach the server while no document is loaded.
        model()->setContinue(true);
        QVERIFY(!model()->saveToRedis());
        // The local variable hides the method of the same name, hence this->.
        QCOMPARE(this->stored(), stored.isNull() ? QString() : stored);
        QCOMPARE(writes(), 0);
        // The reason is available from problem(); the model itself opens no box.
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // An insert that would nest past what can be stored is refused, said,
    // and leaves the tree and the stored document as they were.
    void insertPastTheNestingLimit()
    {
        // The tester walks the whole tree on every change: minutes at this depth.
        m_tester.reset();
        // The start object is one level and each round adds two, so 1023 rounds give 2047. A new
        // group would be level 2048 and its element 2049.
        QString document = QStringLiteral("{}");
        // Each nested condition adds an array and an object: the innermost
        // condition sits at level 2047, with no room for a group and an element.
        for (int i = 0; i < 1023; ++i)
            document = QStringLiteral(R"({"condition":[%1]})").arg(document);
        load(document);
        // The document itself is within the limit, so it loads; what is refused is the insert
        // further down.
        QVERIFY(model()->isLoaded());
        // Down the nested-condition groups to the innermost condition.
        QModelIndex deepest = model()->index(0, 0);
        for (;;) {
            const QModelIndex group = model()->index(0, 0, deepest);
            const QModelIndex next = model()->index(0, 0, group);
            // Both indexes have to be checked. An invalid group counts as the root in the next
            // call, which then returns the top row, and the walk would start over without end.
            if (!group.isValid() || !next.isValid())
                break;
            deepest = next;
        }
        QCOMPARE(model()->rowCount(deepest), 0);
        const int rows = model()->rowCount(deepest);
        QVERIFY(!model()->addChildCondition(deepest, 0).isValid());
        QVERIFY2(MessageBox::lastText().contains(QStringLiteral("would nest deeper than 2048 levels")),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(model()->rowCount(deepest), rows);
        QCOMPARE(stored(), document);
        QCOMPARE(writes(), 0);
    }

    void failedWriteKeepsTheChange()
    {
        load(R"({"condition":[{"field":"a"}]})");
        // The server refuses writes.
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "1"});
        // The return value tells that the tree changed, not that the save succeeded. The failure
        // is reported in the message box, here with the server's own error text.
        QVERIFY(model()->setData(at(model(), "0", 1), QStringLiteral("b")));
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to write redis cause:NOREPLICAS")),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(at(model(), "0", 1).data().toString(), QStringLiteral("b"));
        // Later changes are accepted on top of the unsaved one, and each failed save shows its own
        // box, hence the count of 2 below.
        QVERIFY(model()->addRegex(at(model(), "0"), 0).isValid());
        QCOMPARE(shape(model()), QStringLiteral("condition{regex{1}}"));
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"field":"a"}]})"));
        QCOMPARE(MessageBox::shownCount(), 2);

        // The next successful save writes the whole document.
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "0"});
        // The stored document is still the one that was loaded, so this save finds no conflict and
        // asks nothing. It brings along the field and the regex of the two failed saves.
        QVERIFY(model()->setData(at(model(), "0", 6), QStringLiteral("d")));
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"field":"b","regex":[{}],"description":"d"}]})"));
        QCOMPARE(MessageBox::shownCount(), 2);
    }

    void failedWriteOnAStoppedServer()
    {
        load(R"({"condition":[{"field":"a"}]})");
        m_redis.kill();
        // A lost connection is treated like a refused write: the change is kept and the failure is
        // reported.
        QVERIFY(model()->setData(at(model(), "0", 1), QStringLiteral("b")));
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to write redis")),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(at(model(), "0", 1).data().toString(), QStringLiteral("b"));
        QVERIFY(m_redis.start());
        connectDefault();
    }

    void anotherClientsChangeIsNotReverted()
    {
        load(R"({"condition":[{"field":"a"}]})");
        const QString theirs = QStringLiteral(R"({"condition":[{"field":"a"},{"field":"theirs"}]})");
        redisCall({"HSET", kKey, kField, theirs});
        // Asked; No (the default) keeps the user's tree on screen, unwritten.
        QVERIFY(model()->setData(at(model(), "0", 1), QStringLiteral("mine")));
        // The save compares the server's value with the one this model last knew. They differ, so
        // without the user's consent the other client's version stays.
        QCOMPARE(stored(), theirs);
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("was changed by someone else")));
        // The other client's second condition is not merged in; the tree shows the user's version
        // alone.
        QCOMPARE(shape(model()), QStringLiteral("condition"));
        QCOMPARE(at(model(), "0", 1).data().toString(), QStringLiteral("mine"));
        QVERIFY(model()->isUnsaved());
        // Written over knowingly: the user's version lands whole.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        // The answer has to be set before the change, as the question comes up during the save.
        // After Yes the user's whole tree replaces the document, and the condition "theirs" is
        // gone.
        QVERIFY(model()->setData(at(model(), "0", 6), QStringLiteral("d")));
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"field":"mine","description":"d"}]})"));
        QVERIFY(!model()->isUnsaved());
        // Loaded again, the next change applies to what is stored.
        redisCall({"HSET", kKey, kField, theirs});
        load(theirs);
        // After the reload the model knows the current document, so the change is saved without a
        // question and the other condition survives.
        QVERIFY(model()->setData(at(model(), "0", 1), QStringLiteral("mine")));
        QCOMPARE(stored(), QStringLiteral(R"({"condition":[{"field":"mine"},{"field":"theirs"}]})"));
    }

    // Each document mixes misshapen values with one sound condition. Editing the sound one
    // rewrites the whole document, so anything the model did not carry along would be lost.
    void misshapenValuesKeptOnSave_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("rows");  // a sound condition to edit
        QTest::addColumn<QString>("expected");

        QTest::newRow("strings and numbers as conditions")
            << R"({"condition":["x",{"field":"a"},12.5,null]})" << "1"
            << R"({"condition":["x",{"field":"a","description":"edit"},12.5,null]})";
        QTest::newRow("regex holding non-objects")
            << R"({"condition":[{"regex":[1,"two",[3]],"action":{"application":"x"}},{}]})" << "1"
            << R"({"condition":[{"regex":[1,"two",[3]],"action":{"application":"x"}},{"description":"edit"}]})";
        QTest::newRow("nested condition object")
            << R"({"condition":[{"condition":{"field":"x"},"anti-action":[true]}]})" << "0"
            << R"({"condition":[{"condition":{"field":"x"},"anti-action":[true],"description":"edit"}]})";
    }

    void misshapenValuesKeptOnSave()
    {
        QFETCH(QString, document);
        QFETCH(QString, rows);
        QFETCH(QString, expected);
        load(document);
        // Column 6 is the description, which none of the chosen conditions has yet, so it is
        // appended to the object.
        QVERIFY(model()->setData(at(model(), rows, 6), QStringLiteral("edit")));
        QCOMPARE(stored(), expected);
        // None of the misshapen rows can be edited.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int row = 0; row < model()->rowCount(parent); ++row) {
                const QModelIndex index = model()->index(row, 0, parent);
                const auto kind = model()->kind(index);
                if (kind == DialplanExtensionModel::KindBadElement || kind == DialplanExtensionModel::KindBadGroup) {
                    // Misshapen rows are leaves even when their value is an array or object with
                    // contents.
                    QCOMPARE(model()->rowCount(index), 0);
                    for (int column = 0; column < 7; ++column) {
                        QVERIFY(!(model()->flags(index.siblingAtColumn(column)) & Qt::ItemIsEditable));
                        QVERIFY(!model()->setData(index.siblingAtColumn(column), QStringLiteral("y")));
                        QVERIFY(templateOf(index.siblingAtColumn(column)).isEmpty());
                    }
                }
                walk(index);
            }
        };
        walk(QModelIndex());
        // The refused edits of the walk must not have changed the document either.
        QCOMPARE(stored(), expected);
    }

    void deepNesting_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("expected");  // after a description on the last top-level row
        // Starts with a comma and ends with a brace, so it can take the place of the closing brace
        // of a condition that already has a member.
        const QString description = QStringLiteral(R"(,"description":"edited"})");
        const int levels = 1000;  // 2,000 JSON levels: an array and an object per condition
        QString nested = QStringLiteral("{}");
        for (int i = 0; i < levels - 1; ++i)
            nested = QStringLiteral(R"({"condition":[%1]})").arg(nested);
        const QString conditions = QStringLiteral(R"({"x":1,"condition":[%1]})").arg(nested);
        // The document ends in "}]}". Cutting these three characters opens the top-level condition
        // again, the description closes it, and "]}" closes the array and the document.
        QTest::newRow("conditions") << conditions << "condition"
                                    << conditions.left(conditions.size() - 3) + description + QStringLiteral("]}");
        QString arrays = QStringLiteral("1");
        for (int i = 0; i < 1998; ++i)
            arrays = QLatin1Char('[') + arrays + QLatin1Char(']');
        // The deep value is one misshapen row without children. The empty condition after it is
        // the last row and takes the edit.
        QTest::newRow("arrays") << QStringLiteral(R"({"condition":[%1,{}]})").arg(arrays) << "1 (array)"
                                << QStringLiteral(R"({"condition":[%1,{"description":"edited"}]})").arg(arrays);
        // No document is loaded, so there is no first row and its text is empty, which ends the
        // test early.
        QTest::newRow("beyond what is read")
            << QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']')) << "" << "";
    }

    void deepNesting()
    {
        QFETCH(QString, document);
        QFETCH(QString, top);
        QFETCH(QString, expected);
        m_tester.reset();  // its own recursion is not what is tested here
        load(document);
        QCOMPARE(model()->index(0, 0).data().toString(), top);
        if (top.isEmpty())
            return;
        // Walk down to the deepest node and back up through parent().
        QModelIndex index = model()->index(0, 0);
        int depth = 0;
        // Goes down through first children, passing a group row and a condition row for each
        // nesting.
        while (model()->rowCount(index) > 0) {
            index = model()->index(0, 0, index);
            ++depth;
        }
        while (index.parent().isValid()) {
            index = index.parent();
            --depth;
        }
        // As many steps up as down means that parent() leads back along the same path, with no
        // level skipped or repeated.
        QCOMPARE(depth, 0);
        // With "conditions" this is the same row as the first one; with "arrays" it is the sound
        // condition after the deep value.
        const QModelIndex last = model()->index(model()->rowCount() - 1, 0);
        QVERIFY(model()->setData(last.siblingAtColumn(6), QStringLiteral("edited")));
        QCOMPARE(stored(), expected);
    }

    void modelTesterThroughChanges()
    {
        load(R"({"condition":[{"field":"a","action":[{}]},{"regex":[{},{}]}]})");
        // The tester (fatal on any broken contract) watches every change below.
        const QModelIndex nested = model()->addChildCondition(at(model(), "0"), 0);
        model()->addRegex(nested, 0);
        model()->addAntiAction(at(model(), "0"), 0);
        // The empty condition goes to row 0 and the next call moves it down to row 1, so from
        // there on "0" is again the condition with field "a" and "2" the one with two regexes.
        model()->addBrotherCondition(QModelIndex(), 0);
        model()->moveNodeDown(at(model(), "0"));
        model()->moveNodeUp(at(model(), "2/0/1"));
        // "0/0" is the action group and "1" the empty condition, so the anti-action group, the
        // nested group and the second condition remain.
        QVERIFY(model()->removeNode(at(model(), "0/0")));
        QVERIFY(model()->removeNode(at(model(), "1")));
        model()->loadExtension(QString(), QString());
        QCOMPARE(model()->rowCount(), 0);
        // Loading again after emptying the model builds the tree from the server alone, so the
        // shape below also shows that the changes were saved.
        model()->loadExtension(kKey, kField);
        QCOMPARE(shape(model()), QStringLiteral("condition{anti-action{1},nested-condition{condition{regex{1}}}},condition{regex{1,2}}"));
    }
};

// The test class is declared in a .cpp file, so the code that moc generates for it has to be
// included here, after the class.
ORVANE_TEST_MAIN(TestDialplanExtensionModel)
#include "tst_DialplanExtensionModel.moc"
