// The attribute model of the entity pages against a real redis-server:
// attribute paths, defaults written on loading, the values shown and edited,
// and exactly one write per accepted change.
#include "AttributeTemplate.h"
#include "GeneralAttributeModel.h"
#include "MessageBox.h"
#include "ModelPaths.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "RedisCall.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>

namespace {

// The three constants have to agree. initTestCase hands kDomain to the application, and both keys
// end in "@" plus that same domain. setSource receives only a template name such as "T.json", so a
// template stored under another domain would not be found and the models would stay empty.
const QString kDomain = QStringLiteral("attr.example");
const QString kTemplateKey = QStringLiteral("cti_template@attr.example");
// The hash the records live in. Field 8001 is the usual record; some tests add 8002, "new" or a
// field named after a template.
const QString kKey = QStringLiteral("cti_exten@attr.example");

// Walks the path one level at a time, starting from the invalid root index. "line/G1" first finds
// the root row named line, then G1 among its children. A name that is not found gives an invalid
// index, and so does an empty path, because the loop never runs. The result lies in column 0, so
// callers go to siblingAtColumn(1) for the value cell.
QModelIndex indexByName(const QAbstractItemModel *model, const QString &path)
{
    QModelIndex current;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QModelIndex found;
        for (int row = 0; row < model->rowCount(current); ++row) {
            const QModelIndex candidate = model->index(row, 0, current);
            // Relies on the model keeping the descriptor's JSON value in the internal pointer. The
            // name is read from there because data() on column 0 gives the display label, which
            // can differ from the name. Among rows with equal names the first one wins.
            auto *d = qz_json_value_get_object(static_cast<qz_json_value *>(candidate.internalPointer()));
            if (descriptorText(d, "name") == name) {
                found = candidate;
                break;
            }
        }
        if (!found.isValid())
            return QModelIndex();
        current = found;
    }
    return current;
}

