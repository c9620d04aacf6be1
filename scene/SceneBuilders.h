// What the grammar's completed items do: built into the scene globals (or a
// compact scene), or told to a SceneObserver; and the image maps they read.
#pragma once

#include <cstdio>

#include "geometry/Arena.h"
#include "geometry/CompactScene.h"
#include "geometry/Error.h"
#include "geometry/LightList.h"
#include "geometry/Object.h"
#include "geometry/ObjectList.h"
#include "geometry/ObjectPlace.h"
#include "image/Bitmap.h"
#include "scene/Baseparse.h"
#include "scene/SceneNotes.h"

// What a builder leaves out that only a SceneObserver wants: the operands
// as they are read and the syntax error's description.
struct SilentBuilder {
    static constexpr bool describesErrors = false;
    SceneNotes* notes = nullptr;
    void vector(Operand, Vector, TokenPosition) {}
    void number(Operand, double, TokenPosition) {}
};

// Reads the image map at path as a run reads it: the file opened, read whole
// and closed, and every image kept for Scene_reset. The plain form's pixel
// lines go to progress, none when it is null.
Bitmap readImageMap(const char* path, std::FILE* progress);
// Releases every image map read so far (Scene_reset).
void SceneBuilders_releaseImageMaps();

// Builds an object and hands it to keep(object), which takes what it keeps
// of the records. For a compact scene a triangle's records are made and
// their room taken again at once, so that its pages are reused triangle
// after triangle; a sphere's or a plane's stay where the scene's records go.
template <typename Build, typename Keep>
void Scene_buildObject(const Build& build, bool compact, const Keep& keep)
{
    if (!compact) {
        keep(build());
        return;
    }
    Arena& records = Arena_sceneRecords();
    const Arena::Mark mark = records.mark();
    Object* object = build();
    keep(object);
    if (object->type == OBJECT_TRIANGLE)
        records.rewindTo(mark);
}

// Builds every completed item into the scene globals at once, on the thread
// that reads the scene in order; with a compact scene, its objects go there
// instead of onto global_objectList.
struct SceneBuilder : SilentBuilder {
    std::FILE* progress;                // the pixel lines of a plain image map, or null
    CompactScene* compact = nullptr;

    Bitmap imageMap(const char* path, TokenPosition) { return readImageMap(path, progress); }

    template <typename Build>
    void object(const Build& build)
    {
        Scene_buildObject(build, compact != nullptr, [&](Object* object) {
            note(object);
            if (compact != nullptr)
                CompactScene_add(*compact, object);
            else
                global_objectList = ObjectList_insert(object, global_objectList);
        });
    }

    void note(const Object* object)
    {
        if (notes != nullptr)
            notes->placeHashes.push_back(ObjectPlace_hash(object));
    }

    void light(Light position) { global_lightList = LightList_insert(position, global_lightList); }
    void camera(Camera camera)
    {
        if (notes != nullptr)
            notes->cameras++;
        global_camera = camera;
    }
    void background(Color color)
    {
        if (notes != nullptr)
            notes->backgrounds++;
        global_background = color;
    }
};

// Tells an observer everything, builds nothing into the globals, and goes on
// past a failing image map or constructor as far as the grammar allows.
struct ObserverBuilder {
    static constexpr bool describesErrors = true;
    static constexpr SceneNotes* notes = nullptr;
    SceneObserver& observer;

    void vector(Operand operand, Vector value, TokenPosition at) { observer.vector(operand, value, at); }
    void number(Operand operand, double value, TokenPosition at) { observer.number(operand, value, at); }

    Bitmap imageMap(const char* path, TokenPosition at)
    {
        try {
            const Bitmap image = readImageMap(path, nullptr);
            observer.imageMap(path, at, nullptr);
            return image;
        } catch (const FatalError& e) {
            observer.imageMap(path, at, e.what());
            return {};
        }
    }

    template <typename Build>
    void object(const Build& build)
    {
        Object* object;
        try {
            object = build();
        } catch (const FatalError& e) {
            observer.object(nullptr, e.what());
            return;
        }
        observer.object(object, nullptr);
    }

    void light(Light position) { observer.light(position); }
    void camera(Camera camera) { observer.camera(camera); }
    void background(Color color) { observer.background(color); }
};

