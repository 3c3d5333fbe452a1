// Every action answers: the real window offscreen against a redis-server
// seeded with the demo data. A successful save, submit, upload, delete,
// export or import leaves a short message in the status bar naming what was
// done; a failed one leaves none and keeps its message box. A question
// before a destructive action, answered with Enter in a real message box,
// changes nothing.
#include "FileDialog.h"
#include "InputDialog.h"
#include "MessageBox.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "OtherClient.h"
#include "RedisServer.h"
#include "WavFixture.h"

#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

// One set of values drives three test tables. perform() carries out the successful form of each
// action, while failureLeavesNoSuccess() and enterAnswersNo() have their own switches for the
// subset they cover. In enterAnswersNo() two values change meaning: SaveTemplate stands for
// deleting a template node and SaveDialplanExtension for deleting a dialplan condition. A new
// value needs a case in each switch whose table uses it.
enum Action {
    SaveExtension,
    AddExtension,
    DeleteExtension,
    SaveTemplate,
    SaveDialplanExtension,
    SubmitDialplanContext,
    SubmitConfigText,
    SaveConfigTree,
    DeleteConfigFile,
    Export,
    Import,
    Upload,
    DeleteAudio,
    NotifyAcd,
    SubmitConfigTextChangedMeanwhile, // a failure only
};

const QByteArray kDomain = "cc.demo.example";

}  // namespace

// Lets QTest columns hold the enum and QFETCH read it back. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Action)

class TestActionAnswers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void successNamesWhatWasDone_data();
    void successNamesWhatWasDone();
    void failureLeavesNoSuccess_data();
    void failureLeavesNoSuccess();
    void enterAnswersNo_data();
    void enterAnswersNo();

private:
    // Finds a widget of the window by object name and type; one with the right name but another
    // class counts as missing. A missing widget ends the whole run through qFatal, since QVERIFY
    // cannot return from a function that yields a value. The window keeps ownership of the result.
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    bool selectRow(const char *list, const QString &name);
    QModelIndex rowNamed(QAbstractItemModel *model, const QString &label);
    // Runs the action as the user would; answers Yes where it asks.
    void perform(Action action);
    QString message() const { return m_window->statusBar()->currentMessage(); }
    // Every field of a hash and its value.
    QMap<QByteArray, QByteArray> hash(const QByteArray &key)
    {
        QMap<QByteArray, QByteArray> fields;
        // The HKEYS reply is split at line ends, so a field name must not contain one. Empty
        // pieces are skipped, which makes a missing key give an empty map. Being sorted, two maps
        // compare equal whatever order the server lists the fields in.
        for (const QByteArray &field : m_other->call({"HKEYS", key}).split('\n'))
            if (!field.isEmpty())
                fields.insert(field, m_other->hget(key, field));
        return fields;
    }
    // Reads past the window through the second connection, so the tests see what was really stored
    // and not what a page displays. They take a null result to mean that the field is absent.
    QByteArray hget(const QByteArray &table, const QByteArray &field)
    {
        return m_other->hget(table + '@' + kDomain, field);
    }

    // Members are destroyed in reverse order, so the window and the second client go before the
    // server they talk to. The server and the directory last for all rows; client and window are
    // made anew for each one.
    RedisServer m_redis;
    QTemporaryDir m_dir;
    std::unique_ptr<OtherClient> m_other;
    std::unique_ptr<OrvaneWidget> m_window;
};

void TestActionAnswers::initTestCase()
{
    qRegisterMetaType<Action>();
    // The backup file and the uploaded WAV are written here, so without the directory later
    // failures would mislead.
    QVERIFY(m_dir.isValid());
}

