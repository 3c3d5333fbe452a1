/*
 * Lets the user edit a list held in one text, either joined by a separator or, when the separator
 * is empty, as a JSON array. setValue() splits the text into model rows, the buttons and cell
 * editors change the model, and save() turns the rows back into text through tableText() and
 * signals the surrounding view. Empty m_headers select the single-column form, and m_changed
 * decides whether the text is rebuilt or returned exactly as it was set. For JSON, a row's first
 * item carries its source element, so that untouched values keep their type.
 */
#include "ArrayEditWidget.h"
#include "ui_ArrayEditWidget.h"

#include "ArrayEditItemModel.h"
#include "GeneralAttributeDelegate.h"
#include "qz_json.h"

#include <QHeaderView>
#include <QStandardItem>
#include <QTreeView>

namespace {

// First item of a row made from a JSON element: the element's compact text.
constexpr int kElementRole = Qt::UserRole + 1;

QString compactJson(const qz_json_value *value)
{
    char *text = qz_json_serialize_to_string(value);
    const QString result = text ? QString::fromUtf8(text) : QString();
    qz_json_free_serialized_string(text);
    return result;
}

QList<QStandardItem *> rowItems(const QStringList &texts)
{
    QList<QStandardItem *> items;
    items.reserve(texts.size());
    for (const QString &text : texts)
        items.append(new QStandardItem(text));
    return items;
}

} // namespace

ArrayEditWidget::ArrayEditWidget(const QString &separator, const QString &columnSpec, const QStringList &candidates,
    const QString &filter, QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::ArrayEditWidget)
    , m_separator(separator)
{
    m_ui->setupUi(this);
    m_ui->toolButton_restore->hide();

    QStringList specs;
    if (columnSpec.isEmpty()) {
        specs.append(QStringLiteral("string"));
    } else {
        // Each part is header|spec, cut at its last bar: "Day|wday;Count|number" gives the headers
        // Day and Count with the specs wday and number, and "a|b|c" gives the header "a|b".
        // Without a bar, or with one only at the start, the whole part is the header and the spec
        // is empty. Neither side can contain a semicolon.
        for (const QString &part : columnSpec.split(QLatin1Char(';'))) {
            const int bar = part.lastIndexOf(QLatin1Char('|'));
            if (bar <= 0) {
                m_headers.append(part);
                specs.append(QString());
            } else {
                m_headers.append(part.left(bar));
                specs.append(part.mid(bar + 1));
            }
        }
    }

    m_model = new ArrayEditItemModel(specs, candidates, filter, this);
    QTreeView *view = m_ui->treeView;
    view->setModel(m_model);
    view->header()->setSectionResizeMode(QHeaderView::Stretch);
    view->setItemDelegate(new GeneralAttributeDelegate(view));
    if (m_headers.isEmpty())
        view->setHeaderHidden(true);
    else
        m_model->setHorizontalHeaderLabels(m_headers);

    // setValue() also inserts and removes rows; without the m_filling test, loading a text would
    // count as an edit.
    const auto changed = [this] {
        if (!m_filling)
            m_changed = true;
    };
    connect(m_model, &QAbstractItemModel::dataChanged, this, changed);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, changed);

    connect(m_ui->toolButton_add, &QToolButton::clicked, this, &ArrayEditWidget::add);
    connect(m_ui->toolButton_del, &QToolButton::clicked, this, &ArrayEditWidget::del);
    connect(m_ui->toolButton_down, &QToolButton::clicked, this, &ArrayEditWidget::down);
    connect(m_ui->toolButton_up, &QToolButton::clicked, this, &ArrayEditWidget::up);
    connect(m_ui->toolButton_restore, &QToolButton::clicked, this, &ArrayEditWidget::restore);
    connect(m_ui->toolButton_cancel, &QToolButton::clicked, this, &ArrayEditWidget::cancel);
    connect(m_ui->toolButton_ok, &QToolButton::clicked, this, &ArrayEditWidget::save);
}

ArrayEditWidget::~ArrayEditWidget() = default;

QTreeView *ArrayEditWidget::treeView() const
{
    return m_ui->treeView;
}

void ArrayEditWidget::add()
{
    // Every column gets an item, so an untouched cell is stored as an empty
    // text rather than as a blank.
    QList<QStandardItem *> items;
    const int columns = qMax(1, m_model->columnCount());
    for (int column = 0; column < columns; ++column)
        items.append(new QStandardItem());
    const QModelIndex current = m_ui->treeView->currentIndex();
    const int row = current.isValid() ? current.row() + 1 : m_model->rowCount();
    m_model->insertRow(row, items);
    const QModelIndex first = m_model->index(row, 0);
    m_ui->treeView->setCurrentIndex(first);
    m_ui->treeView->edit(first);
}

void ArrayEditWidget::del()
{
    const QModelIndex current = m_ui->treeView->currentIndex();
    if (current.isValid())
        m_model->removeRow(current.row());
}

void ArrayEditWidget::up()
{
    moveCurrentRow(-1);
}

