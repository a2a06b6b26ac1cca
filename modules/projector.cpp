/*
 * Projects 3-D points to pixel positions through one eye, and turns points about the axes. A
 * projector holds the camera and the viewport; callers may change the camera fields between
 * creation and projection. The rotations work in place and need no projector.
 */
#include "modules/projector.h"

#include <cmath>

namespace mandra {

namespace {
// Converting a double outside the integer's range is undefined in C++, so NaN becomes 0 and large
// values stop at the limits before the cast.
int32_t TruncSaturate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
}  // namespace

Projector ProjectorCreate(int32_t width, int32_t height) {
    Projector p{};
    p.focal = 200.0;
    p.eye_x = 0.0;
    p.eye_y = 0.0;
    p.eye_z = -125.0;
    p.behind = false;
    ProjectorSetViewport(p, width, height);
    return p;
}

Projector ProjectorCreate() { return ProjectorCreate(320, 200); }

void ProjectorSetViewport(Projector& p, int32_t width, int32_t height) {
    p.width = width;
    p.height = height;
    // The halves are derived, so a size change must come through here to move the screen centre.
    p.half_width = p.width * 0.5;
    p.half_height = p.height * 0.5;
}

Projection Project(Projector& p, const Vec3& q) {
    // Written so that a NaN depth is rejected too.
    if (!(q.z - 10.0 >= p.eye_z)) {
        p.behind = true;
        return Projection{0, 0, true};
    }
    p.behind = false;
    // At least about 10 after the test above, so the divisions cannot meet zero. With the default
    // camera and viewport, (10, 10, 75) has depth 200 and lands at (170, 90).
    const double depth = q.z - p.eye_z;
    const double sx = (q.x - p.eye_x) / depth * p.focal + p.eye_x + p.half_width;
    const double sy = p.half_height - ((q.y - p.eye_y) / depth * p.focal + p.eye_y);
    return Projection{TruncSaturate(sx), TruncSaturate(sy), false};
}

void Rotate3(Vec3& v, double a, double b, double c) {
    const double cc = std::cos(c), sc = std::sin(c);
    // Both results are computed before either is stored, because each needs the old x and y.
    const double x1 = v.x * cc + v.y * sc;
    const double y1 = v.y * cc - v.x * sc;
    v.x = x1;
    v.y = y1;
    const double ca = std::cos(a), sa = std::sin(a);
    const double y2 = v.y * ca + v.z * sa;
    const double z2 = v.z * ca - v.y * sa;
    v.y = y2;
    v.z = z2;
    const double cb = std::cos(b), sb = std::sin(b);
    const double z3 = v.x * sb + v.z * cb;
    const double x3 = v.x * cb - v.z * sb;
    v.z = z3;
    v.x = x3;
}

Turn3 Turn3::Of(double a, double b, double c) {
    return Turn3{std::cos(a), std::sin(a), std::cos(b), std::sin(b), std::cos(c), std::sin(c)};
}

// Keep the steps in the same order as the overload above, or the two stop agreeing.
void Rotate3(Vec3& v, const Turn3& t) {
    const double x1 = v.x * t.cos_c + v.y * t.sin_c;
    const double y1 = v.y * t.cos_c - v.x * t.sin_c;
    v.x = x1;
    v.y = y1;
    const double y2 = v.y * t.cos_a + v.z * t.sin_a;
    const double z2 = v.z * t.cos_a - v.y * t.sin_a;
    v.y = y2;
    v.z = z2;
    const double z3 = v.x * t.sin_b + v.z * t.cos_b;
    const double x3 = v.x * t.cos_b - v.z * t.sin_b;
    v.z = z3;
    v.x = x3;
}

void Rotate2(Vec2& v, double a) {
    const double ca = std::cos(a), sa = std::sin(a);
    const double x = v.x * ca + v.y * sa;
    const double y = v.y * ca - v.x * sa;
    v.x = x;
    v.y = y;
}

void Rotate2(Vec3& v, double a) {
    Vec2 xy{v.x, v.y};
    Rotate2(xy, a);
    v.x = xy.x;
    v.y = xy.y;
}

}  // namespace mandra
