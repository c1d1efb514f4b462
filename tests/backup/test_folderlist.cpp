// The folder choice's directory list, on a small tree of folders in a temporary directory.
#include "backup/folderlist.h"
#include "tests/support/testsupport.h"

#include <QtTest>

// Builds a fixed tree once in a temporary directory that is removed with the object: A holds the
// sub-folders B, Z, b2 and a hidden one plus a plain file, and B holds deeper.
class TestFolderList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void lines_data();
    void lines();
    void root();

private:
    QTemporaryDir base_;
};

void TestFolderList::initTestCase() {
    QVERIFY(base_.isValid());
    QDir base(base_.path());
    // b2 checks the order of upper and lower case names, .hidden and c.txt check what the list
    // leaves out, and deeper gives a third level.
    for (const char* dir : {"A/B", "A/Z", "A/b2", "A/.hidden", "A/B/deeper"})
        QVERIFY(base.mkpath(QString::fromLatin1(dir)));
    QFile file(base.filePath("A/c.txt"));
    // Opening the file for writing creates it empty.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestFolderList::lines_data() {
    QTest::addColumn<QString>("dir");       // below the temporary directory
    QTest::addColumn<QStringList>("after"); // the lines after the temporary directory's own
    QTest::addColumn<QString>("chosen");    // the path marked current, below it

    // Each entry: levels below the temporary directory (two blanks each), then the name.
    QTest::newRow("sub-folders by name, no files or hidden ones")
        << "A" << QStringList{"1 A", "2 B", "2 Z", "2 b2"} << "A";
    QTest::newRow("a folder without sub-folders ends the list")
        << "A/Z" << QStringList{"1 A", "2 Z"} << "A/Z";
    QTest::newRow("sub-folders of a deeper folder")
        << "A/B" << QStringList{"1 A", "2 B", "3 deeper"} << "A/B";
    // The current line's path is A/Z, not the spelling given.
    QTest::newRow("a spelling with . and .. is cleaned")
        << "A/./B/../Z/" << QStringList{"1 A", "2 Z"} << "A/Z";
}

void TestFolderList::lines() {
    QFETCH(QString, dir);
    QFETCH(QStringList, after);
    QFETCH(QString, chosen);

    const std::vector<FolderLine> lines = folderLines(base_.path() + QLatin1Char('/') + dir);
    QVERIFY(!lines.empty());
    QCOMPARE(lines.front().path, QStringLiteral("/"));
    QCOMPARE(lines.front().label, QStringLiteral("/"));
    // The way down: each line one level further in than the one before.
    int baseLine = -1;
    for (int i = 0; i < int(lines.size()); ++i)
        if (lines[i].path == base_.path())
            baseLine = i;
    QVERIFY(baseLine > 0);
    for (int i = 1; i <= baseLine; ++i)
        QCOMPARE(lines[i].label,
                 QString(2 * i, QLatin1Char(' ')) + QFileInfo(lines[i].path).fileName());

    QStringList seen;
    QString current;
    for (int i = 0; i < int(lines.size()); ++i) {
        if (lines[i].current) {
            QVERIFY2(current.isEmpty(), "one line is current");
            current = lines[i].path;
        }
        if (i <= baseLine)
            continue;
        const QString label = lines[i].label;
        const int blanks = int(label.size() - label.trimmed().size());
        QCOMPARE(blanks % 2, 0);
        // Turns the indent into a level below the temporary directory: with baseLine at 2, A has 6
        // blanks, so 6/2-2 = 1, which gives "1 A".
        seen << QStringLiteral("%1 %2").arg(blanks / 2 - baseLine).arg(label.trimmed());
        QCOMPARE(QFileInfo(lines[i].path).fileName(), label.trimmed());
        QVERIFY(QFileInfo(lines[i].path).isDir());
    }
    QCOMPARE(seen, after);
    QCOMPARE(current, base_.path() + QLatin1Char('/') + chosen);
}

void TestFolderList::root() {
    const std::vector<FolderLine> lines = folderLines(QStringLiteral("/"));
    QVERIFY(lines.size() > 1);
    QCOMPARE(lines.front().label, QStringLiteral("/"));
    QVERIFY(lines.front().current);
    QVERIFY(lines[1].label.startsWith(QStringLiteral("  ")));
    QVERIFY(!lines[1].current);
}

DOSARIX_TEST_MAIN(TestFolderList)
#include "test_folderlist.moc"