void TestActionAnswers::init()
{
    // The rows of failureLeavesNoSuccess() stop the server, so it is started again only when the
    // row before left it down.
    if (!m_redis.isRunning())
        REDIS_START(m_redis);
    m_other = std::make_unique<OtherClient>(m_redis.host(), m_redis.port());
    // A running server still holds what the previous row wrote or deleted. Emptying it before
    // seeding makes every row start from the same demo data, whatever the order of rows.
    m_other->call({"FLUSHALL"});
    const QString tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed");
    const QString demo = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo");
    QProcess seed;
    seed.start(tool, {QStringLiteral("--port"), QString::number(m_redis.port()), demo});
    QVERIFY2(seed.waitForFinished(30000), qPrintable(tool));
    // The exit code means something only after a normal exit, so a crash of the seeding tool is
    // checked for as well. Its error output becomes the failure text.
    QVERIFY2(seed.exitStatus() == QProcess::NormalExit && seed.exitCode() == 0,
             qPrintable(QString::fromUtf8(seed.readAllStandardError())));

    // The default connection is in place before the window is built, and cleanup() takes it away
    // only after the window is gone.
    qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    MessageBox::reset();
    MessageBox::setTestMode(true);
    FileDialog::reset();
    m_window = std::make_unique<OrvaneWidget>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto *hosts = child<QComboBox>("comboBox_Host");
    // Each host entry carries a string list whose first item is compared with the host name and
    // whose second must be the domain. value() gives an empty string for a list that is too short,
    // so an odd entry is passed over. If no entry matches, the comparison after the loop fails the
    // row early.
    for (int i = 0; i < hosts->count(); ++i)
        if (hosts->itemData(i).toStringList().value(0) == QLatin1String("fs-main"))
            hosts->setCurrentIndex(i);
    QCOMPARE(hosts->currentData().toStringList().value(1), QString::fromLatin1(kDomain));
    // Boxes and messages from start-up and host selection are dropped here. The tests compare
    // exact box counts and the exact text of the bar, so both must start from nothing.
    MessageBox::reset();
    m_window->statusBar()->clearMessage();
}

void TestActionAnswers::cleanup()
{
    m_window.reset();
    qz_redis_set_default(nullptr);
    m_other.reset();
    // enterAnswersNo() switches test mode off and returns early if a check fails in between.
    // Setting it again here keeps the next row from meeting a real box that nobody answers.
    MessageBox::setTestMode(true);
}

void TestActionAnswers::cleanupTestCase()
{
    MessageBox::reset();
}

// Makes the row with exactly this text current, as a user's click would, so that the page loads
// it. Only top level rows are searched. The result is returned instead of checked here, so that a
// failure is reported at the caller's line.
bool TestActionAnswers::selectRow(const char *list, const QString &name)
{
    auto *view = child<QListView>(list);
    const QModelIndexList hits =
        view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    if (hits.isEmpty())
        return false;
    view->setCurrentIndex(hits.first());
    return true;
}

// Searches the first column at all depths, for trees whose rows are nested. The index returned is
// that of the label; callers that want the value step to column 1 of the same row. It is invalid
// when nothing matches.
QModelIndex TestActionAnswers::rowNamed(QAbstractItemModel *model, const QString &label)
{
    const QModelIndexList hits = model->match(model->index(0, 0), Qt::DisplayRole, label, 1,
                                              Qt::MatchExactly | Qt::MatchRecursive);
    return hits.isEmpty() ? QModelIndex() : hits.first();
}

