/*
 * Passes presses on an entry to QTreeView and handles all others itself.
 */
#include "UnSelectTreeView.h"

#include <QMouseEvent>

UnSelectTreeView::UnSelectTreeView(QWidget *parent)
    : QTreeView(parent)
{
}

void UnSelectTreeView::mousePressEvent(QMouseEvent *event)
{
    if (indexAt(event->pos()).isValid()) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // An invalid index leaves no current entry; QTreeView never sees this press.
    setCurrentIndex(QModelIndex());
}
