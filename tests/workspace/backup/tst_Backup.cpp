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
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QLabel>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <hiredis.h>

#include <atomic>
#include <clocale>
#include <cstring>
#include <functional>

#include <signal.h>

namespace {

using Hash = QMap<QByteArray, QByteArray>;
using Tables = QMap<QByteArray, Hash>;

// Text of the question an import asks first. The tests compare it literally, as the first message
// box shown.
const QString kConfirm =
    QStringLiteral("An existing configuration will be replaced or deleted. Are you sure you want to continue?");

// Every byte value once, from 0 to 255 in order. As a name or value it covers zero bytes, control
// characters, quotes and invalid UTF-8 in one go.
QByteArray allBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

// Tests of the import/export page, run through the real main window. A test writes hashes with
// hset() over its own connection, then calls open(), which builds the window and selects the host.
// It ticks boxes, presets the answers of the file and message dialogs, runs the export or import,
// and compares the server's content byte for byte. Data and dialog answers have to be in place
// before the step that uses them.
class TestBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportShape();
    void exportNothingChecked();
    void exportAsAclUser();
    void exportFailures_data();
    void exportFailures();
    void selectAllChecksEveryBox();
    void importRefused_data();
    void importRefused();
    void importHostileTables_data();
    void importHostileTables();
    void importCleanFirstKeepsSharedTemplates();
    void importServerFaults_data();
    void importServerFaults();
    void importCancelled();
    void exportCancelled();
    void roundTripAwkwardData();
    void exportOrderUnderLocale();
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
    QString ioStatus();
    QList<QByteArray> importKeys();

    RedisServer m_server;
    // A second connection beside the default one, so that seeding and checking do not run through
    // the code under test.
    redisContext *m_raw = nullptr;
    // Built by open() and replaced by each further call; cleanup() destroys it.
    QScopedPointer<OrvaneWidget> m_window;
    // Holds the backup files of the whole run. Names may recur, because writeFile() truncates and
    // exportTo() removes an older file first.
    QTemporaryDir m_dir;
};

void TestBackup::initTestCase()
{
    REDIS_START(m_server);
    QVERIFY(m_dir.isValid());
}

void TestBackup::init()
{
    // attributionServerDown() kills the server, so it may have to be started again here.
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
    // The host list needs an entry to select, and "dom" is the domain open() looks for by default.
    // A test that flushes the server has to write a host again before it opens a window.
    hset("cti_host", "H", R"({"Cti-Domain":"dom","Domain":"h.example"})");
}

void TestBackup::cleanup()
{
    // The window goes first, while the default connection it was built with is still set.
    m_window.reset();
    if (m_raw)
        redisFree(m_raw);
    m_raw = nullptr;
    qz_redis_set_default(nullptr);
}

// Builds a new window on what the server holds now and selects the host whose domain is wanted.
// Hosts are tried one after the other, since selecting one is what changes the application's
// domain. If none fits, the failure is recorded, but only this helper returns.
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

// A file that cannot be opened reads as empty; dialplanExport() relies on that for the rows that
// expect no file.
QByteArray TestBackup::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// %b takes a pointer and a length, so names and values may hold zero bytes. The casts to size_t
// are needed because variadic arguments are not converted to the type hiredis reads. Overwriting a
// field is answered with integer 0, which passes as well.
void TestBackup::hset(const QByteArray &key, const QByteArray &field, const QByteArray &value)
{
    auto *reply = static_cast<redisReply *>(redisCommand(m_raw, "HSET %b %b %b", key.constData(), size_t(key.size()),
                                                         field.constData(), size_t(field.size()), value.constData(),
                                                         size_t(value.size())));
    QVERIFY(reply && reply->type == REDIS_REPLY_INTEGER);
    freeReplyObject(reply);
}

