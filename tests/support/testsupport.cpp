#include "tests/support/testsupport.h"

#include <QLineEdit>

#include "ui/look.h"
#include "ui/shell.h"

#include <sqlite3.h>

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

TempDatabase::TempDatabase(bool open) : TempDatabase(QString(), open) {}

TempDatabase::TempDatabase(const QString& parent, bool open)
    : dir_(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/dosarix-test-XXXXXX")
                            : QDir(parent).filePath(QStringLiteral("db-XXXXXX"))),
      previousDir_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
    db_ = std::make_unique<tavroDatabase>();
    if (open && !db_->open())
        qFatal("cannot open a test database in %s", qPrintable(dir_.path()));
}

TempDatabase::~TempDatabase() {
    db_.reset();
    QDir::setCurrent(previousDir_);
}

namespace {

// How long a modal dialog may stay up with no action queued for it before the test fails and
// the dialog is closed: a test that drives a dialog by hand does so at once, and a message box
// nobody expected must not hang the test until CTest gives up.
constexpr int unexpectedModalGraceMs = 3000;

struct DriverState {
    QList<ModalDriver::Action> actions;
    QList<bool> forProgress; // beside actions: the action is for a progress window
    QList<QPointer<QWidget>> handled;
    QPointer<QWidget> waiting; // a dialog seen but not active yet
    int waitTicks = 0;
    int running = 0; // actions started but not finished
    QTimer* timer = nullptr;
    QPointer<QWidget> unexpected; // up with no action queued, since unexpectedSince
    QElapsedTimer unexpectedSince;
};

DriverState& state() {
    static DriverState s;
    return s;
}

bool wasHandled(QWidget* w) {
    for (const QPointer<QWidget>& p : state().handled)
        if (p == w)
            return true;
    return false;
}

void closeDialog(QWidget* w) {
    if (!w || !w->isVisible())
        return;
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
    else
        w->close();
}

// A modal dialog is up and no action waits for it: after the grace time the running test fails
// and the dialog is closed, so the test goes on to its end.
void checkUnexpected(QWidget* modal) {
    DriverState& s = state();
    // A progress dialog is the program at work, not a question.
    if (!modal || qobject_cast<QProgressDialog*>(modal)) {
        s.unexpected = nullptr;
        return;
    }
    if (s.unexpected != modal) {
        s.unexpected = modal;
        s.unexpectedSince.start();
        return;
    }
    if (s.unexpectedSince.elapsed() < unexpectedModalGraceMs)
        return;
    s.unexpected = nullptr;
    const QString text = dialogMessage(modal);
    const QByteArray message =
        QStringLiteral("a modal dialog (%1 \"%2\" %3) appeared with no action "
                       "queued for it; closed")
            .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle(), text)
            .toUtf8();
    QTest::qFail(message.constData(), __FILE__, __LINE__);
    closeDialog(modal);
}

void tick() {
    DriverState& s = state();
    // A dialog shown again after it closed (a form re-shown with the user's input) is a
    // new dialog for the queue.
    s.handled.removeIf([](const QPointer<QWidget>& p) { return !p || !p->isVisible(); });
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || wasHandled(modal)) {
        s.unexpected = nullptr;
        return;
    }
    if (s.actions.isEmpty()) {
        checkUnexpected(modal);
        return;
    }
    // A progress window is the program at work: only an action that asked for one gets it.
    const bool progress = qobject_cast<QProgressDialog*>(modal) != nullptr;
    if (progress != s.forProgress.first()) {
        if (progress)
            s.unexpected = nullptr;
        else
            checkUnexpected(modal);
        return;
    }
    s.unexpected = nullptr;
    if (QApplication::activeWindow() != modal && s.waitTicks < 50) {
        if (s.waiting != modal) {
            s.waiting = modal;
            s.waitTicks = 0;
        }
        ++s.waitTicks;
        modal->activateWindow();
        return;
    }
    s.waiting = nullptr;
    s.waitTicks = 0;
    s.handled.append(QPointer<QWidget>(modal));
    ModalDriver::Action action = s.actions.takeFirst();
    s.forProgress.removeFirst();
    QPointer<QWidget> guard(modal);
    // Run the action outside this timer's handler: Qt does not fire a timer again while its
    // handler runs, so a dialog the action opens would otherwise never be seen.
    ++s.running;
    QTimer::singleShot(0, qApp, [action = std::move(action), guard] {
        if (guard) {
            action(guard);
            // A failed check inside the action only returns from it: never leave the dialog up.
            if (guard)
                closeDialog(guard);
        }
        --state().running;
    });
}

void ensureTimer() {
    DriverState& s = state();
    if (s.timer)
        return;
    s.timer = new QTimer(qApp);
    s.timer->setInterval(5);
    QObject::connect(s.timer, &QTimer::timeout, tick);
    s.timer->start();
}

} // namespace

