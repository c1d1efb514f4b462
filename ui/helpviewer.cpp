#include "ui/helpviewer.h"

#include "ui/look.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

THelpViewerForm::THelpViewerForm(const QString& htmlFile, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("HelpViewerForm"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(900, 700);
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("browser"));
    browser->setOpenLinks(true);
    browser->setOpenExternalLinks(false);
    // A page to read, not a box being typed in: white even while it has the focus.
    browser->setStyleSheet(
        QStringLiteral("QTextBrowser, QTextBrowser:focus { background-color: white; }"));
    browser->setSource(QUrl::fromLocalFile(QFileInfo(htmlFile).absoluteFilePath()));
    const QString title = browser->documentTitle();
    setWindowTitle(title.isEmpty() ? QStringLiteral("說明") : title);

    auto* close = new QPushButton(QStringLiteral("關閉 Esc"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Up, Down, Page Up and Page Down scroll the manual at once.
    browser->setFocus();
}