// Returns an empty hash for a missing key and also for a key of another type, so a test that must
// tell these apart asks for the TYPE too.
Hash TestBackup::hgetall(const QByteArray &key)
{
    Hash hash;
    auto *reply =
        static_cast<redisReply *>(redisCommand(m_raw, "HGETALL %b", key.constData(), size_t(key.size())));
    if (reply && reply->type == REDIS_REPLY_ARRAY) {
        // The reply lists field and value in turn, hence steps of two; the bound makes sure a
        // value follows the name.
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
    // KEYS promises no order. Sorting by bytes makes lists comparable and gives the demo domains a
    // fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

// Every hash of the backed-up tables, byte for byte.
Tables TestBackup::snapshot()
{
    Tables tables;
    for (const QByteArray &key : keys()) {
        const int at = key.indexOf('@');
        // The part before "@" is the table name: "cti_exten@dom" gives "cti_exten".
        const QByteArray table = key.left(at);
        bool known = false;
        for (const Backup::Group &group : Backup::groups()) {
            // The whole key is compared as well, because a table can be listed under its full key,
            // as the shared "cti_queue_dialer_task@template" is, and not per domain.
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
    // Without this, a file left by an earlier export could pass for the result of this one.
    QFile::remove(path);
    FileDialog::setNextFileName(path);
    m_window->exportConfig();
    return path;
}

// Presets the file and the answer to the replacement question, then runs the import. Further
// message boxes are recorded and can be read back afterwards.
void TestBackup::importFrom(const QString &path, QMessageBox::StandardButton answer)
{
    FileDialog::setNextFileName(path);
    // NoButton: nothing preset, the question gets its default answer.
    if (answer != QMessageBox::NoButton)
        MessageBox::setNextAnswer(answer);
    m_window->importConfig();
}

QString TestBackup::ioStatus()
{
    auto *label = m_window->findChild<QLabel *>(QStringLiteral("label_io_status"));
    // The marker text makes a missing label fail a comparison visibly, instead of passing for an
    // empty status.
    return label ? label->text() : QStringLiteral("<no status label>");
}

// Keys an import keeps a table in before it is swapped in.
QList<QByteArray> TestBackup::importKeys()
{
    // An empty result after an import means that no table was left half-way in its holding key.
    QList<QByteArray> found;
    for (const QByteArray &key : keys()) {
        if (key.startsWith(Backup::kImportKeyPrefix))
            found << key;
    }
    return found;
}

void TestBackup::exportShape()
{
    hset("cti_exten@dom", "b", R"({"name":"b","url":"sip/b"})");
    hset("cti_exten@dom", "a", "not json");
    hset("cti_exten@dom", "B", "{}");
    // Belongs to another domain, so "x" must not show up in the file.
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
    // A stored value is written as a JSON string with its quotes escaped, not as a nested object;
    // that also allows a value such as "not json".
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
    // "B" is byte 0x42 and "a" is 0x61, so the capital comes first.
    QCOMPARE(fields, QStringList({"B", "a", "b"}));
    // A dotted lookup for "prompt" must find nothing: the dot in "prompt.wav" belongs to the
    // member name and has not opened a nested object.
    QCOMPARE(QByteArray(qz_json_object_dotget_string(root, "cti_audiofile_data.prompt")), QByteArray());
    const char *audio = qz_json_object_get_string(qz_json_object_get_object(root, "cti_audiofile_data"), "prompt.wav");
    // Prompt data is written as Base64, since it may hold any byte. The text belongs to the
    // document, so it is compared before the document is freed.
    QCOMPARE(QByteArray(audio), allBytes().toBase64());
    qz_json_value_free(document);
}

void TestBackup::exportAsAclUser()
{
    // Only the ACL user may log in: the export's own connection must too.
    hset("cti_exten@dom", "a", "{}");
    QCOMPARE(m_server.cli({"ACL", "SETUSER", "exporter", "on", ">exp-pass", "~*", "&*", "+@all"}),
             QStringLiteral("OK"));
    // Connections already logged in keep working, among them the raw one; a new connection without
    // a login is refused from here on.
    QCOMPARE(m_server.cli({"ACL", "SETUSER", "default", "off"}), QStringLiteral("OK"));
    // Turns the default user on again however the test ends, because init() connects without a
    // login. The command has to log in as the new user, the only one left that can.
    auto enable = qScopeGuard([this] { m_server.cli({"--user", "exporter", "--pass", "exp-pass", "ACL", "SETUSER",
                                                     "default", "on"}); });
    // The braces set the members not assigned below to zero.
    qz_redis_login login {};
    login.host = "127.0.0.1";
    login.port = m_server.port();
    login.user = "exporter";
    login.password = "exp-pass";
    qz_redis_set_default(qz_redis_create_login(&login));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    open();
    check({"checkBox_io_user"});
    const QString path = exportTo("acl.json");
    QCOMPARE(MessageBox::shownTexts(), QStringList());
    QVERIFY2(readFile(path).contains(R"("a": "{}")"), readFile(path).constData());
}

// The stored table must not appear when its box is off: the file then holds just the version.
void TestBackup::exportNothingChecked()
{
    hset("cti_exten@dom", "a", "{}");
    open();
    const QString path = exportTo("empty.json");
    QCOMPARE(readFile(path), QByteArray("{\n    \"version\": 2\n}"));
}

// A row names the box, the key that is made unreadable, the exact warning and the members the file
// should still contain.
void TestBackup::exportFailures_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QByteArray>("wrongKey");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QStringList>("members");

    QTest::newRow("extensions") << "checkBox_io_user" << QByteArray("cti_exten@dom")
                                << "export cti_exten failed" << QStringList({"version"});
    // Only the shared table fails. The domain's own table follows as a member although nothing is
    // stored for it. The two blanks in the warning are part of the compared text.
    QTest::newRow("shared templates") << "checkBox_io_queuedialer" << QByteArray("cti_queue_dialer_task@template")
                                      << "export  cti_queue_dialer_task@template failed"
                                      << QStringList({"version", "cti_queue_dialer_task"});
    // The group's first table is still written when its second one fails.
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
    // One failed table gives one warning, and the export still writes the file with the rest.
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
    QList<QCheckBox *> boxes;
    for (const Backup::Group &group : Backup::groups())
        boxes << m_window->findChild<QCheckBox *>(QLatin1String(group.checkBox));
    // A group added to or removed from the backup changes this number.
    QCOMPARE(boxes.size(), 13);
    QVERIFY(!boxes.contains(nullptr));
    auto *cleanFirst = m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"));
    QVERIFY(cleanFirst);
    for (QCheckBox *box : boxes)
        QVERIFY(!box->isChecked());
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    for (QCheckBox *box : boxes)
        QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
    // A second click must leave every box on: the button sets them and does not toggle.
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    for (QCheckBox *box : boxes)
        QVERIFY(box->isChecked());
    // "先清除配置" is a check box of its own: select all leaves it, and it
    // turns off again.
    QVERIFY(!cleanFirst->isChecked());
    cleanFirst->click();
    QVERIFY(cleanFirst->isChecked());
    cleanFirst->click();
    QVERIFY(!cleanFirst->isChecked());
}

// A row has the file, the answer to the question and all message texts in order. A file that
// cannot be parsed gives "load json file failed"; one that parses but lacks the number 2 as its
// version gives "Version mismatch".
void TestBackup::importRefused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("texts");

    const QByteArray good = R"({"version":2,"cti_exten":{"new":"{}"}})";
    QTest::newRow("declined") << good << int(QMessageBox::No) << QStringList({kConfirm});
    // NoButton tells importFrom() to preset no answer, so the question falls back to its own
    // default.
    QTest::newRow("the question defaults to No") << good << int(QMessageBox::NoButton) << QStringList({kConfirm});
    QTest::newRow("text after the document") << QByteArray(R"({"version":2,"cti_exten":{"new":"{}"}} x)")
                                             << int(QMessageBox::Yes) << QStringList({kConfirm, "load json file failed"});
    // JSON does not allow an unescaped control character inside a string, so the file counts as
    // unreadable.
    QTest::newRow("raw line break in a string") << QByteArray("{\"version\":2,\"cti_exten\":{\"new\":\"a\nb\"}}")
                                                << int(QMessageBox::Yes)
                                                << QStringList({kConfirm, "load json file failed"});
    QTest::newRow("not json") << QByteArray("{\"version\":2,") << int(QMessageBox::Yes)
                              << QStringList({kConfirm, "load json file failed"});
    QTest::newRow("empty file") << QByteArray() << int(QMessageBox::Yes)
                                << QStringList({kConfirm, "load json file failed"});
    // The text "2" is not the number 2, and no conversion takes place.
    QTest::newRow("version as text") << QByteArray(R"({"version":"2","cti_exten":{"new":"{}"}})")
                                     << int(QMessageBox::Yes) << QStringList({kConfirm, "Version mismatch"});
    QTest::newRow("version missing") << QByteArray(R"({"cti_exten":{"new":"{}"}})") << int(QMessageBox::Yes)
                                     << QStringList({kConfirm, "Version mismatch"});
    QTest::newRow("version 3") << QByteArray(R"({"version":3,"cti_exten":{"new":"{}"}})") << int(QMessageBox::Yes)
                               << QStringList({kConfirm, "Version mismatch"});
    // L2 is not standard JSON, yet the expected refusal is about the version and not about
    // loading, so the parser accepts it and the version check does not.
    QTest::newRow("version as 64-bit integer") << QByteArray(R"({"version":L2,"cti_exten":{"new":"{}"}})")
                                               << int(QMessageBox::Yes) << QStringList({kConfirm, "Version mismatch"});
    // Valid JSON, but an array has no version member.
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
    // Cleaning first is switched on so that a deletion made too early would show as a missing
    // "old" field.
    m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"))->setChecked(true);
    importFrom(writeFile("refused.json", file), QMessageBox::StandardButton(answer));
    QCOMPARE(MessageBox::shownTexts(), texts);
    // Nothing is deleted before the file is accepted.
    QCOMPARE(hgetall("cti_exten@dom"), Hash({{"old", "{\"keep\":1}"}}));
}

// Each row starts from a table holding "old" = "1" under the given key. A merge keeps that field
// unless the file overwrites it, a clean-first import drops it, and a member that is not a table
// at all leaves everything as it was, even with clean first.
void TestBackup::importHostileTables_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("cleanFirst");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Hash>("expected");
    QTest::addColumn<QString>("warning");  // a line of the warning; empty: no warning

    const Hash old = {{"old", "1"}};
    const QString kept = QStringLiteral("cti_exten: not imported, the stored table is unchanged (not a table in the file)");
    QTest::newRow("table is an array") << QByteArray(R"({"version":2,"cti_exten":["a","b"]})") << false
                                       << QByteArray("cti_exten@dom") << old << kept;
    QTest::newRow("table is a number, clean first") << QByteArray(R"({"version":2,"cti_exten":5})") << true
                                                    << QByteArray("cti_exten@dom") << old << kept;
    QTest::newRow("table is a string") << QByteArray(R"({"version":2,"cti_exten":"x"})") << false
                                       << QByteArray("cti_exten@dom") << old << kept;
    // With clean first, a table the file does not mention ends up empty, the same as one the file
    // gives as {}. Neither counts as a fault, so no warning is expected.
    QTest::newRow("table missing, clean first") << QByteArray(R"({"version":2})") << true
                                                << QByteArray("cti_exten@dom") << Hash() << QString();
    QTest::newRow("empty table, clean first") << QByteArray(R"({"version":2,"cti_exten":{}})") << true
                                              << QByteArray("cti_exten@dom") << Hash() << QString();
    // Only "s" is text, so one of five members is written. The other four are reported by name in
    // the order of the file.
    QTest::newRow("members of other types skipped")
        << QByteArray(R"({"version":2,"cti_exten":{"o":{"a":1},"n":5,"s":"{}","z":null,"t":true}})") << false
        << QByteArray("cti_exten@dom") << Hash({{"old", "1"}, {"s", "{}"}})
        << QStringLiteral("cti_exten: 1 of 5 fields written; 4 members skipped (not text or not Base64): o, n, z, t");
    QTest::newRow("members of other types skipped, clean first")
        << QByteArray(R"({"version":2,"cti_exten":{"o":{"a":1},"s":"{}"}})") << true
        << QByteArray("cti_exten@dom") << Hash({{"s", "{}"}})
        << QStringLiteral("cti_exten: replaced, 1 fields; 1 members skipped (not text or not Base64): o");
    QTest::newRow("member overwrites") << QByteArray(R"({"version":2,"cti_exten":{"old":"2"}})") << false
                                       << QByteArray("cti_exten@dom") << Hash({{"old", "2"}}) << QString();
    // The dot stays part of the field name, and the table does not gain a nested level.
    QTest::newRow("name with a dot") << QByteArray(R"({"version":2,"cti_exten":{"a.b":"{}"}})") << true
                                     << QByteArray("cti_exten@dom") << Hash({{"a.b", "{}"}}) << QString();
    // "$" is not in the Base64 alphabet, so "bad" is skipped. "AP8=" decodes to the bytes 00 ff.
    // An empty string is valid and gives an empty value, so two of three are written.
    QTest::newRow("audio: invalid Base64 not written")
        << QByteArray(R"({"version":2,"cti_audiofile_data":{"bad":"ab$d","good":"AP8=","empty":""}})") << false
        << QByteArray("cti_audiofile_data@dom")
        << Hash({{"old", "1"}, {"good", QByteArray("\x00\xff", 2)}, {"empty", QByteArray()}})
        << QStringLiteral("cti_audiofile_data: 2 of 3 fields written; 1 members skipped (not text or not Base64): bad");
}

void TestBackup::importHostileTables()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, cleanFirst);
    QFETCH(QByteArray, key);
    QFETCH(Hash, expected);
    QFETCH(QString, warning);

    hset(key, "old", "1");
    open();
    check({"checkBox_io_user", "checkBox_io_audiofile"});
    m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"))->setChecked(cleanFirst);
    importFrom(writeFile("hostile.json", file));
    QCOMPARE(MessageBox::shownTexts().value(0), kConfirm);
    // Without a warning the question is the only box, and the status line begins with "imported";
    // otherwise a second box carries the report and the status says "import incomplete".
    if (warning.isEmpty()) {
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY2(ioStatus().startsWith("imported "), qPrintable(ioStatus()));
    } else {
        QCOMPARE(MessageBox::shownCount(), 2);
        QVERIFY2(MessageBox::lastText().split('\n').contains(warning), qPrintable(MessageBox::lastText()));
        QVERIFY2(ioStatus().startsWith("import incomplete: "), qPrintable(ioStatus()));
    }
    QCOMPARE(hgetall(key), expected);
    // hgetall() is empty for any key that is not a hash, so the type is asked too: a table that
    // should be empty must have no key at all.
    QCOMPARE(m_server.cli({QStringLiteral("TYPE"), QString::fromUtf8(key)}),
             expected.isEmpty() ? QStringLiteral("none") : QStringLiteral("hash"));
    QCOMPARE(importKeys(), QList<QByteArray>());
}

