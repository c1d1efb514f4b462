#pragma once

#include "preview/pagemodel.h"

#include <QWidget>

// Shows the pages of a PageModel at a zoom, one page at a time.
class PagePreview : public QWidget {
    Q_OBJECT
public:
    explicit PagePreview(QWidget* parent = nullptr);

    PageModel& pages() { return pages_; }
    const PageModel& pages() const { return pages_; }

    static constexpr int minZoom = 5;
    static constexpr int maxZoom = 400;
    int zoom() const { return zoom_; }
    void setZoom(int percent);

    // The page on display, counted from 1 (0 while there are no pages).
    int pageNumber() const { return pageNumber_; }
    void showPage(int number);
    // Call after the paper changed: the display takes the new size.
    void paperChanged();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale() const;

    PageModel pages_;
    int zoom_ = 80;
    int pageNumber_ = 0;
};
