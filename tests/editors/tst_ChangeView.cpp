// The before/after view: its table model under QAbstractItemModelTester, the
// "Only changes" switch and the summary, the cell roles (colours, marks,
// masks, long values), the read-only state with its actions, copying, and the
// changed characters painted into the cells.
#include "ChangeModel.h"
#include "ChangeView.h"
#include "OrvaneTestMain.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Two versions of one JSON object that cover each case at once: a stays, b and password change, c
// is added, and a 9 goes into the middle of the list l. The tests below count on this exact mix,
// so a new member here shifts their row counts and the summary text.
const QByteArray kBefore = R"({"a":1,"b":"two","password":"pw-Secret","l":[1,2]})";
const QByteArray kAfter = R"({"a":1,"b":"three","password":"pw-Secret-2","l":[1,9,2],"c":true})";

// The path names the member whose value must show as asterisks. Without these options the password
// rows would show their text, and the masked cases would have nothing to test.
ChangeDiffOptions withSecret()
{
    ChangeDiffOptions options;
    options.secretPaths = { QByteArray("password") };
    return options;
}

// The row showing path, -1 when none does.
int rowOf(const QAbstractItemModel *model, const QString &path)
{
    // Searches the rows the model shows at the moment, so an unchanged path is not found while the
    // model shows only changes. The tests that look up unchanged rows therefore turn that filter
    // off or use a fresh model and check for -1.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, ChangeModel::PathColumn).data().toString() == path)
            return row;
    }
    return -1;
}

// A cell that returns nothing for the role gives an empty vector here, so "no marks" and "role not
// answered" look alike to the callers.
QVector<ChangeMark> marksOf(const QModelIndex &index)
{
    return index.data(ChangeModel::MarksRole).value<QVector<ChangeMark>>();
}

} // namespace

// Qt Test runs each private slot as a test function, and cellRoles_data feeds its rows to
// cellRoles. Every test builds its own model or view, so no state passes from one to the next.
class TestChangeView : public QObject
{
    Q_OBJECT

private slots:
    void modelContract()
    {
        ChangeModel model;
        // The tester is attached before the first setDiff() because it checks the model's signals
        // and row counts as they happen. The calls below then walk it through filling, filtering,
        // replacing and clearing, and a broken contract fails the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setDiff(compareStoredValues(kBefore, kAfter, withSecret()));
        QCOMPARE(model.rowCount(), 7);
        model.setOnlyChanges(true);
        // Of the seven rows a, l[0] and l[2] are unchanged, which leaves b, password, l[1] and c.
        QCOMPARE(model.rowCount(), 4);
        // This text is not JSON, so it is compared line by line. The filter set above outlives the
        // new diff: only the changed second line shows, until the filter goes and the equal first
        // line makes it two.
        model.setDiff(compareStoredValues("a\nb\n", "a\nc\n"));
        QCOMPARE(model.rowCount(), 1);
        model.setOnlyChanges(false);
        QCOMPARE(model.rowCount(), 2);
        model.clear();
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(!model.changeRow(0));
    }