void TestBackup::importCleanFirstKeepsSharedTemplates()
{
    hset("cti_queue_dialer_task@dom", "stale", "1");
    // This key serves every domain, so clean first must not empty it. The expected result is a
    // merge: "kept" stays and "shared" is added.
    hset("cti_queue_dialer_task@template", "kept", "1");
    hset("cti_exten@dom", "unchecked", "1");
    open();
    check({"checkBox_io_queuedialer"});
    m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"))->setChecked(true);
    importFrom(writeFile("queue.json", R"({"version":2,
        "cti_queue_dialer_task@template":{"shared":"t"},
        "cti_queue_dialer_task":{"task":"{}"},
        "cti_exten":{"ignored":"{}"}})"));
    QCOMPARE(hgetall("cti_queue_dialer_task@dom"), Hash({{"task", "{}"}}));
    QCOMPARE(hgetall("cti_queue_dialer_task@template"), Hash({{"kept", "1"}, {"shared", "t"}}));
    // The box for extensions was not ticked, so the file's table is ignored and the stored one is
    // not cleaned either.
    QCOMPARE(hgetall("cti_exten@dom"), Hash({{"unchecked", "1"}}));
}

namespace {

// Runs an action once, on whatever thread traces the first command whose
// text holds trigger: the import's own thread, between two of its commands.
struct Fault {
    // Searched for anywhere in a command's text; the first command that contains it sets off the
    // action.
    QByteArray trigger;
    std::function<void()> action;
    // Atomic because the hook can run on a thread other than the test's, which reads the flag
    // after the import.
    std::atomic<bool> fired{false};

