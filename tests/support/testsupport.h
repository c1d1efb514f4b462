#pragma once

#include "storage/database.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <vector>

// A fresh data file in a temporary database directory, open for the test's lifetime and
// installed as the database the windows use. The current directory is restored afterwards.
class TempDatabase {
public:
    explicit TempDatabase(bool open = true);
    // The database directory made inside parent (a small file system of a test).
    explicit TempDatabase(const QString& parent, bool open = true);
    ~TempDatabase();

    tavroDatabase& db() { return *db_; }
    QString dir() const { return dir_.path(); }
    QString filePath(const QString& name) const { return QDir(dir_.path()).filePath(name); }

private:
    QTemporaryDir dir_;
    QString previousDir_;
    std::unique_ptr<tavroDatabase> db_;
};

// Drives modal dialogs. Queue one action per dialog you expect, before the key or click that
// opens it. Each action receives the dialog once it is the active window; a dialog the
// action leaves open is closed, so no test can hang on a modal. A modal dialog (other than a
// progress dialog) that stays up for 3 s with no action queued fails the running test and is
// closed. A dialog opened from inside an action is served by the next queued action.
class ModalDriver {
public:
    using Action = std::function<void(QWidget* dialog)>;

    static void expect(Action action);
    // The same for a progress window: it is served only to an action queued with this, and
    // the other actions wait for the dialog after it.
    static void expectProgress(Action action);
    // How many queued actions have not met their dialog yet (0 after a clean run).
    static int pending();
    // Drops actions that never met a dialog.
    static void clear();
    // Waits until every queued action ran, up to timeoutMs. false on time-out.
    static bool waitDone(int timeoutMs = 5000);
};

// Queues the answer to the "經手人:" question a save of medication changes asks: name typed
// over what the box proposed (the last name given), then F4.
void expectHandler(const QString& name = QStringLiteral("陳姑娘"));
// Queues the answer to "確認過敏警告的原因:", asked after an allergy warning is confirmed:
// the reason typed, then F4; an empty reason presses Esc (the question cancelled).
void expectOverrideReason(const QString& reason = QStringLiteral("醫生已知悉"));

// The text of the first QLabel of a dialog whose object name is "msg" (message and question
// dialogs), or an empty text.
QString dialogMessage(QWidget* dialog);

// Presses a key in the widget with the focus inside `window` (or window itself).
void pressKey(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Shows window, activates it and waits until it is the active window (F-keys need that).
bool showAndActivate(QWidget* window);
bool activate(QWidget* window);

// Runs sql on a data file through SQLite itself, bypassing the program (an older file's
// layout, a change another program made). false, with SQLite's message in *error, on failure.
bool runSqlOnFile(const QString& file, const char* sql, QString* error = nullptr);

// The bytes of a file (empty when it cannot be read).
QByteArray fileBytes(const QString& path);
// What pdftotext -layout reads from a PDF, and one field of pdfinfo ("Pages", "Page size").
QString pdfText(const QString& pdf);
QString pdfInfo(const QString& pdf, const QString& field);
// The text of one page (from 1), as pdftotext -layout reads it.
QString pdfPageText(const QString& pdf, int page);
// The words of one page with their boxes in points from the top-left corner (pdftotext -bbox).
struct PdfWord {
    QString text;
    QRectF box;
};
std::vector<PdfWord> pdfWords(const QString& pdf, int page);
int pdfPageCount(const QString& pdf);

// Records what the program hands to the desktop instead of opening it.
class ShellRecorder {
public:
    ShellRecorder();
    ~ShellRecorder();
    const QStringList& opened() const { return opened_; }

private:
    QStringList opened_;
};

// A QApplication with the program's look, then the test object.
#define DOSARIX_TEST_MAIN(TestObject)                                                              \
    int main(int argc, char** argv) {                                                              \
        QApplication app(argc, argv);                                                              \
        dosarixTestSetup(app);                                                                     \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

void dosarixTestSetup(QApplication& app);

// Data builders for the medication tests: a catalogue drug (1 tablet a dose, `day` times a
// day) and a resident's medication line of it, prescribed 1/10/2026, twice a day.
dbReference<Drug> addCatalogueDrug(const char* name, const char* day = "1");
dbReference<DrugTake> addMedicationLine(dbReference<Drug> drug, const char* quantity);

// The data file's one BackupRecord (fails the test unless there is exactly one).
BackupRecord storedBackupRecord();
// Changes the stored BackupRecord and commits.
void changeBackupRecord(const std::function<void(BackupRecord&)>& change);
