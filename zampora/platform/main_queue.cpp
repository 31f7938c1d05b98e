/*
 * Queues tasks on the default GLib main context as one-shot sources, and runs that context by hand
 * for waits that have a deadline. Each task is copied to the heap, run by runOnce, and freed by
 * destroyTask when its source goes, whether or not it ran. runMainLoopUntil repeats
 * runMainLoopOnce, which adds a timer to each blocking iteration so the wait ends at the deadline.
 */
#include "platform/main_queue.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace zampora::platform {
namespace {

gboolean runOnce(gpointer data) {
  (*static_cast<MainQueue::Task*>(data))();
  // Removing the source after one run makes each task one-shot; GLib then calls destroyTask on the
  // copy.
  return G_SOURCE_REMOVE;
}

void destroyTask(gpointer data) { delete static_cast<MainQueue::Task*>(data); }

gboolean wakeUp(gpointer) { return G_SOURCE_REMOVE; }

}  // namespace

void MainQueue::async(Task task) {
  auto* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, runOnce, new Task(std::move(task)), destroyTask);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void MainQueue::after(double seconds, Task task) {
  // The delay is clamped to a day, then rounded to whole milliseconds: 0.0004 s gives 0 ms and 1.5
  // s gives 1500 ms.
  const auto ms = static_cast<guint>(std::clamp(seconds, 0.0, 86400.0) * 1000.0 + 0.5);
  auto* source = g_timeout_source_new(ms);
  g_source_set_callback(source, runOnce, new Task(std::move(task)), destroyTask);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

bool runMainLoopOnce(std::chrono::steady_clock::time_point until) {
  using namespace std::chrono;
  const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
  // With no time left it only polls: a non-blocking iteration dispatches whatever is already
  // ready.
  if (left <= 0) return g_main_context_iteration(nullptr, FALSE);
  // A timer bounds the blocking wait; it is removed again when something else woke
  // the loop first.
  const guint timer =
      g_timeout_add(static_cast<guint>(std::min<long long>(left, G_MAXINT)), wakeUp, nullptr);
  auto* source = g_main_context_find_source_by_id(nullptr, timer);
  // The extra reference keeps the source valid to query below, even when the timer fired and GLib
  // destroyed it.
  g_source_ref(source);
  const bool dispatched = g_main_context_iteration(nullptr, TRUE);
  if (!g_source_is_destroyed(source)) g_source_destroy(source);
  g_source_unref(source);
  return dispatched;
}

bool runMainLoopUntil(const std::function<bool()>& condition,
                      std::chrono::steady_clock::time_point until) {
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return condition();
    runMainLoopOnce(until);
  }
  return true;
}

}  // namespace zampora::platform
