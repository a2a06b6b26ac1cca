// The interactive preview: a free window, "Preview Window", framing a saver started in preview
// mode inside it, which plays "Preview" again after every edit. The window draws its own
// textured frame with sizing edges, is moved by dragging its picture, passes keys on to the
// saver and offers a small menu on the right button. Its placement is kept as "PreviewPos".
#pragma once
#include <sys/types.h>

#include <QImage>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "config/preview_placement.h"

class QMenu;

namespace mandra {

class ConfigSheet;

constexpr int kPreviewFrameWidth = 16;
constexpr int kPreviewRestartDelayMs = 200;
constexpr int kPreviewDefaultSize = 300;
constexpr char kPreviewWindowTitle[] = "Preview Window";

// What a point of the window is: the picture (moving the window), or a sizing edge of the frame.
enum class PreviewHit { Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
PreviewHit HitTestPreview(QSize window, QPoint p, bool own_frame);

// The frame's picture ("FRAMETEXTURE"): a tile of the project's own.
const QImage& FrameTexture();
// The bevel's brightness at distance d (0..15) from the edge: min(255, sin(d * 3.145 / 16) * 255).
int FrameBevelShade(int d);
// The window's frame: the texture tiled from the top-left corner, each colour byte within 16
// pixels of an edge scaled by the bevel; the client area is left transparent.
QImage PaintPreviewFrame(QSize window);

class InteractivePreview : public QWidget {
public:
    InteractivePreview(ConfigSheet& sheet, bool own_frame);
    ~InteractivePreview() override;

    ConfigSheet& sheet() { return sheet_; }
    bool own_frame() const { return own_frame_; }
    bool maximized() const { return maximized_; }
    bool always_on_top() const { return on_top_; }
    QWidget* picture() const { return picture_; }
    uint64_t picture_window();
    pid_t child_process() const { return child_; }
    uint64_t child_window() const { return child_window_; }
    int child_starts() const { return child_starts_; }
    bool restart_pending() const { return restart_timer_.isActive(); }
    // The menu of the right button, built anew each time.
    QMenu* BuildMenu(QWidget* parent);

    // The window's steps, as its events and menu call them.
    void Maximize();
    void Restore();
    void ToggleAlwaysOnTop();
    void SendFrameRateKey();
    WindowPlacement Placement() const;
    void ApplyPlacement(const WindowPlacement& p);
    // Writes the placement, asks the child saver to close.
    void CloseChild();
    void WritePlacement();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void start_child();
    void find_child();
    void place_picture();
    void pass_key(QKeyEvent* e, bool press);
    void set_cursor_for(PreviewHit hit);

    ConfigSheet& sheet_;
    bool own_frame_ = true;
    bool maximized_ = false;
    bool on_top_ = false;
    QRect normal_geometry_;
    QWidget* picture_ = nullptr;
    QImage frame_;
    QTimer restart_timer_;
    QTimer find_timer_;
    int find_tries_ = 0;
    pid_t child_ = -1;
    uint64_t child_window_ = 0;
    int child_starts_ = 0;
    // A drag in progress: moving (Caption) or sizing by an edge.
    bool dragging_ = false;
    PreviewHit drag_hit_ = PreviewHit::Caption;
    QPoint drag_start_;
    QRect drag_geometry_;
};

// The one interactive preview window of the process.
InteractivePreview* InteractivePreviewWindow();
// Keeps "Active", saves the edited display as "Preview" and asks running displays to reload it,
// then opens the window where "PreviewPos" says (300 x 300 at the top-left corner without it).
InteractivePreview* OpenInteractivePreview(ConfigSheet& sheet);
// Writes the placement, closes the child saver and destroys the window; forgets it in every case.
void CloseInteractivePreview();

}  // namespace mandra