    // Gets the Fault through the user pointer, so the object has to outlive the hook's
    // installation.
    static void hook(qz_redis_context *, const char *text, void *user)
    {
        auto *fault = static_cast<Fault *>(user);
        // The text is compared first, so the flag is not used up by commands that do not match.
        // exchange() returns the old value, which lets the action run a single time.
        if (strstr(text, fault->trigger.constData()) && !fault->fired.exchange(true))
            fault->action();
    }
};

// 200 fields of 20000 bytes, about 4 MB in all. That is more than the 2 MB of room the maxmemory
// fault leaves. The names line1000 to line1199 have equal width, so their byte order is also their
// numeric order.
Hash bigLineTable()
{
    Hash table;
    for (int i = 0; i < 200; ++i)
        table.insert("line" + QByteArray::number(1000 + i), QByteArray(20000, char('a' + i % 26)));
    return table;
}

// Writes a version 2 backup by joining strings. Nothing is escaped, so names and values must be
// free of quotes, backslashes and control characters; "{}" and runs of letters are. The map puts
// the tables in name order.
QByteArray backupText(const Tables &tables)
{
    QByteArray text = "{\"version\":2";
    for (auto table = tables.cbegin(); table != tables.cend(); ++table) {
        text += ",\"" + table.key() + "\":{";
        bool first = true;
        for (auto field = table.value().cbegin(); field != table.value().cend(); ++field) {
            text += QByteArray(first ? "" : ",") + "\"" + field.key() + "\":\"" + field.value() + "\"";
            first = false;
        }
        text += "}";
    }
    return text + "}";
}

} // namespace

// cti_exten is always imported before the fault strikes cti_line. The two flags say whether
// cti_line and, after it, cti_line_group take the file's content.
void TestBackup::importServerFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("cleanFirst");
    QTest::addColumn<bool>("lineReplaced");   // cti_line holds the file's table, else what it held
    QTest::addColumn<bool>("groupReplaced");  // the same for cti_line_group, imported after it
    QTest::addColumn<QString>("lineReport");  // start of cti_line's line in the warning

    const QString unchanged = QStringLiteral("cti_line: not imported, the stored table is unchanged");
    // Only the large table fails for lack of memory; the import goes on, and the small table after
    // it still fits.
    QTest::newRow("out of memory, noeviction") << "maxmemory" << true << false << true << unchanged + " (OOM";
    QTest::newRow("server stopped after the first table") << "stop" << true << false << false << unchanged;
    QTest::newRow("read-only replica after the first table")
        << "replica" << true << false << false << unchanged + " (READONLY";
    // Replacing the table does not care what type the key had, so the string gives way to the new
    // hash and nothing is reported.
    QTest::newRow("key of the wrong type, clean first") << "wrongtype" << true << true << true << QString();
    // Merging has to add fields to the stored key, which a string cannot take. None of the 200
    // fields is written, and the report names the first ones.
    QTest::newRow("key of the wrong type, merged")
        << "wrongtype" << false << false << true << unchanged + "; 200 fields not written: line1000, line1001";
}

// Every table ends up holding exactly what it held or exactly the file's
// table, and the warning says which.
void TestBackup::importServerFaults()
{
    QFETCH(QString, fault);
    QFETCH(bool, cleanFirst);
    QFETCH(bool, lineReplaced);
    QFETCH(bool, groupReplaced);
    QFETCH(QString, lineReport);

    const Hash old = {{"old", "1"}};
    hset("cti_exten@dom", "old", "1");
    hset("cti_line_group@dom", "old", "1");
    if (fault == "wrongtype")
        m_server.cli({QStringLiteral("SET"), QStringLiteral("cti_line@dom"), QStringLiteral("a string")});
    else
        hset("cti_line@dom", "old", "1");
    const Hash line = bigLineTable();
    const Hash exten = {{"e1", "{}"}};
    const Hash group = {{"g1", "{}"}};
    const QString path = writeFile("faults.json", backupText({{"cti_exten", exten}, {"cti_line", line},
                                                                {"cti_line_group", group}}));
    open();
    check({"checkBox_io_user", "checkBox_io_line"});
    m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"))->setChecked(cleanFirst);

    Fault trigger;
    // The first command naming this key comes once cti_exten is done. "cti_line_group@dom" does
    // not contain this text, so the other table cannot set it off.
    trigger.trigger = "cti_line@dom";
    // Nothing is expected to listen on this port. As a replica of it the server finds no master,
    // but refuses writes all the same.
    const quint16 noMaster = RedisServer::freePort();
    const quint16 port = m_server.port();
    const pid_t pid = pid_t(m_server.pid());
    if (fault == "maxmemory") {
        // Room for the small tables, not for a second copy of the large one.
        const qlonglong used = m_server.cli({QStringLiteral("EVAL"),
                                             QStringLiteral("return tonumber(string.match(redis.call('INFO','memory'),"
                                                            "'used_memory:(%d+)'))"),
                                             QStringLiteral("0")})
                                   .toLongLong();
        QVERIFY(used > 0);
        // Under this policy the server refuses writes with OOM at the limit, where another policy
        // might delete stored keys to make room.
        m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("maxmemory-policy"),
                      QStringLiteral("noeviction")});
        // The limit is what is in use now plus 2097152 bytes; the large table alone needs about
        // 4000000.
        m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("maxmemory"),
                      QString::number(used + 2 * 1024 * 1024)});
    } else if (fault == "stop") {
        // Freezes the process without closing its sockets, so the import sees a server that has
        // stopped answering and not a broken connection.
        trigger.action = [pid] { ::kill(pid, SIGSTOP); };
    } else if (fault == "replica") {
        // Uses a connection of its own, because it runs from inside the trace of a command on the
        // import's connection.
        trigger.action = [port, noMaster] {
            redisContext *admin = redisConnect("127.0.0.1", port);
            if (admin && !admin->err)
                freeReplyObject(redisCommand(admin, "REPLICAOF 127.0.0.1 %d", int(noMaster)));
            if (admin)
                redisFree(admin);
        };
    }
    // The maxmemory and wrongtype faults are prepared beforehand and need no action, so no hook is
    // installed for them.
    if (trigger.action)
        qz_redis_set_trace_hook(&Fault::hook, &trigger);
    importFrom(path);
    // Must happen before the Fault on this function's stack goes away. The server is then put
    // right before the first check, since a failed check returns at once and would leave it
    // frozen, read-only or short of memory for the next test.
    qz_redis_set_trace_hook(nullptr, nullptr);
    if (fault == "stop")
        ::kill(pid, SIGCONT);
    if (fault == "replica")
        m_server.cli({QStringLiteral("REPLICAOF"), QStringLiteral("NO"), QStringLiteral("ONE")});
    if (fault == "maxmemory")
        m_server.cli({QStringLiteral("CONFIG"), QStringLiteral("SET"), QStringLiteral("maxmemory"), QStringLiteral("0")});
    // A fault that never struck would make the checks below meaningless.
    QVERIFY(!trigger.action || trigger.fired);

    // The first table must be complete in every row: just "e1" after a replacement, "old" and "e1"
    // after a merge.
    if (cleanFirst)
        QCOMPARE(hgetall("cti_exten@dom"), exten);
    else
        QCOMPARE(hgetall("cti_exten@dom"), Hash({{"old", "1"}, {"e1", "{}"}}));
    if (lineReplaced)
        QVERIFY(hgetall("cti_line@dom") == line);
    else if (fault == "wrongtype")
        QCOMPARE(m_server.cli({QStringLiteral("GET"), QStringLiteral("cti_line@dom")}), QStringLiteral("a string"));
    else
        QCOMPARE(hgetall("cti_line@dom"), old);
    // The table after the faulty one is either fully taken over or exactly as before, with "old"
    // kept only in a merge.
    QCOMPARE(hgetall("cti_line_group@dom"), groupReplaced ? (cleanFirst ? group : Hash({{"old", "1"}, {"g1", "{}"}})) : old);

    // What was left of a cut-off import removes itself.
    for (const QByteArray &key : importKeys())
        QVERIFY2(m_server.cli({QStringLiteral("PTTL"), QString::fromUtf8(key)}).toLongLong() > 0, key.constData());
    // Only a server that stopped answering may still hold such a key, since the import could not
    // delete it there; the loop above checks that it has an expiry time.
    if (fault != "stop")
        QCOMPARE(importKeys(), QList<QByteArray>());

    QCOMPARE(MessageBox::shownTexts().value(0), kConfirm);
    // The row with nothing to report expects the question alone and all three tables imported.
    if (lineReport.isEmpty()) {
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY2(ioStatus().startsWith("imported 3 tables"), qPrintable(ioStatus()));
        return;
    }
    QCOMPARE(MessageBox::shownCount(), 2);
    const QStringList lines = MessageBox::lastText().split('\n');
    // A heading line, then one line per table in import order: cti_exten, cti_line,
    // cti_line_group.
    QVERIFY2(lines.size() == 4, qPrintable(MessageBox::lastText()));
    QVERIFY2(lines.at(1).startsWith(cleanFirst ? "cti_exten: replaced, 1 fields" : "cti_exten: 1 of 1 fields written"),
             qPrintable(lines.at(1)));
    QVERIFY2(lines.at(2).startsWith(lineReport), qPrintable(lines.at(2)));
    QVERIFY2(lines.at(3).startsWith(groupReplaced ? "cti_line_group: " + QString(cleanFirst ? "replaced" : "1 of 1")
                                                  : "cti_line_group: not imported, the stored table is unchanged"),
             qPrintable(lines.at(3)));
    QVERIFY2(ioStatus().startsWith("import incomplete: "), qPrintable(ioStatus()));
}

