// The attribute delegate driven through a real tree view over the real
// attribute model, against a real redis-server: editors are opened as a user
// opens them, edited with keys, clicks and picks, and what Redis holds
// afterwards is compared as exact text.
#include "ArrayEditItemModel.h"
#include "ArrayEditWidget.h"
#include "AttributeTemplate.h"
#include "AttributeTemplateModel.h"
#include "GeneralAttributeDelegate.h"
#include "GeneralAttributeModel.h"
#include "NowheelQComboBox.h"
#include "OrvaneApplication.h"
#include "OrvaneTestMain.h"
#include "RedisMonitor.h"
#include "RedisServer.h"
#include "qz_json.h"
#include "qz_redis.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyleOptionButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cfloat>
#include <climits>

// QSignalSpy stores signal arguments as QVariant, and closeEditor carries this enum. The
// declaration here and the registration in initTestCase() together let the spies on that signal
// record it; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(QAbstractItemDelegate::EndEditHint)

namespace {

// The keys follow the pattern table@domain, so kKey is written for the same domain as kDomain and
// the two must change together. bind() puts the template under kTemplate in the template table and
// the record under kKey and kField.
const QString kDomain = QStringLiteral("dom1");
const QString kKey = QStringLiteral("cti_exten@dom1");
const QString kField = QStringLiteral("8001");
const QString kTemplate = QStringLiteral("DelegateTemplate");

// Looks at direct children only, because spin boxes, editable combo boxes and the array editor
// contain line edits of their own. A deep search for QLineEdit would find those and hide that the
// wrong editor was built. A null container gives null, so a cell that failed to open is caught by
// the caller's check of the result.
template <typename T> T *child(QWidget *container)
{
    return container ? container->findChild<T *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// Found by its text, since a file editor's container also holds a browse button of the same class.
// Only direct children count, so the restore button inside an array editor is not mistaken for one
// of the container.
QToolButton *findRestoreButton(QWidget *container)
{
    for (QToolButton *button : container->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (button->text() == QStringLiteral("⤴"))
            return button;
    }
    return nullptr;
}

// Clicks the indicator of a check box (a check box without text reacts there only).
void clickCheckBox(QCheckBox *check)
{
    // The style works out where the indicator lies from the rectangle and state that initFrom()
    // copies from the box, so the click hits it under whatever style the tests run with.
    QStyleOptionButton option;
    option.initFrom(check);
    const QRect indicator = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
    QTest::mouseClick(check, Qt::LeftButton, {}, indicator.center());
}

// Returns the texts in list order, so comparing the result checks the order and the number of
// items as well as their wording.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// The usual course of a test is bind(), which fills Redis and loads the model, then openEditor(),
// which returns the container built by the delegate, then some input, and at last stored(), which
// reads the record back from Redis itself rather than from the model. init() and cleanup() run
// around each test function and each data row, so every row starts with an empty database and a
// new view.
class tst_GeneralAttributeDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editorForInputType_data();
    void editorForInputType();
    void numberBounds_data();
    void numberBounds();
    void echoModes_data();
    void echoModes();
    void inputMaskShapesStoredText();
    void passwordShownMaskedInTreeAndPlainInEditor();
    void lineEditCommitsTrimmedText();

    void candidateList_data();
    void candidateList();
    void candidatesFollowDomain();
    void candidatesWithoutConnection();
    void candidateToolTipsOnItems();

    void selectOnlyComboStoresTextOrPosition_data();
    void selectOnlyComboStoresTextOrPosition();
    void editableComboCommitsTypedText();
    void doubleEditingRoundsToTwoDecimals();
    void doubleWithoutMinimumAcceptsNegative();
    void integerSpinBoxCommitsOnEnter();
    void dateAndTimeEditors_data();
    void dateAndTimeEditors();
    void emptyDateOpensOnToday();
    void twoStateCheckBoxInPersistentEditor();
    void booleanCheckState_data();
    void booleanCheckState();
    void threeStateBooleanCycle();
    void threeStateNumberStoresStateNumber();
    void fileChooserStoresChosenPath();
    void fileChooserCancelledKeepsValue();

    void restoreButton_data();
    void restoreButton();
    void noRestoreButtonUnlessAsked();
    void alignmentStretches_data();
    void alignmentStretches();
    void unknownInputTypeKeepsValue();
    void cellWithoutDescriptorIsPlainLineEdit();

    void multiSelectWeekDaysByPosition();
    void multiSelectUncheck_data();
    void multiSelectUncheck();
    void multiSelectArrayOfTexts();
    void multiSelectPickingItemKeepsText();
    void multiSelectOpensPopup();
    void nowheelComboIgnoresWheel();

    void arrayEditorSeparatorMode();
    void arrayEditorJsonColumns();
    void arrayEditorCancelWritesNothing();
    void arrayEditorRestoreWaitsForSave();
    void arrayEditorCommitsWhenViewMovesOn();
    void arrayEditorGeometry_data();
    void arrayEditorGeometry();

    void templateEchoModeStoredAsPosition();
    void templateBoundsFollowInputType_data();
    void templateBoundsFollowInputType();
    void templateBoundRestoreRemovesIt();
    void templateCandidatesEditedAsRows();
    void oneUseDescriptor();
    void openAndLeaveWritesNothing_data();
    void openAndLeaveWritesNothing();
    void restoreRandomDrawsNumber();
    void numberDefaultReadsAlikeOnLoadAndRestore();
    void readOnlyBooleanShowsDisabledCheckBox();
    void storedLaterDeleteIsNotFreed_data();
    void storedLaterDeleteIsNotFreed();

private:
    // Stores a template made of the descriptors (a JSON array text), the
    // record (none: the field is removed) and binds the model to both.
    void bind(const QByteArray &children, const QByteArray &record = QByteArray());
    QWidget *openEditor(int row, const QModelIndex &parent = QModelIndex());
    QString stored() const;
    QString shown(int row) const;

    // One server serves the whole run; init() empties it instead of starting another.
    RedisServer m_server;
    // Owns the model and the delegate below, which are created with the view as their parent. Both
    // plain pointers dangle once the view is reset, so cleanup() clears them right after.
    QScopedPointer<QTreeView> m_view;
    GeneralAttributeModel *m_model = nullptr;
    GeneralAttributeDelegate *m_delegate = nullptr;
};

// Runs once before all tests. The server has to be up before the default connection is made, and
// the connection before any model loads, because the model and the delegate reach Redis through
// that default.
void tst_GeneralAttributeDelegate::initTestCase()
{
    qRegisterMetaType<QAbstractItemDelegate::EndEditHint>();
    REDIS_START(m_server);
    qz_redis_set_default(qz_redis_create(m_server.host().toUtf8().constData(), m_server.port(), nullptr, 0, 1000));
    QVERIFY(qz_redis_is_connected(qz_redis_default()));
    OrvaneApplication::instance()->setCtiDomain(kDomain);
    // As the main window does: "/" is stored unescaped.
    qz_json_set_escape_slashes(0);
}

// Brings back everything a former test may have changed: the database, the current domain, which
// candidatesFollowDomain switches, and the prepared answers of the dialogs. Without the dialog
// reset, a file name left over from one test would turn the cancelled dialog of another into a
// choice.
void tst_GeneralAttributeDelegate::init()
{
    m_server.cli({ QStringLiteral("FLUSHALL") });
    OrvaneApplication::instance()->setCtiDomain(kDomain);
    MessageBox::reset();
    FileDialog::reset();
    m_view.reset(new QTreeView);
    m_model = new GeneralAttributeModel(1, m_view.data());
    m_delegate = new GeneralAttributeDelegate(m_view.data());
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->resize(640, 420);
    // The view is shown before any editor opens, since the tests click into editors, wait for
    // pop-ups and check visibility, none of which works in a hidden window.
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.data()));
}

// Deleting the view also deletes the model, the delegate and editors still open in it, so an
// editor left open by one test cannot write into the database of the next.
void tst_GeneralAttributeDelegate::cleanup()
{
    m_view.reset();
    m_model = nullptr;
    m_delegate = nullptr;
}

// The order matters: template and record must both be in Redis before setSource(), which reads
// them. Loading may itself write, as it fills in defaults for absent members, so the stored text
// after this call equals the record only when no default applies.
void tst_GeneralAttributeDelegate::bind(const QByteArray &children, const QByteArray &record)
{
    const QString document = QStringLiteral("{\"children\":%1}").arg(QString::fromUtf8(children));
    m_server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_template@") + kDomain, kTemplate, document });
    // Null and empty differ here. The default argument is a null QByteArray and removes the field,
    // while "{}" stores a record without members.
    if (record.isNull())
        m_server.cli({ QStringLiteral("HDEL"), kKey, kField });
    else
        m_server.cli({ QStringLiteral("HSET"), kKey, kField, QString::fromUtf8(record) });
    // The template name is passed with the suffix .json, although the hash field above carries the
    // bare name.
    m_model->setSource(kTemplate + QStringLiteral(".json"), kKey, kField);
    // Rows below a group are expanded, so that an editor for a nested attribute has a visible cell
    // to open in.
    m_view->expandAll();
}

// Opens the editor in column 1, the value column, as the view itself would, and returns the
// container the delegate built. Making the cell current first lets the view commit and close an
// editor still open in another cell. The result is null when the view has no editor for the cell,
// which callers check directly or through child().
QWidget *tst_GeneralAttributeDelegate::openEditor(int row, const QModelIndex &parent)
{
    const QModelIndex index = m_model->index(row, 1, parent);
    m_view->setCurrentIndex(index);
    m_view->edit(index);
    return m_view->indexWidget(index);
}

// Reads through the command line client and not through the model, so a test sees what was really
// written. The comparison is of exact text, so spacing, member order and number format all count.
QString tst_GeneralAttributeDelegate::stored() const
{
    return m_server.cli({ QStringLiteral("HGET"), kKey, kField });
}

// The text the tree itself would draw for a top-level row. It differs from the stored value for
// some kinds: masked passwords give asterisks and check box rows an empty text.
QString tst_GeneralAttributeDelegate::shown(int row) const
{
    return m_model->index(row, 1).data(Qt::DisplayRole).toString();
}

// ---------------------------------------------------------------------------
// Which widget each input type gets

void tst_GeneralAttributeDelegate::editorForInputType_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QString>("widgetClass");
    QTest::addColumn<bool>("editableCombo");

    QTest::newRow("string") << QByteArray(R"({"name":"a","type":"string","input_type":"string"})") << "QLineEdit"
                            << false;
    QTest::newRow("default input type") << QByteArray(R"({"name":"a","type":"string"})") << "QLineEdit" << false;
    // An empty list offers nothing to choose, so the cell falls back to a line edit instead of a
    // combo box without items.
    QTest::newRow("string, empty candidate list")
        << QByteArray(R"({"name":"a","type":"string","input_candidate":[]})") << "QLineEdit" << false;
    QTest::newRow("string, select only") << QByteArray(
        R"({"name":"a","type":"string","input_candidate":"x,y","input_selectonly":true})")
                                         << "QComboBox" << false;
    // Without input_selectonly the candidates are mere suggestions, hence an editable combo box;
    // the row above with that switch gets one that only allows picking.
    QTest::newRow("string, candidates") << QByteArray(R"({"name":"a","type":"string","input_candidate":["x","y"]})")
                                        << "QComboBox" << true;
    QTest::newRow("integer") << QByteArray(R"({"name":"a","type":"number","input_type":"integer"})") << "QSpinBox"
                             << false;
    // Input types are compared without regard to case, unlike the prefixes in candidate lists
    // further down.
    QTest::newRow("INTEGER in capitals") << QByteArray(R"({"name":"a","type":"number","input_type":"INTEGER"})")
                                         << "QSpinBox" << false;
    QTest::newRow("double") << QByteArray(R"({"name":"a","type":"number","input_type":"double"})") << "QDoubleSpinBox"
                            << false;
    QTest::newRow("datetime") << QByteArray(R"({"name":"a","type":"string","input_type":"datetime"})")
                              << "QDateTimeEdit" << false;
    QTest::newRow("date") << QByteArray(R"({"name":"a","type":"string","input_type":"date"})") << "QDateEdit" << false;
    QTest::newRow("time") << QByteArray(R"({"name":"a","type":"string","input_type":"time"})") << "QTimeEdit" << false;
    QTest::newRow("boolean") << QByteArray(R"({"name":"a","type":"boolean","input_type":"boolean"})") << "QCheckBox"
                             << false;
    QTest::newRow("file") << QByteArray(R"({"name":"a","type":"string","input_type":"file"})") << "QLineEdit" << false;
    QTest::newRow("array") << QByteArray(R"({"name":"a","type":"string","input_type":"array"})") << "ArrayEditWidget"
                           << false;
    // An array with select-only candidates becomes the multi-select list. It counts as editable
    // because its line edit displays the checked texts joined together, though the user cannot
    // type into it.
    QTest::newRow("array, select only") << QByteArray(
        R"({"name":"a","type":"array","input_type":"array","input_candidate":"x,y","input_selectonly":true})")
                                        << "NowheelQComboBox" << true;
    // The attribute's type decides between one day and several: a string gets a plain combo box,
    // an array gets the multi-select list.
    QTest::newRow("wday on a string") << QByteArray(R"({"name":"a","type":"string","input_type":"wday"})")
                                      << "QComboBox" << false;
    QTest::newRow("wday on an array") << QByteArray(R"({"name":"a","type":"array","input_type":"wday"})")
                                      << "NowheelQComboBox" << true;
    // An empty class name stands for "no input widget at all". The container is still built, so
    // the test ends after checking that it holds nothing.
    QTest::newRow("unknown") << QByteArray(R"({"name":"a","type":"string","input_type":"colour"})") << QString()
                             << false;
}

