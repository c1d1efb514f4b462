/*
 * Runs spreadsheet work through a headless office process reached via a plugin loaded at run time.
 * OfficeApplication::acquire starts one office or reuses the running one: it resolves the plugin's
 * connect function, gives the office a copied or seeded private profile and connects over a
 * uniquely named pipe. Each TTavroExcel holds a shared pointer to that application plus one
 * workbook. setCell only queues texts per sheet; save, printSheet and document send them in
 * rectangular blocks built by groupCellWrites. Reads go through a per-sheet cache of the used
 * area, which each flush discards. OfficeKeepAlive objects share a counter that keeps the office
 * running between workbooks, and printing goes to a chooser, the default printer, or else a
 * numbered PDF file.
 */
#include "output/tavroexcel.h"

#include "output/officeplugin.h"
#include "storage/database.h"
#include "storage/datetime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QLocale>
#include <QPrinterInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Used when officeSetup().program is empty; start throws the missing-office text when this path is
// not executable.
const char* const debianOffice = "/usr/lib/libreoffice/program/soffice.bin";

QString missingOfficeText() {
    return QStringLiteral("沒有安裝試算表程式 LibreOffice Calc, 無法處理試算表檔案. 請先安裝它.");
}

// The connect function is resolved once and kept in statics, so later calls return it at once,
// unless a configured plugin path has since disappeared. A configured path is the only candidate;
// otherwise officePluginCandidates supplies them. Each existing candidate is loaded, and a library
// without the symbol is unloaded before the next is tried. why keeps the last load or resolve
// error, or a not-found text when no candidate existed.
office::ConnectFunction loadPlugin(QString& why) {
    // Static, so the library stays loaded and the resolved pointer stays usable after this call
    // returns.
    static QLibrary library;
    static office::ConnectFunction connect = nullptr;
    if (!officeSetup().plugin.isEmpty() && !QFileInfo::exists(officeSetup().plugin)) {
        why = QStringLiteral("office plugin not found");
        return nullptr;
    }
    if (connect)
        return connect;
    QStringList candidates;
    if (!officeSetup().plugin.isEmpty()) {
        candidates << officeSetup().plugin;
    } else {
        candidates = officePluginCandidates(QCoreApplication::applicationDirPath());
    }
    for (const QString& path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        library.setFileName(path);
        if (!library.load()) {
            why = library.errorString();
            continue;
        }
        connect = reinterpret_cast<office::ConnectFunction>(
            library.resolve(DOSARIX_OFFICE_CONNECT_SYMBOL));
        if (connect)
            return connect;
        why = library.errorString();
        library.unload();
    }
    if (why.isEmpty())
        why = QStringLiteral("office plugin not found");
    return nullptr;
}