// Takes an index of column 1: the label column answers DescriptorRole with an invalid variant,
// which turns into a null pointer here. The descriptor is borrowed from the model's tree, so it is
// not freed by the tests and must not be used after the model is bound again or destroyed.
qz_json_object *descriptorOf(const QModelIndex &valueCell)
{
    return static_cast<qz_json_object *>(valueCell.data(GeneralAttributeModel::DescriptorRole).value<void *>());
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs a slot X once for each row that
// X_data adds, with init() before each run. The tests share one server and one default connection,
// so anything a test leaves in them has to be undone by init().
class TestGeneralAttributeModel : public QObject
{
    Q_OBJECT

private:
    // One server for the whole class. Tests of failing connections stop it and may leave it
    // stopped; init() starts it again.
    RedisServer m_redis;

    // Makes a new connection the process-wide default. Host and port are read from m_redis at the
    // time of the call, so the server has to be running first, and the call is needed again after
    // each restart because the old connection ended with the old server process.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    }
    // Reads the record straight from the server, not from the model. A missing field and an empty
    // text cannot be told apart here, which is why selectionNeverRecreates also asks hexists. The
    // read is itself an hget, so a test that counts hget has to take the count first.
    QString stored(const QString &field = QStringLiteral("8001")) const { return redisCall({"hget", kKey, field}); }
    // Takes the count from the server's own statistics. A line beginning "cmdstat_hset:calls=3"
    // gives 3, and a command without a line, as after a reset, gives 0. The name must be in lower
    // case to match. Commands of every client count, including those a test sends itself.
    int calls(const QString &command) const
    {
        const QString info = redisCall({"INFO", "commandstats"});
        const QRegularExpression pattern(QStringLiteral("cmdstat_%1:calls=(\\d+)").arg(command));
        const QRegularExpressionMatch match = pattern.match(info);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    // Belongs after a test's own preparing writes and before the step under test; otherwise the
    // preparing hset calls would be counted as writes of the model.
    void resetCalls() { redisCall({"CONFIG", "RESETSTAT"}); }

    // Template "T" with the given children; the record 8001 holds value
    // (nothing stored when value is null). The model is bound afterwards and
    // the command counters start from zero.
    std::unique_ptr<GeneralAttributeModel> bound(const QString &children, const QString &value,
                                                 int autoWrite = 1)
    {
        // children is the inside of the JSON array, so several descriptors can be passed as one
        // text separated by commas.
        redisCall({"hset", kTemplateKey, "T", QStringLiteral(R"({"children":[%1]})").arg(children)});
        if (!value.isNull())
            redisCall({"hset", kKey, "8001", value});
        // Template and record are stored before this point because setSource reads them, and with
        // autoWrite 1 it also writes missing defaults back.
        auto model = std::make_unique<GeneralAttributeModel>(autoWrite);
        model->setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
        // Resetting after the load keeps a write of defaults out of the count. A test that wants
        // to count that very write, such as defaultsOnLoading, therefore cannot use bound().
        resetCalls();
        MessageBox::reset();
        return model;
    }

private slots:
    // The order matters: the connection needs the host and port of a started server, and the
    // domain has to be set before the first setSource looks for a template.
    void initTestCase()
    {
        REDIS_START(m_redis);
        connectDefault();
        OrvaneApplication::instance()->setCtiDomain(kDomain);
    }

    // Runs before each test and each data row. A server stopped by the previous row is started
    // again and gets a new default connection before anything is sent to it. Flushing the database
    // and resetting counters and message box then makes the rows independent of their order.
    void init()
    {
        if (!m_redis.isRunning()) {
            QVERIFY(m_redis.restart());
            connectDefault();
        }
        redisCall({"FLUSHALL"});
        resetCalls();
        MessageBox::reset();
    }

    // Takes the default connection away while m_redis, a member of this object, still exists.
    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    // The expected text is compared character by character, so spacing and member order count. The
    // number of writes separates a record left alone from one rewritten with the same content.
    void defaultsOnLoading_data()
    {
        QTest::addColumn<QString>("children");
        QTest::addColumn<QString>("value");     // null: no field
        QTest::addColumn<QString>("expected");  // stored text afterwards
        QTest::addColumn<int>("writes");

        QTest::newRow("number from text") << R"({"name":"a","display":"A","type":"number","value":"5"})" << "{}"
                                          << R"({"a":5})" << 1;
        // The blank after the colon is deliberate. Serialising the record again would give
        // {"a":7}, so the unchanged text proves that a present member causes no write at all, even
        // when it differs from the default.
        QTest::newRow("present member kept") << R"({"name":"a","type":"number","value":"5"})" << R"({"a": 7})"
                                             << R"({"a": 7})" << 0;
        QTest::newRow("group") << R"({"name":"g","type":"object","children":[{"name":"x","value":"on","type":"string"}]})"
                               << "{}" << R"({"g":{"x":"on"}})" << 1;
        // The missing group h is created inside the existing g and placed after y, which keeps its
        // value. The text "1.5" becomes the number 1.5 because of the descriptor's type.
        QTest::newRow("deep group")
            << R"({"name":"g","type":"object","children":[{"name":"h","type":"object","children":[)"
               R"({"name":"x","type":"number","value":"1.5"}]}]})"
            << R"({"g":{"y":true}})" << R"({"g":{"y":true,"h":{"x":1.5}}})" << 1;
        // Empty text counts as having no default: the member a is not created, not even as an
        // empty string.
        QTest::newRow("empty text is no default") << R"({"name":"a","value":""})" << "{}" << "{}" << 0;
        // A JSON false is a real default, unlike an empty text, so the member is created and
        // written.
        QTest::newRow("boolean false kept as JSON") << R"({"name":"a","type":"boolean","value":false})" << "{}"
                                                    << R"({"a":false})" << 1;
        // For a boolean, the texts "0" and "FALSE" become false, whatever the case, while "yes"
        // becomes true.
        QTest::newRow("boolean text 0") << R"({"name":"a","type":"boolean","value":"0"})" << "{}" << R"({"a":false})"
                                        << 1;
        QTest::newRow("boolean text FALSE") << R"({"name":"a","type":"boolean","value":"FALSE"})" << "{}"
                                            << R"({"a":false})" << 1;
        QTest::newRow("boolean text yes") << R"({"name":"a","type":"boolean","value":"yes"})" << "{}"
                                          << R"({"a":true})" << 1;
        // Text that is no number is not rejected. It becomes 0, and that 0 is written like any
        // other default.
        QTest::newRow("number from junk") << R"({"name":"a","type":"number","value":"abc"})" << "{}" << R"({"a":0})"
                                          << 1;
        QTest::newRow("type absent means string") << R"({"name":"a","value":"x"})" << "{}" << R"({"a":"x"})" << 1;
        QTest::newRow("type in capitals") << R"({"name":"a","type":"NUMBER","value":"3"})" << "{}" << R"({"a":3})"
                                          << 1;
        // An array takes its default only from a JSON array. The text "x" is neither stored as
        // text nor wrapped into an array, so the record stays as it was.
        QTest::newRow("array with text default") << R"({"name":"a","type":"array","value":"x"})" << "{}" << "{}" << 0;
        QTest::newRow("array default copied") << R"({"name":"a","type":"array","value":[1,"b"]})" << "{}"
                                              << R"({"a":[1,"b"]})" << 1;
        // A default that is itself a JSON object is copied as it is, although the type says
        // string.
        QTest::newRow("object default copied") << R"({"name":"a","type":"string","value":{"k":"v"}})" << "{}"
                                               << R"({"a":{"k":"v"}})" << 1;
        // Without a name there is no path to store under, so that descriptor is passed over and
        // its sibling b is still filled. With no type given, "2" stays text.
        QTest::newRow("nameless descriptor skipped") << R"({"display":"x","value":"1"},{"name":"b","value":"2"})"
                                                     << "{}" << R"({"b":"2"})" << 1;
        // For a group only the defaults of the children count. Taking the group's own "x" would
        // put a text where the object for y has to be.
        QTest::newRow("group default ignored")
            << R"({"name":"g","type":"object","value":"x","children":[{"name":"y","value":"1"}]})" << "{}"
            << R"({"g":{"y":"1"}})" << 1;
        QTest::newRow("no defaults, nothing written") << R"({"name":"a"})" << "{}" << "{}" << 0;
    }

    // Sets up the record by hand rather than through bound(), because the write made during
    // loading is what is counted here.
    void defaultsOnLoading()
    {
        QFETCH(QString, children);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(int, writes);
        redisCall({"hset", kTemplateKey, "T", QStringLiteral(R"({"children":[%1]})").arg(children)});
        if (!value.isNull())
            redisCall({"hset", kKey, "8001", value});
        resetCalls();

        GeneralAttributeModel model(1);
        // Attached before setSource so that the tester follows the model through the change from
        // empty to filled and checks its signals and indexes.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
        QCOMPARE(stored(), expected);
        // However many members are filled in, loading sends one hset at most, with the whole
        // record.
        QCOMPARE(calls("hset"), writes);
        QVERIFY(model.rowCount() > 0);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // With autoWrite 0 the default lives only in the model: it is shown at once, but the stored
    // record stays "{}" until saveValue() writes it.
    void defaultsWithoutAutoWrite()
    {
        auto model = bound(R"({"name":"a","value":"x"})", "{}", 0);
        QCOMPARE(stored(), QStringLiteral("{}"));
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("x"));
        QVERIFY(model->saveValue());
        QCOMPARE(stored(), QStringLiteral(R"({"a":"x"})"));
    }

    void firstRowShowsLabelAndValue()
    {
        auto model = bound(R"({"name":"a","display":"A","type":"number","value":"5"})", "{}");
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("A"));
        // JSON numbers reach the view as doubles, so the text default "5" comes back as 5.0 and
        // not as a string.
        QCOMPARE(model->index(0, 1).data(), QVariant(5.0));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Value"));
        QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
        QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QCOMPARE(model->columnCount(), 2);
    }

    // lowest and highest are the smallest and largest results allowed, both included, whereas
    // input_max itself is never drawn. That is why 10 to 20 allows 10 up to 19.
    void randomDefault_data()
    {
        QTest::addColumn<QString>("bounds");
        QTest::addColumn<qint64>("lowest");
        QTest::addColumn<qint64>("highest");

        QTest::newRow("10 to 20") << R"("input_min":10,"input_max":20)" << qint64(10) << qint64(19);
        // The fractions are dropped first, giving -2 and 2. As the upper bound is excluded, the
        // largest result is 1.
        QTest::newRow("bounds cut toward zero") << R"("input_min":-2.7,"input_max":2.9)" << qint64(-2) << qint64(1);
        // With equal bounds the range would be empty under the excluded upper bound, so this case
        // yields the bound itself, 7.
        QTest::newRow("equal bounds") << R"("input_min":7,"input_max":7)" << qint64(7) << qint64(7);
        // Reversed bounds are put in order before drawing, and the larger one is still excluded:
        // again 10 up to 19.
        QTest::newRow("reversed bounds") << R"("input_min":20,"input_max":10)" << qint64(10) << qint64(19);
        // A bound given as text counts as absent, so the lower end falls back to the smallest
        // 32-bit integer. The numeric 6 is still used and excluded, which leaves 5 as the largest
        // result.
        QTest::newRow("text bounds ignored") << R"("input_min":"5","input_max":6)" << qint64(-2147483648LL)
                                             << qint64(5);
        // Without bounds the range is that of a 32-bit integer, less the excluded top value
        // 2147483647. Some member has to stand here because the descriptor text puts a comma
        // before the inserted bounds; this one does not affect the draw.
        QTest::newRow("no bounds") << R"("input_echomode":2)" << qint64(-2147483648LL) << qint64(2147483646);
    }

    // Draws for a number and for a string attribute, with the keyword once in capitals and once in
    // small letters. The number is stored as JSON number, the string as decimal digits, and both
    // have to lie within the same limits.
    void randomDefault()
    {
        QFETCH(QString, bounds);
        QFETCH(qint64, lowest);
        QFETCH(qint64, highest);
        const QString children = QStringLiteral(R"({"name":"n","type":"number","value":"RANDOM",%1},)"
                                                R"({"name":"s","type":"string","value":"random",%1})")
                                     .arg(bounds);
        redisCall({"hset", kTemplateKey, "T", QStringLiteral(R"({"children":[%1]})").arg(children)});
        QSet<qint64> seen;
        for (int round = 0; round < 40; ++round) {
            // The record is emptied in every round. Members that exist are kept on loading, so
            // without this only the first round would draw and the later ones would read the same
            // values again.
            redisCall({"hset", kKey, "8001", "{}"});
            GeneralAttributeModel model(1);
            model.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
            qz_json_value *value = qz_json_parse_string(stored().toUtf8().constData());
            QVERIFY(value);
            const double number = qz_json_object_get_number(qz_json_value_get_object(value), "n");
            const QString text = QString::fromUtf8(qz_json_object_get_string(qz_json_value_get_object(value), "s"));
            // The texts have been copied into Qt types by now, so the tree can be released before
            // the checks, which leave the function when they fail.
            qz_json_value_free(value);
            bool ok = false;
            const qint64 fromText = text.toLongLong(&ok);
            QVERIFY2(ok, qPrintable(text));
            for (const qint64 drawn : {qint64(number), fromText}) {
                QCOMPARE(double(drawn), std::trunc(double(drawn)));
                QVERIFY2(drawn >= lowest && drawn <= highest, qPrintable(QString::number(drawn)));
                seen.insert(drawn);
            }
        }
        // Drawn, not fixed: a range of ten gives more than one value in 80 draws.
        if (highest > lowest)
            QVERIFY(seen.size() > 1);
    }

    // The input type WDAY is a shorthand that the model replaces while loading. The new input type
    // follows the descriptor's type, with string for an absent one, and only the array row turns
    // on selection by index.
    void weekDayExpansion_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("inputType");
        QTest::addColumn<bool>("selectIndex");

        QTest::newRow("string") << "string" << "string" << false;
        QTest::newRow("absent type") << "" << "string" << false;
        QTest::newRow("array") << "array" << "array" << true;
    }

    void weekDayExpansion()
    {
        QFETCH(QString, type);
        QFETCH(QString, inputType);
        QFETCH(bool, selectIndex);
        // Either a complete member with its trailing comma or nothing, so that the descriptor
        // stays valid JSON when the type is left out.
        const QString typeMember = type.isEmpty() ? QString() : QStringLiteral(R"("type":"%1",)").arg(type);
        auto model = bound(QStringLiteral(R"({"name":"d",%1"input_type":"WDAY"})").arg(typeMember), "{}");
        // Looks at the descriptor held by the model, since the expansion takes place in that copy
        // of the template.
        qz_json_object *d = descriptorOf(model->index(0, 1));
        QCOMPARE(descriptorText(d, "input_type"), inputType);
        QCOMPARE(descriptorIsTrue(d, "input_selectindex"), selectIndex);
        QVERIFY(descriptorIsTrue(d, "input_selectonly"));
        qz_json_array *days = qz_json_object_get_array(d, "input_candidate");
        QStringList names;
        for (size_t i = 0; i < qz_json_array_get_count(days); ++i)
            names << QString::fromUtf8(qz_json_array_get_string(days, i));
        // The order is part of the contract: Sunday comes first at position 0 and Saturday last at
        // position 6, which matters wherever a day is chosen by index.
        QCOMPARE(names, (QStringList{"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"}));
        // The stored template is not touched.
        QVERIFY(redisCall({"hget", kTemplateKey, "T"}).contains(QStringLiteral("WDAY")));
    }

    // An invalid QVariant in a column means that the cell offers no data for that role. This
    // differs from an empty string, which the rows for an empty password and a boolean input
    // expect.
    void shownValues_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("label");
        QTest::addColumn<QVariant>("display");
        QTest::addColumn<QVariant>("edit");

        QTest::newRow("text") << R"({"name":"a","display":"标签"})" << R"({"a":"x"})" << QVariant("标签")
                              << QVariant("x") << QVariant("x");
        QTest::newRow("label falls back to name") << R"({"name":"a","display":""})" << R"({"a":1})"
                                                  << QVariant("a") << QVariant(1.0) << QVariant(1.0);
        // With neither label nor name the row still appears, under a placeholder. No path can be
        // formed, so the value cell stays empty although the record has a member.
        QTest::newRow("no label, no name") << R"({"type":"string"})" << R"({"a":1})" << QVariant("<unknown>")
                                           << QVariant() << QVariant();
        // Echo modes 2 and 3 are masked for display only. EditRole still returns the clear value,
        // because an editor filled with asterisks would store them.
        QTest::newRow("password hidden") << R"({"name":"p","input_echomode":2})" << R"({"p":"secret"})"
                                         << QVariant("p") << QVariant("******") << QVariant("secret");
        QTest::newRow("echo on edit hidden") << R"({"name":"p","input_echomode":3})" << R"({"p":"secret"})"
                                             << QVariant("p") << QVariant("******") << QVariant("secret");
        // Echo mode 1 is shown in clear in the tree, yet secretPaths() lists it as a secret. The
        // two rules differ, so a change to one must not be carried over to the other unseen.
        QTest::newRow("no echo shown") << R"({"name":"p","input_echomode":1})" << R"({"p":"secret"})"
                                       << QVariant("p") << QVariant("secret") << QVariant("secret");
        // An empty value stays visibly empty, so that a missing password is not mistaken for a set
        // one.
        QTest::newRow("empty password not masked") << R"({"name":"p","input_echomode":2})" << R"({"p":""})"
                                                   << QVariant("p") << QVariant("") << QVariant("");
        // The mode has to be a JSON number. The text "2" is ignored, and the value is shown.
        QTest::newRow("text echo mode ignored") << R"({"name":"p","input_echomode":"2"})" << R"({"p":"s"})"
                                                << QVariant("p") << QVariant("s") << QVariant("s");
        // The display is an empty string while EditRole carries the boolean, so the cell has a
        // state to edit but no text. The input type is recognised in spite of its capital letter.
        QTest::newRow("boolean input shows no text") << R"({"name":"b","input_type":"Boolean"})" << R"({"b":true})"
                                                     << QVariant("b") << QVariant(QString()) << QVariant(true);
        QTest::newRow("boolean value") << R"({"name":"b"})" << R"({"b":false})" << QVariant("b") << QVariant(false)
                                       << QVariant(false);
        // Arrays are shown and edited as JSON text in compact form, so the blank after the comma
        // disappears. setData takes the same form back.
        QTest::newRow("array as compact text") << R"({"name":"l","type":"array"})" << R"({"l":[1, "a"]})"
                                               << QVariant("l") << QVariant(R"([1,"a"])") << QVariant(R"([1,"a"])");
        QTest::newRow("object shows nothing") << R"({"name":"o"})" << R"({"o":{"k":1}})" << QVariant("o")
                                              << QVariant() << QVariant();
        QTest::newRow("null shows nothing") << R"({"name":"o"})" << R"({"o":null})" << QVariant("o") << QVariant()
                                            << QVariant();
        QTest::newRow("missing shows nothing") << R"({"name":"o"})" << R"({})" << QVariant("o") << QVariant()
                                               << QVariant();
        // The notation L42 is how this JSON library writes a 64-bit integer. It is delivered as
        // qlonglong, not as double, which keeps large values exact.
        QTest::newRow("integer member") << R"({"name":"i"})" << R"({"i":L42})" << QVariant("i")
                                        << QVariant(qlonglong(42)) << QVariant(qlonglong(42));
    }

    void shownValues()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, value);
        QFETCH(QVariant, label);
        QFETCH(QVariant, display);
        QFETCH(QVariant, edit);
        auto model = bound(descriptor, value);
        QCOMPARE(model->index(0, 0).data(Qt::DisplayRole), label);
        QCOMPARE(model->index(0, 0).data(Qt::EditRole), label);
        QCOMPARE(model->index(0, 1).data(Qt::DisplayRole), display);
        QCOMPARE(model->index(0, 1).data(Qt::EditRole), edit);
    }

    // The member x exists inside g and at the top of the record with different values. Seeing "gx"
    // proves that a child is looked up by its full path and not by its bare name.
    void groupPathsAndToolTips()
    {
        auto model = bound(R"({"name":"g","display":"组","help":"分组说明","type":"object","children":[)"
                           R"({"name":"x","help":"成员说明"},{"name":"y","help":5}]})",
                           R"({"g":{"x":"gx","y":"gy"},"x":"top"})");
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex group = model->index(0, 0);
        QCOMPARE(model->rowCount(group), 2);
        QCOMPARE(model->index(0, 1, group).data().toString(), QStringLiteral("gx"));
        QCOMPARE(model->index(1, 1, group).data().toString(), QStringLiteral("gy"));
        QCOMPARE(model->index(0, 1, group).parent(), group);
        QCOMPARE(group.data(Qt::ToolTipRole).toString(), QStringLiteral("分组说明"));
        QCOMPARE(model->index(0, 0, group).data(Qt::ToolTipRole).toString(), QStringLiteral("成员说明"));
        // The value cell has the same help text as its label. For y the help is the number 5,
        // which is no text, so no tool tip appears.
        QCOMPARE(model->index(0, 1, group).data(Qt::ToolTipRole).toString(), QStringLiteral("成员说明"));
        QVERIFY(!model->index(1, 0, group).data(Qt::ToolTipRole).isValid());
        QVERIFY(!group.siblingAtColumn(1).data().isValid());
        QCOMPARE(descriptorText(descriptorOf(model->index(1, 1, group)), "name"), QStringLiteral("y"));
        // Only the value column hands out the descriptor; descriptorOf depends on being given such
        // a cell.
        QVERIFY(!model->index(0, 0, group).data(GeneralAttributeModel::DescriptorRole).isValid());
    }

    // A cell can be edited when its descriptor has a type or says "editable": true. An explicit
    // false, the type object in any case of letters, or a non-empty list of children rules it out.
    // An "editable" given as text counts as absent.
    void flags_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<bool>("editable");

        QTest::newRow("typed") << R"({"name":"a","type":"string"})" << true;
        QTest::newRow("editable false") << R"({"name":"a","type":"string","editable":false})" << false;
        QTest::newRow("no type, no editable") << R"({"name":"a"})" << false;
        QTest::newRow("no type, editable") << R"({"name":"a","editable":true})" << true;
        QTest::newRow("object") << R"({"name":"a","type":"object","editable":true})" << false;
        QTest::newRow("object in capitals") << R"({"name":"a","type":"Object"})" << false;
        QTest::newRow("with children") << R"({"name":"a","type":"string","children":[{"name":"b"}]})" << false;
        QTest::newRow("empty children") << R"({"name":"a","type":"string","children":[]})" << true;
        QTest::newRow("editable text ignored") << R"({"name":"a","type":"number","editable":"false"})" << true;
    }

    // The label column is never editable, but it stays selectable, and a value cell stays enabled
    // even when it is read-only.
    void flags()
    {
        QFETCH(QString, descriptor);
        QFETCH(bool, editable);
        auto model = bound(descriptor, "{}");
        QCOMPARE(model->flags(model->index(0, 1)).testFlag(Qt::ItemIsEditable), editable);
        QVERIFY(model->flags(model->index(0, 1)).testFlag(Qt::ItemIsEnabled));
        QVERIFY(!model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEditable));
        QVERIFY(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsSelectable));
    }

    // The edit arrives as whatever type an editor delivers and is converted according to the
    // descriptor's type. An empty expected text marks an edit that has to be refused; it cannot
    // clash with a real result, since an emptied record is "{}".
    void setData_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("value");     // stored before
        QTest::addColumn<QVariant>("edit");
        QTest::addColumn<QString>("expected");  // stored after; empty: refused

        QTest::newRow("string trimmed") << R"({"name":"a","type":"string"})" << "{}" << QVariant("  x y  ")
                                        << R"({"a":"x y"})";
        // With no type the value is stored as a string, so the integer 12 becomes "12" with
        // quotes.
        QTest::newRow("string by default") << R"({"name":"a","editable":true})" << "{}" << QVariant(12)
                                           << R"({"a":"12"})";
        QTest::newRow("number from int") << R"({"name":"a","type":"number"})" << R"({"a":1})" << QVariant(7)
                                         << R"({"a":7})";
        QTest::newRow("number from text") << R"({"name":"a","type":"number"})" << "{}" << QVariant("2.5")
                                          << R"({"a":2.5})";
        QTest::newRow("boolean") << R"({"name":"a","type":"boolean"})" << R"({"a":false})" << QVariant(true)
                                 << R"({"a":true})";
        // An invalid variant removes the member instead of storing null. The member b, unknown to
        // the template, has to survive the edit.
        QTest::newRow("invalid removes") << R"({"name":"a","type":"boolean"})" << R"({"a":true,"b":1})"
                                         << QVariant() << R"({"b":1})";
        QTest::newRow("array from JSON text") << R"({"name":"a","type":"array"})" << "{}"
                                              << QVariant(R"( [1,"星期一"] )") << R"({"a":[1,"星期一"]})";
        // For an array a null text means removal, unlike text that fails to parse, which is
        // refused further down.
        QTest::newRow("array null removes") << R"({"name":"a","type":"array"})" << R"({"a":[1]})"
                                            << QVariant(QString()) << "{}";
        // Here the edit goes to the child x. The group around it is kept and only its member
        // changes, from 1 to 3.
        QTest::newRow("nested path") << R"({"name":"g","type":"object","children":[{"name":"x","type":"number"}]})"
                                     << R"({"g":{"x":1}})" << QVariant(3) << R"({"g":{"x":3}})";
        QTest::newRow("array text not JSON") << R"({"name":"a","type":"array"})" << R"({"a":[1]})"
                                             << QVariant("not json") << "";
        // Valid JSON is not enough for an array attribute: an object is refused and the old array
        // stays.
        QTest::newRow("array text an object") << R"({"name":"a","type":"array"})" << R"({"a":[1]})"
                                              << QVariant(R"({"x":1})") << "";
        QTest::newRow("object type") << R"({"name":"a","type":"object"})" << "{}" << QVariant("x") << "";
        QTest::newRow("unknown type") << R"({"name":"a","type":"date"})" << "{}" << QVariant("x") << "";
        // JSON has no notation for infinity, so the value is refused and the stored 1 stays.
        QTest::newRow("infinite number") << R"({"name":"a","type":"number"})" << R"({"a":1})"
                                         << QVariant(HUGE_VAL) << "";
    }

    void setData()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, value);
        QFETCH(QVariant, edit);
        QFETCH(QString, expected);
        auto model = bound(descriptor, value);
        const QString before = stored();
        QModelIndex cell = model->index(0, 1);
        // For a descriptor with children the first child is edited, because the group's own cell
        // takes no value.
        if (model->rowCount(model->index(0, 0)) > 0)
            cell = model->index(0, 1, model->index(0, 0));
        // Created after loading, so that only signals of the edit are counted.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

        const bool ok = model->setData(cell, edit);
        // A refusal has to leave no trace apart from the warning: the record is unchanged, no hset
        // was sent and no view was told to repaint.
        if (expected.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to write JSON"));
            QCOMPARE(MessageBox::lastTitle(), QString());
            QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
            QCOMPARE(stored(), before);
            QCOMPARE(calls("hset"), 0);
            QCOMPARE(changed.count(), 0);
            return;
        }
        QVERIFY(ok);
        QCOMPARE(MessageBox::shownCount(), 0);
        QCOMPARE(stored(), expected);
        // One accepted edit means one write and one signal. A second write would be invisible in
        // the stored text, which is why the commands are counted.
        QCOMPARE(calls("hset"), 1);
        QCOMPARE(changed.count(), 1);
    }

    // Only EditRole on a valid cell of the value column is accepted. The rest returns false before
    // anything is written.
    void setDataIgnoresOtherRolesAndColumns()
    {
        auto model = bound(R"({"name":"a","type":"string"})", R"({"a":"x"})");
        QVERIFY(!model->setData(model->index(0, 1), "y", Qt::DisplayRole));
        QVERIFY(!model->setData(model->index(0, 0), "y", Qt::EditRole));
        QVERIFY(!model->setData(QModelIndex(), "y", Qt::EditRole));
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(stored(), QStringLiteral(R"({"a":"x"})"));
    }

    // In these rows the edit equals what the model already holds, or clears something that is not
    // there.
    void unchangedValuesAreNotWritten_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("edit");

        QTest::newRow("same text") << R"({"name":"a","type":"string"})" << R"({"a":"x"})" << QVariant("x");
        QTest::newRow("same number") << R"({"name":"a","type":"number"})" << R"({"a":0.5})" << QVariant(0.5);
        QTest::newRow("same array text") << R"({"name":"a","type":"array"})" << R"({"a":[0,1]})" << QVariant("[0,1]");
        QTest::newRow("cleared while missing") << R"({"name":"a","type":"boolean"})" << "{}" << QVariant();
        // Missing and empty count as equal here, so opening an editor on an absent member and
        // closing it again does not create "a":"".
        QTest::newRow("empty editor while missing") << R"({"name":"a","type":"string"})" << "{}" << QVariant("");
    }

    // setData returns true although nothing is stored: an unchanged value is an accepted edit, not
    // a failed one.
    void unchangedValuesAreNotWritten()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, value);
        QFETCH(QVariant, edit);
        auto model = bound(descriptor, value);
        // Changed behind the model's back: any write would show.
        redisCall({"hset", kKey, "8001", "sentinel"});
        resetCalls();
        QVERIFY(model->setData(model->index(0, 1), edit));
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(stored(), QStringLiteral("sentinel"));
    }

    // The child has a name but its group has none, so no complete path exists. The cell shows
    // nothing and the edit is refused with a message of its own, not with the one for values that
    // cannot be converted.
    void nameMissingOnThePath()
    {
        auto model = bound(R"({"type":"object","children":[{"name":"x","type":"string"}]})", "{}");
        const QModelIndex cell = model->index(0, 1, model->index(0, 0));
        QVERIFY(!cell.data().isValid());
        QVERIFY(!model->setData(cell, "value"));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Can't find a name"));
        QCOMPARE(MessageBox::lastTitle(), QString());
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(stored(), QStringLiteral("{}"));
    }

    void refusedWrites_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message");  // how the message begins
        QTest::newRow("wrong key type")
            << false << "Failed to write redis cause:WRONGTYPE Operation against a key holding the wrong kind of value";
        // The connection's own error text follows.
        QTest::newRow("server down") << true << "Failed to write redis cause:";
    }

    // Two ways for a write to fail: the server answers with an error, or there is no server. In
    // both the message starts with the same words and continues with the cause.
    void refusedWrites()
    {
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        auto model = bound(R"({"name":"a","type":"string"})", R"({"a":"x"})");
        if (serverDown) {
            m_redis.stop();
        } else {
            // Puts a plain string under the record's key. Hash commands on that key are then
            // answered with WRONGTYPE.
            redisCall({"DEL", kKey});
            redisCall({"SET", kKey, "plain"});
        }
        // The change is accepted and kept on screen although it was not stored.
        QVERIFY(model->setData(model->index(0, 1), "y"));
        QVERIFY2(MessageBox::lastText().startsWith(message), qPrintable(MessageBox::lastText()));
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("y"));
        // saveValue() meets the same obstacle and reports it by its result, so a caller can tell
        // that the record is still not stored.
        QVERIFY(!model->saveValue());
    }

    // These sources leave the model empty without a message box, as opposed to failed edits, which
    // do show one.
    void unreadableSources_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("value");  // null: no field
        QTest::addColumn<bool>("serverDown");

        QTest::newRow("missing template") << "Missing.json" << "{}" << false;
        QTest::newRow("field not JSON") << "T.json" << "not json" << false;
        QTest::newRow("no connection") << "T.json" << "{}" << true;
    }

    void unreadableSources()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, value);
        QFETCH(bool, serverDown);
        // The template has a default for a, so a model that took unreadable text for an empty
        // record would write {"a":"x"} and be caught by the hset count.
        redisCall({"hset", kTemplateKey, "T", R"({"children":[{"name":"a","value":"x"}]})"});
        redisCall({"hset", kKey, "8001", value});
        resetCalls();
        if (serverDown)
            m_redis.stop();

        GeneralAttributeModel model(1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(templateName, kKey, QStringLiteral("8001"));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.value());
        QCOMPARE(MessageBox::shownCount(), 0);
        // Without a server there are no counters or records to ask for. The hget count is taken
        // before stored(), which would add one: template and record make two reads, a missing
        // template only one.
        if (!serverDown) {
            // A missing template reads nothing else.
            QCOMPARE(calls("hget"), templateName == QLatin1String("T.json") ? 2 : 1);
            QCOMPARE(calls("hset"), 0);
            QCOMPARE(stored(), value);
        }
    }

    // Selecting a record writes nothing but missing template defaults: a
    // record that is gone, holds JSON of another kind or text that is not
    // JSON is left as it is, and the model says why it shows nothing.
    void selectionNeverRecreates_data()
    {
        QTest::addColumn<QString>("value");  // null: no field
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("problem");

        // A null text stores no field at all, which gives the state Missing, distinct from a field
        // that holds something unusable.
        QTest::newRow("deleted meanwhile") << QString() << int(GeneralAttributeModel::Missing)
                                           << "8001 does not exist (any more): nothing to show.";
        // The message quotes the stored text, so a user sees what the record holds although no row
        // is shown.
        QTest::newRow("JSON array") << R"(["8002","Sales 1",30])" << int(GeneralAttributeModel::NotObject)
                                    << R"(8001 holds ["8002","Sales 1",30], which is not a JSON object, so it cannot be edited here.)";
        QTest::newRow("JSON number") << "42" << int(GeneralAttributeModel::NotObject)
                                     << "8001 holds 42, which is not a JSON object, so it cannot be edited here.";
        QTest::newRow("not JSON") << "plain text" << int(GeneralAttributeModel::NotJson)
                                  << "8001 holds text that is not JSON (plain text), so it cannot be edited here.";
        // The syntax is valid JSON, but 1e400 does not fit a double, and writing the record back
        // would alter it. It therefore has a state of its own, apart from text that is not JSON.
        QTest::newRow("number beyond double")
            << R"({"name":"x","n":1e400})" << int(GeneralAttributeModel::Unreadable)
            << "8001 holds JSON this program cannot read without changing it (a number beyond the double range or "
               "nesting deeper than 2048 levels), so it cannot be edited here.";
    }

    void selectionNeverRecreates()
    {
        QFETCH(QString, value);
        QFETCH(int, state);
        QFETCH(QString, problem);
        // The random default would be drawn and stored if the model treated one of these records
        // as an empty object, so an unwanted write cannot go unnoticed.
        redisCall({"hset", kTemplateKey, "T", R"({"children":[{"name":"p","value":"random"}]})"});
        if (!value.isNull())
            redisCall({"hset", kKey, "8001", value});
        resetCalls();
        GeneralAttributeModel model(1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
        QCOMPARE(int(model.loadState()), state);
        QCOMPARE(model.loadProblem(), problem);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(stored(), value.isNull() ? QString() : value);
        // Tells a field that is still absent from one recreated as empty text, which stored()
        // reports alike.
        QCOMPARE(redisCall({"hexists", kKey, "8001"}), value.isNull() ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // A record of another JSON kind is replaced with defaults only on request,
    // and only while it still holds what was shown.
    void replaceWithDefaults()
    {
        redisCall({"hset", kTemplateKey, "T", R"({"children":[{"name":"a","type":"number","value":"5"}]})"});
        redisCall({"hset", kKey, "8001", "[1]"});
        GeneralAttributeModel model(1);
        model.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
        QCOMPARE(model.loadState(), GeneralAttributeModel::NotObject);
        // Someone else changed it in between: nothing is replaced.
        redisCall({"hset", kKey, "8001", "[2]"});
        // The model was loaded with [1] and now finds [2], so it refuses.
        QVERIFY(!model.replaceWithDefaults());
        QCOMPARE(stored(), QStringLiteral("[2]"));
        QCOMPARE(model.loadState(), GeneralAttributeModel::NotObject);
        // Succeeds without another setSource, because the refused attempt made the model take up
        // [2] as the text it knows. Stored and known text now agree, and the array gives way to an
        // object with the default a = 5.
        QVERIFY(model.replaceWithDefaults());
        QCOMPARE(stored(), QStringLiteral(R"({"a":5})"));
        QCOMPARE(model.loadState(), GeneralAttributeModel::Loaded);
        QCOMPARE(model.rowCount(), 1);
    }

    // Two administrators (two models) on one record, and writes from another
    // client in between: each edit applies its own change to the record as
    // stored at that moment.
    void noLostUpdates_data()
    {
        QTest::addColumn<QString>("between");   // written by another client after loading
        QTest::addColumn<QString>("expected");  // stored after editing a to "mine"
        QTest::addColumn<QString>("message");   // shown, empty for none

        // The model still holds b = "y" when a is edited. Writing its own copy would undo
        // "theirs", so the expected record shows that only a was applied to the stored text.
        QTest::newRow("other member changed") << R"({"a":"x","b":"theirs"})" << R"({"a":"mine","b":"theirs"})"
                                              << QString();
        QTest::newRow("member added") << R"({"a":"x","b":"y","c":1})" << R"({"a":"mine","b":"y","c":1})"
                                      << QString();
        // When both sides changed the same member, the later edit wins and no message is shown.
        QTest::newRow("same member changed") << R"({"a":"theirs","b":"y"})" << R"({"a":"mine","b":"y"})"
                                             << QString();
        // A deleted record is not brought back by an edit; both the stored text and the expected
        // one are empty.
        QTest::newRow("deleted") << QString() << QString() << "8001 was deleted by someone else. Nothing was written.";
        // The edit of a needs an object to apply to. With an array stored in the meantime it is
        // dropped and the array is left alone.
        QTest::newRow("no longer an object")
            << "[1]" << "[1]"
            << "8001 was changed by someone else in a way this edit cannot be applied to. Nothing was written; "
               "it has been read again.";
    }

    void noLostUpdates()
    {
        QFETCH(QString, between);
        QFETCH(QString, expected);
        QFETCH(QString, message);
        auto model = bound(R"({"name":"a","type":"string"},{"name":"b","type":"string"})", R"({"a":"x","b":"y"})");
        if (between.isNull())
            redisCall({"hdel", kKey, "8001"});
        else
            redisCall({"hset", kKey, "8001", between});
        resetCalls();
        // The outcome is judged by the stored record, the message and the number of writes, which
        // differ between the rows.
        model->setData(model->index(0, 1), QStringLiteral("mine"));
        QCOMPARE(stored(), expected);
        QCOMPARE(MessageBox::lastText(), message);
        QCOMPARE(calls("hset"), message.isEmpty() ? 1 : 0);
        if (message.isEmpty()) {
            // The tree shows the record as stored now.
            QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("mine"));
        } else {
            // After a conflict the model no longer shows the outdated members: the record is
            // either gone or not an object, and neither has rows.
            QCOMPARE(model->rowCount(), 0);
        }
    }

    // The second model was loaded while a was still "x". Writing its own copy would give
    // {"a":"x","b":"two"} and lose the first edit. Its tree afterwards shows "one", so an edit
    // also brings in what others stored.
    void twoAdministrators()
    {
        auto first = bound(R"({"name":"a","type":"string"},{"name":"b","type":"string"})", R"({"a":"x","b":"y"})");
        GeneralAttributeModel second(1);
        second.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
        QVERIFY(first->setData(first->index(0, 1), QStringLiteral("one")));
        QVERIFY(second.setData(second.index(1, 1), QStringLiteral("two")));
        QCOMPARE(stored(), QStringLiteral(R"({"a":"one","b":"two"})"));
        QCOMPARE(second.index(0, 1).data().toString(), QStringLiteral("one"));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // A value whose write failed is marked unsaved and goes along with the
    // next write that succeeds, which clears the mark.
    void failedWriteMarkedUnsaved()
    {
        auto model = bound(R"({"name":"a","type":"string"},{"name":"b","type":"string"})", R"({"a":"x","b":"y"})");
        // The stop comes after loading, so the model has a full tree and only the write fails.
        m_redis.stop();
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("lost?")));
        QVERIFY2(MessageBox::lastText().startsWith(QLatin1String("Failed to write redis cause:")),
                 qPrintable(MessageBox::lastText()));
        // Unsaved values are tracked by path. The cell of a shows the mark in red and in its tool
        // tip, while b stays unmarked.
        QCOMPARE(model->unsavedPaths(), QList<QByteArray>({ "a" }));
        QCOMPARE(model->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        QVERIFY(model->index(0, 1).data(Qt::ToolTipRole).toString().contains(QStringLiteral("unsaved")));
        QVERIFY(!model->index(1, 1).data(Qt::ForegroundRole).isValid());
        QVERIFY(m_redis.restart());
        connectDefault();
        // Stands for another client's write after the restart: a is back at "x" and c is new. The
        // next edit, of b, has to carry "lost?" along and still keep c.
        redisCall({"hset", kKey, "8001", R"({"a":"x","b":"y","c":"theirs"})"});
        QVERIFY(model->setData(model->index(1, 1), QStringLiteral("z")));
        QCOMPARE(stored(), QStringLiteral(R"({"a":"lost?","b":"z","c":"theirs"})"));
        QVERIFY(model->unsavedPaths().isEmpty());
        QVERIFY(!model->index(0, 1).data(Qt::ForegroundRole).isValid());
    }

    // Values masked in the tree are masked in the traced command too; the
    // stored record keeps them.
    void maskedValuesMaskedInTrace()
    {
        // Static because the hook is a plain function pointer: its lambda cannot capture a local
        // variable. It is cleared first because it would otherwise keep lines of an earlier run.
        static QStringList traced;
        traced.clear();
        qz_redis_set_trace_hook([](qz_redis_context *, const char *text, void *) { traced << QString::fromUtf8(text); },
                                nullptr);
        auto model = bound(R"({"name":"password","type":"string","input_echomode":2},)"
                           R"({"name":"g","type":"object","children":[{"name":"pin","type":"string","input_echomode":3}]},)"
                           R"({"name":"shown","type":"string","input_echomode":1})",
                           R"({"password":"s3cret","g":{"pin":"9876"},"shown":"v"})");
        // Drops the commands sent while loading, so that only those of the edit are left.
        traced.clear();
        // Row 2 is the attribute "shown". Editing it is enough to expose the secrets, since each
        // write sends the whole record, including password and g.pin.
        QVERIFY(model->setData(model->index(2, 1), QStringLiteral("w")));
        // The hook is removed before stored() reads the record, so the test's own commands do not
        // get into the list.
        qz_redis_set_trace_hook(nullptr, nullptr);
        QCOMPARE(stored(), QStringLiteral(R"({"password":"s3cret","g":{"pin":"9876"},"shown":"w"})"));
        const QStringList hsets = traced.filter(QStringLiteral("hset"));
        QCOMPARE(hsets.size(), 1);
        // The mask has a fixed length: the four digits of the pin also become six asterisks, so
        // the trace does not reveal how long a value is. Echo mode 1 is not masked here.
        QCOMPARE(hsets.first(),
                 QStringLiteral(R"(hset cti_exten@attr.example 8001 {"password":"******","g":{"pin":"******"},"shown":"w"})"));
        for (const QString &line : qAsConst(traced)) {
            QVERIFY2(!line.contains(QStringLiteral("s3cret")) && !line.contains(QStringLiteral("9876")),
                     qPrintable(line));
        }
    }

    // The demo extension and gateway templates: their passwords (a drawn
    // default, a stored one) never reach the traced commands in clear.
    void demoPasswordsMaskedInTrace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("record");
        // The empty record makes the model draw a password while loading, so here the very first
        // write already carries a secret. The other row starts with a stored password.
        QTest::newRow("extension, drawn default") << "ExtenTemplate" << "{}";
        QTest::newRow("gateway, stored password") << "GatewayTemplate" << R"({"password":"gw-Secret-77"})";
    }

    void demoPasswordsMaskedInTrace()
    {
        QFETCH(QString, name);
        QFETCH(QString, record);
        // The templates are read from the source tree, so the environment variable
        // ORVANE_SOURCE_DIR has to point to it; otherwise opening the file fails here.
        QFile file(qEnvironmentVariable("ORVANE_SOURCE_DIR") + "/tools/demo/templates/" + name + ".json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        redisCall({"hset", kTemplateKey, name, QString::fromUtf8(file.readAll())});
        redisCall({"hset", kKey, "8001", record});
        static QStringList traced;
        traced.clear();
        // Installed before setSource, since the drawn default is written during loading and that
        // command has to be seen too.
        qz_redis_set_trace_hook([](qz_redis_context *, const char *text, void *) { traced << QString::fromUtf8(text); },
                                nullptr);
        GeneralAttributeModel model(1);
        model.setSource(name + ".json", kKey, QStringLiteral("8001"));
        // An edit of another attribute writes the whole record again.
        const QModelIndex password = [&] {
            // Searches the top level only and returns the value cell, or an invalid index when the
            // template has no password.
            for (int row = 0; row < model.rowCount(); ++row) {
                if (descriptorText(descriptorOf(model.index(row, 1)), "name") == QLatin1String("password"))
                    return model.index(row, 1);
            }
            return QModelIndex();
        }();
        QVERIFY(password.isValid());
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex cell = model.index(row, 1);
            // Picks the first editable string other than the password. Leaving the password alone
            // shows that it is masked even when it is not the attribute being edited.
            if (cell != password && descriptorType(descriptorOf(cell)) == QLatin1String("string")
                && (model.flags(cell) & Qt::ItemIsEditable)) {
                // The added "x" makes sure the value differs, because an unchanged value would not
                // be written and there would be no command to examine.
                QVERIFY(model.setData(cell, cell.data(Qt::EditRole).toString() + QStringLiteral("x")));
                break;
            }
        }
        qz_redis_set_trace_hook(nullptr, nullptr);
        // EditRole is the way to the clear value, which may have been drawn at random. The index
        // found before the edit is used again, so this relies on an accepted edit leaving the rows
        // in place.
        const QString secret = password.data(Qt::EditRole).toString();
        QVERIFY(!secret.isEmpty());
        QCOMPARE(password.data(Qt::DisplayRole).toString(), QStringLiteral("******"));
        QVERIFY(stored().contains(secret));
        const QStringList hsets = traced.filter(QStringLiteral("hset"));
        // Without this check the loop over the writes below would pass on an empty list and prove
        // nothing.
        QVERIFY(!hsets.isEmpty());
        for (const QString &line : qAsConst(traced))
            QVERIFY2(!line.contains(QStringLiteral("\"password\":\"") + secret), qPrintable(line));
        for (const QString &line : hsets)
            QVERIFY2(line.contains(QStringLiteral("\"password\":\"******\"")), qPrintable(line));
    }

    // A huge value is shown cut and edited whole.
    void hugeValueShownShort()
    {
        // Five million characters and more, far beyond what a cell can show.
        const QString big(5 * 1024 * 1024, QLatin1Char('n'));
        auto model = bound(R"({"name":"display","type":"string"})",
                           QStringLiteral(R"({"display":"%1"})").arg(big));
        const QString shown = model->index(0, 1).data().toString();
        // The three extra characters are the dots that mark the cut. EditRole must return the full
        // text, or saving an edit would shorten the stored value.
        QCOMPARE(shown.size(), int(GeneralAttributeModel::DisplayKeep) + 3);
        QVERIFY(shown.endsWith(QStringLiteral("...")));
        QCOMPARE(model->index(0, 1).data(Qt::EditRole).toString(), big);
    }

    // One model is moved from record to record, as a page does when the selection changes.
    void rebindingAndClearing()
    {
        redisCall({"hset", kTemplateKey, "T", R"({"children":[{"name":"a","type":"string"}]})"});
        redisCall({"hset", kKey, "8001", R"({"a":"one"})"});
        redisCall({"hset", kKey, "8002", R"({"a":"two"})"});
        GeneralAttributeModel model(1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        model.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8001"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("one"));
        model.setSource(QStringLiteral("T.json"), kKey, QStringLiteral("8002"));
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("two"));
        // The edit has to go to 8002, the record bound last. Record 8001 is checked as well, since
        // a leftover field name would send the write there.
        QVERIFY(model.setData(model.index(0, 1), "deux"));
        QCOMPARE(stored(QStringLiteral("8002")), QStringLiteral(R"({"a":"deux"})"));
        QCOMPARE(stored(QStringLiteral("8001")), QStringLiteral(R"({"a":"one"})"));

        // Empty names unbind the model: rows, key and field name are gone, and saveValue() then
        // has no record to write to and returns false.
        model.setSource(QString(), QString(), QString());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(model.hashKey().isEmpty());
        QVERIFY(model.fieldName().isEmpty());
        // One reset for each of the three setSource calls. The edit in between must not reset the
        // model, because a view would lose selection and expansion.
        QCOMPARE(resets.count(), 3);
        QVERIFY(!model.saveValue());
    }

    // Calls the filling step on its own, without server or model. The path joins names with dots,
    // and the result tells whether anything was added.
    void fillDefaultsDirectly()
    {
        qz_json_value *descriptor = qz_json_parse_string(R"({"type":"number","value":"4"})");
        qz_json_value *value = qz_json_value_init_object();
        // Starting from {}, the path "a.b" first creates the object a and then b with the number
        // 4. The second call finds b in place and returns false, so repeated loading causes no
        // further writes.
        QVERIFY(GeneralAttributeModel::fillDefaults("a.b", qz_json_value_get_object(descriptor),
                                                    qz_json_value_get_object(value)));
        QVERIFY(!GeneralAttributeModel::fillDefaults("a.b", qz_json_value_get_object(descriptor),
                                                     qz_json_value_get_object(value)));
        char *text = qz_json_serialize_to_string(value);
        QCOMPARE(QString::fromUtf8(text), QStringLiteral(R"({"a":{"b":4}})"));
        // The library allocated the text, so it has to be released by the library's own function,
        // and only after the comparison has copied it.
        qz_json_free_serialized_string(text);
        // An intermediate that is not an object blocks the default.
        qz_json_value *blocked = qz_json_parse_string(R"({"a":5})");
        // Here a holds the number 5, so b cannot be placed below it. The stored 5 is kept rather
        // than replaced by an object.
        QVERIFY(!GeneralAttributeModel::fillDefaults("a.b", qz_json_value_get_object(descriptor),
                                                     qz_json_value_get_object(blocked)));
        // fillDefaults only works on objects inside these trees; the three roots stay with the
        // test and are released here.
        qz_json_value_free(blocked);
        qz_json_value_free(value);
        qz_json_value_free(descriptor);
    }

    void demoTemplates_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"ExtenTemplate", "GatewayTemplate", "SipTemplate", "LineTemplate", "LineGroupTemplate",
                                 "AcdTemplate", "QueueDialerTemplate", "ScheduleDialerTemplate", "QcTemplate",
                                 "CtiTemplate"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Loads each demo template into an empty record and then treats the model as a user would who
    // opens and closes every editor without changing anything.
    void demoTemplates()
    {
        QFETCH(QString, name);
        QFile file(qEnvironmentVariable("ORVANE_SOURCE_DIR") + "/tools/demo/templates/" + name + ".json");
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        // As the demo loader stores them: one field per template in Redis.
        redisCall({"hset", kTemplateKey, name, QString::fromUtf8(file.readAll())});

        // As Add does: the record exists as "{}" before it is shown.
        redisCall({"hset", kKey, "new", "{}"});
        GeneralAttributeModel model(1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSource(name + ".json", kKey, QStringLiteral("new"));
        QVERIFY(model.rowCount() > 0);
        QCOMPARE(MessageBox::shownCount(), 0);
        const QString written = stored(QStringLiteral("new"));
        // Checks that the stored text parses and is an object.
        QVERIFY2(compactJson(written).startsWith('{'), qPrintable(written));

        // Every row answers every role, and every editable value takes its
        // own value back without a write.
        resetCalls();
        // A queue of parents that starts with the invalid root index. Labels are appended as they
        // are met, so the tree is walked level by level and groups of any depth are reached.
        QList<QModelIndex> pending{QModelIndex()};
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeFirst();
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex label = model.index(row, 0, parent);
                QVERIFY(!label.data().toString().isEmpty());
                QVERIFY(label.data().toString() != QLatin1String("<unknown>"));
                const QModelIndex cell = label.siblingAtColumn(1);
                QVERIFY(descriptorOf(cell));
                // Giving a cell its own EditRole value back has to be accepted as unchanged. This
                // would fail for a type whose shown form does not convert back to what is stored.
                if (model.flags(cell).testFlag(Qt::ItemIsEditable))
                    QVERIFY(model.setData(cell, cell.data(Qt::EditRole)));
                // Children hang on column 0, so the label and not the value cell goes into the
                // queue.
                pending.append(label);
            }
        }
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(MessageBox::shownCount(), 0);

        // Loading the written record again changes nothing.
        model.setSource(name + ".json", kKey, QStringLiteral("new"));
        // The count runs since the reset before the walk, so it covers both the walk and this
        // second load. A default filled in again, or drawn anew, would show up here.
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(stored(QStringLiteral("new")), written);
    }

    void demoTemplateShapes()
    {
        const QString dir = qEnvironmentVariable("ORVANE_SOURCE_DIR") + "/tools/demo/templates/";
        // Stores a template and an empty record named after it, so the models loaded here do not
        // share a record.
        auto load = [&](const QString &name) {
            QFile file(dir + name + ".json");
            file.open(QIODevice::ReadOnly);
            redisCall({"hset", kTemplateKey, name, QString::fromUtf8(file.readAll())});
            redisCall({"hset", kKey, name, "{}"});
            auto model = std::make_unique<GeneralAttributeModel>(1);
            model->setSource(name + ".json", kKey, name);
            return model;
        };

        auto sip = load(QStringLiteral("SipTemplate"));
        // Taken by position: the group with the parameters has to stay the fourth row of the
        // template, or this index points elsewhere.
        const QModelIndex params = sip->index(3, 0);
        QStringList names;
        for (int row = 0; row < sip->rowCount(params); ++row)
            names << descriptorText(descriptorOf(sip->index(row, 1, params)), "name");
        QCOMPARE(names, (QStringList{"auth-calls", "disable-register", "auth-calls-acl-only", "disable-hold",
                                     "apply-inbound-acl", "dbname"}));

        auto dialer = load(QStringLiteral("QueueDialerTemplate"));
        QVERIFY(indexByName(dialer.get(), QStringLiteral("号码队列")).isValid());

        auto group = load(QStringLiteral("LineGroupTemplate"));
        // The group holds one member per line, each stored below "line".
        const QModelIndex line = indexByName(group.get(), QStringLiteral("line"));
        QCOMPARE(descriptorType(descriptorOf(line.siblingAtColumn(1))), QStringLiteral("object"));
        for (const QString &member : {QStringLiteral("line/G1"), QStringLiteral("line/G2")}) {
            const QModelIndex cell = indexByName(group.get(), member).siblingAtColumn(1);
            QCOMPARE(descriptorType(descriptorOf(cell)), QStringLiteral("string"));
            // The last two characters of the path serve as value: "line/G1" gives "trunk-G1". The
            // second edit must keep what the first one stored.
            QVERIFY(group->setData(cell, QStringLiteral("trunk-") + member.right(2)));
        }
        // Compacting first makes the comparison independent of blanks in the stored text; other
        // members of the record may stand around the part looked for.
        QCOMPARE(compactJson(stored(QStringLiteral("LineGroupTemplate"))).contains(
                     QStringLiteral(R"("line":{"G1":"trunk-G1","G2":"trunk-G2"})")),
                 true);

        auto exten = load(QStringLiteral("ExtenTemplate"));
        const QModelIndex password = indexByName(exten.get(), QStringLiteral("password")).siblingAtColumn(1);
        QCOMPARE(password.data().toString(), QStringLiteral("******"));
        bool ok = false;
        // DisplayRole gives only asterisks, so the drawn number is read through EditRole. The
        // limits require exactly six digits without a leading zero.
        const int number = password.data(Qt::EditRole).toString().toInt(&ok);
        QVERIFY(ok && number >= 100000 && number < 1000000);
    }

    // The paths of the attributes a comparison of two records masks.
    void secretPaths_data()
    {
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<QList<QByteArray>>("paths");

        // Modes 1, 2 and 3 are secret, while 0 and a missing mode are not. This is wider than the
        // masking in the tree, which leaves mode 1 readable.
        QTest::newRow("echo modes") << QByteArray(R"([{"name":"normal","input_echomode":0},)"
                                                  R"({"name":"noecho","input_echomode":1},)"
                                                  R"({"name":"password","input_echomode":2},)"
                                                  R"({"name":"onedit","input_echomode":3},)"
                                                  R"({"name":"none"}])")
                                    << QList<QByteArray> { "noecho", "password", "onedit" };
        // A nested attribute is listed by its full path, joined with a dot. Its group and the
        // plain sibling x are not listed.
        QTest::newRow("nested") << QByteArray(R"([{"name":"g","type":"object","children":[)"
                                              R"({"name":"pin","input_echomode":2},{"name":"x"}]}])")
                                << QList<QByteArray> { "g.pin" };
        QTest::newRow("text echo mode") << QByteArray(R"([{"name":"p","input_echomode":"2"}])") << QList<QByteArray>();
        // The library's integer notation counts as a number just like 2 does, whereas the text "2"
        // in the row before does not.
        QTest::newRow("integer echo mode")
            << QByteArray(R"([{"name":"p","input_echomode":L2}])") << QList<QByteArray> { "p" };
        // A group without a name gives its children no path, so nothing below it can be listed,
        // even with a secret mode.
        QTest::newRow("group without a name")
            << QByteArray(R"([{"type":"object","children":[{"name":"p","input_echomode":2}]}])") << QList<QByteArray>();
    }

    void secretPaths()
    {
        QFETCH(QByteArray, children);
        QFETCH(QList<QByteArray>, paths);
        // secretPaths expects the whole template object, so the list of descriptors is wrapped in
        // its "children" member.
        qz_json_value *root = qz_json_parse_string(QByteArray("{\"children\":" + children + "}").constData());
        QVERIFY(root);
        const QSet<QByteArray> found = GeneralAttributeModel::secretPaths(root);
        // Released before the comparison, so the paths found must not point into the tree. They
        // are compared as sets because their order carries no meaning.
        qz_json_value_free(root);
        QCOMPARE(found, QSet<QByteArray>(paths.begin(), paths.end()));
    }
};

// The moc file is included below because a class with Q_OBJECT is defined in this source and not
// in a header. Without it the meta-object code would be missing and the program would not link.
ORVANE_TEST_MAIN(TestGeneralAttributeModel)
#include "tst_GeneralAttributeModel.moc"