void tst_GeneralAttributeDelegate::editorForInputType()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QString, widgetClass);
    QFETCH(bool, editableCombo);

    bind("[" + descriptor + "]", "{}");
    QWidget *container = openEditor(0);
    QVERIFY(container);
    // The exact class is compared, so the container has to be a plain QWidget and not the input
    // itself or some subclass.
    QCOMPARE(container->metaObject()->className(), "QWidget");
    auto *layout = qobject_cast<QHBoxLayout *>(container->layout());
    QVERIFY(layout);
    QCOMPARE(layout->contentsMargins(), QMargins(1, 0, 1, 0));
    QCOMPARE(layout->spacing(), 0);

    QWidget *input = nullptr;
    // Takes the first layout item that is a widget and passes over stretches, which an alignment
    // may put in front.
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget *widget = layout->itemAt(i)->widget()) {
            input = widget;
            break;
        }
    }
    if (widgetClass.isEmpty()) {
        QCOMPARE(input, nullptr);
        return;
    }
    QVERIFY(input);
    QCOMPARE(QString::fromLatin1(input->metaObject()->className()), widgetClass);
    if (auto *combo = qobject_cast<QComboBox *>(input))
        QCOMPARE(combo->isEditable(), editableCombo);
    // The container hands its focus to the input, so keys reach it as soon as the view focuses the
    // editor. The check box is the exception and gets no proxy.
    if (widgetClass == QLatin1String("QCheckBox"))
        QCOMPARE(container->focusProxy(), nullptr);
    else
        QCOMPARE(container->focusProxy(), input);
    if (QTest::currentDataTag() == QByteArray("file")) {
        auto *browse = child<QToolButton>(container);
        QVERIFY(browse);
        QCOMPARE(browse->text(), QStringLiteral("..."));
        // Focus given to the browse button goes on to the line edit, so the path field stays the
        // one that takes the keys.
        QCOMPARE(browse->focusProxy(), input);
    }
    if (QByteArray(QTest::currentDataTag()).startsWith("wday")) {
        auto *combo = qobject_cast<QComboBox *>(input);
        // The list starts with Sunday at position 0 and ends with Saturday at 6. Positions are
        // what number and array attributes store, so another order would change the meaning of
        // existing records.
        QCOMPARE(comboTexts(combo),
            QStringList({ QStringLiteral("星期日"), QStringLiteral("星期一"), QStringLiteral("星期二"),
                QStringLiteral("星期三"), QStringLiteral("星期四"), QStringLiteral("星期五"),
                QStringLiteral("星期六") }));
    }
}

void tst_GeneralAttributeDelegate::numberBounds_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    // A QSpinBox starts out with 0 to 99, so the delegate has to widen the range itself when the
    // template gives no bounds; otherwise it would change larger or negative stored values.
    QTest::newRow("integer, no bounds") << QByteArray(R"({"name":"a","type":"number","input_type":"integer"})")
                                        << double(INT_MIN) << double(INT_MAX);
    // Fractions are cut off, not rounded or floored: -5.7 becomes -5, where flooring would give
    // -6, and 9.9 becomes 9.
    QTest::newRow("integer, bounds cut toward zero")
        << QByteArray(R"({"name":"a","type":"number","input_type":"integer","input_min":-5.7,"input_max":9.9})") << -5.0
        << 9.0;
    // The bounds are limited to the range of int before use. A plain conversion of 1e12 to int
    // would be undefined.
    QTest::newRow("integer, bounds beyond 32 bits")
        << QByteArray(R"({"name":"a","type":"number","input_type":"integer","input_min":-1e12,"input_max":1e12})")
        << double(INT_MIN) << double(INT_MAX);
    // Only a JSON number counts as a bound. The text "3" is ignored, and the full range stays.
    QTest::newRow("integer, bound given as text is ignored")
        << QByteArray(R"({"name":"a","type":"number","input_type":"integer","input_min":"3"})") << double(INT_MIN)
        << double(INT_MAX);
    // A QDoubleSpinBox starts out with 0 to 99.99, so absent bounds have to open it to the full
    // range of double as well.
    QTest::newRow("double, no bounds") << QByteArray(R"({"name":"a","type":"number","input_type":"double"})")
                                       << -DBL_MAX << DBL_MAX;
    QTest::newRow("double, bounds") << QByteArray(
        R"({"name":"a","type":"number","input_type":"double","input_min":0.5,"input_max":2.25})")
                                    << 0.5 << 2.25;
}

void tst_GeneralAttributeDelegate::numberBounds()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(double, minimum);
    QFETCH(double, maximum);

    bind("[" + descriptor + "]", "{}");
    QWidget *container = openEditor(0);
    if (auto *spin = child<QSpinBox>(container)) {
        QCOMPARE(double(spin->minimum()), minimum);
        QCOMPARE(double(spin->maximum()), maximum);
    } else {
        // With two decimals the box rounds its bounds to two places too. The values 0.5 and 2.25
        // fit that and have an exact binary form, so a direct comparison works.
        auto *doubleSpin = child<QDoubleSpinBox>(container);
        QVERIFY(doubleSpin);
        QCOMPARE(doubleSpin->decimals(), 2);
        QCOMPARE(doubleSpin->minimum(), minimum);
        QCOMPARE(doubleSpin->maximum(), maximum);
    }
}

void tst_GeneralAttributeDelegate::echoModes_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("echoMode");

    QTest::newRow("absent") << QByteArray(R"({"name":"a","type":"string"})") << int(QLineEdit::Normal);
    QTest::newRow("0") << QByteArray(R"({"name":"a","type":"string","input_echomode":0})") << int(QLineEdit::Normal);
    QTest::newRow("1") << QByteArray(R"({"name":"a","type":"string","input_echomode":1})") << int(QLineEdit::NoEcho);
    QTest::newRow("2") << QByteArray(R"({"name":"a","type":"string","input_echomode":2})") << int(QLineEdit::Password);
    QTest::newRow("3") << QByteArray(R"({"name":"a","type":"string","input_echomode":3})")
                       << int(QLineEdit::PasswordEchoOnEdit);
    // A number outside 0 to 3 falls back to normal echo instead of being cast to a mode that does
    // not exist.
    QTest::newRow("out of range") << QByteArray(R"({"name":"a","type":"string","input_echomode":7})")
                                  << int(QLineEdit::Normal);
    // A combo box has no echo mode of its own; the setting must go to the line edit inside it, so
    // stored secrets stay hidden when candidates are offered.
    QTest::newRow("editable combo") << QByteArray(
        R"({"name":"a","type":"string","input_echomode":2,"input_candidate":["x"]})")
                                    << int(QLineEdit::Password);
}

void tst_GeneralAttributeDelegate::echoModes()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, echoMode);

    bind("[" + descriptor + "]", "{}");
    QWidget *container = openEditor(0);
    QLineEdit *edit = child<QLineEdit>(container);
    // For the combo case child() finds no direct line edit, as it belongs to the combo box, so the
    // test fetches it from there.
    if (!edit) {
        auto *combo = child<QComboBox>(container);
        QVERIFY(combo);
        edit = combo->lineEdit();
    }
    QVERIFY(edit);
    QCOMPARE(int(edit->echoMode()), echoMode);
}

void tst_GeneralAttributeDelegate::inputMaskShapesStoredText()
{
    // Each 9 in the mask demands a digit and the dash is fixed. Of the seven typed characters the
    // letter a is refused, and the six digits fill both groups to 123-456. The dash is part of the
    // stored text.
    bind(R"([{"name":"a","type":"string","input_mask":"999-999"}])", "{}");
    QWidget *container = openEditor(0);
    auto *edit = child<QLineEdit>(container);
    QVERIFY(edit);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("12a3456"));
    QCOMPARE(edit->text(), QStringLiteral("123-456"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":"123-456"})"));
}

void tst_GeneralAttributeDelegate::passwordShownMaskedInTreeAndPlainInEditor()
{
    bind(R"([{"name":"p","type":"string","input_echomode":2},{"name":"q","type":"string","input_echomode":1}])",
        R"({"p":"secret","q":"open"})");
    // Only echo mode 2 is checked to mask the tree. Mode 1 hides the text in the editor, but the
    // tree shows it.
    QCOMPARE(shown(0), QStringLiteral("******"));
    QCOMPARE(shown(1), QStringLiteral("open"));
    QWidget *container = openEditor(0);
    auto *edit = child<QLineEdit>(container);
    QVERIFY(edit);
    // The editor must get the real text and leave the hiding to its echo mode. If it were filled
    // from the displayed asterisks, committing would overwrite the password with them.
    QCOMPARE(edit->text(), QStringLiteral("secret"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
}

void tst_GeneralAttributeDelegate::lineEditCommitsTrimmedText()
{
    bind(R"([{"name":"a","type":"string"},{"name":"g","type":"object","children":[{"name":"b","type":"string"}]}])",
        R"({"a":"old"})");
    QWidget *container = openEditor(0);
    auto *edit = child<QLineEdit>(container);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("old"));
    edit->selectAll();
    // The blanks at both ends are dropped on commit, and the one between the words stays.
    QTest::keyClicks(edit, QStringLiteral("  new text "));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":"new text"})"));
    QCOMPARE(shown(0), QStringLiteral("new text"));

    // A nested attribute lands at its dotted path.
    container = openEditor(0, m_model->index(1, 0));
    edit = child<QLineEdit>(container);
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("inner"));
    QTest::keyClick(edit, Qt::Key_Return);
    // The record had no member g yet, so storing the nested value also has to create the object
    // around it, while a keeps what was written before.
    QCOMPARE(stored(), QStringLiteral(R"({"a":"new text","g":{"b":"inner"}})"));
}

// ---------------------------------------------------------------------------
// Candidate lists

void tst_GeneralAttributeDelegate::candidateList_data()
{
    QTest::addColumn<QByteArray>("candidates");
    QTest::addColumn<QStringList>("expected");

    // Only texts that are not empty become candidates; the empty text, the number and the null are
    // left out without ending the list.
    QTest::newRow("literal array") << QByteArray(R"(["x","",5,"y",null])") << QStringList { "x", "y" };
    QTest::newRow("empty array") << QByteArray("[]") << QStringList();
    QTest::newRow("not a list") << QByteArray("7") << QStringList();
    QTest::newRow("empty text") << QByteArray(R"("")") << QStringList();
    QTest::newRow("two commas in a row") << QByteArray(R"("a,,b")") << QStringList { "a", "b" };
    // The line break is a JSON escape within the text. The resolved candidate keeps both lines,
    // and they are split into item and tool tip only when the editor is filled, as
    // candidateToolTipsOnItems checks.
    QTest::newRow("line break kept for the tool tip")
        << QByteArray(R"("a\nfirst letter,b")") << QStringList { "a\nfirst letter", "b" };
    // The name after the prefix is matched without regard to case. The prefix itself is not: a
    // later row shows that API: in capitals is taken as literal text.
    QTest::newRow("api name in lower case")
        << QByteArray(R"("api:getextennames")") << QStringList { "8001", "8002", "8003" };
    // Commas are split first and each part is resolved in place, so the names from Redis land
    // between the literals around them.
    QTest::newRow("api name with literals around")
        << QByteArray(R"("first,api:GetLineNames,last")") << QStringList { "first", "L1", "L2", "last" };
    // One table name begins with the other, so the names must be matched in full; a match by the
    // beginning would return L1 and L2 here.
    QTest::newRow("line group is not taken for line")
        << QByteArray(R"("api:GetLineGroupNames")") << QStringList { "G1" };
    // An unknown name loses its prefix and stays in the list as a literal, so the user sees an odd
    // candidate rather than an empty list.
    QTest::newRow("unknown api name is literal") << QByteArray(R"("api:GetNothing")") << QStringList { "GetNothing" };
    QTest::newRow("api prefix is case-sensitive")
        << QByteArray(R"("API:GetExtenNames")") << QStringList { "API:GetExtenNames" };
    // Only entries whose JSON has the text "file" as type count. The directory, the entry that is
    // not JSON and the one with a number as type are passed over.
    QTest::newRow("audio files only") << QByteArray(R"("api:ListAllAudiofilenamesFromRedis")")
                                      << QStringList { "welcome.wav", "music/hold.wav" };
    QTest::newRow("hash keys") << QByteArray(R"("redis_hash_keys.cti_acd")") << QStringList { "sales", "support" };
    // The part after the bar keeps only hash fields whose JSON has that member with that text:
    // support has the mode ring, sales has all and is left out.
    QTest::newRow("hash keys with condition")
        << QByteArray(R"("redis_hash_keys.cti_acd|mode=ring")") << QStringList { "support" };
    // A condition must have exactly one equals sign. A malformed one makes its reference yield
    // nothing, while the literal z after the comma is still offered.
    QTest::newRow("condition with two =")
        << QByteArray(R"("redis_hash_keys.cti_acd|mode=ring=x,z")") << QStringList { "z" };
    QTest::newRow("condition without value") << QByteArray(R"("redis_hash_keys.cti_acd|mode=")") << QStringList();
    QTest::newRow("empty hash") << QByteArray(R"("redis_hash_keys.cti_nothing,z")") << QStringList { "z" };
    QTest::newRow("prefix is case-sensitive")
        << QByteArray(R"("Redis_Hash_Keys.cti_acd")") << QStringList { "Redis_Hash_Keys.cti_acd" };
}

