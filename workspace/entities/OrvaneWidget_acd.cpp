// The ACD queue page.
#include "OrvaneWidget_entity.h"

void OrvaneWidget::addAcd()
{
    entityAdd(m_entityPages->acd);
}

void OrvaneWidget::delAcd()
{
    entityDel(m_entityPages->acd);
}

void OrvaneWidget::findAcd()
{
    entityFind(m_entityPages->acd);
}

void OrvaneWidget::acdCurrentChanged(QModelIndex current, QModelIndex)
{
    // The list's selection model calls this; an invalid index empties the attribute tree and
    // leaves the name field as it was.
    entityCurrentChanged(m_entityPages->acd, current);
}

void OrvaneWidget::updateAcd()
{
    entityUpdate(m_entityPages->acd);
}
