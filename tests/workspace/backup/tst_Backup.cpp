// The import/export page against a real redis-server: the backup file's
// shape, export failures, hostile backup files, the clean-first import, a
// full round trip of the demo data into an empty server, and the phone
// attribution import.
#include "Backup.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QToolButton>
#include <QTreeView>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <hiredis.h>

namespace {

using Hash = QMap<QByteArray, QByteArray>;
using Tables = QMap<QByteArray, Hash>;

const QString kConfirm =
    QStringLiteral("An existing configuration will be replaced or deleted. Are you sure you want to continue?");

QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportShape();
    void exportNothingChecked();
    void exportFailures_data();
    void exportFailures();
    void selectAllChecksEveryBox();
    void importRefused_data();
    void importRefused();
    void importHostileTables_data();
    void importHostileTables();
    void importCleanFirstKeepsSharedTemplates();
    void roundTripDemoData();
    void attribution_data();
    void attribution();
    void attributionManyBatches();
    void attributionErrorRepliesCount();
    void attributionServerDown();
    void demoSamples();
    void dialplanExport_data();
    void dialplanExport();
    void dialplanImport_data();
    void dialplanImport();

private:
    void open(const QString &domain = QStringLiteral("dom"));
    void check(const QStringList &boxes);
    QString writeFile(const QString &name, const QByteArray &text);
    QByteArray readFile(const QString &path);
    void hset(const QByteArray &key, const QByteArray &field, const QByteArray &value);
    Hash hgetall(const QByteArray &key);
    QList<QByteArray> keys();
    Tables snapshot();
    QString exportTo(const QString &name);
    void importFrom(const QString &path, QMessageBox::StandardButton answer = QMessageBox::Yes);

    RedisServer m_server;
    redisContext *m_raw = nullptr;
    QScopedPointer<OrvaneWidget> m_window;
    QTemporaryDir m_dir;
};

void TestBackup::initTestCase()
{
    REDIS_START(m_server);
    QVERIFY(m_dir.isValid());
}

void TestBackup::init()
{
    if (!m_server.isRunning())
        REDIS_START(m_server);
    m_server.cli({QStringLiteral("FLUSHALL")});
    qz_redis_set_default(qz_redis_create("127.0.0.1", m_server.port(), "", 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    m_raw = redisConnect("127.0.0.1", m_server.port());
    QVERIFY(m_raw && !m_raw->err);
    MessageBox::reset();
    FileDialog::reset();
    InputDialog::reset();
    hset("cti_host", "H", R"({"Cti-Domain":"dom","Domain":"h.example"})");
}

void TestBackup::cleanup()
{
    m_window.reset();
    if (m_raw)
        redisFree(m_raw);
    m_raw = nullptr;
    qz_redis_set_default(nullptr);
}

void TestBackup::open(const QString &domain)
{
    m_window.reset(new OrvaneWidget);
    auto *hosts = m_window->findChild<QComboBox *>(QStringLiteral("comboBox_Host"));
    QVERIFY(hosts);
    for (int i = 0; i < hosts->count(); ++i) {
        hosts->setCurrentIndex(i);
        if (OrvaneApplication::instance()->ctiDomain() == domain)
            return;
    }
    QFAIL(qPrintable(QStringLiteral("no host of domain ") + domain));
}

void TestBackup::check(const QStringList &boxes)
{
    for (const QString &name : boxes) {
        auto *box = m_window->findChild<QCheckBox *>(name);
        QVERIFY2(box, qPrintable(name));
        box->setChecked(true);
    }
}

QString TestBackup::writeFile(const QString &name, const QByteArray &text)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    return path;
}

QByteArray TestBackup::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestBackup::hset(const QByteArray &key, const QByteArray &field, const QByteArray &value)
{
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "HSET %b %b %b", key.constData(), size_t(key.size()),
                                                         field.constData(), size_t(field.size()), value.constData(),
                                                         size_t(value.size())));
    QVERIFY(reply && reply->type == REDIS_REPLY_INTEGER);
    freeReplyObject(reply);
}