// Each case opens its page, acts, and in nearly all cases checks the store through the second
// client. A failed QVERIFY leaves only this method, not the test that called it, so a caller that
// must not go on has to ask QTest::currentTestFailed(). Answers and file names are set before the
// call that opens the box or dialog, because that call returns only once it is answered.
void TestActionAnswers::perform(Action action)
{
    switch (action) {
    case SaveExtension: {
        m_window->showWidget(NAVIGATION_EXTEN);
        QVERIFY(selectRow("listView_Exten_ID", QStringLiteral("8002")));
        QAbstractItemModel *model = child<QTreeView>("treeView_Exten_Attribute")->model();
        const QModelIndex name = rowNamed(model, QStringLiteral("显示名称"));
        QVERIFY(name.isValid());
        // Setting the value is the whole save: no button follows, and the store is read straight
        // afterwards.
        QVERIFY(model->setData(name.siblingAtColumn(1), QStringLiteral("Desk two")));
        QVERIFY(hget("cti_exten", "8002").contains("Desk two"));
        break;
    }
    case AddExtension:
        m_window->showWidget(NAVIGATION_EXTEN);
        child<QLineEdit>("lineEdit_Exten")->setText(QStringLiteral("8009"));
        m_window->addExten();
        QVERIFY(!hget("cti_exten", "8009").isNull());
        break;
    case DeleteExtension:
        m_window->showWidget(NAVIGATION_EXTEN);
        child<QLineEdit>("lineEdit_Exten")->setText(QStringLiteral("8002"));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->delExten();
        QVERIFY(hget("cti_exten", "8002").isNull());
        break;
    case SaveTemplate: {
        m_window->showWidget(NAVIGATION_TEMPLATE_EXTEN);
        QAbstractItemModel *model = child<QTreeView>("treeView_Template")->model();
        const QModelIndex cell = model->index(0, 1);
        // setData() is called on the model directly, which skips the check a view makes before
        // opening an editor. The flag is tested first so that the edit is one a user could make.
        QVERIFY(model->flags(cell) & Qt::ItemIsEditable);
        QVERIFY(model->setData(cell, QStringLiteral("新密码")));
        QVERIFY(hget("cti_template", "ExtenTemplate").contains("新密码"));
        break;
    }
    case SaveDialplanExtension: {
        m_window->showWidget(NAVIGATION_DIALPLAN_EXTENSION);
        QVERIFY(selectRow("listView_Dialplan_Extension_Name", QStringLiteral("office_hours")));
        const QByteArray before = hget("cti_dialplan_extension", "office_hours");
        auto *box = child<QCheckBox>("checkbox_Dialplan_Extension_Continue");
        // A check box reacts only over its indicator and label, which may cover less than the
        // widget's width. A click in the middle could miss, so it goes 5 pixels from the left
        // edge, at half height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QVERIFY(hget("cti_dialplan_extension", "office_hours") != before);
        break;
    }
    case SubmitDialplanContext: {
        m_window->showWidget(NAVIGATION_DIALPLAN_CONTEXT);
        QVERIFY(selectRow("listView_Dialplan_Context", QStringLiteral("default")));
        auto *use = child<QListWidget>("listWidget_dialplan_context_extensions_use");
        // With no extension in use there would be nothing to take out, and the click below could
        // not change the stored context.
        QVERIFY(use->count() > 0);
        const QByteArray before = hget("cti_dialplan_context", "default");
        use->setCurrentRow(0);
        QTest::mouseClick(child<QToolButton>("toolButton_dialplan_context_extensions_left"), Qt::LeftButton);
        QVERIFY(hget("cti_dialplan_context", "default") != before);
        break;
    }
    case SubmitConfigText: {
        m_window->showWidget(NAVIGATION_CONFIG_FILE);
        QVERIFY(selectRow("listView_Config_File_Name", QStringLiteral("acl.conf")));
        auto *text = child<QPlainTextEdit>("plainTextEdit_Config_File");
        // The comment goes just before the closing tag, so the text stays well formed. If the tag
        // were not found, replace() would change nothing and the check of the store below would
        // fail.
        const QString edited = text->toPlainText().replace(QStringLiteral("</configuration>"),
                                                           QStringLiteral("<!-- checked -->\n</configuration>"));
        text->setPlainText(edited);
        QTest::mouseClick(child<QToolButton>("toolButton_Submit_Xml_Config_File"), Qt::LeftButton);
        QVERIFY(hget("cti_configfile", "acl.conf").contains("<!-- checked -->"));
        break;
    }
    case SaveConfigTree: {
        m_window->showWidget(NAVIGATION_CONFIG_FILE);
        QVERIFY(selectRow("listView_Config_File_Name", QStringLiteral("event_socket.conf")));
        QAbstractItemModel *model = child<QTreeView>("treeView_Config_File_Attribute")->model();
        QVERIFY(model->rowCount() > 0);
        QVERIFY(model->setData(model->index(0, 0), QStringLiteral("renamed")));
        QVERIFY(hget("cti_configfile", "event_socket.conf").contains("renamed"));
        break;
    }
    case DeleteConfigFile:
        m_window->showWidget(NAVIGATION_CONFIG_FILE);
        // The file to delete is named by the line edit; no row of the list is selected here.
        child<QLineEdit>("lineEdit_Config_File_Name")->setText(QStringLiteral("logfile.conf"));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->delConfigFile();
        QVERIFY(hget("cti_configfile", "logfile.conf").isNull());
        break;
    case Export:
        m_window->showWidget(NAVIGATION_IMPORT_EXPORT);
        m_window->ioSelectAll();
        // The same name is used by each row that exports, and the directory outlives the rows, so
        // the file always comes from the latest export. successNamesWhatWasDone() reads it back to
        // count the tables.
        FileDialog::setNextFileName(m_dir.filePath(QStringLiteral("backup.json")));
        m_window->exportConfig();
        break;
    case Import:
        m_window->showWidget(NAVIGATION_IMPORT_EXPORT);
        m_window->ioSelectAll();
        FileDialog::setNextFileName(m_dir.filePath(QStringLiteral("backup.json")));
        m_window->exportConfig();
        // Extension 8001 is removed behind the window's back after the export. Finding it again at
        // the end shows that the import wrote the data, which an unchanged store could not show.
        m_other->call({"HDEL", "cti_exten@" + kDomain, "8001"});
        FileDialog::setNextFileName(m_dir.filePath(QStringLiteral("backup.json")));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->importConfig();
        QVERIFY(!hget("cti_exten", "8001").isNull());
        break;
    case SubmitConfigTextChangedMeanwhile:
        QFAIL("not an action that succeeds");
        break;
    case NotifyAcd:
        m_window->showWidget(NAVIGATION_ACD);
        child<QLineEdit>("lineEdit_Acd")->setText(QStringLiteral("sales"));
        // Nothing in the store is checked for this action; the status message that the caller
        // compares is the only evidence.
        m_window->updateAcd();
        break;
    case Upload:
    // Deleting shares the upload, because the prompt has to exist first. Upload leaves the case
    // halfway and DeleteAudio goes on with the item just stored.
    case DeleteAudio: {
        m_window->showWidget(NAVIGATION_AUDIO_FILE);
        WavBuilder wav;
        wav.data = pcm(square(800, 8000, 10));
        const QString path = m_dir.filePath(QStringLiteral("source.wav"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(wav.build()) > 0);
        // Closing flushes the buffered bytes, so that the window reads a complete file.
        file.close();
        child<QTreeView>("treeView_audiofile")->setCurrentIndex(QModelIndex());
        FileDialog::setNextFileName(path);
        // The user types the name without an ending; the prompt is then looked up as welcome.wav,
        // and not under source.wav, the name of the file chosen.
        InputDialog::setNextText(QStringLiteral("welcome"));
        m_window->addAudioFile();
        QVERIFY(!hget("cti_audiofile_data", "welcome.wav").isNull());
        if (action == Upload)
            break;
        auto *tree = child<QTreeView>("treeView_audiofile");
        const QModelIndex item = rowNamed(tree->model(), QStringLiteral("welcome.wav"));
        QVERIFY(item.isValid());
        tree->setCurrentIndex(item);
        MessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->delAudioFile();
        QVERIFY(hget("cti_audiofile_data", "welcome.wav").isNull());
        break;
    }
    }
}

void TestActionAnswers::successNamesWhatWasDone_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<QString>("expected"); // "%1": the number of tables in the backup file
    // Values in a row follow the order of these columns. A count of 0 also says that the action
    // succeeded without showing any box at all.
    QTest::addColumn<int>("questions");    // boxes shown: the questions answered Yes, no failure

    QTest::newRow("save an extension") << SaveExtension << "saved 8002" << 0;
    QTest::newRow("add an extension") << AddExtension << "added 8009" << 0;
    QTest::newRow("delete an extension") << DeleteExtension << "deleted 8002" << 1;
    QTest::newRow("save a template") << SaveTemplate << "saved ExtenTemplate" << 0;
    QTest::newRow("save a dialplan extension") << SaveDialplanExtension << "saved office_hours" << 0;
    QTest::newRow("submit a dialplan context") << SubmitDialplanContext << "submitted default" << 0;
    QTest::newRow("submit a configuration text") << SubmitConfigText << "submitted acl.conf" << 0;
    QTest::newRow("save a configuration tree") << SaveConfigTree << "saved event_socket.conf" << 0;
    QTest::newRow("delete a configuration file") << DeleteConfigFile << "deleted logfile.conf" << 1;
    QTest::newRow("export") << Export << "exported %1 tables to backup.json" << 0;
    // The single box is the question before the import. The export that perform() does first shows
    // none, and its message in the bar must have been replaced by that of the import.
    QTest::newRow("import") << Import << "imported %1 tables from backup.json" << 1;
    QTest::newRow("upload a prompt") << Upload << "uploaded welcome.wav" << 0;
    QTest::newRow("delete a prompt") << DeleteAudio << "deleted welcome.wav" << 1;
    QTest::newRow("notify the server") << NotifyAcd << "notified config@cc.demo.example of sales" << 0;
}

