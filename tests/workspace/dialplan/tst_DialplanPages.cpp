// The dialplan extension and context pages of the main window, offscreen,
// against a real redis-server: the forms, the button state rules, what every
// button stores, the context member lists, failed and conflicting writes and
// misshapen documents.
#include "DialplanExtensionModel.h"
#include "GeneralAttributeDelegate.h"
#include "MessageBox.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "OrvaneWidget.h"
#include "RedisCall.h"
#include "RedisServer.h"

#include "qz_json.h"
#include "qz_redis.h"

#include <QFile>
#include <QSet>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace {

// Gives the host the domain "dom-p". The hash keys below end in that name, and init() checks that
// the window has settled on it, so a changed domain here has to be changed in the keys as well.
const QString kHost = QStringLiteral(R"({"Cti-Domain":"dom-p","Domain":"p.example"})");
const QString kExtensions = QStringLiteral("cti_dialplan_extension@dom-p");
const QString kContexts = QStringLiteral("cti_dialplan_context@dom-p");
// The text is compact and its members stand in the order in which the page writes them, because
// tests compare the stored string exactly. In the tree the first condition has the group rows 0/0
// (two regexes), 0/1 (one action) and 0/2 (one nested condition); the second condition has no
// child rows.
const QString kInbound = QStringLiteral(
    R"({"condition":[{"field":"a","regex":[{},{}],"action":[{}],"condition":[{}]},{"field":"b"}],"continue":true})");

// The buttons of the extension tree, in a fixed order, by short name.
const QList<QPair<QString, QString>> kTreeButtons{
    {"brother", "toolButton_Add_Dialplan_Extension_Brother_Condition"},
    {"child", "toolButton_Add_Dialplan_Extension_Child_Condition"},
    {"regex", "toolButton_Add_Dialplan_Extension_Regex"},
    {"action", "toolButton_Add_Dialplan_Extension_Action"},
    {"anti", "toolButton_Add_Dialplan_Extension_Anti_Action"},
    {"del", "toolButton_Del_Dialplan_Extension_Current_Sub_Item"},
    {"up", "toolButton_Up_Dialplan_Extension_Sub_Item"},
    {"down", "toolButton_Down_Dialplan_Extension_Sub_Item"},
};

// Turns a path of row numbers into an index: "0/2/0" is row 0, then its row 2, then that one's row
// 0. The column counts for the last part only, since the rows in between are followed through
// column 0. An empty path gives the invalid index, which stands for the root or for no current
// node.
QModelIndex at(const QAbstractItemModel *model, const QString &rows, int column = 0)
{
    QModelIndex index;
    // Splitting an empty string yields one empty part, and that converts to 0, so without this
    // return "" would mean the first row.
    if (rows.isEmpty())
        return index;
    const QStringList parts = rows.split(QLatin1Char('/'));
    for (int i = 0; i < parts.size(); ++i)
        index = model->index(parts[i].toInt(), i + 1 == parts.size() ? column : 0, index);
    return index;
}

// The reverse of at(): climbs from the index to the root and puts each row in front of the ones
// found so far. The column is lost, and an invalid index gives an empty string.
QString rowsOf(const QModelIndex &index)
{
    QStringList rows;
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        rows.prepend(QString::number(i.row()));
    return rows.join(QLatin1Char('/'));
}

QStringList texts(const QListWidget *list)
{
    QStringList result;
    for (int row = 0; row < list->count(); ++row)
        result << list->item(row)->text();
    return result;
}

// Writes the server has run.
int writes()
{
    const QString stats = redisCall({"INFO", "commandstats"});
    int total = 0;
    // Writes made inside the server's compare-and-set scripts count as theirs.
    for (const char *command : {"hset", "hsetnx", "hdel"}) {
        // The colon straight after the name keeps "hset" from matching the line of "hsetnx". A
        // command that has not run since the reset has no line, and then adds nothing.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("cmdstat_%1:calls=(\\d+)").arg(QLatin1String(command))).match(stats);
        if (match.hasMatch())
            total += match.captured(1).toInt();
    }
    return total;
}

}  // namespace

// One server serves the whole run, while init() and cleanup() give each test and each data row
// newly stored keys and a new window. The tests act through the widgets, then compare three
// things: what the widgets show, what Redis holds and how many writes it took.
class TestDialplanPages : public QObject
{
    Q_OBJECT

private:
    // Declared before m_window, so it is destroyed after it and the server outlives the window
    // that talks to it.
    RedisServer m_redis;
    // Built by init() once the keys are stored, and destroyed by cleanup(); no selection or
    // unsaved edit passes from one test to the next.
    QScopedPointer<OrvaneWidget> m_window;