Hash TestBackup::hgetall(const QByteArray &key)
{
    Hash hash;
    auto *reply =
        static_cast<redisReply *>(redisCommand(m_raw, "HGETALL %b", key.constData(), size_t(key.size())));
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i + 1 < reply->elements; i += 2)
            hash.insert(QByteArray(reply->element[i]->str, int(reply->element[i]->len)),
                        QByteArray(reply->element[i + 1]->str, int(reply->element[i + 1]->len)));
    }
    if (reply)
        freeReplyObject(reply);
    return hash;
}

QList<QByteArray> TestBackup::keys()
{
    QList<QByteArray> names;
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "KEYS *"));
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        for (size_t i = 0; i < reply->elements; ++i)
            names.append(QByteArray(reply->element[i]->str, int(reply->element[i]->len)));
    }
    if (reply)
        freeReplyObject(reply);
    std::sort(names.begin(), names.end());
    return names;
}

// Every hash of the backed-up tables, byte for byte.
Tables TestBackup::snapshot()
{
    Tables tables;
    for (const QByteArray &key : keys()) {
        const int at = key.indexOf('@');
        const QByteArray table = key.left(at);
        bool known = false;
        for (const Backup::Group &group : Backup::groups()) {
            for (const Backup::Table &t : group.tables)
                known = known || table == t.name || key == t.name;
        }
        if (known)
            tables.insert(key, hgetall(key));
    }
    return tables;
}

QString TestBackup::exportTo(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    FileDialog::setNextFileName(path);
    m_window->exportConfig();
    return path;
}

void TestBackup::importFrom(const QString &path, QMessageBox::StandardButton answer)
{
    FileDialog::setNextFileName(path);
    MessageBox::setNextAnswer(answer);
    m_window->importConfig();
}

