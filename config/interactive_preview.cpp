/*
 * Shows a running saver picture in a resizable window of its own, with either a painted frame or
 * the desktop's. OpenInteractivePreview creates the one window; CloseInteractivePreview saves its
 * placement, ends the child process and deletes it. The child draws in an inner pane: a resize
 * closes it and starts another after a pause, and a timer then looks for the new child's window.
 * Pointer input on the pane goes to the window's own mouse handlers, which move it, resize it or
 * open the menu, while keys are sent on to the child's window.
 */
#include "config/interactive_preview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <thread>

#include "config/choose_display_page.h"
#include "config/config_sheet.h"
#include "config/preview_child_x11.h"
#include "sound/spectrum_frame.h"

namespace mandra {

namespace {

constexpr int kTextureSize = 64;
constexpr int kFindChildEveryMs = 50;
constexpr int kFindChildTries = 60;
constexpr int kSmallestPicture = 16;

InteractivePreview*& TheWindow() {
    static InteractivePreview* window = nullptr;
    return window;
}

Qt::CursorShape CursorFor(PreviewHit hit) {
    switch (hit) {
        case PreviewHit::Left:
        case PreviewHit::Right: return Qt::SizeHorCursor;
        case PreviewHit::Top:
        case PreviewHit::Bottom: return Qt::SizeVerCursor;
        case PreviewHit::TopLeft:
        case PreviewHit::BottomRight: return Qt::SizeFDiagCursor;
        case PreviewHit::TopRight:
        case PreviewHit::BottomLeft: return Qt::SizeBDiagCursor;
        case PreviewHit::Caption: break;
    }
    return Qt::ArrowCursor;
}

// The rectangle after dragging an edge by delta, kept large enough for the frame and a picture.
QRect ResizedBy(QRect r, PreviewHit hit, QPoint delta) {
    const int smallest = 2 * kPreviewFrameWidth + kSmallestPicture;
    const bool left = hit == PreviewHit::Left || hit == PreviewHit::TopLeft || hit == PreviewHit::BottomLeft;
    const bool right = hit == PreviewHit::Right || hit == PreviewHit::TopRight || hit == PreviewHit::BottomRight;
    const bool top = hit == PreviewHit::Top || hit == PreviewHit::TopLeft || hit == PreviewHit::TopRight;
    const bool bottom = hit == PreviewHit::Bottom || hit == PreviewHit::BottomLeft || hit == PreviewHit::BottomRight;
    // QRect's right() is left() + width() - 1, hence the 1s in the limits. With a smallest size of
    // 40 and right() at 99, the left edge stops at 60, which leaves a width of exactly 40. The
    // opposite edge stays where it is.
    if (left) r.setLeft(std::min(r.left() + delta.x(), r.right() + 1 - smallest));
    if (right) r.setRight(std::max(r.right() + delta.x(), r.left() - 1 + smallest));
    if (top) r.setTop(std::min(r.top() + delta.y(), r.bottom() + 1 - smallest));
    if (bottom) r.setBottom(std::max(r.bottom() + delta.y(), r.top() - 1 + smallest));
    return r;
}

}  // namespace

PreviewHit HitTestPreview(QSize window, QPoint p, bool own_frame) {
    if (!own_frame) return PreviewHit::Caption;
    const bool left = p.x() < kPreviewFrameWidth;
    const bool right = p.x() >= window.width() - kPreviewFrameWidth;
    const bool top = p.y() < kPreviewFrameWidth;
    const bool bottom = p.y() >= window.height() - kPreviewFrameWidth;
    // Corners are tested before edges, because a corner point also satisfies both edge tests.
    if (top && left) return PreviewHit::TopLeft;
    if (top && right) return PreviewHit::TopRight;
    if (bottom && left) return PreviewHit::BottomLeft;
    if (bottom && right) return PreviewHit::BottomRight;
    if (left) return PreviewHit::Left;
    if (right) return PreviewHit::Right;
    if (top) return PreviewHit::Top;
    if (bottom) return PreviewHit::Bottom;
    return PreviewHit::Caption;
}

// A tile of slate with veins of copper, seamless at its edges.
const QImage& FrameTexture() {
    static const QImage texture = [] {
        QImage t(kTextureSize, kTextureSize, QImage::Format_RGB32);
        const double k = 2 * M_PI / kTextureSize;
        for (int y = 0; y < kTextureSize; ++y) {
            for (int x = 0; x < kTextureSize; ++x) {
                // x and y enter every sine and cosine as whole multiples of k, and 64 pixels make
                // one full turn, so the pattern meets itself at the tile's borders.
                const double vein = std::sin(3 * x * k + 2 * std::sin(2 * y * k) + std::cos(x * k));
                const double grain = 0.5 + 0.25 * std::sin(7 * y * k + 3 * x * k) + 0.25 * std::cos(5 * x * k - y * k);
                // The sixth power thins the veins: 0.9 becomes about 0.53, while 0.5 falls to
                // about 0.016.
                const double v = std::pow(std::fabs(vein), 6.0);
                const int r = static_cast<int>(70 + 40 * grain + 150 * v);
                const int g = static_cast<int>(78 + 40 * grain + 80 * v);
                const int b = static_cast<int>(92 + 44 * grain + 30 * v);
                t.setPixel(x, y, qRgb(std::min(r, 255), std::min(g, 255), std::min(b, 255)));
            }
        }
        return t;
    }();
    return texture;
}

// Brightness at d pixels in from the outer edge, as half a sine wave: 0 at the edge, about 255
// midway and back towards 0 at the picture, so the frame looks rounded. The clamp catches the
// slightly negative sine past the half turn.
int FrameBevelShade(int d) {
    const int v = static_cast<int>(std::sin(d * 3.145 / kPreviewFrameWidth) * 255);
    return std::clamp(v, 0, 255);
}

QImage PaintPreviewFrame(QSize window) {
    QImage frame(window, QImage::Format_ARGB32);
    frame.fill(Qt::transparent);
    const QImage& texture = FrameTexture();
    const int w = window.width(), h = window.height();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        const auto* tex = reinterpret_cast<const QRgb*>(texture.constScanLine(y % kTextureSize));
        const int dy = std::min(y, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const int dx = std::min(x, w - 1 - x);
            const int d = std::min(dx, dy);
            if (d >= kPreviewFrameWidth) {
                // Jumps to the last clear pixel, so that ++x lands on the right-hand frame. With a
                // width of 100 and a frame of 10, x goes from 10 to 89 and then 90.
                x = w - kPreviewFrameWidth - 1;  // the client area stays clear
                continue;
            }
            const QRgb c = tex[x % kTextureSize];
            const int s = FrameBevelShade(d);
            line[x] = qRgb(qRed(c) * s / 255, qGreen(c) * s / 255, qBlue(c) * s / 255);
        }
    }
    return frame;
}