// Calls the static function directly, without view or editor, so a failure points at the resolving
// and not at the widgets. All tables are filled for every row, which also shows that a reference
// does not pick up names of another table.
void tst_GeneralAttributeDelegate::candidateList()
{
    QFETCH(QByteArray, candidates);
    QFETCH(QStringList, expected);

    const QString exten = QStringLiteral("cti_exten@") + kDomain;
    for (const char *field : { "8001", "8002", "8003" })
        m_server.cli({ QStringLiteral("HSET"), exten, QString::fromLatin1(field), QStringLiteral("{}") });
    for (const char *field : { "L1", "L2" })
        m_server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_line@") + kDomain, QString::fromLatin1(field),
            QStringLiteral("{}") });
    m_server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_line_group@") + kDomain, QStringLiteral("G1"),
        QStringLiteral("{}") });
    // The audio table gets two files, a directory, a broken entry and one with a type of the wrong
    // kind, so both the filter and its handling of bad JSON are exercised.
    const QString audio = QStringLiteral("cti_audiofile_info@") + kDomain;
    m_server.cli(
        { QStringLiteral("HSET"), audio, QStringLiteral("welcome.wav"), QStringLiteral(R"({"type":"file"})") });
    m_server.cli({ QStringLiteral("HSET"), audio, QStringLiteral("music"), QStringLiteral(R"({"type":"dir"})") });
    m_server.cli({ QStringLiteral("HSET"), audio, QStringLiteral("broken"), QStringLiteral("not json") });
    m_server.cli({ QStringLiteral("HSET"), audio, QStringLiteral("music/hold.wav"),
        QStringLiteral(R"({"type":"file","size":3})") });
    m_server.cli({ QStringLiteral("HSET"), audio, QStringLiteral("odd"), QStringLiteral(R"({"type":1})") });
    const QString acd = QStringLiteral("cti_acd@") + kDomain;
    m_server.cli({ QStringLiteral("HSET"), acd, QStringLiteral("sales"), QStringLiteral(R"({"mode":"all"})") });
    m_server.cli({ QStringLiteral("HSET"), acd, QStringLiteral("support"), QStringLiteral(R"({"mode":"ring"})") });
    // The same table of another domain must not leak in.
    m_server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_acd@other"), QStringLiteral("foreign"),
        QStringLiteral(R"({"mode":"ring"})") });

    const QByteArray text = "{\"input_candidate\":" + candidates + "}";
    qz_json_value *descriptor = qz_json_parse_string(text.constData());
    QVERIFY(descriptor);
    // The descriptor is freed before the comparison, which is fine because the list holds its own
    // copies as QString.
    const QStringList result = GeneralAttributeDelegate::candidateList(qz_json_value_get_object(descriptor));
    qz_json_value_free(descriptor);
    QCOMPARE(result, expected);
}

void tst_GeneralAttributeDelegate::candidatesFollowDomain()
{
    m_server.cli(
        { QStringLiteral("HSET"), QStringLiteral("cti_gateway@dom1"), QStringLiteral("gw1"), QStringLiteral("{}") });
    m_server.cli(
        { QStringLiteral("HSET"), QStringLiteral("cti_gateway@dom2"), QStringLiteral("gw2"), QStringLiteral("{}") });
    bind(R"([{"name":"a","type":"string","input_candidate":"api:GetGatewayNames","input_selectonly":true}])", "{}");

    auto *combo = child<QComboBox>(openEditor(0));
    QVERIFY(combo);
    QCOMPARE(comboTexts(combo), QStringList { "gw1" });
    // The first editor has to be gone before the same cell is opened again, as the view would
    // otherwise hand back the existing one with its old list.
    m_view->closePersistentEditor(m_model->index(0, 1));
    m_view->setCurrentIndex(m_model->index(0, 0));

    // Lists are resolved each time an editor opens.
    OrvaneApplication::instance()->setCtiDomain(QStringLiteral("dom2"));
    // gw3 is added after the template was loaded, so it can only show up if the second opening
    // asks Redis again. The record stays the one in dom1: its key was given in full to
    // setSource(), and only the candidates follow the domain.
    m_server.cli(
        { QStringLiteral("HSET"), QStringLiteral("cti_gateway@dom2"), QStringLiteral("gw3"), QStringLiteral("{}") });
    combo = child<QComboBox>(openEditor(0));
    QVERIFY(combo);
    QCOMPARE(comboTexts(combo), QStringList({ "gw2", "gw3" }));
}

// Template and record are loaded while the connection still works, so that only the lookup of
// candidates meets the dead one.
void tst_GeneralAttributeDelegate::candidatesWithoutConnection()
{
    bind(R"([{"name":"a","type":"string","input_candidate":"redis_hash_keys.cti_acd,x"},)"
         R"({"name":"b","type":"string","input_candidate":"redis_hash_keys.cti_acd|mode=ring"}])",
        "{}");
    m_server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_acd@dom1"), QStringLiteral("sales"),
        QStringLiteral(R"({"mode":"ring"})") });

    // A default context that reaches nothing: references contribute nothing,
    // editors still open.
    qz_redis_context *dead = qz_redis_create("127.0.0.1", RedisServer::freePort(), nullptr, 0, 200);
    qz_redis_set_default(dead);
    auto *combo = child<QComboBox>(openEditor(0));
    QWidget *second = nullptr;
    // The results are kept in variables and compared after the working connection is back. A
    // failing check returns from the function at once, and made earlier it would leave the dead
    // connection to every later test.
    QStringList texts = combo ? comboTexts(combo) : QStringList { "no combo" };
    m_view->setCurrentIndex(m_model->index(0, 0));
    second = openEditor(1);
    // The second attribute has nothing but a reference. With no connection it resolves to no
    // candidates, so the cell becomes a plain line edit and can still be edited; the first keeps
    // its literal x and with it the combo box.
    const bool plainLineEdit = child<QLineEdit>(second) && !child<QComboBox>(second);
    qz_redis_set_default(qz_redis_create(m_server.host().toUtf8().constData(), m_server.port(), nullptr, 0, 1000));

    QCOMPARE(texts, QStringList { "x" });
    QVERIFY(plainLineEdit);
}

void tst_GeneralAttributeDelegate::candidateToolTipsOnItems()
{
    bind(
        R"([{"name":"a","type":"string","input_candidate":"1\nfirst choice,2","input_selectonly":true},)"
        R"({"name":"b","type":"array","input_type":"array","input_candidate":["x\nthe x","y"],"input_selectonly":true}])",
        "{}");
    // The part before the line break is the item and would be the stored value; the rest goes only
    // into the tool tip. The second candidate has no line break and must have no tool tip data,
    // not an empty one.
    auto *combo = child<QComboBox>(openEditor(0));
    QVERIFY(combo);
    QCOMPARE(comboTexts(combo), QStringList({ "1", "2" }));
    QCOMPARE(combo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("first choice"));
    QVERIFY(!combo->itemData(1, Qt::ToolTipRole).isValid());
    QCOMPARE(stored(), QStringLiteral("{}"));

    m_view->setCurrentIndex(m_model->index(0, 0));
    // The multi-select list fills its items separately from the plain combo box, so the same split
    // is checked for it as well, this time with candidates from a JSON array.
    auto *list = child<NowheelQComboBox>(openEditor(1));
    QVERIFY(list);
    QCOMPARE(comboTexts(list), QStringList({ "x", "y" }));
    QCOMPARE(list->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("the x"));
    list->hidePopup();
}

// ---------------------------------------------------------------------------
// Values of each editor kind, from widget to Redis and back

void tst_GeneralAttributeDelegate::selectOnlyComboStoresTextOrPosition_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("shownFirst");
    QTest::addColumn<int>("pick");
    QTest::addColumn<QString>("expected");

    QTest::newRow("text") << QByteArray(
        R"({"name":"a","type":"string","input_candidate":"red,green,blue","input_selectonly":true})")
                          << QByteArray(R"({"a":"green"})") << "green" << 2 << R"({"a":"blue"})";
    // A stored text that is no candidate shows the first item, but opening leaves the record
    // alone. The row picks item 1, because setting the index already shown would be no change and
    // would store nothing.
    QTest::newRow("text not among candidates")
        << QByteArray(R"({"name":"a","type":"string","input_candidate":"red,green,blue","input_selectonly":true})")
        << QByteArray(R"({"a":"violet"})") << "red" << 1 << R"({"a":"green"})";
    // A number attribute stores the position and not the text: 1 shows NoEcho, and picking item 2
    // stores the number 2.
    QTest::newRow("position") << QByteArray(
        R"({"name":"a","type":"number","input_candidate":["Normal","NoEcho","Password"],"input_selectonly":true})")
                              << QByteArray(R"({"a":1})") << "NoEcho" << 2 << R"({"a":2})";
    // The day list counts from Sunday at 0, so the stored 3 shows Wednesday, and picking the first
    // item stores 0.
    QTest::newRow("week day position") << QByteArray(R"({"name":"a","type":"number","input_type":"wday"})")
                                       << QByteArray(R"({"a":3})") << "星期三" << 0 << R"({"a":0})";
}

void tst_GeneralAttributeDelegate::selectOnlyComboStoresTextOrPosition()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, record);
    QFETCH(QString, shownFirst);
    QFETCH(int, pick);
    QFETCH(QString, expected);

    bind("[" + descriptor + "]", record);
    auto *combo = child<QComboBox>(openEditor(0));
    QVERIFY(combo);
    QVERIFY(!combo->isEditable());
    QCOMPARE(combo->currentText(), shownFirst);
    QCOMPARE(stored(), QString::fromUtf8(record)); // opening writes nothing
    // A changed index is committed at once, with the editor still open; no Return and no move to
    // another cell is needed.
    combo->setCurrentIndex(pick);
    QCOMPARE(stored(), expected);

    // Reopened, the editor shows the stored choice.
    m_view->setCurrentIndex(m_model->index(0, 0));
    combo = child<QComboBox>(openEditor(0));
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), pick);
}

void tst_GeneralAttributeDelegate::editableComboCommitsTypedText()
{
    bind(R"([{"name":"a","type":"string","input_candidate":"alpha,beta"}])", R"({"a":"beta"})");
    auto *combo = child<QComboBox>(openEditor(0));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("beta"));
    combo->lineEdit()->selectAll();
    // Typing alone must not reach Redis, or each keystroke would be stored as a value of its own.
    // Return is what commits the text.
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("gamma"));
    QCOMPARE(stored(), QStringLiteral(R"({"a":"beta"})"));
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":"gamma"})"));
    // Typing does not add the text to the candidates.
    QCOMPARE(comboTexts(combo), QStringList({ "alpha", "beta" }));
    // Showing another item is no edit; picking one (the arrow keys pick as
    // the pop-up does) commits at once.
    combo->setCurrentIndex(1);
    QCOMPARE(stored(), QStringLiteral(R"({"a":"gamma"})"));
    QTest::keyClick(combo, Qt::Key_Up);
    QCOMPARE(combo->currentText(), QStringLiteral("alpha"));
    QCOMPARE(stored(), QStringLiteral(R"({"a":"alpha"})"));
}

