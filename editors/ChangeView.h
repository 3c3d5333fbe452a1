// Before and after of one stored value side by side, for a page's splitter
// or a dialog:
//
//   auto *change = new ChangeView(splitter);
//   change->addAction(revertAction);            // shown as a button beside the summary
//   change->showChange(entry.before, entry.after, options);
//   change->setReadOnly(!entry.revertible, tr("too large to take back"));
//
// A summary line with the counts, an "Only changes" switch and the rows
// (path | before | after); changed characters are painted as character
// formats of plain text, never as markup. Read-only disables the actions
// added to the view and says why. Ctrl+C copies the selected rows as
// tab-separated plain text (secrets stay masked).
#ifndef ORVANE_EDITORS_CHANGEVIEW_H
#define ORVANE_EDITORS_CHANGEVIEW_H

#include "ChangeDiff.h"

#include <QHash>
#include <QWidget>

class ChangeModel;
class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QTreeView;

class ChangeView : public QWidget
{
    Q_OBJECT

public:
    explicit ChangeView(QWidget *parent = nullptr);

    // Compares and shows (null: the field did not exist).
    void showChange(
        const QByteArray &before, const QByteArray &after, const ChangeDiffOptions &options = ChangeDiffOptions());
    // Shows a comparison made elsewhere (for example off the GUI thread).
    void setDiff(const ChangeDiff &diff);
    void clear();
    const ChangeDiff &diff() const;

    bool onlyChanges() const;
    void setOnlyChanges(bool only);

    // A read-only view keeps its actions disabled and shows reason above the
    // rows (nothing when empty).
    void setReadOnly(bool readOnly, const QString &reason = QString());
    bool isReadOnly() const { return m_readOnly; }

    QString summary() const;
    ChangeModel *model() const { return m_model; }
    QTreeView *view() const { return m_view; }

public slots:
    // Puts the selected rows on the clipboard: path, before and after,
    // tab-separated, one line each, whole texts.
    void copySelection();

signals:
    void onlyChangesChanged(bool only);

protected:
    // Actions added to the view become buttons beside the summary.
    void actionEvent(QActionEvent *event) override;

private:
    void updateSummary();

    ChangeModel *m_model;
    QLabel *m_summary;
    QCheckBox *m_onlyChanges;
    QWidget *m_actions;
    QHBoxLayout *m_actionLayout;
    QLabel *m_readOnlyReason;
    QTreeView *m_view;
    QHash<QAction *, QToolButton *> m_buttons;
    bool m_readOnly = false;
};

#endif
