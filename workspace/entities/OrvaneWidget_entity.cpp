// The pattern the entity pages share: a name field, Add/Del/Find/Update
// buttons, the key list of one table and the attribute tree of the selected
// record. Each page's slots (OrvaneWidget_<page>.cpp) hand their page to the
// functions here.
#include "OrvaneWidget_entity.h"
#include "ui_OrvaneWidget.h"

#include "ActionReport.h"
#include "ConfigStore.h"
#include "GeneralAttributeDelegate.h"
#include "GeneralAttributeModel.h"
#include "KeyModel.h"
#include "MessageBox.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

// Asks the list for its model at every call, because the queue dialer's list is given different
// models over time. The result is null while the page has no list, or its list has no KeyModel, so
// callers test it.
KeyModel *OrvaneWidget::EntityPage::keys() const
{
    return list ? qobject_cast<KeyModel *>(list->model()) : nullptr;
}

QString OrvaneWidget::EntityPage::name() const
{
    // Spaces around the text count as part of the name unless trimName is set: " 100 " gives "100"
    // on a trimming page and stays " 100 " on the others.
    return trimName ? nameEdit->text().trimmed() : nameEdit->text();
}

QString OrvaneWidget::EntityPage::hashKey() const
{
    // With keyFromList the model on the list decides which hash is meant, so the result changes
    // when the list gets another model, and is empty while there is none. Other pages derive the
    // key from the table name alone.
    if (keyFromList) {
        const KeyModel *model = keys();
        return model ? model->tableKey() : QString();
    }
    return ConfigStore::domainKey(table);
}

namespace {

// The display text of a list row, up to its first NUL character.
QString rowName(const QModelIndex &index)
{
    QString name = index.data(Qt::DisplayRole).toString();
    // A name of "ab", NUL, "cd" is shown as "ab"; entityCurrentChanged uses the row's bytes, not
    // this text, to load the record.
    const int nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    return name;
}

// The line over an attribute tree that says why the selected record shows
// nothing, with a button that replaces a record of another JSON kind with
// the template's defaults.
template <typename Page>
void showRecordProblem(OrvaneWidget *window, Page &page, const std::function<void()> &replace)
{
    // An empty text means the record can be shown. The panel is then hidden and kept for the next
    // problem; if none was ever built there is nothing to do.
    const QString text = page.attributes->loadProblem();
    if (text.isEmpty()) {
        if (page.problem)
            page.problem->hide();
        return;
    }
    // Built at the first problem and reused after that. As a child of the viewport it lies over
    // the tree's rows and is destroyed together with the tree.
    if (!page.problem) {
        page.problem = new QWidget(page.tree->viewport());
        page.problem->setObjectName(QStringLiteral("widget_Record_Problem"));
        auto *layout = new QVBoxLayout(page.problem);
        auto *label = new QLabel(page.problem);
        label->setObjectName(QStringLiteral("label_Record_Problem"));
        label->setWordWrap(true);
        // Plain text keeps the label from rendering a message that happens to look like markup.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        auto *button = new QPushButton(OrvaneWidget::tr("Replace with defaults"), page.problem);
        button->setObjectName(QStringLiteral("pushButton_Record_Replace"));
        layout->addWidget(button, 0, Qt::AlignLeft);
        layout->addStretch();
    }
    // The type of page depends on the template parameter, so the template keyword is needed for
    // findChild's type argument to parse. The object names must match those set when the panel was
    // built.
    auto *label = page.problem->template findChild<QLabel *>(QStringLiteral("label_Record_Problem"));
    auto *button = page.problem->template findChild<QPushButton *>(QStringLiteral("pushButton_Record_Replace"));
    label->setText(text);
    // Drops the callback of the record shown before. Without this the connections would pile up,
    // and one click would ask about replacing earlier records too.
    button->disconnect();
    // Replacing is offered only when the stored JSON is not an object; for any other problem the
    // panel shows its text alone.
    button->setVisible(page.attributes->loadState() == GeneralAttributeModel::NotObject);
    QObject::connect(button, &QPushButton::clicked, window, replace);
    // No layout manages the panel inside the viewport, so it is fitted to the current size each
    // time it is shown.
    page.problem->setGeometry(page.tree->viewport()->rect());
    page.problem->show();
}

// The parameter type picks the overload without arguments, and Qt then drops the bool that clicked
// carries.
void wire(QToolButton *button, OrvaneWidget *window, void (OrvaneWidget::*slot)())
{
    QObject::connect(button, &QToolButton::clicked, window, slot);
}

}  // namespace