void tst_GeneralAttributeDelegate::doubleEditingRoundsToTwoDecimals()
{
    bind(R"([{"name":"a","type":"number","input_type":"double"}])", R"({"a":0.126})");
    auto *spin = child<QDoubleSpinBox>(openEditor(0));
    QVERIFY(spin);
    // The box has two decimals and so shows 0.126 as 0.13. This rounding must stay in the widget,
    // which is why the stored text is checked right after opening and again after Return.
    QCOMPARE(spin->value(), 0.13);
    QCOMPARE(stored(), QStringLiteral(R"({"a":0.126})"));
    // Confirming the shown value is no edit: the stored digits stay.
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":0.126})"));
    // One step adds 1 to the value shown, so the result is 1.13 and not 1.126. From here on it is
    // a real edit, and the rounded value is stored.
    spin->stepBy(1);
    QTest::keyClick(spin, Qt::Key_Return);
    // Whatever digits the JSON library prints for 1.13.
    qz_json_value *expected = qz_json_parse_string("{\"a\":1.13}");
    // The expected text goes through the same parser and serializer as the stored one, because
    // 1.13 has no exact binary form and its printed digits depend on the library. The text and the
    // value are released separately, each with the function that belongs to it.
    char *text = qz_json_serialize_to_string(expected);
    const QString expectedText = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(expected);
    QCOMPARE(stored(), expectedText);
}

void tst_GeneralAttributeDelegate::doubleWithoutMinimumAcceptsNegative()
{
    // No input_min is given, so the range must reach below zero; with the widget's own minimum of
    // 0 the minus sign could not be typed. The value -5.25 has an exact binary form, so its text
    // can be written out here.
    bind(R"([{"name":"a","type":"number","input_type":"double"}])", "{}");
    auto *spin = child<QDoubleSpinBox>(openEditor(0));
    QVERIFY(spin);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("-5.25"));
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":-5.25})"));
    QCOMPARE(shown(0), QStringLiteral("-5.25"));
}

void tst_GeneralAttributeDelegate::integerSpinBoxCommitsOnEnter()
{
    bind(R"([{"name":"a","type":"number","input_type":"integer","input_min":1,"input_max":50}])", R"({"a":7})");
    auto *spin = child<QSpinBox>(openEditor(0));
    QVERIFY(spin);
    QCOMPARE(spin->value(), 7);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("42"));
    // Checked between typing and Return: the interim value 4 and the final 42 are both still
    // unsaved at this point.
    QCOMPARE(stored(), QStringLiteral(R"({"a":7})"));
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":42})"));
    // Return also ends the edit.
    QTRY_VERIFY(!m_view->indexWidget(m_model->index(0, 1)));

    // Above the maximum the box refuses the last digit.
    spin = child<QSpinBox>(openEditor(0));
    QVERIFY(spin);
    QCOMPARE(spin->value(), 42);
    spin->selectAll();
    // The first 9 is within 1 to 50 and is accepted. The second would make 99, which the box
    // refuses, so Return commits the 9 that is left and does not cut the entry down to 50.
    QTest::keyClicks(spin, QStringLiteral("99"));
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":9})"));
}

void tst_GeneralAttributeDelegate::dateAndTimeEditors_data()
{
    QTest::addColumn<QString>("inputType");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("shownText");
    QTest::addColumn<QString>("after");

    // Key Up steps the first section: the year, or the hour.
    QTest::newRow("datetime") << "datetime"
                              << "2024-02-03 04:05:06"
                              << "2024-02-03 04:05:06"
                              << "2025-02-03 04:05:06";
    // Each row gives the same text for stored and shown, so the editor's display format has to
    // match the storage format down to the leading zeros.
    QTest::newRow("date") << "date"
                          << "2024-02-03"
                          << "2024-02-03"
                          << "2025-02-03";
    QTest::newRow("time") << "time"
                          << "04:05:06"
                          << "04:05:06"
                          << "05:05:06";
}

void tst_GeneralAttributeDelegate::dateAndTimeEditors()
{
    QFETCH(QString, inputType);
    QFETCH(QString, before);
    QFETCH(QString, shownText);
    QFETCH(QString, after);

    bind(QStringLiteral(R"([{"name":"a","type":"string","input_type":"%1"}])").arg(inputType).toUtf8(),
        QStringLiteral(R"({"a":"%1"})").arg(before).toUtf8());
    // The date and time editors derive from QDateTimeEdit, so this one lookup serves all three
    // rows.
    auto *edit = child<QDateTimeEdit>(openEditor(0));
    QVERIFY(edit);
    QCOMPARE(edit->text(), shownText);
    // The arrow keys step the current section, so it is set explicitly: hour 04 becomes 05, year
    // 2024 becomes 2025, and the other sections must keep their values.
    edit->setCurrentSectionIndex(0);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(stored(), QStringLiteral(R"({"a":"%1"})").arg(after));
}

void tst_GeneralAttributeDelegate::emptyDateOpensOnToday()
{
    // Covers both ways of having no date: the member a is absent, and b is stored as an empty
    // text. Both editors open on the current day.
    bind(R"([{"name":"a","type":"string","input_type":"date"},{"name":"b","type":"string","input_type":"datetime"}])",
        R"({"b":""})");
    const QDate today = QDate::currentDate();
    auto *edit = child<QDateTimeEdit>(openEditor(0));
    QVERIFY(edit);
    QCOMPARE(edit->date(), today);
    m_view->setCurrentIndex(m_model->index(0, 0));
    edit = child<QDateTimeEdit>(openEditor(1));
    QVERIFY(edit);
    QCOMPARE(edit->date(), today);
    // Leaving the first editor wrote nothing: today is no choice of the user.
    QCOMPARE(stored(), QStringLiteral(R"({"b":""})"));
}

void tst_GeneralAttributeDelegate::twoStateCheckBoxInPersistentEditor()
{
    bind(R"([{"name":"on","type":"boolean","input_type":"boolean"}])", R"({"on":false})");
    const QModelIndex index = m_model->index(0, 1);
    // A persistent editor stays open without the cell being current, which is how a check box can
    // be visible in the tree all the time.
    m_view->openPersistentEditor(index);
    auto *check = child<QCheckBox>(m_view->indexWidget(index));
    QVERIFY(check);
    QVERIFY(!check->isTristate());
    QVERIFY(!check->isChecked());
    // The cell gives no text, so nothing is drawn beside the box that already shows the state.
    QCOMPARE(shown(0), QString());

    clickCheckBox(check);
    QCOMPARE(stored(), QStringLiteral(R"({"on":true})"));
    // The same box is used for the second click, so the commit must neither close the persistent
    // editor nor reset its state.
    QVERIFY(check->isChecked());
    clickCheckBox(check);
    QCOMPARE(stored(), QStringLiteral(R"({"on":false})"));
}

void tst_GeneralAttributeDelegate::booleanCheckState_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("afterClick");

    // The descriptors are left without their closing brace, so that each row can either close them
    // or add a default value first.
    const QByteArray two = R"({"name":"on","type":"boolean","input_type":"boolean")";
    const QByteArray three = R"({"name":"on","type":"boolean","input_type":"boolean","input_tristate":true)";
    const QByteArray number = R"({"name":"on","type":"number","input_type":"boolean")";
    // A click moves a two-state box to the other state, a three-state box
    // from checked to unchecked to not set and back to checked.
    QTest::newRow("two-state true") << two + '}' << QByteArray(R"({"on":true})") << int(Qt::Checked)
                                    << QStringLiteral(R"({"on":false})");
    QTest::newRow("two-state false") << two + '}' << QByteArray(R"({"on":false})") << int(Qt::Unchecked)
                                     << QStringLiteral(R"({"on":true})");
    // The text "false" has to read as false. Taken as any text that is not empty it would come out
    // as checked.
    QTest::newRow("two-state text false") << two + '}' << QByteArray(R"({"on":"false"})") << int(Qt::Unchecked)
                                          << QStringLiteral(R"({"on":true})");
    QTest::newRow("two-state absent, no default") << two + '}' << QByteArray("{}") << int(Qt::Unchecked)
                                                  << QStringLiteral(R"({"on":true})");
    // The default applies because the member is absent. It is given as text, yet the click stores
    // a real JSON false.
    QTest::newRow("two-state absent, default true") << two + R"(,"value":"true"})" << QByteArray("{}")
                                                    << int(Qt::Checked) << QStringLiteral(R"({"on":false})");
    QTest::newRow("two-state absent, default false") << two + R"(,"value":"false"})" << QByteArray("{}")
                                                     << int(Qt::Unchecked) << QStringLiteral(R"({"on":true})");
    QTest::newRow("three-state true") << three + '}' << QByteArray(R"({"on":true})") << int(Qt::Checked)
                                      << QStringLiteral(R"({"on":false})");
    // For a three-state box the step after unchecked is "not set", and a boolean attribute stores
    // that by removing the member; this leaves an empty object.
    QTest::newRow("three-state false") << three + '}' << QByteArray(R"({"on":false})") << int(Qt::Unchecked)
                                       << QStringLiteral("{}");
    QTest::newRow("three-state text false") << three + '}' << QByteArray(R"({"on":"false"})")
                                            << int(Qt::Unchecked) << QStringLiteral("{}");
    // An absent member is a state of its own here and shows half-checked, whereas the two-state
    // row with the same record shows unchecked.
    QTest::newRow("three-state absent, no default") << three + '}' << QByteArray("{}") << int(Qt::PartiallyChecked)
                                                    << QStringLiteral(R"({"on":true})");
    // With a default the absent member does not count as "not set": the box opens unchecked and
    // the next click removes the member.
    QTest::newRow("three-state absent, default false") << three + R"(,"value":"false"})" << QByteArray("{}")
                                                       << int(Qt::Unchecked) << QStringLiteral("{}");
    // A number attribute keeps a number.
    QTest::newRow("number 0") << number + '}' << QByteArray(R"({"on":0})") << int(Qt::Unchecked)
                              << QStringLiteral(R"({"on":1})");
    // In a two-state box the number 1 means checked. In a three-state one it means half-checked,
    // as threeStateNumberStoresStateNumber shows.
    QTest::newRow("number 1") << number + '}' << QByteArray(R"({"on":1})") << int(Qt::Checked)
                              << QStringLiteral(R"({"on":0})");
}

// What a stored value shows as, and what one click on the box stores.
void tst_GeneralAttributeDelegate::booleanCheckState()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, record);
    QFETCH(int, state);
    QFETCH(QString, afterClick);

    bind('[' + descriptor + ']', record);
    const QModelIndex index = m_model->index(0, 1);
    m_view->openPersistentEditor(index);
    auto *check = child<QCheckBox>(m_view->indexWidget(index));
    QVERIFY(check);
    QCOMPARE(int(check->checkState()), state);
    clickCheckBox(check);
    QCOMPARE(stored(), afterClick);
}

void tst_GeneralAttributeDelegate::threeStateBooleanCycle()
{
    bind(
        R"([{"name":"keep","type":"string"},{"name":"on","type":"boolean","input_type":"boolean","input_tristate":true}])",
        R"({"keep":"k","on":true})");
    // The attribute sits in the second row behind a plain one, so the test can show that removing
    // and adding the member leaves its neighbour in place.
    const QModelIndex index = m_model->index(1, 1);
    m_view->openPersistentEditor(index);
    auto *check = child<QCheckBox>(m_view->indexWidget(index));
    QVERIFY(check);
    QVERIFY(check->isTristate());
    QCOMPARE(check->checkState(), Qt::Checked);

    clickCheckBox(check);
    QCOMPARE(check->checkState(), Qt::Unchecked);
    QCOMPARE(stored(), QStringLiteral(R"({"keep":"k","on":false})"));
    clickCheckBox(check);
    QCOMPARE(check->checkState(), Qt::PartiallyChecked);
    // The half-checked state removes the member on, and only that one. Storing false instead would
    // make "not set" and "no" the same.
    QCOMPARE(stored(), QStringLiteral(R"({"keep":"k"})"));
    clickCheckBox(check);
    QCOMPARE(stored(), QStringLiteral(R"({"keep":"k","on":true})"));

    // A stored false reads back unchecked, never half-checked.
    m_view->closePersistentEditor(index);
    // The record is replaced behind the model's back and then loaded again. The editor is closed
    // first, and the index is asked for anew afterwards, since an index should not be kept across
    // a reload.
    m_server.cli({ QStringLiteral("HSET"), kKey, kField, QStringLiteral(R"({"on":false})") });
    m_model->setSource(kTemplate + QStringLiteral(".json"), kKey, kField);
    m_view->openPersistentEditor(m_model->index(1, 1));
    check = child<QCheckBox>(m_view->indexWidget(m_model->index(1, 1)));
    QVERIFY(check);
    QCOMPARE(check->checkState(), Qt::Unchecked);
}

