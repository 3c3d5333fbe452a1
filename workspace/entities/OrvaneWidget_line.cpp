// The line page.
#include "OrvaneWidget_entity.h"

void OrvaneWidget::addLine()
{
    entityAdd(m_entityPages->line);
}

void OrvaneWidget::delLine()
{
    entityDel(m_entityPages->line);
}

void OrvaneWidget::findLine()
{
    entityFind(m_entityPages->line);
}

void OrvaneWidget::lineCurrentChanged(QModelIndex current, QModelIndex)
{
    entityCurrentChanged(m_entityPages->line, current);
}

void OrvaneWidget::updateLine()
{
    // No target is passed here; the queue dialer page hands one to the same helper for its host
    // and template views.
    entityUpdate(m_entityPages->line);
}
