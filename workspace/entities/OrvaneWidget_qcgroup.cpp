// The real-time QC keyword group page.
#include "OrvaneWidget_entity.h"

void OrvaneWidget::addQcGroup()
{
    entityAdd(m_entityPages->qcGroup);
}

void OrvaneWidget::delQcGroup()
{
    entityDel(m_entityPages->qcGroup);
}

void OrvaneWidget::findQcGroup()
{
    entityFind(m_entityPages->qcGroup);
}

void OrvaneWidget::qcgroupCurrentChanged(QModelIndex current, QModelIndex)
{
    // An invalid index, as when the list loses its current row, is passed on unchanged, so
    // entityCurrentChanged has to cope with no selection too.
    entityCurrentChanged(m_entityPages->qcGroup, current);
}

void OrvaneWidget::updateQcGroup()
{
    entityUpdate(m_entityPages->qcGroup);
}
