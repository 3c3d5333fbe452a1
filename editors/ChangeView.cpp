/*
 * Shows a diff in a table under a summary line, with a filter box and a button for each action
 * added to the widget. A new diff goes into the model first, and the path width and summary are
 * then derived from what the model holds, so the widget keeps no copy of its own. The delegate
 * paints the marks that the model supplies. Buttons follow the widget's action list through
 * actionEvent(), and read-only mode disables their container while the table stays usable.
 */
#include "ChangeView.h"

#include "ActionReport.h"
#include "ChangeModel.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows up to this many size the path column to its contents.
const int kMeasuredRows = 2000;

// Paints a value with its changed characters on a stronger background, as
// character formats of a plain-text layout.
class ChangeDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Positions refer to the cut text of DisplayRole, which is also what opt.text holds. The
        // path column and rows without marks get an empty list and take the standard painting.
        const QVector<ChangeMark> marks = index.data(ChangeModel::MarksRole).value<QVector<ChangeMark>>();
        if (marks.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // The text rectangle is taken while opt still has its text, since the style lays out the
        // item from it.
        QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
        // The same inset as Qt's common style gives item text, so cells with and without marks
        // line up.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        textRect.adjust(margin, 0, -margin, 0);
        const QString text = opt.text;
        // With the text emptied, the style draws only the background, selection and focus; the
        // text follows on top through the layout.
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        // The side picks the colour, not the kind of the row: a changed row keeps its own tint but
        // has its marks in the removed colour before and in the added colour after.
        const ChangeKind kind = index.column() == ChangeModel::BeforeColumn ? ChangeKind::Removed : ChangeKind::Added;
        QVector<QTextLayout::FormatRange> formats;
        for (const ChangeMark &mark : marks) {
            QTextLayout::FormatRange range;
            range.start = mark.start;
            range.length = mark.length;
            range.format.setBackground(ChangeModel::markColor(kind));
            formats.append(range);
        }
        QTextLayout layout(text, opt.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(textOption);
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // A width no text reaches keeps everything on one line; the clip below cuts off what does
        // not fit the cell.
        if (line.isValid())
            line.setLineWidth(1e7);
        layout.endLayout();

        painter->save();
        painter->setClipRect(textRect);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        const qreal top = textRect.top() + (textRect.height() - (line.isValid() ? line.height() : 0)) / 2;
        layout.draw(painter, QPointF(textRect.left(), top));
        painter->restore();
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // Both the standard painting and paint() above call this override, so a mask is italic
        // with or without marks.
        QStyledItemDelegate::initStyleOption(option, index);
        // A mask reads as a mask, not as a value of six asterisks.
        if (index.column() != ChangeModel::PathColumn && index.data(ChangeModel::MaskedRole).toBool())
            option->font.setItalic(true);
    }
};

} // namespace

