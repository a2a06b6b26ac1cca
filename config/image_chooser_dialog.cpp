// "Open Bitmap": the file chooser of a Bitmap module's path, with a preview of the picture under
// the cursor and its size. Where it opens, its file types and the preview come from the image
// chooser's rules (platform/image_chooser.h).
#include <QFileDialog>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "config/services.h"
#include "platform/image_chooser.h"
#include "store/paths.h"
#include "store/saver_key.h"

namespace mandra {

namespace {

constexpr int kPreviewSide = 160;

// A picture of any depth as an image: through its colour table, or its masks for 16 and 32 bits.
QImage ImageOf(const DibPicture& p) {
    if (p.width <= 0 || p.height <= 0) return {};
    QImage image(p.width, p.height, QImage::Format_RGB32);
    const int32_t stride = p.stride();
    // Reads one pixel's raw value. Packed pixels start at the high end of a byte: at 1 bit, x = 10
    // is bit 5 of row[1]; at 4 bits, an even x is the high half. Wider pixels are stored low byte
    // first.
    auto bits_at = [&](int32_t x, const uint8_t* row) -> uint32_t {
        switch (p.bits_per_pixel) {
            case 1: return (row[x / 8] >> (7 - x % 8)) & 1u;
            case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 15u;
            case 8: return row[x];
            case 16: return static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8);
            case 24: return static_cast<uint32_t>(row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16);
            case 32: return static_cast<uint32_t>(row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16 | row[4 * x + 3] << 24);
        }
        return 0;
    };
    // Scales one masked field to 0..255. With mask 0x7C00 the shift is 10 and the top value 31, so
    // a field of 16 gives 16 * 255 / 31 = 131. A zero mask returns early, since the loop below
    // needs a set bit to stop.
    auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1u) == 0) ++shift;
        const uint32_t top = mask >> shift;
        return top == 0 ? 0 : ((v & mask) >> shift) * 255u / top;
    };
    for (int32_t y = 0; y < p.height; ++y) {
        // Rows are stored bottom up: image row 0 comes from the last stored row.
        const size_t offset = static_cast<size_t>(p.height - 1 - y) * static_cast<size_t>(stride);
        if (offset + static_cast<size_t>(stride) > p.bits.size()) break;
        const uint8_t* row = p.bits.data() + offset;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int32_t x = 0; x < p.width; ++x) {
            const uint32_t v = bits_at(x, row);
            if (p.bits_per_pixel <= 8) {
                // An index past the colour table is drawn black instead of reading beyond it.
                out[x] = v < p.colours.size() ? (0xFF000000u | p.colours[v]) : 0xFF000000u;
            } else if (p.bits_per_pixel == 24 || (p.bits_per_pixel == 32 && !p.bitfields)) {
                // The bytes lie blue, green, red, so the value is already 0xRRGGBB; the fourth
                // byte of a 32-bit pixel is dropped and the alpha set to opaque.
                out[x] = 0xFF000000u | (v & 0xFFFFFFu);
            } else {
                const uint32_t r = p.bitfields ? p.masks[0] : 0x7C00u, g = p.bitfields ? p.masks[1] : 0x03E0u,
                               b = p.bitfields ? p.masks[2] : 0x001Fu;
                out[x] = qRgb(static_cast<int>(channel(v, r)), static_cast<int>(channel(v, g)), static_cast<int>(channel(v, b)));
            }
        }
    }
    return image;
}

}  // namespace

// The old path picks the starting folder and file. It is replaced only after the user accepts a
// file; on cancel it is left alone and the result is false.
bool QtPrompts::choose_image_file(QWidget* owner, std::string* path) {
    const ChooserStart start = ChooserStartFor(*path, PicturesFolder());
    QFileDialog dialog(owner, QString::fromUtf8(kChooserTitle), QString::fromStdString(start.folder));
    // The preview is added to the layout of Qt's own dialog, which a native one doesn't have.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QStringList filters;
    for (const ChooserFileType& type : ChooserFileTypes(UserStore())) {
        // Qt wants spaces between patterns: "*.bmp;*.dib" becomes "*.bmp *.dib".
        QString patterns = QString::fromStdString(type.patterns).replace(';', ' ').replace(',', ' ');
        filters << QString::fromStdString(type.label) + " (" + patterns + ")";
    }
    dialog.setNameFilters(filters);
    if (!start.file_name.empty()) dialog.selectFile(QString::fromStdString(start.file_name));

    auto* picture = new QLabel(&dialog);
    picture->setFixedSize(kPreviewSide, kPreviewSide);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("background: black"));
    auto* info = new QLabel(&dialog);
    info->setAlignment(Qt::AlignCenter);
    auto* preview = new QVBoxLayout;
    preview->addWidget(picture);
    preview->addWidget(info);
    preview->addStretch(1);
    // columnCount() is one past the last column, so the preview stands to the right of the
    // dialog's own widgets.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) grid->addLayout(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    // Both labels belong to the dialog, so the captured pointers last as long as the connection. A
    // file that can't be loaded clears them, or the previous picture would stay.
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [picture, info](const QString& file) {
        DibPicture p;
        std::string text;
        if (LoadPreviewPicture(UserStore(), file.toStdString(), &p, &text)) {
            picture->setPixmap(QPixmap::fromImage(ImageOf(p)).scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
            info->setText(QString::fromStdString(text));
        } else {
            picture->clear();
            info->clear();
        }
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    AcceptChosenFile(dialog.selectedFiles().front().toStdString(), path);
    return true;
}

}  // namespace mandra
