// The extension page.
#include "OrvaneWidget_entity.h"

void OrvaneWidget::addExten()
{
    entityAdd(m_entityPages->exten);
}

void OrvaneWidget::delExten()
{
    entityDel(m_entityPages->exten);
}

void OrvaneWidget::findExten()
{
    entityFind(m_entityPages->exten);
}

void OrvaneWidget::extenCurrentChanged(QModelIndex current, QModelIndex)
{
    // The row being left, the second argument, stays unnamed because only the newly current row
    // decides what is shown.
    entityCurrentChanged(m_entityPages->exten, current);
}
