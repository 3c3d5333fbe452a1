// The configuration-file page of the main window against a real
// redis-server: the form, tree and text form by what the field holds, the
// file and node buttons with what they store, conversion to XML and submit
// with the exact bytes stored, and submits that never revert someone else's
// change.
#include "ConfigFileXml.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisCall.h"
#include "RedisServer.h"

#include "qz_redis.h"

#include <QTextCursor>
#include <QAbstractItemView>
#include <QComboBox>
#include <QProcess>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QStatusBar>
#include <QTreeView>
#include <QXmlStreamReader>

// Qt Test runs each private slot once per row of the matching _data slot, with init() before and
// cleanup() after every row. A row therefore starts from the same four files and a new window, and
// may change both freely.
class TestConfigFilePage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void form_data();
    void form();
    void opensInItsForm_data();
    void opensInItsForm();
    void convertAndSubmit_data();
    void convertAndSubmit();
    void convertRefusesBrokenNames();
    void textRoundTrip_data();
    void textRoundTrip();
    void submitNeverRevertsOthers();
    void submitChecksXml_data();
    void submitChecksXml();
    void addBrother_data();
    void addBrother();
    void addChild_data();
    void addChild();
    void deleteNodeAsks_data();
    void deleteNodeAsks();
    void upDown_data();
    void upDown();
    void longNameShortenedEditedInFull();
    void fileButtons();
    void emptyNameFocuses_data();
    void emptyNameFocuses();
    void demoFiles_data();
    void demoFiles();

private:
    // Looks a widget up by its object name in the window and ends the whole run through qFatal
    // when there is none, so callers use the pointer without a null check. Call it only between
    // init() and cleanup(), while m_window is set.
    template<typename T>
    T *child(const char *name) const
    {
        T *widget = m_window->findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    QListView *files() const { return child<QListView>("listView_Config_File_Name"); }
    QTreeView *tree() const { return child<QTreeView>("treeView_Config_File_Attribute"); }
    QPlainTextEdit *text() const { return child<QPlainTextEdit>("plainTextEdit_Config_File"); }
    void click(const char *button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    // Returns false when the list has no such file, so a test can also use it to show that a file
    // is gone.
    bool selectFile(const QString &name);
    bool treeFormShown() const;
    bool textFormShown() const;
    QString topNames() const;

    // One server serves the whole run; init() empties it, so no test depends on what an earlier
    // one stored.
    RedisServer m_redis;
    // Made anew by init() and destroyed by cleanup(), so pointers to its widgets must not be kept
    // from one test to the next.
    QScopedPointer<OrvaneWidget> m_window;
};

namespace {

// The part after the @ has to equal the Cti-Domain of the host record that init() writes.
const QString kKey = QStringLiteral("cti_configfile@dom-t");

const QString kVars = QStringLiteral(
    R"({"children":[{"first_attribute_name":"cmd","first_attribute_value":"set","second_attribute_name":"data",)"
    R"("second_attribute_value":" domain = 1.2.3.4 ","description":"Local domain"},)"
    R"({"first_attribute_value":"set","second_attribute_value":"hold_music=local_stream://moh","description":"a&b <c> \"d\" --"}]})");
// Here the lines end in CR LF with no break after the last one, unlike kConfXml with its LF
// endings and final break. XML forbids "--" inside a comment, so the description's "--" comes out
// as "- -"; & and < stay as they are because a comment holds no markup.
const QString kVarsXml = QStringLiteral(
    "<include>\r\n <!--Local domain-->\r\n <X-PRE-PROCESS cmd=\"set\" data=\"domain=1.2.3.4\"/>\r\n"
    " <!--a&b <c> \"d\" - - -->\r\n <X-PRE-PROCESS cmd=\"set\" data=\"hold_music=local_stream://moh\"/>\r\n</include>");

// Covers nesting, a node without children, which becomes <tail/>, and a value with special
// characters: a"b<c&d is written as a&quot;b&lt;c&amp;d. The root element of kConfXml takes its
// name attribute from the field name, as the tree itself holds none.
const QString kConf = QStringLiteral(
    R"({"children":[{"node_name":"settings","children":[{"node_name":"param","first_attribute_name":"name",)"
    R"("first_attribute_value":"listen-ip","second_attribute_name":"value","second_attribute_value":"127.0.0.1"},)"
    R"({"node_name":"param","first_attribute_name":"name","first_attribute_value":"password",)"
    R"("second_attribute_name":"value","second_attribute_value":"a\"b<c&d"}]},{"node_name":"tail"}]})");
const QString kConfXml = QStringLiteral(
    "<configuration name=\"event_socket.conf\">\n <settings>\n  <param name=\"listen-ip\" value=\"127.0.0.1\"/>\n"
    "  <param name=\"password\" value=\"a&quot;b&lt;c&amp;d\"/>\n </settings>\n <tail/>\n</configuration>\n");

