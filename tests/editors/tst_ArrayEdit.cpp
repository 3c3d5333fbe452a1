// The array editor on its own: the form, the column descriptors of its item
// model, the two result forms (separator and JSON) in both directions, the
// tool bar, and the editing states. QAbstractItemModelTester watches the
// item model through every change.
#include "ArrayEditItemModel.h"
#include "ArrayEditWidget.h"
#include "GeneralAttributeDelegate.h"
#include "OrvaneTestMain.h"
#include "qz_json.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

// closeEditor carries this enum, and QSignalSpy keeps signal arguments as QVariants, so the type
// has to be known to the meta-type system. initTestCase() does the run-time half of the
// registration.
Q_DECLARE_METATYPE(QAbstractItemDelegate::EndEditHint)

using Rows = QList<QStringList>;

namespace {

// A row entry of null text stands for a cell without an item.
void fillTable(ArrayEditWidget &editor, const Rows &rows)
{
    // Rows go straight into the model, past setValue(), so the editor sees them as changes to the
    // table and save() writes them out. The model takes ownership of the items. A row longer than
    // the current column count widens the model.
    for (const QStringList &row : rows) {
        QList<QStandardItem *> items;
        for (const QString &text : row)
            items.append(text.isNull() ? nullptr : new QStandardItem(text));
        editor.model()->appendRow(items);
    }
}

// A cell without an item is reported as a null QString, which compares equal to "". Comparisons of
// the result therefore can't tell a missing cell from an empty one.
Rows tableRows(const ArrayEditWidget &editor)
{
    Rows rows;
    const QStandardItemModel *model = editor.model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QStandardItem *item = model->item(row, column);
            cells.append(item ? item->text() : QString());
        }
        rows.append(cells);
    }
    return rows;
}

// Serializes without added whitespace, so tests can compare whole descriptors as text, member
// order included. fromUtf8() copies the text, so the buffer can be released before returning; it
// must go back through the JSON library's own free function. The object itself stays with its
// owner.
QString compact(const qz_json_object *object)
{
    char *text = qz_json_serialize_to_string(qz_json_object_get_wrapping_value(object));
    const QString result = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    return result;
}

// The search covers all descendants, and open cell editors can bring tool buttons of their own
// (see weekDayColumn), so the object name is what singles out a tool bar button. The result is
// null if no button has that name.
QToolButton *button(const ArrayEditWidget &editor, const char *name)
{
    return editor.findChild<QToolButton *>(QString::fromLatin1(name));
}

} // namespace

// Each test builds its own editor or model, so tests share no state except what initTestCase()
// sets for the whole process. A slot ending in _data fills the table for the slot of the same
// name, which then runs once per row; the column names there must match the QFETCH names and types
// in the test.
class tst_ArrayEdit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void form();
    void toolButtons_data();
    void toolButtons();

    void columnDescriptor_data();
    void columnDescriptor();
    void descriptorRole();
    void columnSpecs_data();
    void columnSpecs();

    void resultText_data();
    void resultText();
    void setValue_data();
    void setValue();
    void untouchedTableKeepsText_data();
    void untouchedTableKeepsText();
    void editKeepsWhatTheTableDoesNotShow_data();
    void editKeepsWhatTheTableDoesNotShow();

    void addInsertsAfterCurrentRow();
    void addWithoutCurrentAppendsAndEdits();
    void delRemovesCurrentRow();
    void upAndDownMoveCurrentRow();

    void saveEmitsCommitThenClose();
    void cancelKeepsLastValue();
    void valueWhileEditingSaves();
    void saveTakesOpenCellEditor();
    void restoreButtonFollowsDefault();
    void restoreRefillsWithoutCommit();

    void weekDayColumn();
    void candidatesReachCellEditors();
};

void tst_ArrayEdit::initTestCase()
{
    // Must run before a QSignalSpy is attached to closeEditor; initTestCase() is called once ahead
    // of the tests.
    qRegisterMetaType<QAbstractItemDelegate::EndEditHint>();
    // This setting is global to the JSON library. With escaping left on, "a/b" would be written as
    // "a\/b", and the expected text in resultText_data() would no longer match.
    qz_json_set_escape_slashes(0);
}

// ---------------------------------------------------------------------------
// Form

