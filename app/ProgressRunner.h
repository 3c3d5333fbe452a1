// Runs a piece of work on a thread of its own while a modal progress dialog
// shows how far it came ("done of total") and offers Cancel. The caller's
// slot waits for the work in a local event loop, so the window keeps
// painting and the slot still reads top to bottom.
//
//   WorkProgress progress;
//   ProgressRunner::run(this, tr("Exporting…"), tr("%1 of %2 fields"), &progress,
//                       [&] { result = Backup::exportTables(..., &progress); });
//
// Cancel only sets progress.cancelled; the work decides where it can stop
// without leaving anything half done, and the dialog waits until it has.
#ifndef ORVANE_APP_PROGRESSRUNNER_H
#define ORVANE_APP_PROGRESSRUNNER_H

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QWidget;

// Shared between the work and the dialog; the work updates done and total
// as it goes and looks at cancelled where it can stop.
struct WorkProgress {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
    std::atomic<bool> cancelled{false};

    bool isCancelled() const { return cancelled.load(std::memory_order_relaxed); }
    void add(int64_t count) { done.fetch_add(count, std::memory_order_relaxed); }
};

namespace ProgressRunner {

// Runs work on a new thread and returns when it has ended. label is shown
// above the bar; counts is a text with %1 (done) and %2 (total). Returns
// false when the user pressed Cancel.
bool run(QWidget *parent, const QString &label, const QString &counts, WorkProgress *progress,
         const std::function<void()> &work);

} // namespace ProgressRunner

#endif