const QString kXmlText = QStringLiteral("<include>\n  <list name=\"lan\"/>\n</include>\n");

// Asks the server and not the page, so a test sees what was really written. A missing field is
// compared with QString(), which equals an empty string too.
QString stored(const QString &field)
{
    return redisCall({"HGET", kKey, field});
}

// Reads to the end of the document or to the first error. atEnd() turns true in both cases, so
// only hasError() tells them apart.
bool wellFormed(const QString &xml)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

}  // namespace

bool TestConfigFilePage::selectFile(const QString &name)
{
    // MatchExactly compares whole values with their case, so "vars" does not find "VARS". The
    // search stops at the first hit.
    const QModelIndexList hits =
        files()->model()->match(files()->model()->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly);
    if (hits.isEmpty())
        return false;
    // Making the row current is what has the page load the file. Setting the row that is already
    // current signals no change, so a test that wants a fresh load selects another file first.
    files()->setCurrentIndex(hits.first());
    return true;
}

bool TestConfigFilePage::treeFormShown() const
{
    // isHidden() tells the widget's own state, whatever its parents do, while isVisible() would
    // also depend on the window and the page around it. The five checks are the reverse of those
    // in textFormShown(), so both can't be true at once; before a file is selected both are false.
    return !tree()->isHidden() && text()->isHidden()
        && !child<QWidget>("widget_Config_File_toolButton")->isHidden()
        && !child<QToolButton>("toolButton_Convert_Xml_Config_File")->isHidden()
        && child<QToolButton>("toolButton_Submit_Xml_Config_File")->isHidden();
}

bool TestConfigFilePage::textFormShown() const
{
    return tree()->isHidden() && !text()->isHidden() && child<QWidget>("widget_Config_File_toolButton")->isHidden()
        && child<QToolButton>("toolButton_Convert_Xml_Config_File")->isHidden()
        && !child<QToolButton>("toolButton_Submit_Xml_Config_File")->isHidden();
}

// Joins the top-level names only. A node without a name gives an empty part, so a new node in
// front of the two others reads ",settings,tail".
QString TestConfigFilePage::topNames() const
{
    QStringList names;
    QAbstractItemModel *model = tree()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->index(row, 0).data().toString();
    return names.join(QLatin1Char(','));
}

void TestConfigFilePage::initTestCase()
{
    REDIS_START(m_redis);
}

void TestConfigFilePage::init()
{
    // The default connection comes first, as redisCall() is given no server of its own.
    qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    redisCall({"FLUSHALL"});
    // This record and the files are stored before the window is built, so the window finds the
    // host and its domain when it starts.
    redisCall({"HSET", "cti_host", "T", R"({"Cti-Domain":"dom-t","Domain":"t.example"})"});
    redisCall({"HSET", kKey, "vars", kVars});
    redisCall({"HSET", kKey, "event_socket.conf", kConf});
    redisCall({"HSET", kKey, "acl.conf.xml", kXmlText});
    // Is in the list when the page opens; opensInItsForm() then deletes the field behind the
    // page's back.
    redisCall({"HSET", kKey, "gone.conf", "{}"});
    MessageBox::reset();
    m_window.reset(new OrvaneWidget);
    m_window->show();
    // The tests send mouse and key events and look at the focus, so the window has to be on screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
    m_window->showWidget(NAVIGATION_CONFIG_FILE);
    // Drops whatever boxes the start of the window showed, so that shownCount() in a test counts
    // only what the test itself caused.
    MessageBox::reset();
}

void TestConfigFilePage::cleanup()
{
    // The window goes before the next init() replaces the default connection, so no old window is
    // left working with the new one.
    m_window.reset();
}

void TestConfigFilePage::cleanupTestCase()
{
    // Unsets the default connection while m_redis still exists, since the server object is
    // destroyed only with the test object.
    qz_redis_set_default(nullptr);
}

void TestConfigFilePage::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("hiddenAtStart");

    QTest::newRow("add") << "toolButton_Add_Config_File" << "添加" << false;
    QTest::newRow("delete") << "toolButton_Del_Config_File" << "删除" << false;
    QTest::newRow("find") << "toolButton_Find_Config_File" << "查找" << false;
    // Labels are compared character by character: the plus of "＋ brother" and the minus of "－" are
    // full-width characters, while "+ child" has the plain ASCII plus.
    QTest::newRow("brother") << "toolButton_Add_Config_File_Brother" << "＋ brother" << false;
    QTest::newRow("child") << "toolButton_Add_Config_File_Child" << "+ child" << false;
    QTest::newRow("delete node") << "toolButton_Del_Config_File_Current_Sub_Item" << "－" << false;
    QTest::newRow("down") << "toolButton_Down_Config_File_Sub_Item" << "∨" << false;
    QTest::newRow("up") << "toolButton_Up_Config_File_Sub_Item" << "∧" << false;
    // Converting and submitting belong to one form each, so both buttons stay hidden until a file
    // is opened.
    QTest::newRow("convert") << "toolButton_Convert_Xml_Config_File" << "XML" << true;
    QTest::newRow("submit") << "toolButton_Submit_Xml_Config_File" << "提交XML" << true;
}

