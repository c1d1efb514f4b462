// The medication sheet template in a data folder: the program's own template is known by the
// version mark it carries, an older one of ours (marked, or a file once shipped) is replaced by
// the current one, and a home's own is kept.

#include "office/printtemplate.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks how a print template's bytes are sorted into Current, Replace, Own or Missing, and what
// refreshPrintTemplate leaves in a data folder. Inputs come from the built template file, a
// once-shipped unmarked copy from the test data, and copies of the built template whose version
// mark markedAs rewrites. Each data slot pairs inputs with the expected TemplateUpdate.
// refreshInFolder also checks the file left behind and its .old copy. currentBesideTheProgram
// checks which template path is found from a program's bin folder.
Q_DECLARE_METATYPE(TemplateUpdate)

namespace {

// Bytes of the template the build names in DOSARIX_TEMPLATE; the other helpers derive their inputs
// from these.
QByteArray builtTemplate() {
    return fileBytes(QStringLiteral(DOSARIX_TEMPLATE));
}

// Kept in the test data so that a file once shipped without a mark can still be told apart from a
// home's own workbook.
QByteArray shippedUnmarked() {
    return fileBytes(QStringLiteral(DOSARIX_TEST_DATA "/print-shipped-unmarked.xls"));
}

// The built template with its mark saying another version.
QByteArray markedAs(int version) {
    QByteArray bytes = builtTemplate();
    const QByteArray mark = printTemplateMark(printTemplateVersion).toLatin1();
    const QByteArray other = printTemplateMark(version).toLatin1();
    // The swap is done only when both marks have the same length, so the workbook keeps its size
    // and byte offsets; if the lengths differ the built bytes come back unchanged.
    if (mark.size() == other.size())
        bytes.replace(mark, other);
    return bytes;
}

QByteArray utf16(const QString& text) {
    // Raw UTF-16 code units in host byte order, two bytes per QChar, for a mark stored as two-byte
    // text.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // True only when the file opens and every byte is written; a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestPrintTemplate : public QObject {
    Q_OBJECT

private slots:
    // The office keeps the mark where the program finds it without the office.
    void builtTemplateIsMarked() {
        // The version is read both from a path on disk and from bytes in memory, and both must
        // give the running version.
        QCOMPARE(printTemplateVersionOf(QStringLiteral(DOSARIX_TEMPLATE)), printTemplateVersion);
        QCOMPARE(templateUpdateFor(builtTemplate()), TemplateUpdate::Current);
        // Guards that the shipped copy was really found, since empty bytes would also read as
        // version 0.
        QVERIFY(!shippedUnmarked().isEmpty());
        QCOMPARE(printTemplateVersionOf(shippedUnmarked()), 0);
    }

    void whatIsDone_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<TemplateUpdate>("update");
        QByteArray changedByHome = shippedUnmarked();
        // Flips the lowest bit of the middle byte, so the copy no longer equals the shipped file
        // and still has no mark; the code must then count it as the home's own.
        changedByHome[changedByHome.size() / 2] = char(changedByHome[changedByHome.size() / 2] ^ 1);
        QTest::newRow("current") << builtTemplate() << TemplateUpdate::Current;
        // A newer mark is left alone as Current rather than replaced with an older template.
        QTest::newRow("newer") << markedAs(printTemplateVersion + 1) << TemplateUpdate::Current;
        QTest::newRow("older, marked") << markedAs(1) << TemplateUpdate::Replace;
        QTest::newRow("once shipped, unmarked") << shippedUnmarked() << TemplateUpdate::Replace;
        QTest::newRow("once shipped, changed by the home") << changedByHome << TemplateUpdate::Own;
        // The older mark is found even as UTF-16 text with other bytes around it.
        QTest::newRow("older mark as two-byte text")
            << QByteArray("xx") + utf16(printTemplateMark(1)) + QByteArray("yy")
            << TemplateUpdate::Replace;
        // The mark's prefix with no number after it is not taken as a mark, so the file is Own,
        // not Replace.
        QTest::newRow("mark without a number")
            << QByteArray("DosarixPrintTemplate=") << TemplateUpdate::Own;
        QTest::newRow("the home's own") << QByteArray("any other workbook") << TemplateUpdate::Own;
        // Empty content counts as Own; Missing comes only from refreshPrintTemplate when the file
        // does not exist.
        QTest::newRow("empty file") << QByteArray() << TemplateUpdate::Own;
    }

