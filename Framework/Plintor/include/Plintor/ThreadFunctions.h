#pragma once

#include <functional>

#include "Plintor/PlintorExport.h"
#include "Plintor/String.h"

namespace Kavro {

// The process-wide worker pool: one thread per core (at least two). Jobs run in the order they
// were requested, each exactly once; a job that throws is reported on stderr and the worker goes
// on. At process exit the pool stops taking jobs, runs the queued ones and joins its threads.
class PLINTOR_EXPORT ThreadFunctions {
public:
    // Queues `job` under `name` (used as the worker thread's name while it runs). Returns false
    // only when the pool is shutting down; the job is then not run.
    static bool RequestConcurrentExecution(StringView name, std::function<void()> job);

    // Blocks until no job is queued or running. Must not be called from a pool job.
    static void WaitForIdle();

    // Number of worker threads.
    static u32 WorkerCount();

    // True on a worker thread of the pool.
    static bool IsWorkerThread();

    // Name of the job running on this thread; empty off the pool.
    static String CurrentJobName();

    // True once the process has begun to shut the pool down; long jobs should finish early.
    static bool IsShuttingDown();

    // Names the calling thread for debuggers and `top` (cut to 15 bytes).
    static void SetCurrentThreadName(StringView name);
};

}  // namespace Kavro