// The office's settings for a private profile: no first-start work, no lock files beside the
// documents, and the user's locale for dates and numbers.
QByteArray seededSettings() {
    QString locale = QLocale::system().bcp47Name();
    // An empty name or "C" falls back to en-US, so the office always gets a real locale tag.
    if (locale.isEmpty() || locale == QLatin1String("C"))
        locale = QStringLiteral("en-US");
    // Each item merges ("fuse") one property at the given registry path, with value inserted as
    // written.
    auto item = [](const char* path, const char* name, const QString& value) {
        return QStringLiteral("<item oor:path=\"%1\"><prop oor:name=\"%2\" oor:op=\"fuse\">"
                              "<value>%3</value></prop></item>\n")
            .arg(QLatin1String(path), QLatin1String(name), value);
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                                 "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                 "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n");
    xml += item("/org.openoffice.Setup/Product", "ooSetupLastVersion", QStringLiteral("7.4"));
    xml += item("/org.openoffice.Setup/L10N", "ooSetupSystemLocale", locale);
    xml += item("/org.openoffice.Office.Common/Misc", "UseLocking", QStringLiteral("false"));
    xml += item("/org.openoffice.Office.Common/Misc", "FirstRun", QStringLiteral("false"));
    xml += item("/org.openoffice.Office.Common/Misc", "ShowTipOfTheDay", QStringLiteral("false"));
    xml += QStringLiteral("</oor:items>\n");
    return xml.toUtf8();
}

// Creates user/ under dir and writes the settings there; if the file cannot be opened, the profile
// is simply left unseeded and no error is reported.
void seedProfile(const QString& dir) {
    QDir(dir).mkpath(QStringLiteral("user"));
    QFile settings(QDir(dir).filePath(QStringLiteral("user/registrymodifications.xcu")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(seededSettings());
}

// Copies every file and folder under from, hidden ones included, to the same relative paths under
// to. It returns false at the first folder it cannot make or file it cannot copy, and QFile::copy
// will not overwrite a file that already exists. An empty from returns false, and start then seeds
// a fresh profile instead.
bool copyTree(const QString& from, const QString& to) {
    if (from.isEmpty())
        return false;
    QDir source(from);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(path));
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// A fresh profile makes the office set itself up and ask to be started again, which doubles
// every start. So a profile is set up once per user (and locale) and copied for each start.
// Empty when it cannot be made; the start then sets up a fresh profile.
QString preparedProfile(const QString& program) {
    // The cache folder is named per locale, so a profile seeded for one locale is not reused for
    // another. An existing registrymodifications.xcu marks a finished profile, because only
    // completed ones are renamed into place.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    const QString dir = QDir(cache).filePath(QStringLiteral("dosarix/office-profile-") +
                                             QLocale::system().bcp47Name());
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("user/registrymodifications.xcu"))))
        return dir;
    QDir().mkpath(QFileInfo(dir).path());
    // The profile is built under a temporary sibling name and renamed only after a successful run.
    // A failed or interrupted setup therefore leaves nothing at dir, since the temporary directory
    // removes itself.
    QTemporaryDir building(dir + QStringLiteral("-XXXXXX"));
    if (!building.isValid())
        return QString();
    seedProfile(building.path());
    QProcess office;
    office.setProgram(program);
    // --terminate_after_init makes the office exit once it has set up the profile; no pipe is
    // opened, because only the profile is wanted.
    office.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"),
                         QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                         QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
                         QStringLiteral("--terminate_after_init"),
                         QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(building.path()).toString(QUrl::FullyEncoded)});
    office.setStandardOutputFile(QProcess::nullDevice());
    office.setStandardErrorFile(QProcess::nullDevice());
    office.start();
    // Setup gets up to 60 s. On timeout the process is killed and an empty result makes start seed
    // a fresh profile.
    if (!office.waitForFinished(60000)) {
        office.kill();
        office.waitForFinished(3000);
        return QString();
    }
    if (office.exitStatus() != QProcess::NormalExit || office.exitCode() != 0)
        return QString();
    // Another program may have finished first; either profile will do.
    if (QDir().rename(building.path(), dir))
        building.setAutoRemove(false);
    return QFileInfo::exists(dir) ? dir : QString();
}

// Number of live OfficeKeepAlive objects. While it is above zero, quitIfIdle does nothing and
// acquire stores each newly started application in keptApplication.
int& keepAliveCount() {
    static int count = 0;
    return count;
}

// The application kept running while an OfficeKeepAlive lives.
std::shared_ptr<OfficeApplication>& keptApplication() {
    // This reference stops the OfficeApplication from being destroyed, which would quit the
    // office, when the last TTavroExcel releases it.
    static std::shared_ptr<OfficeApplication> kept;
    return kept;
}

} // namespace

// Order matters: loadPlugin takes the first path that exists, loads and exports the connect
// symbol.
QStringList officePluginCandidates(const QString& programDir) {
    // Installed: the program's own library folder; built: the build's plugin folder.
    return {QDir(programDir)
                .filePath(QStringLiteral("../" DOSARIX_PLUGIN_INSTALL_DIR "/libdosarix_uno.so")),
            QDir(programDir).filePath(QStringLiteral("../plugins/libdosarix_uno.so")),
            QStringLiteral(DOSARIX_PLUGIN_DIR "/libdosarix_uno.so")};
}