// Cancel in the middle of a table: the tables before it are imported, it
// and the ones after it keep what they held.
void TestBackup::importCancelled()
{
    hset("cti_exten@dom", "old", "1");
    hset("cti_line@dom", "old", "1");
    hset("cti_line_group@dom", "old", "1");
    hset("cti_acd@dom", "old", "1");
    // 3000 small fields, none of which may reach the stored table once the import is cancelled.
    Hash line;
    for (int i = 0; i < 3000; ++i)
        line.insert("l" + QByteArray::number(i), "{}");
    const QString path = writeFile("cancel.json", backupText({{"cti_exten", {{"e", "{}"}}}, {"cti_line", line},
                                                              {"cti_line_group", {{"g", "{}"}}},
                                                              {"cti_acd", {{"a", "{}"}}}}));
    open();
    check({"checkBox_io_user", "checkBox_io_line", "checkBox_io_acd"});
    m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"))->setChecked(true);
    OrvaneWidget *window = m_window.data();
    Fault cancel;
    // Strikes at the first command for the second table, when cti_exten has already been replaced.
    cancel.trigger = "cti_line@dom";
    bool pressed = false;
    cancel.action = [window, &pressed] {
        // The hook runs on the import's thread, while widgets may be used only on the window's.
        // The blocking call makes the import wait until the button has been pressed, so it cannot
        // run ahead. It would deadlock if both were the same thread.
        QMetaObject::invokeMethod(
            window,
            [window, &pressed] {
                auto *dialog = window->findChild<QProgressDialog *>();
                // The button of the progress dialog is its Cancel button.
                if (auto *button = dialog ? dialog->findChild<QPushButton *>() : nullptr) {
                    button->click();
                    pressed = true;
                }
            },
            Qt::BlockingQueuedConnection);
    };
    qz_redis_set_trace_hook(&Fault::hook, &cancel);
    importFrom(path);
    qz_redis_set_trace_hook(nullptr, nullptr);
    // Shows that the dialog was found and cancelled; otherwise the import might simply have
    // finished or failed.
    QVERIFY(pressed);

    QCOMPARE(hgetall("cti_exten@dom"), Hash({{"e", "{}"}}));
    QCOMPARE(hgetall("cti_line@dom"), Hash({{"old", "1"}}));
    QCOMPARE(hgetall("cti_line_group@dom"), Hash({{"old", "1"}}));
    QCOMPARE(hgetall("cti_acd@dom"), Hash({{"old", "1"}}));
    QCOMPARE(importKeys(), QList<QByteArray>());
    QVERIFY2(ioStatus().startsWith("import cancelled: imported 1 tables, 1 fields from cancel.json"),
             qPrintable(ioStatus()));
    // The tables not yet started are listed too, each with the statement that its stored content
    // is unchanged.
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Import cancelled.\n"
                                                    "cti_exten: replaced, 1 fields\n"
                                                    "cti_line: cancelled, the stored table is unchanged\n"
                                                    "cti_line_group: cancelled, the stored table is unchanged\n"
                                                    "cti_acd: cancelled, the stored table is unchanged"));
}

// A cancelled export leaves the file that was there as it was.
void TestBackup::exportCancelled()
{
    hset("cti_exten@dom", "e", "{}");
    hset("cti_line@dom", "l", "{}");
    hset("cti_acd@dom", "a", "{}");
    const QString path = writeFile("kept.json", "an older backup");
    open();
    check({"checkBox_io_user", "checkBox_io_line", "checkBox_io_acd"});
    OrvaneWidget *window = m_window.data();
    Fault cancel;
    // Includes the command name, so it matches the reading of the second table. cti_exten has been
    // read by then and cti_acd has not.
    cancel.trigger = "HGETALL cti_line@dom";
    bool pressed = false;
    cancel.action = [window, &pressed] {
        QMetaObject::invokeMethod(
            window,
            [window, &pressed] {
                auto *dialog = window->findChild<QProgressDialog *>();
                if (auto *button = dialog ? dialog->findChild<QPushButton *>() : nullptr) {
                    button->click();
                    pressed = true;
                }
            },
            Qt::BlockingQueuedConnection);
    };
    qz_redis_set_trace_hook(&Fault::hook, &cancel);
    // exportTo() is not used because it deletes the file first, and here the older file has to be
    // there.
    FileDialog::setNextFileName(path);
    m_window->exportConfig();
    qz_redis_set_trace_hook(nullptr, nullptr);
    QVERIFY(pressed);
    QCOMPARE(readFile(path), QByteArray("an older backup"));
    QCOMPARE(ioStatus(), QStringLiteral("export cancelled, kept.json not written"));
    QCOMPARE(MessageBox::shownCount(), 0);
    // Hidden files are included, so a partly written file left beside the target under a similar
    // name would be found.
    QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("kept")),
             QStringList({QStringLiteral("kept.json")}));
}

