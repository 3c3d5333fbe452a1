// A tree view in which a press on empty space clears the current entry.
#ifndef ORVANE_EDITORS_UNSELECTTREEVIEW_H
#define ORVANE_EDITORS_UNSELECTTREEVIEW_H

#include <QTreeView>

class UnSelectTreeView : public QTreeView
{
    Q_OBJECT

public:
    explicit UnSelectTreeView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

#endif
