// Every message and caption the program can show, read from its source: no English word may
// reach a Chinese user. Allowed are key names, units, file names and filters, drug names
// (upper case in this program) and the names of the programs and encodings the user installs
// or chooses.
#include "tests/support/testsupport.h"
#include "ui/dialogs.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

struct ShownText {
    QString where;
    QString text;
};

// The user's texts: literals with Chinese in them, and any literal handed straight to a
// message, question or caption.
QList<ShownText> shownTexts() {
    static const QRegularExpression literal(QString::fromLatin1(R"re("((?:[^"\\\n]|\\.)*)")re"));
    static const QRegularExpression shownCall(QString::fromLatin1(
        R"re(\b(messageBox|confirmYesNo|confirmWarning|askText|setWindowTitle|)re"
        R"re(showException|officeError|transferError|QMessageBox::\w+)\s*\()re"));
    QList<ShownText> found;
    for (const char* folder : {"app", "ui", "storage", "medication", "office", "preview", "drugs",
                               "residents", "backup"}) {
        QDirIterator files(QStringLiteral(DOSARIX_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // Tools of the build and the README pictures, not the program.
            if (path.contains(QLatin1String("/screenshots/")) ||
                path.endsWith(QLatin1String("make_print_template.cpp")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (int n = 0; n < lines.size(); ++n) {
                const QString& line = lines[n];
                if (line.trimmed().startsWith(QLatin1String("//")))
                    continue;
                const bool shownByCall = shownCall.match(line).hasMatch();
                auto it = literal.globalMatch(line);
                while (it.hasNext()) {
                    const QString text = it.next().captured(1);
                    if (hasChineseText(text) || shownByCall)
                        found.append({QStringLiteral("%1:%2").arg(path).arg(n + 1), text});
                }
            }
        }
    }
    return found;
}

// The English words of a text the rules do not allow.
QStringList latinWords(QString text) {
    // A file dialog's filter ("試算表檔案 (*.xls *.csv)") names file types.
    if (text.contains(QLatin1String("(*.")))
        return {};
    text.replace(QRegularExpression(QString::fromLatin1(R"(\\.)")), QStringLiteral(" "));
    // File names and extensions, placeholders and shortcuts' letters.
    text.replace(QRegularExpression(QString::fromLatin1(R"([\w.\-]*\.(xls|xlsx|ods|csv|htm|html|)"
                                                        R"(doc|pdf|tvr|mbf|lock)\b)")),
                 QStringLiteral(" "));
    static const QStringList allowed = {
        // keys
        QStringLiteral("Esc"), QStringLiteral("Enter"), QStringLiteral("Tab"),
        QStringLiteral("Alt"), QStringLiteral("Space"), QStringLiteral("Ctrl"),
        QStringLiteral("Shift"),
        // units
        QStringLiteral("mm"), QStringLiteral("mg"), QStringLiteral("ml"), QStringLiteral("mL"),
        // file types, programs and encodings the user meets by these names
        QStringLiteral("xls"), QStringLiteral("xlsx"), QStringLiteral("ods"), QStringLiteral("csv"),
        QStringLiteral("htm"), QStringLiteral("doc"), QStringLiteral("pdf"),
        QStringLiteral("LibreOffice"), QStringLiteral("Calc"), QStringLiteral("soffice"),
        QStringLiteral("Big5"), QStringLiteral("UTF")};
    QStringList bad;
    static const QRegularExpression word(QString::fromLatin1(R"([A-Za-z][A-Za-z0-9]*)"));
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QString w = it.next().captured(0);
        const bool key =
            QRegularExpression(QString::fromLatin1(R"(^F\d{1,2}$)")).match(w).hasMatch();
        const bool upperCase = w == w.toUpper(); // drug names, PDF, ID, single letters
        if (w.size() == 1 || key || upperCase || allowed.contains(w))
            continue;
        bad << w;
    }
    return bad;
}

} // namespace

class TestTexts : public QObject {
    Q_OBJECT
private slots:
    // The rules themselves: what is let through and what is caught.
    void latinWordRules_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("caught");
        QTest::newRow("keys") << "是 F4 (&Y), 否 Esc, Alt+B" << QStringList{};
        QTest::newRow("unit") << "闊度 (mm):" << QStringList{};
        QTest::newRow("file name") << "無法開啟 manual.doc, 請檢查 Dosarix.tvr" << QStringList{};
        QTest::newRow("drug name") << "AMOXICILLIN 屬青黴素類，禁用" << QStringList{};
        QTest::newRow("filter") << "Excel File (*.xls)" << QStringList{};
        QTest::newRow("library's words") << "無法開新的活頁簿: the office could not start"
                                         << QStringList{"the", "office", "could", "not", "start"};
        QTest::newRow("success") << "Success" << QStringList{"Success"};
    }
    void latinWordRules() {
        QFETCH(QString, text);
        QFETCH(QStringList, caught);
        QCOMPARE(latinWords(text), caught);
    }

    void noEnglishReachesTheUser() {
        const QList<ShownText> texts = shownTexts();
        QVERIFY2(texts.size() > 200, qPrintable(QString::number(texts.size())));
        QStringList faults;
        for (const ShownText& shown : texts) {
            const QStringList words = latinWords(shown.text);
            if (!words.isEmpty())
                faults << shown.where + QStringLiteral(": ") + words.join(QLatin1Char(' '));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

DOSARIX_TEST_MAIN(TestTexts)
#include "test_texts.moc"