void tst_ArrayEdit::form()
{
    // An empty column spec gives a single column without a header, which is why the header is
    // expected to be hidden below.
    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    QCOMPARE(editor.objectName(), QStringLiteral("ArrayEditWidget"));
    QCOMPARE(editor.windowTitle(), QStringLiteral("ListEditWidget"));
    // The window is never shown here, so this is the size the form gives itself and not one chosen
    // by a window manager.
    QCOMPARE(editor.size(), QSize(366, 218));
    QCOMPARE(editor.focusPolicy(), Qt::StrongFocus);
    QVERIFY(editor.autoFillBackground());
    QCOMPARE(editor.state(), ArrayEditWidget::Editing);

    QTreeView *view = editor.treeView();
    QCOMPARE(view->objectName(), QStringLiteral("treeView"));
    QCOMPARE(view->indentation(), 0);
    QVERIFY(!view->rootIsDecorated());
    QCOMPARE(view->model(), editor.model());
    QVERIFY(qobject_cast<GeneralAttributeDelegate *>(view->itemDelegate()));
    QVERIFY(view->isHeaderHidden());
    // A resize mode can be asked only for a section that exists, so the model must have its column
    // and be set on the view by the time the constructor returns.
    QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Stretch);

    auto *frame = editor.findChild<QFrame *>(QStringLiteral("frame"));
    QVERIFY(frame);
    QCOMPARE(frame->frameShape(), QFrame::StyledPanel);
    QCOMPARE(frame->frameShadow(), QFrame::Plain);
    QCOMPARE(editor.layout()->contentsMargins(), QMargins());
    QCOMPARE(editor.layout()->spacing(), 0);
    QCOMPARE(frame->layout()->contentsMargins(), QMargins());
    QCOMPARE(frame->layout()->spacing(), 0);

    // Left to right: add, del, down, up, restore, a stretch, cancel, ok.
    auto *bar = editor.findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout"));
    QVERIFY(bar);
    QCOMPARE(bar->spacing(), 2);
    QStringList order;
    // A layout item that holds no widget, such as a stretch, returns null from widget(). It is
    // recorded under a fixed word so that its place in the order is checked too.
    for (int i = 0; i < bar->count(); ++i)
        order << (bar->itemAt(i)->widget() ? bar->itemAt(i)->widget()->objectName() : QStringLiteral("stretch"));
    QCOMPARE(order,
        QStringList({ "toolButton_add", "toolButton_del", "toolButton_down", "toolButton_up", "toolButton_restore",
            "stretch", "toolButton_cancel", "toolButton_ok" }));
}

void tst_ArrayEdit::toolButtons_data()
{
    // The texts are symbols and Chinese words written as plain literals, which QString reads as
    // UTF-8. The source must stay in that encoding for the comparisons to hold.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    QTest::newRow("add") << "toolButton_add"
                         << "＋"
                         << "添加";
    QTest::newRow("del") << "toolButton_del"
                         << "－"
                         << "删除";
    QTest::newRow("down") << "toolButton_down"
                          << "∨"
                          << "向下移动";
    QTest::newRow("up") << "toolButton_up"
                        << "∧"
                        << "向上移动";
    QTest::newRow("restore") << "toolButton_restore"
                             << "⤴"
                             << "恢复默认值";
    QTest::newRow("cancel") << "toolButton_cancel"
                            << "╳"
                            << "取消";
    QTest::newRow("ok") << "toolButton_ok"
                        << "√"
                        << "确定";
}

void tst_ArrayEdit::toolButtons()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    auto *tool = editor.findChild<QToolButton *>(name);
    QVERIFY(tool);
    QCOMPARE(tool->text(), text);
    QCOMPARE(tool->toolTip(), toolTip);
    // The minimum is tested instead of the actual size, because the editor is not shown and its
    // layout may not have been applied yet.
    QVERIFY(tool->minimumWidth() >= 22);
    QVERIFY(tool->minimumHeight() >= 22);
}

// ---------------------------------------------------------------------------
// Item model

void tst_ArrayEdit::columnDescriptor_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("filter");
    // Compared as serialized text, so a change in the order of members fails the test even if the
    // content is the same.
    QTest::addColumn<QString>("descriptor");

    // Plain text is taken as the input type of a string column, and an empty spec simply leaves
    // that input type empty.
    QTest::newRow("empty spec") << QString() << QStringList() << QString() << R"({"type":"string","input_type":""})";
    QTest::newRow("input type") << "integer" << QStringList() << QString()
                                << R"({"type":"string","input_type":"integer"})";
    // The word wday expands to a full descriptor: a number column with a fixed list that starts at
    // Sunday, so the stored number is the list position from 0 to 6, and -1 stands for no day.
    QTest::newRow("week days")
        << "wday" << QStringList() << QString()
        << R"({"type":"number","input_type":"string","input_candidate":["星期日","星期一",)"
           R"("星期二","星期三","星期四","星期五","星期六"],"input_selectonly":true,"value":-1,"restor":true})";
    QTest::newRow("wday is case-sensitive")
        << "Wday" << QStringList() << QString() << R"({"type":"string","input_type":"Wday"})";
    // A spec that parses as a JSON object is used as the descriptor itself; nothing is added when
    // there are no candidates and no filter.
    QTest::newRow("JSON object") << R"({"type":"number","input_type":"double","input_min":0})" << QStringList()
                                 << QString() << R"({"type":"number","input_type":"double","input_min":0})";
    // Valid JSON is not enough: an array is handled like any other plain text and ends up, with
    // its quotes escaped, as the input type.
    QTest::newRow("JSON that is no object")
        << R"(["x"])" << QStringList() << QString() << R"({"type":"string","input_type":"[\"x\"]"})";
    // Candidates are joined with commas into one string, not stored as an array. The line break
    // inside "a\ntip" survives the joining; it later parts the entry's text from its tool tip.
    QTest::newRow("filter and candidates added") << "file" << QStringList { "a\ntip", "b" } << "Wave (*.wav)"
                                                 << "{\"type\":\"string\",\"input_type\":\"file\",\"input_filter\":"
                                                    "\"Wave (*.wav)\",\"input_candidate\":\"a\\ntip,b\"}";
    // The model's filter and candidates only fill gaps. Members the spec already has win over
    // them.
    QTest::newRow("own filter and candidates kept")
        << R"({"input_filter":"*.txt","input_candidate":["z"]})" << QStringList { "a" } << "*.wav"
        << R"({"input_filter":"*.txt","input_candidate":["z"]})";
    // The two additions are decided separately: the candidates are already there and stay, while
    // the filter is missing and gets appended at the end.
    QTest::newRow("week days keep their own candidates")
        << "wday" << QStringList { "a" } << "*.wav"
        << R"({"type":"number","input_type":"string","input_candidate":["星期日","星期一",)"
           R"("星期二","星期三","星期四","星期五","星期六"],"input_selectonly":true,"value":-1,"restor":true,)"
           R"("input_filter":"*.wav"})";
}

