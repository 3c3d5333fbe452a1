// The template editor's model against a real redis-server: finding templates
// (local file first, then Redis), columns, flags, values, structural changes
// and what each change writes, plus the tree search used by the template page.
#include "AttributeTemplate.h"
#include "AttributeTemplateModel.h"
#include "MessageBox.h"
#include "ModelPaths.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "RedisCall.h"
#include "RedisServer.h"
#include "TreeSearch.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTreeView>

#include <csignal>
#include <cmath>
#include <sys/resource.h>
#include <memory>

namespace {

// Domain and hash key belong together: initTestCase sets the application's CTI domain to kDomain,
// and the model then works on the hash "cti_template@" followed by that domain. If one is changed
// without the other, the helpers below write to a hash that the model doesn't read.
const QString kDomain = QStringLiteral("tmpl.example");
const QString kTemplateKey = QStringLiteral("cti_template@tmpl.example");

// Parses the text and prints it again with the library's pretty printer, so that a compact literal
// can be compared byte for byte with what a save wrote. Member order stays as written in the
// literal. The printed buffer is copied into a QString before it and the value are released, each
// with its own free function.
QString prettyJson(const QString &text)
{
    qz_json_value *value = qz_json_parse_string(text.toUtf8().constData());
    char *printed = qz_json_serialize_to_string_pretty(value);
    const QString result = QString::fromUtf8(printed);
    qz_json_free_serialized_string(printed);
    qz_json_value_free(value);
    return result;
}

// Read depth first, the rows are sip, sip/port, sip/host, gateway, gateway/realm, gateway/nested,
// gateway/nested/proxy, remark. The expectations of the removal, move and search tests are worked
// out from this order, so a renamed or added node changes them as well.
const char *kNestedTemplate = R"({"children":[
    {"name":"sip","type":"object","children":[{"name":"port","type":"number"},{"name":"host"}]},
    {"name":"gateway","type":"object","children":[
        {"name":"realm"},
        {"name":"nested","type":"object","children":[{"name":"proxy"}]}]},
    {"name":"remark"}]})";

}  // namespace

// One server serves the whole fixture, while init() empties the database and the recorded message
// boxes before each data row, so rows don't see each other's state. Most tests go through
// loaded(), which puts JSON in Redis and resets the command counters; a later calls("hset") then
// gives the number of writes the tested change made. Tests of local files write one beside the
// executable at localPath(), and cleanup() deletes it.
class TestAttributeTemplateModel : public QObject
{
    Q_OBJECT

public:
    // The process id in the name keeps two runs from the same directory from overwriting each
    // other's local template file, and keeps the name clear of the real template names used
    // elsewhere in the tests.
    TestAttributeTemplateModel()
        : m_localName(QStringLiteral("LocalTemplate%1").arg(QCoreApplication::applicationPid()))
    {
    }

private:
    // Some tests stop this server on purpose. They needn't start it again, because init() does so
    // before the next row.
    RedisServer m_redis;
    const QString m_localName;

    // Opens a connection to the server's present host and port and installs it as the process-wide
    // default. The server must be running by then, and the call has to be repeated after a
    // restart, since the earlier connection belonged to the stopped server.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    }
    // This is itself an HSET and so raises the counter that calls("hset") reads. A test that
    // counts writes has to reset the counters after storing its input.
    void storeTemplate(const QString &field, const QString &text) { redisCall({"hset", kTemplateKey, field, text}); }
    QString storedTemplate(const QString &field) const { return redisCall({"hget", kTemplateKey, field}); }
    // Reads the counter from a line such as "cmdstat_hset:calls=2,..." in the server's statistics.
    // Redis lists a command there once it has been called since the last reset, so a missing line
    // means 0. The command name must be given in lower case, as the server prints it.
    int calls(const QString &command) const
    {
        const QString info = redisCall({"INFO", "commandstats"});
        const QRegularExpression pattern(QStringLiteral("cmdstat_%1:calls=(\\d+)").arg(command));
        const QRegularExpressionMatch match = pattern.match(info);
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    }
    // FLUSHALL in init() empties the data but leaves the command statistics alone, so counts from
    // earlier tests would remain without this reset.
    void resetCalls() { redisCall({"CONFIG", "RESETSTAT"}); }

    // A model (autoWrite 1) on the template stored as field "T".
    std::unique_ptr<AttributeTemplateModel> loaded(const QString &json, int autoWrite = 1)
    {
        // Order matters in this helper: the field must exist before setTemplate() looks for it,
        // and the counters are reset last so that neither this HSET nor the load shows up in a
        // test's count.
        storeTemplate(QStringLiteral("T"), json);
        auto model = std::make_unique<AttributeTemplateModel>(autoWrite);
        // The field name is the file name without directory and extension, so "T.json" leads to
        // field "T". The load reaches Redis because no usable T.json lies beside the executable.
        model->setTemplate(QStringLiteral("T.json"));
        resetCalls();
        return model;
    }
    // A template name without a directory is resolved against the executable's directory, so a
    // file placed here is the one the model finds for m_localName + ".json".
    QString localPath() const { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + m_localName + ".json"; }

private slots:
    void initTestCase()
    {
        // The server has to be up before connectDefault(), which asks it for its host and port.
        // The domain is set before a model is created, because the key of the template hash
        // depends on it.
        REDIS_START(m_redis);
        connectDefault();
        OrvaneApplication::instance()->setCtiDomain(kDomain);
    }

    void init()
    {
        // True after a test that stopped the server, such as failedRedisWrites with "server down".
        // The new connection must be installed before the FLUSHALL below. If the restart fails,
        // init() fails and Qt Test doesn't run the test function.
        if (!m_redis.isRunning()) {
            QVERIFY(m_redis.restart());
            connectDefault();
        }
        redisCall({"FLUSHALL"});
        // Sets the count of shown boxes back to zero, which the checks of shownCount() against 0
        // rely on.
        MessageBox::reset();
    }

    // Runs after each data row, also after a failed one, so a leftover file can't take precedence
    // over the Redis field in the next test. Most tests create no file; the false result of
    // remove() is then ignored.
    void cleanup() { QFile::remove(localPath()); }

    // Takes the connection out of use before the fixture, and with it m_redis, is destroyed.
    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    void loadsFromRedis_data()
    {
        // Null and empty differ here: a null string makes the test skip the store, so the field
        // doesn't exist, whereas an empty string would be stored as a field with empty text.
        QTest::addColumn<QString>("stored");  // null: no field
        QTest::addColumn<int>("rows");        // -1: no template

        QTest::newRow("object") << QStringLiteral(R"({"children":[{"name":"a"},{"name":"b"}]})") << 2;
        // Valid JSON isn't enough. The root has to be an object, so an array or a plain string is
        // treated like text that can't be parsed, and the loader returns null.
        QTest::newRow("array") << QStringLiteral("[1,2]") << -1;
        QTest::newRow("json string") << QStringLiteral("\"text\"") << -1;
        QTest::newRow("not json") << QStringLiteral("children: none") << -1;
        QTest::newRow("missing field") << QString() << -1;
    }

