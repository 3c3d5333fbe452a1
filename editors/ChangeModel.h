// The rows of one ChangeDiff as a flat table: path | before | after. Each
// cell is plain text; what changed is told by the background of the cell
// (BackgroundRole) and, inside a changed value, by the characters of
// MarksRole, which a view paints as character formats.
#ifndef ORVANE_EDITORS_CHANGEMODEL_H
#define ORVANE_EDITORS_CHANGEMODEL_H

#include "ChangeDiff.h"

#include <QAbstractTableModel>
#include <QColor>

class ChangeModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { PathColumn, BeforeColumn, AfterColumn, ColumnCount };
    enum Role {
        KindRole = Qt::UserRole + 1, // int(ChangeKind) of the row
        MarksRole, // QVector<ChangeMark> of the shown text (before and after columns)
        MaskedRole, // bool: the row is a secret
        FullTextRole, // the cell's whole text (the display cuts long ones)
    };
    // Shown texts longer than this are cut, around their first change, with "...".
    enum { DisplayLimit = 1000, DisplayLead = 40 };

    explicit ChangeModel(QObject *parent = nullptr);

    void setDiff(const ChangeDiff &diff);
    const ChangeDiff &diff() const { return m_diff; }
    void clear();

    // Hides the unchanged rows.
    void setOnlyChanges(bool only);
    bool onlyChanges() const { return m_onlyChanges; }

    // The diff's row shown at row; nullptr when there is none.
    const ChangeRow *changeRow(int row) const;

    // The colours of a kind: a cell's background and a mark inside a value.
    static QColor background(ChangeKind kind);
    static QColor markColor(ChangeKind kind);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void rebuild();

    ChangeDiff m_diff;
    QVector<int> m_shown; // positions in m_diff.rows
    bool m_onlyChanges = false;
};

#endif
