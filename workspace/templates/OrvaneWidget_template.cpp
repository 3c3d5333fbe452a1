// The template page: the attribute template editor and its tool buttons, and
// the persistent editors every attribute page opens.
#include "OrvaneWidget.h"
#include "ui_OrvaneWidget.h"
#include "ui_TemplatePage.h"

#include "AttributeTemplate.h"
#include "AttributeTemplateModel.h"
#include "GeneralAttributeDelegate.h"
#include "MessageBox.h"
#include "ProblemLabel.h"
#include "TreeSearch.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>

// Must run before the other template slots and showTemplate, which use m_uiTemplate and
// m_templateModel without a null check.
void OrvaneWidget::setupTemplatePage()
{
    m_uiTemplate.reset(new Ui::TemplatePage);
    m_uiTemplate->setupUi(ui->page_template);

    m_templateModel = new AttributeTemplateModel(1, this);
    QTreeView *view = m_uiTemplate->treeView_Template;
    view->setModel(m_templateModel);
    // setItemDelegate does not take ownership, so the view is passed as the delegate's parent and
    // deletes it along with itself.
    view->setItemDelegate(new GeneralAttributeDelegate(view));
    view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    connect(m_uiTemplate->toolButton_Add_Brother_Template_Node, &QToolButton::clicked, this,
            &OrvaneWidget::addBrotherTemplateNode);
    connect(m_uiTemplate->toolButton_Add_Child_Template_Node, &QToolButton::clicked, this,
            &OrvaneWidget::addChildTemplateNode);
    connect(m_uiTemplate->toolButton_Del_Template_Node, &QToolButton::clicked, this,
            &OrvaneWidget::delCurrentTemplateNode);
    connect(m_uiTemplate->toolButton_Up_Template_Node, &QToolButton::clicked, this,
            &OrvaneWidget::upCurrentTemplateNode);
    connect(m_uiTemplate->toolButton_Down_Template_Node, &QToolButton::clicked, this,
            &OrvaneWidget::downCurrentTemplateNode);
    connect(m_uiTemplate->toolButton_Find_Template_Node, &QToolButton::clicked, this,
            &OrvaneWidget::findTemplateNode);
    connect(m_uiTemplate->lineEdit_Find_Template, &QLineEdit::returnPressed, this, &OrvaneWidget::findTemplateNode);
}

// The order matters: expandAll works on the rows the model holds at that moment, and problem() is
// read after setTemplate so that it can reflect the template just set.
void OrvaneWidget::showTemplate(const QString &name)
{
    m_templateModel->setTemplate(name);
    m_uiTemplate->treeView_Template->expandAll();
    showProblem(m_uiTemplate->treeView_Template, m_templateModel->problem());
}

void OrvaneWidget::addBrotherTemplateNode()
{
    QTreeView *view = m_uiTemplate->treeView_Template;
    const QModelIndex current = view->currentIndex();
    const QModelIndex parent = current.isValid() ? current.parent() : QModelIndex();
    // The new node goes directly below the current one: with row 2 current it is inserted at row 3
    // under the same parent. With nothing current it becomes the first top-level row.
    const int row = current.isValid() ? current.row() + 1 : 0;
    if (!m_templateModel->insertNode(parent, row))
        return;
    QModelIndex added = m_templateModel->index(row, 0, parent);
    // If the expected position yields no valid index after the insert, the selection falls back to
    // the first top-level row.
    if (!added.isValid())
        added = m_templateModel->index(0, 0);
    view->setCurrentIndex(added);
}

void OrvaneWidget::addChildTemplateNode()
{
    QTreeView *view = m_uiTemplate->treeView_Template;
    const QModelIndex current = view->currentIndex();
    // The current cell may be in any column, so the parent is taken from column 0, the column
    // whose index is used for child rows throughout this code. With nothing current, the node is
    // appended at the top level.
    const QModelIndex parent = current.isValid() ? current.siblingAtColumn(0) : QModelIndex();
    if (!m_templateModel->insertNode(parent, m_templateModel->rowCount(parent)))
        return;
    if (parent.isValid())
        view->expand(parent);
    // The row count is read again after the insert: with three children before, the node goes in
    // at row 3, the count becomes 4, and 4 - 1 selects it.
    view->setCurrentIndex(m_templateModel->index(m_templateModel->rowCount(parent) - 1, 0, parent));
}