void TestBackup::exportShape()
{
    hset("cti_exten@dom", "b", R"({"name":"b","url":"sip/b"})");
    hset("cti_exten@dom", "a", "not json");
    hset("cti_exten@dom", "B", "{}");
    hset("cti_exten@other", "x", "{}");
    hset("cti_audiofile_data@dom", "prompt.wav", allBytes());
    hset("cti_audiofile_info@dom", "prompt.wav", R"({"size":256})");
    open();
    check({"checkBox_io_user", "checkBox_io_audiofile"});
    const QString path = exportTo("shape.json");
    QCOMPARE(MessageBox::shownCount(), 0);
    const QByteArray text = readFile(path);

    // Indented, "/" unescaped, stored JSON kept as text.
    QVERIFY(text.startsWith("{\n    \"version\": 2,\n"));
    QVERIFY2(text.contains(R"("b": "{\"name\":\"b\",\"url\":\"sip/b\"}")"), text.constData());

    qz_json_value *document = qz_json_parse_string(text.constData());
    QVERIFY(document);
    qz_json_object *root = qz_json_value_get_object(document);
    QStringList members;
    for (size_t i = 0; i < qz_json_object_get_count(root); ++i)
        members << QString::fromUtf8(qz_json_object_get_name(root, i));
    // Backup order: audio before extensions, whatever the order of the boxes.
    QCOMPARE(members, QStringList({"version", "cti_audiofile_info", "cti_audiofile_data", "cti_exten"}));
    qz_json_object *exten = qz_json_object_get_object(root, "cti_exten");
    QStringList fields;
    for (size_t i = 0; i < qz_json_object_get_count(exten); ++i)
        fields << QString::fromUtf8(qz_json_object_get_name(exten, i));
    QCOMPARE(fields, QStringList({"B", "a", "b"}));
    QCOMPARE(QByteArray(qz_json_object_dotget_string(root, "cti_audiofile_data.prompt")), QByteArray());
    const char *audio = qz_json_object_get_string(qz_json_object_get_object(root, "cti_audiofile_data"), "prompt.wav");
    QCOMPARE(QByteArray(audio), allBytes().toBase64());
    qz_json_value_free(document);
}

void TestBackup::exportNothingChecked()
{
    hset("cti_exten@dom", "a", "{}");
    open();
    const QString path = exportTo("empty.json");
    QCOMPARE(readFile(path), QByteArray("{\n    \"version\": 2\n}"));
}

void TestBackup::exportFailures_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("wrongKey");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("extensions") << "checkBox_io_user" << QByteArray("cti_exten@dom")
                                << "export cti_exten failed" << QStringList({"version"});
    QTest::newRow("shared templates") << "checkBox_io_queuedialer" << QByteArray("cti_queue_dialer_task@template")
                                      << "export  cti_queue_dialer_task@template failed"
                                      << QStringList({"version", "cti_queue_dialer_task"});
    QTest::newRow("second table of a group") << "checkBox_io_line" << QByteArray("cti_line_group@dom")
                                             << "export cti_line_group failed"
                                             << QStringList({"version", "cti_line"});
}

void TestBackup::exportFailures()
{
    QFETCH(QString, box);
    QFETCH(QByteArray, wrongKey);
    QFETCH(QString, warning);
    QFETCH(QStringList, members);

    // A key of the wrong type makes HGETALL answer with an error.
    m_server.cli({QStringLiteral("SET"), QString::fromUtf8(wrongKey), QStringLiteral("x")});
    open();
    check({box});
    const QString path = exportTo("failed.json");
    QCOMPARE(MessageBox::shownTexts(), QStringList({warning}));
    qz_json_value *document = qz_json_parse_string(readFile(path).constData());
    QVERIFY(document);
    qz_json_object *root = qz_json_value_get_object(document);
    QStringList names;
    for (size_t i = 0; i < qz_json_object_get_count(root); ++i)
        names << QString::fromUtf8(qz_json_object_get_name(root, i));
    qz_json_value_free(document);
    QCOMPARE(names, members);
}

void TestBackup::selectAllChecksEveryBox()
{
    open();
    const QList<QCheckBox *> boxes =
        m_window->findChildren<QCheckBox *>(QRegularExpression(QStringLiteral("^checkBox_io_")));
    QCOMPARE(boxes.size(), 13);
    for (QCheckBox *box : boxes)
        QVERIFY(!box->isChecked());
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    for (QCheckBox *box : boxes)
        QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    for (QCheckBox *box : boxes)
        QVERIFY(box->isChecked());
}

void TestBackup::importRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("texts");

    const QByteArray good = R"({"version":2,"cti_exten":{"new":"{}"}})";
    QTest::newRow("declined") << good << int(QMessageBox::No) << QStringList({kConfirm});
    QTest::newRow("not json") << QByteArray("{\"version\":2,") << int(QMessageBox::Yes)
                              << QStringList({kConfirm, "load json file failed"});
    QTest::newRow("empty file") << QByteArray() << int(QMessageBox::Yes)
                                << QStringList({kConfirm, "load json file failed"});
    QTest::newRow("version as text") << QByteArray(R"({"version":"2","cti_exten":{"new":"{}"}})")
                                     << int(QMessageBox::Yes) << QStringList({kConfirm, "Version mismatch"});
    QTest::newRow("version missing") << QByteArray(R"({"cti_exten":{"new":"{}"}})") << int(QMessageBox::Yes)
                                     << QStringList({kConfirm, "Version mismatch"});
    QTest::newRow("version 3") << QByteArray(R"({"version":3,"cti_exten":{"new":"{}"}})") << int(QMessageBox::Yes)
                               << QStringList({kConfirm, "Version mismatch"});
    QTest::newRow("version as 64-bit integer") << QByteArray(R"({"version":L2,"cti_exten":{"new":"{}"}})")
                                               << int(QMessageBox::Yes) << QStringList({kConfirm, "Version mismatch"});
    QTest::newRow("array document") << QByteArray("[2]") << int(QMessageBox::Yes)
                                    << QStringList({kConfirm, "Version mismatch"});
}

void TestBackup::importRefused()
{
    QFETCH(QByteArray, file);
    QFETCH(int, answer);
    QFETCH(QStringList, texts);

    hset("cti_exten@dom", "old", "{\"keep\":1}");
    open();
    check({"checkBox_io_user"});
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_io_import_before_clean"))->setChecked(true);
    importFrom(writeFile("refused.json", file), QMessageBox::StandardButton(answer));
    QCOMPARE(MessageBox::shownTexts(), texts);
    // Nothing is deleted before the file is accepted.
    QCOMPARE(hgetall("cti_exten@dom"), Hash({{"old", "{\"keep\":1}"}}));
}

