// The template page of the main window against a real redis-server: the
// form, the node buttons with what they store, the search, and the
// persistent editors the attribute pages open.
#include "GeneralAttributeModel.h"
#include "MessageBox.h"
#include "ModelPaths.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisCall.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>

namespace {

// The host row init() stores. Its "Cti-Domain" is what ctiDomain() must report once the window is
// built, and the name of the template hash below ends in the same domain.
const QString kHost = QStringLiteral(R"({"Cti-Domain":"dom-t","Domain":"t.example"})");
// Must end in the domain given by kHost. The tests write their templates under this key and
// stored() reads the result back from it.
const QString kTemplateKey = QStringLiteral("cti_template@dom-t");
// One branch with two leaves, then two top-level leaves. "remark" deliberately has no "type", and
// "password" carries extra members so that a rewrite which lost them would be noticed.
const QString kTemplate = QStringLiteral(R"({"children":[
    {"name":"sip","type":"object","children":[{"name":"port","type":"number"},{"name":"host"}]},
    {"name":"password","type":"string","editable":true,"input_echomode":2},
    {"name":"remark"}]})");

}  // namespace

// Each test gets an emptied database and a new window from init(), drives the page through its
// widgets and checks both the model and what reached Redis. No test depends on data left by
// another.
class TestTemplatePage : public QObject
{
    Q_OBJECT

private:
    // Declared before the window because members are destroyed in reverse order, so the server
    // outlives a window that may still talk to it.
    RedisServer m_redis;
    // Filled by init() and emptied by cleanup(). The helpers below dereference it without a check,
    // so they may be called only between those two.
    QScopedPointer<OrvaneWidget> m_window;