void OrvaneWidget::delCurrentTemplateNode()
{
    const QModelIndex current = m_uiTemplate->treeView_Template->currentIndex();
    if (!current.isValid())
        return;
    // The prompt shows the text of column 0, whichever column is current.
    const QString name = current.siblingAtColumn(0).data(Qt::DisplayRole).toString();
    if (MessageBox::question(this, QString(), tr("Are you sure you want to delete %1?").arg(name),
                             QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes)
        m_templateModel->removeNode(current);
}

void OrvaneWidget::upCurrentTemplateNode()
{
    QTreeView *view = m_uiTemplate->treeView_Template;
    // A persistent index follows its node when the model reports the move, so it can restore the
    // selection afterwards. A plain QModelIndex would keep the old row number.
    const QPersistentModelIndex current = view->currentIndex();
    if (!current.isValid() || current.row() <= 0)
        return;
    if (m_templateModel->moveNodeUp(current))
        view->setCurrentIndex(current);
}

void OrvaneWidget::downCurrentTemplateNode()
{
    QTreeView *view = m_uiTemplate->treeView_Template;
    const QPersistentModelIndex current = view->currentIndex();
    // The last sibling cannot move down: with four siblings, row 3 meets 3 >= 4 - 1 and the method
    // returns.
    if (!current.isValid() || current.row() >= m_templateModel->rowCount(current.parent()) - 1)
        return;
    if (m_templateModel->moveNodeDown(current))
        view->setCurrentIndex(current);
}

void OrvaneWidget::findTemplateNode()
{
    QLineEdit *edit = m_uiTemplate->lineEdit_Find_Template;
    const QString text = edit->text().trimmed();
    // Blank or whitespace-only text starts no search and puts the cursor in the field instead.
    if (text.isEmpty()) {
        edit->setFocus();
        return;
    }
    findTreeNode(m_uiTemplate->treeView_Template, text);
}

// Walks the tree depth first, opening editors on the cells of the parent row and then recursing
// into its children. An invalid parent stands for the root, so passing one covers the whole model.
void OrvaneWidget::openPersistentEditor(QAbstractItemView *view, const QStringList &inputTypes,
                                        const QModelIndex &parent)
{
    QAbstractItemModel *model = view ? view->model() : nullptr;
    if (!model)
        return;
    if (parent.isValid()) {
        // The cells belong to the row itself, so the column count comes from the level that
        // contains it, not from its children.
        const int columns = model->columnCount(parent.parent());
        for (int column = 0; column < columns; ++column) {
            const QModelIndex cell = parent.siblingAtColumn(column);
            auto *descriptor = static_cast<qz_json_object *>(cell.data(Qt::UserRole).value<void *>());
            if (!descriptor)
                continue;
            // A read-only boolean gets its check box too (the delegate disables
            // it), so it shows its state instead of a blank; other read-only
            // cells, group rows among them, get no editor.
            const QString inputType = descriptorInputType(descriptor);
            const bool shown = model->flags(cell).testFlag(Qt::ItemIsEditable)
                               || inputType.compare(QLatin1String("boolean"), Qt::CaseInsensitive) == 0;
            // Being shown is not enough: the input type must also be in the caller's list,
            // compared without regard to case. A read-only boolean is therefore skipped when the
            // list lacks that type.
            if (shown && inputTypes.contains(inputType, Qt::CaseInsensitive))
                view->openPersistentEditor(cell);
            // Each non-null descriptor is released here whether or not an editor was opened, so an
            // early continue added above would bypass the release.
            freeLaterDeleteDescriptor(descriptor);
        }
    }
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row)
        openPersistentEditor(view, inputTypes, model->index(row, 0, parent));
}
