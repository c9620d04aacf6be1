/*
 * Finds objects by index, either straight from an object array or, when scene_ is set, by a binary
 * search over the compact scene's pieces.
 */
#include "render/ObjectSource.h"

#include <algorithm>

#include "geometry/Error.h"
#include "geometry/Triangle.h"
#include "render/SearchRecord.h"

ObjectSource::ObjectSource(const CompactScene& scene) : scene_(&scene)
{
    int64_t end = 0;
    for (const CompactSegment& segment : scene.segments)
        for (const CompactPiece& piece : segment.pieces) {
            end += static_cast<int64_t>(piece.count);
            pieces_.push_back({&segment, piece.first});
            ends_.push_back(end);
        }
    // As an array of that many objects could not be allocated.
    if (end > INT32_MAX)
        Error_raise("Outofmem allocing object arr");
    count_ = static_cast<int32_t>(end);
}

ObjectSource::Place ObjectSource::placeOf(int32_t index) const
{
    // Index 0 is the scene's last object.
    const int64_t position = int64_t{count_} - 1 - index;
    // The first end above position marks the piece, so an empty piece, whose end equals its start,
    // is passed over. With ends {3, 5}, index 1 gives position 3, piece 1 and offset 0.
    const auto p = static_cast<std::size_t>(std::upper_bound(ends_.begin(), ends_.end(), position) - ends_.begin());
    const int64_t start = p == 0 ? 0 : ends_[p - 1];
    return {pieces_[p].segment, pieces_[p].first + (position - start)};
}

int32_t ObjectSource::type(int32_t index) const
{
    if (scene_ == nullptr)
        return objects_.items[index]->type;
    return CompactObject_kind(*placeOf(index).object);
}

void ObjectSource::prefetch(int32_t index, int stage) const
{
    if (scene_ != nullptr) {
        // A compact object is reached in one step, so the later stages have nothing to ask for.
        if (stage == 0)
            __builtin_prefetch(placeOf(index).object);
        return;
    }
    const Object* object = objects_.items[index];
    // Each later stage follows a pointer stored in what the stage before it fetched; asked for too
    // early, that read would itself stall.
    if (stage == 0)
        __builtin_prefetch(object);
    else if (stage == 1)
        __builtin_prefetch(object->primitive);
    else if (Record_kindOf(object) == RECORD_TRIANGLE)
        __builtin_prefetch(static_cast<const Triangle*>(object->primitive)->supportingPlane);
}
