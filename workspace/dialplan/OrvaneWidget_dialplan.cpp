// The dialplan pages: the extension page edits one dialplan extension as a
// tree of conditions; the context page edits a context as the ordered list of
// the extensions it uses. The name lists share the add/del/find pattern of
// the entity pages.
#include "OrvaneWidget_entity.h"
#include "ui_OrvaneWidget.h"
#include "ui_DialplanContextPage.h"
#include "ui_DialplanExtensionPage.h"

#include "ActionReport.h"
#include "AttributeTemplate.h"
#include "ConfigStore.h"
#include "DialplanExtensionModel.h"
#include "DocumentWrite.h"
#include "GeneralAttributeDelegate.h"
#include "KeyModel.h"
#include "MessageBox.h"
#include "ProblemLabel.h"
#include "StoredField.h"
#include "qz_json.h"
#include "qz_redis.h"

#include <QBrush>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QToolButton>
#include <QTreeView>

namespace {

// Names of the two Redis hashes. The domain is appended through ConfigStore::domainKey, except
// that dialplanContextCurrentChanged spells the extension hash out again in its HKEYS command, so
// a change of this name has to be made in both places.
const QString kExtensionTable = QStringLiteral("cti_dialplan_extension");
const QString kContextTable = QStringLiteral("cti_dialplan_context");
// Marked for translation under the context "OrvaneWidget" because a constant outside the class
// cannot call tr() itself. The later tr(kMissingToolTip) in a member of that class looks the text
// up under the same context.
const char kMissingToolTip[] = QT_TRANSLATE_NOOP("OrvaneWidget", "does not exist");

}  // namespace

// Keeps the widgets and state of both pages together behind one pointer, m_dialplanPages. It is a
// QObject only so that the widget given as parent deletes it. The slots of both pages reach their
// widgets, the model and the loaded context through it.
struct OrvaneWidget::DialplanPages : QObject {
    explicit DialplanPages(QObject *parent) : QObject(parent) {}

    Ui::DialplanExtensionPage extensionUi;
    Ui::DialplanContextPage contextUi;
    EntityPage extension;
    EntityPage context;
    // Owned by the widget through its parent, not by this struct. It lives as long as the widget
    // and is emptied and refilled for each selected extension.
    DialplanExtensionModel *model = nullptr;

    // The selected context as last read or written; loaded is false when
    // it could not be read or does not hold a list of names, so nothing is
    // written over it.
    StoredField context_;
    bool contextLoaded = false;

    QTreeView *tree() const { return extensionUi.treeView_Dialplan_Extension; }
    // The left and right halves of the context page: all() offers the domain's extensions that the
    // context does not use, use() shows the context's own list in stored order. The same item
    // objects move between them, each with the raw Redis name in Qt::UserRole, which is what
    // submitDialplanContex writes.
    QListWidget *all() const { return contextUi.listWidget_dialplan_context_extensions_all; }
    QListWidget *use() const { return contextUi.listWidget_dialplan_context_extensions_use; }
};