void tst_ArrayEdit::columnDescriptor()
{
    QFETCH(QString, spec);
    QFETCH(QStringList, candidates);
    QFETCH(QString, filter);
    QFETCH(QString, descriptor);

    // The spec under test is put in the second column, so the check also shows that descriptors
    // are matched to columns by position.
    ArrayEditItemModel model({ QStringLiteral("string"), spec }, candidates, filter);
    QCOMPARE(model.columnCount(), 2);
    QCOMPARE(compact(model.columnDescriptor(1)), descriptor);
}

void tst_ArrayEdit::descriptorRole()
{
    // The model is built with two specs, so columns 0 and 1 have descriptors. The tester must
    // exist before the first appendRow() to watch the rows being inserted.
    ArrayEditItemModel model({ QStringLiteral("integer"), QString() }, {}, QString());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendRow({ new QStandardItem(QStringLiteral("7")), new QStandardItem(QStringLiteral("x")) });
    // One more column than there are specs: a cell there has no descriptor.
    model.appendRow({ new QStandardItem(), new QStandardItem(), new QStandardItem(QStringLiteral("extra")) });
    QCOMPARE(model.columnCount(), 3);

    for (int column = 0; column < 2; ++column) {
        // The role hands out the descriptor as a bare void pointer. It must be the very object
        // columnDescriptor() returns, not a copy, so only the addresses are compared.
        const QVariant pointer = model.index(0, column).data(Qt::UserRole);
        QCOMPARE(pointer.value<void *>(), static_cast<void *>(model.columnDescriptor(column)));
    }
    QVERIFY(!model.index(1, 2).data(Qt::UserRole).isValid());
    // Out-of-range columns on either side give null, so callers can ask for a column the table has
    // gained beyond its specs.
    QCOMPARE(model.columnDescriptor(2), nullptr);
    QCOMPARE(model.columnDescriptor(-1), nullptr);
    // Every other role is the item's.
    QCOMPARE(model.index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("7"));
    // Overriding data() for one role must not disturb writing: an edit through the index has to
    // reach the item underneath.
    QVERIFY(model.setData(model.index(0, 1), QStringLiteral("y"), Qt::EditRole));
    QCOMPARE(model.item(0, 1)->text(), QStringLiteral("y"));
    QVERIFY(!model.data(QModelIndex(), Qt::UserRole).isValid());
}

void tst_ArrayEdit::columnSpecs_data()
{
    QTest::addColumn<QString>("columnSpec");
    QTest::addColumn<QStringList>("headers");
    // Holds one entry per expected column, so its length doubles as the expected column count. It
    // can be longer than headers when the spec is empty.
    QTest::addColumn<QStringList>("inputTypes");

    QTest::newRow("none") << QString() << QStringList() << QStringList { "string" };
    // The input type here comes from the expanded week day descriptor. The word wday itself
    // doesn't appear in it.
    QTest::newRow("named week days") << "Day|wday" << QStringList { "Day" } << QStringList { "string" };
    // Without a bar the whole part is the header and the input type is empty. That differs from
    // the row "none", where an empty column spec gives one column with input type string.
    QTest::newRow("headers only") << "number;name" << QStringList { "number", "name" } << QStringList { "", "" };
    // The parts are a|integer, b and an empty one after the last semicolon, which still counts as
    // a column with an empty header.
    QTest::newRow("trailing ; adds a column")
        << "a|integer;b;" << QStringList { "a", "b", "" } << QStringList { "integer", "", "" };
    // A bar at position 0 would leave no header before it, so it doesn't split and the whole text
    // becomes the header.
    QTest::newRow("bar first is part of the header") << "|double" << QStringList { "|double" } << QStringList { "" };
    // Splitting at the last bar lets a header contain bars: "a|b|time" gives the header "a|b" and
    // the input type "time".
    QTest::newRow("last bar splits") << "a|b|time" << QStringList { "a|b" } << QStringList { "time" };
}

void tst_ArrayEdit::columnSpecs()
{
    QFETCH(QString, columnSpec);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, inputTypes);

    ArrayEditWidget editor(QStringLiteral(","), columnSpec, {}, QString());
    QCOMPARE(editor.headers(), headers);
    QCOMPARE(editor.model()->columnCount(), inputTypes.size());
    QCOMPARE(editor.treeView()->isHeaderHidden(), headers.isEmpty());
    for (int column = 0; column < headers.size(); ++column)
        QCOMPARE(editor.model()->headerData(column, Qt::Horizontal).toString(), headers.at(column));
    for (int column = 0; column < inputTypes.size(); ++column) {
        QCOMPARE(QString::fromUtf8(qz_json_object_get_string(editor.model()->columnDescriptor(column), "input_type")),
            inputTypes.at(column));
    }
}