    // Called by init() for each test, so a connection left in a bad state by one test is not the
    // default of the next.
    void connectDefault()
    {
        qz_redis_set_default(qz_redis_create(qPrintable(m_redis.host()), m_redis.port(), nullptr, 0, 2000));
    }
    // Most callers use the result without a check. The warning therefore comes before the null is
    // returned, so that the log names the missing widget even if the test then crashes.
    template<typename T>
    T *child(const QString &name) const
    {
        T *widget = m_window->findChild<T *>(name);
        if (!widget)
            qWarning("no widget %s", qPrintable(name));
        return widget;
    }
    QTreeView *tree() const { return child<QTreeView>("treeView_Dialplan_Extension"); }
    QAbstractItemModel *model() const { return tree()->model(); }
    QListView *names() const { return child<QListView>("listView_Dialplan_Extension_Name"); }
    QListView *contexts() const { return child<QListView>("listView_Dialplan_Context"); }
    QListWidget *all() const { return child<QListWidget>("listWidget_dialplan_context_extensions_all"); }
    QListWidget *use() const { return child<QListWidget>("listWidget_dialplan_context_extensions_use"); }
    QCheckBox *continueBox() const { return child<QCheckBox>("checkbox_Dialplan_Extension_Continue"); }
    // Sends a mouse click to the button, which a disabled button ignores. Tests that want to reach
    // a handler regardless of the button state call the window's method directly instead.
    void click(const QString &button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    // Asks Redis rather than the page, so a change that exists only on screen shows up as a
    // difference. HGET is not among the commands that writes() counts.
    QString storedExtension(const QString &name) const { return redisCall({"HGET", kExtensions, name}); }
    QString storedContext(const QString &name) const { return redisCall({"HGET", kContexts, name}); }

    // Makes the named row of a key list current; false when it is not listed.
    bool select(QListView *list, const QString &name)
    {
        const QModelIndexList hits = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, name, 1,
                                                          Qt::MatchExactly);
        if (hits.isEmpty())
            return false;
        list->setCurrentIndex(hits.first());
        return true;
    }
    // The short names come out in the order of kTreeButtons, whatever the order of the buttons on
    // the page, so a whole button state can be compared as one string. An empty string means that
    // all of them are off.
    QString enabledTreeButtons() const
    {
        QStringList on;
        for (const auto &button : kTreeButtons)
            if (child<QToolButton>(button.second)->isEnabled())
                on << button.first;
        return on.join(QLatin1Char(' '));
    }
    // Works like enabledTreeButtons() for the context page, in the fixed order right, left, up,
    // down.
    QString enabledContextButtons() const
    {
        QStringList on;
        for (const char *name : {"right", "left", "up", "down"})
            if (child<QToolButton>(QStringLiteral("toolButton_dialplan_context_extensions_") + QLatin1String(name))
                    ->isEnabled())
                on << QLatin1String(name);
        return on.join(QLatin1Char(' '));
    }
    // findChild() looks below the widget and not at the widget itself, so this holds for an editor
    // that contains a check box. A cell without an open editor gives false.
    bool checkBoxOpen(const QModelIndex &index) const
    {
        QWidget *editor = tree()->indexWidget(index);
        return editor && editor->findChild<QCheckBox *>();
    }

private slots:
    void initTestCase() { REDIS_START(m_redis); }

