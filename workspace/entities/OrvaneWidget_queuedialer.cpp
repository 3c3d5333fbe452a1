// The queue dialer page. Its list shows one of three views of the tasks: the
// current CTI domain ("队列外呼"), the templates shared by all hosts
// ("队列外呼[母版]") and the current host key ("队列外呼[主机]").
#include "OrvaneWidget_entity.h"
#include "ui_OrvaneWidget.h"

#include "ConfigStore.h"
#include "GeneralAttributeModel.h"
#include "KeyModel.h"
#include "TestAutoDialDialog.h"
#include "TreeSearch.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QTreeView>

void OrvaneWidget::addQueueDialer()
{
    entityAdd(m_entityPages->queueDialer);
}

void OrvaneWidget::delQueueDialer()
{
    entityDel(m_entityPages->queueDialer);
}

void OrvaneWidget::findQueueDialer()
{
    EntityPage &page = m_entityPages->queueDialer;
    const QModelIndex before = page.list->currentIndex();
    const QModelIndex found = entityFind(page);
    // After a view switch the row may be current already without its record on show.
    if (found.isValid() && found == before)
        queuedialerCurrentChanged(found, found);
}

void OrvaneWidget::updateQueueDialer()
{
    EntityPage &page = m_entityPages->queueDialer;
    const KeyModel *shown = page.keys();
    QString target;
    if (shown && shown == m_entityPages->queueDialerHost)
        target = ConfigStore::hostKey();
    else if (shown && shown == m_entityPages->queueDialerTemplate)
        target = ConfigStore::allTarget();
    entityUpdate(page, target);
}

void OrvaneWidget::queuedialerCurrentChanged(QModelIndex current, QModelIndex)
{
    entityCurrentChanged(m_entityPages->queueDialer, current);
}

void OrvaneWidget::testQueueDialer()
{
    QTreeView *tree = m_entityPages->queueDialer.tree;
    findTreeNode(tree, QStringLiteral("号码队列"));
    const QModelIndex current = tree->currentIndex();
    if (!current.isValid())
        return;
    QString queue = current.siblingAtColumn(1).data(Qt::DisplayRole).toString();
    const int nul = queue.indexOf(QChar(0));
    if (nul >= 0)
        queue.truncate(nul);
    if (queue.isEmpty())
        return;
    TestAutoDialDialog dialog(TestAutoDialDialog::QueueMode, queue, this);
    dialog.exec();
}

void OrvaneWidget::switchQueueDialerView(NAVIGATION navigation)
{
    EntityPages *p = m_entityPages;
    QListView *list = p->queueDialer.list;

    const QModelIndex current = list->currentIndex();
    const QString remembered = current.isValid() ? current.data(Qt::DisplayRole).toString() : QString();

    KeyModel *view = p->queueDialerDomain;
    if (navigation == NAVIGATION_QUEUE_DIALER_TEMPLATE)
        view = p->queueDialerTemplate;
    else if (navigation == NAVIGATION_QUEUE_DIALER_HOST)
        view = p->queueDialerHost;
    // Each setModel gives the list a new selection model; the old one is ours to drop.
    QItemSelectionModel *old = list->selectionModel();
    list->setModel(view);
    if (old && old != list->selectionModel() && old->parent() == list)
        delete old;
    // Showing the same view again keeps its selection model: connect once.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &OrvaneWidget::queuedialerCurrentChanged, Qt::UniqueConnection);

    ui->stackedWidget_Admin->setCurrentIndex(PAGE_QUEUEDIALER);
    p->queueDialer.attributes->setSource(QString(), QString(), QString());
    if (p->queueDialer.problem)
        p->queueDialer.problem->hide();

    if (!remembered.isEmpty())
        p->queueDialer.nameEdit->setText(remembered);
    findQueueDialer();
}