// Builds both pages in the same way: generated widgets first, then the shared entity list, then
// the page's own connections, and last the initial button states. The add, delete and move buttons
// work on whatever node or item is current, so the slots that follow the current item are what
// keeps them usable or disabled.
void OrvaneWidget::setupDialplanPages()
{
    auto *p = new DialplanPages(this);
    // Stored before anything is connected, because the slots and the click handlers below read
    // m_dialplanPages rather than the local pointer.
    m_dialplanPages = p;

    Ui::DialplanExtensionPage &ext = p->extensionUi;
    ext.setupUi(ui->page_dialplan_extension);
    // The table, name edit and list have to be in the EntityPage before setupEntityPage receives
    // it. The same holds for the context page further down.
    p->extension.table = kExtensionTable;
    p->extension.nameEdit = ext.lineEdit_Dialplan_Extension_Name;
    p->extension.list = ext.listView_Dialplan_Extension_Name;
    setupEntityPage(p->extension, &OrvaneWidget::dialplanExtensionNameCurrentChanged);

    p->model = new DialplanExtensionModel(1, this);
    QTreeView *tree = p->tree();
    tree->setModel(p->model);
    tree->setItemDelegate(new GeneralAttributeDelegate(tree));
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // setModel() gives the view a new selection model, so this connection has to follow it.
    // Setting another model on the tree later would leave this slot connected to the old selection
    // model.
    connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OrvaneWidget::dialplanExtensionCurrentChanged);
    connect(p->model, &DialplanExtensionModel::conditionFieldDataChanged, this,
            &OrvaneWidget::dialplanExtensionConditionFieldDataChanged);
    // Selecting the current extension again reads it again.
    connect(ext.listView_Dialplan_Extension_Name, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A click on another row first makes that row current and then arrives here as well, so it
        // also passes this test. The slot therefore has to bear being run twice for one click,
        // which it does by loading everything afresh each time.
        if (index == m_dialplanPages->extension.list->currentIndex())
            dialplanExtensionNameCurrentChanged(index, QModelIndex());
    });
    connect(ext.toolButton_Add_Dialplan_Extension, &QToolButton::clicked, this, &OrvaneWidget::addDialplanExtension);
    connect(ext.toolButton_Del_Dialplan_Extension, &QToolButton::clicked, this, &OrvaneWidget::delDialplanExtension);
    connect(ext.toolButton_Find_Dialplan_Extension, &QToolButton::clicked, this,
            &OrvaneWidget::findDialplanExtension);
    connect(ext.toolButton_Add_Dialplan_Extension_Brother_Condition, &QToolButton::clicked, this,
            &OrvaneWidget::addDialplanExtensionBrotherCondtion);
    connect(ext.toolButton_Add_Dialplan_Extension_Child_Condition, &QToolButton::clicked, this,
            &OrvaneWidget::addDialplanExtensionChildCondtion);
    connect(ext.toolButton_Add_Dialplan_Extension_Regex, &QToolButton::clicked, this,
            &OrvaneWidget::addDialplanExtensionRegex);
    connect(ext.toolButton_Add_Dialplan_Extension_Action, &QToolButton::clicked, this,
            &OrvaneWidget::addDialplanExtensionAction);
    connect(ext.toolButton_Add_Dialplan_Extension_Anti_Action, &QToolButton::clicked, this,
            &OrvaneWidget::addDialplanExtensionAntiAction);
    connect(ext.toolButton_Del_Dialplan_Extension_Current_Sub_Item, &QToolButton::clicked, this,
            &OrvaneWidget::delDialplanExtensionCurrentSubItem);
    connect(ext.toolButton_Up_Dialplan_Extension_Sub_Item, &QToolButton::clicked, this,
            &OrvaneWidget::upDialplanExtensionSubItem);
    connect(ext.toolButton_Down_Dialplan_Extension_Sub_Item, &QToolButton::clicked, this,
            &OrvaneWidget::downDialplanExtensionSubItem);
    connect(ext.checkbox_Dialplan_Extension_Continue, &QCheckBox::clicked, this,
            &OrvaneWidget::checkDialplanExtensionContinue);

    // Initial state: only the brother condition can be added.
    ext.toolButton_Add_Dialplan_Extension_Brother_Condition->setEnabled(true);
    // The casts give the list a single element type. Tool buttons and a check box side by side
    // would leave the compiler unable to deduce one.
    for (QWidget *widget : {static_cast<QWidget *>(ext.toolButton_Add_Dialplan_Extension_Child_Condition),
                            static_cast<QWidget *>(ext.toolButton_Add_Dialplan_Extension_Regex),
                            static_cast<QWidget *>(ext.toolButton_Add_Dialplan_Extension_Action),
                            static_cast<QWidget *>(ext.toolButton_Add_Dialplan_Extension_Anti_Action),
                            static_cast<QWidget *>(ext.toolButton_Del_Dialplan_Extension_Current_Sub_Item),
                            static_cast<QWidget *>(ext.toolButton_Up_Dialplan_Extension_Sub_Item),
                            static_cast<QWidget *>(ext.toolButton_Down_Dialplan_Extension_Sub_Item),
                            static_cast<QWidget *>(ext.checkbox_Dialplan_Extension_Continue)})
        widget->setEnabled(false);

    Ui::DialplanContextPage &ctx = p->contextUi;
    ctx.setupUi(ui->page_dialplan_context);
    p->context.table = kContextTable;
    p->context.nameEdit = ctx.lineEdit_Dialplan_Context;
    p->context.list = ctx.listView_Dialplan_Context;
    setupEntityPage(p->context, &OrvaneWidget::dialplanContextCurrentChanged);
    connect(ctx.listView_Dialplan_Context, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index == m_dialplanPages->context.list->currentIndex())
            dialplanContextCurrentChanged(index, QModelIndex());
    });
    connect(ctx.toolButton_Add_Dialplan_Context, &QToolButton::clicked, this, &OrvaneWidget::addDialplanContext);
    connect(ctx.toolButton_Del_Dialplan_Context, &QToolButton::clicked, this, &OrvaneWidget::delDialplanContext);
    connect(ctx.toolButton_Find_Dialplan_Context, &QToolButton::clicked, this, &OrvaneWidget::findDialplanContext);
    // Enter in the name field goes through the button, so it takes the same path as a click and
    // does nothing while the button is disabled.
    connect(ctx.lineEdit_Dialplan_Context, &QLineEdit::returnPressed, ctx.toolButton_Add_Dialplan_Context,
            &QToolButton::click);
    connect(ctx.toolButton_dialplan_context_extensions_right, &QToolButton::clicked, this,
            &OrvaneWidget::rightDialplanContextExtension);
    connect(ctx.toolButton_dialplan_context_extensions_left, &QToolButton::clicked, this,
            &OrvaneWidget::leftDialplanContextExtension);
    connect(ctx.toolButton_dialplan_context_extensions_up, &QToolButton::clicked, this,
            &OrvaneWidget::upDialplanContextExtension);
    connect(ctx.toolButton_dialplan_context_extensions_down, &QToolButton::clicked, this,
            &OrvaneWidget::downDialplanContextExtension);
    // Only the right arrow depends on the list of unused extensions. The other three follow the
    // list of used ones through dialplanContextUseSelectionChanged.
    connect(p->all(), &QListWidget::itemSelectionChanged, this, [p] {
        p->contextUi.toolButton_dialplan_context_extensions_right->setEnabled(p->all()->currentItem() != nullptr);
    });
    connect(p->use(), &QListWidget::itemSelectionChanged, this, &OrvaneWidget::dialplanContextUseSelectionChanged);
    for (QToolButton *button : {ctx.toolButton_dialplan_context_extensions_right,
                                ctx.toolButton_dialplan_context_extensions_left,
                                ctx.toolButton_dialplan_context_extensions_up,
                                ctx.toolButton_dialplan_context_extensions_down})
        button->setEnabled(false);
}

