// The host list of the main window: shows a host's whole item text when it
// fits, else elides it in the middle (the start names the domain, the end
// the CTI domain, both tell hosts apart); the full text is the tool tip of
// the box and of each entry, and the popup is as wide as its longest entry.
// Items keep their real texts, so finding and selecting by name still works.
#ifndef ORVANE_WORKSPACE_HOSTCOMBOBOX_H
#define ORVANE_WORKSPACE_HOSTCOMBOBOX_H

#include <QComboBox>

class HostComboBox : public QComboBox
{
    Q_OBJECT

public:
    // Characters of a typical item text the box is wide enough for ("main.demo.example-fs-main<cc.demo.example>").
    static constexpr int TypicalLength = 44;

    explicit HostComboBox(QWidget *parent = nullptr);

    // The current text as the box paints it in its present width.
    QString shownText() const;

    QSize sizeHint() const override;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void itemsInserted(const QModelIndex &parent, int first, int last);
    int textWidth() const;
};

#endif