void TestConfigFilePage::form()
{
    QFETCH(QString, name);
    QFETCH(QString, label);
    QFETCH(bool, hiddenAtStart);
    // Uses findChild directly and not child(), so a missing button fails its own row and the other
    // rows still run.
    auto *button = m_window->findChild<QToolButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), label);
    QCOMPARE(button->isHidden(), hiddenAtStart);
    // The node buttons are out of sight at the start only because this container is hidden. Their
    // own isHidden() is still false, which is why their rows expect false.
    QVERIFY(child<QWidget>("widget_Config_File_toolButton")->isHidden());
    // Pins the nesting: the page has to be exactly three parents above the tree, so putting
    // another container between them fails here.
    QCOMPARE(tree()->parentWidget()->parentWidget()->parentWidget()->objectName(), QStringLiteral("page_config_file"));
    QCOMPARE(tree()->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    QCOMPARE(tree()->model()->columnCount(), 7);
    // The four files that init() stores.
    QCOMPARE(files()->model()->rowCount(), 4);
}

void TestConfigFilePage::opensInItsForm_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("treeForm");
    QTest::addColumn<QString>("shown");  // top node names or the text

    QTest::newRow("tree") << "event_socket.conf" << true << "settings,tail";
    QTest::newRow("XML text") << "acl.conf.xml" << false << kXmlText;
    // A field that no longer exists opens as an empty text and not as an empty tree.
    QTest::newRow("deleted meanwhile") << "gone.conf" << false << "";
}

void TestConfigFilePage::opensInItsForm()
{
    QFETCH(QString, name);
    QFETCH(bool, treeForm);
    QFETCH(QString, shown);
    // Done after the list was filled, so gone.conf is still listed though its field no longer
    // exists.
    redisCall({"HDEL", kKey, "gone.conf"});
    // Sets the server's command counters to zero. The HSET calls of init() would otherwise show up
    // in the check for writes below.
    redisCall({"CONFIG", "RESETSTAT"});

    QVERIFY(selectFile(name));
    QCOMPARE(child<QLineEdit>("lineEdit_Config_File_Name")->text(), name);
    if (treeForm) {
        QVERIFY(treeFormShown());
        QCOMPARE(topNames(), shown);
        // The first top node has to be open already, so the user sees its children without a
        // click.
        QVERIFY(tree()->isExpanded(tree()->model()->index(0, 0)));
    } else {
        QVERIFY(textFormShown());
        QCOMPARE(text()->toPlainText(), shown);
    }
    // Selecting writes nothing.
    QVERIFY(!redisCall({"INFO", "commandstats"}).contains(QStringLiteral("cmdstat_hset")));
    // Opening the deleted file must not bring its field back.
    QCOMPARE(stored(QStringLiteral("gone.conf")), QString());
    // Switching files switches the form.
    QVERIFY(selectFile(treeForm ? QStringLiteral("acl.conf.xml") : QStringLiteral("vars")));
    // The tree row goes on to acl.conf.xml and the text rows to vars, so the switch is tested in
    // both directions.
    QVERIFY(treeForm ? textFormShown() : treeFormShown());
}

void TestConfigFilePage::convertAndSubmit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("xml");

    QTest::newRow("vars") << "vars" << kVarsXml;
    QTest::newRow("conf") << "event_socket.conf" << kConfXml;
}

void TestConfigFilePage::convertAndSubmit()
{
    QFETCH(QString, name);
    QFETCH(QString, xml);
    QVERIFY(selectFile(name));
    // The stored text before converting; within this function the name hides the method tree().
    const QString tree = stored(name);

    click("toolButton_Convert_Xml_Config_File");
    QVERIFY(textFormShown());
    // QPlainTextEdit returns its line breaks as plain "\n", so the CRs are taken out of the
    // expected text here. They are compared only in what is stored.
    QCOMPARE(text()->toPlainText(), QString(xml).remove(QLatin1Char('\r')));
    QVERIFY(wellFormed(text()->toPlainText()));
    // Converting changes nothing in Redis.
    QCOMPARE(stored(name), tree);

    click("toolButton_Submit_Xml_Config_File");
    QCOMPARE(MessageBox::shownCount(), 0);
    // For vars the CR LF endings have to be back, although the editor showed none of them.
    QCOMPARE(stored(name), xml);
    QVERIFY(wellFormed(stored(name)));

    // Selected again, the file opens as the submitted text.
    QVERIFY(selectFile(QStringLiteral("acl.conf.xml")));
    // Going to another file and back makes the page load the text from Redis again, so from here
    // on the test no longer sees what the conversion left in the editor.
    QVERIFY(selectFile(name));
    QVERIFY(textFormShown());
    QCOMPARE(text()->toPlainText(), QString(xml).remove(QLatin1Char('\r')));
    // A second submit keeps the bytes.
    click("toolButton_Submit_Xml_Config_File");
    // The endings now come from the loaded text and not from the conversion, and they have to be
    // kept just the same.
    QCOMPARE(stored(name), xml);
}