    void whatIsDone() {
        QFETCH(QByteArray, contents);
        QFETCH(TemplateUpdate, update);
        QCOMPARE(templateUpdateFor(contents), update);
    }

    // In a data folder: replaced with the old bytes kept beside it, kept, or left missing.
    void refreshInFolder_data() {
        QTest::addColumn<QByteArray>("before"); // empty: no print.xls
        QTest::addColumn<bool>("haveCurrent");
        QTest::addColumn<TemplateUpdate>("result");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("older of ours") << markedAs(1) << true << TemplateUpdate::Replace << true;
        QTest::newRow("once shipped")
            << shippedUnmarked() << true << TemplateUpdate::Replace << true;
        QTest::newRow("the home's own")
            << QByteArray("own layout") << true << TemplateUpdate::Own << false;
        QTest::newRow("current") << builtTemplate() << true << TemplateUpdate::Current << false;
        QTest::newRow("missing") << QByteArray() << true << TemplateUpdate::Missing << false;
        // With no current template path there is nothing to replace the older file with, so it is
        // reported as Own and left as it is.
        QTest::newRow("older, nothing newer at hand")
            << markedAs(1) << false << TemplateUpdate::Own << false;
    }

    void refreshInFolder() {
        QFETCH(QByteArray, before);
        QFETCH(bool, haveCurrent);
        QFETCH(TemplateUpdate, result);
        QFETCH(bool, replaced);
        QTemporaryDir folder;
        const QString data = folder.filePath(QStringLiteral("print.xls"));
        // An empty before stands for no print.xls at all, so nothing is written to the folder.
        if (!before.isEmpty())
            QVERIFY(writeFile(data, before));
        // An empty path stands for no built template being at hand.
        const QString current = haveCurrent ? QStringLiteral(DOSARIX_TEMPLATE) : QString();
        QCOMPARE(refreshPrintTemplate(data, current), result);
        // A missing template must stay missing: the refresh does not create one from the current
        // template.
        if (before.isEmpty()) {
            QVERIFY(!QFile::exists(data));
            return;
        }
        // On Replace the data file must hold exactly the built template and the former bytes must
        // sit in print.xls.old; otherwise the file is unchanged and no .old file appears.
        QCOMPARE(fileBytes(data), replaced ? builtTemplate() : before);
        QCOMPARE(QFile::exists(data + QStringLiteral(".old")), replaced);
        if (replaced)
            QCOMPARE(fileBytes(data + QStringLiteral(".old")), before);
    }

    // Beside the built program (../templates) or the installed one (../share/dosarix/templates).
    void currentBesideTheProgram_data() {
        QTest::addColumn<QString>("placed");
        QTest::addColumn<bool>("found");
        QTest::newRow("build tree") << "templates/print.xls" << true;
        QTest::newRow("installed") << "share/dosarix/templates/print.xls" << true;
        QTest::newRow("none") << "elsewhere/print.xls" << false;
    }

    void currentBesideTheProgram() {
        QFETCH(QString, placed);
        QFETCH(bool, found);
        QTemporaryDir root;
        // The program folder is root/bin, and the template is searched for relative to its parent,
        // so each placed path is under root.
        QDir(root.path()).mkpath(QStringLiteral("bin"));
        const QString path = root.filePath(placed);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(writeFile(path, builtTemplate()));
        // The result must equal the cleaned path, with no '..' parts; a template in any other
        // place gives a null string.
        QCOMPARE(currentPrintTemplate(root.filePath(QStringLiteral("bin"))),
                 found ? QDir::cleanPath(path) : QString());
    }
};

DOSARIX_TEST_MAIN(TestPrintTemplate)
#include "test_printtemplate.moc"
