// One stored configuration value (the JSON object in one field of one Redis
// hash) shown as a two-column tree shaped by an attribute template: the label
// of each descriptor and the attribute's current value. Missing defaults are
// filled in on loading; every accepted edit is written back at once when
// autoWrite is set.
#ifndef ORVANE_EDITORS_GENERALATTRIBUTEMODEL_H
#define ORVANE_EDITORS_GENERALATTRIBUTEMODEL_H

#include "DescriptorTreeModel.h"
#include "qz_json.h"

#include <QByteArray>
#include <QString>

class GeneralAttributeModel : public DescriptorTreeModel
{
    Q_OBJECT

public:
    // Item-data role of column 1 that hands out the row's descriptor (a
    // qz_json_object pointer as void *; the model keeps it).
    enum { DescriptorRole = Qt::UserRole };

    explicit GeneralAttributeModel(int autoWrite, QObject *parent = nullptr);
    ~GeneralAttributeModel() override;

    // Binds the model and loads; an empty text stands for none. With all
    // three empty the model becomes empty.
    void setSource(const QString &templateName, const QString &hashKey, const QString &fieldName);
    bool saveValue();

    QString hashKey() const { return m_hashKey; }
    QString fieldName() const { return m_fieldName; }
    // The loaded value (owned by the model), nullptr when unbound.
    const qz_json_value *value() const { return m_value; }

    // Writes the default of descriptor (and of its descendants) into value
    // wherever the attribute is missing; path is the dotted path of
    // descriptor. Returns whether anything was written.
    static bool fillDefaults(const QByteArray &path, qz_json_object *descriptor, qz_json_object *value);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    // Without a value the model has no rows, even with a template loaded.
    qz_json_value *descriptorRoot() const override { return m_value ? m_template : nullptr; }

private:
    QVariant attributeValue(const QModelIndex &index) const;

    const int m_autoWrite;
    QString m_hashKey;
    QString m_fieldName;
    qz_json_value *m_template = nullptr;
    qz_json_value *m_value = nullptr;
};

#endif