void tst_GeneralAttributeDelegate::threeStateNumberStoresStateNumber()
{
    bind(R"([{"name":"n","type":"number","input_type":"boolean","input_tristate":true}])", R"({"n":1})");
    const QModelIndex index = m_model->index(0, 1);
    m_view->openPersistentEditor(index);
    auto *check = child<QCheckBox>(m_view->indexWidget(index));
    QVERIFY(check);
    // The state number reads back as the same state.
    QCOMPARE(check->checkState(), Qt::PartiallyChecked);
    clickCheckBox(check);
    QCOMPARE(stored(), QStringLiteral(R"({"n":2})"));
    clickCheckBox(check);
    QCOMPARE(stored(), QStringLiteral(R"({"n":0})"));
}

void tst_GeneralAttributeDelegate::fileChooserStoresChosenPath()
{
    // The filter text contains a closing parenthesis followed by a quote, which would end an
    // ordinary raw string, hence the delimiter json.
    bind(R"json([{"name":"f","type":"string","input_type":"file","input_filter":"Wave (*.wav)"}])json",
        R"({"f":"/old.wav"})");
    QWidget *container = openEditor(0);
    auto *edit = child<QLineEdit>(container);
    auto *browse = child<QToolButton>(container);
    QVERIFY(edit);
    QVERIFY(browse);
    QCOMPARE(edit->text(), QStringLiteral("/old.wav"));
    // Sets the answer beforehand, so the click below gets a file name without a dialog waiting for
    // a user. The chosen path must appear in the line edit and be stored at once, with no Return
    // in between.
    FileDialog::setNextFileName(QStringLiteral("/prompts/new.wav"));
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(edit->text(), QStringLiteral("/prompts/new.wav"));
    QCOMPARE(FileDialog::lastCaption(), QString());
    QCOMPARE(stored(), QStringLiteral(R"({"f":"/prompts/new.wav"})"));
}

void tst_GeneralAttributeDelegate::fileChooserCancelledKeepsValue()
{
    bind(R"([{"name":"f","type":"string","input_type":"file"}])", R"({"f":"/old.wav"})");
    // The monitor starts after bind(), whose own HSET would otherwise be counted. It catches what
    // comparing the record cannot: a cancelled dialog that writes the old value back.
    RedisMonitor monitor(m_server);
    MONITOR_START(monitor);
    QWidget *container = openEditor(0);
    auto *browse = child<QToolButton>(container);
    QVERIFY(browse);
    QTest::mouseClick(browse, Qt::LeftButton); // no name preset: a cancelled dialog
    QCOMPARE(child<QLineEdit>(container)->text(), QStringLiteral("/old.wav"));
    QCOMPARE(stored(), QStringLiteral(R"({"f":"/old.wav"})"));
    QVERIFY(monitor.matching({ QStringLiteral("hset") }).isEmpty());
}

// ---------------------------------------------------------------------------
// Restore button, alignment, odd cells

void tst_GeneralAttributeDelegate::restoreButton_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("shownAfter");

    QTest::newRow("number default 10") << QByteArray(
        R"({"name":"a","type":"number","input_type":"integer","value":10,"restor":true})")
                                       << QByteArray(R"({"a":3})") << R"({"a":10})"
                                       << "10";
    // The default is a text in the template but the attribute is a number, so restoring has to
    // convert it: 2.5 is stored without quotes.
    QTest::newRow("number default as text")
        << QByteArray(R"({"name":"a","type":"number","input_type":"double","value":"2.5","restor":true})")
        << QByteArray(R"({"a":3})") << R"({"a":2.5})"
        << "2.5";
    // With no default to go back to, restoring removes the member; the unrelated b must survive.
    QTest::newRow("no default removes the attribute") << QByteArray(R"({"name":"a","type":"string","restor":true})")
                                                      << QByteArray(R"({"a":"x","b":1})") << R"({"b":1})"
                                                      << "";
    QTest::newRow("string default") << QByteArray(R"({"name":"a","type":"string","value":"sip.example","restor":true})")
                                    << QByteArray(R"({"a":"other"})") << R"({"a":"sip.example"})"
                                    << "sip.example";
    // The default is read without regard to case and stored as a JSON boolean. The shown text is
    // empty because the check box presents the state.
    QTest::newRow("boolean default from text")
        << QByteArray(R"({"name":"a","type":"boolean","input_type":"boolean","value":"FALSE","restor":true})")
        << QByteArray(R"({"a":true})") << R"({"a":false})"
        << "";
    // The default is a position, and so is the text shown in the tree: the cell displays 1 and not
    // the candidate y.
    QTest::newRow("select-only position") << QByteArray(
        R"({"name":"a","type":"number","input_candidate":"x,y,z","input_selectonly":true,"value":1,"restor":true})")
                                          << QByteArray(R"({"a":2})") << R"({"a":1})"
                                          << "1";
    // An array default is taken over as a JSON array, and the tree shows it in its JSON form.
    QTest::newRow("array default as JSON") << QByteArray(
        R"({"name":"a","type":"array","input_type":"array","input_candidate":"x,y","input_selectonly":true,"value":["y"],"restor":true})")
                                           << QByteArray(R"({"a":["x"]})") << R"({"a":["y"]})"
                                           << R"(["y"])";
}

void tst_GeneralAttributeDelegate::restoreButton()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, record);
    QFETCH(QString, expected);
    QFETCH(QString, shownAfter);

    bind("[" + descriptor + "]", record);
    // The member is present in every record used here, so loading must not have put the default
    // in. Otherwise the button would have nothing left to do.
    QCOMPARE(stored(), QString::fromUtf8(record));
    const QModelIndex index = m_model->index(0, 1);
    QWidget *container = openEditor(0);
    QVERIFY(container);
    QToolButton *restore = findRestoreButton(container);
    QVERIFY(restore);
    QCOMPARE(restore->toolTip(), QStringLiteral("Restore default values"));
    auto *layout = container->layout();
    // The button is the last item of the layout, after the input and any stretch.
    QCOMPARE(layout->itemAt(layout->count() - 1)->widget(), restore);
    // The multi-select list opens its pop-up by itself shortly after the editor. It has to appear
    // and be closed first, because an open pop-up takes the next mouse click and the restore
    // button would not get it.
    if (auto *list = child<NowheelQComboBox>(container)) {
        QTRY_VERIFY(list->view()->isVisible());
        list->hidePopup();
    }

    QSignalSpy closed(m_delegate, &QAbstractItemDelegate::closeEditor);
    QVERIFY(closed.isValid());
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(stored(), expected);
    QCOMPARE(shown(0), shownAfter);
    // Restoring must end the edit with exactly one closeEditor signal. The widget is deleted later
    // by the event loop, so its absence is waited for and not checked straight away.
    QCOMPARE(closed.count(), 1);
    QTRY_VERIFY(!m_view->indexWidget(index));
}

void tst_GeneralAttributeDelegate::noRestoreButtonUnlessAsked()
{
    // A default alone does not bring the button; the template has to ask for it with the member
    // restor, which this descriptor leaves out.
    bind(R"([{"name":"a","type":"number","input_type":"integer","value":10}])", "{}");
    QWidget *container = openEditor(0);
    QVERIFY(container);
    QCOMPARE(findRestoreButton(container), nullptr);
    // The default was filled in when the record was loaded.
    QCOMPARE(stored(), QStringLiteral(R"({"a":10})"));
}

void tst_GeneralAttributeDelegate::alignmentStretches_data()
{
    QTest::addColumn<QString>("alignment");
    QTest::addColumn<bool>("leading");
    QTest::addColumn<bool>("trailing");

    QTest::newRow("none") << QString() << false << false;
    // The alignment works by stretches: left puts one behind the input, right one in front, center
    // both. The name is matched without regard to case, as the row written "Center" shows.
    QTest::newRow("left") << "left" << false << true;
    QTest::newRow("center") << "Center" << true << true;
    QTest::newRow("right") << "right" << true << false;
}

void tst_GeneralAttributeDelegate::alignmentStretches()
{
    QFETCH(QString, alignment);
    QFETCH(bool, leading);
    QFETCH(bool, trailing);

    // The descriptor is left open so that the alignment can be added; the closing brace follows in
    // the bind() call.
    QByteArray descriptor = R"({"name":"a","type":"boolean","input_type":"boolean","restor":true)";
    if (!alignment.isEmpty())
        descriptor += ",\"alignment\":\"" + alignment.toUtf8() + "\"";
    bind("[" + descriptor + "}]", "{}");
    QWidget *container = openEditor(0);
    QLayout *layout = container->layout();
    // The layout is written down as a list of words, so one comparison covers the kind, number and
    // order of the items. The restore button comes after the trailing stretch and thus stays at
    // the right edge.
    QStringList kinds;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->spacerItem())
            kinds << QStringLiteral("stretch");
        else if (qobject_cast<QCheckBox *>(item->widget()))
            kinds << QStringLiteral("check");
        else if (qobject_cast<QToolButton *>(item->widget()))
            kinds << QStringLiteral("restore");
    }
    QStringList expected;
    if (leading)
        expected << QStringLiteral("stretch");
    expected << QStringLiteral("check");
    if (trailing)
        expected << QStringLiteral("stretch");
    expected << QStringLiteral("restore");
    QCOMPARE(kinds, expected);
}

void tst_GeneralAttributeDelegate::unknownInputTypeKeepsValue()
{
    // The second attribute only gives the view another row to move to, which makes it commit the
    // first editor. The default red must not be stored on that way, as only the restore button may
    // put it in.
    bind(
        R"([{"name":"a","type":"string","input_type":"colour","restor":true,"value":"red"},{"name":"b","type":"string"}])",
        R"({"a":"blue"})");
    RedisMonitor monitor(m_server);
    MONITOR_START(monitor);
    QWidget *container = openEditor(0);
    QVERIFY(container);
    QVERIFY(findRestoreButton(container));
    // Moving on commits the container; with no input widget nothing changes.
    m_view->setCurrentIndex(m_model->index(1, 1));
    QCOMPARE(stored(), QStringLiteral(R"({"a":"blue"})"));
    QVERIFY(monitor.matching({ QStringLiteral("hset") }).isEmpty());
}

void tst_GeneralAttributeDelegate::cellWithoutDescriptorIsPlainLineEdit()
{
    // A standard item model has no descriptor under the user role, so this covers the delegate's
    // fallback: a line edit without a restore button that reads and writes the cell like any
    // other.
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("before")));
    QTreeView view;
    GeneralAttributeDelegate delegate;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex index = model.index(0, 0);
    view.setCurrentIndex(index);
    view.edit(index);
    QWidget *container = view.indexWidget(index);
    auto *edit = child<QLineEdit>(container);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("before"));
    QCOMPARE(findRestoreButton(container), nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("after"));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(model.item(0, 0)->text(), QStringLiteral("after"));
}

// ---------------------------------------------------------------------------
// Multi-select list

void tst_GeneralAttributeDelegate::multiSelectWeekDaysByPosition()
{
    bind(R"([{"name":"days","type":"array","input_type":"wday"}])", "{}");
    auto *list = child<NowheelQComboBox>(openEditor(0));
    QVERIFY(list);
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
    auto *items = qobject_cast<QStandardItemModel *>(list->model());
    QVERIFY(items);
    QCOMPARE(items->rowCount(), 7);
    QVERIFY(items->item(0)->isCheckable());
    // Items can be checked but not selected, so a click changes a check mark and does not choose
    // the one item of a common combo box.
    QVERIFY(!(items->item(0)->flags() & Qt::ItemIsSelectable));
    QVERIFY(list->lineEdit()->isReadOnly());
    // No item is ever the current one at first. The line edit shows the joined checked texts
    // instead of an item's text.
    QCOMPARE(list->currentIndex(), -1);

    items->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("星期一"));
    QCOMPARE(stored(), QStringLiteral(R"({"days":[1]})"));
    // A newly checked day goes to the end, so Monday followed by Sunday is stored as [1,0] and
    // shown in that order, although Sunday comes first in the list.
    items->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("星期一,星期日"));
    // The list also keeps its joined text in this property, which has to stay in step with the
    // line edit.
    QCOMPARE(list->property("actualtext").toString(), QStringLiteral("星期一,星期日"));
    QCOMPARE(stored(), QStringLiteral(R"({"days":[1,0]})"));
    QCOMPARE(shown(0), QStringLiteral("[1,0]"));

    // Reopened, the list shows the days in list order and keeps that order.
    m_view->setCurrentIndex(m_model->index(0, 0));
    // The old editor is deleted by the event loop. Opening again before that could return the
    // widget of the first round and prove nothing about reading the record.
    QTRY_VERIFY(!m_view->indexWidget(m_model->index(0, 1)));
    list = child<NowheelQComboBox>(openEditor(0));
    QVERIFY(list);
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
    items = qobject_cast<QStandardItemModel *>(list->model());
    QCOMPARE(items->item(0)->checkState(), Qt::Checked);
    QCOMPARE(items->item(1)->checkState(), Qt::Checked);
    QCOMPARE(items->item(2)->checkState(), Qt::Unchecked);
    // On reopening the texts are collected in list order, so the line edit differs from the stored
    // [1,0]. That alone is no edit, and the record must keep its order.
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("星期日,星期一"));
    QCOMPARE(stored(), QStringLiteral(R"({"days":[1,0]})"));
    // The next real change writes the list as it now stands: the days 0 and 1 from the list order,
    // then the 6 appended.
    items->item(6)->setCheckState(Qt::Checked);
    QCOMPARE(stored(), QStringLiteral(R"({"days":[0,1,6]})"));

    // Unchecking everything removes the attribute.
    for (int row : { 0, 1, 6 })
        items->item(row)->setCheckState(Qt::Unchecked);
    QCOMPARE(list->lineEdit()->text(), QString());
    QCOMPARE(stored(), QStringLiteral("{}"));
}