    void loadsFromRedis()
    {
        QFETCH(QString, stored);
        QFETCH(int, rows);
        if (!stored.isNull())
            storeTemplate(QStringLiteral("ExtenTemplate"), stored);
        // With a second field the hash exists even in the "missing field" row. That row therefore
        // tests an absent field in an existing hash, and the other rows show that the loader picks
        // the field by name.
        storeTemplate(QStringLiteral("OtherTemplate"), QStringLiteral(R"({"children":[{"name":"x"}]})"));

        // The loader takes the name by reference and replaces it with the full path, so a variable
        // is needed here. As the comparison below shows, the path is filled in even when no
        // template is found.
        QString name = QStringLiteral("ExtenTemplate.json");
        qz_json_value *root = loadAttributeTemplate(name);
        // The guard also covers the early return for rows below zero, where root is null, and any
        // failed check, since QCOMPARE and QVERIFY leave the function at once.
        const auto freeRoot = qScopeGuard([root] { qz_json_value_free(root); });
        QCOMPARE(name, QCoreApplication::applicationDirPath() + QStringLiteral("/ExtenTemplate.json"));
        if (rows < 0) {
            QVERIFY(!root);
            return;
        }
        QCOMPARE(qz_json_value_get_type(root), QZ_JSON_OBJECT);
        QCOMPARE(descriptorChildNodeCount(root), rows);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // The base name starts after the last separator, slash or backslash, on every platform, and
    // ends before the last dot that follows it. "/opt/a\LineTemplate.json" is cut at the
    // backslash, "Qc.Template.json" loses just ".json", and the dot in "/opt/v1.2/Gateway" is
    // ignored because a separator comes after it.
    void baseName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("base");
        QTest::newRow("plain") << "ExtenTemplate.json" << "ExtenTemplate";
        QTest::newRow("unix directory") << "/opt/orvane/SipTemplate.json" << "SipTemplate";
        QTest::newRow("windows directory") << "C:\\orvane\\AcdTemplate.json" << "AcdTemplate";
        QTest::newRow("mixed, backslash last") << "/opt/a\\LineTemplate.json" << "LineTemplate";
        QTest::newRow("two dots") << "/opt/Qc.Template.json" << "Qc.Template";
        QTest::newRow("no extension") << "/opt/CtiTemplate" << "CtiTemplate";
        QTest::newRow("dot in directory only") << "/opt/v1.2/Gateway" << "Gateway";
    }

    void baseName()
    {
        QFETCH(QString, path);
        QFETCH(QString, base);
        QCOMPARE(attributeTemplateBaseName(path), base);
    }

    void localFileTakesPrecedenceAndIsRewritten()
    {
        // File and Redis field get different node names, so the name shown in row 0 tells which
        // source was used. Closing the file before the model loads makes sure its text has reached
        // the disk.
        QFile file(localPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"children":[{"name":"fromFile","editable":true}]})");
        file.close();
        storeTemplate(m_localName, QStringLiteral(R"({"children":[{"name":"fromRedis"}]})"));