InteractivePreview::InteractivePreview(ConfigSheet& sheet, bool own_frame)
    // A window of the sheet's own: the sheet is modal, and would otherwise block its input.
    : QWidget(&sheet, own_frame ? Qt::Window | Qt::FramelessWindowHint : Qt::Window), sheet_(sheet),
      own_frame_(own_frame) {
    setWindowTitle(QString::fromUtf8(kPreviewWindowTitle));
    // CloseInteractivePreview deletes the window; Qt must not do it as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    auto* pane = new PreviewPane(this);
    pane->setMinimumSize(0, 0);
    pane->setFocusPolicy(Qt::NoFocus);
    pane->setMouseTracking(true);
    pane->installEventFilter(this);
    picture_ = pane;
    restart_timer_.setSingleShot(true);
    restart_timer_.setInterval(kPreviewRestartDelayMs);
    connect(&restart_timer_, &QTimer::timeout, this, [this] { start_child(); });
    find_timer_.setInterval(kFindChildEveryMs);
    connect(&find_timer_, &QTimer::timeout, this, [this] { find_child(); });
    setGeometry(0, 0, kPreviewDefaultSize, kPreviewDefaultSize);
    normal_geometry_ = geometry();
}

// The sheet may delete this window as its child widget without CloseInteractivePreview, so the
// process is ended and the shared pointer cleared here too.
InteractivePreview::~InteractivePreview() {
    CloseChild();
    if (TheWindow() == this) TheWindow() = nullptr;
}

uint64_t InteractivePreview::picture_window() { return static_cast<uint64_t>(picture_->winId()); }