void ArrayEditWidget::down()
{
    moveCurrentRow(1);
}

void ArrayEditWidget::moveCurrentRow(int offset)
{
    const QModelIndex current = m_ui->treeView->currentIndex();
    if (!current.isValid())
        return;
    const int row = current.row();
    const int target = row + offset;
    if (target < 0 || target >= m_model->rowCount())
        return;
    const int column = current.column();
    // takeRow() hands over the items themselves, so the stored element and the read-only flags
    // move with the row. The target also fits after the removal: moving row 1 down takes it out
    // and inserts it at 2, below the row that slid up to 1.
    const QList<QStandardItem *> items = m_model->takeRow(row);
    m_model->insertRow(target, items);
    m_ui->treeView->setCurrentIndex(m_model->index(target, column));
}

void ArrayEditWidget::restore()
{
    // setValue() clears m_changed, so the flag has to be set after it.
    setValue(m_defaultValue);
    // The default is the user's choice now, also when it matches the table.
    m_changed = true;
}

void ArrayEditWidget::cancel()
{
    // With the state no longer Editing, a later value() returns m_result as it stands instead of
    // saving the table.
    m_state = Cancelled;
    emit closeEditor(this, QAbstractItemDelegate::NoHint);
}

void ArrayEditWidget::save()
{
    // The state changes first so that a commitData handler calling value() gets m_result rather
    // than starting another save. Open cell editors come next, since their text can set m_changed,
    // which decides whether the table is serialised at all.
    m_state = Saved;
    commitOpenCellEditors();
    if (m_changed)
        m_result = tableText();
    emit commitData(this);
    emit closeEditor(this, QAbstractItemDelegate::NoHint);
}

// A call while still editing is a full save, including its commitData and closeEditor signals.
QString ArrayEditWidget::value()
{
    if (m_state == Editing)
        save();
    return m_result;
}

void ArrayEditWidget::setDefaultValue(const QString &text)
{
    m_defaultValue = text;
    if (!text.isEmpty())
        m_ui->toolButton_restore->show();
}

// A cell editor still open when the table is saved without a focus change
// (the view holding this editor asks for its value, or save() is called
// directly) hands its text over first.
void ArrayEditWidget::commitOpenCellEditors()
{
    QTreeView *view = m_ui->treeView;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        for (int column = 0; column < m_model->columnCount(); ++column) {
            const QModelIndex index = m_model->index(row, column);
            if (QWidget *editor = view->indexWidget(index))
                view->itemDelegate(index)->setModelData(editor, m_model, index);
        }
    }
}

QString ArrayEditWidget::cellText(int row, int column, bool *present) const
{
    const QStandardItem *item = m_model->item(row, column);
    if (present)
        *present = item != nullptr;
    return item ? item->text() : QString();
}

QString ArrayEditWidget::tableText() const
{
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    const QString &sep = m_separator;

    if (!sep.isEmpty()) {
        QString text;
        if (m_headers.isEmpty()) {
            for (int row = 0; row < rows; ++row) {
                const QString cell = cellText(row, 0).trimmed();
                if (!cell.isEmpty())
                    text += cell + sep;
            }
            // Drops the separator after the last cell: with a comma, the rows a and b have built
            // "a,b,".
            text.chop(sep.size());
        } else {
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    // A missing or empty cell is a single blank: two
                    // separators in a row would end the row when read back.
                    const QString cell = cellText(row, column);
                    text += (cell.isEmpty() ? QStringLiteral(" ") : cell) + sep;
                }
                text += sep;
            }
            // The last row leaves its cell separator and its row separator behind. With a comma,
            // the rows (1, 2) and (3, empty) build "1,2,,3, ,," and end as "1,2,,3, ".
            text.chop(2 * sep.size());
        }
        return text;
    }

    // A table without rows is stored as empty text, not as "[]"; a single-column table of newly
    // added blank rows does give "[]".
    if (rows == 0)
        return QString();
    qz_json_value *array = qz_json_value_init_array();
    qz_json_array *elements = qz_json_value_get_array(array);
    for (int row = 0; row < rows; ++row) {
        const QStandardItem *first = m_model->item(row, 0);
        const QByteArray original = first ? first->data(kElementRole).toString().toUtf8() : QByteArray();
        qz_json_value *element = original.isEmpty() ? nullptr : qz_json_parse_string(original.constData());
        if (element && !(first->flags() & Qt::ItemIsEditable)) {
            // A row shown read-only keeps its element as it was.
            qz_json_array_append_value(elements, element);
            // The array owns the element once it is appended, so this path must not free it.
            continue;
        }
        if (m_headers.isEmpty()) {
            const QString cell = cellText(row, 0).trimmed();
            // An unedited 5 matches its source text and stays a number; edited to 6 it is stored
            // as the string "6". A string's source text has quotes, so unedited strings take the
            // path below.
            if (element && cell == cellText(row, 0) && QString::fromUtf8(original) == cell) {
                qz_json_array_append_value(elements, element);
                continue;
            }
            qz_json_value_free(element);
            if (!cell.isEmpty())
                qz_json_array_append_string(elements, cell.toUtf8().constData());
            continue;
        }
        // Reusing the source object keeps members that have no column: with the single header a,
        // {"a":1,"z":2} still has z afterwards. Rows without an object start from an empty one.
        qz_json_value *record = qz_json_value_get_type(element) == QZ_JSON_OBJECT ? element : nullptr;
        if (!record) {
            qz_json_value_free(element);
            record = qz_json_value_init_object();
        }
        qz_json_object *members = qz_json_value_get_object(record);
        for (int column = 0; column < m_headers.size(); ++column) {
            const QByteArray name = m_headers.at(column).toUtf8();
            const QString cell = cellText(row, column).trimmed();
            const qz_json_value *kept = qz_json_object_get_value(members, name.constData());
            const qz_json_type keptType = qz_json_value_get_type(kept);
            // A number or boolean member left as it was shown stays what it is.
            if (kept && keptType != QZ_JSON_STRING && compactJson(kept) == cell)
                continue;
            // Reached for edited values, for strings, and for members the object lacked, which are
            // added even when the cell is empty.
            qz_json_object_set_string(members, name.constData(), cell.toUtf8().constData());
        }
        qz_json_array_append_value(elements, record);
    }
    const QString text = compactJson(array);
    qz_json_value_free(array);
    return text;
}