void TestActionAnswers::successNamesWhatWasDone()
{
    QFETCH(Action, action);
    QFETCH(QString, expected);
    QFETCH(int, questions);
    perform(action);
    // A check that failed inside perform() has returned only from there. Without this the row
    // would go on and report a second, misleading mismatch.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(MessageBox::shownCount(), questions);
    if (expected.contains(QLatin1String("%1"))) {
        // The count is that of the tables the file holds.
        QFile file(m_dir.filePath(QStringLiteral("backup.json")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject tables = QJsonDocument::fromJson(file.readAll()).object();
        // The file's top level object has one entry for each table and one named version, which is
        // no table. With version and 12 tables, for instance, 13 entries become 12 and the text
        // expected is "exported 12 tables to backup.json".
        tables.remove(QStringLiteral("version"));
        // An unreadable or broken file parses to an empty object, so the size would be 0 and the
        // row fails here.
        QVERIFY(tables.size() > 1);
        expected = expected.arg(tables.size());
    }
    QCOMPARE(message(), expected);
}

void TestActionAnswers::failureLeavesNoSuccess_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("questions"); // asked before the failure
    QTest::newRow("save an extension") << SaveExtension << 0;
    QTest::newRow("delete an extension") << DeleteExtension << 1;
    QTest::newRow("submit a configuration text") << SubmitConfigText << 0;
    QTest::newRow("export") << Export << 0;
    QTest::newRow("delete a prompt") << DeleteAudio << 1;
    // Changed by someone else meanwhile; the user keeps the text unsaved.
    QTest::newRow("submit a configuration text changed meanwhile") << SubmitConfigTextChangedMeanwhile << 0;
}

// The server stops between the page's read and the user's action: a message
// box says so, and the bar shows no success, not even an earlier one.
void TestActionAnswers::failureLeavesNoSuccess()
{
    QFETCH(Action, action);
    QFETCH(int, questions);
    // An earlier success is on show.
    perform(AddExtension);
    QCOMPARE(message(), QStringLiteral("added 8009"));

    switch (action) {
    case SaveExtension: {
        m_window->showWidget(NAVIGATION_EXTEN);
        QVERIFY(selectRow("listView_Exten_ID", QStringLiteral("8002")));
        // The stop comes after the row is selected, since loading the extension needs the server.
        // Only the write that follows is meant to fail.
        m_redis.stop();
        QAbstractItemModel *model = child<QTreeView>("treeView_Exten_Attribute")->model();
        model->setData(rowNamed(model, QStringLiteral("显示名称")).siblingAtColumn(1), QStringLiteral("Desk two"));
        break;
    }
    case DeleteExtension:
        m_window->showWidget(NAVIGATION_EXTEN);
        child<QLineEdit>("lineEdit_Exten")->setText(QStringLiteral("8002"));
        m_redis.stop();
        // The question is answered with Yes, so the deletion is really tried and fails at the
        // server, not at the question.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->delExten();
        break;
    case SubmitConfigText: {
        m_window->showWidget(NAVIGATION_CONFIG_FILE);
        QVERIFY(selectRow("listView_Config_File_Name", QStringLiteral("acl.conf")));
        m_redis.stop();
        QTest::mouseClick(child<QToolButton>("toolButton_Submit_Xml_Config_File"), Qt::LeftButton);
        break;
    }
    case Export:
        m_redis.stop();
        FileDialog::setNextFileName(m_dir.filePath(QStringLiteral("failed.json")));
        m_window->exportConfig();
        break;
    case SubmitConfigTextChangedMeanwhile: {
        m_window->showWidget(NAVIGATION_CONFIG_FILE);
        QVERIFY(selectRow("listView_Config_File_Name", QStringLiteral("acl.conf")));
        // The second client writes between the page's read and the submit, so the text in the
        // editor is based on an old version.
        m_other->call({"HSET", "cti_configfile@" + kDomain, "acl.conf", "<configuration name=\"theirs\"/>"});
        QTest::mouseClick(child<QToolButton>("toolButton_Submit_Xml_Config_File"), Qt::LeftButton);
        QCOMPARE(hget("cti_configfile", "acl.conf"), QByteArray("<configuration name=\"theirs\"/>"));
        // This case ends with its own checks and returns, because the server is still up and the
        // last box is a question, not a warning. The other client's text must still be stored, and
        // the bar must be empty.
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
        QCOMPARE(message(), QString());
        return;
    }
    case DeleteAudio: {
        // The prompt is uploaded while the server still runs, which also makes "uploaded
        // welcome.wav" the earlier success on show. The box state is then reset, so that only the
        // deletion is counted.
        perform(Upload);
        MessageBox::reset();
        auto *tree = child<QTreeView>("treeView_audiofile");
        tree->setCurrentIndex(rowNamed(tree->model(), QStringLiteral("welcome.wav")));
        m_redis.stop();
        MessageBox::setNextAnswer(QMessageBox::Yes);
        m_window->delAudioFile();
        break;
    }
    default:
        QFAIL("no failure for this action");
    }
    // The questions alone do not count as telling the failure. Deleting an extension asks once, so
    // at least two boxes are needed, and the last must be a warning.
    QVERIFY2(MessageBox::shownCount() > questions, "the failure was not told");
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Warning);
    QCOMPARE(message(), QString());
}