void InteractivePreview::place_picture() {
    const int inset = own_frame_ ? kPreviewFrameWidth : 0;
    picture_->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

void InteractivePreview::resizeEvent(QResizeEvent*) {
    place_picture();
    if (own_frame_) frame_ = PaintPreviewFrame(size());
    // The picture is started anew at the new size once the sizing has stopped for a while.
    CloseChild();
    // Starting a running timer sets it back to its full delay. The resize event Qt sends at the
    // first show starts the first picture in the same way.
    restart_timer_.start();
}

void InteractivePreview::paintEvent(QPaintEvent*) {
    if (!own_frame_) return;
    if (frame_.size() != size()) frame_ = PaintPreviewFrame(size());
    QPainter p(this);
    p.drawImage(0, 0, frame_);
}

void InteractivePreview::start_child() {
    CloseChild();
    child_ = sheet_.services().processes->start_pane_preview(picture_window());
    ++child_starts_;
    if (SpectrumFrame* block = sheet_.engine().block()) block->request_reload_preview.store(1);
    child_window_ = 0;
    find_tries_ = 0;
    find_timer_.start();
}

// The child's window is let through to this one for the pointer once it exists.
void InteractivePreview::find_child() {
    // Gives up after 60 looks, about 3 seconds at 50 ms each, or at once when no child was
    // started. The child itself keeps running then, but child_window_ stays 0.
    if (++find_tries_ > kFindChildTries || child_ <= 0) {
        find_timer_.stop();
        return;
    }
    const uint64_t w = FindChildSaverWindow(picture_window());
    if (w == 0) return;
    find_timer_.stop();
    child_window_ = w;
    DisableWindowInput(w);
}

// Stops the search, then asks the child to close with a wait of kPaneCloseWaitMs; if that fails,
// the process is killed. Setting child_ to -1 makes a repeated call return early, which the
// resize, start, close and destructor paths rely on.
void InteractivePreview::CloseChild() {
    find_timer_.stop();
    if (child_ <= 0) return;
    SaverProcesses& p = *sheet_.services().processes;
    if (!p.close_pane_preview(child_, picture_window(), kPaneCloseWaitMs)) {
        p.beep();
        p.kill_process(child_);
    }
    child_ = -1;
    child_window_ = 0;
}

void InteractivePreview::set_cursor_for(PreviewHit hit) { setCursor(CursorFor(hit)); }

void InteractivePreview::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        QMenu* menu = BuildMenu(this);
        menu->exec(e->globalPosition().toPoint());
        delete menu;
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    drag_hit_ = HitTestPreview(size(), e->position().toPoint(), own_frame_);
    // Global coordinates, since local ones would shift as the window moves under the pointer.
    // Later moves are worked out from this start point and geometry, so the clamping in ResizedBy
    // doesn't add up from event to event.
    drag_start_ = e->globalPosition().toPoint();
    drag_geometry_ = geometry();
}

void InteractivePreview::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) {
        set_cursor_for(HitTestPreview(size(), e->position().toPoint(), own_frame_));
        return;
    }
    const QPoint delta = e->globalPosition().toPoint() - drag_start_;
    if (drag_hit_ == PreviewHit::Caption) {
        move(drag_geometry_.topLeft() + delta);
    } else {
        setGeometry(ResizedBy(drag_geometry_, drag_hit_, delta));
    }
    // A maximized window that is dragged keeps its earlier normal placement.
    if (!maximized_) normal_geometry_ = geometry();
}

void InteractivePreview::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) dragging_ = false;
}

// The picture's pointer input is the window's: a drag there moves it.
bool InteractivePreview::eventFilter(QObject* watched, QEvent* e) {
    if (watched != picture_) return false;
    // The handlers test against the window's size, so the position is mapped from the pane; with a
    // frame of 10, pane point (0, 0) becomes (10, 10) and hits the caption.
    auto translate = [this](QMouseEvent* m) {
        return QMouseEvent(m->type(), picture_->mapTo(this, m->position()), m->globalPosition(), m->button(),
                           m->buttons(), m->modifiers());
    };
    switch (e->type()) {
        case QEvent::MouseButtonPress: {
            QMouseEvent m = translate(static_cast<QMouseEvent*>(e));
            mousePressEvent(&m);
            return true;
        }
        case QEvent::MouseMove: {
            QMouseEvent m = translate(static_cast<QMouseEvent*>(e));
            mouseMoveEvent(&m);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            QMouseEvent m = translate(static_cast<QMouseEvent*>(e));
            mouseReleaseEvent(&m);
            return true;
        }
        default: return false;
    }
}

void InteractivePreview::pass_key(QKeyEvent* e, bool press) {
    SendKeyToWindow(child_window_, e->nativeScanCode(), e->nativeModifiers(), press);
}

void InteractivePreview::keyPressEvent(QKeyEvent* e) { pass_key(e, true); }

