#include "scene/SceneBuilders.h"

#include <vector>

namespace {

// Every image map read, so that none is lost when its item fails and a reset
// can release them; those still held go when the process ends.
struct ImageMaps : std::vector<Bitmap> {
    ~ImageMaps() { release(); }

    void release()
    {
        for (const Bitmap image : *this)
            Bitmap_delete(image);
        std::vector<Bitmap>().swap(*this);
    }
};
ImageMaps imageMaps;

}  // namespace

Bitmap readImageMap(const char* path, std::FILE* progress)
{
    global_image_file = PPMFile_openIn(path);
    Bitmap image;
    try {
        image = PPMFile_readBitmap(global_image_file, progress);
    } catch (const FatalError&) {
        PPMFile_close(global_image_file);
        global_image_file = {};
        throw;
    }
    PPMFile_close(global_image_file);
    global_image_file = {};
    imageMaps.push_back(image);
    // Every lookup into an image without pixels would be out of range.
    if (image.width == 0 || image.height == 0)
        Error_raise("Image map has no pixels");
    return image;
}

void SceneBuilders_releaseImageMaps()
{
    imageMaps.release();
}