    // The order matters: keys are cleared and stored before the window is built, and the counters
    // and message boxes are reset last, so that a test sees only what it causes itself.
    void init()
    {
        // Starts the server again if an earlier test left it stopped.
        if (!m_redis.isRunning())
            QVERIFY(m_redis.start());
        connectDefault();
        redisCall({"FLUSHALL"});
        // FLUSHALL clears keys but not the configuration. A test that ended while this was 1 would
        // otherwise have the HSETs below refused.
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "0"});
        redisCall({"HSET", "cti_host", "P", kHost});
        redisCall({"HSET", kExtensions, "inbound", kInbound});
        redisCall({"HSET", kExtensions, "office", R"({"condition":[{"field":"wday","expression":"2-6"}]})"});
        // A document without any condition. It is also the one extension that "default" does not
        // name, and so the only one left over for the list of unused extensions.
        redisCall({"HSET", kExtensions, "empty", "{}"});
        // "gone" has no extension of that name; it stands between two that exist so that a move
        // has to carry it along.
        redisCall({"HSET", kContexts, "default", R"(["inbound","gone","office"])"});
        // An object where a list of names is expected, the same form a newly added context is
        // stored in.
        redisCall({"HSET", kContexts, "fresh", "{}"});
        redisCall({"HSET", "cti_assist@dom-p", "application",
                   R"({"rows":[{"name":"bridge","description":"Bridge","syntax":"<dial string>","ikey":"bridge"}]})"});
        MessageBox::reset();
        m_window.reset(new OrvaneWidget);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.data()));
        // Stops here if the window chose another domain, since each later check of a stored value
        // would then look at the wrong keys.
        QCOMPARE(OrvaneApplication::instance()->ctiDomain(), QStringLiteral("dom-p"));
        m_window->showWidget(NAVIGATION_DIALPLAN_EXTENSION);
        // The seven HSETs above would otherwise be part of what writes() returns.
        redisCall({"CONFIG", "RESETSTAT"});
        MessageBox::reset();
    }

    void cleanup()
    {
        // The name fields' clear buttons fade in when a name is set; Qt frees
        // that animation only when it ends, so let it end first.
        QTest::qWait(300);
        m_window.reset();
    }

    // Runs while the server member still exists, so the default connection is given up before the
    // server is.
    void cleanupTestCase() { qz_redis_set_default(nullptr); }

    // A row gives the button, the page it must lie on and its caption. The tree buttons are taken
    // from kTreeButtons by position, so reordering that table means changing the indexes here.
    void form_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("text");

        const QString ext = QStringLiteral("page_dialplan_extension");
        const QString ctx = QStringLiteral("page_dialplan_context");
        QTest::newRow("brother") << kTreeButtons[0].second << ext << "＋ brother condition";
        // This caption has a plain ASCII plus sign, while the other captions with a plus have the
        // full-width one. The comparison is exact, so the two must not be made alike here alone.
        QTest::newRow("child") << kTreeButtons[1].second << ext << "+ child condition";
        QTest::newRow("regex") << kTreeButtons[2].second << ext << "＋ regex";
        QTest::newRow("action") << kTreeButtons[3].second << ext << "＋ action";
        QTest::newRow("anti-action") << kTreeButtons[4].second << ext << "＋ anti-action";
        QTest::newRow("delete") << kTreeButtons[5].second << ext << "－";
        QTest::newRow("up") << kTreeButtons[6].second << ext << "∧";
        QTest::newRow("down") << kTreeButtons[7].second << ext << "∨";
        // An empty caption tells form() to leave the text of the button unchecked.
        QTest::newRow("add extension") << "toolButton_Add_Dialplan_Extension" << ext << "";
        QTest::newRow("del extension") << "toolButton_Del_Dialplan_Extension" << ext << "";
        QTest::newRow("find extension") << "toolButton_Find_Dialplan_Extension" << ext << "";
        QTest::newRow("right") << "toolButton_dialplan_context_extensions_right" << ctx << "->";
        QTest::newRow("left") << "toolButton_dialplan_context_extensions_left" << ctx << "<-";
        QTest::newRow("context up") << "toolButton_dialplan_context_extensions_up" << ctx << "∧";
        QTest::newRow("context down") << "toolButton_dialplan_context_extensions_down" << ctx << "∨";
        QTest::newRow("add context") << "toolButton_Add_Dialplan_Context" << ctx << "";
        QTest::newRow("del context") << "toolButton_Del_Dialplan_Context" << ctx << "";
        QTest::newRow("find context") << "toolButton_Find_Dialplan_Context" << ctx << "";
    }

    void form()
    {
        QFETCH(QString, name);
        QFETCH(QString, page);
        QFETCH(QString, text);
        auto *button = child<QToolButton>(name);
        QVERIFY(button);
        if (!text.isEmpty())
            QCOMPARE(button->text(), text);
        // Climbs from the button through its parents until it meets the page. If the button lies
        // elsewhere the climb ends at null, and the failure prints the page that was expected.
        QWidget *up = button;
        while (up && up->objectName() != page)
            up = up->parentWidget();
        QVERIFY2(up, qPrintable(page));
    }

    void formWidgets()
    {
        QCOMPARE(continueBox()->text(), QStringLiteral("continue"));
        QVERIFY(child<QLineEdit>("lineEdit_Dialplan_Extension_Name"));
        QVERIFY(child<QLineEdit>("lineEdit_Dialplan_Context"));
        QVERIFY(qobject_cast<GeneralAttributeDelegate *>(tree()->itemDelegate()));
        // demoDialplan() casts the same model statically to this class, which is only valid while
        // this check holds.
        QVERIFY(qobject_cast<DialplanExtensionModel *>(model()));
        QCOMPARE(tree()->header()->sectionResizeMode(0), QHeaderView::ResizeToContents);
        QStringList labels;
        // Looks at the labels below the context page only, so the same words on another page would
        // not satisfy the checks.
        for (QLabel *label : child<QWidget>("page_dialplan_context")->findChildren<QLabel *>())
            labels << label->text();
        QVERIFY(labels.contains(QStringLiteral("未启用")));
        QVERIFY(labels.contains(QStringLiteral("已启用")));
        // init() has already opened the extension page, so this must be checked before the next
        // call switches to the context page.
        QCOMPARE(child<QStackedWidget>("stackedWidget_Admin")->currentIndex(),
                 int(OrvaneWidget::PAGE_DIALPLAN_EXTENSION));
        m_window->showWidget(NAVIGATION_DIALPLAN_CONTEXT);
        QCOMPARE(child<QStackedWidget>("stackedWidget_Admin")->currentIndex(), int(OrvaneWidget::PAGE_DIALPLAN_CONTEXT));
        // The three extensions and two contexts that init() stored.
        QCOMPARE(names()->model()->rowCount(), 3);
        QCOMPARE(contexts()->model()->rowCount(), 2);
    }

    // Before any extension has been selected the brother button is expected to be on. That differs
    // from the state after a selection is cleared or after reload(), where the tests expect no
    // tree button at all.
    void initialState()
    {
        QCOMPARE(enabledTreeButtons(), QStringLiteral("brother"));
        QVERIFY(!continueBox()->isEnabled());
        QCOMPARE(enabledContextButtons(), QString());
        QCOMPARE(model()->rowCount(), 0);
    }

    // Goes through the three cases in turn: an extension with "continue", one without it, and no
    // extension. The check box has to be set anew each time instead of keeping the value of the
    // previous one.
    void selectingAnExtension()
    {
        QVERIFY(select(names(), "inbound"));
        QCOMPARE(child<QLineEdit>("lineEdit_Dialplan_Extension_Name")->text(), QStringLiteral("inbound"));
        // Counts the conditions at the top level only; groups and nested rows lie below them.
        QCOMPARE(model()->rowCount(), 2);
        QVERIFY(tree()->isExpanded(at(model(), "0")));
        QVERIFY(tree()->isExpanded(at(model(), "0/2")));
        QVERIFY(continueBox()->isEnabled());
        QVERIFY(continueBox()->isChecked());
        // Selecting an extension makes no tree row current, so only the button that needs none is
        // on.
        QCOMPARE(enabledTreeButtons(), QStringLiteral("brother"));
        // Check boxes are open wherever a boolean is edited, nowhere else.
        QVERIFY(checkBoxOpen(at(model(), "0", 4)));
        QVERIFY(checkBoxOpen(at(model(), "1", 4)));
        // The nested condition has the same boolean in column 4 as the top-level ones; an action
        // has its own in column 5. The regex row and the text cell checked below have none.
        QVERIFY(checkBoxOpen(at(model(), "0/2/0", 4)));
        QVERIFY(checkBoxOpen(at(model(), "0/1/0", 5)));
        QVERIFY(!checkBoxOpen(at(model(), "0", 5)));
        QVERIFY(!checkBoxOpen(at(model(), "0/0/0", 4)));
        QVERIFY(!tree()->indexWidget(at(model(), "0", 1)));
        // Selecting wrote nothing.
        QCOMPARE(writes(), 0);

        QVERIFY(select(names(), "office"));
        // "office" has no "continue" member, and a missing one reads as off. Coming from
        // "inbound", where the box was on, also shows that the box follows the selection.
        QVERIFY(!continueBox()->isChecked());
        QCOMPARE(at(model(), "0", 2).data().toString(), QStringLiteral("2-6"));

        names()->setCurrentIndex(QModelIndex());
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(enabledTreeButtons(), QString());
        QVERIFY(!continueBox()->isEnabled());
        QVERIFY(!continueBox()->isChecked());
        // Unchecking the box because the selection went away must not count as an edit; otherwise
        // "continue":false would be stored.
        QCOMPARE(writes(), 0);
    }

    // The paths refer to kInbound. An element can move only toward a sibling: the first of two
    // regexes goes down, the last goes up, and the single action goes neither way. An add button
    // is on where the row can take that kind or belongs to a group of it.
    void buttonStates_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("enabled");

        QTest::newRow("no current node") << "" << "brother";
        QTest::newRow("first condition") << "0" << "brother child regex action anti del down";
        QTest::newRow("last condition") << "1" << "brother child regex action anti del up";
        QTest::newRow("regex group") << "0/0" << "regex del";
        QTest::newRow("action group") << "0/1" << "action del";
        QTest::newRow("nested-condition group") << "0/2" << "child del up";
        QTest::newRow("first regex") << "0/0/0" << "regex del down";
        QTest::newRow("last regex") << "0/0/1" << "regex del up";
        QTest::newRow("only action") << "0/1/0" << "action del";
        QTest::newRow("nested condition") << "0/2/0" << "brother child regex action anti del";
    }

    void buttonStates()
    {
        QFETCH(QString, rows);
        QFETCH(QString, enabled);
        QVERIFY(select(names(), "inbound"));
        // Makes another row current first, so that the next call is a real change, also for the
        // empty path, which clears the current row. For the row "1" itself the second call changes
        // nothing and the state set by this one is checked.
        tree()->setCurrentIndex(at(model(), "1"));
        tree()->setCurrentIndex(at(model(), rows));
        QCOMPARE(enabledTreeButtons(), enabled);
    }

    // "added" is the path of the new node and "expected" the whole stored document. "office"
    // starts with one condition that has no groups, so the first regex creates its group as well:
    // condition 0, group 0, element 0 gives "0/0/0".
    void addButtons_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("expected");

        QTest::newRow("brother without current node goes to the top")
            << "" << kTreeButtons[0].second << "0"
            << R"({"condition":[{},{"field":"wday","expression":"2-6"}]})";
        // With row 0 current the new condition becomes row 1, whereas without a current row it
        // goes in front of the existing one.
        QTest::newRow("brother after the current condition")
            << "0" << kTreeButtons[0].second << "1"
            << R"({"condition":[{"field":"wday","expression":"2-6"},{}]})";
        QTest::newRow("first regex")
            << "0" << kTreeButtons[2].second << "0/0/0"
            << R"({"condition":[{"field":"wday","expression":"2-6","regex":[{}]}]})";
        QTest::newRow("first action")
            << "0" << kTreeButtons[3].second << "0/0/0"
            << R"({"condition":[{"field":"wday","expression":"2-6","action":[{}]}]})";
        QTest::newRow("first anti-action")
            << "0" << kTreeButtons[4].second << "0/0/0"
            << R"({"condition":[{"field":"wday","expression":"2-6","anti-action":[{}]}]})";
        QTest::newRow("child condition")
            << "0" << kTreeButtons[1].second << "0/0/0"
            << R"({"condition":[{"field":"wday","expression":"2-6","condition":[{}]}]})";
    }

    void addButtons()
    {
        QFETCH(QString, current);
        QFETCH(QString, button);
        QFETCH(QString, added);
        QFETCH(QString, expected);
        QVERIFY(select(names(), "office"));
        tree()->setCurrentIndex(at(model(), current));
        QVERIFY(child<QToolButton>(button)->isEnabled());
        click(button);
        QCOMPARE(storedExtension("office"), expected);
        QCOMPARE(rowsOf(tree()->currentIndex()), added);
        // A new group and its first element reach Redis together in a single write.
        QCOMPARE(writes(), 1);
        // The new node is visible, and a new condition shows its check box.
        QVERIFY(tree()->isExpanded(tree()->currentIndex().parent()) || !tree()->currentIndex().parent().isValid());
        // The text that tells the kind is in column 0, and the current index need not be in that
        // column, so the row is looked up again there.
        const QModelIndex node = tree()->currentIndex();
        if (model()->index(node.row(), 0, node.parent()).data().toString() == QLatin1String("condition"))
            QVERIFY(checkBoxOpen(node.siblingAtColumn(4)));
        // Actions and anti-actions share the boolean in column 5, so both must come up with an
        // open check box.
        if (button == kTreeButtons[3].second || button == kTreeButtons[4].second)
            QVERIFY(checkBoxOpen(node.siblingAtColumn(5)));
    }

    // Deletes the group row 0/0, which takes the "regex" member with both of its elements out of
    // the document. Answering No must leave both the text and the write count as they were.
    void deleteAsksFirst()
    {
        QVERIFY(select(names(), "inbound"));
        tree()->setCurrentIndex(at(model(), "0/0"));
        MessageBox::setNextAnswer(QMessageBox::No);
        click(kTreeButtons[5].second);
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Do you delete this node and child nodes?"));
        QCOMPARE(storedExtension("inbound"), kInbound);
        QCOMPARE(writes(), 0);
        // The answer has to be set before the click, because the question is asked and answered
        // while the click is being handled.
        MessageBox::setNextAnswer(QMessageBox::Yes);
        click(kTreeButtons[5].second);
        QCOMPARE(storedExtension("inbound"),
                 QStringLiteral(R"({"condition":[{"field":"a","action":[{}],"condition":[{}]},{"field":"b"}],"continue":true})"));
        // Without a current node nothing is asked.
        tree()->setCurrentIndex(QModelIndex());
        // Clears the count left by the two questions above, so that zero below refers to the last
        // click alone.
        MessageBox::reset();
        click(kTreeButtons[5].second);
        QCOMPARE(MessageBox::shownCount(), 0);
    }

    // Moves the second condition up and down again. The first condition travels with its regexes,
    // action and nested condition, and the current row follows the moved node, so the same button
    // can be pressed repeatedly.
    void upAndDown()
    {
        QVERIFY(select(names(), "inbound"));
        tree()->setCurrentIndex(at(model(), "1"));
        click(kTreeButtons[6].second);
        QCOMPARE(storedExtension("inbound"),
                 QStringLiteral(R"({"condition":[{"field":"b"},{"field":"a","regex":[{},{}],"action":[{}],"condition":[{}]}],"continue":true})"));
        QCOMPARE(rowsOf(tree()->currentIndex()), QStringLiteral("0"));
        QCOMPARE(at(model(), "0", 1).data().toString(), QStringLiteral("b"));
        // The moved condition is now first, so up goes off and down comes on.
        QCOMPARE(enabledTreeButtons(), QStringLiteral("brother child regex action anti del down"));
        // Up on the first element does nothing, whatever calls it.
        m_window->upDialplanExtensionSubItem();
        QCOMPARE(rowsOf(tree()->currentIndex()), QStringLiteral("0"));
        click(kTreeButtons[7].second);
        // The move back must restore the original text exactly, member order included.
        QCOMPARE(storedExtension("inbound"), kInbound);
        QCOMPARE(rowsOf(tree()->currentIndex()), QStringLiteral("1"));
        m_window->downDialplanExtensionSubItem();
        QCOMPARE(storedExtension("inbound"), kInbound);
        // Group rows never move.
        tree()->setCurrentIndex(at(model(), "0/1"));
        m_window->upDialplanExtensionSubItem();
        m_window->downDialplanExtensionSubItem();
        QCOMPARE(storedExtension("inbound"), kInbound);
        // Only the two clicks wrote. The four direct calls were either at an end of the list or on
        // a group row.
        QCOMPARE(writes(), 2);
    }

    // Switching the box off again stores "continue":false and does not remove the member, so the
    // document does not return to its first text.
    void continueCheckBox()
    {
        QVERIFY(select(names(), "office"));
        // A check box reacts only on its indicator and text, and the widget can be wider than
        // both. Clicking near the left edge hits it, where the default point in the centre might
        // miss.
        QTest::mouseClick(continueBox(), Qt::LeftButton, {}, QPoint(5, continueBox()->height() / 2));
        QCOMPARE(storedExtension("office"),
                 QStringLiteral(R"({"condition":[{"field":"wday","expression":"2-6"}],"continue":true})"));
        QTest::mouseClick(continueBox(), Qt::LeftButton, {}, QPoint(5, continueBox()->height() / 2));
        QCOMPARE(storedExtension("office"),
                 QStringLiteral(R"({"condition":[{"field":"wday","expression":"2-6"}],"continue":false})"));
    }

    void checkBoxEditorStores()
    {
        QVERIFY(select(names(), "office"));
        QCheckBox *box = tree()->indexWidget(at(model(), "0", 4))->findChild<QCheckBox *>();
        // The document has no "require-nested", and the box is on all the same: here a missing
        // member reads as true, unlike "continue". The first click therefore stores an explicit
        // false.
        QVERIFY(box->isChecked());
        box->click();
        QCOMPARE(storedExtension("office"),
                 QStringLiteral(R"({"condition":[{"field":"wday","expression":"2-6","require-nested":false}]})"));
    }

    void textEditorStoresTrimmed()
    {
        QVERIFY(select(names(), "office"));
        const QModelIndex cell = at(model(), "0", 6);
        tree()->setCurrentIndex(cell);
        tree()->edit(cell);
        // The line edit is sought inside the cell's editor widget. If no editor opened, the
        // pointer stays null and the next check fails instead of crashing.
        QLineEdit *edit = tree()->indexWidget(cell) ? tree()->indexWidget(cell)->findChild<QLineEdit *>() : nullptr;
        QVERIFY(edit);
        edit->setText(QStringLiteral("  weekdays  "));
        QTest::keyClick(edit, Qt::Key_Return);
        // Retries while events are processed, so the test does not depend on the value being
        // stored within the key press itself. The spaces around the text must be gone while the
        // rest stays.
        QTRY_COMPARE(storedExtension("office"),
                     QStringLiteral(R"({"condition":[{"field":"wday","expression":"2-6","description":"weekdays"}]})"));
    }

    // One run through the life of an extension: an empty name is ignored, a new one is stored as
    // "{}" and becomes current, gets its first condition, and is deleted again.
    void addDelFindExtension()
    {
        auto *name = child<QLineEdit>("lineEdit_Dialplan_Extension_Name");
        name->clear();
        click("toolButton_Add_Dialplan_Extension");
        QCOMPARE(writes(), 0);
        name->setText(QStringLiteral("ivr"));
        click("toolButton_Add_Dialplan_Extension");
        QCOMPARE(storedExtension("ivr"), QStringLiteral("{}"));
        QCOMPARE(names()->currentIndex().data().toString(), QStringLiteral("ivr"));
        QCOMPARE(model()->rowCount(), 0);
        // The tree is empty but the extension was read, so the brother button is on; it is the way
        // to the first condition.
        QCOMPARE(enabledTreeButtons(), QStringLiteral("brother"));
        click(kTreeButtons[0].second);
        QCOMPARE(storedExtension("ivr"), QStringLiteral(R"({"condition":[{}]})"));

        // Finding ignores case: "INBOUND" leads to "inbound".
        name->setText(QStringLiteral("INBOUND"));
        click("toolButton_Find_Dialplan_Extension");
        QCOMPARE(names()->currentIndex().data().toString(), QStringLiteral("inbound"));

        // "inbound" is the current row at this point, and yet "ivr" is deleted: the name field
        // decides, not the selection.
        name->setText(QStringLiteral("ivr"));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        click("toolButton_Del_Dialplan_Extension");
        QCOMPARE(MessageBox::lastText(), QStringLiteral("Are you sure to delete ivr ?"));
        // HEXISTS tells a removed field from one that merely holds an empty value.
        QCOMPARE(redisCall({"HEXISTS", kExtensions, "ivr"}), QStringLiteral("0"));
    }

    void contextLists()
    {
        QVERIFY(select(contexts(), "default"));
        QCOMPARE(child<QLineEdit>("lineEdit_Dialplan_Context")->text(), QStringLiteral("default"));
        // The members keep their stored order. The extra parentheses are needed because the
        // preprocessor would otherwise split the braces at their commas into more macro arguments.
        QCOMPARE(texts(use()), (QStringList{"inbound", "gone", "office"}));
        QCOMPARE(texts(all()), QStringList{"empty"});
        QCOMPARE(use()->item(1)->toolTip(), QStringLiteral("does not exist"));
        QCOMPARE(use()->item(1)->foreground().color(), QColor(Qt::red));
        QVERIFY(use()->item(0)->toolTip().isEmpty());
        QCOMPARE(writes(), 0);
        // Neither list has a current row yet, so there is nothing to move.
        QCOMPARE(enabledContextButtons(), QString());

        contexts()->setCurrentIndex(QModelIndex());
        QCOMPARE(use()->count(), 0);
        QCOMPARE(all()->count(), 0);
    }

    // Follows one context through up, down, right and left and checks the stored list after each.
    // The steps build on each other: a changed step alters the lists that all later ones expect.
    void contextMoves()
    {
        QVERIFY(select(contexts(), "default"));
        use()->setCurrentRow(0);
        QCOMPARE(enabledContextButtons(), QStringLiteral("left down"));
        use()->setCurrentRow(2);
        QCOMPARE(enabledContextButtons(), QStringLiteral("left up"));

        click("toolButton_dialplan_context_extensions_up");
        // The missing member is kept; the non-string element is not shown and not kept.
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["inbound","office","gone"])"));
        // The selection stays on the moved name, which went from row 2 to row 1.
        QCOMPARE(use()->currentRow(), 1);
        click("toolButton_dialplan_context_extensions_down");
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["inbound","gone","office"])"));
        QCOMPARE(use()->currentRow(), 2);
        // Down on the last does nothing.
        m_window->downDialplanContextExtension();
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["inbound","gone","office"])"));

        all()->setCurrentRow(0);
        // Only the first five letters, the word "right", are compared, since the other list still
        // has a current row and its buttons may follow in the string.
        QCOMPARE(enabledContextButtons().left(5), QStringLiteral("right"));
        click("toolButton_dialplan_context_extensions_right");
        // A name moved into use goes to the end of the list.
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["inbound","gone","office","empty"])"));
        QCOMPARE(use()->currentItem()->text(), QStringLiteral("empty"));
        // "empty" was the only unused extension, so after the move there is nothing left to take.
        QVERIFY(!child<QToolButton>("toolButton_dialplan_context_extensions_right")->isEnabled());

        use()->setCurrentRow(0);
        click("toolButton_dialplan_context_extensions_left");
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["gone","office","empty"])"));
        QCOMPARE(texts(all()), QStringList{"inbound"});
        QCOMPARE(all()->currentItem()->text(), QStringLiteral("inbound"));
        // One write for each of the four clicks; the direct call on the last row wrote nothing.
        QCOMPARE(writes(), 4);

        // Emptying the list disables every move of it.
        while (use()->count() > 0) {
            // The row is set again in each round because a removal may leave another row current,
            // or none. The loop ends only because each click takes one name out of the list; here
            // that is three rounds.
            use()->setCurrentRow(0);
            click("toolButton_dialplan_context_extensions_left");
        }
        // An emptied context is stored as an empty array, not removed.
        QCOMPARE(storedContext("default"), QStringLiteral("[]"));
        QCOMPARE(enabledContextButtons(), QStringLiteral("right"));
    }

    void newContextStoresAnArray()
    {
        QVERIFY(select(contexts(), "fresh"));
        // An object in place of the array counts as no members.
        QCOMPARE(use()->count(), 0);
        // In the order Redis lists them (a hash with long values keeps no order).
        const QStringList listed = redisCall({"HKEYS", kExtensions}).split(QLatin1Char('\n'));
        QCOMPARE(texts(all()), listed);
        // Takes the second row instead of the first, so that the stored name has to come from the
        // chosen row.
        all()->setCurrentRow(1);
        click("toolButton_dialplan_context_extensions_right");
        QCOMPARE(storedContext("fresh"), QStringLiteral(R"(["%1"])").arg(listed[1]));

        auto *name = child<QLineEdit>("lineEdit_Dialplan_Context");
        name->setText(QStringLiteral("night"));
        // Return in the name field adds the context just as a button would. It is stored as "{}"
        // at first and becomes an array with its first member.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(storedContext("night"), QStringLiteral("{}"));
        QCOMPARE(contexts()->currentIndex().data().toString(), QStringLiteral("night"));
        QCOMPARE(use()->count(), 0);
    }

    void contextWriteFailures()
    {
        QVERIFY(select(contexts(), "default"));
        // The server has no replicas, so it now refuses writes with NOREPLICAS. Reads and CONFIG
        // still work, which lets the test look at the stored value and switch this back.
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "1"});
        // Moves "gone" above "inbound" on screen only. The list then shows gone, inbound, office,
        // and the next part of the test starts from that order.
        use()->setCurrentRow(1);
        click("toolButton_dialplan_context_extensions_up");
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to write redis cause:NOREPLICAS")),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["inbound","gone","office"])"));
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "0"});

        // Another client's change is not overwritten: the user is asked and
        // by default keeps the list on screen unwritten.
        redisCall({"HSET", kContexts, "default", R"(["office"])"});
        MessageBox::reset();
        // Row 1 is now "inbound", and moving it down gives gone, office, inbound on screen. The
        // store holds just "office" and must stay that way.
        use()->setCurrentRow(1);
        click("toolButton_dialplan_context_extensions_down");
        QCOMPARE(storedContext("default"), QStringLiteral(R"(["office"])"));
        QCOMPARE(MessageBox::lastIcon(), QMessageBox::Question);
        QVERIFY(MessageBox::lastText().contains(QStringLiteral("was changed by someone else")));
        QCOMPARE(texts(use()), (QStringList{"gone", "office", "inbound"}));
        // Selected again, it shows what is stored.
        QVERIFY(select(contexts(), "default"));
        // select() found the row already current, so it caused no new read; the click on the row
        // does.
        QTest::mouseClick(contexts()->viewport(), Qt::LeftButton, {},
                          contexts()->visualRect(contexts()->currentIndex()).center());
        QCOMPARE(texts(use()), QStringList{"office"});
    }

    // An extension that could not be read offers nothing to change; selecting
    // its row again reads it again.
    void failedReadThenSelectedAgain()
    {
        // Kept so that the same document can be put back after the key has been broken.
        const QString office = storedExtension("office");
        redisCall({"DEL", kExtensions});
        redisCall({"SET", kExtensions, "plain"});
        // The name list was filled before the key changed its type, so "office" is still there to
        // select, and only reading its value fails.
        QVERIFY(select(names(), "office"));
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to read redis cause:WRONGTYPE")),
                 qPrintable(MessageBox::lastText()));
        QCOMPARE(model()->rowCount(), 0);
        // Even the brother button is off, unlike for an empty document: a condition added here
        // would be stored over something that was not read.
        QCOMPARE(enabledTreeButtons(), QString());
        QVERIFY(!continueBox()->isEnabled());
        // The key must go first, since HSET on a key that holds a string is refused.
        redisCall({"DEL", kExtensions});
        redisCall({"HSET", kExtensions, "office", office});
        // The row never stopped being current, so only a click on it can trigger another read.
        QTest::mouseClick(names()->viewport(), Qt::LeftButton, {}, names()->visualRect(names()->currentIndex()).center());
        QCOMPARE(model()->rowCount(), 1);
        QCOMPARE(enabledTreeButtons(), QStringLiteral("brother"));
        QVERIFY(continueBox()->isEnabled());
    }

    // After "－" the move buttons follow the row that is current then.
    void moveButtonsAfterRemoval()
    {
        redisCall({"HSET", kExtensions, "three", R"({"condition":[{"field":"a"},{"field":"b"},{"field":"c"}]})"});
        // The window read its names before "three" was stored and would not list it otherwise.
        m_window->reload();
        QVERIFY(select(names(), "three"));
        tree()->setCurrentIndex(at(model(), "1"));
        // The middle one of three conditions can go both ways. The two names are next to each
        // other in the string because they are the last two in kTreeButtons.
        QVERIFY(enabledTreeButtons().contains(QStringLiteral("up down")));
        MessageBox::setNextAnswer(QMessageBox::Yes);
        click(kTreeButtons[5].second);
        QCOMPARE(storedExtension("three"), QStringLiteral(R"({"condition":[{"field":"a"},{"field":"c"}]})"));
        const QModelIndex current = tree()->currentIndex();
        QVERIFY(current.isValid());
        const QString buttons = enabledTreeButtons();
        // The test does not fix which row is current after the removal, only that the buttons fit
        // it: on row 1 of the two left, up is on and down is off; on row 0 it is the other way
        // round.
        QCOMPARE(buttons.contains(QLatin1String("up")), current.row() > 0);
        QCOMPARE(buttons.contains(QLatin1String("down")), current.row() + 1 < model()->rowCount(current.parent()));
    }

    // A refused write leaves the edit on screen, so tree and store differ here, just as the member
    // list does in contextWriteFailures().
    void extensionWriteFailure()
    {
        QVERIFY(select(names(), "office"));
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "1"});
        tree()->setCurrentIndex(at(model(), "0"));
        click(kTreeButtons[2].second);
        QVERIFY2(MessageBox::lastText().startsWith(QStringLiteral("Failed to write redis cause:NOREPLICAS")),
                 qPrintable(MessageBox::lastText()));
        // The tree keeps the new regex; Redis does not have it.
        QCOMPARE(at(model(), "0/0").data().toString(), QStringLiteral("regex"));
        QCOMPARE(storedExtension("office"), QStringLiteral(R"({"condition":[{"field":"wday","expression":"2-6"}]})"));
        redisCall({"CONFIG", "SET", "min-replicas-to-write", "0"});
    }

    void navigationRereadsTheContext()
    {
        QVERIFY(select(contexts(), "default"));
        redisCall({"HSET", kContexts, "default", R"(["office","inbound"])"});
        QTreeWidget *navigation = child<QTreeWidget>("treeWidget_Navigation");
        // The entry is addressed by position, so adding or moving navigation items shifts it. The
        // page check that follows shows whether it is still the right one.
        navigation->setCurrentItem(navigation->topLevelItem(4)->child(4));
        QCOMPARE(child<QStackedWidget>("stackedWidget_Admin")->currentIndex(), int(OrvaneWidget::PAGE_DIALPLAN_CONTEXT));
        QCOMPARE(texts(use()), (QStringList{"office", "inbound"}));
    }

    void reloadEmptiesThePages()
    {
        QVERIFY(select(names(), "inbound"));
        QVERIFY(select(contexts(), "default"));
        // Selects something in each place first, so that the checks after reload() find a state
        // that really had to be cleared.
        use()->setCurrentRow(0);
        m_window->reload();
        QCOMPARE(model()->rowCount(), 0);
        QCOMPARE(enabledTreeButtons(), QString());
        QVERIFY(!continueBox()->isEnabled());
        QCOMPARE(enabledContextButtons(), QString());
        QCOMPARE(use()->count(), 0);
        QCOMPARE(all()->count(), 0);
        // The name list is filled again while tree and member lists stay empty, since nothing is
        // selected any more.
        QCOMPARE(names()->model()->rowCount(), 3);
        QCOMPARE(writes(), 0);
    }

    // The shipped demo dialplan, stored under this test's domain: every
    // extension opens as a well-formed tree, and the contexts name them.
    void demoDialplan()
    {
        // The environment variable must hold the root of the source tree. Without it the path
        // points nowhere useful and the check of the two parsed documents fails.
        const QString dir = qEnvironmentVariable("ORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo/");
        qz_json_value *demo = qz_json_parse_file(QFile::encodeName(dir + QStringLiteral("dialplan.json")).constData());
        qz_json_value *hosts = qz_json_parse_file(QFile::encodeName(dir + QStringLiteral("hosts.json")).constData());
        QVERIFY(demo && hosts);
        // The serializer returns a buffer that the caller has to free, so the text is copied into
        // a QString before that.
        auto compact = [](const qz_json_value *value) {
            char *text = qz_json_serialize_to_string(value);
            const QString result = QString::fromUtf8(text);
            qz_json_free_serialized_string(text);
            return result;
        };
        // Drops what init() stored, so that the demo contexts are resolved against the demo
        // extensions alone.
        redisCall({"DEL", kExtensions, kContexts});
        // These objects belong to the parsed document and are valid only until it is freed below.
        // The names are copied into extensionNames because they are needed after that.
        const qz_json_object *extensions =
            qz_json_object_get_object(qz_json_value_get_object(demo), "cti_dialplan_extension@cc.demo.example");
        const qz_json_object *contextsDemo =
            qz_json_object_get_object(qz_json_value_get_object(demo), "cti_dialplan_context@cc.demo.example");
        QVERIFY(qz_json_object_get_count(extensions) >= 5);
        QStringList extensionNames;
        for (size_t i = 0; i < qz_json_object_get_count(extensions); ++i) {
            extensionNames << QString::fromUtf8(qz_json_object_get_name(extensions, i));
            redisCall({"HSET", kExtensions, extensionNames.last(), compact(qz_json_object_get_value_at(extensions, i))});
        }
        for (size_t i = 0; i < qz_json_object_get_count(contextsDemo); ++i)
            redisCall({"HSET", kContexts, QString::fromUtf8(qz_json_object_get_name(contextsDemo, i)),
                       compact(qz_json_object_get_value_at(contextsDemo, i))});
        // The one dot in this path parts the key from its field "application". The keys looked up
        // above contain dots in the domain itself, so they are fetched by plain name instead.
        const qz_json_value *application = qz_json_object_dotget_value(
            qz_json_value_get_object(hosts), "cti_assist@fs-main.application");
        redisCall({"HSET", "cti_assist@dom-p", "application", compact(application)});
        qz_json_value_free(demo);
        qz_json_value_free(hosts);
        m_window->reload();
        // Comes after the HSETs that stored the demo data, so the write count at the end covers
        // only the opening of the extensions.
        redisCall({"CONFIG", "RESETSTAT"});

        QSet<QString> seen;
        // A std::function, because the lambda has to call itself. A failed check inside returns
        // from that one call only; the failure is recorded, but the walk of the other rows goes
        // on.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int row = 0; row < model()->rowCount(parent); ++row) {
                const QModelIndex index = model()->index(row, 0, parent);
                const auto kind = static_cast<DialplanExtensionModel *>(model())->kind(index);
                QVERIFY(kind != DialplanExtensionModel::KindBadElement && kind != DialplanExtensionModel::KindBadGroup);
                // Joins the texts of columns 0 and 1, such as "condition:wday" for a condition on
                // that field or "2:bridge" for an action. Rows without a text in column 1 end in
                // the colon, like "regex:".
                seen << index.data().toString() + QLatin1Char(':') + index.siblingAtColumn(1).data().toString();
                walk(index);
            }
        };
        for (const QString &name : extensionNames) {
            QVERIFY(select(names(), name));
            // An extension without rows would pass the walk without anything having been checked.
            QVERIFY2(model()->rowCount() > 0, qPrintable(name));
            walk(QModelIndex());
        }
        // Routing by number, by week day and time of day, nested, IVR, gateway, regex.
        for (const char *expected : {"condition:destination_number", "condition:wday", "condition:time-of-day",
                                     "nested-condition:", "anti-action:", "4:ivr", "2:bridge", "regex:", "condition:regex"})
            QVERIFY2(seen.contains(QString::fromLatin1(expected)), expected);
        // The application candidates come from the assist list.
        QVERIFY(static_cast<DialplanExtensionModel *>(model())->applicationCandidates().size() >= 8);
        QCOMPARE(writes(), 0);

        QVERIFY(select(contexts(), "public"));
        QCOMPARE(use()->count(), 4);
        // An empty tool tip on each row means that all four names exist as extensions; a missing
        // one would say so, as the "default" context shows.
        for (int row = 0; row < use()->count(); ++row)
            QVERIFY(use()->item(row)->toolTip().isEmpty());
        QVERIFY(select(contexts(), "default"));
        QCOMPARE(use()->item(3)->text(), QStringLiteral("retired_menu"));
        QCOMPARE(use()->item(3)->toolTip(), QStringLiteral("does not exist"));
    }

    void misshapenDocuments_data()
    {
        QTest::addColumn<QString>("document");
        const int levels = 1000;
        QString nested = QStringLiteral("{}");
        // Each wrap adds an array and an object. The loop makes 999 wraps and the row below one
        // more, so 1,000 wraps put 2,000 levels around the innermost "{}".
        for (int i = 0; i < levels - 1; ++i)
            nested = QStringLiteral(R"({"condition":[%1]})").arg(nested);
        QTest::newRow("2,000 levels") << QStringLiteral(R"({"condition":[%1]})").arg(nested);
        QTest::newRow("strings, numbers, objects")
            << R"({"condition":["x",3,{"condition":{"a":1},"regex":[1,"b",{}],"action":"y"}],"extra":{"k":[1]}})";
        QTest::newRow("condition an object") << R"({"condition":{"field":"x"}})";
        // The only row that does not begin with a brace, and misshapenDocuments() goes by that to
        // tell the unreadable document from the readable ones.
        QTest::newRow("too deep to read") << QString(4000, QLatin1Char('[')) + QString(4000, QLatin1Char(']'));
    }

    void misshapenDocuments()
    {
        QFETCH(QString, document);
        redisCall({"HSET", kExtensions, "odd", document});
        m_window->reload();
        redisCall({"CONFIG", "RESETSTAT"});
        QVERIFY(select(names(), "odd"));
        // Every row can be made current without harm.
        std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
            // Stops at 50 levels, which keeps the walk short for the document with 1,000
            // conditions inside one another.
            for (int row = 0; row < model()->rowCount(parent) && depth < 50; ++row) {
                const QModelIndex index = model()->index(row, 0, parent);
                tree()->setCurrentIndex(index);
                walk(index, depth + 1);
            }
        };
        walk(QModelIndex(), 0);
        // Opening the document and visiting its rows must leave the text unchanged to the last
        // character, odd parts included.
        QCOMPARE(storedExtension("odd"), document);
        QCOMPARE(writes(), 0);
        QTest::mouseClick(continueBox(), Qt::LeftButton, {}, QPoint(5, continueBox()->height() / 2));
        const QString stored = storedExtension("odd");
        if (document.startsWith(QLatin1Char('{'))) {
            // An edit elsewhere keeps them.
            QCOMPARE(stored, document.left(document.size() - 1) + QStringLiteral(R"(,"continue":true})"));
        } else {
            // What cannot be read is shown read-only and says why.
            QVERIFY(!continueBox()->isEnabled());
            // The box is disabled, so the click above had no effect and the unreadable text is
            // still stored as it was.
            QCOMPARE(stored, document);
            QCOMPARE(enabledTreeButtons(), QString());
            auto *problem = tree()->viewport()->findChild<QLabel *>(QStringLiteral("label_View_Problem"));
            QVERIFY(problem && problem->isVisible());
            QVERIFY(problem->text().startsWith(QStringLiteral("odd holds JSON this program cannot read")));
        }
    }
};

// The class with Q_OBJECT is defined in a .cpp, so the generated moc code is included at the end,
// where the class is complete.
ORVANE_TEST_MAIN(TestDialplanPages)
#include "tst_DialplanPages.moc"