void TestConfigFilePage::convertRefusesBrokenNames()
{
    // A space is not allowed in an element name. The bad name sits one level down, below a valid
    // one, so looking at the top nodes alone would not find it.
    const QString broken = QStringLiteral(R"({"children":[{"node_name":"settings","children":[{"node_name":"bad name"}]}]})");
    redisCall({"HSET", kKey, "event_socket.conf", broken});
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    click("toolButton_Convert_Xml_Config_File");
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Cannot convert to XML: \"bad name\" is not a valid element name"));
    QVERIFY(treeFormShown());
    // The submit button is hidden in the tree form, and even a click sent to it must leave the
    // stored tree as it was.
    click("toolButton_Submit_Xml_Config_File");
    QCOMPARE(stored(QStringLiteral("event_socket.conf")), broken);
}

void TestConfigFilePage::textRoundTrip_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("edited");  // "\n" in the editor
    QTest::addColumn<QString>("expected");

    QTest::newRow("LF text") << kXmlText << "<include>\n <x/>\n</include>\n" << "<include>\n <x/>\n</include>\n";
    // The editor hands over "\n" for both breaks of this text, and the stored value has to get
    // "\r\n" twice, following the style of the text that was loaded.
    QTest::newRow("CR LF text keeps CR LF") << "<include>\r\n <a/>\r\n</include>" << "<include>\n <b/>\n</include>"
                                            << "<include>\r\n <b/>\r\n</include>";
    QTest::newRow("non-ASCII") << "<include>\n <!--中文-->\n</include>\n" << "<include>\n <!--说明-->\n</include>\n"
                               << "<include>\n <!--说明-->\n</include>\n";
}

void TestConfigFilePage::textRoundTrip()
{
    // This local hides the helper of the same name, hence ::stored() below.
    QFETCH(QString, stored);
    QFETCH(QString, edited);
    QFETCH(QString, expected);
    redisCall({"HSET", kKey, "acl.conf.xml", stored});
    QVERIFY(selectFile(QStringLiteral("acl.conf.xml")));
    QVERIFY(textFormShown());
    // Unchanged text submits the same bytes.
    click("toolButton_Submit_Xml_Config_File");
    QCOMPARE(::stored(QStringLiteral("acl.conf.xml")), stored);

    // Replaces the whole text with one that has no CR at all, so the page can know the line ending
    // only from what it loaded.
    text()->setPlainText(edited);
    click("toolButton_Submit_Xml_Config_File");
    QCOMPARE(MessageBox::shownCount(), 0);
    QCOMPARE(::stored(QStringLiteral("acl.conf.xml")), expected);
    // Leaves the file so that selecting it again loads the stored bytes instead of keeping the
    // editor's text.
    QVERIFY(selectFile(QStringLiteral("vars")));
    QVERIFY(selectFile(QStringLiteral("acl.conf.xml")));
    QCOMPARE(text()->toPlainText(), edited);
}

void TestConfigFilePage::submitChecksXml_data()
{
    QTest::addColumn<QString>("edited");
    QTest::addColumn<int>("answer");       // to the question about a broken text; NoButton: none asked
    QTest::addColumn<QString>("where");    // what the question says of the place
    QTest::addColumn<bool>("written");

    const QString broken = QStringLiteral("<include>\n <list name=\"lan\">\n</include>\n");
    QTest::newRow("well-formed") << "<include>\n <list name=\"wan\"/>\n</include>\n" << int(QMessageBox::NoButton)
                                 << QString() << true;
    QTest::newRow("broken, answer No") << broken << int(QMessageBox::No) << "line 3, column 10" << false;
    QTest::newRow("broken, answer Yes") << broken << int(QMessageBox::Yes) << "line 3, column 10" << true;
    QTest::newRow("text without markup, answer No") << "set lan=1\n" << int(QMessageBox::No) << "line 1, column 1"
                                                    << false;
}