void TestBackup::importHostileTables_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("cleanFirst");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Hash>("expected");

    const Hash old = {{"old", "1"}};
    QTest::newRow("table is an array") << QByteArray(R"({"version":2,"cti_exten":["a","b"]})") << false
                                       << QByteArray("cti_exten@dom") << old;
    QTest::newRow("table is a number") << QByteArray(R"({"version":2,"cti_exten":5})") << false
                                       << QByteArray("cti_exten@dom") << old;
    QTest::newRow("table is a string") << QByteArray(R"({"version":2,"cti_exten":"x"})") << false
                                       << QByteArray("cti_exten@dom") << old;
    QTest::newRow("table missing, clean first") << QByteArray(R"({"version":2})") << true
                                                << QByteArray("cti_exten@dom") << Hash();
    QTest::newRow("members of other types skipped")
        << QByteArray(R"({"version":2,"cti_exten":{"o":{"a":1},"n":5,"s":"{}","z":null,"t":true}})") << false
        << QByteArray("cti_exten@dom") << Hash({{"old", "1"}, {"s", "{}"}});
    QTest::newRow("member overwrites") << QByteArray(R"({"version":2,"cti_exten":{"old":"2"}})") << false
                                       << QByteArray("cti_exten@dom") << Hash({{"old", "2"}});
    QTest::newRow("name with a dot") << QByteArray(R"({"version":2,"cti_exten":{"a.b":"{}"}})") << true
                                     << QByteArray("cti_exten@dom") << Hash({{"a.b", "{}"}});
    QTest::newRow("audio: invalid Base64 not written")
        << QByteArray(R"({"version":2,"cti_audiofile_data":{"bad":"ab$d","good":"AP8=","empty":""}})") << false
        << QByteArray("cti_audiofile_data@dom")
        << Hash({{"old", "1"}, {"good", QByteArray("\x00\xff", 2)}, {"empty", QByteArray()}});
}

void TestBackup::importHostileTables()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, cleanFirst);
    QFETCH(QByteArray, key);
    QFETCH(Hash, expected);

    hset(key, "old", "1");
    open();
    check({"checkBox_io_user", "checkBox_io_audiofile"});
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_io_import_before_clean"))->setChecked(cleanFirst);
    importFrom(writeFile("hostile.json", file));
    QCOMPARE(MessageBox::shownTexts(), QStringList({kConfirm}));
    QCOMPARE(hgetall(key), expected);
    QCOMPARE(m_server.cli({QStringLiteral("TYPE"), QString::fromUtf8(key)}),
             expected.isEmpty() ? QStringLiteral("none") : QStringLiteral("hash"));
}

void TestBackup::importCleanFirstKeepsSharedTemplates()
{
    hset("cti_queue_dialer_task@dom", "stale", "1");
    hset("cti_queue_dialer_task@template", "kept", "1");
    hset("cti_exten@dom", "unchecked", "1");
    open();
    check({"checkBox_io_queuedialer"});
    m_window->findChild<QRadioButton *>(QStringLiteral("radioButton_io_import_before_clean"))->setChecked(true);
    importFrom(writeFile("queue.json", R"({"version":2,
        "cti_queue_dialer_task@template":{"shared":"t"},
        "cti_queue_dialer_task":{"task":"{}"},
        "cti_exten":{"ignored":"{}"}})"));
    QCOMPARE(hgetall("cti_queue_dialer_task@dom"), Hash({{"task", "{}"}}));
    QCOMPARE(hgetall("cti_queue_dialer_task@template"), Hash({{"kept", "1"}, {"shared", "t"}}));
    QCOMPARE(hgetall("cti_exten@dom"), Hash({{"unchecked", "1"}}));
}

