#include "office/listtransfer.h"

#include "office/tavroexcel.h"
#include "storage/edit.h"
#include "storage/seam.h"
#include "ui/dialogs.h"
#include "ui/shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>

#include <algorithm>
#include <vector>

namespace {

QString runFileDialog(QWidget* owner, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner);
    dialog.setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("SaveDialog2")
                                                         : QStringLiteral("OpenDialog1"));
    // Qt's own dialog: the same on every desktop, and drivable by the tests.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    if (mode == QFileDialog::AcceptSave) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setOption(QFileDialog::ReadOnly, false);
    }
    if (mode == QFileDialog::AcceptSave) {
        dialog.setNameFilter(QStringLiteral("Excel File (*.xls)"));
        dialog.setDefaultSuffix(QStringLiteral("xls"));
    } else {
        // Homes keep their lists as xlsx, ods and csv too; any name may hold a spreadsheet.
        dialog.setNameFilters({QStringLiteral("試算表檔案 (*.xls *.xlsx *.ods *.csv *.txt)"),
                               QStringLiteral("所有檔案 (*)")});
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

FileNameChooser& chooser() {
    static FileNameChooser c;
    return c;
}

int& progressDelay() {
    static int ms = 1000;
    return ms;
}

// The progress window of one export or import: hidden for work done within the delay,
// then the rows done of all and a cancel button.
class ProgressWindow {
public:
    ProgressWindow(QWidget* owner, const QString& doing)
        : doing_(doing), dialog_(doing, QStringLiteral("取消 Esc"), 0, 1, owner) {
        dialog_.setObjectName(QStringLiteral("progress"));
        dialog_.setWindowTitle(QStringLiteral("請稍候"));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setMinimumDuration(progressDelay());
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        // Esc or closing the window cancels as the button does.
        QObject::connect(&dialog_, &QDialog::rejected, &dialog_, &QProgressDialog::cancel);
        clock_.start();
        dialog_.setValue(0); // starts the dialog's own clock
    }

    TransferProgress callback() {
        return [this](int done, int total) { return update(done, total); };
    }

    bool update(int done, int total) {
        total = std::max(total, done);
        const qint64 now = clock_.elapsed();
        // Each repaint costs; a few per second are enough to read.
        if (now - lastUpdate_ >= 30 || done == total) {
            lastUpdate_ = now;
            if (dialog_.maximum() != total)
                dialog_.setMaximum(total);
            dialog_.setLabelText(
                QStringLiteral("%1 第 %2 行, 共 %3 行.").arg(doing_).arg(done).arg(total));
            dialog_.setValue(done);
        }
        return !dialog_.wasCanceled();
    }

    // Shown at once, before the first row: the office takes seconds to start, and the user
    // sees from the moment of the confirmation what the wait is for.
    void showNow(const QString& text) {
        dialog_.setLabelText(text);
        dialog_.show();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    std::function<void()> officeStarting() {
        return [this] { showNow(QStringLiteral("正在啟動試算表程式 LibreOffice, 請稍候 ...")); };
    }

    // The last step cannot be cancelled (a save under way); say what is going on.
    void finishing(const QString& text) {
        dialog_.setCancelButton(nullptr);
        dialog_.setLabelText(text);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

private:
    QString doing_;
    QProgressDialog dialog_;
    QElapsedTimer clock_;
    qint64 lastUpdate_ = -1000;
};

} // namespace

int setProgressDelay(int ms) {
    const int previous = progressDelay();
    progressDelay() = ms;
    return previous;
}

void writeListRows(TTavroExcel& excel, int firstRow, int rows,
                   const std::function<QStringList(int)>& rowAt, const TransferProgress& progress,
                   int blockRows) {
    blockRows = std::max(1, blockRows);
    reportProgress(progress, 0, rows);
    std::vector<QStringList> block;
    for (int first = 0; first < rows; first += blockRows) {
        const int last = std::min(rows, first + blockRows);
        block.clear();
        block.reserve(static_cast<std::size_t>(last - first));
        for (int i = first; i < last; ++i)
            block.push_back(rowAt(i));
        excel.writeRows(1, firstRow + first, block);
        reportProgress(progress, last, rows);
    }
}

void selectListSheet(TTavroExcel& excel, const QString& heading, const QString& listName) {
    const int sheets = excel.sheetCount();
    for (int sheet = 1; sheet <= sheets; ++sheet) {
        excel.selectSheet(sheet);
        if (excel.getCellText(1, 1) == heading)
            return;
    }
    excel.selectSheet(1);
    const QString first = excel.getCellText(1, 1);
    const QString found =
        first.isEmpty() ? QStringLiteral("是空的") : QStringLiteral("是 \"%1\"").arg(first);
    const QString why =
        sheets > 1
            ? QStringLiteral("沒有一頁的第一格是 \"%1\" (第一頁的第一格%2)").arg(heading, found)
            : QStringLiteral("它的第一格%1, %2的第一格應該是 \"%3\"").arg(found, listName, heading);
    throw transferError(QStringLiteral("匯入失敗: 檔案 %1 不是%2: %3. 沒有匯入任何資料.")
                            .arg(excel.fileName(), listName, why));
}

FileNameChooser setFileNameChooser(FileNameChooser replacement) {
    return swapSeam(chooser(), std::move(replacement));
}

QString askExportFileName(QWidget* owner) {
    if (chooser())
        return chooser()(owner, true);
    return runFileDialog(owner, QFileDialog::AcceptSave);
}

QString askImportFileName(QWidget* owner) {
    if (chooser())
        return chooser()(owner, false);
    return runFileDialog(owner, QFileDialog::AcceptOpen);
}

void runListExport(QWidget* owner, int dataRows, const ListWriter& write) {
    if (dataRows <= 0) {
        messageBox(QStringLiteral("沒有資料."), owner);
        return;
    }
    const QString fileName = askExportFileName(owner);
    if (fileName.isEmpty())
        return;
    if (QFileInfo::exists(fileName)) {
        if (!confirmYesNo(QStringLiteral("檔案存在, 取代它嗎?"), owner))
            return;
        if (!QFile::remove(fileName)) {
            messageBox(QStringLiteral("無法刪除檔案 ") + fileName, owner);
            return;
        }
    }
    bool saved = false;
    bool cancelled = false;
    {
        BusyCursor busy;
        ProgressWindow progress(owner, QStringLiteral("正在匯出"));
        TTavroExcel excel(fileName, TTavroExcel::OpenMode::OpenOrNew, progress.officeStarting());
        excel.setVisible(false);
        try {
            write(excel, progress.callback());
        } catch (const transferCancelled&) {
            cancelled = true;
        }
        if (!cancelled) {
            progress.finishing(
                QStringLiteral("正在儲存 %1 行到 %2 ...").arg(dataRows).arg(fileName));
            saved = excel.save(fileName);
        }
        excel.close();
    }
    if (cancelled) {
        messageBox(QStringLiteral("匯出已取消, 沒有寫入檔案 ") + fileName + QStringLiteral("."),
                   owner);
        return;
    }
    // A file the office could not write is not reported as exported.
    if (!saved) {
        messageBox(QStringLiteral("無法儲存檔案 ") + fileName, owner);
        return;
    }
    if (confirmYesNo(QString::number(dataRows) + QStringLiteral("資料已成功輸出到") + fileName +
                         QStringLiteral(", 開啟嗎?"),
                     owner))
        openDocument(fileName, owner);
}

void runListImport(QWidget* owner, const ListReader& read, const std::function<void()>& refresh) {
    const QString fileName = askImportFileName(owner);
    if (fileName.isEmpty())
        return;
    int rows = 0;
    QString failure;
    {
        BusyCursor busy;
        ProgressWindow progress(owner, QStringLiteral("正在匯入"));
        // A failed import undoes its own rows only, not what was confirmed before; any other
        // error leaving the edit undoes them too.
        dbEdit edit;
        try {
            TTavroExcel excel(fileName, TTavroExcel::OpenMode::Existing, progress.officeStarting());
            excel.setVisible(false);
            rows = read(excel, progress.callback());
            edit.confirm();
        } catch (const transferError& e) {
            edit.cancel();
            failure = e.text();
        } catch (const officeError& e) {
            // Not a spreadsheet, a read that failed, an office that stopped: never "0 imported".
            edit.cancel();
            failure = e.text() + QStringLiteral(" 沒有匯入任何資料.");
        } catch (const transferCancelled&) {
            edit.cancel();
            failure = QStringLiteral("匯入已取消, 沒有匯入任何資料.");
        }
    }
    if (!failure.isEmpty()) {
        messageBox(failure, owner);
        return;
    }
    refresh();
    messageBox(QString::number(rows) + QStringLiteral("資料已成功由") + fileName +
                   QStringLiteral("輸入."),
               owner);
}