    // Runs in every init(), after the server is known to be up, so a restarted server gets a fresh
    // connection. The null password and database 0 match a plain local server.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    }
    template<typename T>
    T *child(const char *name) const
    {
        // The lookup is recursive and gives null for an unknown object name or a wrong type. Most
        // callers use the result at once, so a renamed widget crashes the test rather than failing
        // it.
        return m_window->findChild<T *>(QString::fromLatin1(name));
    }
    QTreeView *view() const { return child<QTreeView>("treeView_Template"); }
    // Asked from the view at each call instead of being kept, so the helpers stay right if the
    // view is given another model.
    QAbstractItemModel *model() const { return view()->model(); }
    // Reads Redis and not the model, so a check on it proves that a change was written. Compacting
    // removes the line breaks of kTemplate and lets tests compare plain text.
    QString stored() const { return compactJson(redisCall({"hget", kTemplateKey, "ExtenTemplate"})); }
    // Sends mouse events to the widget, so the button's own click handling is tested as well as
    // the slot behind it.
    void click(const char *button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    // Makes the node at a slash-separated path current, as in "sip/port". QVERIFY2 returns from
    // this helper only: with an unknown path the test is marked as failed, but its remaining lines
    // still run.
    void select(const QString &path)
    {
        // An empty path means no current node, the starting point several add, delete and search
        // cases need.
        if (path.isEmpty()) {
            view()->setCurrentIndex(QModelIndex());
            return;
        }
        const QModelIndex index = indexByPath(model(), path);
        QVERIFY2(index.isValid(), qPrintable(path));
        view()->setCurrentIndex(index);
    }
    // Collects the first column of the top-level rows in model order, so a comparison checks the
    // sequence as well as the set of names. Children are left out.
    QStringList topNames() const
    {
        QStringList names;
        for (int row = 0; row < model()->rowCount(); ++row)
            names << model()->index(row, 0).data().toString();
        return names;
    }

private slots:
    void initTestCase()
    {
        REDIS_START(m_redis);
    }

    // The order matters: the connection and the stored data come before the window, which has to
    // find its host and domain in them. If a check fails here, Qt Test skips the test function.
    void init()
    {
        // Brings the server back if an earlier test left it stopped, so that one failure does not
        // spread to the rest.
        if (!m_redis.isRunning())
            QVERIFY(m_redis.start());
        connectDefault();
        redisCall({"FLUSHALL"});
        redisCall({"HSET", "cti_host", "T", kHost});
        redisCall({"HSET", kTemplateKey, "ExtenTemplate", kTemplate});
        MessageBox::reset();
        m_window.reset(new OrvaneWidget);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
        QCOMPARE(OrvaneApplication::instance()->ctiDomain(), QStringLiteral("dom-t"));
        m_window->showWidget(NAVIGATION_TEMPLATE_EXTEN);
        // Drops what the start-up or the page switch may have shown, so shownCount() counts from
        // the first step of the test itself.
        MessageBox::reset();
    }

    void cleanup() { m_window.reset(); }

    // Clears the default connection while the server member still exists.
    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    // Each row names a button by its object name. An empty tool tip means that the button must
    // have none.
    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("toolTip");

        // This text is the full-width plus sign while the child button has the ASCII one. They
        // look alike, but the comparison tells them apart.
        QTest::newRow("add brother") << "toolButton_Add_Brother_Template_Node" << "＋" << "add brother node";
        QTest::newRow("add child") << "toolButton_Add_Child_Template_Node" << "+" << "add child node";
        QTest::newRow("delete") << "toolButton_Del_Template_Node" << "－" << "del current node";
        QTest::newRow("down") << "toolButton_Down_Template_Node" << "∨" << "";
        QTest::newRow("up") << "toolButton_Up_Template_Node" << "∧" << "";
        QTest::newRow("find") << "toolButton_Find_Template_Node" << "查找" << "";
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QString, toolTip);
        auto *button = m_window->findChild<QToolButton *>(name);
        // Checked before use, so a missing button fails its own row with a message instead of
        // crashing the run.
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->toolTip(), toolTip);
        QVERIFY(m_window->findChild<QLineEdit *>(QStringLiteral("lineEdit_Find_Template")));
        // Ties the view to its page, since findChild() would also find it anywhere else in the
        // window.
        QCOMPARE(view()->parentWidget()->objectName(), QStringLiteral("page_template"));
        QCOMPARE(view()->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    }

    void showsTheTemplateExpanded()
    {
        QCOMPARE(child<QStackedWidget>("stackedWidget_Admin")->currentIndex(), int(OrvaneWidget::PAGE_TEMPLATE));
        QCOMPARE(topNames(), (QStringList{"sip", "password", "remark"}));
        QCOMPARE(model()->columnCount(), 18);
        // Row 0 is "sip", the one node of kTemplate with children and so the one that can show
        // whether the tree was expanded.
        QVERIFY(view()->isExpanded(model()->index(0, 0)));
        QVERIFY(view()->isVisible());
        // Another template replaces the document.
        redisCall({"HSET", kTemplateKey, "CtiTemplate", R"({"children":[{"name":"license"}]})"});
        // The second template sits in another field of the same hash. The exact list shows that
        // none of the first template's three nodes remain.
        m_window->showWidget(NAVIGATION_TEMPLATE_CTI);
        QCOMPARE(topNames(), QStringList{"license"});
    }

    // The expected text is a fragment of the compact JSON, cut so that its neighbours show where
    // the new node landed.
    void addBrother_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("added");     // path of the new current node
        QTest::addColumn<QString>("expected");  // compact children afterwards

        // With no current node the new one goes to the front: the fragment opens with the array's
        // bracket and ends at the old first node.
        QTest::newRow("nothing selected: top of the root")
            << "" << "new"
            << R"([{"name":"new","restor":true},{"name":"sip")";
        QTest::newRow("after a top-level row") << "password" << "new"
                                               << R"({"name":"remark"}])";
        // The new node must stand between "port" and "host", directly after the current one and
        // under the same parent.
        QTest::newRow("after a child") << "sip/port" << "sip/new"
                                       << R"({"name":"port","type":"number"},{"name":"new","restor":true},{"name":"host"})";
    }

    void addBrother()
    {
        QFETCH(QString, current);
        QFETCH(QString, added);
        QFETCH(QString, expected);
        select(current);
        click("toolButton_Add_Brother_Template_Node");
        // Comparing the path checks two things at once: the node was created with the name "new",
        // and it became the current one.
        QCOMPARE(pathOf(view()->currentIndex()), added);
        QVERIFY2(stored().contains(expected), qPrintable(stored()));
        // The fragment of this row shows only that "remark" is still last, so the full order is
        // checked on the model.
        if (current == QLatin1String("password"))
            QCOMPARE(topNames(), (QStringList{"sip", "password", "new", "remark"}));
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    void addChild()
    {
        select(QStringLiteral("sip"));
        click("toolButton_Add_Child_Template_Node");
        QCOMPARE(pathOf(view()->currentIndex()), QStringLiteral("sip/new"));
        // "sip" already has "port" and "host" in rows 0 and 1, so an appended child is row 2.
        QCOMPARE(view()->currentIndex().row(), 2);
        QVERIFY(stored().contains(R"({"name":"host"},{"name":"new","restor":true}]})"));

        // Nothing selected: the last top-level row.
        select(QString());
        click("toolButton_Add_Child_Template_Node");
        // The first click added below "sip" and left three top-level rows, 0 to 2, so the node
        // appended to the root is row 3.
        QCOMPARE(view()->currentIndex(), model()->index(3, 0));
        QCOMPARE(topNames(), (QStringList{"sip", "password", "remark", "new"}));
    }

    // "remark" has no "type" at all, so this also shows that only an explicit object accepts
    // children. The refusal must leave the current node and the stored text as they were.
    void addChildToAStringIsRefused()
    {
        const QString before = stored();
        select(QStringLiteral("remark"));
        click("toolButton_Add_Child_Template_Node");
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Only object can add child nodes"));
        QCOMPARE(pathOf(view()->currentIndex()), QStringLiteral("remark"));
        QCOMPARE(stored(), before);
    }

    void deleteNode_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("no") << int(QMessageBox::No) << QStringList{"sip", "password", "remark"};
        QTest::newRow("yes") << int(QMessageBox::Yes) << QStringList{"password", "remark"};
    }

    void deleteNode()
    {
        QFETCH(int, answer);
        QFETCH(QStringList, names);
        const QString before = stored();
        select(QStringLiteral("sip"));
        // Has to be set before the click, because the question is asked and answered while the
        // click is being handled.
        MessageBox::setNextAnswer(QMessageBox::StandardButton(answer));
        click("toolButton_Del_Template_Node");
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure you want to delete sip?"));
        QCOMPARE(MessageBox::lastTitle(), QString());
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
        QCOMPARE(topNames(), names);
        // The full text is compared after "yes": the children of "sip" go with it, and the
        // remaining nodes keep their members and member order. After "no" the stored text must be
        // unchanged.
        if (answer == QMessageBox::Yes)
            QCOMPARE(stored(), QStringLiteral(R"({"children":[{"name":"password","type":"string","editable":true,)"
                                              R"("input_echomode":2},{"name":"remark"}]})"));
        else
            QCOMPARE(stored(), before);
    }

    // With nothing to delete there is nothing to confirm, so the click must pass without a
    // question.
    void deleteWithoutSelectionAsksNothing()
    {
        select(QString());
        click("toolButton_Del_Template_Node");
        QCOMPARE(MessageBox::shownCount(), 0);
        QCOMPARE(topNames().size(), 3);
    }

    void moveButtons_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("row");  // current row afterwards

        QTest::newRow("up") << "password" << true << "password,sip,remark" << 0;
        QTest::newRow("down") << "password" << false << "sip,remark,password" << 2;
        // The first row cannot go up and the last cannot go down. Both rows expect the original
        // order, which moveButtons() takes as the sign that nothing may be written.
        QTest::newRow("first up stays") << "sip" << true << "sip,password,remark" << 0;
        QTest::newRow("last down stays") << "remark" << false << "sip,password,remark" << 2;
    }

    void moveButtons()
    {
        QFETCH(QString, current);
        QFETCH(bool, up);
        QFETCH(QString, order);
        QFETCH(int, row);
        // Kept as raw text, not compacted: kTemplate contains line breaks, so even a rewrite with
        // the same content but other spacing would show up.
        const QString before = redisCall({"hget", kTemplateKey, "ExtenTemplate"});
        select(current);
        click(up ? "toolButton_Up_Template_Node" : "toolButton_Down_Template_Node");
        QCOMPARE(topNames().join(','), order);
        QCOMPARE(view()->currentIndex().row(), row);
        // The selection must follow the moved node. With "password" moved up, row 0 is current and
        // its path is still "password".
        QCOMPARE(pathOf(view()->currentIndex()), current);
        const QString after = redisCall({"hget", kTemplateKey, "ExtenTemplate"});
        if (order == QLatin1String("sip,password,remark"))
            QCOMPARE(after, before);  // nothing written
        else
            QVERIFY(compactJson(after).startsWith(QStringLiteral(R"({"children":[{"name":"%1")").arg(order.section(',', 0, 0))));
    }

    void find_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("found");

        // The blanks around the word must be ignored and so must the case, since the node is
        // called "port".
        QTest::newRow("from the top") << "" << "  PORT " << "sip/port";
        // "remark" is the last node and "host" lies above it, so the search has to start again
        // from the top to find it.
        QTest::newRow("wraps around") << "remark" << "host" << "sip/host";
        QTest::newRow("no match keeps the current node") << "password" << "nothing" << "password";
    }

    void find()
    {
        QFETCH(QString, current);
        QFETCH(QString, text);
        QFETCH(QString, found);
        // Selected before the click because the search begins at the current node.
        select(current);
        child<QLineEdit>("lineEdit_Find_Template")->setText(text);
        click("toolButton_Find_Template_Node");
        QCOMPARE(pathOf(view()->currentIndex()), found);
    }

    void findWithEmptyTextFocusesTheLineEdit()
    {
        // A widget can get the keyboard focus only in an active window, so the focus check below
        // would fail without this step.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.data()));
        QLineEdit *edit = child<QLineEdit>("lineEdit_Find_Template");
        // Blanks alone must count as no search text.
        edit->setText(QStringLiteral("   "));
        // Moves the focus away from the line edit first, otherwise the later check could pass
        // without the button doing anything.
        view()->setFocus();
        select(QStringLiteral("remark"));
        click("toolButton_Find_Template_Node");
        // The focus change may arrive through the event loop, so it is polled for instead of being
        // checked once.
        QTRY_VERIFY(edit->hasFocus());
        QCOMPARE(pathOf(view()->currentIndex()), QStringLiteral("remark"));
    }

    void editingACellWritesTheTemplate()
    {
        // Column 1 edits the "display" member. "remark" has none yet, so the edit must add it and
        // not just replace a value.
        const QModelIndex display = indexByPath(model(), QStringLiteral("remark")).siblingAtColumn(1);
        QVERIFY(model()->setData(display, QStringLiteral("备注")));
        QCOMPARE(display.data().toString(), QStringLiteral("备注"));
        // No save step comes between the edit and this check, so setData() itself must lead to the
        // write.
        QVERIFY(stored().contains(QStringLiteral(R"({"name":"remark","display":"备注"})")));
    }

    void persistentEditors_data()
    {
        QTest::addColumn<QStringList>("inputTypes");
        QTest::addColumn<QStringList>("open");  // paths whose value cell gets an editor

        // The read-only "locked" shows its state in a disabled check box.
        QTest::newRow("booleans") << QStringList{"boolean"} << QStringList{"enabled", "locked", "group/record"};
        // The requested type is in capitals here, and "record" spells its own type "Boolean", so
        // case must not matter on either side.
        QTest::newRow("case ignored") << QStringList{"BOOLEAN"} << QStringList{"enabled", "locked", "group/record"};
        // "name" has no "input_type" and "note" has an empty one. Both must be treated as
        // "string".
        QTest::newRow("default string input") << QStringList{"string"} << QStringList{"name", "group/note"};
        QTest::newRow("none") << QStringList{} << QStringList{};
    }

    void persistentEditors()
    {
        QFETCH(QStringList, inputTypes);
        QFETCH(QStringList, open);
        // "count" has the type "integer", which no row asks for, and "group" is a plain branch, so
        // both must stay without an editor in every row.
        redisCall({"HSET", kTemplateKey, "PageTemplate",
                   R"({"children":[{"name":"enabled","type":"boolean","input_type":"boolean"},)"
                   R"({"name":"name","type":"string"},)"
                   R"({"name":"locked","type":"boolean","input_type":"boolean","editable":false},)"
                   R"({"name":"group","type":"object","children":[)"
                   R"({"name":"record","type":"boolean","input_type":"Boolean","input_tristate":true},)"
                   R"({"name":"note","type":"string","input_type":""},)"
                   R"({"name":"count","type":"number","input_type":"integer"}]}]})"});
        // As Add leaves it: the record exists before it is shown.
        redisCall({"HSET", "cti_exten@dom-t", "8001", "{}"});
        GeneralAttributeModel attributes(1);
        // The source is named with ".json" although the field in the hash is just "PageTemplate".
        attributes.setSource(QStringLiteral("PageTemplate.json"), QStringLiteral("cti_exten@dom-t"),
                             QStringLiteral("8001"));
        // A view outside the main window, to show that openPersistentEditor() works on the view it
        // is handed. Being declared after the model, it is destroyed first.
        QTreeView page;
        page.setModel(&attributes);
        page.expandAll();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        m_window->openPersistentEditor(&page, inputTypes);
        // Lists the nodes without an editor too, so an editor opened by mistake fails the test as
        // well as a missing one.
        const QStringList all{"enabled", "name", "locked", "group", "group/record", "group/note", "group/count"};
        for (const QString &path : all) {
            QModelIndex node;
            // Walks down one name at a time from the root: "group/note" first finds "group" among
            // the top rows, then "note" among its children.
            for (const QString &name : path.split('/')) {
                for (int row = 0; row < attributes.rowCount(node); ++row) {
                    const QModelIndex candidate = attributes.index(row, 0, node);
                    // Compares the name in the template descriptor and not the text shown in the
                    // row. The descriptor travels through the role as an untyped pointer and has
                    // to be cast back.
                    auto *d = static_cast<qz_json_object *>(
                        candidate.siblingAtColumn(1).data(GeneralAttributeModel::DescriptorRole).value<void *>());
                    if (QString::fromUtf8(qz_json_object_get_string(d, "name")) == name) {
                        node = candidate;
                        break;
                    }
                }
            }
            QVERIFY2(node.isValid(), qPrintable(path));
            QCOMPARE(page.isPersistentEditorOpen(node.siblingAtColumn(1)), open.contains(path));
            // Editors belong in the value column, so the name column must never have one, whatever
            // types were asked for.
            QVERIFY(!page.isPersistentEditorOpen(node));
        }
    }
};

ORVANE_TEST_MAIN(TestTemplatePage)
#include "tst_TemplatePage.moc"
