/*
 * Lists the modes of the selected display device and stores the one chosen for it with
 * WriteChosenMode. ShowDevice is the centre: it reloads the list, the default mode and the stored
 * choice, and runs after a device change, after auto configuration and when the page becomes
 * active. A test stores the tried mode in place of the choice, and back_from_test puts the old one
 * back on return to the page or when the page is destroyed. Where modes cannot be changed, the
 * constructor shows a note and leaves the device list empty.
 */
#include "config/video_mode_page.h"

#include <SDL.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/config_sheet.h"
#include "host/video_modes_sdl.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

// Places in dialog units.
constexpr int kLeft = 6, kWidth = 306;
constexpr int kIntroY = 4, kIntroHeight = 26;
constexpr int kDeviceY = 34, kListY = 58, kListHeight = 64;
constexpr int kBoxLabelWidth = 92, kBoxX = 100, kBoxWidth = 212;
constexpr int kDefaultY = 126, kRunInY = 142, kButtonsY = 158, kTestY = 176;
constexpr int kButtonHeight = 14;
constexpr int kNoteY = 194, kNoteHeight = 26;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SdlVideoModeSystem::~SdlVideoModeSystem() {
    // SDL counts the starts of a subsystem, so this gives back only the one start that available()
    // made successfully.
    if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL is started at the first call only, and a failure is remembered instead of tried again. The
// driver and the number of displays are checked anew at each call.
bool SdlVideoModeSystem::available() {
    if (!tried_) {
        tried_ = true;
        // The dialog's own signal handling stays: SDL would turn a termination request into an
        // event nobody reads here.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    if (!started_) return false;
    // A video driver without a real screen cannot change modes either.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) return false;
    // SDL reports an error as a negative number, which counts as no display here.
    return SDL_GetNumVideoDisplays() > 0;
}

// These pass straight on to the host functions. The page's constructor calls available() before
// them, which is what starts SDL's video system.
std::vector<DisplayDevice> SdlVideoModeSystem::devices() { return DisplayDevices(); }
std::vector<VideoMode> SdlVideoModeSystem::modes(const DisplayDevice& device) { return EnumerateModes(device); }
std::optional<VideoMode> SdlVideoModeSystem::current(const DisplayDevice& device) { return CurrentMode(device); }
int32_t SdlVideoModeSystem::auto_configure() { return AutoConfigure(); }

std::string NoModeChangeNote() {
    std::string url;
    // A stored but empty text is treated like a missing one, so the sentence never ends without an
    // address.
    if (!ReadSaverString("ModeSupportURL", &url) || url.empty()) url = kDefaultModeSupportUrl;
    return std::string(kNoModeChangeNote) + " They can be obtained from " + url + ".";
}

std::string ScreenModeText(uint32_t bits_per_pixel, int32_t width, int32_t height) {
    // Long enough for the extremes: a count of 20 digits and two numbers of 11 characters make 54
    // characters with the words between.
    char text[96];
    // The cast makes the argument fit %lu whatever integer type ColourCount returns.
    std::snprintf(text, sizeof text, "%lu colors at %dx%d", static_cast<unsigned long>(ColourCount(bits_per_pixel)),
                  width, height);
    return text;
}

VideoModePage::VideoModePage(ConfigSheet& sheet) : SheetPage(sheet), units_(BaseUnitsOf(font())) {
    // A system supplied by the sheet's services goes first and stays owned by them. Otherwise the
    // page uses its own member, which does not start SDL before available() is called.
    system_ = sheet.services().video != nullptr ? sheet.services().video : &own_system_;
    auto* intro = new QLabel(QString::fromUtf8(kVideoModeIntroText), this);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    intro->setGeometry(DluRect(units_, kLeft, kIntroY, kWidth, kIntroHeight));
    auto* device_label = new QLabel(QStringLiteral("Display device:"), this);
    device_label->setGeometry(DluRect(units_, kLeft, kDeviceY + 2, 60, 10));
    devices_ = new QComboBox(this);
    devices_->setGeometry(DluRect(units_, kLeft + 62, kDeviceY, kWidth - 62, 13));
    auto* modes_label = new QLabel(QStringLiteral("Available video modes for device:"), this);
    modes_label->setGeometry(DluRect(units_, kLeft, kListY - 10, kWidth, 9));
    modes_ = new QListWidget(this);
    modes_->setGeometry(DluRect(units_, kLeft, kListY, kWidth, kListHeight));
    QFont fixed(QStringLiteral("Monospace"));
    // Lets Qt choose another typewriter font where no family has the name given.
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setPointSizeF(font().pointSizeF());
    modes_->setFont(fixed);  // the leading blanks line the counts up

    auto* default_label = new QLabel(QStringLiteral("Default mode for device:"), this);
    default_label->setGeometry(DluRect(units_, kLeft, kDefaultY + 2, kBoxLabelWidth, 10));
    default_mode_ = new QLineEdit(this);
    default_mode_->setReadOnly(true);
    default_mode_->setGeometry(DluRect(units_, kBoxX, kDefaultY, kBoxWidth, 12));
    auto* run_label = new QLabel(QStringLiteral("Run screen saver in:"), this);
    run_label->setGeometry(DluRect(units_, kLeft, kRunInY + 2, kBoxLabelWidth, 10));
    run_in_ = new QLineEdit(this);
    run_in_->setReadOnly(true);
    run_in_->setGeometry(DluRect(units_, kBoxX, kRunInY, kBoxWidth, 12));
    set_ = new QPushButton(QStringLiteral("-->   Set   -->"), this);
    set_->setGeometry(DluRect(units_, kLeft, kButtonsY, 70, kButtonHeight));
    clear_ = new QPushButton(QStringLiteral("&Clear (use default mode)"), this);
    clear_->setGeometry(DluRect(units_, 80, kButtonsY, 112, kButtonHeight));
    auto_ = new QPushButton(QStringLiteral("&Auto Configure"), this);
    auto_->setGeometry(DluRect(units_, 196, kButtonsY, kLeft + kWidth - 196, kButtonHeight));
    test_ = new QPushButton(QStringLiteral("&Test Video Mode Settings"), this);
    test_->setGeometry(DluRect(units_, kLeft, kTestY, 112, kButtonHeight));
    help_ = new QPushButton(QStringLiteral("Help"), this);
    help_->setGeometry(DluRect(units_, kLeft + kWidth - 50, kTestY, 50, kButtonHeight));
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note_->setGeometry(DluRect(units_, kLeft, kNoteY, kWidth, kNoteHeight));

    connect(set_, &QPushButton::clicked, this, [this] { set_mode(); });
    connect(clear_, &QPushButton::clicked, this, [this] { clear_mode(); });
    connect(auto_, &QPushButton::clicked, this, [this] { auto_configure(); });
    connect(test_, &QPushButton::clicked, this, [this] { test(); });
    connect(help_, &QPushButton::clicked, this, [this] { this->sheet().ShowHelp(HelpTopic::VideoMode); });

    // Returns before any device is read or the device list is connected. current_device() then
    // finds no record, so a later ShowDevice only clears the list and stops.
    if (!system_->available()) {
        for (QWidget* w : {static_cast<QWidget*>(set_), static_cast<QWidget*>(clear_), static_cast<QWidget*>(test_),
                           static_cast<QWidget*>(devices_), static_cast<QWidget*>(modes_)}) {
            w->setEnabled(false);
        }
        note_->setText(Q(NoModeChangeNote()));
        return;
    }
    device_records_ = system_->devices();
    // The list takes the order of device_records_, so its current index is also the record's
    // index.
    for (const DisplayDevice& d : device_records_) devices_->addItem(Q(d.description), Q(DeviceValueName(d)));
    devices_->setCurrentIndex(device_records_.empty() ? -1 : 0);
    // Connected only after the list is filled, since filling it changes the current index and
    // would run ShowDevice early. The first showing is the explicit call at the end.
    connect(devices_, &QComboBox::currentIndexChanged, this, [this] { ShowDevice(); });
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Qt drops the connection when the screen or the page is destroyed, so the captured
        // pointer is not used after the screen is gone.
        connect(screen, &QScreen::geometryChanged, this, [this, screen](const QRect& r) {
            screen_mode_changed(static_cast<uint32_t>(screen->depth()), r.width(), r.height());
        });
    }
    ShowDevice();
}

// Covers a page that is closed after a test without becoming active again; otherwise the tried
// mode would stay stored as the choice.
VideoModePage::~VideoModePage() { back_from_test(); }

const DisplayDevice* VideoModePage::current_device() const {
    const int i = devices_->currentIndex();
    if (i < 0 || i >= static_cast<int>(device_records_.size())) return nullptr;
    return &device_records_[static_cast<size_t>(i)];
}

// With no device selected, the choice is read and written under the single-device name.
std::string VideoModePage::device_value_name() const {
    const DisplayDevice* d = current_device();
    return d != nullptr ? DeviceValueName(*d) : kSingleDeviceName;
}

// Items and records are cleared together because each item holds an index into mode_records_.
void VideoModePage::ShowDevice() {
    modes_->clear();
    mode_records_.clear();
    const DisplayDevice* device = current_device();
    if (device == nullptr) return;
    mode_records_ = system_->modes(*device);
    std::erase_if(mode_records_, [](const VideoMode& m) { return m.width == 0 || m.height == 0 || m.bits_per_pixel == 0; });
    // Sorting has to come before the items are made, as they store the positions of the sorted
    // records.
    SortModesByText(mode_records_);
    for (size_t i = 0; i < mode_records_.size(); ++i) {
        auto* item = new QListWidgetItem(Q(DescribeMode(mode_records_[i])), modes_);
        item->setData(Qt::UserRole, static_cast<int>(i));
    }
    std::string default_text;
    // The mode reported by the system is preferred; Qt's depth and size of the primary screen
    // stand in when it reports none.
    if (const std::optional<VideoMode> now = system_->current(*device)) {
        default_text = DescribeMode(*now);
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        default_text = ScreenModeText(static_cast<uint32_t>(screen->depth()), screen->geometry().width(),
                                      screen->geometry().height());
    }
    default_mode_->setText(Q(default_text));
    const std::optional<VideoMode> chosen = ReadChosenMode(device_value_name());
    run_in_->setText(chosen ? Q(DescribeMode(*chosen)) : QString::fromUtf8(kRunInDefault));
    // Preselects the first mode whose text equals that of the default box. Without a match this
    // selects nothing, and set_mode and test do nothing while there is no current item.
    for (int i = 0; i < modes_->count(); ++i) {
        if (modes_->item(i)->text() == default_mode_->text()) {
            modes_->setCurrentRow(i);
            break;
        }
    }
}

void VideoModePage::set_mode() {
    QListWidgetItem* item = modes_->currentItem();
    if (item == nullptr) return;
    const VideoMode& mode = mode_records_[static_cast<size_t>(item->data(Qt::UserRole).toInt())];
    // The box changes only after a successful write, so it does not show a choice that was not
    // stored.
    if (WriteChosenMode(device_value_name(), mode)) run_in_->setText(Q(DescribeMode(mode)));
}

void VideoModePage::clear_mode() {
    // An empty optional stands for no choice of its own, which the page shows as the default text.
    if (WriteChosenMode(device_value_name(), std::nullopt)) run_in_->setText(QString::fromUtf8(kRunInDefault));
}

void VideoModePage::auto_configure() {
    system_->auto_configure();
    // Reads everything again, whatever the call returned, so that changed choices appear.
    ShowDevice();
}

// The tried mode is stored like a real choice before the test starts, while the "Run screen saver
// in" box keeps its text. With A stored, testing B and then C on the same device still leaves A in
// mode_before_test_.
void VideoModePage::test() {
    QListWidgetItem* item = modes_->currentItem();
    if (item == nullptr) return;
    const VideoMode& mode = mode_records_[static_cast<size_t>(item->data(Qt::UserRole).toInt())];
    // A second test before the page saw the first one end keeps the mode of before the first.
    if (!test_pending_) {
        // The old choice must be read before the write below replaces it.
        tested_device_ = device_value_name();
        mode_before_test_ = ReadChosenMode(tested_device_);
        test_pending_ = true;
    }
    WriteChosenMode(device_value_name(), mode);
    sheet().LaunchFullScreenTest();
}

// Writes to the device that was tested, not the one selected now, as the selection may have moved
// on. Clearing the flag first makes this happen once per test; an empty old choice is put back as
// no choice.
void VideoModePage::back_from_test() {
    if (!test_pending_) return;
    test_pending_ = false;
    WriteChosenMode(tested_device_, mode_before_test_);
}

// The old choice is put back before ShowDevice reads it; the other way round, the page would show
// the tried mode as the chosen one.
void VideoModePage::set_active() {
    current_ = true;
    sheet().UndoFullScreenTest();
    back_from_test();
    ShowDevice();
}

// Does the same work when the sheet is activated while this page is the current one, as no page
// change calls set_active then.
void VideoModePage::sheet_activated() {
    if (!current_) return;
    sheet().UndoFullScreenTest();
    back_from_test();
    ShowDevice();
}

// A pending test is kept, to be undone when the page is active again or destroyed.
void VideoModePage::kill_active() { current_ = false; }

// Updates the default box alone; the mode list and its selection stay as ShowDevice left them.
void VideoModePage::screen_mode_changed(uint32_t bits_per_pixel, int32_t width, int32_t height) {
    default_mode_->setText(Q(ScreenModeText(bits_per_pixel, width, height)));
}

}  // namespace mandra