void TestBackup::roundTripDemoData()
{
    m_server.cli({QStringLiteral("FLUSHALL")});
    QProcess seed;
    seed.start(qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed"),
               {QStringLiteral("--port"), QString::number(m_server.port()),
                qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo")});
    QVERIFY(seed.waitForFinished(60000));
    QCOMPARE(seed.exitCode(), 0);

    QStringList domains;
    for (const QByteArray &key : keys()) {
        if (key.startsWith("cti_exten@"))
            domains << QString::fromUtf8(key.mid(int(qstrlen("cti_exten@"))));
    }
    QVERIFY(domains.size() >= 2);
    // Binary prompt data in every domain, whatever the demo holds.
    for (const QString &domain : domains)
        hset("cti_audiofile_data@" + domain.toUtf8(), "binary.pcm", allBytes() + QByteArray(3, '\0'));
    const Tables before = snapshot();

    QStringList files;
    for (const QString &domain : domains) {
        open(domain);
        m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
        files << exportTo(domain + QStringLiteral(".json"));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    m_window.reset();
    m_server.cli({QStringLiteral("FLUSHALL")});
    hset("cti_host", "H1", QByteArray(R"({"Cti-Domain":")") + domains.at(0).toUtf8() + R"("})");
    hset("cti_host", "H2", QByteArray(R"({"Cti-Domain":")") + domains.at(1).toUtf8() + R"("})");
    for (int i = 0; i < domains.size() && i < 2; ++i) {
        open(domains.at(i));
        m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
        importFrom(files.at(i));
        QCOMPARE(MessageBox::shownTexts().last(), kConfirm);
    }
    Tables after = snapshot();
    Tables expected;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const bool restored = it.key() == "cti_queue_dialer_task@template"
                              || it.key().endsWith("@" + domains.at(0).toUtf8())
                              || it.key().endsWith("@" + domains.at(1).toUtf8());
        if (restored)
            expected.insert(it.key(), it.value());
    }
    QCOMPARE(after.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Hash &stored = after.value(it.key());
        QCOMPARE(stored.keys(), it.value().keys());
        for (auto field = it.value().cbegin(); field != it.value().cend(); ++field)
            QVERIFY2(stored.value(field.key()) == field.value(), (it.key() + " " + field.key()).constData());
    }
}

void TestBackup::attribution_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Hash>("stored");

    QTest::newRow("plain") << QByteArray("1380013\t北京 移动\n1390021\tShanghai\n")
                           << Hash({{"1380013", "北京 移动"}, {"1390021", "Shanghai"}});
    QTest::newRow("blanks and CR LF trimmed") << QByteArray("  1500\tGuangzhou Unicom  \r\n\t\n")
                                              << Hash({{"1500", "Guangzhou Unicom"}});
    QTest::newRow("three parts skipped") << QByteArray("1\ta\tb\n2\tb\n") << Hash({{"2", "b"}});
    QTest::newRow("empty part skipped") << QByteArray("\tx\n3\t\t\ny\t \n4\tz") << Hash({{"4", "z"}});
    QTest::newRow("no tab skipped") << QByteArray("1380013 Beijing\n\n\n5\tv\n") << Hash({{"5", "v"}});
    QTest::newRow("no line end at the end") << QByteArray("6\tw") << Hash({{"6", "w"}});
    QTest::newRow("empty file") << QByteArray() << Hash();
    QTest::newRow("zero byte ends a part") << QByteArray("7\tab\0cd\n", 9) << Hash({{"7", "ab"}});
    const QByteArray longPlace(200000, 'x');
    QTest::newRow("line longer than a read") << QByteArray("8\t" + longPlace + "\n9\ty\n")
                                             << Hash({{"8", longPlace}, {"9", "y"}});
}

void TestBackup::attribution()
{
    QFETCH(QByteArray, file);
    QFETCH(Hash, stored);

    open();
    FileDialog::setNextFileName(writeFile("attribution.txt", file));
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_import_phone_attribution"))->click();
    QCOMPARE(MessageBox::shownTexts(),
             QStringList({QStringLiteral("paragraph:%1 succeed:%1").arg(stored.size())}));
    QCOMPARE(hgetall("cti_phoneattribution"), stored);
}

void TestBackup::attributionManyBatches()
{
    QByteArray file;
    Hash stored;
    for (int i = 0; i < 10000; ++i) {
        const QByteArray prefix = QByteArray::number(1300000 + i);
        file += prefix + "\tregion " + QByteArray::number(i % 97) + "\n";
        stored.insert(prefix, "region " + QByteArray::number(i % 97));
        if (i % 1000 == 0)
            file += "malformed line " + QByteArray::number(i) + "\n";
    }
    open();
    FileDialog::setNextFileName(writeFile("many.txt", file));
    m_window->importPhoneAttribution();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("paragraph:10000 succeed:10000"));
    QCOMPARE(hgetall("cti_phoneattribution"), stored);
}

void TestBackup::attributionErrorRepliesCount()
{
    m_server.cli({QStringLiteral("SET"), QStringLiteral("cti_phoneattribution"), QStringLiteral("string")});
    open();
    FileDialog::setNextFileName(writeFile("errors.txt", "1\ta\n2\tb\n3\tc\n"));
    m_window->importPhoneAttribution();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("paragraph:3 succeed:3"));
}

void TestBackup::attributionServerDown()
{
    open();
    m_server.kill();
    FileDialog::setNextFileName(writeFile("down.txt", "1\ta\n2\tb\n"));
    m_window->importPhoneAttribution();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("paragraph:2 succeed:0"));
}

