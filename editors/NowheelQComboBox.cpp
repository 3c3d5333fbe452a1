#include "NowheelQComboBox.h"

#include <QWheelEvent>

NowheelQComboBox::NowheelQComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

void NowheelQComboBox::wheelEvent(QWheelEvent *event)
{
    // Not accepted: the application hands the event on to the parent widgets.
    event->ignore();
}
