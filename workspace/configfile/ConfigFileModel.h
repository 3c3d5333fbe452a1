// One engine configuration file stored as a node tree (the JSON document of
// one field of "cti_configfile@<domain>") as a seven-column tree: element
// name, two attribute names and values, the custom attributes and the
// description of each node. Every accepted change is written back at once
// when autoWrite is set.
//
// A write only replaces what this model loaded (or last wrote): when the
// field was changed or deleted meanwhile, nothing is written unless the user
// chooses to write over it, and the user's tree stays on screen.
#ifndef ORVANE_WORKSPACE_CONFIGFILEMODEL_H
#define ORVANE_WORKSPACE_CONFIGFILEMODEL_H

#include "DescriptorTreeModel.h"
#include "StoredField.h"
#include "qz_json.h"

#include <QByteArray>
#include <QString>

class ConfigFileModel : public DescriptorTreeModel
{
    Q_OBJECT

public:
    enum { ColumnCount = 7 };
    // Item-data role that hands out a column's editor descriptor (a
    // qz_json_object pointer as void *; the model keeps it).
    enum { DescriptorRole = Qt::UserRole };
    // Longer texts are shown as their first DisplayKeep characters and "...".
    static constexpr int DisplayLimit = 80;
    static constexpr int DisplayKeep = 77;

    explicit ConfigFileModel(int autoWrite, QObject *parent = nullptr);
    ~ConfigFileModel() override;

    // Node member shown in column (nullptr outside 0 .. 6).
    static const char *columnKey(int column);

    // Resets the model to the document in field of hash key. True when the
    // field holds a JSON object (tree form); false for a missing field, a
    // text that is not JSON or JSON that is not an object, all of which the
    // page shows as text (storedField() holds what was read); with both
    // names empty the model is cleared.
    bool loadFile(const QString &key, const QString &field);
    bool loadFile(const QString &key, const QByteArray &field);
    bool addChildNode(const QModelIndex &parent, int position);
    bool removeNode(const QModelIndex &index);
    bool moveNodeUp(const QModelIndex &index);
    bool moveNodeDown(const QModelIndex &index);
    // Writes the compact JSON text of the document back (see writeField).
    bool saveToRedis();

    QString key() const { return m_key; }
    // The field name as shown (bytes that are not UTF-8 escaped).
    QString field() const { return m_field.displayName(); }
    // The stored field of the file last loaded: what was read, and the base
    // of the next write of the file in either form.
    StoredField &storedField() { return m_field; }
    // The loaded document (owned by the model), nullptr when none.
    const qz_json_value *document() const { return m_root; }

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    qz_json_value *descriptorRoot() const override { return m_root; }

private:
    bool saveAfterChange() override;

    const int m_autoWrite;
    qz_json_value *m_root = nullptr;
    QString m_key;
    StoredField m_field;
    qz_json_value *m_columnDescriptors[ColumnCount] = {};
};

#endif
