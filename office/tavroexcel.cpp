/*
 * Lets the program read, write, save and print spreadsheets through a headless office process, or
 * read text lists itself. OfficeApplication starts that process with a copied, prepared profile
 * and a private pipe, connects through a plugin loaded once, and is shared through a weak pointer
 * so that TTavroExcel objects alive together use one process. OfficeKeepAlive keeps it running
 * between documents. TTavroExcel opens a file, caches cells read in blocks per sheet, and keeps
 * cell writes in pending_ until flushWrites sends them as rectangles before any save, print,
 * export or sheet copy. Printed pages go to a chooser that can be replaced, else to the default
 * printer, else to numbered PDF files.
 */
#include "office/tavroexcel.h"

#include "office/officeplugin.h"
#include "office/sheetfile.h"
#include "storage/database.h"
#include "storage/datetime.h"
#include "storage/log.h"
#include "storage/seam.h"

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
#include <cups/cups.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Used when officeSetup().program is empty; start() refuses it unless it is an executable file.
const char* const debianOffice = "/usr/lib/libreoffice/program/soffice.bin";

// Shown when the plugin or the program is missing; newWorkbook also shows it when no start error
// was recorded.
QString missingOfficeText() {
    return QStringLiteral("沒有安裝試算表程式 LibreOffice Calc, 無法處理試算表檔案. 請先安裝它.");
}

// Loads the connection plugin once per process and keeps the resolved entry point in statics, so
// later calls return it at once. A configured plugin path replaces the candidate list. It is
// checked before the cache, so on every call. why receives the reason for the last candidate that
// failed.
office::ConnectFunction loadPlugin(QString& why) {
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
        // A candidate that does not load is skipped; its error is kept in case no later one works.
        if (!library.load()) {
            why = library.errorString();
            continue;
        }
        connect = reinterpret_cast<office::ConnectFunction>(
            library.resolve(DOSARIX_OFFICE_CONNECT_SYMBOL));
        if (connect)
            return connect;
        why = library.errorString();
        // The library is unloaded so that the next candidate can be given to the same QLibrary.
        library.unload();
    }
    // why is still empty only when no candidate file existed at all.
    if (why.isEmpty())
        why = QStringLiteral("office plugin not found");
    return nullptr;
}

// The office's settings for a private profile: no first-start work, no lock files beside the
// documents, and the user's locale for dates and numbers.
QByteArray seededSettings() {
    // An empty or "C" locale falls back to en-US, so the office always gets a real locale tag.
    QString locale = QLocale::system().bcp47Name();
    if (locale.isEmpty() || locale == QLatin1String("C"))
        locale = QStringLiteral("en-US");
    // Builds one registry item merged with the "fuse" operation; the value is inserted as given.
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

// A settings file that cannot be opened is left unwritten without any error, so the office then
// starts on defaults.
void seedProfile(const QString& dir) {
    QDir(dir).mkpath(QStringLiteral("user"));
    QFile settings(QDir(dir).filePath(QStringLiteral("user/registrymodifications.xcu")));
    if (settings.open(QIODevice::WriteOnly))
        settings.write(seededSettings());
}

// Copies every file and folder under from, hidden ones included, into to, keeping relative paths,
// and stops at the first failure. An empty from returns false, so the caller seeds a fresh profile
// instead. QFile::copy never overwrites, so to must not already hold the same files.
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
    // Without a writable cache folder there is nowhere to keep a shared profile.
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        return QString();
    // The locale is part of the name: for zh-HK the folder is ".../dosarix/office-profile-zh-HK",
    // so a change of locale builds a new one.
    const QString dir = QDir(cache).filePath(QStringLiteral("dosarix/office-profile-") +
                                             QLocale::system().bcp47Name());
    // The settings file marks a finished profile; a profile gets this name only by the rename
    // below, after a successful run.
    if (QFileInfo::exists(QDir(dir).filePath(QStringLiteral("user/registrymodifications.xcu"))))
        return dir;
    QDir().mkpath(QFileInfo(dir).path());
    // The profile is built in a sibling temporary folder, and QTemporaryDir removes it on every
    // early return.
    QTemporaryDir building(dir + QStringLiteral("-XXXXXX"));
    if (!building.isValid())
        return QString();
    seedProfile(building.path());
    QProcess office;
    office.setProgram(program);
    // --terminate_after_init makes the office end once its profile is set up; no pipe is opened.
    office.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"),
                         QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                         QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
                         QStringLiteral("--terminate_after_init"),
                         QStringLiteral("-env:UserInstallation=") +
                             QUrl::fromLocalFile(building.path()).toString(QUrl::FullyEncoded)});
    office.setStandardOutputFile(QProcess::nullDevice());
    office.setStandardErrorFile(QProcess::nullDevice());
    office.start();
    // A setup taking over 60 s is killed and given up; the start then seeds a fresh profile.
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
    // When the rename failed because another program's profile arrived first, that profile is
    // returned and the temporary one removed.
    return QFileInfo::exists(dir) ? dir : QString();
}

