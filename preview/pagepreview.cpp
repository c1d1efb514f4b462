#include "preview/pagepreview.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int pageGap = 10; // grey space around the page on screen

} // namespace

PagePreview::PagePreview(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PagePreview::setZoom(int percent) {
    zoom_ = std::clamp(percent, minZoom, maxZoom);
    paperChanged();
}

void PagePreview::showPage(int number) {
    pageNumber_ = pages_.pageCount() == 0 ? 0 : std::clamp(number, 1, pages_.pageCount());
    update();
}

void PagePreview::paperChanged() {
    resize(sizeHint());
    updateGeometry();
    update();
}

double PagePreview::scale() const {
    return zoom_ / 100.0 * logicalDpiX() / paperDpi;
}

QSize PagePreview::sizeHint() const {
    return QSize(qCeil(pages_.pageWidthPx() * scale()) + 2 * pageGap,
                 qCeil(pages_.pageHeightPx() * scale()) + 2 * pageGap);
}

void PagePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(128, 128, 128));
    const double s = scale();
    const QRectF paper(pageGap, pageGap, pages_.pageWidthPx() * s, pages_.pageHeightPx() * s);
    painter.fillRect(paper.translated(3, 3), Qt::black);
    painter.fillRect(paper, Qt::white);
    if (pageNumber_ < 1)
        return;
    painter.setClipRect(paper);
    painter.translate(pageGap, pageGap);
    painter.scale(s, s);
    pages_.render(painter, pageNumber_ - 1);
}