    void onlyChangesAndSummary()
    {
        ChangeView view;
        QVERIFY(view.onlyChanges());
        view.showChange(kBefore, kAfter, withSecret());
        // The list is matched by insertion, not by position. From [1,2] to [1,9,2] the 9 counts as
        // added and the 2 stays unchanged; with c that makes 2 added, with b and password 2
        // changed, and a, l[0] and l[2] are the 3 unchanged. Matching by position would report
        // l[1] as changed.
        QCOMPARE(view.summary(), QStringLiteral("Changed. Members: 2 added, 0 removed, 2 changed, 3 unchanged."));
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("label_Change_Summary"))->text(), view.summary());
        QCOMPARE(view.model()->rowCount(), 4);

        // The spy must exist before the click, or the signal is missed. The switch starts on, so
        // one click must send one signal carrying false and bring the unchanged rows back.
        QSignalSpy toggled(&view, &ChangeView::onlyChangesChanged);
        view.findChild<QCheckBox *>(QStringLiteral("checkBox_Change_Only"))->click();
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), false);
        QCOMPARE(view.model()->rowCount(), 7);
        QStringList paths;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            paths << view.model()->index(row, 0).data().toString();
        // Rows follow the order of the members in the text rather than the alphabet, and a list is
        // spread out into one row per element.
        QCOMPARE(paths, QStringList({ "a", "b", "password", "l[0]", "l[1]", "l[2]", "c" }));

        view.clear();
        QCOMPARE(view.summary(), QString());
        QCOMPARE(view.model()->rowCount(), 0);
    }

    void cellRoles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("beforeColoured");
        QTest::addColumn<bool>("afterColoured");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        QTest::newRow("unchanged") << "a" << int(ChangeKind::Unchanged) << false << false << "1"
                                   << "1";
        QTest::newRow("changed") << "b" << int(ChangeKind::Changed) << true << true << R"("two")"
                                 << R"("three")";
        // An added member has no earlier value, so its before cell is empty and stays uncoloured
        // while the after cell gets the colour.
        QTest::newRow("added") << "c" << int(ChangeKind::Added) << false << true << ""
                               << "true";
        // The two passwords have 9 and 11 characters, yet both cells show the same six asterisks,
        // so the length does not show either.
        QTest::newRow("masked") << "password" << int(ChangeKind::Changed) << true << true << "******"
                                << "******";
    }

    void cellRoles()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(bool, beforeColoured);
        QFETCH(bool, afterColoured);
        QFETCH(QString, before);
        QFETCH(QString, after);

        ChangeModel model;
        model.setDiff(compareStoredValues(kBefore, kAfter, withSecret()));
        const int row = rowOf(&model, path);
        QVERIFY(row >= 0);
        const QModelIndex beforeCell = model.index(row, ChangeModel::BeforeColumn);
        const QModelIndex afterCell = model.index(row, ChangeModel::AfterColumn);
        QCOMPARE(model.index(row, 0).data(ChangeModel::KindRole).toInt(), kind);
        QCOMPARE(beforeCell.data().toString(), before);
        QCOMPARE(afterCell.data().toString(), after);
        QCOMPARE(beforeCell.data(Qt::BackgroundRole).isValid(), beforeColoured);
        QCOMPARE(afterCell.data(Qt::BackgroundRole).isValid(), afterColoured);
        if (afterColoured)
            QCOMPARE(afterCell.data(Qt::BackgroundRole).value<QColor>(), ChangeModel::background(ChangeKind(kind)));
        const bool masked = path == QLatin1String("password");
        QCOMPARE(afterCell.data(ChangeModel::MaskedRole).toBool(), masked);
        // Marks only where a visible value changed: between "t and " of
        // "two" and "three".
        if (path == QLatin1String("b")) {
            // Positions count from the opening quote, which is part of the shown text. In "two"
            // the mark starts at 2, after the quote and the t, and covers "wo"; in "three" it
            // starts at 2 as well and covers the four characters "hree".
            QCOMPARE(marksOf(beforeCell), QVector<ChangeMark>({ ChangeMark { 2, 2 } }));
            QCOMPARE(marksOf(afterCell), QVector<ChangeMark>({ ChangeMark { 2, 4 } }));
        } else {
            // This covers the masked row too: it changed, but its cells show asterisks, and marks
            // would tell where the hidden texts differ.
            QVERIFY(marksOf(beforeCell).isEmpty());
            QVERIFY(marksOf(afterCell).isEmpty());
        }
    }

    void headersAndWholeValue()
    {
        ChangeModel model;
        // Two bare numbers are valid JSON without any member, so the single row has no path and
        // gets a fixed label. The plain text further down switches the first column to line
        // numbers, starting at 1, and its header with it.
        model.setDiff(compareStoredValues("5", "6"));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("(whole value)"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Path"));
        model.setDiff(compareStoredValues("x\n", "y\n"));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("1"));
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Line"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Before"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("After"));
    }

    // A long value is cut for display around its first change; the marks
    // follow the cut, and the whole text stays available.
    void longValueCut()
    {
        const QByteArray head(3000, 'a');
        const QByteArray tail(2000, 'z');
        ChangeModel model;
        // The only difference sits at position 3001, after the quote and 3000 letters, far from
        // both ends. The shown window therefore has to be cut on both sides, which gives three
        // dots, DisplayLimit characters and three dots again.
        model.setDiff(compareStoredValues("\"" + head + "1" + tail + "\"", "\"" + head + "2" + tail + "\""));
        const QModelIndex after = model.index(0, ChangeModel::AfterColumn);
        const QString shown = after.data().toString();
        QVERIFY(shown.startsWith(QLatin1String("...a")));
        QVERIFY(shown.endsWith(QLatin1String("z...")));
        QCOMPARE(shown.size(), 3 + ChangeModel::DisplayLimit + 3);
        const QVector<ChangeMark> marks = marksOf(after);
        QCOMPARE(marks.size(), 1);
        // The mark must be counted within the shown text, leading dots included. Left at its place
        // in the full text it would point elsewhere and not pick out the 2.
        QCOMPARE(shown.mid(marks.at(0).start, marks.at(0).length), QStringLiteral("2"));
        QCOMPARE(after.data(ChangeModel::FullTextRole).toString().size(), 1 + 3000 + 1 + 2000 + 1);
    }

    void readOnlyAndActions()
    {
        ChangeView view;
        QAction revert(QStringLiteral("Revert"));
        view.addAction(&revert);
        auto *actions = view.findChild<QWidget *>(QStringLiteral("widget_Change_Actions"));
        QVERIFY(actions);
        QToolButton *button = actions->findChild<QToolButton *>();
        QVERIFY(button);
        QCOMPARE(button->defaultAction(), &revert);
        QVERIFY(button->isEnabled());

        auto *reason = view.findChild<QLabel *>(QStringLiteral("label_Change_ReadOnly"));
        // The reason contains markup on purpose: the label must show the tags as typed, which is
        // why its text format is checked below.
        const QString text = QStringLiteral("<b>too large</b> to take back");
        view.setReadOnly(true, text);
        QVERIFY(view.isReadOnly());
        QVERIFY(!button->isEnabled());
        // The view is never shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() tells whether the label would appear once the view does.
        QVERIFY(reason->isVisibleTo(&view));
        QCOMPARE(reason->text(), text);
        QCOMPARE(reason->textFormat(), Qt::PlainText);

        view.setReadOnly(false);
        QVERIFY(button->isEnabled());
        QVERIFY(!reason->isVisibleTo(&view));

        view.removeAction(&revert);
        QVERIFY(!actions->findChild<QToolButton *>());
    }

    void copySelection()
    {
        ChangeView view;
        view.setOnlyChanges(false);
        view.showChange(kBefore, kAfter, withSecret());
        QTreeView *tree = view.view();
        // The rows are selected in reverse, password before b, while the copied text must follow
        // the row order of the view. Each row becomes path, before and after with tabs between and
        // a line break at the end, and masked values stay masked.
        tree->selectionModel()->select(view.model()->index(rowOf(view.model(), QStringLiteral("password")), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        tree->selectionModel()->select(view.model()->index(rowOf(view.model(), QStringLiteral("b")), 0),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view.copySelection();
        QCOMPARE(
            QApplication::clipboard()->text(), QStringLiteral("b\t\"two\"\t\"three\"\npassword\t******\t******\n"));
    }

    // The changed characters of a value are painted on a green background
    // inside the after cell, and an unchanged row gets none.
    void paintsMarks()
    {
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        auto *splitter = new QSplitter(&dialog);
        layout->addWidget(splitter);
        auto *view = new ChangeView(splitter);
        view->setOnlyChanges(false);
        // Both values begin and end with "aa", so the change is the run of eight wide letters
        // between them, which gives the mark a large area to be painted on.
        view->showChange(R"({"same":"xx","v":"aaaa"})", R"({"same":"xx","v":"aaWWWWWWWWaa"})");
        dialog.resize(700, 300);
        dialog.show();
        // The grab below needs a laid out and painted tree, so the window has to be on screen
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTreeView *tree = view->view();
        const QImage image = tree->viewport()->grab().toImage();
        // Counts the pixels of a cell whose green exceeds both red and blue by more than 40.
        // White, grey and black text have nearly equal channels and do not count. The cell is
        // clipped to the image, since reading a pixel outside it is invalid.
        auto greenPixels = [&](const QModelIndex &index) {
            const QRect rect = tree->visualRect(index).intersected(image.rect());
            int count = 0;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    count += c.green() - c.red() > 40 && c.green() - c.blue() > 40;
                }
            }
            return count;
        };
        const int changed = rowOf(view->model(), QStringLiteral("v"));
        const int same = rowOf(view->model(), QStringLiteral("same"));
        QVERIFY(greenPixels(view->model()->index(changed, ChangeModel::AfterColumn)) > 0);
        QCOMPARE(greenPixels(view->model()->index(same, ChangeModel::AfterColumn)), 0);
    }
};

ORVANE_TEST_MAIN(TestChangeView)
#include "tst_ChangeView.moc"