void tst_GeneralAttributeDelegate::multiSelectUncheck_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");

    QTest::newRow("middle") << "," << 1 << "a,c";
    QTest::newRow("first") << "," << 0 << "b,c";
    QTest::newRow("last") << "," << 2 << "a,b";
    QTest::newRow("middle, other separator") << ";" << 1 << "a;c";
    // A separator of two characters shows whether removal takes the whole of it; dropping a single
    // character would leave a stray blank or comma behind.
    QTest::newRow("middle, two-character separator") << ", " << 1 << "a, c";
    QTest::newRow("last, two-character separator") << ", " << 2 << "a, b";
}

void tst_GeneralAttributeDelegate::multiSelectUncheck()
{
    QFETCH(QString, separator);
    QFETCH(int, row);
    QFETCH(QString, expected);

    const QString all = QStringList({ "a", "b", "c" }).join(separator);
    // The same candidates are given in each row and all start out checked, so the only thing that
    // varies is which part is removed and what stands between the rest: neither a doubled
    // separator nor one at either end may remain.
    bind(QStringLiteral(R"([{"name":"s","type":"string","input_type":"array","input_separator":"%1",)"
                        R"("input_candidate":["a","b","c"],"input_selectonly":true}])")
             .arg(separator)
             .toUtf8(),
        QStringLiteral(R"({"s":"%1"})").arg(all).toUtf8());
    auto *list = child<NowheelQComboBox>(openEditor(0));
    QVERIFY(list);
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
    auto *items = qobject_cast<QStandardItemModel *>(list->model());
    QCOMPARE(list->lineEdit()->text(), all);
    QCOMPARE(stored(), QStringLiteral(R"({"s":"%1"})").arg(all));

    items->item(row)->setCheckState(Qt::Unchecked);
    QCOMPARE(list->lineEdit()->text(), expected);
    QCOMPARE(stored(), QStringLiteral(R"({"s":"%1"})").arg(expected));
}

void tst_GeneralAttributeDelegate::multiSelectArrayOfTexts()
{
    bind(
        R"([{"name":"t","type":"array","input_type":"array","input_candidate":"api:GetAcdNames","input_selectonly":true}])",
        R"({"t":["support","gone",3]})");
    // The queues are created after bind(), which is enough because the candidates are looked up
    // when the editor opens. They become rows 0 and 1, sales and support.
    m_server.cli(
        { QStringLiteral("HSET"), QStringLiteral("cti_acd@dom1"), QStringLiteral("sales"), QStringLiteral("{}") });
    m_server.cli(
        { QStringLiteral("HSET"), QStringLiteral("cti_acd@dom1"), QStringLiteral("support"), QStringLiteral("{}") });
    auto *list = child<NowheelQComboBox>(openEditor(0));
    QVERIFY(list);
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
    auto *items = qobject_cast<QStandardItemModel *>(list->model());
    QCOMPARE(items->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(items->item(1)->checkState(), Qt::Checked);
    // A member naming a queue that no longer exists stays, checked, at the end.
    QCOMPARE(items->rowCount(), 3);
    QCOMPARE(items->item(2)->text(), QStringLiteral("gone"));
    QCOMPARE(items->item(2)->checkState(), Qt::Checked);
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("support,gone"));
    items->item(0)->setCheckState(Qt::Checked);
    // The number 3 is not a text and gets no item, so it drops out with the first real change. The
    // unknown name stays, and the newly checked one is added at the end.
    QCOMPARE(stored(), QStringLiteral(R"({"t":["support","gone","sales"]})"));
}

void tst_GeneralAttributeDelegate::multiSelectPickingItemKeepsText()
{
    bind(R"([{"name":"s","type":"string","input_type":"array","input_candidate":"a,b,c","input_selectonly":true}])",
        R"({"s":"b"})");
    RedisMonitor monitor(m_server);
    MONITOR_START(monitor);
    auto *list = child<NowheelQComboBox>(openEditor(0));
    QVERIFY(list);
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
    // Picking an item (rather than checking it) puts the checked texts back.
    list->setCurrentIndex(2);
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("b"));
    QCOMPARE(stored(), QStringLiteral(R"({"s":"b"})"));
    QVERIFY(monitor.matching({ QStringLiteral("hset") }).isEmpty());
}

void tst_GeneralAttributeDelegate::multiSelectOpensPopup()
{
    bind(
        R"([{"name":"s","type":"string","input_type":"array","input_candidate":"a,b","input_selectonly":true}])", "{}");
    auto *list = child<NowheelQComboBox>(openEditor(0));
    QVERIFY(list);
    // The pop-up is not open yet when the editor is returned; it appears only once the event loop
    // runs, which the waiting check below lets happen.
    QVERIFY(!list->view()->isVisible());
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
}

void tst_GeneralAttributeDelegate::nowheelComboIgnoresWheel()
{
    // A long tree, scrolled to the top, with the list's editor in the first row.
    QByteArray children
        = R"([{"name":"s","type":"string","input_type":"array","input_candidate":"a,b,c","input_selectonly":true})";
    // Sixty more rows make the tree longer than the view, so it has something to scroll. The
    // scroll bar is checked further down, since the test would otherwise fail for the wrong
    // reason.
    for (int i = 0; i < 60; ++i)
        children += QStringLiteral(R"(,{"name":"x%1","type":"string"})").arg(i).toUtf8();
    bind(children + "]", R"({"s":"b"})");
    const QModelIndex index = m_model->index(0, 1);
    m_view->openPersistentEditor(index);
    auto *list = child<NowheelQComboBox>(m_view->indexWidget(index));
    QVERIFY(list);
    QTRY_VERIFY(list->view()->isVisible());
    list->hidePopup();
    // Item 0 is the current one, so a step downwards would have an item to move to. If the list
    // stays there, it has truly ignored the wheel.
    list->setCurrentIndex(0);
    QScrollBar *bar = m_view->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);

    // Sent directly, the event is left unaccepted and the item stays.
    const QPoint at = list->rect().center();
    QWheelEvent wheel(
        at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &wheel);
    QVERIFY(!wheel.isAccepted());
    QCOMPARE(list->currentIndex(), 0);

    // Turned over the list as a user does (a spontaneous event, which travels
    // up to the parents nobody accepted it in), the wheel scrolls the tree.
    QWheelEvent user(
        at, list->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt passes a wheel event on to the parent widgets only when it is marked as coming from the
    // system, and this Qt Test helper sets that mark. Without it the tree would not move.
    QSpontaneKeyEvent::setSpontaneous(&user);
    QApplication::instance()->notify(list, &user);
    QVERIFY(bar->value() > 0);
    QCOMPARE(list->currentIndex(), 0);
    QCOMPARE(list->lineEdit()->text(), QStringLiteral("b"));

    // An ordinary combo box would have moved on.
    QComboBox plain;
    plain.addItems({ "a", "b", "c" });
    plain.setCurrentIndex(0);
    QWheelEvent again(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plain, &again);
    QCOMPARE(plain.currentIndex(), 1);
}

// ---------------------------------------------------------------------------
// Array editor inside the tree

void tst_GeneralAttributeDelegate::arrayEditorSeparatorMode()
{
    bind(R"([{"name":"codecs","type":"string","input_type":"array","input_separator":"|"}])",
        R"({"codecs":"PCMA|PCMU"})");
    auto *array = child<ArrayEditWidget>(openEditor(0));
    QVERIFY(array);
    QCOMPARE(array->separator(), QStringLiteral("|"));
    QCOMPARE(array->model()->rowCount(), 2);
    QCOMPARE(array->model()->item(1)->text(), QStringLiteral("PCMU"));

    // A new row goes in behind the current one, so with row 0 current it becomes row 1, between
    // PCMA and PCMU. Its cell opens for editing at once.
    array->treeView()->setCurrentIndex(array->model()->index(0, 0));
    array->add();
    QWidget *cell = array->treeView()->indexWidget(array->model()->index(1, 0));
    auto *edit = child<QLineEdit>(cell);
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("G729"));
    // The check button commits the open cell as well.
    QTest::mouseClick(array->findChild<QToolButton *>(QStringLiteral("toolButton_ok")), Qt::LeftButton);
    QCOMPARE(stored(), QStringLiteral(R"({"codecs":"PCMA|G729|PCMU"})"));
    QCOMPARE(shown(0), QStringLiteral("PCMA|G729|PCMU"));
    // The check button also ends the edit in the outer tree, and the container goes away with it.
    QTRY_VERIFY(!m_view->indexWidget(m_model->index(0, 1)));
}

void tst_GeneralAttributeDelegate::arrayEditorJsonColumns()
{
    // Columns are separated by semicolons, and the part after a bar is the input type of that
    // column: number gets a spin box, name a line edit. With columns on an array attribute the
    // rows are stored as JSON objects, which is why the separator is empty.
    bind(R"([{"name":"members","type":"array","input_type":"array","input_column":"number|integer;name"}])", "{}");
    auto *array = child<ArrayEditWidget>(openEditor(0));
    QVERIFY(array);
    QCOMPARE(array->separator(), QString());
    QCOMPARE(array->headers(), QStringList({ "number", "name" }));
    QVERIFY(!array->treeView()->isHeaderHidden());

    array->add();
    auto *spin = child<QSpinBox>(array->treeView()->indexWidget(array->model()->index(0, 0)));
    QVERIFY(spin);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("8001"));
    QTest::keyClick(spin, Qt::Key_Return);
    // Return ends the cell's edit, not the array editor's.
    QTRY_VERIFY(!array->treeView()->indexWidget(array->model()->index(0, 0)));
    QVERIFY(m_view->indexWidget(m_model->index(0, 1)));
    QCOMPARE(array->model()->item(0, 0)->text(), QStringLiteral("8001"));
    const QModelIndex nameCell = array->model()->index(0, 1);
    array->treeView()->setCurrentIndex(nameCell);
    array->treeView()->edit(nameCell);
    auto *edit = child<QLineEdit>(array->treeView()->indexWidget(nameCell));
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("Tom"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!array->treeView()->indexWidget(nameCell));
    QCOMPARE(array->state(), ArrayEditWidget::Editing);
    // Both cells are committed to the table of the array editor, but the record is untouched: only
    // saving the whole table writes it.
    QCOMPARE(stored(), QStringLiteral("{}"));
    array->save();
    // The column is edited with a spin box, yet the cells hold text, so the number is stored as
    // "8001" in quotes.
    QCOMPARE(stored(), QStringLiteral(R"({"members":[{"number":"8001","name":"Tom"}]})"));

    // Reopened, both columns are filled again.
    m_view->setCurrentIndex(m_model->index(0, 0));
    array = child<ArrayEditWidget>(openEditor(0));
    QVERIFY(array);
    QCOMPARE(array->model()->rowCount(), 1);
    QCOMPARE(array->model()->item(0, 0)->text(), QStringLiteral("8001"));
    QCOMPARE(array->model()->item(0, 1)->text(), QStringLiteral("Tom"));
}

void tst_GeneralAttributeDelegate::arrayEditorCancelWritesNothing()
{
    bind(R"([{"name":"l","type":"string","input_type":"array"}])", R"({"l":"a,b"})");
    RedisMonitor monitor(m_server);
    MONITOR_START(monitor);
    auto *array = child<ArrayEditWidget>(openEditor(0));
    QVERIFY(array);
    // del() works on the current row, so one has to be chosen first. The change to the table is
    // real, and cancelling has to discard it.
    array->treeView()->setCurrentIndex(array->model()->index(0, 0));
    array->del();
    QCOMPARE(array->model()->rowCount(), 1);
    QSignalSpy closed(m_delegate, &QAbstractItemDelegate::closeEditor);
    QVERIFY(closed.isValid());
    QTest::mouseClick(array->findChild<QToolButton *>(QStringLiteral("toolButton_cancel")), Qt::LeftButton);
    // The signal reaches the view through the delegate and must come exactly once, so that the
    // view closes the editor a single time.
    QCOMPARE(closed.count(), 1);
    QCOMPARE(array->state(), ArrayEditWidget::Cancelled);
    // Whatever commits the closed editor now hands back the old value.
    QCOMPARE(array->value(), QStringLiteral("a,b"));
    QTRY_VERIFY(!m_view->indexWidget(m_model->index(0, 1)));
    QCOMPARE(stored(), QStringLiteral(R"({"l":"a,b"})"));
    QVERIFY(monitor.matching({ QStringLiteral("hset") }).isEmpty());
}