// ---------------------------------------------------------------------------
// Result text, both ways

void tst_ArrayEdit::resultText_data()
{
    // An empty separator selects the JSON form; any other text is used as the separator of the
    // plain form.
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("columnSpec");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("result");
    // Kept apart from rows because writing can lose detail: trimmed blanks and skipped rows do not
    // come back.
    QTest::addColumn<Rows>("readBack");

    // With one column each row is trimmed and dropped if nothing is left: "a", "  " and " b "
    // become "a" and "b", hence "a,b".
    QTest::newRow("one column, blanks trimmed and skipped")
        << "," << QString() << Rows { { "a" }, { "  " }, { " b " } } << "a,b" << Rows { { "a" }, { "b" } };
    QTest::newRow("one column, no rows") << "," << QString() << Rows() << "" << Rows();
    QTest::newRow("one column, longer separator")
        << ", " << QString() << Rows { { "a" }, { "b" }, { "c" } } << "a, b, c" << Rows { { "a" }, { "b" }, { "c" } };
    // Cells are joined by one separator and rows by two, so 1,2 and 3,4 become "1,2,,3,4".
    QTest::newRow("two columns") << ","
                                 << "x;y" << Rows { { "1", "2" }, { "3", "4" } } << "1,2,,3,4"
                                 << Rows { { "1", "2" }, { "3", "4" } };
    // Trimming belongs to the one-column form. With several columns the blanks are data, which
    // also lets a lone blank mark an empty cell.
    QTest::newRow("two columns keep blanks") << ","
                                             << "x;y" << Rows { { " 1", "2 " } } << " 1,2 " << Rows { { " 1", "2 " } };
    // Written as nothing, the missing cell would give "1,,,3,4", where the double separator comes
    // right after the 1 and cuts the row short. The blank prevents that, at the price of being
    // read back as " ".
    QTest::newRow("two columns, missing cell is a blank")
        << ","
        << "x;y" << Rows { { "1", QString() }, { "3", "4" } } << "1, ,,3,4" << Rows { { "1", " " }, { "3", "4" } };
    // The row separator is the whole separator twice, here "; ; ", and not one character doubled.
    QTest::newRow("two columns, longer separator")
        << "; "
        << "x;y" << Rows { { "1", "2" }, { "3", "4" } } << "1; 2; ; 3; 4" << Rows { { "1", "2" }, { "3", "4" } };
    QTest::newRow("JSON, one column") << QString() << QString() << Rows { { "a" }, { " " }, { " b" } } << R"(["a","b"])"
                                      << Rows { { "a" }, { "b" } };
    // A table without rows gives empty text, while the next case, whose only row is blank, gives
    // an empty array. The two results are distinct and must stay so.
    QTest::newRow("JSON, no rows") << QString() << QString() << Rows() << "" << Rows();
    QTest::newRow("JSON, only blank rows") << QString() << QString() << Rows { { " " } } << "[]" << Rows();
    // The headers serve as member names, and each row becomes an object whose values are strings,
    // even when they look like numbers. Unlike the separator form with several columns, the JSON
    // form trims its cells.
    QTest::newRow("JSON, headers") << QString() << "number;name" << Rows { { "8001", "Tom" }, { "8002", " Ann " } }
                                   << R"([{"number":"8001","name":"Tom"},{"number":"8002","name":"Ann"}])"
                                   << Rows { { "8001", "Tom" }, { "8002", "Ann" } };
    QTest::newRow("JSON, missing cell is empty") << QString() << "number;name" << Rows { { "8001", QString() } }
                                                 << R"([{"number":"8001","name":""}])" << Rows { { "8001", "" } };
    QTest::newRow("JSON, text with quotes and slashes") << QString() << QString() << Rows { { "say \"hi\" a/b" } }
                                                        << R"(["say \"hi\" a/b"])" << Rows { { "say \"hi\" a/b" } };
}