void InteractivePreview::keyReleaseEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // The Escape press was passed on by keyPressEvent; its release is kept back and restores a
        // maximized window. Auto-repeat releases, sent while the key is held, are ignored.
        if (maximized_ && !e->isAutoRepeat()) Restore();
        return;
    }
    pass_key(e, false);
}

// The window can't be deleted inside its own event handler, so the close is refused and done from
// the event loop.
void InteractivePreview::closeEvent(QCloseEvent* e) {
    e->ignore();
    QTimer::singleShot(0, [] { CloseInteractivePreview(); });
}

QMenu* InteractivePreview::BuildMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Maximize"), this, [this] { Maximize(); });
    menu->addAction(QStringLiteral("Restore"), this, [this] { Restore(); });
    menu->addSeparator();
    QAction* top = menu->addAction(QStringLiteral("Always on Top"), this, [this] { ToggleAlwaysOnTop(); });
    top->setCheckable(true);
    top->setChecked(on_top_);
    menu->addAction(QStringLiteral("Frame Rate"), this, [this] { SendFrameRateKey(); });
    menu->addSeparator();
    // Deferred, because the menu may have been opened from this window's mousePressEvent, which is
    // still running.
    menu->addAction(QStringLiteral("Close"), this, [] { QTimer::singleShot(0, [] { CloseInteractivePreview(); }); });
    return menu;
}

// Maximized is the screen's available area; the normal placement is kept for Restore.
void InteractivePreview::Maximize() {
    // A second Maximize must not store the maximized rectangle as the normal one.
    if (!maximized_) normal_geometry_ = geometry();
    maximized_ = true;
    QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (s != nullptr) setGeometry(s->availableGeometry());
}

void InteractivePreview::Restore() {
    maximized_ = false;
    setGeometry(normal_geometry_);
}

// In or out of the topmost band without moving or sizing (the native window stays the same).
void InteractivePreview::ToggleAlwaysOnTop() {
    on_top_ = !on_top_;
    if (QWindow* w = windowHandle()) w->setFlag(Qt::WindowStaysOnTopHint, on_top_);
}

void InteractivePreview::SendFrameRateKey() { SendKeyToWindow(child_window_, EscapeKeycode(), 0, true); }

WindowPlacement InteractivePreview::Placement() const {
    const QRect r = maximized_ ? normal_geometry_ : geometry();
    WindowPlacement p;
    p.show = maximized_ ? kShowMaximized : kShowNormal;
    p.left = r.left();
    p.top = r.top();
    // right and bottom are one past the last pixel, unlike QRect's: left 10 and width 200 give
    // 210, from which ApplyPlacement gets 200 back. A maximized window reports its normal
    // rectangle with kShowMaximized, so Restore still works after reopening.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    return p;
}

void InteractivePreview::ApplyPlacement(const WindowPlacement& p) {
    normal_geometry_ = QRect(p.left, p.top, p.right - p.left, p.bottom - p.top);
    setGeometry(normal_geometry_);
    // Cleared before Maximize, which then stores the geometry just set as the normal one.
    // Always-on-top isn't part of the placement.
    maximized_ = false;
    on_top_ = false;
    if (p.show == kShowMaximized) Maximize();
}

void InteractivePreview::WritePlacement() { WritePreviewPlacement(Placement()); }

InteractivePreview* InteractivePreviewWindow() { return TheWindow(); }

InteractivePreview* OpenInteractivePreview(ConfigSheet& sheet) {
    if (TheWindow() != nullptr) return TheWindow();
    sheet.UpdatePreviewNow();
    QScreen* screen = QGuiApplication::primaryScreen();
    // Below 16 bits per pixel the desktop's frame is used instead of the painted one; with no
    // screen to ask, the painted one.
    const bool own_frame = screen == nullptr || screen->depth() >= 16;
    auto* window = new InteractivePreview(sheet, own_frame);
    TheWindow() = window;
    if (const std::optional<WindowPlacement> p = ReadPreviewPlacement()) window->ApplyPlacement(*p);
    window->show();
    window->activateWindow();
    sheet.state().interactive_preview_open = true;
    return window;
}

void CloseInteractivePreview() {
    InteractivePreview* window = TheWindow();
    // Cleared first, so a second queued close finds nothing to do.
    TheWindow() = nullptr;
    if (window == nullptr) return;
    window->WritePlacement();
    window->CloseChild();
    // The sheet is reached through the window, so the flag has to be reset before the delete.
    window->sheet().state().interactive_preview_open = false;
    std::this_thread::yield();
    delete window;
}

}  // namespace mandra
