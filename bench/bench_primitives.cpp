// Primitives at 1920 x 1080 on the project's raster and on a cairo image surface with
// antialiasing off, drawing the same shapes (cairo as 8-bit A8 and as 32-bit RGB24).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <vector>

#include "platform/raster.h"

namespace {

// Each benchmark builds its canvas, pens and any derived coordinates before the timed loop, then
// replays the same slice of one shared pseudo-random point list in every iteration, so later
// iterations draw over earlier pixels. The raster versions end an iteration with a compiler memory
// barrier, the cairo versions with a surface flush inside the timed region. The cairo functions
// take the pixel format as their argument and must release the context and surfaces they create.
// The off-frame lines, in-frame lines and small wide curves run on the raster alone.
constexpr int kW = 1920, kH = 1080;
using mandra::Point;

// The fixed seed gives the same points in every run, so timings stay comparable; changing the seed
// or the order of calls changes every benchmark's shapes. The shift drops the low 8 bits, which
// repeat with short periods in a generator modulo 2^32. Braces evaluate left to right, so x is
// drawn before y: the first state is 1873839200, shifted 7319684, modulo 1920 gives x = 644, and
// the next step gives y = 373.
struct Shapes {
    std::vector<Point> points;
    explicit Shapes(int count) {
        uint32_t s = 99;
        auto next = [&](int range) {
            s = s * 1103515245u + 12345u;
            return static_cast<int32_t>((s >> 8) % static_cast<uint32_t>(range));
        };
        for (int i = 0; i < count; ++i) points.push_back({next(kW), next(kH)});
    }
};

// The list is built on the first call and then shared. Callers fetch it before their timed loop,
// so generation is never measured. The benchmarks index no higher than 399, well inside the 4000
// points.
const Shapes& Points() {
    static const Shapes shapes(4000);
    return shapes;
}

// Argument 0 selects A8 and any other value RGB24. The caller owns the surface and must destroy
// it.
cairo_surface_t* CairoSurface(int format_arg) {
    return cairo_image_surface_create(format_arg == 0 ? CAIRO_FORMAT_A8 : CAIRO_FORMAT_RGB24, kW, kH);
}

// The source colour is opaque, so on A8, which stores alpha alone, solid drawing writes full
// coverage whatever the colour. Line width is left to the callers that stroke.
cairo_t* CairoContext(cairo_surface_t* s) {
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_source_rgb(cr, 0.5, 0.25, 0.75);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    return cr;
}

// --- wide lines: 200 segments 9 pixels wide
void BM_WideLinesMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Solid(9, mandra::Colour::Index(50)));
    const auto& p = Points().points;
    for (auto _ : state) {
        // Points are taken in pairs, so i = 0 to 398 gives 200 separate segments from points 0 to
        // 399.
        for (int i = 0; i < 400; i += 2) {
            r.move_to(p[i].x, p[i].y);
            r.line_to(p[i + 1].x, p[i + 1].y);
        }
        // Makes the compiler treat memory as read here, so it cannot discard pixel writes that
        // nothing else looks at.
        benchmark::ClobberMemory();
    }
}
void BM_WideLinesCairo(benchmark::State& state) {
    cairo_surface_t* s = CairoSurface(static_cast<int>(state.range(0)));
    cairo_t* cr = CairoContext(s);
    cairo_set_line_width(cr, 9);
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 400; i += 2) {
            cairo_move_to(cr, p[i].x, p[i].y);
            cairo_line_to(cr, p[i + 1].x, p[i + 1].y);
            // Stroking also empties the path. Without it in the loop, the segments would pile up
            // into one growing path.
            cairo_stroke(cr);
        }
        // Completes any drawing cairo still has pending, so its cost is counted in this iteration.
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_WideLinesMandra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WideLinesCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- filled polygons: 20 polygons of 8 vertices spread over the frame, alternate fill
void BM_PolygonsMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Null());
    r.select_brush(mandra::Brush::Solid(mandra::Colour::Index(80)));
    const auto& p = Points().points;
    for (auto _ : state) {
        // Each call reads 8 consecutive points from &p[i]; the last starts at 152 and ends at 159.
        for (int i = 0; i < 160; i += 8) r.polygon(&p[i], 8);
        benchmark::ClobberMemory();
    }
}
void BM_PolygonsCairo(benchmark::State& state) {
    cairo_surface_t* s = CairoSurface(static_cast<int>(state.range(0)));
    cairo_t* cr = CairoContext(s);
    // Random vertices make self-crossing polygons, and cairo's default winding rule would fill
    // overlaps that even-odd leaves empty.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 160; i += 8) {
            cairo_move_to(cr, p[i].x, p[i].y);
            for (int k = 1; k < 8; ++k) cairo_line_to(cr, p[i + k].x, p[i + k].y);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_PolygonsMandra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PolygonsCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- ellipses: 50 filled ellipses with a one-pixel outline, up to 400 x 300
void BM_EllipsesMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Solid(1, mandra::Colour::Index(10)));
    r.select_brush(mandra::Brush::Solid(mandra::Colour::Index(90)));
    const auto& p = Points().points;
    for (auto _ : state) {
        // The first point of a pair is the top-left corner and the second supplies the size:
        // widths of 10 to 409, heights of 10 to 309. An x of 1000 gives 1000 % 400 + 10 = 210.
        // Boxes near the right or bottom edge run off the frame.
        for (int i = 0; i < 100; i += 2)
            r.ellipse(p[i].x, p[i].y, p[i].x + p[i + 1].x % 400 + 10, p[i].y + p[i + 1].y % 300 + 10);
        benchmark::ClobberMemory();
    }
}
void BM_EllipsesCairo(benchmark::State& state) {
    cairo_surface_t* s = CairoSurface(static_cast<int>(state.range(0)));
    cairo_t* cr = CairoContext(s);
    cairo_set_line_width(cr, 1);
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 100; i += 2) {
            double w = p[i + 1].x % 400 + 10, h = p[i + 1].y % 300 + 10;
            // The scale turns a unit circle into the ellipse. Restoring before the stroke keeps
            // the path, already transformed, but returns the pen to an even one-pixel width
            // instead of one stretched by w / 2 and h / 2.
            cairo_save(cr);
            cairo_translate(cr, p[i].x + w / 2, p[i].y + h / 2);
            cairo_scale(cr, w / 2, h / 2);
            cairo_arc(cr, 0, 0, 1, 0, 6.2831853);
            cairo_restore(cr);
            cairo_set_source_rgb(cr, 0.2, 0.6, 0.3);
            // Keeps the path so that the stroke below can outline the same ellipse.
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.9, 0.1, 0.3);
            cairo_stroke(cr);
        }
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_EllipsesMandra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EllipsesCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- Béziers: 100 cubic curves with a 3-pixel pen
void BM_BeziersMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Solid(3, mandra::Colour::Index(120)));
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 400; i += 4) r.poly_bezier(&p[i], 4);
        benchmark::ClobberMemory();
    }
}
void BM_BeziersCairo(benchmark::State& state) {
    cairo_surface_t* s = CairoSurface(static_cast<int>(state.range(0)));
    cairo_t* cr = CairoContext(s);
    cairo_set_line_width(cr, 3);
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 400; i += 4) {
            cairo_move_to(cr, p[i].x, p[i].y);
            cairo_curve_to(cr, p[i + 1].x, p[i + 1].y, p[i + 2].x, p[i + 2].y, p[i + 3].x, p[i + 3].y);
            cairo_stroke(cr);
        }
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_BeziersMandra)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BeziersCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- stretched blits: 100 copies of a 200 x 200 area stretched to 300 x 250, mirrored every second
// time, from a second raster of the frame's size (the second variant copies within the frame)
void BM_StretchBlitsMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH), other(kW, kH);
    // Both rasters get the same wrapping byte pattern: i = 37 gives 259, stored as 3.
    for (int i = 0; i < kW * kH; ++i) r.data()[i] = other.data()[i] = static_cast<uint8_t>(i * 7);
    // With argument 1 the source is the destination itself, so each copy can read pixels changed
    // by earlier ones.
    const mandra::Raster& src = state.range(0) == 0 ? other : r;
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 200; i += 2) {
            int32_t dw = (i & 2) ? -300 : 300;
            // The ranges keep every copy inside the frame. The destination x is 300 to 1619,
            // leaving room for 300 pixels to either side, and y is at most 779, plus 250. The
            // source corner is at most (1719, 879), plus 200 each way.
            r.stretch_blt(p[i].x % (kW - 600) + 300, p[i].y % (kH - 300), dw, 250, src, p[i + 1].x % (kW - 200),
                          p[i + 1].y % (kH - 200), 200, 200);
        }
        benchmark::ClobberMemory();
    }
}
void BM_StretchBlitsCairo(benchmark::State& state) {
    cairo_surface_t* s = CairoSurface(static_cast<int>(state.range(0)));
    cairo_surface_t* other = CairoSurface(static_cast<int>(state.range(0)));
    // Real content: cairo skips painting from a surface it knows to be clear.
    cairo_surface_flush(other);
    unsigned char* bytes = cairo_image_surface_get_data(other);
    // Goes by stride rather than width, since a row may be padded and RGB24 uses four bytes a
    // pixel.
    for (int i = 0; i < kH * cairo_image_surface_get_stride(other); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    // Required after writing the bytes directly, so cairo drops anything it assumed about the old
    // contents.
    cairo_surface_mark_dirty(other);
    cairo_t* cr = CairoContext(s);
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 200; i += 2) {
            double dx = p[i].x % (kW - 600) + 300, dy = p[i].y % (kH - 300);
            double sx = p[i + 1].x % (kW - 200), sy = p[i + 1].y % (kH - 200);
            bool mirror = (i & 2) != 0;
            cairo_save(cr);
            // Added before the transform, so it is in frame pixels. A mirrored copy extends left
            // from dx, hence dx - 300.
            cairo_rectangle(cr, mirror ? dx - 300 : dx, dy, 300, 250);
            cairo_translate(cr, dx, dy);
            cairo_scale(cr, mirror ? -1.5 : 1.5, 1.25);
            // The pattern is fixed to the transform in force now, so this must follow the scale.
            // User (0, 0) shows source (sx, sy), and 300 / 1.5 by 250 / 1.25 covers 200 x 200.
            // Mirrored, frame x = dx - 300 maps to source sx + 200.
            cairo_set_source_surface(cr, other, -sx, -sy);
            // The filter belongs to the pattern just created, so it has to be set again for each
            // copy.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            // Replaces the destination instead of blending, which matters on A8, where the source
            // bytes are varying alpha.
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        cairo_surface_flush(s);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(other);
    cairo_surface_destroy(s);
}
// The arguments differ in meaning: here they choose the source raster, in the cairo version the
// pixel format.
BENCHMARK(BM_StretchBlitsMandra)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StretchBlitsCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- one-pixel lines that mostly leave the frame: 200 segments between points spread over an area
// 9 times the frame's width and height; arg 0 the plain pen, 1 R2_NOT, 2 an elliptic clip region,
// 3 lines that pass just above the frame (their columns overlap it, none of their pixels do)
void BM_ThinLinesOffFrameMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Solid(1, mandra::Colour::Index(60)));
    if (state.range(0) == 1) r.set_rop2(mandra::Rop2::Not);
    if (state.range(0) == 2) r.intersect_clip_ellipse(100, 50, kW - 100, kH - 50);
    std::vector<Point> ends;
    const auto& p = Points().points;
    for (int i = 0; i < 400; ++i) {
        if (state.range(0) == 3) {
            // y falls between -41 and -2. The first point, (644, 373), becomes (-1884, -15).
            ends.push_back({p[i].x * 9 - 4 * kW, -2 - p[i].y % 40});
        } else {
            // Puts the frame in the middle of the 9 x 9 area: (644, 373) becomes (-1884, -963).
            // The extra 1 on odd points stops both differences of a segment from being multiples
            // of 9.
            ends.push_back({p[i].x * 9 - 4 * kW, p[i].y * 9 - 4 * kH + (i & 1)});
        }
    }
    for (auto _ : state) {
        for (int i = 0; i < 400; i += 2) {
            r.move_to(ends[i].x, ends[i].y);
            r.line_to(ends[i + 1].x, ends[i + 1].y);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThinLinesOffFrameMandra)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// --- one-pixel lines inside the frame: 200 segments between the random points
void BM_ThinLinesInFrameMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Solid(1, mandra::Colour::Index(60)));
    const auto& p = Points().points;
    for (auto _ : state) {
        for (int i = 0; i < 400; i += 2) {
            r.move_to(p[i].x, p[i].y);
            r.line_to(p[i + 1].x, p[i + 1].y);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThinLinesInFrameMandra)->Unit(benchmark::kMicrosecond);

// --- wide pens on small curves, as tiled displays draw them: 100 cubic curves within 60 x 60 boxes
// spread over the frame, the pen range(0) pixels wide (far wider than the curves at 200)
void BM_WideSmallBeziersMandra(benchmark::State& state) {
    mandra::Raster r(kW, kH);
    r.select_pen(mandra::Pen::Solid(static_cast<int32_t>(state.range(0)), mandra::Colour::Index(90)));
    const auto& p = Points().points;
    std::vector<Point> curves;
    // Each curve's four points are offset by 0 to 59 from its first point, that point included:
    // (644, 373) starts its curve at (688, 386). Four are pushed per step, so curves[i] lines up
    // with p[i].
    for (int i = 0; i < 400; i += 4)
        for (int k = 0; k < 4; ++k) curves.push_back({p[i].x + p[i + k].x % 60, p[i].y + p[i + k].y % 60});
    for (auto _ : state) {
        for (int i = 0; i < 400; i += 4) r.poly_bezier(&curves[i], 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WideSmallBeziersMandra)->Arg(40)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