// Gives a page its models. The caller must have filled in table, list and tree before, as a null
// list or tree is skipped along with everything that belongs to it.
void OrvaneWidget::setupEntityPage(EntityPage &page, void (OrvaneWidget::*currentChanged)(QModelIndex, QModelIndex))
{
    if (page.list) {
        // The model has to be set before the connection is made: setModel gives the view a new
        // selection model, and a connection to an earlier one would miss the changes in this list.
        page.list->setModel(new KeyModel(page.table, QString(), this));
        connect(page.list->selectionModel(), &QItemSelectionModel::currentChanged, this, currentChanged);
    }
    if (page.tree) {
        page.attributes = new GeneralAttributeModel(1, this);
        page.tree->setModel(page.attributes);
        // setItemDelegate does not take ownership, so the tree is made the delegate's parent and
        // destroys it.
        page.tree->setItemDelegate(new GeneralAttributeDelegate(page.tree));
        page.tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
}

void OrvaneWidget::setupEntityPages()
{
    auto *p = new EntityPages(this);
    // Stored before any button or list is connected, because the page slots reach their page
    // through this member.
    m_entityPages = p;

    // SIP profiles, with the presets on Add and the attribute search on Find.
    Ui::SipProfilePage &sip = p->sipProfileUi;
    // The order is the same for every page below: setupUi creates the widgets, the page's fields
    // take their addresses, setupEntityPage reads those fields, and the buttons are wired last.
    // The form's pointers are not usable before setupUi.
    sip.setupUi(ui->page_sipprofile);
    p->sipProfile.table = QStringLiteral("cti_sip_profile");
    p->sipProfile.templateName = QStringLiteral("SipTemplate.json");
    p->sipProfile.nameEdit = sip.lineEdit_SipProfile;
    p->sipProfile.list = sip.listView_SipProfile;
    p->sipProfile.tree = sip.treeView_SipProfile_Attribute;
    p->sipProfile.trimName = true;
    setupEntityPage(p->sipProfile, &OrvaneWidget::sipProfileCurrentChanged);
    wire(sip.toolButton_Add_SipProfile, this, &OrvaneWidget::addSipProfile);
    wire(sip.toolButton_Del_SipProfile, this, &OrvaneWidget::delSipProfile);
    wire(sip.toolButton_Find_SipProfile_And_Attribute, this, &OrvaneWidget::findSipProfile);
    // setMenu leaves ownership with the caller, so the button is made the menu's parent and
    // deletes it. The same holds for the Find menu below.
    auto *addMenu = new QMenu(sip.toolButton_Add_SipProfile);
    connect(addMenu->addAction(tr("internal")), &QAction::triggered, this,
            &OrvaneWidget::addSipProfileInternal);
    connect(addMenu->addAction(tr("external")), &QAction::triggered, this,
            &OrvaneWidget::addSipProfileExternal);
    sip.toolButton_Add_SipProfile->setMenu(addMenu);
    auto *findMenu = new QMenu(sip.toolButton_Find_SipProfile_And_Attribute);
    connect(findMenu->addAction(tr("查找参数")), &QAction::triggered, this,
            &OrvaneWidget::findSipProfileAttribute);
    sip.toolButton_Find_SipProfile_And_Attribute->setMenu(findMenu);

    // Gateways.
    Ui::GatewayPage &gateway = p->gatewayUi;
    gateway.setupUi(ui->page_gateway);
    p->gateway.table = QStringLiteral("cti_gateway");
    p->gateway.templateName = QStringLiteral("GatewayTemplate.json");
    p->gateway.nameEdit = gateway.lineEdit_Gateway;
    p->gateway.list = gateway.listView_Gateway_Name;
    p->gateway.tree = gateway.treeView_Gateway_Attribute;
    setupEntityPage(p->gateway, &OrvaneWidget::gatewayCurrentChanged);
    wire(gateway.toolButton_Add_Gateway, this, &OrvaneWidget::addGateway);
    wire(gateway.toolButton_Del_Gateway, this, &OrvaneWidget::delGateway);
    wire(gateway.toolButton_Find_Gateway, this, &OrvaneWidget::findGateway);

    // Extensions; Return in the name field clicks Add (a form connection).
    Ui::ExtenPage &exten = p->extenUi;
    exten.setupUi(ui->page_exten);
    p->exten.table = QStringLiteral("cti_exten");
    p->exten.templateName = QStringLiteral("ExtenTemplate.json");
    p->exten.nameEdit = exten.lineEdit_Exten;
    p->exten.list = exten.listView_Exten_ID;
    p->exten.tree = exten.treeView_Exten_Attribute;
    setupEntityPage(p->exten, &OrvaneWidget::extenCurrentChanged);
    wire(exten.toolButton_Add_Exten, this, &OrvaneWidget::addExten);
    wire(exten.toolButton_Del_Exten, this, &OrvaneWidget::delExten);
    wire(exten.toolButton_Find_Exten, this, &OrvaneWidget::findExten);

    // Lines.
    Ui::LinePage &line = p->lineUi;
    line.setupUi(ui->page_line);
    p->line.table = QStringLiteral("cti_line");
    p->line.templateName = QStringLiteral("LineTemplate.json");
    p->line.nameEdit = line.lineEdit_Line;
    p->line.list = line.listView_Line_Name;
    p->line.tree = line.treeView_Line_Attribute;
    setupEntityPage(p->line, &OrvaneWidget::lineCurrentChanged);
    wire(line.toolButton_Add_Line, this, &OrvaneWidget::addLine);
    wire(line.toolButton_Del_Line, this, &OrvaneWidget::delLine);
    wire(line.toolButton_Find_Line, this, &OrvaneWidget::findLine);
    wire(line.toolButton_Update_Line, this, &OrvaneWidget::updateLine);

    // Line groups.
    Ui::LineGroupPage &lineGroup = p->lineGroupUi;
    lineGroup.setupUi(ui->page_linegroup);
    p->lineGroup.table = QStringLiteral("cti_line_group");
    p->lineGroup.templateName = QStringLiteral("LineGroupTemplate.json");
    p->lineGroup.nameEdit = lineGroup.lineEdit_LineGroup;
    p->lineGroup.list = lineGroup.listView_LineGroup_Name;
    p->lineGroup.tree = lineGroup.treeView_LineGroup_Attribute;
    setupEntityPage(p->lineGroup, &OrvaneWidget::linegroupCurrentChanged);
    wire(lineGroup.toolButton_Add_LineGroup, this, &OrvaneWidget::addLineGroup);
    wire(lineGroup.toolButton_Del_LineGroup, this, &OrvaneWidget::delLineGroup);
    // This button has no counterpart on the other pages; it is wired to a slot of its own and not
    // to one of the shared add, delete, find or update actions.
    wire(lineGroup.toolButton_Upgrade_LineGroup, this, &OrvaneWidget::upgradeLineGroup);
    wire(lineGroup.toolButton_Find_LineGroup, this, &OrvaneWidget::findLineGroup);
    wire(lineGroup.toolButton_Update_LineGroup, this, &OrvaneWidget::updateLineGroup);

    // ACD queues.
    Ui::AcdPage &acd = p->acdUi;
    acd.setupUi(ui->page_acd);
    p->acd.table = QStringLiteral("cti_acd");
    p->acd.templateName = QStringLiteral("AcdTemplate.json");
    p->acd.nameEdit = acd.lineEdit_Acd;
    p->acd.list = acd.listView_Acd_Name;
    p->acd.tree = acd.treeView_Acd_Attribute;
    setupEntityPage(p->acd, &OrvaneWidget::acdCurrentChanged);
    wire(acd.toolButton_Add_Acd, this, &OrvaneWidget::addAcd);
    wire(acd.toolButton_Del_Acd, this, &OrvaneWidget::delAcd);
    wire(acd.toolButton_Find_Acd, this, &OrvaneWidget::findAcd);
    wire(acd.toolButton_Update_Acd, this, &OrvaneWidget::updateAcd);

    // Queue dialer: three key models; the list gets one of them when a
    // queue-dialer navigation item is chosen.
    Ui::QueueDialerPage &queueDialer = p->queueDialerUi;
    queueDialer.setupUi(ui->page_queuedialer);
    const QString queueTable = QStringLiteral("cti_queue_dialer_task");
    // The three models share one table and differ in the second argument: empty, the template
    // suffix or the host key. reloadEntityPages has to pass the same kind of value to each.
    p->queueDialerDomain = new KeyModel(queueTable, QString(), this);
    p->queueDialerTemplate = new KeyModel(queueTable, ConfigStore::templateSuffix(), this);
    p->queueDialerHost = new KeyModel(queueTable, ConfigStore::hostKey(), this);
    p->queueDialer.table = queueTable;
    p->queueDialer.templateName = QStringLiteral("QueueDialerTemplate.json");
    p->queueDialer.nameEdit = queueDialer.lineEdit_QueueDialer;
    p->queueDialer.tree = queueDialer.treeView_QueueDialer_Attribute;
    // The key has to follow whichever of the three models is on the list; one built from the table
    // name would be the same for all of them.
    p->queueDialer.keyFromList = true;
    // Called while list is still null, so only the tree gets its model and the slot passed here is
    // not connected to a selection. With list set first, a further KeyModel would be created and
    // put on it. Whoever puts a model on this list has to connect its new selection model.
    setupEntityPage(p->queueDialer, &OrvaneWidget::queuedialerCurrentChanged);
    p->queueDialer.list = queueDialer.listView_QueueDialer_Name;
    wire(queueDialer.toolButton_Add_QueueDialer, this, &OrvaneWidget::addQueueDialer);
    wire(queueDialer.toolButton_Del_QueueDialer, this, &OrvaneWidget::delQueueDialer);
    wire(queueDialer.toolButton_Find_QueueDialer, this, &OrvaneWidget::findQueueDialer);
    wire(queueDialer.toolButton_Update_QueueDialer, this, &OrvaneWidget::updateQueueDialer);
    wire(queueDialer.toolButton_Test_QueueDialer, this, &OrvaneWidget::testQueueDialer);

    // Schedule dialer.
    Ui::ScheduleDialerPage &schedule = p->scheduleDialerUi;
    schedule.setupUi(ui->page_scheduledialer);
    p->scheduleDialer.table = QStringLiteral("cti_schedule_dialer_config");
    p->scheduleDialer.templateName = QStringLiteral("ScheduleDialerTemplate.json");
    p->scheduleDialer.nameEdit = schedule.lineEdit_ScheduleDialer;
    p->scheduleDialer.list = schedule.listView_ScheduleDialer_Name;
    p->scheduleDialer.tree = schedule.treeView_ScheduleDialer_Attribute;
    // There is a single model here, yet the hash key is still asked from it and not derived from
    // the table name.
    p->scheduleDialer.keyFromList = true;
    setupEntityPage(p->scheduleDialer, &OrvaneWidget::scheduledialerCurrentChanged);
    wire(schedule.toolButton_Add_ScheduleDialer, this, &OrvaneWidget::addScheduleDialer);
    wire(schedule.toolButton_Del_ScheduleDialer, this, &OrvaneWidget::delScheduleDialer);
    wire(schedule.toolButton_Find_ScheduleDialer, this, &OrvaneWidget::findScheduleDialer);
    wire(schedule.toolButton_Update_ScheduleDialer, this, &OrvaneWidget::updateScheduleDialer);
    wire(schedule.toolButton_Test_ScheduleDialer, this, &OrvaneWidget::testScheduleDialer);

    // Robot flows: a key list and the stored document as read-only text.
    Ui::FlowPage &flow = p->flowUi;
    flow.setupUi(ui->page_flow);
    p->flow.table = QStringLiteral("cti_robot_flow");
    p->flow.nameEdit = flow.lineEdit_Flow;
    p->flow.list = flow.listView_Flow_Name;
    // With no tree, no attribute model is made. entityCurrentChanged uses both without a test, so
    // it does not fit this page.
    setupEntityPage(p->flow, &OrvaneWidget::flowCurrentChanged);
    wire(flow.toolButton_Add_Flow, this, &OrvaneWidget::addFlow);
    wire(flow.toolButton_Del_Flow, this, &OrvaneWidget::delFlow);
    wire(flow.toolButton_Find_Flow, this, &OrvaneWidget::findFlow);
    wire(flow.toolButton_Update_Flow, this, &OrvaneWidget::updateFlow);

    // Real-time QC keyword groups.
    Ui::QcGroupPage &qc = p->qcGroupUi;
    qc.setupUi(ui->page_qc);
    p->qcGroup.table = QStringLiteral("cti_rt_call_qc_keyword");
    p->qcGroup.templateName = QStringLiteral("QcTemplate.json");
    p->qcGroup.nameEdit = qc.lineEdit_QcGroup;
    p->qcGroup.list = qc.listView_QcGroup_Name;
    p->qcGroup.tree = qc.treeView_QcGroup_Attribute;
    setupEntityPage(p->qcGroup, &OrvaneWidget::qcgroupCurrentChanged);
    wire(qc.toolButton_Add_QcGroup, this, &OrvaneWidget::addQcGroup);
    wire(qc.toolButton_Del_QcGroup, this, &OrvaneWidget::delQcGroup);
    wire(qc.toolButton_Find_QcGroup, this, &OrvaneWidget::findQcGroup);
    wire(qc.toolButton_Update_QcGroup, this, &OrvaneWidget::updateQcGroup);
}

void OrvaneWidget::reloadEntityPages()
{
    // Null until setupEntityPages has run, so a reload that comes earlier does nothing.
    EntityPages *p = m_entityPages;
    if (!p)
        return;
    // The queue dialer is missing from this list because keys() would reach only the model now on
    // its view; its three models are reloaded one by one below.
    for (EntityPage *page : {&p->sipProfile, &p->exten, &p->gateway, &p->line, &p->lineGroup, &p->acd,
                             &p->scheduleDialer, &p->flow, &p->qcGroup}) {
        if (KeyModel *keys = page->keys())
            keys->reload();
        // Empty names detach the tree from its record, so nothing read before the reload stays on
        // view. The flow page has no such model, hence the test.
        if (page->attributes)
            page->attributes->setSource(QString(), QString(), QString());
        if (page->problem)
            page->problem->hide();
    }
    if (p->queueDialer.problem)
        p->queueDialer.problem->hide();
    // Needs no test, as setup always gives this page a tree and with it an attribute model.
    p->queueDialer.attributes->setSource(QString(), QString(), QString());
    p->queueDialerDomain->reload();
    // The suffix and the host key are fetched again here, not remembered from setup, so the models
    // are given the values in force now.
    p->queueDialerTemplate->reload(ConfigStore::templateSuffix());
    p->queueDialerHost->reload(ConfigStore::hostKey());
    // The flow text sits in a plain text widget with no model behind it, so it has to be cleared
    // by hand.
    p->flowUi.textEdit_Flow_Content->clear();
}

void OrvaneWidget::entityCurrentChanged(EntityPage &page, const QModelIndex &current)
{
    // Nothing is selected, for example after the list was emptied. The name field is left alone,
    // so a name being typed survives.
    if (!current.isValid()) {
        page.attributes->setSource(QString(), QString(), QString());
        if (page.problem)
            page.problem->hide();
        return;
    }
    const QString name = rowName(current);
    // The bytes identify the record exactly, even where the displayed name was cut at a NUL. The
    // UTF-8 form of that name serves only when the row supplies no bytes.
    QByteArray field = current.data(KeyModel::NameBytesRole).toByteArray();
    if (field.isEmpty())
        field = name.toUtf8();
    page.nameEdit->setText(name);
    page.attributes->setSourceBytes(page.templateName, page.hashKey(), field);
    if (page.attributes->loadState() == GeneralAttributeModel::Missing) {
        // Deleted by someone else while listed: say so and drop the row,
        // once the selection change that led here is over.
        MessageBox::warning(this, QString(), tr("%1 no longer exists").arg(name));
        if (page.problem)
            page.problem->hide();
        // keys is also the context object, so the queued call is dropped if the model is destroyed
        // first. field is captured by value because this function has returned by the time the
        // call runs.
        if (KeyModel *keys = page.keys())
            QMetaObject::invokeMethod(keys, [keys, field] { keys->dropKey(field); }, Qt::QueuedConnection);
        return;
    }
    page.tree->expandAll();
    openPersistentEditor(page.tree, {QStringLiteral("boolean")});
    // The callback outlives this call, so it keeps the page's address and a copy of the name. The
    // page must therefore exist as long as the button can be clicked.
    EntityPage *shown = &page;
    showRecordProblem(this, page, [this, shown, name] {
        if (MessageBox::question(this, QString(),
                                 tr("Replace %1 with the template's defaults? What it holds now is lost.")
                                     .arg(name),
                                 QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        shown->attributes->replaceWithDefaults();
        // Shown again as it is stored now (replaced or not).
        if (shown->list)
            entityCurrentChanged(*shown, shown->list->currentIndex());
    });
}

bool OrvaneWidget::entityAdd(EntityPage &page, const QString &value)
{
    // An empty name only moves the focus to the field, so the user can type one; entityDel,
    // entityFind and entityUpdate do the same.
    const QString name = page.name();
    if (name.isEmpty()) {
        page.nameEdit->setFocus();
        return false;
    }
    KeyModel *keys = page.keys();
    if (!keys)
        return false;
    const bool added = keys->addKey(name, value);
    // Runs whatever addKey returned, so a name that is already listed gets selected too. Selecting
    // the row is also what loads the new record into the tree, through the page's currentChanged
    // slot.
    entityFind(page);
    if (added)
        ActionReport::done(tr("added %1").arg(name));
    return added;
}

void OrvaneWidget::entityDel(EntityPage &page)
{
    // Taken as it stands and not through name(): selecting a row puts the stored name here, and
    // trimming would miss a record whose name has outer spaces.
    const QString name = page.nameEdit->text();
    if (name.isEmpty()) {
        page.nameEdit->setFocus();
        return;
    }
    KeyModel *keys = page.keys();
    if (!keys)
        return;
    // The name in the field decides what is deleted, which need not be the selected row, so the
    // question repeats it.
    if (MessageBox::question(this, QString(), tr("Are you sure to delete %1 ?").arg(name),
                             QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (keys->removeKey(name))
        ActionReport::done(tr("deleted %1").arg(name));
}

QModelIndex OrvaneWidget::entityFind(EntityPage &page)
{
    const QString name = page.name();
    if (name.isEmpty()) {
        page.nameEdit->setFocus();
        return QModelIndex();
    }
    KeyModel *keys = page.keys();
    // match starts from index(0, 0), which is valid only if there is a row. It stops at the first
    // hit, so with ABC listed above abc, a search for abc selects ABC.
    if (!keys || keys->rowCount() == 0)
        return QModelIndex();
    // The whole text, in any case.
    const QModelIndexList hits =
        keys->match(keys->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchFixedString);
    if (hits.isEmpty())
        return QModelIndex();
    // Making the row current triggers the slot that loads its record. If the row is already
    // current, no change is signalled and the record is not read again.
    page.list->setCurrentIndex(hits.first());
    return hits.first();
}

void OrvaneWidget::entityUpdate(EntityPage &page, const QString &target)
{
    // Nothing is stored here. The name is passed on as typed, without a check that it is listed,
    // together with the table name and the caller's target.
    const QString name = page.nameEdit->text();
    if (name.isEmpty()) {
        page.nameEdit->setFocus();
        return;
    }
    publishConfigChange(page.table, name, target);
}