// The number of living OfficeKeepAlive objects; while it is above zero, quitIfIdle does nothing
// and acquire records each new application in keptApplication.
int& keepAliveCount() {
    static int count = 0;
    return count;
}

// The application kept running while an OfficeKeepAlive lives.
std::shared_ptr<OfficeApplication>& keptApplication() {
    // This reference keeps the process when every TTavroExcel has dropped its own.
    static std::shared_ptr<OfficeApplication> kept;
    return kept;
}

} // namespace

// Tried in this order by loadPlugin, which takes the first that loads and exports the connect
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
    // Held weakly so the process ends with its last owner; officeProcessId reads it without
    // keeping it alive.
    static std::weak_ptr<OfficeApplication>& running() {
        static std::weak_ptr<OfficeApplication> app;
        return app;
    }

    // Reuses the running application only when it is still alive, else starts a new one. A failing
    // start throws before running() is set, so the half-started object is destroyed and its
    // destructor quits it.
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

    // Ending the object ends the process: quit() terminates, waits, and kills if needed.
    ~OfficeApplication() { quit(); }

    office::Connection& connection() { return *connection_; }

    // 0 once the process has ended, which announceStart reads as "a start is coming".
    qint64 processId() const {
        return process_.state() == QProcess::NotRunning ? 0 : process_.processId();
    }

    // Both the connection and a running process are needed; after quit() or a crash acquire starts
    // a new one.
    bool alive() const { return connection_ && process_.state() == QProcess::Running; }

    // Whether the office process has ended (waits a moment for its end to be noticed).
    bool hasStopped() {
        // May block for up to half a second while the process still runs; readFailureText uses it
        // to choose its message.
        return process_.state() == QProcess::NotRunning || process_.waitForFinished(500);
    }

    // Quits when no document is open in the office any more.
    void quitIfIdle() {
        // A keep-alive holder wins over idleness, and without a connection there is nothing to
        // ask.
        if (!connection_ || keepAliveCount() > 0)
            return;
        try {
            // Any open document counts, including one opened by another TTavroExcel sharing this
            // process.
            if (connection_->documentCount() > 0)
                return;
        } catch (const std::exception&) {
            // The office is gone or broken: take it down below.
        }
        quit();
    }

    // Asks the office to terminate, drops the connection, then waits 10 s before killing. A failed
    // terminate is ignored because the wait and kill follow anyway.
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
    // The order matters: plugin and program are checked first, then the profile is prepared, the
    // process started with its pipe, and the pipe polled until it connects, the process ends, or
    // the time limit passes. Each failure throws officeError.
    void start() {
        QString why;
        office::ConnectFunction connect = loadPlugin(why);
        const QString program = officeSetup().program.isEmpty() ? QString::fromLatin1(debianOffice)
                                                                : officeSetup().program;
        if (!connect || !QFileInfo(program).isExecutable())
            throw officeError(missingOfficeText());
        if (!profile_.isValid())
            throw officeError(QStringLiteral("試算表程式 LibreOffice 無法啟動: ") +
                              profile_.errorString());
        // When no prepared profile can be copied, a fresh seeded one is used; the office may then
        // end with 81, which the loop below handles.
        if (!copyTree(preparedProfile(program), profile_.path()))
            seedProfile(profile_.path());

        // Process id, a per-process counter and a random hex number keep pipe names apart, e.g.
        // "dosarix_1234_2_9f3a0c1e", across restarts here and across programs.
        static int serial = 0;
        const QString pipe = QStringLiteral("dosarix_%1_%2_%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial)
                                 .arg(QRandomGenerator::global()->generate(), 0, 16);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LC_ALL is set to C.UTF-8 only when neither LC_ALL nor LANG already names UTF-8.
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
        // The limit covers the whole loop, restarts included.
        const int limit = officeSetup().startTimeoutMs;
        int restarts = 0;
        for (;;) {
            QString error;
            // Connecting fails at once while the pipe is not there yet; waitForFinished(50) below
            // paces the retries at about 50 ms.
            if (office::Connection* c = connect(pipe, error)) {
                connection_.reset(c);
                return;
            }
            if (process_.waitForFinished(50) || process_.state() == QProcess::NotRunning) {
                // 81: the office made its profile and asks to be started again.
                if (process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 81 &&
                    restarts++ < 2) {
                    // The restart reuses the same program, arguments and pipe name, so the loop
                    // keeps connecting to the same name.
                    process_.start();
                    if (process_.waitForStarted(10000))
                        continue;
                }
                throw officeError(
                    QStringLiteral("試算表程式 LibreOffice 啟動後立即結束 (結束碼 %1).")
                        .arg(process_.exitCode()));
            }
            if (clock.elapsed() > limit) {
                // Killed so that no unreachable office keeps running.
                process_.kill();
                process_.waitForFinished(3000);
                throw officeError(
                    QStringLiteral("試算表程式 LibreOffice 在 %1 秒內沒有回應, 已停止它.")
                        .arg(limit / 1000.0, 0, 'f', 1));
            }
        }
    }

    // Declared before process_, so the profile folder is removed only after the process object is
    // gone.
    QTemporaryDir profile_;
    QProcess process_;
    std::unique_ptr<office::Connection> connection_;
};

