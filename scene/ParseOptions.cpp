/*
 * Builds the default from the processor count and 262144-byte chunks.
 */
#include "scene/ParseOptions.h"

#include "render/RowScheduler.h"

ParseOptions ParseOptions_default()
{
    return {RowScheduler_processorCount(), 256 * 1024};
}