        AttributeTemplateModel model(1);
        model.setTemplate(m_localName + ".json");
        QCOMPARE(QFileInfo(model.templateName()).absoluteFilePath(), localPath());
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("fromFile"));

        // One edit with autoWrite 1 has to update both places: the file the template came from and
        // the Redis field, which until now held a different document.
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("From the file")));
        // The new member goes to the end of the descriptor and the others keep their order. File
        // and field are compared as exact text, so both must hold the same pretty-printed form.
        const QString expected = prettyJson(
            QStringLiteral(R"({"children":[{"name":"fromFile","editable":true,"display":"From the file"}]})"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
        file.close();
        QCOMPARE(storedTemplate(m_localName), expected);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void invalidLocalFileFallsBackToRedis()
    {
        QFile file(localPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // An unreadable file counts as no template and the search goes on to Redis. It still
        // remains a target for saving, which is why the broken text is replaced by the checks at
        // the end.
        file.write("{ this is not json");
        file.close();
        const QString stored = QStringLiteral(R"({"children":[{"name":"fromRedis"}]})");
        storeTemplate(m_localName, stored);

        AttributeTemplateModel model(1);
        model.setTemplate(m_localName + ".json");
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("fromRedis"));

        // The next save rewrites both the file and the field.
        QVERIFY(model.saveTemplate());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), prettyJson(stored));
        QCOMPARE(storedTemplate(m_localName), prettyJson(stored));
    }

    void absolutePathIsKept()
    {
        QFile file(localPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"children":[{"name":"direct"}]})");
        file.close();
        // The loader may change its argument, so the path is passed in a variable and compared
        // afterwards. An absolute path must come back unchanged, without the executable's
        // directory being put in front.
        QString name = localPath();
        qz_json_value *root = loadAttributeTemplate(name);
        const auto freeRoot = qScopeGuard([root] { qz_json_value_free(root); });
        QCOMPARE(name, localPath());
        QCOMPARE(descriptorChildNodeCount(root), 1);
    }

    void missingTemplateGivesAnEmptyModel()
    {
        // Without a template there is no document, but the model must still be usable by a view:
        // no rows, the full set of columns, and changes that are refused quietly with false and no
        // message box.
        AttributeTemplateModel model(1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTemplate(QStringLiteral("NoSuchTemplate.json"));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 18);
        QVERIFY(!model.insertNode(QModelIndex(), 0));
        QVERIFY(!model.saveTemplate());
        QCOMPARE(MessageBox::shownCount(), 0);
        // EXISTS answering 0 shows that the refused insert and save didn't create the hash either,
        // for example with an empty document.
        QCOMPARE(redisCall({"EXISTS", kTemplateKey}), QStringLiteral("0"));
    }

    void headers()
    {
        AttributeTemplateModel model(1);
        // The position in these two lists is the column number that the other tests use as a bare
        // number. The visible title and the JSON key often differ: column 6 is titled "edit" but
        // stored as "input_type", and column 4 is "help" in both. Moving a column means changing
        // the numbers in the flag and value tables too.
        const QStringList names{"name",   "display", "editable",  "type",     "help",       "value",
                                "edit",   "tristate", "min",      "max",      "mask",       "echomode",
                                "candidate", "selectonly", "selectindex", "filter", "separator", "column"};
        const QStringList keys{"name",          "display",        "editable",         "type",
                               "help",          "value",          "input_type",       "input_tristate",
                               "input_min",     "input_max",      "input_mask",       "input_echomode",
                               "input_candidate", "input_selectonly", "input_selectindex", "input_filter",
                               "input_separator", "input_column"};
        for (int column = 0; column < 18; ++column) {
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), names.at(column));
            QCOMPARE(QString::fromLatin1(AttributeTemplateModel::columnKey(column)), keys.at(column));
        }
        QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("ToolTips"));
        QCOMPARE(model.headerData(5, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("Default Values"));
        QVERIFY(!model.headerData(6, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
        // Valid columns run from 0 to 17, so 18 is the first one past the end and must give an
        // invalid value.
        QVERIFY(!model.headerData(18, Qt::Horizontal).isValid());
    }

    void flags_data()
    {
        QTest::addColumn<QString>("descriptor");
        // The list names the editable columns; flags() expects each column not in it to be locked.
        // For an object it is 0, 1, 3 and 4 whatever "editable" says. Other types have 0 to 5, and
        // "editable": true adds column 6 plus those that suit the input type, for example 8 and 9
        // for integer.
        QTest::addColumn<QList<int>>("editable");

        QTest::newRow("object") << R"({"type":"object"})" << QList<int>{0, 1, 3, 4};
        QTest::newRow("object in capitals, editable") << R"({"type":"OBJECT","editable":true})"
                                                      << QList<int>{0, 1, 3, 4};
        QTest::newRow("no editable member") << R"({"name":"a"})" << QList<int>{0, 1, 2, 3, 4, 5};
        // The array input type would open further columns, but not while "editable" is false, so
        // the set is the same as without the member.
        QTest::newRow("editable false") << R"({"editable":false,"input_type":"array"})"
                                        << QList<int>{0, 1, 2, 3, 4, 5};
        // With no input type the row is treated as a string, which opens 10, 11 and 12.
        QTest::newRow("editable string") << R"({"editable":true})" << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
        QTest::newRow("string with candidate text")
            << R"({"editable":true,"input_candidate":"a,b"})" << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13};
        // Column 13 opens for a string row when there is candidate text to choose from. Neither an
        // empty text nor a candidate array counts, as this row and the next show.
        QTest::newRow("string with empty candidate text")
            << R"({"editable":true,"input_candidate":""})" << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
        QTest::newRow("string with candidate array")
            << R"({"editable":true,"input_candidate":["a"]})" << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12};
        QTest::newRow("select-only string")
            << R"({"editable":true,"input_candidate":"a","input_selectonly":true})"
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 13};
        QTest::newRow("boolean") << R"({"editable":true,"type":"boolean","input_type":"boolean"})"
                                 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("integer") << R"({"editable":true,"type":"number","input_type":"integer"})"
                                 << QList<int>{0, 1, 2, 3, 4, 5, 6, 8, 9};
        QTest::newRow("double in capitals") << R"({"editable":true,"type":"number","input_type":"Double"})"
                                            << QList<int>{0, 1, 2, 3, 4, 5, 6, 8, 9};
        QTest::newRow("file") << R"({"editable":true,"input_type":"file"})" << QList<int>{0, 1, 2, 3, 4, 5, 6, 15};
        // Differs from the next row just in "type". With an array input, column 14 opens when
        // "type" is also "array" and select-only is set; here the missing type keeps it locked
        // although select-only is true.
        QTest::newRow("array of string type")
            << R"({"editable":true,"input_type":"array","input_selectonly":true})"
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 12, 15, 16, 17};
        QTest::newRow("select-only array type")
            << R"({"editable":true,"type":"array","input_type":"array","input_selectonly":true})"
            << QList<int>{0, 1, 2, 3, 4, 5, 6, 12, 14, 15, 16, 17};
        // An input type without settings of its own adds nothing beyond column 6.
        QTest::newRow("date") << R"({"editable":true,"input_type":"date"})" << QList<int>{0, 1, 2, 3, 4, 5, 6};
    }

    void flags()
    {
        QFETCH(QString, descriptor);
        QFETCH(QList<int>, editable);
        auto model = loaded(QStringLiteral(R"({"children":[%1]})").arg(descriptor));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Locked cells stay enabled and selectable, so that the user can still move through the
        // row. They show "." on grey in place of the stored value: in "object in capitals,
        // editable" column 2 shows "." although the member is true.
        for (int column = 0; column < 18; ++column) {
            const QModelIndex cell = model->index(0, column);
            const bool expected = editable.contains(column);
            QVERIFY2(model->flags(cell).testFlag(Qt::ItemIsEnabled), qPrintable(QString::number(column)));
            QVERIFY2(model->flags(cell).testFlag(Qt::ItemIsSelectable), qPrintable(QString::number(column)));
            QCOMPARE(model->flags(cell).testFlag(Qt::ItemIsEditable), expected);
            if (expected) {
                QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
                QVERIFY(cell.data(Qt::DisplayRole).toString() != QStringLiteral("."));
            } else {
                QCOMPARE(cell.data(Qt::DisplayRole).toString(), QStringLiteral("."));
                QCOMPARE(cell.data(Qt::EditRole).toString(), QStringLiteral("."));
                QCOMPARE(cell.data(Qt::BackgroundRole).value<QColor>(), QColor(192, 192, 192));
            }
        }
    }

    void cellValues_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("display");
        QTest::addColumn<QVariant>("edit");

        // 26 letters and 4 digits make 30 characters. A text of up to 24 is shown whole; from 25
        // on the display is the first 20 followed by "...". So 25 characters become 23 on screen,
        // while the edit role returns the full text, or else opening an editor would cut the
        // value.
        const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("30 characters shortened")
            << QStringLiteral(R"({"name":"%1"})").arg(thirty) << 0 << QVariant(thirty.left(20) + "...")
            << QVariant(thirty);
        QTest::newRow("24 characters shown whole")
            << QStringLiteral(R"({"name":"%1"})").arg(thirty.left(24)) << 0 << QVariant(thirty.left(24))
            << QVariant(thirty.left(24));
        QTest::newRow("25 characters shortened")
            << QStringLiteral(R"({"name":"%1"})").arg(thirty.left(25)) << 0 << QVariant(thirty.left(20) + "...")
            << QVariant(thirty.left(25));
        QTest::newRow("Chinese label") << R"({"display":"注册密码"})" << 1 << QVariant(QStringLiteral("注册密码"))
                                       << QVariant(QStringLiteral("注册密码"));
        // JSON numbers arrive as double, so 5 in the document is expected as 5.0 in both roles.
        QTest::newRow("number default") << R"({"value":5})" << 5 << QVariant(5.0) << QVariant(5.0);
        QTest::newRow("boolean member") << R"({"editable":false})" << 2 << QVariant(false) << QVariant(false);
        // A default that is an array has no text form in column 5 and gives an invalid value. The
        // candidate column is different: the last row joins ["x","y"] to "x,y".
        QTest::newRow("array default shows nothing") << R"({"value":[1,2]})" << 5 << QVariant() << QVariant();
        QTest::newRow("missing member") << R"({"name":"a"})" << 4 << QVariant() << QVariant();
        // Column 11 is open for an editable string row. Without "editable": true the cell would be
        // locked and show "." rather than the number.
        QTest::newRow("echo mode number") << R"({"editable":true,"input_echomode":2})" << 11 << QVariant(2.0)
                                          << QVariant(2.0);
        QTest::newRow("candidate array joined")
            << R"({"type":"string","editable":true,"input_candidate":["x","y"]})" << 12
            << QVariant(QStringLiteral("x,y")) << QVariant(QStringLiteral("x,y"));
    }

    void cellValues()
    {
        QFETCH(QString, descriptor);
        QFETCH(int, column);
        QFETCH(QVariant, display);
        QFETCH(QVariant, edit);
        auto model = loaded(QStringLiteral(R"({"children":[%1]})").arg(descriptor));
        const QModelIndex cell = model->index(0, column);
        QCOMPARE(cell.data(Qt::DisplayRole), display);
        QCOMPARE(cell.data(Qt::EditRole), edit);
    }

    void setData_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");  // compact document after the change; empty: refused

        // Left open on purpose: each row appends its new member and the closing "}]}". The
        // expected text thereby also states that a new member is added after the existing ones.
        const QString head = QStringLiteral(R"({"children":[{"name":"a","editable":true,"input_type":"integer",)"
                                            R"("input_min":1)");
        // Column 7 isn't editable for an integer row according to flags(), yet setData() accepts
        // it. Keeping users out of locked cells is left to the view, which looks at the flags.
        QTest::newRow("boolean") << 7 << QVariant(true) << head + R"(,"input_tristate":true}]})";
        QTest::newRow("int") << 9 << QVariant(5) << head + R"(,"input_max":5}]})";
        QTest::newRow("unsigned") << 9 << QVariant(7u) << head + R"(,"input_max":7}]})";
        // 2 to the power of 40 is 1099511627776. It doesn't fit in 32 bits, so a conversion
        // through int would show up here, as would printing the number with an exponent.
        QTest::newRow("64-bit") << 9 << QVariant(qlonglong(1) << 40) << head + R"(,"input_max":1099511627776}]})";
        QTest::newRow("double") << 9 << QVariant(2.5) << head + R"(,"input_max":2.5}]})";
        // Blanks are removed at both ends and kept inside. The byte array in the next row is
        // trimmed in the same way.
        QTest::newRow("text trimmed") << 1 << QVariant(QStringLiteral("  分机 8001  "))
                                      << head + R"(,"display":"分机 8001"}]})";
        QTest::newRow("byte array") << 4 << QVariant(QByteArray(" help ")) << head + R"(,"help":"help"}]})";
        QTest::newRow("date") << 5 << QVariant(QDate(2024, 5, 6)) << head + R"(,"value":"2024-05-06"}]})";
        QTest::newRow("date and time") << 5 << QVariant(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)))
                                       << head + R"(,"value":"2024-05-06T07:08:09.000"}]})";
        // The type of the incoming value decides the JSON type. Text that looks like a number is
        // still written as a string, even though this row has an integer input.
        QTest::newRow("number typed as text") << 5 << QVariant(QStringLiteral("10")) << head + R"(,"value":"10"}]})";
        // An invalid value deletes the member rather than writing null: "input_min" is gone from
        // the expected document, so it can't use the common head.
        QTest::newRow("invalid removes") << 8 << QVariant()
                                         << R"({"children":[{"name":"a","editable":true,"input_type":"integer"}]})";
        QTest::newRow("string list refused") << 1 << QVariant(QStringList{"a"}) << QString();
        QTest::newRow("time refused") << 5 << QVariant(QTime(1, 2, 3)) << QString();
        // JSON has no notation for NaN or infinity, so these must be refused before they reach the
        // document.
        QTest::newRow("not a number refused") << 9 << QVariant(std::nan("")) << QString();
        QTest::newRow("infinity refused") << 9 << QVariant(HUGE_VAL) << QString();
    }

    void setData()
    {
        QFETCH(int, column);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        const QString original =
            QStringLiteral(R"({"children":[{"name":"a","editable":true,"input_type":"integer","input_min":1}]})");
        auto model = loaded(original);
        // Created after the load, so that it records just what the edit below emits.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);

        const bool ok = model->setData(model->index(0, column), value);
        // A refusal must leave no trace: one warning, no write to Redis, the stored text as it
        // was, and no dataChanged signal that would make views reload the cell.
        if (expected.isEmpty()) {
            QVERIFY(!ok);
            QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to write JSON"));
            QCOMPARE(MessageBox::lastTitle(), QString());
            QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
            QCOMPARE(calls("hset"), 0);
            QCOMPARE(compactJson(storedTemplate("T")), compactJson(original));
            QCOMPARE(changed.count(), 0);
            return;
        }
        QVERIFY(ok);
        QCOMPARE(MessageBox::shownCount(), 0);
        // One accepted edit makes one write and one signal. A second HSET would mean that the
        // document is saved twice for the same change.
        QCOMPARE(calls("hset"), 1);
        QCOMPARE(storedTemplate("T"), prettyJson(expected));
        QCOMPARE(changed.count(), 1);
    }

    void setDataOnlyInEditRole()
    {
        auto model = loaded(QStringLiteral(R"({"children":[{"name":"a"}]})"));
        // Writing in the display role is refused with no effect on the document. The cell stays
        // without a value and nothing is sent to Redis.
        QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("A"), Qt::DisplayRole));
        QCOMPARE(calls("hset"), 0);
        QVERIFY(!model->index(0, 1).data().isValid());
    }

    void setDataWithoutAutoWrite()
    {
        // With autoWrite 0 an edit changes the document in memory and returns true; the server
        // sees it when saveTemplate() is called. Saving explicitly works regardless of the
        // setting.
        auto model = loaded(QStringLiteral(R"({"children":[{"name":"a"}]})"), 0);
        QVERIFY(model->setData(model->index(0, 1), QStringLiteral("A")));
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("A"));
        QCOMPARE(calls("hset"), 0);
        QVERIFY(model->saveTemplate());
        QCOMPARE(compactJson(storedTemplate("T")), QStringLiteral(R"({"children":[{"name":"a","display":"A"}]})"));
    }

    void unchangedCellsAreNotWritten_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");

        QTest::newRow("same text") << R"({"name":"a","display":"A"})" << 1 << QVariant(QStringLiteral("A"));
        // Editors hand back text even for a cell that wasn't touched. The comparison is therefore
        // made with what the cell shows: 5 and "5" count as equal, and the number isn't turned
        // into a string just because an editor was opened and closed.
        QTest::newRow("number shown as its text") << R"({"name":"a","value":5})" << 5 << QVariant(QStringLiteral("5"));
        QTest::newRow("same boolean") << R"({"name":"a","editable":false})" << 2 << QVariant(false);
        // The cell shows nothing for an array, so the editor returns an empty text. Taking that as
        // a change would wipe ["x","y"] from the document.
        QTest::newRow("empty editor over an array default") << R"({"name":"a","value":["x","y"]})" << 5
                                                            << QVariant(QString());
        // Here the editor returns the joined "x,y". Writing it would replace the array by one
        // string, so it has to count as unchanged.
        QTest::newRow("candidate array left as shown")
            << R"({"name":"a","type":"string","editable":true,"input_candidate":["x","y"]})" << 12
            << QVariant(QStringLiteral("x,y"));
    }

    void unchangedCellsAreNotWritten()
    {
        QFETCH(QString, descriptor);
        QFETCH(int, column);
        QFETCH(QVariant, value);
        const QString text = QStringLiteral(R"({"children":[%1]})").arg(descriptor);
        auto model = loaded(text);
        // An unchanged value is a success, not a refusal: the result is true although neither the
        // stored text nor the HSET count moves.
        QVERIFY(model->setData(model->index(0, column), value));
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(compactJson(storedTemplate("T")), compactJson(text));
    }

    void columnDescriptors_data()
    {
        QTest::addColumn<QString>("inputType");  // of the row; empty: absent
        // The editor for the minimum and maximum columns follows the row's own input type, without
        // regard to case. Integer and double are kept, and any other listed type, or none, falls
        // back to a string editor.
        QTest::addColumn<QString>("boundInput");

        QTest::newRow("integer") << "integer" << "integer";
        QTest::newRow("double") << "double" << "double";
        QTest::newRow("capitals") << "INTEGER" << "integer";
        QTest::newRow("string") << "string" << "string";
        QTest::newRow("date") << "date" << "string";
        QTest::newRow("absent") << QString() << "string";
    }

    void columnDescriptors()
    {
        QFETCH(QString, inputType);
        QFETCH(QString, boundInput);
        const QString row = inputType.isEmpty() ? QStringLiteral(R"({"name":"a"})")
                                                : QStringLiteral(R"({"name":"a","input_type":"%1"})").arg(inputType);
        auto model = loaded(QStringLiteral(R"({"children":[%1]})").arg(row));

        // The descriptor tells the delegate how to edit this cell. It is available although the
        // rows here have no "editable" member and their cells 8 and 9 are locked. The pointer is
        // used without being freed, so it remains the property of its provider.
        for (int column : {8, 9}) {
            auto *descriptor = static_cast<qz_json_object *>(
                model->index(0, column).data(AttributeTemplateModel::DescriptorRole).value<void *>());
            QVERIFY(descriptor);
            QCOMPARE(descriptorText(descriptor, "input_type"), boundInput);
            // The bounds are stored as numbers even where the editor is a plain string editor, as
            // for a date row.
            QCOMPARE(descriptorText(descriptor, "type"), QStringLiteral("number"));
            QVERIFY(descriptorIsTrue(descriptor, "restor"));
        }
        // A null pointer stands for a column without a descriptor of its own.
        for (int column : {0, 1, 4, 10, 15, 16, 17})
            QVERIFY(!model->index(0, column).data(AttributeTemplateModel::DescriptorRole).value<void *>());

        auto *echo = static_cast<qz_json_object *>(
            model->index(0, 11).data(AttributeTemplateModel::DescriptorRole).value<void *>());
        qz_json_array *modes = qz_json_object_get_array(echo, "input_candidate");
        QCOMPARE(qz_json_array_get_count(modes), size_t(4));
        // The blank at the end belongs to the expected text, so an editor that compares or trims
        // these entries has to take it into account.
        QCOMPARE(QString::fromUtf8(qz_json_array_get_string(modes, 3)), QStringLiteral("PasswordEchoOnEdit "));
        // The candidates are names but the stored value is a number, so the choice has to be
        // mapped to a number on its way into the document; cellValues reads such a cell back as
        // 2.0.
        QCOMPARE(descriptorText(echo, "type"), QStringLiteral("number"));
        QVERIFY(descriptorIsTrue(echo, "input_selectonly"));

        auto *candidate = static_cast<qz_json_object *>(
            model->index(0, 12).data(AttributeTemplateModel::DescriptorRole).value<void *>());
        QCOMPARE(descriptorText(candidate, "input_type"), QStringLiteral("array"));
        QCOMPARE(descriptorText(candidate, "type"), QStringLiteral("string"));

        auto *edit = static_cast<qz_json_object *>(
            model->index(0, 6).data(AttributeTemplateModel::DescriptorRole).value<void *>());
        // Ten choices, as many as there are input types in the list in demoTemplates. A new input
        // type has to be added in both places.
        QCOMPARE(qz_json_array_get_count(qz_json_object_get_array(edit, "input_candidate")), size_t(10));
    }

    void insertBrotherAtTheTop()
    {
        auto model = loaded(QStringLiteral(R"({"children":[{"name":"a"}]})"));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // An invalid parent stands for the top level, so the new node becomes a sibling of "a" and
        // takes row 0.
        QVERIFY(model->insertNode(QModelIndex(), 0));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("new"));
        // Written out in full rather than through prettyJson(), so this is the check that pins the
        // format itself: four blanks per level, one member per line, no newline at the end. It
        // also fixes what a new node contains.
        QCOMPARE(storedTemplate("T"), QStringLiteral("{\n"
                                                     "    \"children\": [\n"
                                                     "        {\n"
                                                     "            \"name\": \"new\",\n"
                                                     "            \"restor\": true\n"
                                                     "        },\n"
                                                     "        {\n"
                                                     "            \"name\": \"a\"\n"
                                                     "        }\n"
                                                     "    ]\n"
                                                     "}"));
        QCOMPARE(calls("hset"), 1);
    }

    void insertChild_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("expected");

        // A group may lack the "children" member. It is then created after the existing members
        // together with the first child.
        QTest::newRow("creates children") << R"({"name":"g","type":"object"})" << 0
                                          << R"({"name":"g","type":"object","children":[{"name":"new","restor":true}]})";
        QTest::newRow("type in capitals") << R"({"name":"g","type":"Object","children":[]})" << 0
                                          << R"({"name":"g","type":"Object","children":[{"name":"new","restor":true}]})";
        // A row outside the valid range is moved to the nearest end instead of being refused: with
        // one child, 99 becomes 1 and -3 becomes 0.
        QTest::newRow("row clamped to the end")
            << R"({"name":"g","type":"object","children":[{"name":"x"}]})" << 99
            << R"({"name":"g","type":"object","children":[{"name":"x"},{"name":"new","restor":true}]})";
        QTest::newRow("negative row clamped to the start")
            << R"({"name":"g","type":"object","children":[{"name":"x"}]})" << -3
            << R"({"name":"g","type":"object","children":[{"name":"new","restor":true},{"name":"x"}]})";
    }

    void insertChild()
    {
        QFETCH(QString, group);
        QFETCH(int, row);
        QFETCH(QString, expected);
        auto model = loaded(QStringLiteral(R"({"children":[%1]})").arg(group));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The parent is given in column 3 on purpose, as a view passes whatever cell is current.
        // The insert has to work for the whole row, while the row count below is asked for column
        // 0, the one that carries children.
        const QModelIndex parent = model->index(0, 3);
        QVERIFY(model->insertNode(parent, row));
        QCOMPARE(compactJson(storedTemplate("T")), QStringLiteral(R"({"children":[%1]})").arg(expected));
        QVERIFY(model->rowCount(model->index(0, 0)) >= 1);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void insertChildUnderNonObjectIsRefused_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::newRow("string") << R"({"name":"a","type":"string"})";
        QTest::newRow("no type") << R"({"name":"a"})";
        // A bare number in "children" still makes a row, so code that takes the descriptor object
        // from an index must be ready to get none. The insert is refused with the same message as
        // for a string.
        QTest::newRow("not a descriptor object") << R"(7)";
    }

    void insertChildUnderNonObjectIsRefused()
    {
        QFETCH(QString, descriptor);
        const QString text = QStringLiteral(R"({"children":[%1]})").arg(descriptor);
        auto model = loaded(text);
        QVERIFY(!model->insertNode(model->index(0, 0), 0));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Only object can add child nodes"));
        QCOMPARE(MessageBox::lastTitle(), QString());
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        // The refused insert mustn't leave an empty or filled "children" member behind; the stored
        // text is compared for the same reason.
        QCOMPARE(model->rowCount(model->index(0, 0)), 0);
        QCOMPARE(calls("hset"), 0);
        QCOMPARE(compactJson(storedTemplate("T")), compactJson(text));
    }

    void removeNodeTakesTheSubtree()
    {
        auto model = loaded(QString::fromLatin1(kNestedTemplate));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Removing gateway takes realm, nested and proxy with it and costs one write, not one per
        // node. "remark" moves up from row 2 to row 1.
        model->removeNode(indexByPath(model.get(), QStringLiteral("gateway")));
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(pathOf(model->index(1, 0)), QStringLiteral("remark"));
        QCOMPARE(compactJson(storedTemplate("T")),
                 QStringLiteral(R"({"children":[{"name":"sip","type":"object","children":[)"
                                R"({"name":"port","type":"number"},{"name":"host"}]},{"name":"remark"}]})"));
        // The index is looked up again, because plain indexes from before a structural change are
        // no longer valid. With this second removal the total is two writes.
        model->removeNode(indexByPath(model.get(), QStringLiteral("sip/host")));
        QCOMPARE(model->rowCount(model->index(0, 0)), 1);
        QCOMPARE(calls("hset"), 2);
    }

    void moveNode_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("moved");
        // Nodes move within their own parent and by one place. At the first or last place the move
        // is refused: "sip/host" doesn't slide over into gateway, and an only child can't move at
        // all.
        QTest::addColumn<QString>("order");  // names of the moved node's siblings afterwards

        QTest::newRow("first up") << "sip" << true << false << "sip,gateway,remark";
        QTest::newRow("last down") << "remark" << false << false << "sip,gateway,remark";
        QTest::newRow("middle up") << "gateway" << true << true << "gateway,sip,remark";
        QTest::newRow("middle down") << "gateway" << false << true << "sip,remark,gateway";
        QTest::newRow("first down") << "sip" << false << true << "gateway,sip,remark";
        QTest::newRow("child down") << "sip/port" << false << true << "host,port";
        QTest::newRow("last child down") << "sip/host" << false << false << "port,host";
        QTest::newRow("only child up") << "gateway/nested/proxy" << true << false << "proxy";
    }

    void moveNode()
    {
        QFETCH(QString, path);
        QFETCH(bool, up);
        QFETCH(bool, moved);
        QFETCH(QString, order);
        auto model = loaded(QString::fromLatin1(kNestedTemplate));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // A persistent index is needed because the node's row changes during the test. Afterwards
        // it serves both to reach the siblings through its parent and to check that the model
        // updated persistent indexes correctly.
        QPersistentModelIndex node = indexByPath(model.get(), path);
        QVERIFY(node.isValid());
        const QString before = storedTemplate("T");

        QCOMPARE(up ? model->moveNodeUp(node) : model->moveNodeDown(node), moved);
        QStringList names;
        for (int row = 0; row < model->rowCount(node.parent()); ++row)
            names << model->index(row, 0, node.parent()).data().toString();
        QCOMPARE(names.join(','), order);
        QCOMPARE(pathOf(node), path);  // the persistent index follows the node

        // A refused move must not write, not even the same text again, hence the comparison with
        // the text read before the move.
        QCOMPARE(calls("hset"), moved ? 1 : 0);
        if (!moved)
            QCOMPARE(storedTemplate("T"), before);
        // Compares Redis with the model's own document, so a move that changed just the rows
        // shown, or just the stored text, would be noticed. The serialized buffer is copied before
        // it is released.
        QCOMPARE(compactJson(storedTemplate("T")), [&] {
            char *text = qz_json_serialize_to_string(model->templateRoot());
            const QString result = QString::fromUtf8(text);
            qz_json_free_serialized_string(text);
            return result;
        }());
    }

    void failedRedisWrites_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong key type")
            << false << "Failed to write redis cause:WRONGTYPE Operation against a key holding the wrong kind of value";
        // The connection's own error text follows.
        QTest::newRow("server down") << true << "Failed to write redis cause:";
    }

    void failedRedisWrites()
    {
        QFETCH(bool, serverDown);
        QFETCH(QString, message);
        auto model = loaded(QStringLiteral(R"({"children":[{"name":"a"}]})"));
        if (serverDown) {
            m_redis.stop();
        } else {
            // A plain string under the key makes the next HSET fail with WRONGTYPE while the
            // connection itself stays good, in contrast to the stopped server in the other row.
            redisCall({"DEL", kTemplateKey});
            redisCall({"SET", kTemplateKey, "plain"});
        }
        // There is no local file here, so Redis is the one place to save to and its failure makes
        // the edit return false.
        QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("A")));
        QVERIFY2(MessageBox::lastText().startsWith(message), qPrintable(MessageBox::lastText()));
        QVERIFY(!MessageBox::lastText().contains(QLatin1String("script")));
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
        // The document keeps the change.
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("A"));
        // The insert reports success because the node is in the document, even though the write
        // behind it fails again. That differs from setData(), which returns the result of the
        // save.
        QVERIFY(model->insertNode(QModelIndex(), 1));
        QCOMPARE(model->rowCount(), 2);
        QVERIFY(!model->saveTemplate());
    }

    void failedRedisWriteStillWritesTheFile()
    {
        QFile file(localPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"children":[{"name":"a"}]})");
        file.close();
        AttributeTemplateModel model(1);
        model.setTemplate(m_localName + ".json");
        // Stopped after the load, so that just the save meets the missing server.
        m_redis.stop();

        // With a local file the result follows the file: the edit returns true because the file
        // was written, although the Redis error is still shown to the user.
        QVERIFY(model.setData(model.index(0, 1), QStringLiteral("A")));
        QVERIFY2(MessageBox::lastText().startsWith(QLatin1String("Failed to write redis cause:")),
                 qPrintable(MessageBox::lastText()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(compactJson(QString::fromUtf8(file.readAll())),
                 QStringLiteral(R"({"children":[{"name":"a","display":"A"}]})"));
    }

    void unwritableLocalFileIsReported()
    {
        QFile file(localPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"children":[{"name":"a"}]})");
        file.close();
        AttributeTemplateModel model(1);
        model.setTemplate(m_localName + ".json");
        // A file size limit below the document's size makes the write fail,
        // whatever rights the test runs with.
        struct rlimit original;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &original), 0);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. With the signal
        // ignored the write fails with an error instead, and the model can report it.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = original;
        // Just the soft limit is lowered; the hard limit stays, so the guard can raise the soft
        // one again without special rights. Eight bytes are fewer than the document needs.
        small.rlim_cur = 8;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Also runs when a check fails, since the limit would otherwise hold for all later tests
        // in this process. The limit is lifted first, while the signal is still ignored.
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &original);
            signal(SIGXFSZ, previousHandler);
        });

        // The counterpart to the test before: here Redis accepts the change but the file doesn't,
        // and the result is false.
        QVERIFY(!model.setData(model.index(0, 1), QStringLiteral("A")));
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Failed to write file ") + model.templateName());
        // Redis got the change all the same.
        QCOMPARE(compactJson(storedTemplate(m_localName)), QStringLiteral(R"({"children":[{"name":"a","display":"A"}]})"));
    }

    void modelContractThroughChanges()
    {
        auto model = loaded(QString::fromLatin1(kNestedTemplate));
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Taken before any change and used last as the parent of the insert below. After that,
        // nodes are looked up by path again, because this plain index may no longer be valid.
        const QModelIndex nested = indexByPath(model.get(), QStringLiteral("gateway/nested"));
        QCOMPARE(model->parent(nested), indexByPath(model.get(), QStringLiteral("gateway")));
        QCOMPARE(model->parent(indexByPath(model.get(), QStringLiteral("gateway/nested/proxy"))), nested);
        QVERIFY(!model->parent(indexByPath(model.get(), QStringLiteral("remark"))).isValid());
        QCOMPARE(model->rowCount(model->index(0, 1)), 0);  // only column 0 has children

        // The four kinds of change run one after another on one model with the tester attached, so
        // wrong begin or end notifications in one of them show up in the following steps. "new" is
        // inserted above proxy and then moved below it.
        QVERIFY(model->insertNode(nested, 0));
        QVERIFY(model->moveNodeDown(indexByPath(model.get(), QStringLiteral("gateway/nested/new"))));
        model->removeNode(indexByPath(model.get(), QStringLiteral("sip/port")));
        QVERIFY(model->setData(indexByPath(model.get(), QStringLiteral("sip")).siblingAtColumn(1), "SIP"));
        // Loading the same template again reads what the automatic saves stored. The inserted node
        // has to come back, and the number of top-level rows is still 3.
        model->setTemplate(QStringLiteral("T.json"));
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(pathOf(indexByPath(model.get(), QStringLiteral("gateway/nested/new"))),
                 QStringLiteral("gateway/nested/new"));
        // Switching to a template that doesn't exist must clear the rows of the previous one.
        model->setTemplate(QStringLiteral("Missing.json"));
        QCOMPARE(model->rowCount(), 0);
    }

    void treeSearch_data()
    {
        // The search starts behind the current node and goes depth first: children, next sibling,
        // then the parent's next sibling. After the last row it continues from the top.
        QTest::addColumn<QString>("current");  // empty: none
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");    // empty: nothing found

        QTest::newRow("from nothing") << "" << "realm" << "gateway/realm";
        QTest::newRow("not case sensitive") << "" << "HOST" << "sip/host";
        QTest::newRow("part of a name") << "" << "ox" << "gateway/nested/proxy";
        QTest::newRow("first child first") << "sip" << "o" << "sip/port";
        QTest::newRow("next sibling") << "sip/port" << "o" << "sip/host";
        // From sip/host the next node in order is gateway, which contains an "a", so the group
        // itself is found before its children are looked at.
        QTest::newRow("parent's next sibling") << "sip/host" << "a" << "gateway";
        QTest::newRow("wraps to the top") << "sip/host" << "port" << "sip/port";
        QTest::newRow("wraps from the last row") << "remark" << "sip" << "sip";
        // "re" also fits gateway/realm, but that lies above proxy. The search first goes on
        // downwards and meets remark, so it doesn't wrap.
        QTest::newRow("below before above") << "gateway/nested/proxy" << "re" << "remark";
        // The starting node is examined too, but last, so a single match can be found again from
        // its own position.
        QTest::newRow("finds itself after a full round") << "remark" << "remark" << "remark";
        QTest::newRow("no match") << "gateway/realm" << "xyz" << "";
        QTest::newRow("no match without current") << "" << "xyz" << "";
    }

    void treeSearch()
    {
        QFETCH(QString, current);
        QFETCH(QString, text);
        QFETCH(QString, found);
        auto model = loaded(QString::fromLatin1(kNestedTemplate));
        QTreeView view;
        view.setModel(model.get());
        // The current cell is put in column 2, where indexes have no children. The search has to
        // go back to column 0 of the row before it descends.
        if (!current.isEmpty())
            view.setCurrentIndex(indexByPath(model.get(), current).siblingAtColumn(2));

        const QModelIndex result = findTreeNode(&view, text);
        // Without a match the selection must stay where it was, or stay empty if there was none;
        // with a match the search itself moves the current index.
        if (found.isEmpty()) {
            QVERIFY(!result.isValid());
            QCOMPARE(pathOf(view.currentIndex()), current);
        } else {
            QCOMPARE(pathOf(result), found);
            QCOMPARE(pathOf(view.currentIndex()), found);
        }
    }

    void treeSearchOnAnEmptyModel()
    {
        // No template is set, so the model has no rows at all. The search has to end at once
        // instead of going round from the top.
        AttributeTemplateModel model(1);
        QTreeView view;
        view.setModel(&model);
        QVERIFY(!findTreeNode(&view, QStringLiteral("a")).isValid());
        QVERIFY(!view.currentIndex().isValid());
    }

    void demoTemplates_data()
    {
        QTest::addColumn<QString>("path");
        // The source directory comes from the environment. If it isn't set, the paths start at
        // "/tools" and the first check in the test fails with the path in its message.
        const QDir dir(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo/templates"));
        // Listed by name rather than read from the directory, so a deleted or renamed template
        // fails in its own row instead of dropping out unnoticed.
        const QStringList names{"ExtenTemplate.json",     "GatewayTemplate.json",      "SipTemplate.json",
                                "LineTemplate.json",      "LineGroupTemplate.json",    "AcdTemplate.json",
                                "QueueDialerTemplate.json", "ScheduleDialerTemplate.json", "QcTemplate.json",
                                "CtiTemplate.json"};
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void demoTemplates()
    {
        QFETCH(QString, path);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        // Saving is on, but the test changes nothing, so the demo files in the source tree aren't
        // rewritten. Anyone adding an edit here has to work on a copy.
        AttributeTemplateModel model(1);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTemplate(path);
        QVERIFY(model.rowCount() > 0);

        // Every descriptor is an object with a name, a label and a known type
        // and input type; groups hold children.
        const QSet<QString> types{"boolean", "number", "string", "object", "array"};
        const QSet<QString> inputs{"string", "integer", "double", "boolean", "file",
                                   "array",  "datetime", "date", "time",   "wday"};
        // A queue for a breadth-first walk, started with the invalid index that stands for the top
        // level. Each node found is appended, so its children are visited later and no recursion
        // is needed.
        QList<QModelIndex> pending{QModelIndex()};
        int rows = 0;
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeFirst();
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex index = model.index(row, 0, parent);
                // An index carries a pointer to its JSON value, which remains valid as long as the
                // model keeps this document.
                auto *d = qz_json_value_get_object(static_cast<qz_json_value *>(index.internalPointer()));
                QVERIFY(d);
                const QString name = descriptorText(d, "name");
                // A dot inside a name is ruled out as well as an empty name.
                QVERIFY2(!name.isEmpty() && !name.contains('.'), qPrintable(name));
                QVERIFY2(!descriptorText(d, "display").isEmpty(), qPrintable(name));
                QVERIFY2(types.contains(descriptorText(d, "type")), qPrintable(name));
                QVERIFY2(inputs.contains(descriptorInputType(d)), qPrintable(name));
                if (descriptorType(d) == QLatin1String("object"))
                    QVERIFY2(descriptorHasChildren(d), qPrintable(name));
                // The values are dropped. The point is to run each cell and role of real templates
                // through data(), with the tester attached, so that an unusual descriptor can't
                // upset it.
                for (int column = 0; column < 18; ++column) {
                    const QModelIndex cell = index.siblingAtColumn(column);
                    const QList<int> roles{Qt::DisplayRole, Qt::EditRole, Qt::BackgroundRole, Qt::ToolTipRole,
                                           AttributeTemplateModel::DescriptorRole};
                    for (int role : roles)
                        cell.data(role);
                }
                pending.append(index);
                ++rows;
            }
        }
        QVERIFY(rows >= model.rowCount());
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void demoTemplatesCoverEveryInput()
    {
        const QDir dir(qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo/templates"));
        // Collected over the whole directory, not per file: the templates together must cover the
        // input types and features, while a single one may use few of them.
        QSet<QString> seen;
        bool tristate = false, password = false, columns = false, redisReference = false, apiReference = false;
        for (const QString &file : dir.entryList({"*.json"}, QDir::Files)) {
            // With autoWrite 0 this walk can't save into the source tree.
            AttributeTemplateModel model(0);
            model.setTemplate(dir.filePath(file));
            QList<QModelIndex> pending{QModelIndex()};
            while (!pending.isEmpty()) {
                const QModelIndex parent = pending.takeFirst();
                for (int row = 0; row < model.rowCount(parent); ++row) {
                    const QModelIndex index = model.index(row, 0, parent);
                    auto *d = qz_json_value_get_object(static_cast<qz_json_value *>(index.internalPointer()));
                    seen.insert(descriptorInputType(d));
                    tristate = tristate || descriptorIsTrue(d, "input_tristate");
                    // Echo mode 2 is the password mode of QLineEdit, the same number that
                    // cellValues uses.
                    password = password || qz_json_object_get_number(d, "input_echomode") == 2;
                    columns = columns || !descriptorText(d, "input_column").isEmpty();
                    redisReference = redisReference || descriptorText(d, "input_candidate").startsWith("redis_hash_keys.");
                    apiReference = apiReference || descriptorText(d, "input_candidate").startsWith("api:");
                    pending.append(index);
                }
            }
        }
        // Sets are compared for equality, so the test fails both when an input type is used
        // nowhere and when a template has one that isn't in this list. An empty or missing
        // directory fails here too.
        QCOMPARE(seen, (QSet<QString>{"string", "integer", "double", "boolean", "file", "array", "datetime", "date",
                                      "time", "wday"}));
        QVERIFY(tristate);
        QVERIFY(password);
        QVERIFY(columns);
        QVERIFY(redisReference);
        QVERIFY(apiReference);
    }
};

// The class is declared in a source file, so the moc output has to be included below it; without
// that line the meta-object code for Q_OBJECT would be missing at link time.
ORVANE_TEST_MAIN(TestAttributeTemplateModel)
#include "tst_AttributeTemplateModel.moc"