OfficeKeepAlive::OfficeKeepAlive() {
    ++keepAliveCount();
}

OfficeKeepAlive::~OfficeKeepAlive() {
    // The last keep-alive to go takes the kept application; dropping this reference then destroys
    // it if no TTavroExcel still holds it.
    if (--keepAliveCount() == 0) {
        std::shared_ptr<OfficeApplication> kept = std::move(keptApplication());
        if (kept)
            kept->quitIfIdle();
    }
}

// 0 when nothing runs or the running application has lost its process.
qint64 officeProcessId() {
    std::shared_ptr<OfficeApplication> app = OfficeApplication::running().lock();
    return app ? app->processId() : 0;
}

// One settings object for the program; start() reads it anew at every start.
OfficeSetup& officeSetup() {
    static OfficeSetup setup;
    return setup;
}

// --- TTavroExcel --------------------------------------------------------------------------

TTavroExcel::TTavroExcel(const QString& fileName, OpenMode mode,
                         const std::function<void()>& officeStarting)
    : fileName_(fileName) {
    // An existing file is opened by openExisting, which throws on any failure. Otherwise the
    // office start is only attempted, fileName_ is opened if it is a file, else a new workbook is
    // made, and the first sheet is activated.
    if (mode == OpenMode::Existing) {
        openExisting(officeStarting);
        return;
    }
    startApplication(officeStarting);
    openWorkbook();
    selectSheet(1);
}

// close() may throw from the office; a destructor must not.
TTavroExcel::~TTavroExcel() {
    try {
        close();
    } catch (...) {
    }
}

namespace {

// Calls back only when a callback is set and no office process runs, so the caller can announce
// the wait before a start.
void announceStart(const std::function<void()>& officeStarting) {
    if (officeStarting && !officeProcessId())
        officeStarting();
}

} // namespace

// A start failure is stored in startError_ and shown later by newWorkbook; started_ is set either
// way so close() still runs.
void TTavroExcel::startApplication(const std::function<void()>& officeStarting) {
    // One attempt; a failure shows when no workbook can be had.
    try {
        announceStart(officeStarting);
        application_ = OfficeApplication::acquire();
    } catch (const officeError& e) {
        startError_ = e.text();
    }
    started_ = true;
}

