// The line group page, with the upgrade of records of the older layout
// ("line" members "1" and "2" instead of "G1" and "G2").
#include "OrvaneWidget_entity.h"

#include "ConfigStore.h"
#include "LineGroupUpgrade.h"
#include "qz_json.h"
#include "qz_redis.h"
#include "qz_redis_json.h"

#include <QListView>

void OrvaneWidget::addLineGroup()
{
    entityAdd(m_entityPages->lineGroup);
}

void OrvaneWidget::delLineGroup()
{
    entityDel(m_entityPages->lineGroup);
}

void OrvaneWidget::findLineGroup()
{
    entityFind(m_entityPages->lineGroup);
}

void OrvaneWidget::updateLineGroup()
{
    entityUpdate(m_entityPages->lineGroup);
}

void OrvaneWidget::linegroupCurrentChanged(QModelIndex current, QModelIndex)
{
    entityCurrentChanged(m_entityPages->lineGroup, current);
}

void OrvaneWidget::upgradeLineGroup()
{
    const QByteArray key = ConfigStore::domainKey(QStringLiteral("cti_line_group")).toUtf8();
    upgradeLineGroups(qz_redis_default(), key);

    // The record on show was read before the upgrade; read it again so an
    // edit does not write the old layout back.
    const QModelIndex current = m_entityPages->lineGroup.list->currentIndex();
    if (current.isValid())
        linegroupCurrentChanged(current, current);
}
