/*
 * Defaults the thread count to the affinity mask's processors, or 1 if that query fails.
 */
#include "render/RenderOptions.h"

#include "render/RowScheduler.h"

RenderOptions RenderOptions_default()
{
    return {RowScheduler_processorCount()};
}