// Falls back to a new workbook when there is no application, no file, or the open throws;
// newWorkbook then throws with the start error.
void TTavroExcel::openWorkbook() {
    if (!started_)
        return;
    closeWorkbook();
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
    activeSheet_ = 0;
    workbookOpen_ = true;
}

// Without an application this throws startError_, or the missing-office message when there is
// none.
void TTavroExcel::newWorkbook() {
    if (!application_) {
        workbookOpen_ = false;
        throw officeError(startError_.isEmpty() ? missingOfficeText() : startError_);
    }
    try {
        workbook_ = application_->connection().create();
    } catch (const std::exception& e) {
        workbookOpen_ = false;
        // The office's own words go to the log; the user reads what to do.
        qCWarning(lcProgram).noquote() << "new workbook:" << e.what();
        throw officeError(
            QStringLiteral("試算表程式無法開新的活頁簿. 請關閉本程式再開啟; 如果仍然不行, "
                           "請通知負責電腦的同事."));
    }
    activeSheet_ = 0;
    workbookOpen_ = true;
    // With no file name, a later save under any name goes through storeAs.
    fileName_.clear();
}

namespace {

QString notSpreadsheetText(const QString& fileName) {
    return QStringLiteral(
               "檔案 %1 不是程式能讀取的試算表檔案 (xls, xlsx, ods, 或 UTF-8 / Big5 編碼的 "
               "csv).")
        .arg(fileName);
}

} // namespace

// Reads the bytes, decides their kind, and rejects empty, unknown and oversized non-workbook files
// before any office start. Text lists are parsed here without an office process, so application_
// stays empty; workbooks are opened by the office.
void TTavroExcel::openExisting(const std::function<void()>& officeStarting) {
    started_ = true;
    QFile file(fileName_);
    if (!file.open(QIODevice::ReadOnly))
        throw officeError(QStringLiteral("無法開啟檔案 %1.").arg(fileName_));
    // Text files are read whole; anything this large is a workbook or nothing.
    const bool large = file.size() > 256 * 1024 * 1024;
    // Only the first 16 bytes of a large file are read for the kind test; a 300 MiB CSV is then
    // rejected because only a Workbook passes.
    const QByteArray bytes = large ? file.read(16) : file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw officeError(QStringLiteral("無法讀取檔案 %1.").arg(fileName_));
    const SheetFileKind kind = sheetFileKind(bytes);
    if (kind == SheetFileKind::Empty)
        throw officeError(QStringLiteral("檔案 %1 是空的, 不是試算表檔案.").arg(fileName_));
    if (kind == SheetFileKind::Unknown || (large && kind != SheetFileKind::Workbook))
        throw officeError(notSpreadsheetText(fileName_));
    if (kind == SheetFileKind::Text) {
        // The office would guess the text's encoding and turn "007" into 7: read it here.
        workbook_ = textSheet(parseSeparatedText(*decodeSheetText(bytes)));
        workbookOpen_ = true;
        activeSheet_ = 0;
        return;
    }
    announceStart(officeStarting);
    application_ = OfficeApplication::acquire();
    // reading turns office errors into officeError with a message saying whether the office
    // stopped.
    workbook_ = reading([&] { return application_->connection().open(fileName_); });
    if (!workbook_)
        throw officeError(notSpreadsheetText(fileName_));
    workbookOpen_ = true;
    // The office reads any bytes as lines of text when nothing else fits: not a workbook.
    if (reading([&] { return workbook_->filterName(); }).startsWith(QLatin1String("Text"))) {
        // The document is closed in the office before the error; the application is released later
        // by close().
        closeWorkbook();
        throw officeError(notSpreadsheetText(fileName_));
    }
    selectSheet(1);
}

void TTavroExcel::setVisible(bool) {
    // The office runs headless: there is no window to show or hide.
}

// Sheet numbers start at 1; a number out of range or an office error leaves activeSheet_ as it
// was.
void TTavroExcel::selectSheet(int n) {
    if (!workbookOpen_)
        return;
    try {
        if (n >= 1 && n <= workbook_->sheetCount()) {
            workbook_->activateSheet(n - 1);
            activeSheet_ = n - 1;
        }
    } catch (const std::exception&) {
    }
}