// Rereads both name lists and then puts both pages into their empty state by hand, so nothing of
// the earlier selection stays on screen, whatever signals the reload itself sent. Does nothing
// while the pages have not been set up.
void OrvaneWidget::reloadDialplanPages()
{
    DialplanPages *p = m_dialplanPages;
    if (!p)
        return;
    p->extension.keys()->reload();
    p->context.keys()->reload();
    // As with no current name and no current context: empty tree and lists.
    dialplanExtensionNameCurrentChanged(QModelIndex(), QModelIndex());
    dialplanContextCurrentChanged(QModelIndex(), QModelIndex());
}

// ---------------------------------------------------------------- extensions

void OrvaneWidget::addDialplanExtension()
{
    entityAdd(m_dialplanPages->extension);
}

void OrvaneWidget::delDialplanExtension()
{
    entityDel(m_dialplanPages->extension);
}

void OrvaneWidget::findDialplanExtension()
{
    entityFind(m_dialplanPages->extension);
}

// Shows the extension that became current, or empties the page when there is none. The node
// buttons go off first because loading resets the tree and leaves no node current;
// dialplanExtensionCurrentChanged turns them on again once a node is chosen.
void OrvaneWidget::dialplanExtensionNameCurrentChanged(QModelIndex current, QModelIndex)
{
    DialplanPages *p = m_dialplanPages;
    Ui::DialplanExtensionPage &ext = p->extensionUi;
    for (QToolButton *button : {ext.toolButton_Add_Dialplan_Extension_Child_Condition,
                                ext.toolButton_Add_Dialplan_Extension_Anti_Action,
                                ext.toolButton_Add_Dialplan_Extension_Action,
                                ext.toolButton_Add_Dialplan_Extension_Regex,
                                ext.toolButton_Del_Dialplan_Extension_Current_Sub_Item,
                                ext.toolButton_Up_Dialplan_Extension_Sub_Item,
                                ext.toolButton_Down_Dialplan_Extension_Sub_Item})
        button->setEnabled(false);
    if (!current.isValid()) {
        p->model->loadExtension(QString(), QString());
        showProblem(p->tree(), QString());
        ext.toolButton_Add_Dialplan_Extension_Brother_Condition->setEnabled(false);
        ext.checkbox_Dialplan_Extension_Continue->setEnabled(false);
        ext.checkbox_Dialplan_Extension_Continue->setChecked(false);
        return;
    }
    // The stored bytes are preferred because the display text may be escaped. A name holding the
    // byte 0xFF, for instance, is shown escaped, and turning that text back into UTF-8 would
    // address a different field. The text is used only when the role gives nothing.
    QByteArray field = current.data(KeyModel::NameBytesRole).toByteArray();
    if (field.isEmpty())
        field = current.data(Qt::DisplayRole).toString().toUtf8();
    ext.lineEdit_Dialplan_Extension_Name->setText(current.data(Qt::DisplayRole).toString());
    p->model->loadExtension(ConfigStore::domainKey(kExtensionTable), field);
    // A model reset leaves the tree collapsed and closes its editors, so both the expansion here
    // and the persistent editors at the end have to be redone after each load.
    p->tree()->expandAll();
    // Only a document shown as stored can be changed.
    const bool editable = p->model->isLoaded();
    showProblem(p->tree(), p->model->problem());
    ext.toolButton_Add_Dialplan_Extension_Brother_Condition->setEnabled(editable);
    ext.checkbox_Dialplan_Extension_Continue->setEnabled(editable);
    // setChecked() does not emit clicked(), and the slot that changes the document is connected to
    // clicked(). Showing the stored value therefore never counts as an edit; connecting to
    // toggled() instead would make every selection call setContinue.
    ext.checkbox_Dialplan_Extension_Continue->setChecked(p->model->isContinue());
    openPersistentEditor(p->tree(), {QStringLiteral("boolean")});
}