// Members are initialised in the order the class declares them, so m_actions has to be declared
// before m_actionLayout, which is built on it.
ChangeView::ChangeView(QWidget *parent)
    : QWidget(parent)
    , m_model(new ChangeModel(this))
    , m_summary(new QLabel(this))
    , m_onlyChanges(new QCheckBox(tr("Only changes"), this))
    , m_actions(new QWidget(this))
    , m_actionLayout(new QHBoxLayout(m_actions))
    , m_readOnlyReason(new QLabel(this))
    , m_view(new QTreeView(this))
{
    m_summary->setObjectName(QStringLiteral("label_Change_Summary"));
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_onlyChanges->setObjectName(QStringLiteral("checkBox_Change_Only"));
    m_actions->setObjectName(QStringLiteral("widget_Change_Actions"));
    m_actionLayout->setContentsMargins(0, 0, 0, 0);
    m_readOnlyReason->setObjectName(QStringLiteral("label_Change_ReadOnly"));
    m_readOnlyReason->setTextFormat(Qt::PlainText);
    m_readOnlyReason->setWordWrap(true);
    m_readOnlyReason->hide();

    m_view->setObjectName(QStringLiteral("treeView_Change"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new ChangeDelegate(m_view));
    m_view->setRootIsDecorated(false);
    // Lets the tree take one row's height for all of them instead of measuring each, which matters
    // for long diffs.
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QHeaderView *header = m_view->header();
    // A stretched last section would override its resize mode; with this off, before and after
    // share equally what the path column leaves. The modes are set per section and so need the
    // model to be in place already.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(ChangeModel::PathColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(ChangeModel::BeforeColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(ChangeModel::AfterColumn, QHeaderView::Stretch);

    auto *copy = new QAction(tr("Copy"), m_view);
    copy->setObjectName(QStringLiteral("action_Change_Copy"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut works only while the table has the focus, so text selected in the summary label
    // can still be copied with the same keys.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &ChangeView::copySelection);
    // Added to the table and not to this widget, so it appears in the context menu and
    // actionEvent() makes no button for it.
    m_view->addAction(copy);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_summary, 1);
    top->addWidget(m_onlyChanges);
    top->addWidget(m_actions);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_readOnlyReason);
    layout->addWidget(m_view, 1);

    connect(m_onlyChanges, &QCheckBox::toggled, this, [this](bool only) {
        m_model->setOnlyChanges(only);
        emit onlyChangesChanged(only);
    });
    setOnlyChanges(true);
    updateSummary();
}

void ChangeView::showChange(const QByteArray &before, const QByteArray &after, const ChangeDiffOptions &options)
{
    setDiff(compareStoredValues(before, after, options));
}

void ChangeView::setDiff(const ChangeDiff &diff)
{
    m_model->setDiff(diff);
    // Counts the rows left by the filter: a diff of 50000 rows with 12 changes is still measured
    // when only changes are shown. Above the limit the column keeps its width, and switching the
    // filter later does not measure again.
    if (m_model->rowCount() <= kMeasuredRows)
        m_view->resizeColumnToContents(ChangeModel::PathColumn);
    updateSummary();
}

void ChangeView::clear()
{
    m_model->clear();
    updateSummary();
}

const ChangeDiff &ChangeView::diff() const
{
    return m_model->diff();
}

bool ChangeView::onlyChanges() const
{
    return m_onlyChanges->isChecked();
}

void ChangeView::setOnlyChanges(bool only)
{
    // A real change of the box runs the toggled handler, which updates the model and emits
    // onlyChangesChanged(); the call after it then returns early. If the box already has this
    // state, no signal is sent.
    m_onlyChanges->setChecked(only);
    m_model->setOnlyChanges(only);
}

void ChangeView::setReadOnly(bool readOnly, const QString &reason)
{
    m_readOnly = readOnly;
    // Disabling the container leaves the actions' own enabled state alone, so each button returns
    // to what its action says. Buttons added meanwhile are disabled too.
    m_actions->setEnabled(!readOnly);
    m_readOnlyReason->setText(readOnly ? reason : QString());
    m_readOnlyReason->setVisible(readOnly && !reason.isEmpty());
}

QString ChangeView::summary() const
{
    return m_summary->text();
}

void ChangeView::updateSummary()
{
    const ChangeDiff &diff = m_model->diff();
    // Neither side exists after clear() or before the first diff, and the label is then blank. A
    // create or a delete has one side and gets its summary.
    const bool empty = !diff.beforeExists && !diff.afterExists;
    m_summary->setText(empty ? QString() : changeSummary(diff));
}

void ChangeView::copySelection()
{
    QModelIndexList rows = m_view->selectionModel()->selectedRows(ChangeModel::PathColumn);
    if (rows.isEmpty())
        return;
    // The selection lists rows in the order they were picked; the copy follows the order of the
    // table.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList lines;
    for (const QModelIndex &row : qAsConst(rows)) {
        QStringList cells;
        // Takes the full text, so values cut for display are copied whole, while a masked row
        // yields its mask. A row becomes path, before and after with tabs between them.
        for (int column = 0; column < ChangeModel::ColumnCount; ++column)
            cells << m_model->index(row.row(), column).data(ChangeModel::FullTextRole).toString();
        lines << cells.join(QLatin1Char('\t'));
    }
    QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    ActionReport::done(tr("copied %1 rows").arg(lines.size()));
}

void ChangeView::actionEvent(QActionEvent *event)
{
    QAction *action = event->action();
    switch (event->type()) {
    case QEvent::ActionAdded: {
        auto *button = new QToolButton(m_actions);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // An action appended at the end has no successor, so the lookup gives null and the button
        // goes last. With buttons A and B, inserting C before B gives position 1.
        QToolButton *before = m_buttons.value(event->before());
        const int position = before ? m_actionLayout->indexOf(before) : m_actionLayout->count();
        m_actionLayout->insertWidget(position, button);
        m_buttons.insert(action, button);
        break;
    }
    case QEvent::ActionRemoved:
        // Taking the entry out first leaves no dangling pointer in the map, and the deleted button
        // leaves the layout by itself. An action without a button gives null, which delete
        // ignores.
        delete m_buttons.take(action);
        break;
    default:
        break;
    }
    QWidget::actionEvent(event);
}
