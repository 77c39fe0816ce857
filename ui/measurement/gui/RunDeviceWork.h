#pragma once
// The measurement frames' way to the run worker: the devices' part of a run's start and stop
// runs there while the GUI thread goes on answering the window's events.

#include <functional>
#include <string>

namespace vsk {

// Runs Job on the run worker and returns once it has run; meanwhile the GUI thread keeps
// handling its events (a click, a repaint, a timer). On the worker itself Job runs at once.
void WaitForDeviceWork(const std::string& Name, std::function<void()> Job);
// True while the GUI thread handles events inside WaitForDeviceWork: a handler run then works
// beside a device job that may read the settings it would change.
bool GuiWaitsForDeviceWork();
// Queues Job on the run worker after the jobs asked before and returns at once.
void PostDeviceWork(const std::string& Name, std::function<void()> Job);
// From any thread: Call runs on the GUI thread, queued behind the events already waiting.
void QueueOnGuiThread(std::function<void()> Call);

}  // namespace vsk