// Sets the node buttons to what the current node allows. The kind of node is recognised by the
// text in column 0, so the strings compared here have to stay equal to what the model displays
// there.
void OrvaneWidget::dialplanExtensionCurrentChanged(QModelIndex current, QModelIndex)
{
    Ui::DialplanExtensionPage &ext = m_dialplanPages->extensionUi;
    QToolButton *brother = ext.toolButton_Add_Dialplan_Extension_Brother_Condition;
    QToolButton *child = ext.toolButton_Add_Dialplan_Extension_Child_Condition;
    QToolButton *regex = ext.toolButton_Add_Dialplan_Extension_Regex;
    QToolButton *action = ext.toolButton_Add_Dialplan_Extension_Action;
    QToolButton *antiAction = ext.toolButton_Add_Dialplan_Extension_Anti_Action;
    QToolButton *up = ext.toolButton_Up_Dialplan_Extension_Sub_Item;
    QToolButton *down = ext.toolButton_Down_Dialplan_Extension_Sub_Item;
    for (QToolButton *button : {child, antiAction, action, regex})
        button->setEnabled(false);
    const bool editable = m_dialplanPages->model->isLoaded();
    ext.toolButton_Del_Dialplan_Extension_Current_Sub_Item->setEnabled(editable && current.isValid());
    // With no node current, a loaded document still accepts a brother condition, which is then
    // inserted at the top. Without a loaded document everything stays off, as there is nothing to
    // change.
    if (!current.isValid() || !editable) {
        brother->setEnabled(editable);
        up->setEnabled(false);
        down->setEnabled(false);
        return;
    }
    brother->setEnabled(false);
    const QAbstractItemModel *model = current.model();
    const int rows = model->rowCount(current.parent());
    // Only neighbours under the same parent count. With three siblings, row 0 can go down (0 + 1 <
    // 3) but not up, and row 2 can go up but not down (2 + 1 < 3 fails). An only child can do
    // neither.
    up->setEnabled(current.row() > 0 && rows > 1);
    down->setEnabled(current.row() + 1 < rows);
    const QString text = current.siblingAtColumn(0).data(Qt::DisplayRole).toString();
    // Enables the one add button that belongs to a group name and returns whether the text was
    // such a name. It is tried first on the node itself and then, for elements, on the parent.
    auto enableGroupButton = [&](const QString &group) {
        if (group == QLatin1String("regex"))
            regex->setEnabled(true);
        else if (group == QLatin1String("action"))
            action->setEnabled(true);
        else if (group == QLatin1String("anti-action"))
            antiAction->setEnabled(true);
        else
            return false;
        return true;
    };
    if (text == QLatin1String("condition")) {
        for (QToolButton *button : {brother, child, antiAction, action, regex})
            button->setEnabled(true);
    } else if (text == QLatin1String("nested-condition")) {
        child->setEnabled(true);
    } else if (enableGroupButton(text)) {
        // The order of the groups inside a condition is fixed by the model, so the arrows set from
        // the row number above are taken back.
        up->setEnabled(false);
        down->setEnabled(false);
    } else {
        // An element is judged by the group it sits in: on a row below "action" the action button
        // comes on, so that another action can be added after it. A parent that is invalid or has
        // some other text enables nothing.
        enableGroupButton(current.parent().siblingAtColumn(0).data(Qt::DisplayRole).toString());
    }
}

