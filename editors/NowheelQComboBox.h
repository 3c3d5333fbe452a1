// A combo box that leaves the mouse wheel alone: turning the wheel over it
// never changes its current item, and the event goes on to the parent so
// that the surrounding view scrolls instead.
#ifndef ORVANE_EDITORS_NOWHEELQCOMBOBOX_H
#define ORVANE_EDITORS_NOWHEELQCOMBOBOX_H

#include <QComboBox>

class NowheelQComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit NowheelQComboBox(QWidget *parent = nullptr);

protected:
    void wheelEvent(QWheelEvent *event) override;
};

#endif