// Data no demo holds: zero bytes in names and values, bytes that are not
// UTF-8, values that are not JSON, a large table and many prompts. Export,
// then import into an empty server, both ways, byte for byte.
void TestBackup::roundTripAwkwardData()
{
    // The length is given because a plain "\0" literal would make an empty array.
    const QByteArray zero("\0", 1);
    // Cut off at the zero byte, these three names would all be "n" and overwrite each other.
    hset("cti_exten@dom", "n", "plain");
    hset("cti_exten@dom", "n" + zero + "a", "first");
    hset("cti_exten@dom", "n" + zero + "b", "a" + zero + "b" + zero);
    // The bytes ff and fe never occur in UTF-8, and c3 must be followed by a continuation byte,
    // which 28 is not.
    hset("cti_exten@dom", "\xff\xfe", "\xc3\x28 not UTF-8");
    hset("cti_exten@dom", "not json", "{\"unterminated\": ");
    hset("cti_exten@dom", allBytes(), allBytes());
    hset("cti_exten@dom", "", "empty name");
    hset("cti_queue_dialer_task@template", "t" + zero, zero);
    for (int i = 0; i < 3000; ++i)
        hset("cti_line@dom", "line" + QByteArray::number(i), "{\"n\":" + QByteArray::number(i) + "}");
    QByteArray prompt;
    // A fixed pattern of 8192 bytes that spreads over the byte values, the same in every run. The
    // largest product, 8191 * 7919, still fits an int.
    for (int i = 0; i < 8192; ++i)
        prompt.append(char((i * 7919) % 256));
    for (int i = 0; i < 1500; ++i) {
        const QByteArray name = "prompt" + QByteArray::number(i) + ".wav";
        // The index in front makes each prompt different, so that mixed-up prompts would be
        // noticed.
        hset("cti_audiofile_data@dom", name, QByteArray::number(i) + prompt);
        hset("cti_audiofile_info@dom", name, "{\"size\":8192}");
    }
    const Tables before = snapshot();
    int64_t fields = 0;
    for (const Hash &table : before)
        fields += table.size();

    open();
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    const QString path = exportTo("awkward.json");
    QCOMPARE(MessageBox::shownCount(), 0);
    // Counts every table of every group, including those with nothing stored, because the status
    // line does so too.
    int tables = 0;
    for (const Backup::Group &group : Backup::groups())
        tables += group.tables.size();
    // The numbers are formatted by the locale, as in the status line, so digit grouping cannot
    // make the comparison fail.
    QCOMPARE(ioStatus(), QStringLiteral("exported %1 tables, %2 fields to awkward.json")
                             .arg(QLocale().toString(tables), QLocale().toString(qlonglong(fields))));
    const QByteArray text = readFile(path);
    QVERIFY(text.contains(R"("n\u0000b": "a\u0000b\u0000")"));
    QVERIFY(text.contains("\"\xff\xfe\": \"\xc3\x28 not UTF-8\""));
    // Names equal up to a zero byte stay two members, in byte order.
    QVERIFY(text.indexOf(R"("n": "plain")") < text.indexOf(R"("n\u0000a": "first")"));
    QVERIFY(text.indexOf(R"("n\u0000a")") < text.indexOf(R"("n\u0000b")"));

    // On an empty server, replacing and merging must give the same result.
    for (const bool cleanFirst : {true, false}) {
        // The old window is closed before its data is flushed, and the host is written again
        // before the next one opens.
        m_window.reset();
        m_server.cli({QStringLiteral("FLUSHALL")});
        hset("cti_host", "H", R"({"Cti-Domain":"dom","Domain":"h.example"})");
        MessageBox::reset();
        open();
        m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
        m_window->findChild<QCheckBox *>(QStringLiteral("checkBox_io_import_before_clean"))->setChecked(cleanFirst);
        importFrom(path);
        QCOMPARE(MessageBox::shownTexts(), QStringList({kConfirm}));
        const Tables after = snapshot();
        QCOMPARE(after.keys(), before.keys());
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), it.key().constData());
        QCOMPARE(importKeys(), QList<QByteArray>());
    }
    // And the same data exports to the same bytes.
    QCOMPARE(readFile(exportTo("again.json")), text);
}

// Member order is byte order whatever the locale: a locale-aware comparison
// would put "a" before "B" under en_US.
void TestBackup::exportOrderUnderLocale()
{
    const QString locales = m_dir.filePath(QStringLiteral("locales"));
    QVERIFY(QDir().mkpath(locales));
    QProcess localedef;
    // Compiles the locale into the test's directory, so the machine need not have en_US installed;
    // it only needs the localedef tool.
    localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
                                                  QStringLiteral("UTF-8"), locales + QStringLiteral("/en_US.UTF-8")});
    if (!localedef.waitForStarted())
        QSKIP("localedef is not installed: no en_US.UTF-8 locale to sort under");
    QVERIFY(localedef.waitForFinished(120000));
    // Copied into a byte array, since the text returned by setlocale() may be overwritten by the
    // next call.
    const QByteArray previous = setlocale(LC_ALL, nullptr);
    // Has to be set before setlocale(), which looks for the compiled locale there.
    qputenv("LOCPATH", QFile::encodeName(locales));
    QVERIFY2(setlocale(LC_ALL, "en_US.UTF-8"), qPrintable(QString::fromLocal8Bit(localedef.readAllStandardError())));
    // Qt keeps a default locale of its own beside the C library's, so both are switched and both
    // are restored.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restore = qScopeGuard([&] {
        setlocale(LC_ALL, previous.constData());
        qunsetenv("LOCPATH");
        QLocale::setDefault(QLocale::c());
    });
    // The locale is in force: it orders differently from bytes.
    QVERIFY(strcoll("a", "B") < 0);
    QVERIFY(QString::localeAwareCompare(QStringLiteral("a"), QStringLiteral("B")) < 0);

    for (const char *name : {"b", "B", "a", "_x", "Z", "ä", "A", "a b", "ab"})
        hset("cti_exten@dom", name, "{}");
    open();
    check({"checkBox_io_user"});
    qz_json_value *document = qz_json_parse_string(readFile(exportTo("order.json")).constData());
    QVERIFY(document);
    qz_json_object *exten = qz_json_object_get_object(qz_json_value_get_object(document), "cti_exten");
    QStringList fields;
    for (size_t i = 0; i < qz_json_object_get_count(exten); ++i)
        fields << QString::fromUtf8(qz_json_object_get_name(exten, i));
    qz_json_value_free(document);
    // Byte order: capitals, then "_" (0x5f), then small letters. "a b" comes before "ab" because a
    // blank is 0x20. "ä" starts with byte 0xc3 in UTF-8 and therefore comes last.
    QCOMPARE(fields, QStringList({"A", "B", "Z", "_x", "a", "a b", "ab", "b", "ä"}));
}