void tst_GeneralAttributeDelegate::arrayEditorRestoreWaitsForSave()
{
    bind(R"([{"name":"l","type":"string","input_type":"array","value":"x,y","restor":true}])", R"({"l":"a"})");
    RedisMonitor monitor(m_server);
    MONITOR_START(monitor);
    QWidget *container = openEditor(0);
    auto *array = child<ArrayEditWidget>(container);
    QVERIFY(array);
    // The array editor has its own restore button; the container none.
    QCOMPARE(findRestoreButton(container), nullptr);
    auto *restore = array->findChild<QToolButton *>(QStringLiteral("toolButton_restore"));
    QVERIFY(restore->isVisible());
    QCOMPARE(array->defaultValue(), QStringLiteral("x,y"));
    // In contrast to the container's restore button, this one only fills the rows of the table.
    // The default reaches Redis when the check button is clicked, so the user can still cancel.
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(array->model()->rowCount(), 2);
    QCOMPARE(stored(), QStringLiteral(R"({"l":"a"})"));
    QVERIFY(monitor.matching({ QStringLiteral("hset") }).isEmpty());
    QTest::mouseClick(array->findChild<QToolButton *>(QStringLiteral("toolButton_ok")), Qt::LeftButton);
    QCOMPARE(stored(), QStringLiteral(R"({"l":"x,y"})"));
}

void tst_GeneralAttributeDelegate::arrayEditorCommitsWhenViewMovesOn()
{
    bind(R"([{"name":"l","type":"string","input_type":"array"},{"name":"b","type":"string"}])", R"({"l":"a"})");
    auto *array = child<ArrayEditWidget>(openEditor(0));
    QVERIFY(array);
    // A row added straight to the table's model counts as a change as well and puts the editor
    // into its editing state, which decides whether leaving it stores anything.
    array->model()->appendRow(new QStandardItem(QStringLiteral("z")));
    QCOMPARE(array->state(), ArrayEditWidget::Editing);
    // The user goes on to another row: the view commits the open editor.
    m_view->setCurrentIndex(m_model->index(1, 1));
    QCOMPARE(stored(), QStringLiteral(R"({"l":"a,z"})"));
    QTRY_VERIFY(!m_view->indexWidget(m_model->index(0, 1)));
}

void tst_GeneralAttributeDelegate::arrayEditorGeometry_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("below");

    QTest::newRow("first row opens below") << 0 << true;
    QTest::newRow("last row opens above") << 7 << false;
}

void tst_GeneralAttributeDelegate::arrayEditorGeometry()
{
    QFETCH(int, row);
    QFETCH(bool, below);

    QByteArray children = "[";
    // Eight equal rows, so that the first and the last differ only in the space around them. The
    // separating comma is left out before the first descriptor.
    for (int i = 0; i < 8; ++i)
        children += QStringLiteral(R"(%1{"name":"l%2","type":"string","input_type":"array"})")
                        .arg(i ? "," : "")
                        .arg(i)
                        .toUtf8();
    bind(children + "]", "{}");
    m_view->resize(420, 300);
    // The layout follows the resize only after events have run, and the sizes measured below are
    // valid only then.
    QTRY_VERIFY(m_view->viewport()->height() < 300);
    QWidget *container = openEditor(row);
    auto *array = child<ArrayEditWidget>(container);
    QVERIFY(array);
    const QRect cell = m_view->visualRect(m_model->index(row, 1));
    // The fixture: room below the first row, none below the last.
    const int room = m_view->viewport()->height() - 1;
    QVERIFY(m_view->visualRect(m_model->index(0, 1)).bottom() + array->sizeHint().height() <= room);
    QVERIFY(m_view->visualRect(m_model->index(7, 1)).bottom() + array->sizeHint().height() > room);
    // The container belongs to the viewport, so its position is in the same coordinates as the
    // cell's rectangle and may reach beyond the row.
    QCOMPARE(container->parentWidget(), m_view->viewport());
    QCOMPARE(container->width(), cell.width());
    // Minimum and maximum are both set to the width of the cell, so the larger content of the
    // array editor cannot widen the container over the next column.
    QCOMPARE(container->minimumWidth(), cell.width());
    QCOMPARE(container->maximumWidth(), cell.width());
    QCOMPARE(container->x(), cell.left());
    const int height = array->sizeHint().height();
    QCOMPARE(container->height(), height);
    // The editor touches the row without covering it. Below, its top is the line after the cell's
    // last one; above, it starts its full height higher than the cell's top and so ends just
    // before it.
    if (below)
        QCOMPARE(container->y(), cell.bottom() + 1);
    else
        QCOMPARE(container->y(), cell.top() - height);
    QVERIFY(container->geometry().bottom() < m_view->viewport()->height());
    QVERIFY(container->isVisible());
}

// ---------------------------------------------------------------------------
// The template editor's cells, through the template model

namespace {

const QString kTemplateField = QStringLiteral("EditedTemplate");

// The template document as the template model writes it: printed pretty.
QString prettyTemplate(const QByteArray &compactText)
{
    // The expected text is parsed and printed by the same library as the stored one, so the tests
    // can write templates compactly and do not depend on its indentation. The printed text and the
    // parsed value are released here, after the copy into a QString.
    qz_json_value *value = qz_json_parse_string(compactText.constData());
    char *text = qz_json_serialize_to_string_pretty(value);
    const QString result = QString::fromUtf8(text);
    qz_json_free_serialized_string(text);
    qz_json_value_free(value);
    return result;
}

// The counterpart of bind() and openEditor() for the tree that edits a template. The document is
// stored before setTemplate() reads it. Each object has its own view, so the one made by init() is
// not involved.
struct TemplateEditor
{
    explicit TemplateEditor(RedisServer &server, const QByteArray &document)
        : model(1)
    {
        server.cli({ QStringLiteral("HSET"), QStringLiteral("cti_template@") + kDomain, kTemplateField,
            QString::fromUtf8(document) });
        model.setTemplate(kTemplateField + QStringLiteral(".json"));
        view.setModel(&model);
        view.setItemDelegate(&delegate);
        view.resize(1200, 400);
        view.show();
    }
    // Takes a column as well, because in the template tree each property of an attribute has a
    // column of its own.
    QWidget *open(int row, int column)
    {
        const QModelIndex index = model.index(row, column);
        view.setCurrentIndex(index);
        view.edit(index);
        return view.indexWidget(index);
    }
    // Moves to the first cell, which makes the view commit and close the open editor.
    void leave() { view.setCurrentIndex(model.index(0, 0)); }

    // The order of the members matters: they are destroyed from the last to the first, so the view
    // goes before the delegate and the model it points to and does not own.
    AttributeTemplateModel model;
    GeneralAttributeDelegate delegate;
    QTreeView view;
};

} // namespace

void tst_GeneralAttributeDelegate::templateEchoModeStoredAsPosition()
{
    TemplateEditor editor(m_server, R"({"children":[{"name":"pw","type":"string","editable":true}]})");
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    // Column 11 holds the echo mode. Its combo box shows names but has to store the position as a
    // number, the form in which the delegate reads input_echomode.
    auto *combo = child<QComboBox>(editor.open(0, 11));
    QVERIFY(combo);
    QVERIFY(!combo->isEditable());
    QCOMPARE(comboTexts(combo), QStringList({ "Normal", "NoEcho", "Password", "PasswordEchoOnEdit " }));
    combo->setCurrentIndex(2);
    QCOMPARE(m_server.cli({ QStringLiteral("HGET"), QStringLiteral("cti_template@") + kDomain, kTemplateField }),
        prettyTemplate(R"({"children":[{"name":"pw","type":"string","editable":true,"input_echomode":2}]})"));

    // Leaving and opening again makes the editor read the stored number 2 and turn it back into
    // its name.
    editor.leave();
    combo = child<QComboBox>(editor.open(0, 11));
    QVERIFY(combo);
    QCOMPARE(combo->currentText(), QStringLiteral("Password"));
}

void tst_GeneralAttributeDelegate::templateBoundsFollowInputType_data()
{
    QTest::addColumn<QString>("inputType");
    QTest::addColumn<QString>("widgetClass");

    QTest::newRow("integer") << "integer"
                             << "QSpinBox";
    QTest::newRow("double") << "double"
                            << "QDoubleSpinBox";
}

void tst_GeneralAttributeDelegate::templateBoundsFollowInputType()
{
    QFETCH(QString, inputType);
    QFETCH(QString, widgetClass);

    TemplateEditor editor(m_server,
        QStringLiteral(R"({"children":[{"name":"n","type":"number","editable":true,"input_type":"%1"}]})")
            .arg(inputType)
            .toUtf8());
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    // Columns 8 and 9 hold the two bounds. Which spin box they get depends on the input type of
    // the attribute in the same row, so a bound of a double can have decimals. Each editor is left
    // before the next one opens.
    for (int column : { 8, 9 }) {
        QWidget *container = editor.open(0, column);
        QVERIFY(container);
        QWidget *input = container->layout()->itemAt(0)->widget();
        QVERIFY(input);
        QCOMPARE(QString::fromLatin1(input->metaObject()->className()), widgetClass);
        QVERIFY(findRestoreButton(container));
        editor.leave();
    }
}

void tst_GeneralAttributeDelegate::templateBoundRestoreRemovesIt()
{
    TemplateEditor editor(m_server,
        R"({"children":[{"name":"n","type":"number","editable":true,"input_type":"integer","input_min":5,"input_max":9}]})");
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    QWidget *container = editor.open(0, 8);
    auto *spin = child<QSpinBox>(container);
    QVERIFY(spin);
    QCOMPARE(spin->value(), 5);
    // A bound has no default, so restoring removes input_min from the template instead of setting
    // it to 0, which would be a bound too. The maximum next to it stays.
    QTest::mouseClick(findRestoreButton(container), Qt::LeftButton);
    QCOMPARE(m_server.cli({ QStringLiteral("HGET"), QStringLiteral("cti_template@") + kDomain, kTemplateField }),
        prettyTemplate(
            R"({"children":[{"name":"n","type":"number","editable":true,"input_type":"integer","input_max":9}]})"));
}

void tst_GeneralAttributeDelegate::templateCandidatesEditedAsRows()
{
    TemplateEditor editor(
        m_server, R"({"children":[{"name":"s","type":"string","editable":true,"input_candidate":"a,b"}]})");
    QVERIFY(QTest::qWaitForWindowExposed(&editor.view));
    auto *array = child<ArrayEditWidget>(editor.open(0, 12));
    QVERIFY(array);
    QCOMPARE(array->separator(), QStringLiteral(","));
    QCOMPARE(array->model()->rowCount(), 2);
    // The second row is made current, so add() appends the new one at the end, as row 2.
    array->treeView()->setCurrentIndex(array->model()->index(1, 0));
    array->add();
    auto *edit = child<QLineEdit>(array->treeView()->indexWidget(array->model()->index(2, 0)));
    QVERIFY(edit);
    // The reference is stored as typed. In the template it is only text, and it is resolved when
    // an editor for the attribute itself opens.
    QTest::keyClicks(edit, QStringLiteral("api:GetExtenNames"));
    // The new cell is still open at this point, so saving has to commit it first or the typed text
    // would be lost.
    array->save();
    QCOMPARE(m_server.cli({ QStringLiteral("HGET"), QStringLiteral("cti_template@") + kDomain, kTemplateField }),
        prettyTemplate(
            R"({"children":[{"name":"s","type":"string","editable":true,"input_candidate":"a,b,api:GetExtenNames"}]})"));
}

namespace {

// A one-column model that builds a new descriptor, marked for one use, each
// time the delegate asks for it, and records what it is given.
class OneUseModel : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        // Each query allocates another descriptor, so the counter shows how often the delegate
        // asks. A second query during one edit would build a second descriptor that somebody has
        // to free.
        if (role == Qt::UserRole) {
            ++handedOut;
            qz_json_value *descriptor
                = qz_json_parse_string(R"({"type":"number","input_type":"integer","input_min":1,"input_max":5})");
            return QVariant::fromValue(static_cast<void *>(markOneUseDescriptor(descriptor)));
        }
        if (role == Qt::EditRole || role == Qt::DisplayRole)
            return value;
        return QVariant();
    }
    // Accepts the edit role only and keeps every value it is given, so a test can see a double
    // commit that the final value alone would hide.
    bool setData(const QModelIndex &index, const QVariant &newValue, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        value = newValue;
        written << newValue;
        emit dataChanged(index, index);
        return true;
    }

    QVariant value = 3;
    QVariantList written;
    // Mutable because data() is const and still has to count.
    mutable int handedOut = 0;
};

} // namespace

