// The Polygon module: a filled polygon whose vertices bounce around the frame, in rotated copies
// and tiles, optionally outlined in the mirror colour. It keeps no trail.
#pragma once
#include <cstdint>

#include "platform/clock.h"
#include "core/frame_surface.h"
#include "core/module.h"
#include "modules/family.h"

namespace mandra {

extern const ModuleOps kPolygonOps;

// Control slots.
constexpr int kPolygonSlotVertices = 0;
constexpr int kPolygonSlotSpeed = 2;
constexpr int kPolygonSlotOutline = 3;

constexpr int32_t kPolygonMaxVertices = 20;
constexpr int32_t kPolygonMaxStartSpeed = 100;

// A read-only view of a running Polygon, for tests and tools.
struct PolygonView {
    int32_t tile_width, tile_height;
    int32_t vertex_count;
    int32_t speed;
    int32_t colour;
    Point vertices[kPolygonMaxVertices];
    Tick end_time;
    int32_t outline;
};
bool InspectPolygon(const Module* m, PolygonView& out);

}  // namespace mandra