// A text that is not well-formed XML is written only when the user says so;
// the question names the place and the parser's reason, the cursor goes
// there, and a written text is written exactly and announced.
void TestConfigFilePage::submitChecksXml()
{
    QFETCH(QString, edited);
    QFETCH(int, answer);
    QFETCH(QString, where);
    QFETCH(bool, written);
    const QString name = QStringLiteral("acl.conf.xml");
    QVERIFY(selectFile(name));
    QVERIFY(textFormShown());
    text()->setPlainText(edited);
    // With the status bar emptied first, an empty message at the end shows that a refused submit
    // announced nothing.
    m_window->statusBar()->clearMessage();
    // An answer is queued only where a question is expected, so the well-formed row leaves none
    // behind.
    if (answer != QMessageBox::NoButton)
        MessageBox::setNextAnswer(static_cast<MessageBox::Button>(answer));

    click("toolButton_Submit_Xml_Config_File");
    if (answer == QMessageBox::NoButton) {
        QCOMPARE(MessageBox::shownCount(), 0);
    } else {
        QCOMPARE(MessageBox::shownCount(), 1);
        QVERIFY2(MessageBox::lastText().contains(where), qPrintable(MessageBox::lastText()));
        // The expected reason comes from the checker itself, so the test doesn't depend on the
        // wording of the parser's messages.
        const ConfigFileXml::WellFormed check = ConfigFileXml::checkWellFormed(edited);
        QVERIFY(MessageBox::lastText().contains(check.reason));
        QCOMPARE(text()->textCursor().blockNumber() + 1, int(check.line));
    }
    // After No the field still holds kXmlText, as init() stored it.
    QCOMPARE(stored(name), written ? edited : kXmlText);
    // The typed text stays in the editor whatever the answer was, so the user can go on correcting
    // it.
    QCOMPARE(text()->toPlainText(), edited);
    QCOMPARE(m_window->statusBar()->currentMessage(), written ? QStringLiteral("submitted acl.conf.xml") : QString());
}

void TestConfigFilePage::submitNeverRevertsOthers()
{
    QVERIFY(selectFile(QStringLiteral("acl.conf.xml")));
    // setPlainText() clears the undo history and puts the cursor at the start. The test therefore
    // moves to the end and types the rest with real keys, which gives the undo step checked below.
    text()->setPlainText(QStringLiteral("<include><mine/></include>"));
    text()->moveCursor(QTextCursor::End);
    QTest::keyClicks(text(), QStringLiteral("<!--typed-->"));
    const QString mine = QStringLiteral("<include><mine/></include><!--typed-->");
    const QString theirs = QStringLiteral("<include><theirs/></include>");
    // Plays the other user: the field changes after the page loaded it and before the page
    // submits.
    redisCall({"HSET", kKey, "acl.conf.xml", theirs});

    // Refused: the typed text stays, with its undo, and the user is asked.
    click("toolButton_Submit_Xml_Config_File");
    // No answer was queued for this first question, and without a Yes the other user's text must
    // stay.
    QCOMPARE(stored(QStringLiteral("acl.conf.xml")), theirs);
    QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
    QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("acl.conf.xml was changed by someone else")),
             qPrintable(MessageBox::lastText()));
    QCOMPARE(text()->toPlainText(), mine);
    QVERIFY(text()->document()->isUndoAvailable());
    // Written over knowingly.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("toolButton_Submit_Xml_Config_File");
    QCOMPARE(stored(QStringLiteral("acl.conf.xml")), mine);
    // From then on based on what it wrote.
    text()->setPlainText(QStringLiteral("<include><both/></include>"));
    // Forgets the questions above, so the count after the next submit starts at zero.
    MessageBox::reset();
    click("toolButton_Submit_Xml_Config_File");
    // Had the page still compared with the text it loaded at first, its own last write would look
    // like someone else's change and bring up the question again.
    QCOMPARE(MessageBox::shownCount(), 0);
    QCOMPARE(stored(QStringLiteral("acl.conf.xml")), QStringLiteral("<include><both/></include>"));

    // A tree edit over a file someone turned into text: not written, the
    // tree stays; selecting the file again shows the text.
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    // The page still shows the tree while the field now holds XML text.
    redisCall({"HSET", kKey, "event_socket.conf", theirs});
    MessageBox::reset();
    // Row 1 is tail. Adding a brother would normally save the tree at once, which here would
    // overwrite the other user's text.
    tree()->setCurrentIndex(tree()->model()->index(1, 0));
    click("toolButton_Add_Config_File_Brother");
    QCOMPARE(stored(QStringLiteral("event_socket.conf")), theirs);
    QCOMPARE(MessageBox::shownCount(), 1);
    QVERIFY(!textFormShown());
    // Another file has to be selected in between, or the page would not load event_socket.conf
    // again.
    QVERIFY(selectFile(QStringLiteral("acl.conf.xml")));
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    QVERIFY(textFormShown());
    QCOMPARE(text()->toPlainText(), theirs);
}