int TTavroExcel::sheetCount() {
    if (!workbookOpen_)
        return 0;
    return reading([&] { return workbook_->sheetCount(); });
}

// An officeError passes through unchanged; any other exception is logged with the file name and
// replaced by readFailureText(). The result type is the lambda's.
template <class F> auto TTavroExcel::reading(F&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const officeError&) {
        throw;
    } catch (const std::exception& e) {
        qWarning("reading %s: %s", qPrintable(fileName_), e.what());
        throw officeError(readFailureText());
    }
}

QString TTavroExcel::readFailureText() const {
    if (application_ && application_->hasStopped())
        return QStringLiteral("試算表程式 LibreOffice 在讀取檔案 %1 時停止了, 檔案沒有讀完.")
            .arg(fileName_);
    return QStringLiteral("試算表程式無法讀取檔案 %1 的內容.").arg(fileName_);
}

// Cells are fetched in blocks keyed by their zero-based top-left corner, rounded down to multiples
// of blockRows and blockColumns: with blockRows = 64, say, row 130 (index 129) keys to row 128.
// The key is (row, column), while readCells takes (column, row, width, height).
office::CellValue* TTavroExcel::cellValue(int column, int row, bool needShown) {
    const int r = row - 1;
    const int c = column - 1;
    const std::pair<int, int> key{r / blockRows * blockRows, c / blockColumns * blockColumns};
    auto& sheetBlocks = blocks_[activeSheet_];
    auto it = sheetBlocks.find(key);
    if (it == sheetBlocks.end()) {
        Block block;
        block.cells = reading([&] {
            return workbook_->readCells(activeSheet_,
                                        {key.second, key.first, blockColumns, blockRows});
        });
        block.shown.assign(static_cast<std::size_t>(blockRows * blockColumns), false);
        // Reading runs forward: the blocks above are done with, and memory stays bounded.
        while (sheetBlocks.size() >= 64)
            sheetBlocks.erase(sheetBlocks.begin());
        it = sheetBlocks.emplace(key, std::move(block)).first;
    }
    Block& block = it->second;
    const auto y = static_cast<std::size_t>(r - key.first);
    const auto x = static_cast<std::size_t>(c - key.second);
    // Near the sheet's end readCells may return fewer rows or columns; such cells give nullptr.
    if (y >= block.cells.size() || x >= block.cells[y].size())
        return nullptr;
    office::CellValue& cell = block.cells[y][x];
    const std::size_t index = y * blockColumns + x;
    // The displayed text replaces cell.text in the cache once per cell; number stays unchanged, so
    // getCellDate is not affected.
    if (needShown && !block.shown[index] &&
        (cell.kind == office::CellValue::Number || cell.kind == office::CellValue::Date)) {
        // Numbers and dates: ask once how the sheet displays them.
        cell.text = reading([&] { return workbook_->displayedText(activeSheet_, c, r); });
        block.shown[index] = true;
    }
    return &cell;
}

// pending_ is keyed by sheet, then by zero-based (row, column).
bool TTavroExcel::isPending(int column, int row) const {
    auto sheet = pending_.find(activeSheet_);
    return sheet != pending_.end() && sheet->second.count({row - 1, column - 1}) > 0;
}

QString TTavroExcel::getCellText(int column, int row) {
    if (!workbookOpen_ || column < 1 || row < 1)
        return QString();
    // A pending write is returned as written, not as the office would show it.
    if (isPending(column, row))
        return pending_[activeSheet_][{row - 1, column - 1}].trimmed();
    const office::CellValue* cell = cellValue(column, row, true);
    return cell ? cell->text.trimmed() : QString();
}

bool TTavroExcel::isDateCell(int column, int row) {
    // A pending cell is never a date: setCell stores only text.
    if (!workbookOpen_ || column < 1 || row < 1 || isPending(column, row))
        return false;
    const office::CellValue* cell = cellValue(column, row, false);
    return cell && cell->kind == office::CellValue::Date;
}

