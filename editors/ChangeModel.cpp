/*
 * Serves one diff to views as a read-only table, through a list of the positions of the rows that
 * pass the filter. setDiff() and setOnlyChanges() rebuild that list inside a model reset, and
 * changeRow() then leads from a view's row through the list to a row of the diff. data() works out
 * texts, marks and colours on request and caches nothing. The shown text and the marks of a cell
 * come from the same cut, so their positions agree.
 */
#include "ChangeModel.h"

namespace {

const QString kEllipsis = QStringLiteral("...");

// text cut to ChangeModel::DisplayLimit characters, starting a little before
// its first mark when that lies beyond the cut; *shown gets the marks moved
// onto the cut text.
QString cutText(const QString &text, const QVector<ChangeMark> &marks, QVector<ChangeMark> *shown)
{
    if (text.size() <= ChangeModel::DisplayLimit) {
        *shown = marks;
        return text;
    }
    int start = 0;
    // The first mark decides the window, so marks must come in ascending order. With a limit of
    // 1000 and a lead of 40, a first mark at 959 leaves the cut starting at 0, while one at 2000
    // starts it at 1960.
    if (!marks.isEmpty() && marks.first().start >= ChangeModel::DisplayLimit - ChangeModel::DisplayLead)
        start = marks.first().start - ChangeModel::DisplayLead;
    QString cut;
    if (start > 0)
        cut = kEllipsis;
    // Moves a position in text to one in cut, counting both the dropped start and the leading
    // dots. For a start of 1960 it is 3 - 1960 = -1957, so a mark at 2000 lands at 43.
    const int offset = cut.size() - start;
    const int begin = cut.size();
    cut += text.midRef(start, ChangeModel::DisplayLimit);
    const int end = cut.size();
    if (start + ChangeModel::DisplayLimit < text.size())
        cut += kEllipsis;
    shown->clear();
    // Marks are clamped to the copied characters, so none covers an ellipsis, and one wholly
    // outside is dropped. With begin 3 and end 1003, a mark moved to 1000 and 10 long keeps a
    // length of 3.
    for (const ChangeMark &mark : marks) {
        const int from = std::max(begin, mark.start + offset);
        const int to = std::min(end, mark.start + mark.length + offset);
        if (to > from)
            shown->append(ChangeMark { from, to - from });
    }
    return cut;
}

} // namespace

ChangeModel::ChangeModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    qRegisterMetaType<QVector<ChangeMark>>();
}

void ChangeModel::setDiff(const ChangeDiff &diff)
{
    // The diff and the list of positions must change together inside the reset, or a view could
    // ask for rows of the old diff. Pointers from changeRow() do not outlive this call.
    beginResetModel();
    m_diff = diff;
    rebuild();
    endResetModel();
}

void ChangeModel::clear()
{
    setDiff(ChangeDiff());
}

void ChangeModel::setOnlyChanges(bool only)
{
    // An unchanged filter must not reset the model, since a reset costs the views their selection.
    if (only == m_onlyChanges)
        return;
    beginResetModel();
    m_onlyChanges = only;
    rebuild();
    endResetModel();
}

// Must run inside a model reset, as it changes the row count without telling the views. With the
// filter on, the kinds Unchanged, Changed, Unchanged, Added give the positions 1 and 3, so view
// row 1 is row 3 of the diff.
void ChangeModel::rebuild()
{
    m_shown.clear();
    m_shown.reserve(m_diff.rows.size());
    for (int i = 0; i < m_diff.rows.size(); ++i) {
        if (!m_onlyChanges || m_diff.rows.at(i).kind != ChangeKind::Unchanged)
            m_shown.append(i);
    }
}

const ChangeRow *ChangeModel::changeRow(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return nullptr;
    return &m_diff.rows.at(m_shown.at(row));
}

QColor ChangeModel::background(ChangeKind kind)
{
    // Translucent, so that light and dark palettes both keep their text
    // readable.
    switch (kind) {
    case ChangeKind::Added:
        return QColor(40, 167, 69, 56);
    case ChangeKind::Removed:
        return QColor(215, 58, 73, 56);
    case ChangeKind::Changed:
        return QColor(255, 193, 7, 64);
    case ChangeKind::Unchanged:
        break;
    }
    return QColor();
}

// More opaque than background(), because a mark is painted over the tint of its cell.
QColor ChangeModel::markColor(ChangeKind kind)
{
    switch (kind) {
    case ChangeKind::Added:
        return QColor(40, 167, 69, 150);
    case ChangeKind::Removed:
        return QColor(215, 58, 73, 150);
    case ChangeKind::Changed:
        return QColor(255, 160, 0, 160);
    case ChangeKind::Unchanged:
        break;
    }
    return QColor();
}

int ChangeModel::rowCount(const QModelIndex &parent) const
{
    // The rows have no children; a tree view asks for them with a valid parent and must get 0.
    return parent.isValid() ? 0 : m_shown.size();
}

int ChangeModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ChangeModel::data(const QModelIndex &index, int role) const
{
    const ChangeRow *row = index.isValid() ? changeRow(index.row()) : nullptr;
    if (!row)
        return QVariant();
    const int column = index.column();
    // For the path column these two refer to the after side, so the roles below have to test for
    // that column before using them.
    const QString &text = column == BeforeColumn ? row->before : row->after;
    const QVector<ChangeMark> &marks = column == BeforeColumn ? row->beforeMarks : row->afterMarks;
    switch (role) {
    case Qt::DisplayRole:
        if (column == PathColumn) {
            if (row->path.isEmpty() && m_diff.form == ChangeForm::Json)
                return tr("(whole value)");
            return row->path;
        } else {
            QVector<ChangeMark> shown;
            return cutText(text, marks, &shown);
        }
    case FullTextRole:
        return column == PathColumn ? data(index, Qt::DisplayRole) : QVariant(text);
    case MarksRole: {
        if (column == PathColumn)
            return QVariant();
        QVector<ChangeMark> shown;
        // Cuts the text again only to get the marks that fit what DisplayRole returns.
        cutText(text, marks, &shown);
        return QVariant::fromValue(shown);
    }
    case KindRole:
        return static_cast<int>(row->kind);
    case MaskedRole:
        return row->masked;
    case Qt::BackgroundRole: {
        // Only a side that takes part is tinted: an added row colours path and after, a removed
        // row path and before, a changed row all three.
        const bool colour = column == PathColumn ? row->kind != ChangeKind::Unchanged
            : column == BeforeColumn             ? row->kind == ChangeKind::Removed || row->kind == ChangeKind::Changed
                                                 : row->kind == ChangeKind::Added || row->kind == ChangeKind::Changed;
        return colour ? QVariant(background(row->kind)) : QVariant();
    }
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: {
        if (column != PathColumn)
            return QVariant();
        QString kind;
        switch (row->kind) {
        case ChangeKind::Added:
            kind = tr("added");
            break;
        case ChangeKind::Removed:
            kind = tr("removed");
            break;
        case ChangeKind::Changed:
            kind = tr("changed");
            break;
        case ChangeKind::Unchanged:
            kind = tr("unchanged");
            break;
        }
        return row->masked ? tr("%1, masked: a secret").arg(kind) : kind;
    }
    default:
        return QVariant();
    }
}

QVariant ChangeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case PathColumn:
        return m_diff.form == ChangeForm::Text ? tr("Line") : tr("Path");
    case BeforeColumn:
        return tr("Before");
    case AfterColumn:
        return tr("After");
    default:
        return QVariant();
    }
}

Qt::ItemFlags ChangeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
