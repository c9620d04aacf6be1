/*
 * Runs the parser and the renderer inside the test process and turns their side effects into
 * values that a test can compare.
 */
#include "support/Render.h"

#include <optional>

#include "support/Fatal.h"
#include "support/Pixels.h"
#include "support/Redirect.h"
#include "support/ScannerInput.h"
#include "tracer/Tracer.h"

WorldHandle worldFromScene(const std::string& scene, Parameters view)
{
    // Must stand before the parse and outlive it, as it sets yyin and closes the stream at the
    // end.
    const ScannerInput input(scene);
    return WorldHandle(parse(view.zoom, view.pixelWidth, view.pixelHeight, view.worldWidth, view.worldHeight));
}

Rendered renderWorld(const World* world, int32_t width, int32_t height, int32_t reflectionDepth, int quick,
                     RenderOptions options)
{
    Rendered rendered;
    rendered.err = capturedStderr([&] {
        // Caught inside the capture: an exception passing through capturedStderr would lose the
        // text written before it.
        const std::optional<FatalError> error = fatalErrorOf([&] {
            const Bitmap bitmap = trace(world, width, height, reflectionDepth, quick, options);
            // pixels keeps its own bytes, so the bitmap can be deleted right after.
            rendered.pixels = bitmapBytes(bitmap);
            Bitmap_delete(bitmap);
        });
        if (error)
            rendered.fatal = error->what();
    });
    return rendered;
}