std::optional<QDateTime> TTavroExcel::getCellDate(int column, int row) {
    if (!isDateCell(column, row))
        return std::nullopt; // texts and empty cells are no dates
    const office::CellValue* cell = cellValue(column, row, false);
    // Read once per workbook; closeWorkbook resets it.
    if (!nullDate_)
        nullDate_ = reading([&] { return workbook_->nullDate(); });
    // The value counts days from the workbook's own day zero, not always 1899-12-30.
    const double days = cell->number + static_cast<double>(QDate(1899, 12, 30).daysTo(*nullDate_));
    const QDateTime value = fromCalendarReal(days);
    if (!value.isValid() || value.date().year() < 1)
        return std::nullopt;
    return value;
}

// Counts filled cells downwards from firstRow in strips of 4096 rows, read straight from the
// office without the cache or pending writes. A strip of 4096 filled rows leads to the next strip;
// a shorter one ends the count.
int TTavroExcel::rowsUntilBlank(int column, int firstRow) {
    if (!workbookOpen_ || column < 1 || firstRow < 1)
        return 0;
    constexpr int strip = 4096;
    int count = 0;
    for (int row = firstRow - 1;; row += strip) {
        const office::CellRows cells = reading([&] {
            return workbook_->readCells(activeSheet_, {column - 1, row, 1, strip});
        });
        for (const auto& line : cells) {
            const office::CellValue& cell = line.front();
            if (cell.kind == office::CellValue::Empty ||
                (cell.kind == office::CellValue::Text && cell.text.trimmed().isEmpty()))
                return count;
            ++count;
        }
        if (static_cast<int>(cells.size()) < strip)
            return count; // the end of the sheet
    }
}

void TTavroExcel::setCell(int column, int row, const QString& value) {
    if (!workbookOpen_ || column < 1 || row < 1)
        return;
    // Only recorded; the office sees it at the next flushWrites, and a later setCell of the same
    // cell replaces it.
    pending_[activeSheet_][{row - 1, column - 1}] = value;
}

void TTavroExcel::writeRows(int column, int row, const std::vector<QStringList>& rows) {
    // After a failed write, writeRows and save do nothing until closeWorkbook clears writeFailed_.
    if (!workbookOpen_ || writeFailed_ || column < 1 || row < 1 || rows.empty())
        return;
    try {
        // Cells set before go first, so the later write of a cell is the one kept.
        flushWrites();
        // The cached blocks of this sheet would show the old texts.
        blocks_.erase(activeSheet_);
        workbook_->writeTexts(activeSheet_, column - 1, row - 1, rows);
    } catch (const std::exception& e) {
        qCWarning(lcProgram).noquote() << "writing rows:" << e.what();
        writeFailed_ = true;
    }
}

void TTavroExcel::flushWrites() {
    // pending_ is emptied before writing, so a write that throws leaves nothing pending and its
    // cells are not retried.
    auto pending = std::move(pending_);
    pending_.clear();
    for (const auto& [sheet, cells] : pending) {
        // Dropping the sheet's cache makes later reads fetch the written texts.
        blocks_.erase(sheet);
        for (const CellBlock& block : groupCellWrites(cells)) {
            std::vector<QStringList> rows;
            rows.reserve(block.rows.size());
            for (const auto& line : block.rows)
                rows.emplace_back(line.begin(), line.end());
            workbook_->writeTexts(sheet, block.col, block.row, rows);
        }
    }
}