void ArrayEditWidget::setValue(const QString &text)
{
    m_filling = true;
    // Keeps the text as given, so that saving without an edit returns it unchanged, including
    // parts the table drops, such as the empty one in "a,,b".
    m_result = text;
    m_model->removeRows(0, m_model->rowCount());
    const QString &sep = m_separator;

    if (!sep.isEmpty()) {
        if (m_headers.isEmpty()) {
            for (const QString &part : text.split(sep)) {
                if (!part.isEmpty())
                    m_model->appendRow(new QStandardItem(part));
            }
        } else {
            // A doubled separator ends a row: "1,2,,3,4" with a comma gives the rows (1, 2) and
            // (3, 4).
            for (const QString &rowText : text.split(sep + sep)) {
                if (!rowText.isEmpty())
                    m_model->appendRow(rowItems(rowText.split(sep)));
            }
        }
        m_filling = false;
        m_changed = false;
        return;
    }

    const QByteArray utf8 = text.toUtf8();
    qz_json_value *parsed = qz_json_parse_string(utf8.constData());
    const qz_json_array *array = qz_json_value_get_array(parsed);
    const size_t count = qz_json_array_get_count(array);
    for (size_t i = 0; i < count; ++i)
        appendJsonElement(qz_json_array_get_value(array, i));
    qz_json_value_free(parsed);
    m_filling = false;
    m_changed = false;
}

void ArrayEditWidget::appendJsonElement(const qz_json_value *element)
{
    const qz_json_type type = qz_json_value_get_type(element);
    const QString original = compactJson(element);
    QList<QStandardItem *> items;
    bool readOnly = false;
    if (m_headers.isEmpty()) {
        if (type == QZ_JSON_STRING) {
            const QString text = QString::fromUtf8(qz_json_value_get_string(element));
            // An empty string gets no row, just as tableText() writes none for a blank cell.
            if (text.isEmpty())
                return;
            items.append(new QStandardItem(text));
        } else {
            // Numbers and booleans show their text and may be edited (the
            // text is then stored); objects and arrays are kept read-only.
            items.append(new QStandardItem(original));
            readOnly = type == QZ_JSON_OBJECT || type == QZ_JSON_ARRAY || type == QZ_JSON_NULL;
        }
    } else if (type == QZ_JSON_OBJECT) {
        const qz_json_object *record = qz_json_value_get_object(element);
        for (const QString &header : qAsConst(m_headers)) {
            const qz_json_value *member = qz_json_object_get_value(record, header.toUtf8().constData());
            const qz_json_type memberType = qz_json_value_get_type(member);
            // Stays empty when the record has no such member; a number 3 shows as "3", and a
            // string shows without quotes.
            QString cell;
            if (memberType == QZ_JSON_STRING)
                cell = QString::fromUtf8(qz_json_value_get_string(member));
            else if (member)
                cell = compactJson(member);
            items.append(new QStandardItem(cell));
        }
    } else {
        // An element that isn't an object doesn't fit the columns: its JSON text fills the first
        // cell and blanks pad the rest.
        items.append(new QStandardItem(original));
        for (int column = 1; column < m_headers.size(); ++column)
            items.append(new QStandardItem());
        readOnly = true;
    }
    items.first()->setData(original, kElementRole);
    if (readOnly) {
        for (QStandardItem *item : qAsConst(items)) {
            // Leaving out ItemIsEditable does two jobs: it blocks the cell editors, and
            // tableText() tests it on the first item to put the element back as it was.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setToolTip(tr("kept as stored"));
        }
    }
    m_model->appendRow(items);
}
