#pragma once

#include <QDialog>

class QTextBrowser;

// The program's own viewer for the manual and the help pages, for a desktop without a
// viewer for them: the HTML file in a text browser, closed by Esc.
class THelpViewerForm : public QDialog {
    Q_OBJECT
public:
    THelpViewerForm(const QString& htmlFile, QWidget* owner);

    QTextBrowser* browser;
};
