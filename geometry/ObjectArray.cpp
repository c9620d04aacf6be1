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

ObjectArray ObjectArray_createFromList(ObjectList list, TaskPool& pool)
{
    ObjectArrayStretches stretches;
    int32_t count = 0;
    for (ObjectList node = list; !ObjectList_isEmpty(node); node = ObjectList_tail(node)) {
        stretches.note(node, count);
        ++count;
    }
    const ObjectArray array = ObjectArray_create(count);
    pool.run(stretches.count(), [&](int64_t k) {
        ObjectList node = stretches.start(static_cast<int>(k));
        const int32_t begin = static_cast<int32_t>(k) * stretches.length();
        const int32_t end = count - begin < stretches.length() ? count : begin + stretches.length();
        for (int32_t index = begin; index < end; ++index) {
            ObjectArray_setObjectAt(array, ObjectList_head(node), index);
            node = ObjectList_tail(node);
        }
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
