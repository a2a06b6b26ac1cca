// The Video Mode page: per display device, the mode the saver switches the screen to while it
// runs, chosen from the device's modes, cleared, found automatically or tried out in a test.
#pragma once
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "config/dialog_units.h"
#include "config/sheet_page.h"
#include "host/video_modes.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace mandra {

// The display functions the page stands on; tests put scripted ones in their place.
class VideoModeSystem {
public:
    virtual ~VideoModeSystem() = default;
    // Whether modes can be changed on the fly here at all.
    virtual bool available() = 0;
    virtual std::vector<DisplayDevice> devices() = 0;
    virtual std::vector<VideoMode> modes(const DisplayDevice& device) = 0;
    virtual std::optional<VideoMode> current(const DisplayDevice& device) = 0;
    virtual int32_t auto_configure() = 0;
};

// SDL's display functions, its video system started for the page's lifetime.
class SdlVideoModeSystem final : public VideoModeSystem {
public:
    ~SdlVideoModeSystem() override;
    bool available() override;
    std::vector<DisplayDevice> devices() override;
    std::vector<VideoMode> modes(const DisplayDevice& device) override;
    std::optional<VideoMode> current(const DisplayDevice& device) override;
    int32_t auto_configure() override;

private:
    bool started_ = false;
    bool tried_ = false;
};

constexpr char kVideoModeIntroText[] =
    "The displays look their best in 256 color modes. Choose the mode the screen saver switches each display "
    "device to while it runs; the desktop's own mode returns when it ends.";
constexpr char kNoModeChangeNote[] =
    "PLEASE NOTE: On the fly resolution changing is not supported on this system. To get support for this feature "
    "you must have Microsofts DirectX extensions installed.";
// Where the note says to get them; the saver key's "ModeSupportURL" replaces it.
constexpr char kDefaultModeSupportUrl[] = "https://corvane.example/directx.htm";
constexpr char kRunInDefault[] = "Default";

// The note of a system without mode changes, with where to get the support.
std::string NoModeChangeNote();
// "%lu colors at %dx%d": the screen's colour count and size.
std::string ScreenModeText(uint32_t bits_per_pixel, int32_t width, int32_t height);

class VideoModePage : public SheetPage {
public:
    explicit VideoModePage(ConfigSheet& sheet);
    ~VideoModePage() override;

    void set_active() override;
    void sheet_activated() override;
    void kill_active() override;

    QComboBox* device_list() const { return devices_; }
    QListWidget* mode_list() const { return modes_; }
    QLineEdit* default_box() const { return default_mode_; }
    QLineEdit* run_in_box() const { return run_in_; }
    QLabel* note() const { return note_; }
    QPushButton* set_button() const { return set_; }
    QPushButton* clear_button() const { return clear_; }
    QPushButton* auto_button() const { return auto_; }
    QPushButton* test_button() const { return test_; }

    // The page's steps, as its controls call them.
    void ShowDevice();
    void set_mode();
    void clear_mode();
    void auto_configure();
    void test();
    void screen_mode_changed(uint32_t bits_per_pixel, int32_t width, int32_t height);

private:
    std::string device_value_name() const;
    const DisplayDevice* current_device() const;
    void back_from_test();

    DialogBaseUnits units_;
    VideoModeSystem* system_ = nullptr;
    SdlVideoModeSystem own_system_;
    std::vector<DisplayDevice> device_records_;
    std::vector<VideoMode> mode_records_;  // the list's items, by their index in mode_list's data
    QComboBox* devices_ = nullptr;
    QListWidget* modes_ = nullptr;
    QLineEdit* default_mode_ = nullptr;
    QLineEdit* run_in_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* set_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* auto_ = nullptr;
    QPushButton* test_ = nullptr;
    QPushButton* help_ = nullptr;
    // The chosen mode as it was before a test, put back once when the page is active again.
    bool test_pending_ = false;
    std::string tested_device_;
    std::optional<VideoMode> mode_before_test_;
    bool current_ = false;
};

}  // namespace mandra
