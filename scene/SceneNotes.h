// What a parse notices on its way that the scene it builds no longer shows,
// for a program that wants to know at little cost whether a scene needs the
// checker's closer look.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

struct SceneNotes {
    int32_t cameras = 0;      // camera items, each replacing the one before
    int32_t backgrounds = 0;  // background items, likewise
    // Set from any of the parse's threads, also for text a round parsed and
    // dropped to parse again: a flag may be set that the scene, read once,
    // would not set, never the other way round.
    std::atomic<bool> colorOutsideRange{false};  // a colour number below 0 or above 1
    std::atomic<bool> imageMapOnPlane{false};
    std::atomic<bool> anySphere{false};
    std::atomic<bool> negativeRadius{false};
    // A plane { N, d } with no z in N and d not 0: d cannot move the plane.
    std::atomic<bool> idlePlaneNumber{false};
    // ObjectPlace_hash of every object of the scene, in no set order.
    std::vector<uint64_t> placeHashes;
};