void tst_GeneralAttributeDelegate::oneUseDescriptor()
{
    OneUseModel model;
    QListView view;
    GeneralAttributeDelegate delegate;
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex index = model.index(0, 0);
    view.setCurrentIndex(index);
    view.edit(index);
    // The editor asks once and needs the descriptor no more once built.
    QCOMPARE(model.handedOut, 1);
    auto *spin = child<QSpinBox>(view.indexWidget(index));
    QVERIFY(spin);
    // The bound comes from the descriptor, which shows that the single query was enough to set up
    // the spin box.
    QCOMPARE(spin->maximum(), 5);
    QCOMPARE(spin->value(), 3);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("4"));
    QTest::keyClick(spin, Qt::Key_Return);
    // Exactly one value is written, as an integer. The count below is still 1, so committing must
    // not ask for the descriptor again.
    QCOMPARE(model.written, QVariantList { 4 });
    QCOMPARE(model.handedOut, 1);
}

// "later_delete" is a key of the template format, so a stored template (or a
// JSON column spec) may carry it; such descriptors still belong to their
// model. Opening, closing and reopening their editors must leave them intact
// (under ASan a wrong free shows as use after free or double free).
void tst_GeneralAttributeDelegate::storedLaterDeleteIsNotFreed_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QByteArray>("record");

    // Both descriptors carry the key as plain template data. They differ in input type, so two
    // editor kinds are opened over them.
    QTest::newRow("descriptor in the template")
        << QByteArray(R"([{"name":"n","type":"number","input_type":"integer","later_delete":true},)"
                      R"({"name":"b","type":"boolean","input_type":"boolean","later_delete":true}])")
        << QByteArray(R"({"n":7,"b":true})");
    // The column spec is a JSON text inside a JSON string, hence the escaped quotes. It is parsed
    // on its own and belongs to the array editor's model, a second place where the key might be
    // misread.
    QTest::newRow("column spec in input_column")
        << QByteArray(R"([{"name":"rows","type":"array","input_type":"array",)"
                      R"("input_column":"num|{\"type\":\"string\",\"input_type\":\"integer\",\"later_delete\":true}"}])")
        << QByteArray(R"({"rows":[{"num":"5"}]})");
}

void tst_GeneralAttributeDelegate::storedLaterDeleteIsNotFreed()
{
    QFETCH(QByteArray, children);
    QFETCH(QByteArray, record);
    bind(children, record);
    const QString before = stored();
    // The second round is the one that matters: a descriptor wrongly freed when the first editor
    // closed would be read again here.
    for (int round = 0; round < 2; ++round) {
        for (int row = 0; row < m_model->rowCount(); ++row) {
            QWidget *editor = openEditor(row);
            QVERIFY(editor);
            if (auto *array = editor->findChild<ArrayEditWidget *>()) {
                // Every cell of the table asks its column descriptor.
                for (int r = 0; r < array->model()->rowCount(); ++r) {
                    const QModelIndex cell = array->model()->index(r, 0);
                    array->treeView()->edit(cell);
                    QVERIFY(array->treeView()->indexWidget(cell));
                }
                // Cancelling throws away anything the opened cells might have committed, as the
                // record has to be unchanged at the end.
                array->cancel();
            }
            m_view->closePersistentEditor(m_model->index(row, 1));
            m_view->setCurrentIndex(QModelIndex());
            // Lets work queued by closing the editor run before the descriptors are looked at.
            QCoreApplication::processEvents();
        }
        // The descriptors are still readable and unchanged.
        auto *d = static_cast<qz_json_object *>(m_model->index(0, 1).data(Qt::UserRole).value<void *>());
        QVERIFY(d);
        QVERIFY(!descriptorText(d, "name").isEmpty());
    }
    QCOMPARE(stored(), before);
    // Rebinding frees the template once.
    m_model->setSource(QString(), QString(), QString());
}

// Every editor kind over an absent, an ordinary and an unusual stored value:
// opening the editor and leaving it without a change sends no write and
// leaves the stored text byte-identical.
void tst_GeneralAttributeDelegate::openAndLeaveWritesNothing_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<QByteArray>("record");

    // Entry i of this list goes with entry i of the values below, so a new kind needs its pair of
    // values at the same place. The 17 kinds with three records each give 51 data rows.
    const QList<QPair<const char *, QByteArray>> kinds {
        { "line edit", R"({"name":"a","type":"string","input_type":"string"})" },
        { "select-only", R"({"name":"a","type":"string","input_candidate":["x","y"],"input_selectonly":true})" },
        { "select-only position", R"({"name":"a","type":"number","input_candidate":["x","y"],"input_selectonly":true})" },
        { "editable combo", R"({"name":"a","type":"string","input_candidate":"x,y"})" },
        { "integer", R"({"name":"a","type":"number","input_type":"integer","input_min":0,"input_max":100})" },
        { "double", R"({"name":"a","type":"number","input_type":"double"})" },
        { "datetime", R"({"name":"a","type":"string","input_type":"datetime"})" },
        { "date", R"({"name":"a","type":"string","input_type":"date"})" },
        { "time", R"({"name":"a","type":"string","input_type":"time"})" },
        { "boolean", R"({"name":"a","type":"boolean","input_type":"boolean"})" },
        { "tristate", R"({"name":"a","type":"boolean","input_type":"boolean","input_tristate":true})" },
        { "file", R"({"name":"a","type":"string","input_type":"file"})" },
        { "array separator", R"({"name":"a","type":"string","input_type":"array","input_column":"x;y"})" },
        { "array JSON", R"({"name":"a","type":"array","input_type":"array","input_column":"n;m"})" },
        { "multi-select text", R"({"name":"a","type":"string","input_type":"array","input_candidate":"x,y","input_selectonly":true})" },
        { "multi-select array", R"({"name":"a","type":"array","input_type":"array","input_candidate":"x,y","input_selectonly":true})" },
        { "multi-select positions", R"({"name":"a","type":"array","input_type":"array","input_candidate":"x,y","input_selectonly":true,"input_selectindex":true})" },
    };
    // Per kind: an ordinary and an unusual stored member.
    const QList<QPair<QByteArray, QByteArray>> values {
        { R"("hello")", R"("  padded  ")" },
        { R"("y")", R"("not a candidate")" },
        { "1", "99" },
        { R"("x")", R"(" free text ")" },
        { "42", "1e12" },
        { "2.5", "0.126" },
        { R"("2024-02-03 04:05:06")", R"("garbage")" },
        { R"("2024-02-03")", R"("2024-13-45")" },
        { R"("04:05:06")", R"("25:99")" },
        { "true", R"("yes")" },
        { "false", "1" },
        { R"("/tmp/a.wav")", R"(" /tmp/b.wav ")" },
        { R"("1,2,,3,4")", R"("1,,,3,4")" },
        { R"([{"n":"1","m":"x"}])", R"([{"n":2,"m":"x","o":true},"stray"])" },
        { R"("x,y")", R"("x,gone")" },
        { R"(["y"])", R"(["x","gone",3])" },
        { "[1]", "[9,1]" },
    };
    // The unusual values are ones the widget cannot hold or show as stored: 1e12 lies above the
    // maximum of 100, 0.126 has too many decimals, and the position 9 is beyond the list. An
    // editor that committed what it displays would change them.
    for (int i = 0; i < kinds.size(); ++i) {
        const QByteArray &d = kinds.at(i).second;
        QTest::newRow(QByteArray(kinds.at(i).first).append(", absent").constData()) << d << QByteArray("{}");
        QTest::newRow(QByteArray(kinds.at(i).first).append(", ordinary").constData())
            << d << QByteArray(R"({"a":)").append(values.at(i).first).append('}');
        QTest::newRow(QByteArray(kinds.at(i).first).append(", unusual").constData())
            << d << QByteArray(R"({"a":)").append(values.at(i).second).append('}');
    }
}

void tst_GeneralAttributeDelegate::openAndLeaveWritesNothing()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(QByteArray, record);
    // A second row to move to.
    bind("[" + descriptor + R"(,{"name":"other","type":"string"}])", record);
    const QString before = stored();
    // No descriptor in the list has a default, so loading must not have changed the record. Should
    // this fail, the cause is the loading and not the editor.
    QCOMPARE(before, QString::fromUtf8(record));
    // Started after bind(), so the HSET commands that set the test up are not counted.
    RedisMonitor monitor(m_server);
    MONITOR_START(monitor);

    QWidget *editor = openEditor(0);
    QVERIFY(editor);
    // Only the multi-select list opens a pop-up by itself. It is awaited and closed, so that it
    // neither appears later nor stands in the way of leaving the cell.
    if (auto *list = editor->findChild<NowheelQComboBox *>()) {
        QTRY_VERIFY(list->view()->isVisible());
        list->hidePopup();
    }
    // Leave it: the view commits the editor and closes it.
    m_view->setCurrentIndex(m_model->index(1, 0));
    QTRY_VERIFY(!m_view->indexWidget(m_model->index(0, 1)));
    QCOMPARE(stored(), before);
    // Comparing the text is not enough, since writing the same value back would pass unnoticed.
    // Such a write would still replace a change somebody else made in the meantime.
    QVERIFY2(monitor.matching({ QStringLiteral("hset") }, 100).isEmpty(),
        qPrintable(monitor.matching({ QStringLiteral("hset") }).join(QLatin1Char('\n'))));
}

// The restore button of a "random" default draws a number as loading does.
void tst_GeneralAttributeDelegate::restoreRandomDrawsNumber()
{
    // The stored text is no number, so a match below can only come from the draw. The attribute is
    // a string, which is why the drawn number is stored in quotes.
    bind(R"([{"name":"p","type":"string","value":"random","input_min":1000,"input_max":9999,"restor":true}])",
        R"({"p":"secret"})");
    QWidget *editor = openEditor(0);
    QVERIFY(editor);
    QToolButton *restore = findRestoreButton(editor);
    QVERIFY(restore);
    QTest::mouseClick(restore, Qt::LeftButton);
    const QString text = stored();
    // The pattern is anchored at both ends, so the record must hold this one member and nothing
    // else. The delimiter re is needed because the pattern contains a parenthesis followed by a
    // quote.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral(R"re(^\{"p":"(\d+)"\}$)re")).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const int drawn = match.captured(1).toInt();
    // The lower bound can be drawn but the upper one cannot: the values run from 1000 to 9998.
    QVERIFY(drawn >= 1000 && drawn < 9999);
}

// A number default with trailing text reads the same way when the record is
// filled and when the restore button puts it back.
void tst_GeneralAttributeDelegate::numberDefaultReadsAlikeOnLoadAndRestore()
{
    // The record is empty, so loading fills in the default and reads "30s" as the number 30,
    // ignoring the letter after the digits.
    bind(R"([{"name":"t","type":"number","input_type":"integer","value":"30s","restor":true}])", "{}");
    const QString filled = stored();
    QCOMPARE(filled, QStringLiteral(R"({"t":30})"));
    // Puts another value in place and loads it. As the member is now present the default is not
    // applied, and only the button can bring the 30 back.
    m_server.cli({ QStringLiteral("HSET"), kKey, kField, QStringLiteral(R"({"t":5})") });
    m_model->setSource(kTemplate + QStringLiteral(".json"), kKey, kField);
    QWidget *editor = openEditor(0);
    QVERIFY(editor);
    QToolButton *restore = findRestoreButton(editor);
    QVERIFY(restore);
    QTest::mouseClick(restore, Qt::LeftButton);
    QCOMPARE(stored(), filled);
}

// A boolean the template marks read-only shows its state in a disabled box.
void tst_GeneralAttributeDelegate::readOnlyBooleanShowsDisabledCheckBox()
{
    bind(R"([{"name":"b","type":"boolean","input_type":"boolean","editable":false}])", R"({"b":true})");
    const QModelIndex cell = m_model->index(0, 1);
    QVERIFY(!(m_model->flags(cell) & Qt::ItemIsEditable));
    // The view opens a persistent editor even for a cell without the editable flag, so a read-only
    // state can be shown as a box. The delegate therefore has to disable the box itself, or a
    // click would change the record.
    m_view->openPersistentEditor(cell);
    auto *check = child<QCheckBox>(m_view->indexWidget(cell));
    QVERIFY(check);
    QVERIFY(check->isChecked());
    QVERIFY(!check->isEnabled());
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(stored(), QStringLiteral(R"({"b":true})"));
}

ORVANE_TEST_MAIN(tst_GeneralAttributeDelegate)
#include "tst_GeneralAttributeDelegate.moc"