// One office process started by the program, with its own profile and pipe, shared by the
// spreadsheet objects alive at the same time.
class OfficeApplication {
public:
    // Held weakly, so the office ends when its last owner lets go; acquire locks it to reuse a
    // live process.
    static std::weak_ptr<OfficeApplication>& running() {
        static std::weak_ptr<OfficeApplication> app;
        return app;
    }

    // A live connection and running process are reused. Otherwise a new application is started; if
    // start throws, running() stays unchanged and the half-made object is destroyed, which quits
    // it.
    static std::shared_ptr<OfficeApplication> acquire() {
        std::shared_ptr<OfficeApplication> app = running().lock();
        if (app && app->alive())
            return app;
        app = std::make_shared<OfficeApplication>();
        app->start();
        running() = app;
        if (keepAliveCount() > 0)
            keptApplication() = app;
        return app;
    }

    // Destroying the application always terminates the office, so the last shared_ptr going away
    // ends the process.
    ~OfficeApplication() { quit(); }

    office::Connection& connection() { return *connection_; }

    qint64 processId() const {
        // Returns 0 once the process has stopped.
        return process_.state() == QProcess::NotRunning ? 0 : process_.processId();
    }

    bool alive() const { return connection_ && process_.state() == QProcess::Running; }

    // Quits when no document is open in the office any more.
    void quitIfIdle() {
        // With no connection, or while a keep-alive lives, this does nothing. A failure while
        // counting documents is treated as idle, so a broken office is shut down.
        if (!connection_ || keepAliveCount() > 0)
            return;
        try {
            if (connection_->documentCount() > 0)
                return;
        } catch (const std::exception&) {
            // The office is gone or broken: take it down below.
        }
        quit();
    }

