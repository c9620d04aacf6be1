#include "geometry/ObjectArray.h"

#include <cstdlib>

ObjectArray ObjectArray_create(int32_t count)
{
    auto* items =
        static_cast<Object**>(std::malloc(static_cast<std::size_t>(count) * sizeof(Object*)));
    // An empty array may get no storage at all.
    if (items == nullptr && count != 0)
        Error_raise("Outofmem allocing object arr");
    return {count, items};
}

ObjectArray ObjectArray_createFromList(ObjectList list)
{
    TaskPool pool(1);
    return ObjectArray_createFromList(list, pool);
}

namespace {

// The first nodes of stretches of the list, noted down while it is counted, so
// that the stretches can be filled in on several threads. At most 128 of
// them: when they run out, every other one is dropped and the stretches
// double, so that nothing is allocated for them.
class ObjectArrayStretches {
public:
    void note(ObjectList node, int32_t index)
    {
        if (index % length_ != 0)
            return;
        if (count_ == capacity) {
            for (int k = 0; k < capacity / 2; ++k)
                starts_[k] = starts_[2 * k];
            count_ = capacity / 2;
            length_ *= 2;
            if (index % length_ != 0)
                return;
        }
        starts_[count_++] = node;
    }

    int count() const { return count_; }
    int32_t length() const { return length_; }
    ObjectList start(int k) const { return starts_[k]; }

private:
    static constexpr int capacity = 128;
    ObjectList starts_[capacity] = {};
    int count_ = 0;
    int32_t length_ = 4096;
};

}  // namespace

// Sets the array's items [begin, end) to the objects from node on.
static void ObjectArray_fillStretch(ObjectArray array, ObjectList node, int32_t begin, int32_t end)
{
    for (int32_t index = begin; index < end; ++index) {
        ObjectArray_setObjectAt(array, ObjectList_head(node), index);
        node = ObjectList_tail(node);
    }
}

// Fills array from list in the stretches its layout marks: the head's, down
// to the topmost segment's top, then each segment top's down to the next
// one's, so that no thread walks more than its own stretch.
static void ObjectArray_fillFromLayout(ObjectArray array, ObjectList list, const ObjectListLayout& layout,
                                       TaskPool& pool)
{
    const std::vector<ObjectListMark>& tops = layout.segmentTops;
    // The head is a mark of its own unless a segment's top is the head.
    const size_t heads = !tops.empty() && tops.back().node == list ? 0 : 1;
    const size_t stretches = heads + tops.size();
    // The k-th mark from the head.
    const auto markAt = [&](size_t k) {
        return k < heads ? ObjectListMark{list, layout.count} : tops[tops.size() - 1 - (k - heads)];
    };
    pool.run(static_cast<int64_t>(stretches), [&](int64_t k) {
        const ObjectListMark start = markAt(static_cast<size_t>(k));
        const size_t next = static_cast<size_t>(k) + 1;
        const int32_t end = next < stretches ? layout.count - markAt(next).length : layout.count;
        ObjectArray_fillStretch(array, start.node, layout.count - start.length, end);
    });
}

ObjectArray ObjectArray_createFromList(ObjectList list, TaskPool& pool)
{
    // A list of known layout needs no count; with one thread, or with
    // segments to cut it at, it is filled without a walk to cut it first.
    const ObjectListLayout* layout = ObjectList_knownLayout(list);
    if (layout != nullptr && (pool.threadCount() <= 1 || !layout->segmentTops.empty())) {
        const ObjectArray array = ObjectArray_create(layout->count);
        ObjectArray_fillFromLayout(array, list, *layout, pool);
        return array;
    }
    ObjectArrayStretches stretches;
    int32_t count = 0;
    for (ObjectList node = list; !ObjectList_isEmpty(node); node = ObjectList_tail(node)) {
        stretches.note(node, count);
        ++count;
    }
    const ObjectArray array = ObjectArray_create(count);
    pool.run(stretches.count(), [&](int64_t k) {
        const int32_t begin = static_cast<int32_t>(k) * stretches.length();
        const int32_t end = count - begin < stretches.length() ? count : begin + stretches.length();
        ObjectArray_fillStretch(array, stretches.start(static_cast<int>(k)), begin, end);
    });
    return array;
}

void ObjectArray_setObjectAt(ObjectArray array, Object* object, int32_t index)
{
    array.items[index] = object;
}

void ObjectArray_destroy(ObjectArray array)
{
    std::free(array.items);
}