void ModalDriver::expect(Action action) {
    ensureTimer();
    state().actions.append(std::move(action));
    state().forProgress.append(false);
}

void ModalDriver::expectProgress(Action action) {
    ensureTimer();
    state().actions.append(std::move(action));
    state().forProgress.append(true);
}

int ModalDriver::pending() {
    return static_cast<int>(state().actions.size());
}

void ModalDriver::clear() {
    state().actions.clear();
    state().forProgress.clear();
}

bool ModalDriver::waitDone(int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (pending() > 0 && timer.elapsed() < timeoutMs)
        QTest::qWait(5);
    return pending() == 0;
}

QString dialogMessage(QWidget* dialog) {
    if (!dialog)
        return {};
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("msg")))
        return label->text();
    return {};
}

void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key, modifiers);
}

bool activate(QWidget* window) {
    window->activateWindow();
    window->raise();
    QElapsedTimer timer;
    timer.start();
    while (QApplication::activeWindow() != window && timer.elapsed() < 3000) {
        window->activateWindow();
        QTest::qWait(5);
    }
    return QApplication::activeWindow() == window;
}

bool showAndActivate(QWidget* window) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    return activate(window);
}

ShellRecorder::ShellRecorder() {
    setShellOpenHandler([this](const QString& path) {
        opened_.append(path);
        return true;
    });
}

ShellRecorder::~ShellRecorder() {
    setShellOpenHandler({});
}

void dosarixTestSetup(QApplication& app) {
    setupApplicationLook(app);
    // Tests never see the machine's printers: the print server is one that does not exist,
    // unless a test starts its own and points the program at it.
    qputenv("CUPS_SERVER", QDir::temp().filePath(QStringLiteral("dosarix-no-cups.sock")).toUtf8());
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    // Watches for modal dialogs from the start, also in tests that queue no action.
    ensureTimer();
}

bool runSqlOnFile(const QString& file, const char* sql, QString* error) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(file.toUtf8().constData(), &db);
    char* message = nullptr;
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString pdfPageText(const QString& pdf, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

std::vector<PdfWord> pdfWords(const QString& pdf, int page) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
             QStringLiteral("-l"), QString::number(page), pdf, QStringLiteral("-")});
    p.waitForFinished(30000);
    std::vector<PdfWord> words;
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                       "yMax=\"([\\d.]+)\">([^<]*)</word>"));
    auto it = word.globalMatch(QString::fromUtf8(p.readAllStandardOutput()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        QString text = m.captured(5);
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        words.push_back({text, QRectF(QPointF(x0, y0), QPointF(x1, y1))});
    }
    return words;
}

QString pdfInfo(const QString& pdf, const QString& field) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}

int pdfPageCount(const QString& pdf) {
    return pdfInfo(pdf, QStringLiteral("Pages")).toInt();
}

dbReference<Drug> addCatalogueDrug(const char* name, const char* day) {
    Drug d;
    d.name = name;
    d.day = day;
    d.quantity = "1";
    d.unit = "粒";
    dbReference<Drug> ref;
    dbWrite([&] { ref = insert(d); });
    return ref;
}

dbReference<DrugTake> addMedicationLine(dbReference<Drug> drug, const char* quantity) {
    DrugTake t;
    t.drug = drug;
    t.quantity = quantity;
    t.day = "2";
    t.transDate = dbDateTime(2026, 10, 1);
    dbReference<DrugTake> ref;
    dbWrite([&] { ref = insert(t); });
    return ref;
}

BackupRecord storedBackupRecord() {
    tavroCursor<BackupRecord> cursor;
    if (cursor.select() != 1)
        qFatal("expected one BackupRecord");
    return *cursor;
}

void changeBackupRecord(const std::function<void(BackupRecord&)>& change) {
    dbWrite([&] {
        tavroCursor<BackupRecord> cursor(dbCursorForUpdate);
        QCOMPARE(cursor.select(), 1);
        change(*cursor);
        cursor.update();
    });
}

void expectHandler(const QString& name) {
    ModalDriver::expect([name](QWidget* dialog) {
        QCOMPARE(dialogMessage(dialog), QStringLiteral("經手人:"));
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("inputText"));
        QVERIFY(box);
        box->setText(name);
        pressKey(dialog, Qt::Key_F4);
    });
}

void expectOverrideReason(const QString& reason) {
    ModalDriver::expect([reason](QWidget* dialog) {
        QCOMPARE(dialogMessage(dialog), QStringLiteral("確認過敏警告的原因:"));
        if (reason.isEmpty()) {
            pressKey(dialog, Qt::Key_Escape);
            return;
        }
        auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("inputText"));
        QVERIFY(box);
        box->setText(reason);
        pressKey(dialog, Qt::Key_F4);
    });
}
