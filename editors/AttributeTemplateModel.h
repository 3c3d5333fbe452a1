// The template editor's model: one row per attribute descriptor of a loaded
// template, one column per descriptor key. Every accepted change is written
// back at once when autoWrite is set (the Redis field of the template and the
// local template file when there is one).
#ifndef ORVANE_EDITORS_ATTRIBUTETEMPLATEMODEL_H
#define ORVANE_EDITORS_ATTRIBUTETEMPLATEMODEL_H

#include "DescriptorTreeModel.h"
#include "StoredField.h"
#include "qz_json.h"

#include <QString>

class AttributeTemplateModel : public DescriptorTreeModel
{
    Q_OBJECT

public:
    enum { ColumnCount = 18 };
    // Item-data role that hands out a column's descriptor (a qz_json_object
    // pointer as void *; the model keeps it).
    enum { DescriptorRole = Qt::UserRole };

    explicit AttributeTemplateModel(int autoWrite, QObject *parent = nullptr);
    ~AttributeTemplateModel() override;

    // Descriptor key shown in column (nullptr outside 0 .. 17).
    static const char *columnKey(int column);

    void setTemplate(const QString &name);
    // The resolved path of the loaded template (see loadAttributeTemplate).
    QString templateName() const { return m_name; }
    // Why a template that is neither a file nor a stored object is not
    // shown; empty otherwise.
    QString problem() const { return m_problem; }
    // The loaded document (owned by the model), nullptr when none.
    const qz_json_value *templateRoot() const { return m_root; }

    bool insertNode(const QModelIndex &parent, int row);
    void removeNode(const QModelIndex &index);
    bool moveNodeUp(const QModelIndex &index);
    bool moveNodeDown(const QModelIndex &index);
    bool saveTemplate();

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    qz_json_value *descriptorRoot() const override { return m_root; }

private:
    static QVariant cellValue(int column, const qz_json_value *member);
    bool isCellEditable(const QModelIndex &index) const;
    bool saveAfterChange() override;

    const int m_autoWrite;
    qz_json_value *m_root = nullptr;
    QString m_name;
    StoredField m_stored;  // the template's field of "cti_template@<domain>"
    QString m_problem;
    qz_json_value *m_columnDescriptors[ColumnCount] = {};
};

#endif
