// A banner of plain text laid over the top of a view that says why the view shows nothing
// (or shows a record read-only): "8001 holds text that is not JSON ...".
#ifndef ORVANE_EDITORS_PROBLEMLABEL_H
#define ORVANE_EDITORS_PROBLEMLABEL_H

#include <QString>

class QAbstractScrollArea;
class QLabel;

// Shows text across the top of the view's viewport (created on first use, object name
// "label_View_Problem"); an empty text hides it.
void showProblem(QAbstractScrollArea *view, const QString &text);
// The label of view, nullptr before the first problem.
QLabel *problemLabel(const QAbstractScrollArea *view);

#endif