// The shipped samples: the backup imports into an empty server as the demo
// data of its host, and the attribution file's well-formed lines all land.
void TestBackup::demoSamples()
{
    const QString samples = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo/samples/");
    m_server.cli({QStringLiteral("FLUSHALL")});
    QProcess seed;
    seed.start(qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed"),
               {QStringLiteral("--port"), QString::number(m_server.port()),
                qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo")});
    QVERIFY(seed.waitForFinished(60000));
    QCOMPARE(seed.exitCode(), 0);
    const QByteArray domain = "branch.demo.example";
    const Tables demo = snapshot();

    m_server.cli({QStringLiteral("FLUSHALL")});
    hset("cti_host", "H", R"({"Cti-Domain":"branch.demo.example"})");
    open(QString::fromUtf8(domain));
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    importFrom(samples + QStringLiteral("backup-branch.demo.example.json"));
    const Tables imported = snapshot();
    QVERIFY(!imported.isEmpty());
    for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
        if (it.key() == "cti_host")
            continue;
        QVERIFY2(it.key().endsWith("@" + domain) || it.key() == "cti_queue_dialer_task@template", it.key().constData());
        QVERIFY2(demo.value(it.key()) == it.value(), it.key().constData());
    }
    for (auto it = demo.cbegin(); it != demo.cend(); ++it) {
        if (it.key().endsWith("@" + domain) && !it.key().startsWith("cti_audiofile"))
            QVERIFY2(imported.contains(it.key()), it.key().constData());
    }

    QFile attribution(samples + QStringLiteral("phone_attribution.txt"));
    QVERIFY(attribution.open(QIODevice::ReadOnly));
    int wellFormed = 0;
    for (const QByteArray &line : attribution.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        wellFormed += parts.size() == 2 && !parts.at(0).isEmpty() && !parts.at(1).isEmpty();
    }
    QVERIFY(wellFormed > 3000);
    MessageBox::reset();
    FileDialog::setNextFileName(attribution.fileName());
    m_window->importPhoneAttribution();
    QCOMPARE(MessageBox::lastText(), QStringLiteral("paragraph:%1 succeed:%1").arg(wellFormed));
    QCOMPARE(m_server.cli({QStringLiteral("HLEN"), QStringLiteral("cti_phoneattribution")}).toInt(), wellFormed);
}

void TestBackup::dialplanExport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("file");

    QTest::newRow("stored") << "inbound" << true << QStringList()
                            << QByteArray("{\n    \"version\": 2,\n    \"cti_dialplan_extension\": {\n"
                                          "        \"inbound\": \"{\\\"condition\\\":[]}\"\n    }\n}");
    QTest::newRow("not stored") << "ghost" << true << QStringList({"export cti_dialplan_extension failed"})
                                << QByteArray();
    QTest::newRow("no name") << "" << false << QStringList({"请先选择要导出的拨号方案"}) << QByteArray();
    QTest::newRow("no file chosen") << "inbound" << false << QStringList() << QByteArray();
}

