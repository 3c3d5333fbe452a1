// The SIP profile page: names are trimmed; Add offers the "internal" and
// "external" presets, Find falls back to searching the attribute tree.
#include "OrvaneWidget_entity.h"

#include "GeneralAttributeModel.h"
#include "KeyModel.h"
#include "TreeSearch.h"

#include <QLineEdit>
#include <QTreeView>

namespace {

struct Preset {
    const char *parameter;
    const char *internal;  // nullptr: not set by this preset
    const char *external;
};

// Applied in this order to the parameter group (the fourth top-level row).
const Preset kPresets[] = {
    {"auth-calls", "true", "false"},
    {"disable-register", "false", "true"},
    {"auth-calls-acl-only", "false", "false"},
    {"disable-hold", nullptr, "true"},
    {"apply-inbound-acl", nullptr, "inbound"},
    {"dbname", "sqlite://memory://file:%1?mode=memory&cache=shared",
     "sqlite://memory://file:%1?mode=memory&cache=shared"},
};

constexpr int kParameterGroupRow = 3;

// The attribute name of a row (its descriptor's "name"), empty when unknown.
QString attributeName(const QModelIndex &valueIndex)
{
    const auto *descriptor =
        static_cast<const qz_json_object *>(valueIndex.data(GeneralAttributeModel::DescriptorRole).value<void *>());
    return QString::fromUtf8(qz_json_object_get_string(descriptor, "name"));
}

// The first child of group whose label, or failing that whose attribute
// name, is parameter (in any case).
QModelIndex parameterRow(const QAbstractItemModel *model, const QModelIndex &group, const QString &parameter)
{
    const int rows = model->rowCount(group);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex label = model->index(row, 0, group);
        if (label.data(Qt::DisplayRole).toString().compare(parameter, Qt::CaseInsensitive) == 0)
            return label;
    }
    for (int row = 0; row < rows; ++row) {
        const QModelIndex label = model->index(row, 0, group);
        if (attributeName(label.siblingAtColumn(1)).compare(parameter, Qt::CaseInsensitive) == 0)
            return label;
    }
    return QModelIndex();
}

}  // namespace

void OrvaneWidget::addSipProfile()
{
    entityAdd(m_entityPages->sipProfile);
}

void OrvaneWidget::addSipProfileInternal()
{
    addSipProfilePreset(false);
}

void OrvaneWidget::addSipProfileExternal()
{
    addSipProfilePreset(true);
}

void OrvaneWidget::addSipProfilePreset(bool external)
{
    EntityPage &page = m_entityPages->sipProfile;
    KeyModel *keys = page.keys();
    const int before = keys->rowCount();
    addSipProfile();
    if (keys->rowCount() <= before)
        return;

    const QString name = page.name();
    GeneralAttributeModel *model = page.attributes;
    const QModelIndex group = model->index(kParameterGroupRow, 0);
    for (const Preset &preset : kPresets) {
        const char *value = external ? preset.external : preset.internal;
        if (!value)
            continue;
        const QModelIndex row = parameterRow(model, group, QString::fromLatin1(preset.parameter));
        if (!row.isValid())
            continue;
        const QModelIndex cell = row.siblingAtColumn(1);
        // Only the dbname preset names the profile.
        QString text = QString::fromUtf8(value);
        if (text.contains(QLatin1String("%1")))
            text = text.arg(name);
        model->setData(cell, text, Qt::EditRole);
        // The check box of a boolean shows the stored state only when reopened.
        if (page.tree->isPersistentEditorOpen(cell)) {
            page.tree->closePersistentEditor(cell);
            page.tree->openPersistentEditor(cell);
        }
    }
}

void OrvaneWidget::delSipProfile()
{
    entityDel(m_entityPages->sipProfile);
}

void OrvaneWidget::findSipProfile()
{
    EntityPage &page = m_entityPages->sipProfile;
    if (page.name().isEmpty()) {
        page.nameEdit->setFocus();
        return;
    }
    if (!entityFind(page).isValid())
        findSipProfileAttribute();
}

void OrvaneWidget::findSipProfileAttribute()
{
    EntityPage &page = m_entityPages->sipProfile;
    const QString text = page.nameEdit->text();
    if (text.isEmpty()) {
        page.nameEdit->setFocus();
        return;
    }
    findTreeNode(page.tree, text);
}

void OrvaneWidget::sipProfileCurrentChanged(QModelIndex current, QModelIndex)
{
    entityCurrentChanged(m_entityPages->sipProfile, current);
}