// Common end of all add slots: brings the new node into view and makes it current. An invalid
// index means the model inserted nothing, and the tree then keeps its current node.
void OrvaneWidget::dialplanExtensionAdded(const QModelIndex &added)
{
    if (!added.isValid())
        return;
    QTreeView *tree = m_dialplanPages->tree();
    // The group that holds the new node may have been created by the same insertion, and new
    // branches start collapsed, so the whole chain of ancestors is opened.
    for (QModelIndex up = added.parent(); up.isValid(); up = up.parent())
        tree->expand(up);
    openPersistentEditor(tree, {QStringLiteral("boolean")}, added);
    // Comes last because it triggers dialplanExtensionCurrentChanged, which sets the buttons for
    // the new node from its final place.
    tree->setCurrentIndex(added);
}

namespace {

// Where the add buttons insert: after the current node, or at the top.
int insertPosition(const QModelIndex &current)
{
    // Current row 2 gives 3, and no current node gives 0. When the current node is the parent of
    // the target array rather than an element of it, the number can lie past the end of that
    // array; the model limits it. An empty group at row 1 gives 2, which becomes 0.
    return current.isValid() ? current.row() + 1 : 0;
}

}  // namespace

void OrvaneWidget::addDialplanExtensionBrotherCondtion()
{
    // The current cell may be in any column, while children hang below column 0 and the model
    // returns new nodes there, so the index is brought to column 0 first. An invalid index stays
    // invalid. The other add slots do the same.
    const QModelIndex current = m_dialplanPages->tree()->currentIndex().siblingAtColumn(0);
    dialplanExtensionAdded(m_dialplanPages->model->addBrotherCondition(current, insertPosition(current)));
}

void OrvaneWidget::addDialplanExtensionChildCondtion()
{
    const QModelIndex current = m_dialplanPages->tree()->currentIndex().siblingAtColumn(0);
    dialplanExtensionAdded(m_dialplanPages->model->addChildCondition(current, insertPosition(current)));
}

void OrvaneWidget::addDialplanExtensionRegex()
{
    const QModelIndex current = m_dialplanPages->tree()->currentIndex().siblingAtColumn(0);
    dialplanExtensionAdded(m_dialplanPages->model->addRegex(current, insertPosition(current)));
}

void OrvaneWidget::addDialplanExtensionAction()
{
    const QModelIndex current = m_dialplanPages->tree()->currentIndex().siblingAtColumn(0);
    dialplanExtensionAdded(m_dialplanPages->model->addAction(current, insertPosition(current)));
}

void OrvaneWidget::addDialplanExtensionAntiAction()
{
    const QModelIndex current = m_dialplanPages->tree()->currentIndex().siblingAtColumn(0);
    dialplanExtensionAdded(m_dialplanPages->model->addAntiAction(current, insertPosition(current)));
}