void TestActionAnswers::enterAnswersNo_data()
{
    QTest::addColumn<Action>("action");
    QTest::newRow("delete an extension") << DeleteExtension;
    QTest::newRow("delete a configuration file") << DeleteConfigFile;
    QTest::newRow("import") << Import;
    QTest::newRow("delete a prompt") << DeleteAudio;
    // Here the value selects the page and the table, not the save: the case below deletes the
    // first node of the template tree. The next row does the same with the dialplan extension
    // tree.
    QTest::newRow("delete a template node") << SaveTemplate;
    QTest::newRow("delete a dialplan condition") << SaveDialplanExtension;
}

// The questions come up as real message boxes; the user presses Enter on
// each. Nothing stored changes.
void TestActionAnswers::enterAnswersNo()
{
    QFETCH(Action, action);
    if (action == DeleteAudio || action == Import) {
        // What the question is about exists first.
        perform(action == DeleteAudio ? Upload : Export);
        QCOMPARE(MessageBox::shownCount(), 0);
    }
    const QByteArray key = action == DeleteExtension         ? "cti_exten@" + kDomain
                           : action == DeleteConfigFile      ? "cti_configfile@" + kDomain
                           : action == DeleteAudio           ? "cti_audiofile_data@" + kDomain
                           : action == SaveTemplate          ? "cti_template@" + kDomain
                           : action == SaveDialplanExtension ? "cti_dialplan_extension@" + kDomain
                                                             : "cti_exten@" + kDomain;
    if (action == Import)
        m_other->call({"HDEL", key, "8001"});
    const QMap<QByteArray, QByteArray> before = hash(key);
    // Two empty hashes would compare equal and prove nothing, so there must be data to lose.
    QVERIFY(!before.isEmpty());

    MessageBox::setTestMode(false);
    QStringList asked;
    // A real box runs its own event loop inside the call that opens it, so the code after that
    // call waits until the box closes. The timer keeps firing in that loop and presses Enter from
    // there, and so has to be started before the action.
    QTimer enter;
    connect(&enter, &QTimer::timeout, [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // The timer also fires when no box is up, or before it is shown; it then simply tries
        // again 20 ms later.
        if (!box || !box->isVisible())
            return;
        // The text is taken before the key press, which closes the box. Return triggers the
        // default button, so the test passes only if that button refuses.
        asked << box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    enter.start(20);
    switch (action) {
    case DeleteExtension:
        m_window->showWidget(NAVIGATION_EXTEN);
        child<QLineEdit>("lineEdit_Exten")->setText(QStringLiteral("8002"));
        m_window->delExten();
        break;
    case DeleteConfigFile:
        m_window->showWidget(NAVIGATION_CONFIG_FILE);
        child<QLineEdit>("lineEdit_Config_File_Name")->setText(QStringLiteral("logfile.conf"));
        m_window->delConfigFile();
        break;
    case Import:
        // Clearing first: the question before it all.
        child<QCheckBox>("checkBox_io_import_before_clean")->setChecked(true);
        FileDialog::setNextFileName(m_dir.filePath(QStringLiteral("backup.json")));
        m_window->importConfig();
        break;
    case DeleteAudio: {
        auto *tree = child<QTreeView>("treeView_audiofile");
        tree->setCurrentIndex(rowNamed(tree->model(), QStringLiteral("welcome.wav")));
        m_window->delAudioFile();
        break;
    }
    case SaveTemplate: {
        m_window->showWidget(NAVIGATION_TEMPLATE_EXTEN);
        auto *tree = child<QTreeView>("treeView_Template");
        tree->setCurrentIndex(tree->model()->index(0, 0));
        m_window->delCurrentTemplateNode();
        break;
    }
    case SaveDialplanExtension: {
        m_window->showWidget(NAVIGATION_DIALPLAN_EXTENSION);
        // The tree gets its rows from the selected extension, so the selection comes before the
        // first row is made current.
        QVERIFY(selectRow("listView_Dialplan_Extension_Name", QStringLiteral("office_hours")));
        auto *tree = child<QTreeView>("treeView_Dialplan_Extension");
        QVERIFY(tree->model()->rowCount() > 0);
        tree->setCurrentIndex(tree->model()->index(0, 0));
        m_window->delDialplanExtensionCurrentSubItem();
        break;
    }
    default:
        QFAIL("no question for this action");
    }
    enter.stop();
    MessageBox::setTestMode(true);
    // None would mean that the action ran or gave up without asking; two or more, that Enter did
    // not end it at the first question.
    QCOMPARE(asked.size(), 1);
    // The whole hash is compared, not just the entry named in the question, so a change to any
    // other field would show too.
    QCOMPARE(hash(key), before);
    QCOMPARE(message(), QString());
}

ORVANE_TEST_MAIN(TestActionAnswers)
#include "tst_ActionAnswers.moc"