void TestBackup::dialplanExport()
{
    QFETCH(QString, name);
    QFETCH(bool, chooseFile);
    QFETCH(QStringList, texts);
    QFETCH(QByteArray, file);

    hset("cti_dialplan_extension@dom", "inbound", R"({"condition":[]})");
    open();
    m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Dialplan_Extension_Name"))->setText(name);
    const QString path = m_dir.filePath(QStringLiteral("dialplan-export.json"));
    QFile::remove(path);
    if (chooseFile)
        FileDialog::setNextFileName(path);
    m_window->findChild<QToolButton *>(QStringLiteral("toolButton_Export_Dialplan"))->click();
    QCOMPARE(MessageBox::shownTexts(), texts);
    QCOMPARE(QFile::exists(path), !file.isEmpty());
    QCOMPARE(readFile(path), file);
}

void TestBackup::dialplanImport_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<Hash>("stored");

    const Hash old = {{"old", "{}"}};
    const QByteArray two = R"({"version":2,"cti_dialplan_extension":{"z.last":"{\"a\":1}","a":"{\"b\":2}","n":5}})";
    QTest::newRow("name with a dot") << two << "z.last" << QStringList({"z.last", "a", "n"}) << QStringList()
                                     << Hash({{"old", "{}"}, {"z.last", R"({"a":1})"}});
    QTest::newRow("overwrites") << QByteArray(R"({"version":2,"cti_dialplan_extension":{"old":"[1]"}})") << "old"
                                << QStringList({"old"}) << QStringList() << Hash({{"old", "[1]"}});
    QTest::newRow("not a string") << two << "n" << QStringList({"z.last", "a", "n"}) << QStringList() << old;
    QTest::newRow("cancelled") << two << QString() << QStringList({"z.last", "a", "n"}) << QStringList() << old;
    QTest::newRow("not json") << QByteArray("{") << "a" << QStringList() << QStringList({"读取文件失败"}) << old;
    QTest::newRow("version text") << QByteArray(R"({"version":"2","cti_dialplan_extension":{"a":"{}"}})") << "a"
                                  << QStringList() << QStringList({"版本不匹配"}) << old;
    QTest::newRow("no extensions") << QByteArray(R"({"version":2,"cti_exten":{"a":"{}"}})") << "a" << QStringList()
                                   << QStringList({"格式不正确"}) << old;
    QTest::newRow("extensions not an object") << QByteArray(R"({"version":2,"cti_dialplan_extension":["a"]})") << "a"
                                              << QStringList() << QStringList({"格式不正确"}) << old;
}

void TestBackup::dialplanImport()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, choice);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, texts);
    QFETCH(Hash, stored);

    hset("cti_dialplan_extension@dom", "old", "{}");
    open();
    FileDialog::setNextFileName(writeFile("dialplan-import.json", file));
    InputDialog::setNextText(choice, !choice.isEmpty());
    m_window->findChild<QToolButton *>(QStringLiteral("toolButton_Import_Dialplan"))->click();
    QCOMPARE(MessageBox::shownTexts(), texts);
    QCOMPARE(InputDialog::lastItems(), offered);
    if (!offered.isEmpty())
        QCOMPARE(InputDialog::lastLabel(), QStringLiteral("请选择要导入的名字："));
    QCOMPARE(hgetall("cti_dialplan_extension@dom"), stored);
    const bool imported = texts.isEmpty() && !choice.isEmpty() && stored.contains(choice.toUtf8())
                          && stored.value(choice.toUtf8()) != "{}";
    if (imported) {
        // The imported extension is listed and shown.
        QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Dialplan_Extension_Name"))->text(), choice);
        auto *list = m_window->findChild<QListView *>(QStringLiteral("listView_Dialplan_Extension_Name"));
        QVERIFY(list->currentIndex().isValid());
        QCOMPARE(list->currentIndex().data().toString(), choice);
    }
}

ORVANE_TEST_MAIN(TestBackup)
#include "tst_Backup.moc"
