#pragma once
// The ten workers that run the online correlator's jobs for the whole run of the program: the
// tracer hands each finished slice chain to an idle worker, which correlates it, runs the
// online fit when asked and lets go of the slices it read. When all workers are busy the hand-
// over waits (and marks the fit overloaded) rather than dropping the job.

#include <cstdint>
#include <functional>
#include <string>

#include "fitting/opencl/OpenCLDevice.h"
#include "liveview/online/OnlineCorrelator.h"

namespace vsk {

// Makes Count workers (numbered 1 ... Count) in addition to those there are; the pool starts
// its ten on first use.
void InitThreads(int32_t Count);
// Hands a job to a worker: Data is the job's first slice, Chunks how many slices it may read.
// The job takes its own references on those slices, so the caller may let go of Data at once.
// Waits in 1 ms steps while every worker is busy, marking OFR's fit overloaded each time. Counts
// the hand-over among OFR's ticks (behind when an earlier job of OFR still runs); the worker
// counts the job done when it ends.
void StartThread(onlinefcs::PPseudoPixel Data, int32_t Chunks, TOnlineFCSResult* OFR);
// True while no job runs.
bool AllThreadsFinished();
// Ends every worker (each finishes its current job first); the next use starts ten again.
void TerminateThreads();
// The number of workers the pool has.
int32_t PoolThreadCount();

using TFCSLogCallback = std::function<void(TGPUSeverity, const std::string&)>;
void SetOnFCSLog(TFCSLogCallback Callback);
void FCSLog(TGPUSeverity Severity, const std::string& Text);

}  // namespace vsk