    // Asks the office to terminate, ignoring errors, then drops the connection and waits up to 10
    // s before killing the process. A second call finds no connection and a stopped process, so it
    // does nothing more.
    void quit() {
        if (connection_) {
            try {
                connection_->terminate();
            } catch (const std::exception&) {
            }
        }
        connection_.reset();
        if (process_.state() != QProcess::NotRunning) {
            if (!process_.waitForFinished(10000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

private:
    void start() {
        QString why;
        office::ConnectFunction connect = loadPlugin(why);
        const QString program = officeSetup().program.isEmpty() ? QString::fromLatin1(debianOffice)
                                                                : officeSetup().program;
        if (!connect || !QFileInfo(program).isExecutable())
            throw officeError(missingOfficeText());
        // profile_ is a QTemporaryDir made with the object; if it is invalid, the office cannot
        // get a private profile.
        if (!profile_.isValid())
            throw officeError(QStringLiteral("試算表程式 LibreOffice 無法啟動: ") +
                              profile_.errorString());
        // A copied prepared profile avoids the office's restart on first start. If none is
        // available or the copy fails, the empty temporary profile is seeded instead, and the loop
        // below handles the restart.
        if (!copyTree(preparedProfile(program), profile_.path()))
            seedProfile(profile_.path());

        static int serial = 0;
        // Built from the pid, a per-process serial and a random hex number, e.g. pid 4321, second
        // start and random 0x1a2b give dosarix_4321_2_1a2b. Separate programs and successive
        // starts therefore use different pipes.
        const QString pipe = QStringLiteral("dosarix_%1_%2_%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial)
                                 .arg(QRandomGenerator::global()->generate(), 0, 16);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL is forced to C.UTF-8 only when neither LC_ALL nor LANG mentions UTF-8; otherwise
        // the user's locale passes through unchanged.
        if (!env.value(QStringLiteral("LC_ALL"))
                 .contains(QLatin1String("UTF-8"), Qt::CaseInsensitive) &&
            !env.value(QStringLiteral("LANG"))
                 .contains(QLatin1String("UTF-8"), Qt::CaseInsensitive))
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        process_.setProcessEnvironment(env);
        process_.setProgram(program);
        process_.setArguments(
            {QStringLiteral("--headless"), QStringLiteral("--invisible"),
             QStringLiteral("--norestore"), QStringLiteral("--nologo"),
             QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
             QStringLiteral("-env:UserInstallation=") +
                 QUrl::fromLocalFile(profile_.path()).toString(QUrl::FullyEncoded),
             QStringLiteral("--accept=pipe,name=%1;urp;").arg(pipe)});
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        // The office goes down with the program, even when the program dies.
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.start();
        if (!process_.waitForStarted(10000))
            throw officeError(QStringLiteral("試算表程式 LibreOffice 無法啟動: ") +
                              process_.errorString());

        QElapsedTimer clock;
        clock.start();
        const int limit = officeSetup().startTimeoutMs;
        int restarts = 0;
        // Polls until connected: it tries connect, then waits 50 ms for an exit, and repeats until
        // startTimeoutMs has passed. The per-attempt error text is discarded.
        for (;;) {
            QString error;
            if (office::Connection* c = connect(pipe, error)) {
                connection_.reset(c);
                return;
            }
            // Exit code 81 restarts the same QProcess at most twice: restarts goes 0 then 1, and a
            // third 81 throws. Any other exit, or a restart that fails to start, throws with the
            // exit code.
            if (process_.waitForFinished(50) || process_.state() == QProcess::NotRunning) {
                // 81: the office made its profile and asks to be started again.
                if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 81 &&
                    restarts++ < 2) {
                    process_.start();
                    if (process_.waitForStarted(10000))
                        continue;
                }
                throw officeError(
                    QStringLiteral("試算表程式 LibreOffice 啟動後立即結束 (結束碼 %1).")
                        .arg(process_.exitCode()));
            }
            // The clock is not reset by restarts, so the limit covers the whole start. The process
            // is killed before throwing, so no unconnected office is left behind.
            if (clock.elapsed() > limit) {
                process_.kill();
                process_.waitForFinished(3000);
                throw officeError(
                    QStringLiteral("試算表程式 LibreOffice 在 %1 秒內沒有回應, 已停止它.")
                        .arg(limit / 1000.0, 0, 'f', 1));
            }
        }
    }

    // Declared first, so it is destroyed last: the profile folder is removed only after the
    // process object and connection are gone.
    QTemporaryDir profile_;
    QProcess process_;
    std::unique_ptr<office::Connection> connection_;
};

// Only applications started by acquire while this count is above zero are stored in
// keptApplication.
OfficeKeepAlive::OfficeKeepAlive() {
    ++keepAliveCount();
}

OfficeKeepAlive::~OfficeKeepAlive() {
    // When the last keep-alive ends, the kept reference is moved out and the office quits if no
    // document is open. If that local pointer was the last owner, its destruction quits the office
    // anyway.
    if (--keepAliveCount() == 0) {
        std::shared_ptr<OfficeApplication> kept = std::move(keptApplication());
        if (kept)
            kept->quitIfIdle();
    }
}

// Returns 0 when no application is alive or its process has stopped.
qint64 officeProcessId() {
    std::shared_ptr<OfficeApplication> app = OfficeApplication::running().lock();
    return app ? app->processId() : 0;
}

OfficeSetup& officeSetup() {
    static OfficeSetup setup;
    return setup;
}

// --- TTavroExcel --------------------------------------------------------------------------

TTavroExcel::TTavroExcel(const QString& fileName) : fileName_(fileName) {
    // Start errors are recorded rather than thrown. openWorkbook then opens the file or creates a
    // new workbook, throwing only when there is no office, and sheet 1 is activated.
    startApplication();
    openWorkbook();
    selectSheet(1);
}

TTavroExcel::~TTavroExcel() {
    try {
        close();
    } catch (...) {
    }
}

void TTavroExcel::startApplication() {
    // One attempt; a failure shows when no workbook can be had.
    try {
        // started_ is set even after a failure, so openWorkbook goes on to newWorkbook, which
        // throws the recorded error.
        application_ = OfficeApplication::acquire();
    } catch (const officeError& e) {
        startError_ = e.text();
    }
    started_ = true;
}

void TTavroExcel::openWorkbook() {
    if (!started_)
        return;
    closeWorkbook();
    // A missing file or a failed open falls back to a new empty workbook.
    if (application_ && QFileInfo(fileName_).isFile()) {
        try {
            workbook_ = application_->connection().open(fileName_);
        } catch (const std::exception&) {
            workbook_.reset();
        }
    }
    if (!workbook_) {
        newWorkbook();
        return;
    }
    // activeSheet_ counts from 0, while selectSheet's argument counts from 1.
    activeSheet_ = 0;
    workbookOpen_ = true;
}

void TTavroExcel::newWorkbook() {
    if (!application_) {
        workbookOpen_ = false;
        // The recorded start error takes precedence over the generic missing-office text.
        throw officeError(startError_.isEmpty() ? missingOfficeText() : startError_);
    }
    try {
        workbook_ = application_->connection().create();
    } catch (const std::exception& e) {
        workbookOpen_ = false;
        throw officeError(QStringLiteral("試算表程式無法開新的活頁簿: ") +
                          QString::fromUtf8(e.what()));
    }
    activeSheet_ = 0;
    workbookOpen_ = true;
    // Cleared because no file backs the new workbook, so the first save, under any name, goes
    // through storeAs.
    fileName_.clear();
}

void TTavroExcel::setVisible(bool) {
    // The office runs headless: there is no window to show or hide.
}

void TTavroExcel::selectSheet(int n) {
    if (!workbookOpen_)
        return;
    try {
        // Numbers outside 1..sheetCount, and errors from the office, leave the active sheet
        // unchanged.
        if (n >= 1 && n <= workbook_->sheetCount()) {
            workbook_->activateSheet(n - 1);
            activeSheet_ = n - 1;
        }
    } catch (const std::exception&) {
    }
}

// Reads the sheet's used area once and keeps it until flushWrites or closeWorkbook drops it. A
// cell flagged needsDisplay is stored with shown false and value true, so getCellText fetches its
// displayed text later; every other cell is plain text already marked shown.
std::vector<std::vector<TTavroExcel::CachedCell>>& TTavroExcel::sheetCache(int sheet) {
    auto it = cache_.find(sheet);
    if (it != cache_.end())
        return it->second;
    std::vector<std::vector<CachedCell>> cells;
    const office::SheetContents contents = workbook_->readUsedArea(sheet);
    cells.reserve(contents.texts.size());
    for (std::size_t r = 0; r < contents.texts.size(); ++r) {
        std::vector<CachedCell> row;
        row.reserve(static_cast<std::size_t>(contents.texts[r].size()));
        for (qsizetype c = 0; c < contents.texts[r].size(); ++c) {
            const bool value = contents.needsDisplay[r][static_cast<std::size_t>(c)];
            row.push_back({contents.texts[r][c], !value, value});
        }
        cells.push_back(std::move(row));
    }
    return cache_.emplace(sheet, std::move(cells)).first->second;
}

TTavroExcel::CachedCell* TTavroExcel::cachedCell(int column, int row) {
    auto& cells = sheetCache(activeSheet_);
    const auto r = static_cast<std::size_t>(row - 1);
    const auto c = static_cast<std::size_t>(column - 1);
    // Cells beyond the used area have no cache entry and read as empty.
    if (r >= cells.size() || c >= cells[r].size())
        return nullptr;
    return &cells[r][c];
}

bool TTavroExcel::isPending(int column, int row) const {
    auto sheet = pending_.find(activeSheet_);
    // pending_ keys are (row, column) from 0, the order groupCellWrites relies on.
    return sheet != pending_.end() && sheet->second.count({row - 1, column - 1}) > 0;
}

QString TTavroExcel::getCellText(int column, int row) {
    if (!workbookOpen_ || column < 1 || row < 1)
        return QString();
    // A queued write is returned as written (trimmed), so a read sees setCell at once without a
    // flush.
    if (isPending(column, row))
        return pending_[activeSheet_][{row - 1, column - 1}].trimmed();
    try {
        CachedCell* cell = cachedCell(column, row);
        if (!cell)
            return QString();
        // The displayed text replaces the cached raw text, so displayedText is asked at most once
        // per cell.
        if (!cell->shown) {
            // Numbers and dates: ask once how the sheet displays them.
            cell->text = workbook_->displayedText(activeSheet_, column - 1, row - 1);
            cell->shown = true;
        }
        return cell->text.trimmed();
    } catch (const std::exception&) {
        return QString();
    }
}

std::optional<QDateTime> TTavroExcel::getCellDate(int column, int row) {
    // A queued write is not a date yet, so it gives nullopt even when its text looks like one.
    if (!workbookOpen_ || column < 1 || row < 1 || isPending(column, row))
        return std::nullopt;
    try {
        const CachedCell* cell = cachedCell(column, row);
        if (!cell || !cell->value)
            return std::nullopt; // texts and empty cells are no dates
        // The value is in days; NaN means no date, and fromCalendarReal turns the day count into a
        // QDateTime.
        const double days = workbook_->dateValue(activeSheet_, column - 1, row - 1);
        if (std::isnan(days))
            return std::nullopt;
        return fromCalendarReal(days);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TTavroExcel::setCell(int column, int row, const QString& value) {
    if (!workbookOpen_ || column < 1 || row < 1)
        return;
    // A later write to the same cell replaces the earlier one; nothing reaches the office until a
    // flush.
    pending_[activeSheet_][{row - 1, column - 1}] = value;
}

void TTavroExcel::flushWrites() {
    // Moved out and cleared first, so pending_ is empty even if a write throws; writes not yet
    // sent are then dropped. The sheet's cache is erased because its contents are about to change.
    auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& [sheet, cells] : pending) {
        cache_.erase(sheet);
        for (const CellBlock& block : groupCellWrites(cells)) {
            std::vector<QStringList> rows;
            rows.reserve(block.rows.size());
            for (const auto& line : block.rows)
                rows.emplace_back(line.begin(), line.end());
            workbook_->writeTexts(sheet, block.col, block.row, rows);
        }
    }
}

bool TTavroExcel::save(const QString& fileName) {
    if (!workbookOpen_)
        return false;
    try {
        flushWrites();
        // The same name stores in place; any other name uses storeAs. The 97 format is chosen only
        // for an exact lower-case ".xls" ending: "print.xls" gives true, "print.XLS" or
        // "print.xlsx" give false.
        if (fileName != fileName_) {
            const QString name = QFileInfo(fileName).fileName();
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            const bool excel97 = dot >= 0 && name.mid(dot) == QLatin1String(".xls");
            workbook_->storeAs(QFileInfo(fileName).absoluteFilePath(), excel97);
            fileName_ = fileName;
        } else {
            workbook_->store();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TTavroExcel::printSheet() {
    if (!workbookOpen_)
        return false;
    try {
        flushWrites();
        const PrintDestination where = printDestination();
        // A non-empty pdfFile wins, and the active sheet is exported there instead of being
        // printed.
        if (!where.pdfFile.isEmpty())
            workbook_->exportSheetPdf(activeSheet_, where.pdfFile);
        else
            workbook_->printSheet(activeSheet_, where.printer);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Queued writes are discarded unsent, so unsaved setCell values are lost here.
void TTavroExcel::closeWorkbook() {
    if (workbookOpen_ && workbook_) {
        try {
            workbook_->close();
        } catch (const std::exception&) {
        }
    }
    workbook_.reset();
    pending_.clear();
    cache_.clear();
    workbookOpen_ = false;
}

// Releases this object's share of the office. quitIfIdle stops it only when no document remains
// and no keep-alive lives, but the reset can still drop the last reference, which quits it anyway.
void TTavroExcel::close() {
    if (!started_)
        return;
    closeWorkbook();
    if (application_)
        application_->quitIfIdle();
    application_.reset();
    started_ = false;
}

// Flushes queued texts first, so formatting applied directly through the document acts on cells
// that already hold them. Returns null when no workbook is open.
office::Document* TTavroExcel::document() {
    if (!workbookOpen_)
        return nullptr;
    flushWrites();
    return workbook_.get();
}

// --- writes in blocks -----------------------------------------------------------------------

std::vector<CellBlock> groupCellWrites(const std::map<std::pair<int, int>, QString>& cells) {
    // Cells arrive in (row, column) order. Each row is cut into runs of adjacent columns, and a
    // run joins the open block with the same first column and width if that block ends on the row
    // just above. Example: a,b in row 0 at columns 0-1, c,d in row 1 at columns 0-1, and e at row
    // 3 column 0 give one 2x2 block at row 0 and a 1x1 block at row 3.
    std::vector<CellBlock> done;
    // Blocks still growing downwards, by (first column, width).
    std::map<std::pair<int, int>, CellBlock> open;
    auto it = cells.begin();
    while (it != cells.end()) {
        const int row = it->first.first;
        const int first = it->first.second;
        std::vector<QString> run{it->second};
        ++it;
        while (it != cells.end() && it->first.first == row &&
               it->first.second == first + static_cast<int>(run.size())) {
            run.push_back(it->second);
            ++it;
        }
        const std::pair<int, int> key{first, static_cast<int>(run.size())};
        auto growing = open.find(key);
        if (growing != open.end() &&
            growing->second.row + static_cast<int>(growing->second.rows.size()) == row) {
            growing->second.rows.push_back(std::move(run));
            continue;
        }
        // A block with the same key that does not end right above this run is finished, and a new
        // block starts here.
        if (growing != open.end()) {
            done.push_back(std::move(growing->second));
            open.erase(growing);
        }
        open.emplace(key, CellBlock{first, row, {std::move(run)}});
    }
    for (auto& [key, block] : open)
        done.push_back(std::move(block));
    return done;
}

// --- where printed pages go -------------------------------------------------------------------

namespace {

// Empty by default, in which case printDestination uses defaultPrintDestination.
PrintDestinationChooser& chooser() {
    static PrintDestinationChooser c;
    return c;
}

int& noPrinterFiles() {
    static int count = 0;
    return count;
}

} // namespace

// The previous chooser is returned so the caller can restore it.
PrintDestinationChooser setPrintDestinationChooser(PrintDestinationChooser replacement) {
    PrintDestinationChooser previous = std::move(chooser());
    chooser() = std::move(replacement);
    return previous;
}

PrintDestination printDestination() {
    return chooser() ? chooser()() : defaultPrintDestination();
}

// Uses the current database's folder, or the current directory when there is none or the lookup
// throws; files go in its 列印 subfolder.
QString noPrinterFolder() {
    QString base;
    try {
        base = QString::fromStdString(tavroDatabase::current().directory());
    } catch (const std::exception&) {
    }
    if (base.isEmpty())
        base = QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("列印"));
}

// Counts PDF destinations handed out in this process, whether or not the file was then written.
int noPrinterFileCount() {
    return noPrinterFiles();
}

PrintDestination defaultPrintDestination() {
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull())
        return {printer.printerName(), QString()};
    // Nothing printed may look printed: without a printer the pages become PDF files.
    return noPrinterDestination();
}

PrintDestination noPrinterDestination() {
    QDir folder(noPrinterFolder());
    folder.mkpath(QStringLiteral("."));
    // Names are stamp-NNN.pdf, with the number padded to three digits and raised until no file of
    // that name exists, so two prints in the same second get -001 and -002.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    for (int n = 1;; ++n) {
        path =
            folder.filePath(QStringLiteral("%1-%2.pdf").arg(stamp).arg(n, 3, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path))
            break;
    }
    ++noPrinterFiles();
    return {QString(), path};
}