// The same name stores in place; another name goes through storeAs, in Excel 97 form only when the
// extension is exactly ".xls": "a.xls" yes, "a.xlsx" and "a.XLS" no. Any office error, such as one
// from a read-only text sheet, returns false.
bool TTavroExcel::save(const QString& fileName) {
    // A workbook missing rows is never saved as if it were whole.
    if (!workbookOpen_ || writeFailed_)
        return false;
    try {
        flushWrites();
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
        // An empty pdfFile means the pages go to the named printer.
        const PrintDestination where = printDestination();
        if (!where.pdfFile.isEmpty())
            workbook_->exportSheetPdf(activeSheet_, where.pdfFile);
        else
            workbook_->printSheet(activeSheet_, where.printer);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TTavroExcel::addPageSheet() {
    if (!workbookOpen_)
        return false;
    try {
        flushWrites();
        // The copy is placed right after the active sheet and becomes the active one.
        workbook_->copySheet(activeSheet_, activeSheet_ + 1);
        // Sheets after the copy have moved up by one.
        blocks_.clear();
        ++activeSheet_;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TTavroExcel::exportPdf(const QString& path, int firstPage, int lastPage) {
    if (!workbookOpen_)
        return false;
    try {
        flushWrites();
        workbook_->exportPagesPdf(path, firstPage, lastPage);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TTavroExcel::printPages(const QString& printer, int firstPage, int lastPage,
                             const QString& jobTitle) {
    if (!workbookOpen_)
        return false;
    try {
        flushWrites();
        // The office prints a job per sheet and names it after the workbook's file; its PDF of
        // the pages, handed to the print server here, is one job under our title, and the
        // server says whether it took it.
        QTemporaryDir staging;
        if (!staging.isValid())
            return false;
        const QString pdf = staging.filePath(QStringLiteral("pages.pdf"));
        workbook_->exportPagesPdf(pdf, firstPage, lastPage);
        // CUPS returns a job id above 0 when the server accepted the job; staging and the PDF are
        // removed on return, after the file was sent.
        const int job =
            cupsPrintFile(printer.toUtf8().constData(), QFile::encodeName(pdf).constData(),
                          jobTitle.toUtf8().constData(), 0, nullptr);
        if (job <= 0)
            qWarning("printing %s on %s: %s", qPrintable(jobTitle), qPrintable(printer),
                     cupsLastErrorString());
        return job > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Resets every per-workbook state, including writeFailed_, so the next workbook starts clean;
// without an open workbook only the state is reset.
void TTavroExcel::closeWorkbook() {
    if (workbookOpen_ && workbook_) {
        try {
            workbook_->close();
        } catch (const std::exception&) {
        }
    }
    workbook_.reset();
    writeFailed_ = false;
    pending_.clear();
    blocks_.clear();
    nullDate_.reset();
    workbookOpen_ = false;
}

// quitIfIdle runs before the application is released, so the office ends when this was its last
// document and no keep-alive lives.
void TTavroExcel::close() {
    if (!started_)
        return;
    closeWorkbook();
    if (application_)
        application_->quitIfIdle();
    application_.reset();
    started_ = false;
}

office::Document* TTavroExcel::document() {
    if (!workbookOpen_)
        return nullptr;
    // Callers see all set cells; a flush error is not caught here.
    flushWrites();
    return workbook_.get();
}

// --- writes in blocks -----------------------------------------------------------------------

std::vector<CellBlock> groupCellWrites(const std::map<std::pair<int, int>, QString>& cells) {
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
        // A run with the same key that is not on the next row closes the old block and opens a new
        // one.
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

// Empty until a replacement is set, so printDestination uses the default.
PrintDestinationChooser& chooser() {
    static PrintDestinationChooser c;
    return c;
}

} // namespace

PrintDestinationChooser setPrintDestinationChooser(PrintDestinationChooser replacement) {
    // The previous chooser is returned so it can be put back.
    return swapSeam(chooser(), std::move(replacement));
}

PrintDestination printDestination() {
    return chooser() ? chooser()() : defaultPrintDestination();
}

// The database's folder, or the current folder when there is none or asking throws.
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

PrintDestination defaultPrintDestination() {
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull())
        return {printer.printerName(), QString()};
    // Nothing printed may look printed: without a printer the pages become PDF files.
    return noPrinterDestination();
}

// Finds the first unused name stamp-001.pdf, stamp-002.pdf, … in the folder; the file itself is
// not created here, and a failed mkpath is not reported.
PrintDestination noPrinterDestination() {
    QDir folder(noPrinterFolder());
    folder.mkpath(QStringLiteral("."));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path;
    for (int n = 1;; ++n) {
        path =
            folder.filePath(QStringLiteral("%1-%2.pdf").arg(stamp).arg(n, 3, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path))
            break;
    }
    return {QString(), path};
}
