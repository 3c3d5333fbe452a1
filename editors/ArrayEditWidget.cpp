#include "ArrayEditWidget.h"
#include "ui_ArrayEditWidget.h"

#include "ArrayEditItemModel.h"
#include "GeneralAttributeDelegate.h"
#include "qz_json.h"

#include <QHeaderView>
#include <QStandardItem>
#include <QTreeView>

namespace {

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
    const QList<QStandardItem *> items = m_model->takeRow(row);
    m_model->insertRow(target, items);
    m_ui->treeView->setCurrentIndex(m_model->index(target, column));
}

void ArrayEditWidget::restore()
{
    setValue(m_defaultValue);
}

void ArrayEditWidget::cancel()
{
    m_state = Cancelled;
    emit closeEditor(this, QAbstractItemDelegate::NoHint);
}

void ArrayEditWidget::save()
{
    m_state = Saved;
    commitOpenCellEditors();
    m_result = tableText();
    emit commitData(this);
    emit closeEditor(this, QAbstractItemDelegate::NoHint);
}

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
            text.chop(sep.size());
        } else {
            for (int row = 0; row < rows; ++row) {
                for (int column = 0; column < columns; ++column) {
                    bool present = false;
                    const QString cell = cellText(row, column, &present);
                    text += (present ? cell : QStringLiteral(" ")) + sep;
                }
                text += sep;
            }
            text.chop(2 * sep.size());
        }
        return text;
    }

    if (rows == 0)
        return QString();
    qz_json_value *array = qz_json_value_init_array();
    qz_json_array *elements = qz_json_value_get_array(array);
    for (int row = 0; row < rows; ++row) {
        if (m_headers.isEmpty()) {
            const QString cell = cellText(row, 0).trimmed();
            if (!cell.isEmpty())
                qz_json_array_append_string(elements, cell.toUtf8().constData());
            continue;
        }
        qz_json_value *record = qz_json_value_init_object();
        qz_json_object *members = qz_json_value_get_object(record);
        for (int column = 0; column < m_headers.size(); ++column) {
            qz_json_object_set_string(members, m_headers.at(column).toUtf8().constData(),
                cellText(row, column).trimmed().toUtf8().constData());
        }
        qz_json_array_append_value(elements, record);
    }
    const QString text = compactJson(array);
    qz_json_value_free(array);
    return text;
}

void ArrayEditWidget::setValue(const QString &text)
{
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
            for (const QString &rowText : text.split(sep + sep)) {
                if (!rowText.isEmpty())
                    m_model->appendRow(rowItems(rowText.split(sep)));
            }
        }
        return;
    }

    const QByteArray utf8 = text.toUtf8();
    qz_json_value *parsed = qz_json_parse_string(utf8.constData());
    const qz_json_array *array = qz_json_value_get_array(parsed);
    const size_t count = qz_json_array_get_count(array);
    for (size_t i = 0; i < count; ++i) {
        const qz_json_value *element = qz_json_array_get_value(array, i);
        if (m_headers.isEmpty()) {
            const char *string = qz_json_value_get_string(element);
            if (string && *string)
                m_model->appendRow(new QStandardItem(QString::fromUtf8(string)));
            continue;
        }
        const qz_json_object *record = qz_json_value_get_object(element);
        if (!record)
            continue;
        QStringList cells;
        for (const QString &header : qAsConst(m_headers)) {
            const char *string = qz_json_object_get_string(record, header.toUtf8().constData());
            cells.append(string ? QString::fromUtf8(string) : QString());
        }
        m_model->appendRow(rowItems(cells));
    }
    qz_json_value_free(parsed);
}