void TestConfigFilePage::addBrother_data()
{
    QTest::addColumn<int>("current");  // top-level row, -1 for none
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("newRow");

    // Without a current node the new one goes to the front, while addChild() puts it last in the
    // same case.
    QTest::newRow("no current node") << -1 << ",settings,tail" << 0;
    QTest::newRow("after the first") << 0 << "settings,,tail" << 1;
    QTest::newRow("after the last") << 1 << "settings,tail," << 2;
}

void TestConfigFilePage::addBrother()
{
    QFETCH(int, current);
    QFETCH(QString, names);
    QFETCH(int, newRow);
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    QAbstractItemModel *model = tree()->model();
    // An invalid index leaves the tree without a current node.
    tree()->setCurrentIndex(current < 0 ? QModelIndex() : model->index(current, 0));
    click("toolButton_Add_Config_File_Brother");
    QCOMPARE(topNames(), names);
    // The new node becomes current, so the next action applies to it.
    QCOMPARE(tree()->currentIndex(), model->index(newRow, 0));
    // A node with nothing filled in is stored as {}. The fragment shows its place: first in the
    // array, between the end of settings ("]}") and tail, or last before the closing bracket. It
    // is stored without any submit.
    QVERIFY(stored(QStringLiteral("event_socket.conf")).contains(newRow == 0 ? QStringLiteral("[{},{\"node_name\":\"settings\"")
                                                                            : newRow == 1 ? QStringLiteral("]},{},{\"node_name\":\"tail\"}")
                                                                                          : QStringLiteral("{\"node_name\":\"tail\"},{}]")));
}

void TestConfigFilePage::addChild_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("tail");  // end of the stored text

    QTest::newRow("no current node") << -1 << R"({"node_name":"tail"},{}]})";
    QTest::newRow("under settings, last") << 0 << R"("second_attribute_value":"a\"b<c&d"},{}]},{"node_name":"tail"}]})";
    // A node that had no children gets its "children" array with the first child.
    QTest::newRow("under a leaf") << 1 << R"({"node_name":"tail","children":[{}]}]})";
}

void TestConfigFilePage::addChild()
{
    QFETCH(int, current);
    QFETCH(QString, tail);
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    QAbstractItemModel *model = tree()->model();
    // An invalid parent stands for the top level, so the same row counts work for all three cases.
    const QModelIndex parent = current < 0 ? QModelIndex() : model->index(current, 0);
    tree()->setCurrentIndex(parent);
    const int before = model->rowCount(parent);
    click("toolButton_Add_Config_File_Child");
    QCOMPARE(model->rowCount(parent), before + 1);
    // The old row count is the new child's row, as children are added at the end: settings has
    // two, so its new one is row 2.
    QCOMPARE(tree()->currentIndex(), model->index(before, 0, parent));
    const QString text = stored(QStringLiteral("event_socket.conf"));
    QVERIFY2(text.endsWith(tail), qPrintable(text));
}

void TestConfigFilePage::deleteNodeAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("names");

    QTest::newRow("yes") << int(QMessageBox::Yes) << "tail";
    QTest::newRow("no") << int(QMessageBox::No) << "settings,tail";
}

void TestConfigFilePage::deleteNodeAsks()
{
    QFETCH(int, answer);
    QFETCH(QString, names);
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    // Column 2 on purpose: the question must name the node of the row, settings, whichever of its
    // cells is current.
    tree()->setCurrentIndex(tree()->model()->index(0, 2));
    MessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
    click("toolButton_Del_Config_File_Current_Sub_Item");
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure you want to delete settings?"));
    QCOMPARE(topNames(), names);
    // Both sides are true for No and false for Yes, so one line checks that the tree is kept or
    // changed.
    QCOMPARE(stored(QStringLiteral("event_socket.conf")) == kConf, answer == int(QMessageBox::No));
    // Without a current node nothing is asked.
    MessageBox::reset();
    tree()->setCurrentIndex(QModelIndex());
    click("toolButton_Del_Config_File_Current_Sub_Item");
    QCOMPARE(MessageBox::shownCount(), 0);
}

void TestConfigFilePage::upDown_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("currentRow");

    // At either end there is nowhere to go: the order and the current row stay, and nothing may be
    // written.
    QTest::newRow("up on the first") << "toolButton_Up_Config_File_Sub_Item" << 0 << "settings,tail" << 0;
    QTest::newRow("down on the last") << "toolButton_Down_Config_File_Sub_Item" << 1 << "settings,tail" << 1;
    QTest::newRow("up on the last") << "toolButton_Up_Config_File_Sub_Item" << 1 << "tail,settings" << 0;
    QTest::newRow("down on the first") << "toolButton_Down_Config_File_Sub_Item" << 0 << "tail,settings" << 1;
}