void tst_ArrayEdit::resultText()
{
    QFETCH(QString, separator);
    QFETCH(QString, columnSpec);
    QFETCH(Rows, rows);
    QFETCH(QString, result);
    QFETCH(Rows, readBack);

    ArrayEditWidget editor(separator, columnSpec, {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    fillTable(editor, rows);
    // Saving first fixes the result, so value() below just reads it.
    editor.save();
    QCOMPARE(editor.value(), result);

    // A fresh editor reads the text, so nothing left in the first table can hide a loss in the
    // round trip.
    ArrayEditWidget again(separator, columnSpec, {}, QString());
    QAbstractItemModelTester againTester(again.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    again.setValue(result);
    QCOMPARE(tableRows(again), readBack);
}

void tst_ArrayEdit::setValue_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("columnSpec");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("rows");

    // Splitting ",a,,b," gives five parts, three of them empty. Only a and b become rows.
    QTest::newRow("empty parts dropped") << "," << QString() << ",a,,b," << Rows { { "a" }, { "b" } };
    // Reading drops only parts with no characters at all. The blank is kept here, although writing
    // a changed one-column table would skip it.
    QTest::newRow("blank part kept") << "," << QString() << "a, ,b" << Rows { { "a" }, { " " }, { "b" } };
    // The third cell of the first row widens the whole model to three columns, so the second row,
    // which has just one cell, is reported with two empty ones.
    QTest::newRow("extra cells become items") << ","
                                              << "x;y"
                                              << "1,2,9,,3" << Rows { { "1", "2", "9" }, { "3", "", "" } };
    // Cut at each double separator the text gives an empty part, "1,2" and two more empty parts,
    // so one row remains.
    QTest::newRow("empty row texts dropped") << ","
                                             << "x;y"
                                             << ",,1,2,,,," << Rows { { "1", "2" } };
    // Elements the table does not edit as text are shown (read-only where
    // they cannot be edited) so that saving keeps them.
    QTest::newRow("JSON other elements shown") << QString() << QString() << R"(["a","",5,null,"b"])"
                                               << Rows { { "a" }, { "5" }, { "null" }, { "b" } };
    QTest::newRow("JSON non-objects and numbers shown") << QString() << "number;name"
                                       << R"([{"number":"1","name":"x"},7,{"number":2,"other":"z"}])"
                                       << Rows { { "1", "x" }, { "7", "" }, { "2", "" } };
    // Text that is not a JSON array gives an empty table rather than a row or an error. The text
    // itself is still kept, as the check after cancel() shows.
    QTest::newRow("JSON object, not an array") << QString() << QString() << R"({"a":"b"})" << Rows();
    QTest::newRow("not JSON") << QString() << QString() << "a,b" << Rows();
    QTest::newRow("empty JSON array") << QString() << QString() << "[]" << Rows();
}

void tst_ArrayEdit::setValue()
{
    QFETCH(QString, separator);
    QFETCH(QString, columnSpec);
    QFETCH(QString, text);
    QFETCH(Rows, rows);

    ArrayEditWidget editor(separator, columnSpec, {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // This row must be gone after setValue(), which replaces the table's content instead of adding
    // to it.
    fillTable(editor, { { "old" } });
    editor.setValue(text);
    QCOMPARE(tableRows(editor), rows);
    // Until the table is saved, the value handed back is the one set.
    editor.cancel();
    // cancel() comes first because value() on an editor still in the Editing state would save the
    // table before answering.
    QCOMPARE(editor.value(), text);
}

// Saving a table nobody changed hands back the stored text byte for byte,
// whatever the table could or could not show of it.
void tst_ArrayEdit::untouchedTableKeepsText_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("columnSpec");
    QTest::addColumn<QString>("text");

    // Rebuilt from the table this would come out as "a,b". The texts in this table are chosen so
    // that writing them anew could alter them.
    QTest::newRow("separator, blanks and empty parts") << "," << QString() << " a ,,b,";
    QTest::newRow("separator, two columns with empty cells") << "," << "x;y" << "1,,,3,4";
    QTest::newRow("JSON with spaces") << QString() << QString() << R"([ "a" , "b" ])";
    QTest::newRow("JSON numbers and objects") << QString() << QString() << R"(["a",5,{"k":1},null])";
    QTest::newRow("JSON columns, extra members") << QString() << "number;name"
                                                 << R"([{"number":2,"name":"x","on":true},"stray"])";
    // The table stays empty for this text, so rebuilding it from the rows would lose everything.
    QTest::newRow("not JSON") << QString() << QString() << "a,b";
}

void tst_ArrayEdit::untouchedTableKeepsText()
{
    QFETCH(QString, separator);
    QFETCH(QString, columnSpec);
    QFETCH(QString, text);
    ArrayEditWidget editor(separator, columnSpec, {}, QString());
    editor.setValue(text);
    editor.save();
    QCOMPARE(editor.value(), text);
    // Filling the table in setValue() must not itself count as a change, even though it goes
    // through the same model.
    QVERIFY(!editor.changed());
}

// An edit of one cell writes the table, and keeps elements and members the
// table only shows: numbers stay numbers, other members and non-object
// elements stay where they were.
void tst_ArrayEdit::editKeepsWhatTheTableDoesNotShow_data()
{
    QTest::addColumn<QString>("columnSpec");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");

    // Only the first element was edited. The number and the object are written back as the JSON
    // values they were, not as the text shown for them.
    QTest::newRow("one column") << QString() << R"(["a",5,{"k":1}])" << 0 << 0 << "b" << R"(["b",5,{"k":1}])";
    // An edited cell is written as a string, so the number 5 turns into "6" in quotes.
    QTest::newRow("one column, number edited") << QString() << R"(["a",5])" << 1 << 0 << "6" << R"(["a","6"])";
    // The stray 7 takes up table row 1, so the object to edit is in row 2. Its neighbour keeps the
    // number 2 and the member "on", which has no column.
    QTest::newRow("columns") << "number;name" << R"([{"number":2,"name":"x","on":true},7,{"number":"3","name":"y"}])"
                             << 2 << 1 << "z"
                             << R"([{"number":2,"name":"x","on":true},7,{"number":"3","name":"z"}])";
    QTest::newRow("columns, number edited") << "number;name" << R"([{"number":2,"name":"x"}])" << 0 << 0 << "4"
                                            << R"([{"number":"4","name":"x"}])";
}

void tst_ArrayEdit::editKeepsWhatTheTableDoesNotShow()
{
    QFETCH(QString, columnSpec);
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    ArrayEditWidget editor(QString(), columnSpec, {}, QString());
    editor.setValue(text);
    QStandardItem *item = editor.model()->item(row, column);
    QVERIFY(item);
    // setText() works on read-only items too, so without this check the test could pass for a cell
    // the user can't edit.
    QVERIFY(item->isEditable());
    item->setText(cell);
    editor.save();
    QCOMPARE(editor.value(), expected);
}

// ---------------------------------------------------------------------------
// Tool bar

void tst_ArrayEdit::addInsertsAfterCurrentRow()
{
    ArrayEditWidget editor(QStringLiteral(","), QStringLiteral("a;b"), {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Opening cell editors and sending them clicks and keys needs a window that is really on
    // screen.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setValue(QStringLiteral("1,2,,3,4"));
    // The current cell is in the second column, yet the new row is expected to become current in
    // its first column, where editing starts.
    editor.treeView()->setCurrentIndex(editor.model()->index(0, 1));
    QTest::mouseClick(button(editor, "toolButton_add"), Qt::LeftButton);
    QCOMPARE(tableRows(editor), Rows({ { "1", "2" }, { "", "" }, { "3", "4" } }));
    QCOMPARE(editor.treeView()->currentIndex(), editor.model()->index(1, 0));
    // indexWidget() returns the editor opened on the cell. The line edit is a child of it, so it
    // has to be searched for.
    auto *cell = editor.treeView()->indexWidget(editor.model()->index(1, 0));
    QVERIFY(cell);
    auto *edit = cell->findChild<QLineEdit *>();
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("5"));
    // The cell editor is still open with the typed 5, so save() has to collect that text before it
    // builds the result.
    editor.save();
    // The new row's untouched cell is stored as a single blank: an empty one
    // would make two separators in a row, which end the row when read back.
    QCOMPARE(editor.value(), QStringLiteral("1,2,,5, ,,3,4"));
    editor.setValue(editor.value());
    QCOMPARE(tableRows(editor), Rows({ { "1", "2" }, { "5", " " }, { "3", "4" } }));
}

void tst_ArrayEdit::addWithoutCurrentAppendsAndEdits()
{
    ArrayEditWidget editor(QString(), QString(), {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setValue(QStringLiteral(R"(["a"])"));
    QVERIFY(!editor.treeView()->currentIndex().isValid());
    // With no current row to insert after, the new row goes to the end.
    editor.add();
    QCOMPARE(tableRows(editor), Rows({ { "a" }, { "" } }));
    const QModelIndex added = editor.model()->index(1, 0);
    QCOMPARE(editor.treeView()->currentIndex(), added);
    auto *edit = editor.treeView()->indexWidget(added)->findChild<QLineEdit *>();
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("b"));
    // Return ends the cell's edit and writes its text to the item, unlike
    // addInsertsAfterCurrentRow(), where save() finds the editor open.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(editor.model()->item(1, 0)->text(), QStringLiteral("b"));
    QCOMPARE(editor.value(), QStringLiteral(R"(["a","b"])"));
}

void tst_ArrayEdit::delRemovesCurrentRow()
{
    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    editor.setValue(QStringLiteral("a,b,c"));
    editor.del(); // nothing current: nothing removed
    QCOMPARE(editor.model()->rowCount(), 3);
    editor.treeView()->setCurrentIndex(editor.model()->index(1, 0));
    QTest::mouseClick(button(editor, "toolButton_del"), Qt::LeftButton);
    QCOMPARE(tableRows(editor), Rows({ { "a" }, { "c" } }));
    // No save() is needed here: value() saves by itself while the editor is in the Editing state.
    QCOMPARE(editor.value(), QStringLiteral("a,c"));
}

void tst_ArrayEdit::upAndDownMoveCurrentRow()
{
    ArrayEditWidget editor(QStringLiteral(","), QStringLiteral("x;y"), {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    editor.setValue(QStringLiteral("a,1,,b,2,,c,3"));
    QTreeView *view = editor.treeView();

    // The second column is made current on purpose: the moves below must carry the current index
    // along with the row and keep its column.
    view->setCurrentIndex(editor.model()->index(2, 1));
    QTest::mouseClick(button(editor, "toolButton_up"), Qt::LeftButton);
    QCOMPARE(tableRows(editor), Rows({ { "a", "1" }, { "c", "3" }, { "b", "2" } }));
    QCOMPARE(view->currentIndex(), editor.model()->index(1, 1));
    editor.up();
    QCOMPARE(tableRows(editor), Rows({ { "c", "3" }, { "a", "1" }, { "b", "2" } }));
    QCOMPARE(view->currentIndex(), editor.model()->index(0, 1));
    editor.up(); // first row: stays
    QCOMPARE(tableRows(editor), Rows({ { "c", "3" }, { "a", "1" }, { "b", "2" } }));
    QCOMPARE(view->currentIndex(), editor.model()->index(0, 1));

    QTest::mouseClick(button(editor, "toolButton_down"), Qt::LeftButton);
    QCOMPARE(tableRows(editor), Rows({ { "a", "1" }, { "c", "3" }, { "b", "2" } }));
    QCOMPARE(view->currentIndex(), editor.model()->index(1, 1));
    editor.down();
    editor.down(); // last row: stays
    QCOMPARE(tableRows(editor), Rows({ { "a", "1" }, { "b", "2" }, { "c", "3" } }));
    QCOMPARE(view->currentIndex(), editor.model()->index(2, 1));
    // The row with c went up twice and down twice, and the moves at the two ends did nothing, so
    // the table is back in its first order.
    QCOMPARE(editor.value(), QStringLiteral("a,1,,b,2,,c,3"));
}

// ---------------------------------------------------------------------------
// States

void tst_ArrayEdit::saveEmitsCommitThenClose()
{
    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    editor.setValue(QStringLiteral("a"));
    // Added after setValue(), so the table differs from the text set and the save has something to
    // write.
    fillTable(editor, { { "b" } });
    QStringList order;
    // Both handlers run directly inside the emission, so the list records the true order. value()
    // is read in here as well: if the state were still Editing at this point, that would start
    // another save and more entries would follow.
    connect(&editor, &ArrayEditWidget::commitData, this, [&](QWidget *widget) {
        order << QStringLiteral("commit");
        QCOMPARE(widget, &editor);
        // The result is ready when the commit arrives.
        QCOMPARE(editor.value(), QStringLiteral("a,b"));
    });
    connect(
        &editor, &ArrayEditWidget::closeEditor, this, [&](QWidget *widget, QAbstractItemDelegate::EndEditHint hint) {
            order << QStringLiteral("close");
            QCOMPARE(widget, &editor);
            // NoHint keeps a view that hosts this editor from opening the editor of a neighbouring
            // cell afterwards.
            QCOMPARE(hint, QAbstractItemDelegate::NoHint);
        });
    QTest::mouseClick(button(editor, "toolButton_ok"), Qt::LeftButton);
    QCOMPARE(order, QStringList({ "commit", "close" }));
    QCOMPARE(editor.state(), ArrayEditWidget::Saved);
    QCOMPARE(editor.value(), QStringLiteral("a,b"));
    QCOMPARE(order.size(), 2); // reading the value again saves nothing more
}

void tst_ArrayEdit::cancelKeepsLastValue()
{
    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    editor.setValue(QStringLiteral("a,b"));
    fillTable(editor, { { "c" } });
    // The spies are attached after the table is filled, so they count only what the cancel button
    // and the later value() cause.
    QSignalSpy commits(&editor, &ArrayEditWidget::commitData);
    QSignalSpy closes(&editor, &ArrayEditWidget::closeEditor);
    QTest::mouseClick(button(editor, "toolButton_cancel"), Qt::LeftButton);
    QCOMPARE(editor.state(), ArrayEditWidget::Cancelled);
    QCOMPARE(closes.count(), 1);
    QCOMPARE(closes.at(0).at(0).value<QWidget *>(), static_cast<QWidget *>(&editor));
    // The row c is discarded. As the state is Cancelled, value() returns the last text set and
    // does not save, which the missing commit confirms.
    QCOMPARE(editor.value(), QStringLiteral("a,b"));
    QCOMPARE(commits.count(), 0);
}

void tst_ArrayEdit::valueWhileEditingSaves()
{
    ArrayEditWidget editor(QString(), QString(), {}, QString());
    editor.setValue(QStringLiteral(R"(["a"])"));
    fillTable(editor, { { "b" } });
    QSignalSpy commits(&editor, &ArrayEditWidget::commitData);
    QSignalSpy closes(&editor, &ArrayEditWidget::closeEditor);
    // As when the editor loses the focus and the view asks for its value.
    QCOMPARE(editor.value(), QStringLiteral(R"(["a","b"])"));
    QCOMPARE(editor.state(), ArrayEditWidget::Saved);
    // Reading the value has the full effect of a save: one commit and one close, the same signals
    // the ok button gives.
    QCOMPARE(commits.count(), 1);
    QCOMPARE(closes.count(), 1);
}

void tst_ArrayEdit::saveTakesOpenCellEditor()
{
    ArrayEditWidget editor(QStringLiteral(","), QStringLiteral("n|integer;name"), {}, QString());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setValue(QStringLiteral("1,x"));
    const QModelIndex name = editor.model()->index(0, 1);
    editor.treeView()->setCurrentIndex(name);
    editor.treeView()->edit(name);
    auto *edit = editor.treeView()->indexWidget(name)->findChild<QLineEdit *>();
    QVERIFY(edit);
    // Typing must replace the old x; without the selection the new text would be added to it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("typed"));
    // Asked for its value with the cell still open (no focus change ended
    // the cell's edit), the editor takes the cell's text.
    QSignalSpy commits(&editor, &ArrayEditWidget::commitData);
    QCOMPARE(editor.value(), QStringLiteral("1,typed"));
    QCOMPARE(commits.count(), 1);
}

void tst_ArrayEdit::restoreButtonFollowsDefault()
{
    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QToolButton *restore = button(editor, "toolButton_restore");
    // isHidden() reports the button's own state, while isVisible() also depends on its parents.
    // The later isVisible() check is why the window is shown first.
    QVERIFY(restore->isHidden());
    editor.setDefaultValue(QString());
    QVERIFY(restore->isHidden());
    editor.setDefaultValue(QStringLiteral("x,y"));
    QVERIFY(restore->isVisible());
    QCOMPARE(editor.defaultValue(), QStringLiteral("x,y"));
}

void tst_ArrayEdit::restoreRefillsWithoutCommit()
{
    ArrayEditWidget editor(QStringLiteral(","), QString(), {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setDefaultValue(QStringLiteral("x,y"));
    // The default is set but not used to fill the table; the table holds a until the restore
    // button is pressed.
    editor.setValue(QStringLiteral("a"));
    QSignalSpy commits(&editor, &ArrayEditWidget::commitData);
    QTest::mouseClick(button(editor, "toolButton_restore"), Qt::LeftButton);
    QCOMPARE(tableRows(editor), Rows({ { "x" }, { "y" } }));
    QCOMPARE(commits.count(), 0);
    // Restoring is just another edit. The user can still cancel it, and only the save below sends
    // the commit.
    QCOMPARE(editor.state(), ArrayEditWidget::Editing);
    editor.save();
    QCOMPARE(commits.count(), 1);
    QCOMPARE(editor.value(), QStringLiteral("x,y"));
}

// ---------------------------------------------------------------------------
// Column editors

void tst_ArrayEdit::weekDayColumn()
{
    ArrayEditWidget editor(QStringLiteral(","), QStringLiteral("Day|wday;At|time"), {}, QString());
    QAbstractItemModelTester tester(editor.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.headers(), QStringList({ "Day", "At" }));
    // The table holds the day as the number 3. The combo box has to turn it into a list position,
    // and since the list starts with Sunday at 0, that is Wednesday.
    editor.setValue(QStringLiteral("3,08:30:00"));
    QTreeView *view = editor.treeView();

    const QModelIndex day = editor.model()->index(0, 0);
    view->setCurrentIndex(day);
    view->edit(day);
    auto *combo = view->indexWidget(day)->findChild<QComboBox *>();
    QVERIFY(combo);
    // The descriptor's input_selectonly shows up here as a combo box that accepts no typed text.
    QVERIFY(!combo->isEditable());
    QCOMPARE(combo->count(), 7);
    QCOMPARE(combo->currentText(), QStringLiteral("星期三"));
    // Choosing an entry reaches the item at once, without Return or save(), and is stored as the
    // position, not the day's name.
    combo->setCurrentIndex(6);
    QCOMPARE(editor.model()->item(0, 0)->text(), QStringLiteral("6"));

    const QModelIndex at = editor.model()->index(0, 1);
    view->setCurrentIndex(at);
    view->edit(at);
    auto *time = view->indexWidget(at)->findChild<QTimeEdit *>();
    QVERIFY(time);
    QCOMPARE(time->time(), QTime(8, 30, 0));
    // Section 0 is the hours, so one press of Up turns 08:30:00 into 09:30:00. Return then writes
    // the time to the item.
    time->setCurrentSectionIndex(0);
    QTest::keyClick(time, Qt::Key_Up);
    QTest::keyClick(time, Qt::Key_Return);
    QCOMPARE(editor.model()->item(0, 1)->text(), QStringLiteral("09:30:00"));

    // A new row's day starts empty; its restore button puts back "none" (-1).
    editor.add();
    auto *cell = view->indexWidget(editor.model()->index(1, 0));
    QVERIFY(cell);
    auto *newDay = cell->findChild<QComboBox *>();
    QVERIFY(newDay);
    QCOMPARE(newDay->currentIndex(), -1);
    QToolButton *restore = nullptr;
    // The cell editor's restore button is found by its symbol, within the cell only, so the tool
    // bar button with the same text isn't picked up.
    for (QToolButton *tool : cell->findChildren<QToolButton *>()) {
        if (tool->text() == QStringLiteral("⤴"))
            restore = tool;
    }
    QVERIFY(restore);
    newDay->setCurrentIndex(2);
    QCOMPARE(editor.model()->item(1, 0)->text(), QStringLiteral("2"));
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(editor.model()->item(1, 0)->text(), QStringLiteral("-1"));
    editor.save();
    // The second row's time was never filled in, so it is written as a single blank after the -1,
    // which leaves the result ending in a space.
    QCOMPARE(editor.value(), QStringLiteral("6,09:30:00,,-1, "));
}

void tst_ArrayEdit::candidatesReachCellEditors()
{
    // In the first candidate the part before the line break is the entry's text and the rest its
    // tool tip. The second has no line break and is text only.
    ArrayEditWidget editor(
        QStringLiteral(","), QString(), { QStringLiteral("x\nthe x"), QStringLiteral("y") }, QStringLiteral("*.wav"));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.add();
    auto *cell = editor.treeView()->indexWidget(editor.model()->index(0, 0));
    QVERIFY(cell);
    auto *combo = cell->findChild<QComboBox *>();
    QVERIFY(combo);
    // Plain candidates are suggestions, so free text stays possible, unlike the week day column
    // with its fixed list.
    QVERIFY(combo->isEditable());
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("x"));
    QCOMPARE(combo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("the x"));
    // The filter has no visible effect on this combo box, so it is looked up in the column's
    // descriptor instead.
    QCOMPARE(QString::fromUtf8(qz_json_object_get_string(editor.model()->columnDescriptor(0), "input_filter")),
        QStringLiteral("*.wav"));
    // One press lands on the second entry, so the combo box starts on the first one even though
    // the new cell is empty. The choice reaches the item without Return.
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(editor.model()->item(0, 0)->text(), QStringLiteral("y"));
}

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// below the class. Without it the functions Q_OBJECT declares would be undefined at link time.
ORVANE_TEST_MAIN(tst_ArrayEdit)
#include "tst_ArrayEdit.moc"
