// The schedule dialer page.
#include "OrvaneWidget_entity.h"

#include "TestAutoDialDialog.h"

#include <QListView>

void OrvaneWidget::addScheduleDialer()
{
    entityAdd(m_entityPages->scheduleDialer);
}

void OrvaneWidget::delScheduleDialer()
{
    entityDel(m_entityPages->scheduleDialer);
}

void OrvaneWidget::findScheduleDialer()
{
    entityFind(m_entityPages->scheduleDialer);
}

void OrvaneWidget::updateScheduleDialer()
{
    entityUpdate(m_entityPages->scheduleDialer);
}

void OrvaneWidget::scheduledialerCurrentChanged(QModelIndex current, QModelIndex)
{
    entityCurrentChanged(m_entityPages->scheduleDialer, current);
}

void OrvaneWidget::testScheduleDialer()
{
    // The schedule comes from the list's current row, not from the name field, which may hold text
    // typed since the row was selected.
    const QModelIndex current = m_entityPages->scheduleDialer.list->currentIndex();
    if (!current.isValid())
        return;
    const QString schedule = current.data(Qt::DisplayRole).toString();
    if (schedule.isEmpty())
        return;
    // exec() runs its own event loop until the dialog closes; the name was copied out beforehand,
    // so later list changes do not affect it.
    TestAutoDialDialog dialog(TestAutoDialDialog::ScheduleMode, schedule, this);
    dialog.exec();
}