void TestConfigFilePage::upDown()
{
    QFETCH(QString, button);
    QFETCH(int, row);
    QFETCH(QString, names);
    QFETCH(int, currentRow);
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    // Clears the counters after the HSET calls of init(), so that cmdstat_hset appears only if the
    // move itself wrote.
    redisCall({"CONFIG", "RESETSTAT"});
    tree()->setCurrentIndex(tree()->model()->index(row, 0));
    // The byte array made by toLatin1() lives until the end of this statement, so the pointer
    // stays valid during the click.
    click(button.toLatin1().constData());
    QCOMPARE(topNames(), names);
    QCOMPARE(tree()->currentIndex().row(), currentRow);
    // The current row has to follow the moved node. For "up on the last" names is "tail,settings"
    // and currentRow 0, so the current name must be tail.
    QCOMPARE(tree()->currentIndex().data().toString(), QString(names).section(QLatin1Char(','), currentRow, currentRow));
    const bool moved = names != QLatin1String("settings,tail");
    QCOMPARE(redisCall({"INFO", "commandstats"}).contains(QStringLiteral("cmdstat_hset")), moved);
    QCOMPARE(stored(QStringLiteral("event_socket.conf")).startsWith(QStringLiteral(R"({"children":[{"node_name":"tail"})")),
             moved);
}

