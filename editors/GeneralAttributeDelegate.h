// The item delegate of every attribute tree. For each cell it reads the
// attribute descriptor the model hands out through role 256 (a
// qz_json_object pointer) and builds the input widget the descriptor asks
// for inside a small container widget: line edits, combo boxes, spin boxes,
// date and time edits, check boxes, a file chooser, the multi-select list and
// the array editor. Every change is committed at once; the model converts and
// stores the values the editors hand over.
//
// The container carries what later steps need as dynamic properties:
// "input_type", "data_type", "default_variant" and, for array input,
// "input_separator" and "input_selectindex". The multi-select combo box keeps
// the texts of its checked items, joined with the separator, in "actualtext".
#ifndef ORVANE_EDITORS_GENERALATTRIBUTEDELEGATE_H
#define ORVANE_EDITORS_GENERALATTRIBUTEDELEGATE_H

#include "qz_json.h"

#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariant>

class GeneralAttributeDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GeneralAttributeDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(
        QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The candidates of a descriptor's "input_candidate", with Redis
    // references resolved against the current CTI domain; empty for none.
    // A candidate may hold a line break: the text before it is the item, the
    // text after it the item's tool tip.
    static QStringList candidateList(const qz_json_object *descriptor);

    // The default a descriptor's "value" gives its editor, converted to the
    // descriptor's "type"; invalid when there is none.
    static QVariant defaultValue(const qz_json_object *descriptor);

public slots:
    // Commits the editor container holding the sending combo box.
    void currentTextChanged(const QString &text);

private:
    void commitContainer(QWidget *container) const;
    QVariant editorValue(QWidget *container) const;
};

#endif
