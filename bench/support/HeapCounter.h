#pragma once

// Heap accounting for benchmarks: linking KavroBenchHeap replaces operator new and delete with
// versions that count the bytes in use (malloc_usable_size) and their peak.
namespace Kavro::Bench {

long long HeapCurrent();
long long HeapPeak();
// Makes the peak the current use, so a later HeapPeak() - HeapCurrent() is what was added.
void ResetHeapPeak();

}  // namespace Kavro::Bench