void TestBackup::roundTripDemoData()
{
    // Removes the host written by init(), so that the server holds just what the seeding tool
    // writes.
    m_server.cli({QStringLiteral("FLUSHALL")});
    QProcess seed;
    seed.start(qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed"),
               {QStringLiteral("--port"), QString::number(m_server.port()),
                qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo")});
    QVERIFY(seed.waitForFinished(60000));
    QCOMPARE(seed.exitCode(), 0);

    // The domains are taken from the extension keys: "cti_exten@x" gives "x". keys() is sorted, so
    // the same two come first in every run.
    QStringList domains;
    for (const QByteArray &key : keys()) {
        if (key.startsWith("cti_exten@"))
            domains << QString::fromUtf8(key.mid(int(qstrlen("cti_exten@"))));
    }
    // The second half restores the first two domains and reads them by index.
    QVERIFY(domains.size() >= 2);
    // Binary prompt data in every domain, whatever the demo holds.
    for (const QString &domain : domains)
        hset("cti_audiofile_data@" + domain.toUtf8(), "binary.pcm", allBytes() + QByteArray(3, '\0'));
    // Taken after the binary prompts were added, so they belong to what has to come back.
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
    // Only two hosts are written, so only two domains can be selected and imported, however many
    // were exported.
    hset("cti_host", "H1", QByteArray(R"({"Cti-Domain":")") + domains.at(0).toUtf8() + R"("})");
    hset("cti_host", "H2", QByteArray(R"({"Cti-Domain":")") + domains.at(1).toUtf8() + R"("})");
    for (int i = 0; i < domains.size() && i < 2; ++i) {
        open(domains.at(i));
        m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
        importFrom(files.at(i));
        // If the last box shown is the question, no warning followed it.
        QCOMPARE(MessageBox::shownTexts().last(), kConfirm);
    }
    Tables after = snapshot();
    Tables expected;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // Of the original data, only the two imported domains and the templates shared by all
        // domains are expected back.
        const bool restored = it.key() == "cti_queue_dialer_task@template"
                              || it.key().endsWith("@" + domains.at(0).toUtf8())
                              || it.key().endsWith("@" + domains.at(1).toUtf8());
        if (restored)
            expected.insert(it.key(), it.value());
    }
    QCOMPARE(after.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const Hash &stored = after.value(it.key());
        // The field names are compared first and then each value, so that a failure names the
        // table and field.
        QCOMPARE(stored.keys(), it.value().keys());
        for (auto field = it.value().cbegin(); field != it.value().cend(); ++field)
            QVERIFY2(stored.value(field.key()) == field.value(), (it.key() + " " + field.key()).constData());
    }
}

// A usable line is a number prefix, a tab and a place. Any other line is skipped without a
// message, so each row states only the pairs that must be stored.
void TestBackup::attribution_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Hash>("stored");

    QTest::newRow("plain") << QByteArray("1380013\t北京 移动\n1390021\tShanghai\n")
                           << Hash({{"1380013", "北京 移动"}, {"1390021", "Shanghai"}});
    // Blanks and the carriage return at the ends of a line go, but the blank inside "Guangzhou
    // Unicom" stays. The line with just a tab counts as empty.
    QTest::newRow("blanks and CR LF trimmed") << QByteArray("  1500\tGuangzhou Unicom  \r\n\t\n")
                                              << Hash({{"1500", "Guangzhou Unicom"}});
    QTest::newRow("three parts skipped") << QByteArray("1\ta\tb\n2\tb\n") << Hash({{"2", "b"}});
    // The first three lines each lack a prefix or a place, so only "4" is stored.
    QTest::newRow("empty part skipped") << QByteArray("\tx\n3\t\t\ny\t \n4\tz") << Hash({{"4", "z"}});
    QTest::newRow("no tab skipped") << QByteArray("1380013 Beijing\n\n\n5\tv\n") << Hash({{"5", "v"}});
    QTest::newRow("no line end at the end") << QByteArray("6\tw") << Hash({{"6", "w"}});
    QTest::newRow("empty file") << QByteArray() << Hash();
    // The explicit length keeps the bytes behind the zero byte; without it the test data itself
    // would end at "ab".
    QTest::newRow("zero byte ends a part") << QByteArray("7\tab\0cd\n", 9) << Hash({{"7", "ab"}});
    // The place is 200000 bytes long and must arrive whole, with the line after it still
    // recognised.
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
    QCOMPARE(MessageBox::shownCount(), 0);
    // The placeholder occurs twice and both are filled with the same number: "paragraph:2
    // succeed:2" for the first row. Skipped lines are in neither count.
    QCOMPARE(ioStatus(), QStringLiteral("paragraph:%1 succeed:%1").arg(stored.size()));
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
        // Adds ten malformed lines, at 0, 1000 and so on up to 9000. The expected totals stay at
        // 10000, so these must not be counted or break off the import.
        if (i % 1000 == 0)
            file += "malformed line " + QByteArray::number(i) + "\n";
    }
    open();
    FileDialog::setNextFileName(writeFile("many.txt", file));
    m_window->importPhoneAttribution();
    QCOMPARE(ioStatus(), QStringLiteral("paragraph:10000 succeed:10000"));
    QCOMPARE(hgetall("cti_phoneattribution"), stored);
}

void TestBackup::attributionErrorRepliesCount()
{
    // The target key is a string, so every HSET is answered with an error.
    m_server.cli({QStringLiteral("SET"), QStringLiteral("cti_phoneattribution"), QStringLiteral("string")});
    open();
    FileDialog::setNextFileName(writeFile("errors.txt", "1\ta\n2\tb\n3\tc\n"));
    m_window->importPhoneAttribution();
    // Error answers are not successes: nothing was stored.
    QCOMPARE(ioStatus(), QStringLiteral("paragraph:3 succeed:0"));
    QCOMPARE(MessageBox::shownCount(), 1);
    QVERIFY2(MessageBox::lastText().startsWith("paragraph:3 succeed:0\n3 entries not stored: WRONGTYPE"),
             qPrintable(MessageBox::lastText()));
    QCOMPARE(m_server.cli({QStringLiteral("GET"), QStringLiteral("cti_phoneattribution")}), QStringLiteral("string"));
}

void TestBackup::attributionServerDown()
{
    open();
    // Killed after the window has loaded, so the import is the first to find the server gone.
    // init() starts it again for the next test.
    m_server.kill();
    FileDialog::setNextFileName(writeFile("down.txt", "1\ta\n2\tb\n"));
    m_window->importPhoneAttribution();
    QCOMPARE(MessageBox::shownCount(), 1);
    QVERIFY2(MessageBox::lastText().startsWith("Failed to connect redis cause:"), qPrintable(MessageBox::lastText()));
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
    // The seeded data is the reference; it is read before the server is emptied for the import.
    const Tables demo = snapshot();

    m_server.cli({QStringLiteral("FLUSHALL")});
    hset("cti_host", "H", R"({"Cti-Domain":"branch.demo.example"})");
    open(QString::fromUtf8(domain));
    m_window->findChild<QPushButton *>(QStringLiteral("pushButton_io_selectall"))->click();
    importFrom(samples + QStringLiteral("backup-branch.demo.example.json"));
    const Tables imported = snapshot();
    QVERIFY(!imported.isEmpty());
    for (auto it = imported.cbegin(); it != imported.cend(); ++it) {
        // The host entry was written by this test and did not come from the backup.
        if (it.key() == "cti_host")
            continue;
        QVERIFY2(it.key().endsWith("@" + domain) || it.key() == "cti_queue_dialer_task@template", it.key().constData());
        QVERIFY2(demo.value(it.key()) == it.value(), it.key().constData());
    }
    // The reverse direction: each of the domain's tables in the demo must also be in the backup.
    // Audio tables are exempt and may be missing from it.
    for (auto it = demo.cbegin(); it != demo.cend(); ++it) {
        if (it.key().endsWith("@" + domain) && !it.key().startsWith("cti_audiofile"))
            QVERIFY2(imported.contains(it.key()), it.key().constData());
    }

    QFile attribution(samples + QStringLiteral("phone_attribution.txt"));
    QVERIFY(attribution.open(QIODevice::ReadOnly));
    int wellFormed = 0;
    for (const QByteArray &line : attribution.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split('\t');
        // The same rule as in the attribution rows, applied independently: exactly two parts after
        // trimming, neither of them empty.
        wellFormed += parts.size() == 2 && !parts.at(0).isEmpty() && !parts.at(1).isEmpty();
    }
    // Guards against a sample file that was emptied or whose tabs were lost, for which the counts
    // below would still agree.
    QVERIFY(wellFormed > 3000);
    MessageBox::reset();
    FileDialog::setNextFileName(attribution.fileName());
    m_window->importPhoneAttribution();
    QCOMPARE(ioStatus(), QStringLiteral("paragraph:%1 succeed:%1").arg(wellFormed));
    // Equal to the number of lines only if no prefix occurs twice in the sample, since a repeated
    // one would overwrite its field.
    QCOMPARE(m_server.cli({QStringLiteral("HLEN"), QStringLiteral("cti_phoneattribution")}).toInt(), wellFormed);
}

void TestBackup::dialplanExport_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("chooseFile");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QByteArray>("file");

    // The stored extension is JSON itself and goes into the file as an escaped string, as in a
    // full backup.
    QTest::newRow("stored") << "inbound" << true << QStringList()
                            << QByteArray("{\n    \"version\": 2,\n    \"cti_dialplan_extension\": {\n"
                                          "        \"inbound\": \"{\\\"condition\\\":[]}\"\n    }\n}");
    // A name that is not stored gives the warning and leaves no file behind, although one was
    // chosen.
    QTest::newRow("not stored") << "ghost" << true << QStringList({"export cti_dialplan_extension failed"})
                                << QByteArray();
    QTest::newRow("no name") << "" << false << QStringList({"请先选择要导出的拨号方案"}) << QByteArray();
    // No file name is preset, which stands for a cancelled file dialog: no file and no message.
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
    // The rows share one path, so the file of an earlier row has to go before its existence is
    // checked.
    QFile::remove(path);
    if (chooseFile)
        FileDialog::setNextFileName(path);
    m_window->findChild<QToolButton *>(QStringLiteral("toolButton_Export_Dialplan"))->click();
    QCOMPARE(MessageBox::shownTexts(), texts);
    QCOMPARE(QFile::exists(path), !file.isEmpty());
    QCOMPARE(readFile(path), file);
}

