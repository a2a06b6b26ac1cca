// The 3-D helpers of the solid and tumbling modules: a perspective projector with one eye and
// one focal distance, and the two rotations of double points. All in double precision.
//
//   Projector p = ProjectorCreate(width, height);   // focal 200, eye (0, 0, -125)
//   p.eye_z = -3000; p.focal = 3000;                // a module's own camera, where it has one
//   Projection s = Project(p, Vec3{x, y, z});
//   if (!s.rejected) ... draw at (s.x, s.y) ...
#pragma once
#include <cstdint>

namespace mandra {

struct Vec3 {
    double x, y, z;
};
struct Vec2 {
    double x, y;
};

struct Projector {
    double width, height;
    double half_width, half_height;
    double focal;
    double eye_x, eye_y, eye_z;
    bool behind;  // set by the last projection when the point lay too near or behind the eye
};

// A projector for a viewport of width x height (320 x 200 when there is no window to size it by);
// focal 200, eye (0, 0, -125).
Projector ProjectorCreate(int32_t width, int32_t height);
Projector ProjectorCreate();
void ProjectorSetViewport(Projector& p, int32_t width, int32_t height);

struct Projection {
    int32_t x, y;
    bool rejected;
};
// A point with z - 10 < eye z is rejected: outputs (0, 0) and behind set. Otherwise
// x = trunc((x - ex) / (z - ez) * f + ex + hw), y = trunc(hh - ((y - ey) / (z - ez) * f + ey)),
// saturated to the 32-bit range.
Projection Project(Projector& p, const Vec3& point);

// In place, in three steps each from the point as the step before left it:
// about z by c: (x, y) <- (x cos c + y sin c, y cos c - x sin c);
// about x by a: (y, z) <- (y cos a + z sin a, z cos a - y sin a);
// about y by b: (z, x) <- (x sin b + z cos b, x cos b - z sin b).
void Rotate3(Vec3& point, double a, double b, double c);
// The cosines and sines of one Rotate3 turn, for turning many points by the same angles; gives
// exactly what Rotate3(point, a, b, c) gives.
struct Turn3 {
    double cos_a, sin_a, cos_b, sin_b, cos_c, sin_c;
    static Turn3 Of(double a, double b, double c);
};
void Rotate3(Vec3& point, const Turn3& turn);
// In place: (x, y) <- (x cos a + y sin a, y cos a - x sin a).
void Rotate2(Vec2& point, double a);
// The same turn on the x and y of a 3-D point (z unchanged).
void Rotate2(Vec3& point, double a);

}  // namespace mandra
