// The replication and clipping helpers that draw; kept apart from the pure tile geometry.
#include "modules/tiling.h"

namespace mandra {

namespace {
// The plans anchor a mirrored copy at its far pixel (x0 + w - 1 with extent -w covers x0 .. x0 + w - 1).
// The surface takes a negative extent as the rectangle from x + w up to x, excluded, so the anchor
// moves one on; otherwise every mirrored tile would land one pixel short, over its neighbour's edge.
void Copy(FrameSurface& surface, const TileCopy& c) {
    if (c.dw == c.sw && c.dh == c.sh) {
        surface.bit_blt(c.dx, c.dy, c.dw, c.dh, surface, c.sx, c.sy);
    } else {
        surface.stretch_blt(c.dw < 0 ? c.dx + 1 : c.dx, c.dh < 0 ? c.dy + 1 : c.dy, c.dw, c.dh, surface, c.sx, c.sy,
                            c.sw, c.sh);
    }
}
}  // namespace

void ReplicateTiles(FrameSurface& surface, int32_t columns, int32_t rows, int32_t tw, int32_t th, int32_t tile_type) {
    ForEachTileCopy(columns, rows, tw, th, tile_type, [&](const TileCopy& c) { Copy(surface, c); });
}

void ReplicateRing(FrameSurface& surface, int32_t columns, int32_t rows, int32_t tw, int32_t th, int32_t tile_type,
                   int32_t /*ring_width*/, int32_t /*ring_height*/, const RingBounds& source,
                   const RingBounds& origin) {
    ForEachRingCopy(columns, rows, tw, th, tile_type, source, origin, [&](const TileCopy& c) { Copy(surface, c); });
}

void ClipToTile(FrameSurface& surface, int32_t column, int32_t row, const TileGrid& g) {
    surface.clip_to_rect(TileRect(column, row, g));
}

}  // namespace mandra
