// Renders the rows of an image on several threads, rows handed out one at a
// time, with the row reports and the failure a single in-order loop would give.
#pragma once

#include <cstdint>
#include <functional>

// The processors this process may run on: the CPUs of its affinity mask, at least 1.
int RowScheduler_processorCount();

// Calls renderRow(y) once for each row 0..height-1 and reportRow(y) once rows
// 0..y are all rendered, in row order, serialised. renderRow must touch only
// the row's own output. With threadCount <= 1 this is the plain loop.
//
// When renderRow throws, the exception of the lowest failing row is rethrown
// after every row before it has been rendered and reported; no row from it on
// is reported, and no row beyond the lowest failure known is begun.
void RowScheduler_run(int32_t height, int threadCount,
                      const std::function<void(int32_t y)>& renderRow,
                      const std::function<void(int32_t y)>& reportRow);