void OrvaneWidget::delDialplanExtensionCurrentSubItem()
{
    const QModelIndex current = m_dialplanPages->tree()->currentIndex();
    if (!current.isValid())
        return;
    // The removal takes everything below the node with it, so No is the default answer and closing
    // the dialog also leaves the tree as it is.
    if (MessageBox::question(this, QString(), tr("Do you delete this node and child nodes?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_dialplanPages->model->removeNode(current.siblingAtColumn(0));
    // The row that is current now may sit elsewhere among its siblings.
    QTreeView *tree = m_dialplanPages->tree();
    // The view picks a new current node while the old row is still being counted. After removing
    // row 0 of 2, the survivor was announced as row 1 and had its up arrow enabled, yet it now is
    // row 0 of 1 and needs both arrows off.
    dialplanExtensionCurrentChanged(tree->currentIndex(), QModelIndex());
}

void OrvaneWidget::upDialplanExtensionSubItem()
{
    QTreeView *tree = m_dialplanPages->tree();
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid())
        return;
    // An invalid result means that nothing moved, for example because the node has no neighbour
    // above, and selection and buttons then stay as they are.
    const QModelIndex moved = m_dialplanPages->model->moveNodeUp(current.siblingAtColumn(0));
    if (!moved.isValid())
        return;
    tree->setCurrentIndex(moved);
    // The current index may have moved along with its row, without a change
    // of current to tell the buttons.
    dialplanExtensionCurrentChanged(tree->currentIndex(), QModelIndex());
}

void OrvaneWidget::downDialplanExtensionSubItem()
{
    QTreeView *tree = m_dialplanPages->tree();
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex moved = m_dialplanPages->model->moveNodeDown(current.siblingAtColumn(0));
    if (!moved.isValid())
        return;
    tree->setCurrentIndex(moved);
    // The current index may have moved along with its row, without a change
    // of current to tell the buttons.
    dialplanExtensionCurrentChanged(tree->currentIndex(), QModelIndex());
}

void OrvaneWidget::checkDialplanExtensionContinue(bool checked)
{
    m_dialplanPages->model->setContinue(checked);
}

void OrvaneWidget::dialplanExtensionConditionFieldDataChanged(QModelIndex, QVariant, QVariant)
{
}

// ---------------------------------------------------------------- contexts

void OrvaneWidget::addDialplanContext()
{
    entityAdd(m_dialplanPages->context);
}

void OrvaneWidget::delDialplanContext()
{
    entityDel(m_dialplanPages->context);
}

void OrvaneWidget::findDialplanContext()
{
    entityFind(m_dialplanPages->context);
}

// Reads the current context again through the same slot that a selection uses, so both lists are
// rebuilt from Redis. Without a current context nothing happens.
void OrvaneWidget::dialplanContextRefresh()
{
    const QModelIndex current = m_dialplanPages->context.list->currentIndex();
    if (current.isValid())
        dialplanContextCurrentChanged(current, QModelIndex());
}

namespace {

// A list item for a name kept as the bytes Redis holds.
QListWidgetItem *nameItem(const QByteArray &name)
{
    // The text is for display only and may be escaped; the bytes in Qt::UserRole are the name
    // itself. The item has no owner until the caller adds it to a list.
    auto *item = new QListWidgetItem(displayFieldName(name));
    item->setData(Qt::UserRole, name);
    return item;
}

}  // namespace

// Loads the context that became current and splits the domain's extensions between the two lists.
// Everything is cleared, and contextLoaded and context_ are reset, before any early return, so a
// failed or refused read cannot leave the previous context open for writing.
void OrvaneWidget::dialplanContextCurrentChanged(QModelIndex current, QModelIndex)
{
    DialplanPages *p = m_dialplanPages;
    p->all()->clear();
    p->use()->clear();
    p->contextLoaded = false;
    p->context_.reset(QByteArray(), QByteArray());
    showProblem(p->use(), QString());
    for (QToolButton *button : {p->contextUi.toolButton_dialplan_context_extensions_right,
                                p->contextUi.toolButton_dialplan_context_extensions_left,
                                p->contextUi.toolButton_dialplan_context_extensions_up,
                                p->contextUi.toolButton_dialplan_context_extensions_down})
        button->setEnabled(false);
    if (!current.isValid())
        return;
    QByteArray name = current.data(KeyModel::NameBytesRole).toByteArray();
    if (name.isEmpty())
        name = current.data(Qt::DisplayRole).toString().toUtf8();
    p->contextUi.lineEdit_Dialplan_Context->setText(current.data(Qt::DisplayRole).toString());

    QList<QByteArray> names;
    qz_redis_context *context = qz_redis_default();
    // HKEYS gives the extension names of the domain in no particular order. Each name is copied
    // with its explicit length, since it need not be valid text, and the copies outlive the reply,
    // which is freed before the context itself is read.
    if (redisReply *reply = qz_redis_command(context, "HKEYS cti_dialplan_extension@%s",
                                             ConfigStore::ctiDomain().toUtf8().constData())) {
        if (reply->type == REDIS_REPLY_ARRAY) {
            for (size_t i = 0; i < reply->elements; ++i) {
                const redisReply *element = reply->element[i];
                if (element->type == REDIS_REPLY_STRING)
                    names << QByteArray(element->str, int(element->len));
            }
        }
        qz_redis_free_reply(context, reply);
    }

    StoredField &stored = p->context_;
    stored.reset(ConfigStore::domainKey(kContextTable).toUtf8(), name);
    const StoredField::State state = stored.read(StoredField::AnyJson);
    // The parsed value belongs to this function from here on and has to be freed on both ways out:
    // the refusal below and the end of the fill loop.
    qz_json_value *value = stored.takeValue();
    // A list of names, or the empty object a new context holds; anything
    // else is left as it is.
    const bool isList = qz_json_value_get_type(value) == QZ_JSON_ARRAY;
    // Compared as exact text, so only the two bytes {} count as a new context. An object with
    // members, or one written with a space inside, is refused.
    const bool isNew = stored.bytes() == "{}";
    if (!isList && !isNew) {
        qz_json_value_free(value);
        QString problem = stored.problem();
        // Loaded means that the field held valid JSON of the wrong kind, for which the stored
        // field has no problem text of its own, so the message is made here from the first 256
        // bytes. In the other states the field's own explanation is shown.
        if (state == StoredField::Loaded)
            problem = tr("%1 holds %2, which is not a list of extension names, so it cannot be edited here.")
                          .arg(stored.displayName(), QString::fromUtf8(stored.bytes().left(256)));
        showProblem(p->use(), problem);
        // An unreachable server gets a dialog on top of the label, as the cause lies with the
        // connection and not with this context.
        if (state == StoredField::Unreachable)
            MessageBox::warning(nullptr, QString(), tr("Failed to read redis cause:") + stored.cause());
        return;
    }
    p->contextLoaded = true;

    const qz_json_array *members = qz_json_value_get_array(value);
    const size_t count = qz_json_array_get_count(members);
    for (size_t i = 0; i < count; ++i) {
        const char *text = qz_json_array_get_string(members, i);
        if (!text)
            continue;
        const QByteArray member(text);
        QListWidgetItem *item = nameItem(member);
        const int found = names.indexOf(member);
        if (found >= 0) {
            // Names used by the context are struck from the domain's names, and what is left fills
            // the other list. With extensions a, b, c and a context holding c, x, the used list
            // shows c and a red x, and a and b are offered. A missing name keeps its place and is
            // written back with the rest.
            names.removeAt(found);
        } else {
            item->setToolTip(tr(kMissingToolTip));
            item->setForeground(QBrush(Qt::red));
        }
        p->use()->addItem(item);
    }
    qz_json_value_free(value);
    for (const QByteArray &rest : qAsConst(names))
        p->all()->addItem(nameItem(rest));
}

// Left needs a current item, and the arrows also need a neighbour on their side. In a list of one
// item, row 0 is neither above 0 nor below count - 1, so both arrows are off.
void OrvaneWidget::dialplanContextUseSelectionChanged()
{
    Ui::DialplanContextPage &ctx = m_dialplanPages->contextUi;
    QListWidget *use = m_dialplanPages->use();
    const int row = use->currentItem() ? use->currentRow() : -1;
    if (row < 0) {
        ctx.toolButton_dialplan_context_extensions_left->setEnabled(false);
        ctx.toolButton_dialplan_context_extensions_up->setEnabled(false);
        ctx.toolButton_dialplan_context_extensions_down->setEnabled(false);
        return;
    }
    ctx.toolButton_dialplan_context_extensions_left->setEnabled(true);
    ctx.toolButton_dialplan_context_extensions_down->setEnabled(row < use->count() - 1);
    ctx.toolButton_dialplan_context_extensions_up->setEnabled(row > 0);
}

void OrvaneWidget::rightDialplanContextExtension()
{
    DialplanPages *p = m_dialplanPages;
    QListWidgetItem *item = p->all()->currentItem();
    if (!item)
        return;
    // takeItem() removes the item without deleting it, and addItem() hands it to the other list,
    // so the stored name travels along and nothing is allocated or freed. The move has to be
    // complete before submitDialplanContex, which reads the used list as it stands.
    p->all()->takeItem(p->all()->row(item));
    p->use()->addItem(item);
    p->use()->setCurrentItem(item);
    submitDialplanContex();
    if (p->all()->count() == 0)
        p->contextUi.toolButton_dialplan_context_extensions_right->setEnabled(false);
}

void OrvaneWidget::leftDialplanContextExtension()
{
    DialplanPages *p = m_dialplanPages;
    QListWidgetItem *item = p->use()->currentItem();
    if (!item)
        return;
    p->use()->takeItem(p->use()->row(item));
    p->all()->addItem(item);
    p->all()->setCurrentItem(item);
    submitDialplanContex();
    // Called directly because the number of items has changed even where the selection signal came
    // too early to see it. Moving the first of two items away leaves one at row 0, whose down
    // arrow has to go off.
    dialplanContextUseSelectionChanged();
}

void OrvaneWidget::upDialplanContextExtension()
{
    QListWidget *use = m_dialplanPages->use();
    const int row = use->currentItem() ? use->currentRow() : -1;
    if (row <= 0)
        return;
    QListWidgetItem *item = use->takeItem(row);
    // With a, b, c and row 2 current, taking c leaves a, b, and inserting at 1 gives a, c, b.
    // Making the item current again also refreshes the arrows through the selection signal.
    use->insertItem(row - 1, item);
    use->setCurrentItem(item);
    submitDialplanContex();
}

void OrvaneWidget::downDialplanContextExtension()
{
    QListWidget *use = m_dialplanPages->use();
    const int row = use->currentItem() ? use->currentRow() : -1;
    if (row < 0 || row >= use->count() - 1)
        return;
    QListWidgetItem *item = use->takeItem(row);
    // Taking the item shifts the later ones up by one, so row + 1 lands just behind the former
    // neighbour: from a, b, c with row 0 current, b, c remain and a goes in at 1, giving b, a, c.
    // The bounds check above keeps this position within the shortened list.
    use->insertItem(row + 1, item);
    use->setCurrentItem(item);
    submitDialplanContex();
}

// Writes the used list as the context's new document after each move, always as a whole. Nothing
// is written unless the context was loaded as editable and the name now current in the list is the
// one it was loaded under, so the names of one context cannot end up in the field of another.
void OrvaneWidget::submitDialplanContex()
{
    DialplanPages *p = m_dialplanPages;
    QByteArray name = p->context.list->currentIndex().data(KeyModel::NameBytesRole).toByteArray();
    if (name.isEmpty() || !p->contextLoaded || name != p->context_.name())
        return;
    qz_json_value *array = qz_json_value_init_array();
    // Row order becomes array order, which is the order of the extensions in the context. The raw
    // name is taken from Qt::UserRole, as the visible text may be escaped. With no rows left the
    // document becomes an empty array, not the empty object of a new context.
    for (int row = 0; row < p->use()->count(); ++row)
        qz_json_array_append_string(qz_json_value_get_array(array),
                                    p->use()->item(row)->data(Qt::UserRole).toByteArray().constData());
    char *printed = qz_json_serialize_to_string(array);
    // The text is copied into the byte array, so the serializer's buffer and the JSON value can
    // both be released before the write.
    const QByteArray text(printed);
    qz_json_free_serialized_string(printed);
    qz_json_value_free(array);
    // Success is reported only for Stored. Passing context_ itself rather than just its name lets
    // the write be tied to the content this page last read or wrote.
    if (writeDocument(p->context_, text, this) == DocumentWrite::Stored)
        ActionReport::done(tr("submitted %1").arg(p->context_.displayName()));
}
