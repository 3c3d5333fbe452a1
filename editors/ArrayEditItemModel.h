// The table behind the array editor: a standard item model, one item per
// cell, that also hands each column's attribute descriptor to the attribute
// delegate through role 256, so every column gets the input widget its spec
// asks for.
#ifndef ORVANE_EDITORS_ARRAYEDITITEMMODEL_H
#define ORVANE_EDITORS_ARRAYEDITITEMMODEL_H

#include "qz_json.h"

#include <QStandardItemModel>
#include <QStringList>
#include <QVector>

class ArrayEditItemModel : public QStandardItemModel
{
    Q_OBJECT
public:
    // One column per spec. A spec that parses as a JSON object is the column's
    // descriptor; "wday" is a select-only week-day list storing positions;
    // any other text s is a plain attribute of "input_type" s. A non-empty
    // filter and candidate list fill "input_filter" and "input_candidate"
    // where the descriptor has none.
    ArrayEditItemModel(const QStringList &columnSpecs, const QStringList &candidates, const QString &filter,
        QObject *parent = nullptr);
    ~ArrayEditItemModel() override;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The descriptor of a column (owned by the model), nullptr when out of range.
    qz_json_object *columnDescriptor(int column) const;

    // The descriptor a column spec stands for, as a new value the caller frees.
    static qz_json_value *descriptorForSpec(const QString &spec);

private:
    QVector<qz_json_value *> m_descriptors;
};

#endif
