/*
 * Turns static calls into signals of one shared object, created on first use.
 */
#include "ActionReport.h"

ActionReport *ActionReport::instance()
{
    static ActionReport report;
    return &report;
}

void ActionReport::done(const QString &text)
{
    emit instance()->reported(text);
}

void ActionReport::withdraw()
{
    emit instance()->withdrawn();
}
