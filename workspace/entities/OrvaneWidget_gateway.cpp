// The gateway page.
#include "OrvaneWidget_entity.h"

void OrvaneWidget::addGateway()
{
    entityAdd(m_entityPages->gateway);
}

void OrvaneWidget::delGateway()
{
    entityDel(m_entityPages->gateway);
}

void OrvaneWidget::findGateway()
{
    entityFind(m_entityPages->gateway);
}

void OrvaneWidget::gatewayCurrentChanged(QModelIndex current, QModelIndex)
{
    // Add, delete, find and this handler all get the same EntityPage, so they share one name field
    // and list.
    entityCurrentChanged(m_entityPages->gateway, current);
}