// "choice" is the name picked in the selection dialog and "offered" the names it must list. An
// empty "offered" means the file was refused before there was anything to choose.
void TestBackup::dialplanImport_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<Hash>("stored");

    const Hash old = {{"old", "{}"}};
    // The names are offered in file order, not sorted, and "n" is offered although its value is a
    // number.
    const QByteArray two = R"({"version":2,"cti_dialplan_extension":{"z.last":"{\"a\":1}","a":"{\"b\":2}","n":5}})";
    QTest::newRow("name with a dot") << two << "z.last" << QStringList({"z.last", "a", "n"}) << QStringList()
                                     << Hash({{"old", "{}"}, {"z.last", R"({"a":1})"}});
    // An extension of the same name is replaced only when the user says so
    // (the question's default is No).
    const QByteArray same = R"({"version":2,"cti_dialplan_extension":{"old":"[1]"}})";
    const QString replace = QStringLiteral("old exists. Replace it with the one in the file?");
    QTest::newRow("same name kept") << same << "old" << QStringList({"old"}) << QStringList({replace}) << old;
    QTest::newRow("same name replaced") << same << "old!" << QStringList({"old"}) << QStringList({replace})
                                        << Hash({{"old", "[1]"}});
    // Picking a member that is not text stores nothing and shows no message.
    QTest::newRow("not a string") << two << "n" << QStringList({"z.last", "a", "n"}) << QStringList() << old;
    // A null choice stands for cancelling the selection dialog.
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
    // A choice ending in "!" answers Yes to the question that follows.
    if (choice.endsWith(QLatin1Char('!'))) {
        choice.chop(1);
        MessageBox::setNextAnswer(QMessageBox::Yes);
    }
    // The second argument says whether the dialog was accepted; an empty choice means it was
    // cancelled.
    InputDialog::setNextText(choice, !choice.isEmpty());
    m_window->findChild<QToolButton *>(QStringLiteral("toolButton_Import_Dialplan"))->click();
    QCOMPARE(MessageBox::shownTexts(), texts);
    QCOMPARE(InputDialog::lastItems(), offered);
    if (!offered.isEmpty())
        QCOMPARE(InputDialog::lastLabel(), QStringLiteral("请选择要导入的名字："));
    QCOMPARE(hgetall("cti_dialplan_extension@dom"), stored);
    // True when the choice was stored without a question: not for refused files, cancelled choices
    // or "n". The rows for an existing name show a question, so they are left out as well.
    const bool imported = texts.isEmpty() && !choice.isEmpty() && stored.contains(choice.toUtf8())
                          && stored.value(choice.toUtf8()) != "{}";
    // The window has to follow the import by itself: nothing in this test reloads or selects the
    // entry.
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
