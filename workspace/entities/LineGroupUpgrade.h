// The upgrade of line groups stored in the older layout ("line" members "1"
// and "2" instead of "G1" and "G2"), without widgets.
#ifndef ORVANE_WORKSPACE_LINEGROUPUPGRADE_H
#define ORVANE_WORKSPACE_LINEGROUPUPGRADE_H

#include "qz_redis.h"

#include <QByteArray>

// Converts every record of the hash key that needs it: all records are read
// in one pipeline and the converted ones written back in a second. Failures
// are ignored; records that are missing or not JSON are skipped. Returns the
// number of records written.
int upgradeLineGroups(qz_redis_context *context, const QByteArray &key);

#endif
