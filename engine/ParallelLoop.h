#pragma once
// The engine's parallel loops are the program's: ParallelFor(Count, Body(Index, Slot)) and
// ParallelWorkers(Count) on the persistent worker pool.

#include "foundation/WorkerPool.h"
