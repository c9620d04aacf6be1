// The objects a World's searches are built from, by index (element 0 the
// object the scene names last): the scene's own records, or records made
// again one at a time from a compact scene.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/CompactScene.h"
#include "geometry/Object.h"
#include "geometry/ObjectArray.h"

class ObjectSource {
public:
    // The records themselves.
    ObjectSource(ObjectArray objects) : objects_(objects), count_(objects.count) {}
    // Records made again from scene, which must stay as it is while this lives.
    explicit ObjectSource(const CompactScene& scene);

    int32_t count() const { return count_; }
    // The object's Object::type, without making its records.
    int32_t type(int32_t index) const;

    // use(const Object*) with the object's records, which last for the call.
    template <typename Use>
    decltype(auto) with(int32_t index, Use use) const
    {
        if (scene_ == nullptr)
            return use(static_cast<const Object*>(objects_.items[index]));
        const Place place = placeOf(index);
        CompactRecords records;
        return use(CompactSegment_records(*place.segment, *place.object, records));
    }

    // Asks for what with(index) reads at the given stage: 0 first, then 1
    // once stage 0 has come, then 2.
    void prefetch(int32_t index, int stage) const;

private:
    // The object's compact form, and the segment it lies in.
    struct Place {
        const CompactSegment* segment;
        const CompactObject* object;
    };
    Place placeOf(int32_t index) const;
    struct Piece {
        const CompactSegment* segment;
        const CompactObject* first;
    };

    ObjectArray objects_{0, nullptr};
    const CompactScene* scene_ = nullptr;
    int32_t count_ = 0;
    // The segments' pieces in scene order, and where each one's objects end.
    std::vector<Piece> pieces_;
    std::vector<int64_t> ends_;
};
