// A push button that asks only for its caption's room, for the rows of small buttons whose
// places the page lays out in dialog units (the style's usual minimum width would not fit them).
#pragma once
#include <QPushButton>
#include <QStyle>

namespace mandra {

class CompactButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    QSize sizeHint() const override {
        QString caption = text();
        caption.remove(QLatin1Char('&'));
        const int margin = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, this);
        return QSize(fontMetrics().horizontalAdvance(caption) + margin, QPushButton::sizeHint().height());
    }
};

}  // namespace mandra
