// Medication sheets on a real print queue. The test runs its own CUPS server: its own
// configuration folder, socket, spool and logs in a temporary folder, and CUPS_SERVER pointed
// at it for the program and the office. Its one queue is a cups-pdf printer, whose output files
// are read back, and the server's list of jobs says how many jobs came and under which titles.
// The machine's own print server and printers are never asked or changed.
//
// cups-pdf reads its settings only from /etc/cups/cups-pdf.conf and runs only under a print
// server started as root. So the test's server runs as root in a mount namespace of its own
// (unshare), where the test's configuration folder is mounted over /etc/cups: only that server
// and its filters see it.

#include "office/tavroexcel.h"
#include "residents/medication_sheet.h"
#include "residents/patientform.h"
#include "residents/patientlistform.h"
#include "storage/storage.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLineF>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cups/cups.h>
#include <unistd.h>

namespace {

const QString queue = QStringLiteral("SheetPDF");

class PrivateCups {
public:
    ~PrivateCups() { stop(); }

    // Starts the server; false with the reason in why.
    bool start(QString& why) {
        if (::geteuid() != 0) {
            why = QStringLiteral("cups-pdf prints only under a print server started as root; "
                                 "run this test as root (as ./test.sh does in CI)");
            return false;
        }
        if (!dir_.isValid()) {
            why = dir_.errorString();
            return false;
        }
        const QString t = dir_.path();
        for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log", "out", "cpspool"})
            QDir(t).mkpath(QString::fromLatin1(sub));
        // The filters run as lp and must reach the spooled files.
        for (const QString& d : {t, t + "/etc", t + "/spool", t + "/spool/tmp", t + "/cache",
                                 t + "/state", t + "/log", t + "/out", t + "/cpspool"})
            QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther);
        socket_ = t + "/cups.sock";
        write(t + "/etc/cupsd.conf", QStringLiteral("Listen %1\n"
                                                    "LogLevel warn\n"
                                                    "DefaultAuthType None\n"
                                                    "WebInterface No\n"
                                                    "Browsing Off\n"
                                                    "BrowseLocalProtocols none\n"
                                                    "<Location />\n  Order allow,deny\n"
                                                    "  Allow all\n</Location>\n"
                                                    "<Policy default>\n  <Limit All>\n"
                                                    "    Order deny,allow\n  </Limit>\n"
                                                    "</Policy>\n")
                                         .arg(socket_));
        write(t + "/etc/cups-files.conf",
              QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                             "CacheDir %1/cache\nStateDir %1/state\n"
                             "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                             "PageLog %1/log/page_log\nUser lp\nGroup lp\nSystemGroup root\n")
                  .arg(t));
        write(t + "/etc/cups-pdf.conf",
              QStringLiteral("Out %1/out\nAnonDirName %1/out\nSpool %1/cpspool\nLog %1/log\n"
                             "UserUMask 0022\n")
                  .arg(t));
        server_.setProgram(QStringLiteral("unshare"));
        server_.setArguments({QStringLiteral("--mount"), QStringLiteral("--propagation"),
                              QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount --bind \"$0\"/etc /etc/cups && exec "
                                             "/usr/sbin/cupsd -f -c \"$0\"/etc/cupsd.conf -s "
                                             "\"$0\"/etc/cups-files.conf"),
                              t});
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        if (!server_.waitForStarted(10000)) {
            why = QStringLiteral("unshare: ") + server_.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if (server_.state() == QProcess::NotRunning) {
                why = QStringLiteral("the private cupsd ended at once: ") +
                      QString::fromLocal8Bit(server_.readAll()) + errorLog();
                return false;
            }
            if (QFileInfo::exists(socket_) && run(QStringLiteral("lpstat"), {"-r"}))
                return true;
            QTest::qWait(100);
        }
        why = QStringLiteral("the private cupsd did not answer: ") + errorLog();
        return false;
    }

    void stop() {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished(3000);
        }
    }

    // lpadmin and lpstat talk to this server only.
    bool run(const QString& program, const QStringList& args, QString* output = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket_);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        p.waitForFinished(30000);
        if (output)
            *output = QString::fromLocal8Bit(p.readAll());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    QString socket() const { return socket_; }

    // The jobs the server was sent, finished or not, oldest first.
    struct Job {
        int id = 0;
        QString title;
        bool completed = false;
    };
    std::vector<Job> jobs() {
        std::vector<Job> list;
        http_t* http = httpConnect2(socket_.toUtf8().constData(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
        if (!http)
            return list;
        cups_job_t* found = nullptr;
        const int n = cupsGetJobs2(http, &found, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
        for (int i = 0; i < n; ++i)
            list.push_back({found[i].id, QString::fromUtf8(found[i].title),
                            found[i].state == IPP_JSTATE_COMPLETED});
        cupsFreeJobs(n, found);
        httpClose(http);
        std::sort(list.begin(), list.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
        return list;
    }
    QString outFolder() const { return dir_.path() + "/out"; }
    QString errorLog() const {
        QFile f(dir_.path() + "/log/error_log");
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

    // Waits until the queue has no job left and count files are in the output folder.
    QStringList waitForFiles(int count, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        QStringList files;
        while (clock.elapsed() < timeoutMs) {
            files =
                QDir(outFolder())
                    .entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed);
            QString jobs;
            run(QStringLiteral("lpstat"), {"-o"}, &jobs);
            if (files.size() >= count && jobs.trimmed().isEmpty())
                break;
            QTest::qWait(200);
        }
        for (QString& f : files)
            f = QDir(outFolder()).filePath(f);
        return files;
    }

private:
    static void write(const QString& path, const QString& text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    QTemporaryDir dir_;
    QProcess server_;
    QString socket_;
};

void answer(QWidget* dialog, const QString& prompt, const QString& text) {
    QCOMPARE(dialogMessage(dialog), prompt);
    dialog->findChild<QLineEdit*>(QStringLiteral("inputText"))->setText(text);
    dialog->findChild<QPushButton*>(QStringLiteral("YesButton"))->click();
}

// Chooses entry `row` of the printer question; names gets what it listed.
void choose(QWidget* dialog, int row, QStringList& names) {
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("printers"));
    QVERIFY(list);
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    list->setCurrentRow(row);
    pressKey(dialog, Qt::Key_Return);
}

dbReference<Patient> addResident(const QString& bed, const QString& name, const QString& drugPrefix,
                                 int lines) {
    dbReference<Patient> ref;
    dbWrite([&] {
        Drug drug;
        drug.name = drugPrefix.toUtf8().constData();
        drug.quantity = "1";
        drug.unit = "粒";
        const dbReference<Drug> drugRef = insert(drug);
        Patient p;
        p.sid = bed.toUtf8().constData();
        p.chiName = name.toUtf8().constData();
        for (int i = 0; i < lines; ++i) {
            DrugTake take;
            take.drug = drugRef;
            take.quantity = "2";
            take.day = "2";
            take.m1 = "8";
            take.a2 = "8";
            take.transDate = todayStamp();
            p.takes.append(insert(take));
        }
        ref = insert(p);
    });
    return ref;
}

// Width and height of page 1 as shown (rotation applied), in points.
QSizeF shownPageSize(const QString& pdf) {
    const QStringList parts = pdfInfo(pdf, QStringLiteral("Page size")).split(QLatin1Char(' '));
    if (parts.size() < 3)
        return {};
    QSizeF size(parts[0].toDouble(), parts[2].toDouble());
    const int rotation = pdfInfo(pdf, QStringLiteral("Page rot")).toInt();
    return rotation % 180 == 0 ? size : size.transposed();
}

// pdftotext in content order (the printed file's sheet stands turned on its page): the whole
// file, or one page counted from 1.
QString rawText(const QString& pdf, int page = 0) {
    QStringList args{QStringLiteral("-raw")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l")
             << QString::number(page);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args << pdf << QStringLiteral("-"));
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QRectF wordBox(const QString& pdf, const QString& word) {
    for (const PdfWord& w : pdfWords(pdf, 1))
        if (w.text == word)
            return w.box;
    return {};
}

} // namespace

class TestSheetPrinter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(QStringLiteral(DOSARIX_TEMPLATE)));
        QString why;
        QVERIFY2(cups_.start(why), qPrintable(why));
        // Before the program's first question to the print server.
        qputenv("CUPS_SERVER", cups_.socket().toUtf8());
        QString out;
        QVERIFY2(cups_.run(QStringLiteral("lpadmin"),
                           {"-p", queue, "-v", "cups-pdf:/", "-P",
                            "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd", "-o", "media=A4", "-o",
                            // Keeps the text of the printed file readable by pdftotext.
                            "pdftops-renderer-default=pdftocairo", "-E"},
                           &out),
                 qPrintable(out));
        // One queue and no default printer.
        const PrinterList printers = systemPrinters();
        QCOMPARE(printers.names, QStringList{queue});
        QCOMPARE(printers.defaultName, QString());
    }

    void cleanupTestCase() { cups_.stop(); }

    void cleanup() { ModalDriver::clear(); }

    // F11 with one queue and no default: the printer is asked once for the whole run, each
    // resident's sheet is one print job of all its pages titled with the month, bed and name,
    // the end says where how much went, and every page comes out landscape A4 at full size.
    void listSendsAJobPerResidentInLandscapeA4() {
        TempDatabase db;
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        const dbReference<Patient> first = addResident("1", QStringLiteral("陳大文"), "AAADRUG", 1);
        addResident("2", QStringLiteral("李小明"), "BBBDRUG", 8);
        addResident("3", QStringLiteral("黃美玲"), "CCCDRUG", 3);
        const std::size_t jobsBefore = cups_.jobs().size();

        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        QStringList listed;
        QString told;
        int questions = 0;
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("年份:"), "2031"); });
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("月份:"), "7"); });
        ModalDriver::expect([&](QWidget* d) {
            ++questions;
            choose(d, 0, listed);
        });
        ModalDriver::expect([&](QWidget* d) { told = dialogMessage(d); });
        // Nothing more may open: a second question or message would take this action.
        ModalDriver::expect([&](QWidget*) { ++questions; });
        pressKey(&list, Qt::Key_F11);
        QCOMPARE(ModalDriver::pending(), 1);
        ModalDriver::clear();
        QCOMPARE(questions, 1);
        QCOMPARE(listed, (QStringList{queue, QStringLiteral("PDF 檔案")}));
        QCOMPARE(told, QStringLiteral("已送往打印機 SheetPDF：3 位院友，共 4 頁"));
        QVERIFY(!QFileInfo::exists(db.filePath(QStringLiteral("列印"))));

        const QStringList printed = cups_.waitForFiles(3, 120000);
        QVERIFY2(printed.size() == 3, qPrintable(printed.join(", ") + cups_.errorLog()));
        // Three jobs, in list order, each under its resident's title.
        std::vector<PrivateCups::Job> jobs = cups_.jobs();
        QVERIFY(jobs.size() >= jobsBefore);
        jobs.erase(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(jobsBefore));
        QStringList titles;
        for (const PrivateCups::Job& job : jobs) {
            titles << job.title;
            QVERIFY2(job.completed, qPrintable(job.title + cups_.errorLog()));
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("2031-07 床1 陳大文"),
                                      QStringLiteral("2031-07 床2 李小明"),
                                      QStringLiteral("2031-07 床3 黃美玲")}));
        // Resident 2's two pages are one job: one file, page 1 and page 2 of 2.
        const QList<int> pages{1, 2, 1};
        const QStringList names{QStringLiteral("陳大文"), QStringLiteral("李小明"),
                                QStringLiteral("黃美玲")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(pdfPageCount(printed[i]), pages[i]);
            for (int page = 1; page <= pages[i]; ++page) {
                const QString text = rawText(printed[i], page);
                QVERIFY2(text.contains(names[i]), qPrintable(printed[i] + ": " + text));
                QVERIFY2(text.contains(
                             QRegularExpression(QStringLiteral("共\\s*%1\\s*頁\\s*第\\s*%2\\s*頁")
                                                    .arg(pages[i])
                                                    .arg(page))),
                         qPrintable(text));
            }
        }
        QVERIFY2(pdfInfo(printed[0], QStringLiteral("Page size")).contains(QStringLiteral("(A4)")),
                 qPrintable(pdfInfo(printed[0], QStringLiteral("Page size"))));

        // The office's own PDF of the same sheet, for comparison.
        const SheetTarget files{QString(), db.filePath("direct"), false};
        const SheetPrintReport direct = printMedicationSheets(
            1,
            [&](int) {
                dbCursor<Patient> c;
                c.at(first);
                return medicationSheet(sheetResident(*c), SheetMonth{2031, 7});
            },
            db.filePath("print.xls"), files, false);
        QCOMPARE(direct.files.size(), 1);
        const QString footer = QStringLiteral("每次服藥後請在相應日期的格內簡簽.");
        const QRectF wantTitle = wordBox(direct.files[0], QStringLiteral("每月服藥紀錄"));
        const QRectF wantFooter = wordBox(direct.files[0], footer);
        const QRectF gotTitle = wordBox(printed[0], QStringLiteral("每月服藥紀錄"));
        const QRectF gotFooter = wordBox(printed[0], footer);
        QVERIFY(wantTitle.isValid() && wantFooter.isValid());
        QVERIFY2(gotTitle.isValid() && gotFooter.isValid(), qPrintable(rawText(printed[0])));

        // Landscape on the paper: the page is landscape, or the sheet's lines run along the
        // long side of a portrait page (the paper fed as usual, the sheet turned).
        const QSizeF paper = shownPageSize(printed[0]);
        const bool pageLandscape = paper.width() > paper.height();
        const bool textAcross = gotFooter.width() > gotFooter.height();
        QVERIFY2(pageLandscape == textAcross,
                 qPrintable(QStringLiteral("page %1 x %2, footer %3 x %4")
                                .arg(paper.width())
                                .arg(paper.height())
                                .arg(gotFooter.width())
                                .arg(gotFooter.height())));

        // Full size: the footer is as long, and as far from the title, as in the office's own
        // PDF (shrunk onto portrait paper both would be about 71 %).
        auto length = [](const QRectF& r) { return std::max(r.width(), r.height()); };
        auto distance = [](const QRectF& a, const QRectF& b) {
            return QLineF(a.center(), b.center()).length();
        };
        const double lengthRatio = length(gotFooter) / length(wantFooter);
        const double distanceRatio =
            distance(gotTitle, gotFooter) / distance(wantTitle, wantFooter);
        QVERIFY2(std::abs(lengthRatio - 1) < 0.03 && std::abs(distanceRatio - 1) < 0.03,
                 qPrintable(QStringLiteral("printed at %1 % (footer length), %2 % (title to "
                                           "footer)")
                                .arg(lengthRatio * 100, 0, 'f', 1)
                                .arg(distanceRatio * 100, 0, 'f', 1)));
    }

    // The print server turns one resident's job away: the others are printed, and the message
    // names the one that was not and says the others went.
    void refusedJobNamesItsResident() {
        TempDatabase db;
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        const std::size_t jobsBefore = cups_.jobs().size();
        const QStringList names{QStringLiteral("陳大文"), QStringLiteral("李小明"),
                                QStringLiteral("黃美玲")};
        bool switched = true;
        auto sheetFor = [&](int i) {
            // Resident i's sheet is asked for just before its job is sent.
            if (i == 1)
                switched = cups_.run(QStringLiteral("cupsreject"), {queue});
            if (i == 2)
                switched = switched && cups_.run(QStringLiteral("cupsaccept"), {queue});
            MedicationSheet sheet;
            sheet.name = names[i];
            sheet.bed = QString::number(i + 1);
            sheet.year = QStringLiteral("2031");
            sheet.month = QStringLiteral("8");
            return sheet;
        };
        const SheetTarget target{queue, QString(), false};
        const SheetPrintReport report =
            printMedicationSheets(3, sheetFor, db.filePath("print.xls"), target, true);
        QVERIFY(switched);
        QCOMPARE(report.residents, 2);
        QCOMPARE(report.pages, 2);
        QCOMPARE(report.failed, 1);
        QCOMPARE(report.failedResidents, QStringList{QStringLiteral("床2 李小明")});
        QVERIFY(report.files.isEmpty());
        QCOMPARE(sheetPrintMessage(target, report),
                 QStringLiteral("已送往打印機 SheetPDF：2 位院友，共 2 頁。床2 李小明的藥紙未能"
                                "送到打印機，其他院友的藥紙已送出；請檢查打印機，然後再列印這位"
                                "院友的藥紙。"));
        cups_.waitForFiles(0, 60000);
        std::vector<PrivateCups::Job> jobs = cups_.jobs();
        QVERIFY(jobs.size() >= jobsBefore);
        QStringList titles;
        for (std::size_t i = jobsBefore; i < jobs.size(); ++i)
            titles << jobs[i].title;
        QCOMPARE(titles, (QStringList{QStringLiteral("2031-08 床1 陳大文"),
                                      QStringLiteral("2031-08 床3 黃美玲")}));
    }

    // From the resident form, "PDF 檔案" chosen: files, and a message that does not pretend
    // there is no printer.
    void formChoosesPdfFiles() {
        TempDatabase db;
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        const dbReference<Patient> resident =
            addResident("5", QStringLiteral("黃美玲"), "CCCDRUG", 2);
        const int jobsBefore = static_cast<int>(
            QDir(cups_.outFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());

        TPatientForm form(nullptr);
        dbCursor<Patient> c;
        c.at(resident);
        form.loadResident(*c);
        QVERIFY(showAndActivate(&form));
        QStringList listed;
        QString told;
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("年份:"), "2031"); });
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("月份:"), "7"); });
        ModalDriver::expect([&](QWidget* d) { choose(d, 1, listed); });
        ModalDriver::expect([&](QWidget* d) { told = dialogMessage(d); });
        form.printButton->click();
        QVERIFY(ModalDriver::waitDone(60000));
        QCOMPARE(listed, (QStringList{queue, QStringLiteral("PDF 檔案")}));
        const QString folder = db.filePath(QStringLiteral("列印"));
        QCOMPARE(told, QStringLiteral("1 位院友共 1 頁藥紙已存成 PDF 檔案 (每位院友一個檔案), "
                                      "放在資料夾 ") +
                           folder);
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 QStringList{QStringLiteral("2031-07 床5 黃美玲.pdf")});
        QVERIFY(pdfText(QDir(folder).filePath(QStringLiteral("2031-07 床5 黃美玲.pdf")))
                    .contains(QStringLiteral("CCCDRUG")));
        QTest::qWait(500);
        QCOMPARE(QDir(cups_.outFolder()).entryList({QStringLiteral("*.pdf")}, QDir::Files).size(),
                 jobsBefore);
    }

    // No printer at all: PDF files without asking, and a message that says so.
    void noPrinterWritesFilesAndSaysSo() {
        QString out;
        QVERIFY2(cups_.run(QStringLiteral("lpadmin"), {"-x", queue}, &out), qPrintable(out));
        QCOMPARE(systemPrinters().names, QStringList());
        TempDatabase db;
        QVERIFY(QFile::copy(QStringLiteral(DOSARIX_TEMPLATE), db.filePath("print.xls")));
        addResident("1", QStringLiteral("陳大文"), "AAADRUG", 1);
        TPatientListForm list(nullptr);
        QVERIFY(showAndActivate(&list));
        QString told;
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("年份:"), "2031"); });
        ModalDriver::expect([](QWidget* d) { answer(d, QStringLiteral("月份:"), "7"); });
        ModalDriver::expect([&](QWidget* d) { told = dialogMessage(d); });
        pressKey(&list, Qt::Key_F11);
        QVERIFY(ModalDriver::waitDone(60000));
        const QString folder = db.filePath(QStringLiteral("列印"));
        QCOMPARE(told, QStringLiteral("沒有安裝打印機, 藥紙改為存成 PDF 檔案. 1 位院友共 1 頁藥紙"
                                      "已存成 PDF 檔案 (每位院友一個檔案, 另有一個全部院友的合併"
                                      "檔案), 放在資料夾 ") +
                           folder);
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("2031-07 全部院友.pdf"),
                              QStringLiteral("2031-07 床1 陳大文.pdf")}));
    }

private:
    PrivateCups cups_;
};

DOSARIX_TEST_MAIN(TestSheetPrinter)
#include "test_sheet_printer.moc"