void TestConfigFilePage::longNameShortenedEditedInFull()
{
    QString name;
    // Ninety letters, the alphabet over and over, so a cut in the wrong place shows.
    for (int i = 0; i < 90; ++i)
        name += QChar('a' + i % 26);
    redisCall({"HSET", kKey, "event_socket.conf", QStringLiteral(R"({"children":[{"node_name":"%1"}]})").arg(name)});
    QVERIFY(selectFile(QStringLiteral("event_socket.conf")));
    const QModelIndex cell = tree()->model()->index(0, 0);
    // 77 letters and three dots make 80 characters on show, while the node keeps all 90.
    QCOMPARE(cell.data().toString(), name.left(77) + QStringLiteral("..."));

    tree()->setCurrentIndex(cell);
    tree()->edit(cell);
    QLineEdit *editor = nullptr;
    // The editor is a child of the tree's viewport. The macro tries again until it is there and
    // keeps the pointer for the lines below.
    QTRY_VERIFY((editor = tree()->viewport()->findChild<QLineEdit *>()) != nullptr);
    // The editor must start from the full name. Starting from the shortened one, an edit would
    // store the dots and lose the last 13 letters.
    QCOMPARE(editor->text(), name);
    editor->setText(name + QStringLiteral("z"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits the text only after the editor has handled the Return key, so the
    // stored value is waited for.
    QTRY_COMPARE(stored(QStringLiteral("event_socket.conf")),
                 QStringLiteral(R"({"children":[{"node_name":"%1z"}]})").arg(name));
}

void TestConfigFilePage::fileButtons()
{
    auto *name = child<QLineEdit>("lineEdit_Config_File_Name");
    // Return in the name field adds the file and selects it, in tree form.
    name->setText(QStringLiteral("logfile.conf"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(stored(QStringLiteral("logfile.conf")), QStringLiteral("{}"));
    QCOMPARE(files()->currentIndex().data().toString(), QStringLiteral("logfile.conf"));
    QVERIFY(treeFormShown());
    // A new file is stored as {}, which opens as a tree without nodes and not as text.
    QCOMPARE(tree()->model()->rowCount(), 0);

    // An existing name keeps its value.
    name->setText(QStringLiteral("vars"));
    click("toolButton_Add_Config_File");
    QCOMPARE(MessageBox::lastText(), QStringLiteral("vars already existed"));
    QCOMPARE(stored(QStringLiteral("vars")), kVars);

    // Find matches the whole name in any case.
    files()->setCurrentIndex(QModelIndex());
    name->setText(QStringLiteral("EVENT_socket.CONF"));
    click("toolButton_Find_Config_File");
    QCOMPARE(files()->currentIndex().data().toString(), QStringLiteral("event_socket.conf"));
    name->setText(QStringLiteral("event_socket"));
    click("toolButton_Find_Config_File");
    QCOMPARE(files()->currentIndex().data().toString(), QStringLiteral("event_socket.conf"));

    // Delete asks; No keeps the file, Yes removes it.
    MessageBox::reset();
    name->setText(QStringLiteral("vars"));
    MessageBox::setNextAnswer(QMessageBox::No);
    click("toolButton_Del_Config_File");
    QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure to delete vars ?"));
    QCOMPARE(stored(QStringLiteral("vars")), kVars);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    click("toolButton_Del_Config_File");
    // HEXISTS shows that the field itself is gone, which an empty HGET result would not.
    QCOMPARE(redisCall({"HEXISTS", kKey, "vars"}), QStringLiteral("0"));
    // The list must have dropped the file as well.
    QVERIFY(!selectFile(QStringLiteral("vars")));
}

void TestConfigFilePage::emptyNameFocuses_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("add") << "toolButton_Add_Config_File";
    QTest::newRow("delete") << "toolButton_Del_Config_File";
    QTest::newRow("find") << "toolButton_Find_Config_File";
}

void TestConfigFilePage::emptyNameFocuses()
{
    QFETCH(QString, button);
    auto *name = child<QLineEdit>("lineEdit_Config_File_Name");
    // Focusing the list selects a file, which fills in its name: clear after.
    files()->setFocus();
    name->clear();
    click(button.toLatin1().constData());
    // Asks the window for its focus widget and not the application, so the check holds even when
    // the window is not the active one. The test for null covers a window without any focus.
    QCOMPARE(m_window->focusWidget() ? m_window->focusWidget()->objectName() : QString(), name->objectName());
    QCOMPARE(MessageBox::shownCount(), 0);
    // Still the four files of init(): an empty name neither added nor deleted one.
    QCOMPARE(files()->model()->rowCount(), 4);
}

void TestConfigFilePage::demoFiles_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("treeForm");

    // Three rows for each of the two domains; the domain in the row name keeps the names distinct.
    for (const char *domain : {"cc.demo.example", "branch.demo.example"}) {
        QTest::addRow("%s vars", domain) << domain << "vars" << true;
        QTest::addRow("%s event socket", domain) << domain << "event_socket.conf" << true;
        QTest::addRow("%s acl text", domain) << domain << "acl.conf" << false;
    }
    QTest::newRow("logfile") << "cc.demo.example" << "logfile.conf" << true;
    QTest::newRow("modules") << "cc.demo.example" << "modules.conf" << true;
}

// The demo hosts' files open in their form, and every tree converts to
// well-formed XML without a message.
void TestConfigFilePage::demoFiles()
{
    QFETCH(QString, domain);
    QFETCH(QString, name);
    QFETCH(bool, treeForm);
    const QString tool = qEnvironmentVariable("ORVANE_BINARY_DIR") + QStringLiteral("/tools/demo_seed");
    QVERIFY2(QFile::exists(tool), qPrintable(tool + QStringLiteral(" is missing (build the demo_seed target)")));
    // Removes the data of init(), so that only what the seed tool writes is there to be found.
    redisCall({"FLUSHALL"});
    QProcess seed;
    seed.start(tool, {QStringLiteral("--port"), QString::number(m_redis.port()),
                      qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo")});
    // Also false when the tool could not be started, so the exit code is read only after a real
    // run.
    QVERIFY(seed.waitForFinished(30000));
    QCOMPARE(seed.exitCode(), 0);

    // The window was built on the data of init(), so the hosts have to be read again before the
    // combo box is searched.
    m_window->refreshFS();
    QComboBox *hosts = child<QComboBox>("comboBox_Host");
    int host = -1;
    for (int i = 0; i < hosts->count(); ++i) {
        // The second entry of the item's list is compared with the domain; value(1) gives an empty
        // string for a shorter list instead of failing.
        if (hosts->itemData(i).toStringList().value(1) == domain)
            host = i;
    }
    QVERIFY(host >= 0);
    // The host is chosen before reload() and before the page is shown, so that the list holds this
    // host's files.
    hosts->setCurrentIndex(host);
    m_window->reload();
    m_window->showWidget(NAVIGATION_CONFIG_FILE);
    QVERIFY(selectFile(name));
    QCOMPARE(treeForm ? treeFormShown() : textFormShown(), true);
    if (!treeForm) {
        QVERIFY(text()->toPlainText().startsWith(QStringLiteral("<configuration name=\"acl.conf\"")));
        QVERIFY(wellFormed(text()->toPlainText()));
        // The text form has no convert button on show, so the rest applies to trees only.
        return;
    }
    QVERIFY(tree()->model()->rowCount() > 0);
    click("toolButton_Convert_Xml_Config_File");
    // Counts from the reset at the end of init(), so a box from the reload or from opening the
    // file fails here too.
    QCOMPARE(MessageBox::shownCount(), 0);
    QVERIFY(textFormShown());
    QVERIFY2(wellFormed(text()->toPlainText()), qPrintable(text()->toPlainText()));
    // The domain in the text shows that the file belongs to the chosen host and not to the other
    // one, which has a vars file too.
    if (name == QLatin1String("vars"))
        QVERIFY(text()->toPlainText().contains(QStringLiteral("<X-PRE-PROCESS cmd=\"set\" data=\"domain=%1\"/>").arg(domain)));
}

ORVANE_TEST_MAIN(TestConfigFilePage)
#include "tst_ConfigFilePage.moc"
