// The list-window family as a caller and a user meet it: keys, picker mode, the selection
// rule and the remembered column widths, on a small list of its own.
#include "storage/testaccess.h"
#include "tests/support/testsupport.h"
#include "ui/listform.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr int testType = 5;

// A list window over fixed rows that counts what its handlers were asked to do.
class TTestListForm : public TListForm {
public:
    explicit TTestListForm(QStringList rows)
        : TListForm(nullptr, testType), rows_(std::move(rows)) {
        addToolbarButton(insertAction, "insertButton");
        addToolbarButton(printAction, "printButton", QStringLiteral("列印藥紙"));
        search = new QLineEdit(searchPanel);
        search->setObjectName(QStringLiteral("search"));
        (new QVBoxLayout(searchPanel))->addWidget(search);
        makeSearchEdit(search, true);
        setupGrid({{QStringLiteral("名稱"), 120}, {QStringLiteral("備註"), 60}}, true);
        restoreColumnWidths();
        refreshList();
    }

    void refreshList() override {
        ++refreshes;
        QStringList shown;
        for (const QString& r : rows_)
            if (r.contains(search->text()))
                shown << r;
        if (shown.isEmpty()) {
            clearGrid();
            reportNothingFound();
            return;
        }
        startFill(static_cast<int>(shown.size()));
        for (int i = 0; i < shown.size(); ++i) {
            const QByteArray text = shown[i].toUtf8();
            fillRow(i, 100 + rows_.indexOf(shown[i]), {text.constData(), ""});
        }
        finishFill();
    }

    void insertActionExecute() override { calls << QStringLiteral("insert"); }
    void updateActionExecute() override {
        calls << QStringLiteral("update");
        requireSelection();
    }
    void deleteActionExecute() override { calls << QStringLiteral("delete"); }
    void exportActionExecute() override { calls << QStringLiteral("export"); }
    void importActionExecute() override { calls << QStringLiteral("import"); }
    void printActionExecute() override { calls << QStringLiteral("print"); }
    void helpActionExecute() override { calls << QStringLiteral("help"); }

    QStringList calls;
    int refreshes = 0;
    QLineEdit* search = nullptr;
    using TListForm::actionPanel;

private:
    QStringList rows_;
};

int storedWidths(int type, std::vector<int>* widths = nullptr) {
    dbCursor<ColWidth> cursor;
    const int n = cursor.select(dbQuery().equals("type", type).orderBy("col"));
    if (widths && n)
        do
            widths->push_back(cursor->width);
        while (cursor.next());
    return n;
}

} // namespace

class TestListForm : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        ModalDriver::clear();
        QTest::qWait(5);
    }

    void keysRunTheirActions_data() {
        QTest::addColumn<bool>("picker");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("normal") << false << QStringList{"insert", "update", "delete", "export",
                                                        "import", "print",  "help"};
        QTest::newRow("picker") << true << QStringList{"help"};
    }
    void keysRunTheirActions() {
        QFETCH(bool, picker);
        QFETCH(QStringList, expected);
        TempDatabase db;
        TTestListForm form({QStringLiteral("ONE"), QStringLiteral("TWO")});
        form.actionPanel->setVisible(!picker);
        QVERIFY(showAndActivate(&form));
        for (Qt::Key key : {Qt::Key_F2, Qt::Key_F3, Qt::Key_F4, Qt::Key_F5, Qt::Key_F6, Qt::Key_F11,
                            Qt::Key_F1}) {
            pressKey(&form, key);
            QVERIFY(activate(&form));
        }
        QCOMPARE(form.calls, expected);
        // Toolbar buttons run the same guarded actions.
        form.findChild<QPushButton*>(QStringLiteral("insertButton"))->click();
        QCOMPARE(form.calls.count(QStringLiteral("insert")), picker ? 0 : 2);
        // Esc closes with Cancel in both modes.
        pressKey(&form, Qt::Key_Escape);
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(form.result(), 2);
    }

    void toolbarShowsCaptionsAndHints() {
        TempDatabase db;
        TTestListForm form({});
        auto* insert = form.findChild<QPushButton*>(QStringLiteral("insertButton"));
        auto* print = form.findChild<QPushButton*>(QStringLiteral("printButton"));
        QCOMPARE(insert->text(), QStringLiteral("加入 F2"));
        QCOMPARE(insert->toolTip(), QStringLiteral("加入資料"));
        QCOMPARE(insert->size(), QSize(90, 39));
        QCOMPARE(print->text(), QStringLiteral("列印藥紙"));
        QCOMPARE(print->toolTip(), QStringLiteral("列印資料"));
        auto* grid = form.gridWidget();
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(grid->columnWidth(0), 1);
    }

    void doubleClickPicksInPickerMode_data() {
        QTest::addColumn<bool>("picker");
        QTest::newRow("normal") << false;
        QTest::newRow("picker") << true;
    }
    void doubleClickPicksInPickerMode() {
        QFETCH(bool, picker);
        TempDatabase db;
        TTestListForm form({QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("SIX")});
        form.actionPanel->setVisible(!picker);
        QVERIFY(showAndActivate(&form));
        QTableView* grid = form.gridWidget();
        const QRect cell = grid->visualRect(grid->model()->index(1, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        if (picker) {
            QTRY_VERIFY(!form.isVisible());
            QCOMPARE(form.result(), 1);
            QCOMPARE(form.selectedRowId(), oid_t(101));
            QVERIFY(form.calls.isEmpty());
        } else {
            QVERIFY(form.isVisible());
            QCOMPARE(form.calls, QStringList{"update"});
        }
    }

    // A search that finds nothing leaves the header only and row actions say so.
    void emptyListHasNoSelection() {
        TempDatabase db;
        TTestListForm form({QStringLiteral("ONE")});
        QVERIFY(showAndActivate(&form));
        QStringList messages;
        ModalDriver::expect([&](QWidget* d) { messages << dialogMessage(d); });
        form.search->setFocus();
        QTest::keyClicks(form.search, "zz");
        QCOMPARE(form.search->text(), QStringLiteral("ZZ"));
        pressKey(&form, Qt::Key_Return);
        QVERIFY(ModalDriver::waitDone());
        QVERIFY(activate(&form));
        QCOMPARE(form.gridWidget()->model()->rowCount(), 0);
        QCOMPARE(form.search->selectedText(), QStringLiteral("ZZ"));
        QCOMPARE(form.topSelectedRow(), -1);
        ModalDriver::expect([&](QWidget* d) { messages << dialogMessage(d); });
        pressKey(&form, Qt::Key_F3);
        QVERIFY(ModalDriver::waitDone());
        QCOMPARE(messages, (QStringList{"找不到資料.", "沒有選擇資料."}));
        QVERIFY(form.isVisible()); // Enter searched, it did not close the window
    }

    // Nothing is said while the window is being made, even when the list is empty.
    void creationIsSilent() {
        TempDatabase db;
        bool shown = false;
        ModalDriver::expect([&](QWidget*) { shown = true; });
        TTestListForm form({});
        QTest::qWait(30);
        QVERIFY(!shown);
        QCOMPARE(form.refreshes, 1);
    }

    void columnWidthsAreRemembered_data() {
        // A list picked from a form sits inside that form's edit: its widths go with the edit.
        QTest::addColumn<QString>("edit"); // "" none, "confirm" or "cancel"
        QTest::newRow("opened alone") << "";
        QTest::newRow("picker in a form that saves") << "confirm";
        QTest::newRow("picker in a form cancelled") << "cancel";
    }
    void columnWidthsAreRemembered() {
        QFETCH(QString, edit);
        TempDatabase db;
        {
            std::optional<dbEdit> form;
            if (!edit.isEmpty())
                form.emplace();
            TTestListForm list({QStringLiteral("ONE")});
            std::vector<int> widths;
            QCOMPARE(storedWidths(testType, &widths), 3);
            QCOMPARE(widths, (std::vector<int>{1, 120, 60}));
            QVERIFY(showAndActivate(&list));
            list.gridWidget()->horizontalHeader()->resizeSection(1, 222);
            // On a wide window the last column fills the rest; its width stays the one given.
            list.resize(1200, list.height());
            QTableView* grid = list.gridWidget();
            QTRY_COMPARE(grid->horizontalHeader()->sectionPosition(2) + grid->columnWidth(2),
                         grid->viewport()->width());
            QVERIFY(grid->columnWidth(2) > 60);
            list.close(); // title bar
            QCOMPARE(list.result(), 2);
            if (edit == QLatin1String("confirm"))
                form->confirm();
            else if (edit == QLatin1String("cancel"))
                form->cancel();
        }
        dbTestAccess::rollback(db.db()); // what was not committed is gone
        std::vector<int> widths;
        if (edit != QLatin1String("cancel")) {
            QCOMPARE(storedWidths(testType, &widths), 3);
            QCOMPARE(widths, (std::vector<int>{1, 222, 60}));
            TTestListForm again({QStringLiteral("ONE")});
            QCOMPARE(again.gridWidget()->columnWidth(1), 222);
        } else {
            // Undone with the form: the next opening starts afresh.
            QCOMPARE(storedWidths(testType), 0);
        }
    }

    // A remembered column the grid no longer has is left alone.
    void widthBeyondTheGridIsIgnored() {
        TempDatabase db;
        for (int col : {1, 7}) {
            ColWidth w;
            w.type = testType;
            w.col = static_cast<std::int8_t>(col);
            w.width = 77;
            dbWrite([&] { insert(w); });
        }
        TTestListForm form({});
        QCOMPARE(form.gridWidget()->columnWidth(1), 77);
        QCOMPARE(form.gridWidget()->columnWidth(0), 1);
        QCOMPARE(storedWidths(testType), 2);
        // Unchanged widths are not written again; a changed one is, the one beyond is not.
        QCOMPARE(saveColumnWidths(*form.gridWidget(), testType), 0);
        setChosenColumnWidth(*form.gridWidget(), 1, 90);
        QCOMPARE(saveColumnWidths(*form.gridWidget(), testType), 1);
        std::vector<int> widths;
        QCOMPARE(storedWidths(testType, &widths), 2);
        QCOMPARE(widths, (std::vector<int>{90, 77}));
    }

    void firstReferenceWins() {
        QStringList asked;
        auto check = [&](const char* name, bool used) {
            return ReferenceCheck{[&asked, name, used] {
                                      asked << QString::fromLatin1(name);
                                      return used;
                                  },
                                  QString::fromLatin1(name)};
        };
        QCOMPARE(firstReferenceMessage({check("a", false), check("b", true), check("c", true)}),
                 QStringLiteral("b"));
        QCOMPARE(asked, (QStringList{"a", "b"}));
        QVERIFY(firstReferenceMessage({check("a", false)}).isEmpty());
    }

    // A grid that holds its own items (the resident form's lines) carries
    // each row's record as data: the row is found whatever its cells show, and a number shown
    // in a cell is never taken for a record.
    void gridRowsCarryTheirIds() {
        QTableWidget grid;
        setupListGrid(grid, {{QStringLiteral("藥物名稱"), 150}, {QStringLiteral("備註"), 80}},
                      false);
        grid.setRowCount(3);
        setGridRow(grid, 0, 41, {QStringLiteral("ASPIRIN"), QStringLiteral("飯後")});
        setGridRow(grid, 1, 7, {QStringLiteral("12"), QString()});
        grid.setItem(2, 0, new QTableWidgetItem(QStringLiteral("99")));
        grid.setItem(2, 1, new QTableWidgetItem(QStringLiteral("PANADOL")));
        QCOMPARE(rowId(grid, 0), oid_t(41));
        QCOMPARE(rowId(grid, 1), oid_t(7));
        QCOMPARE(rowId(grid, 2), oid_t(0));
        QCOMPARE(rowId(grid, 3), oid_t(0));
        QCOMPARE(grid.item(0, 0)->text(), QString());
        QCOMPARE(grid.item(0, 1)->text(), QStringLiteral("ASPIRIN"));
        QCOMPARE(grid.item(0, 2)->text(), QStringLiteral("飯後"));
        QCOMPARE(grid.item(1, 2)->data(ListModel::IdRole).toLongLong(), 7);
        // Taking rows out keeps every other row with its own record.
        grid.removeRow(0);
        QCOMPARE(rowId(grid, 0), oid_t(7));
    }

    // A search read a page at a time: the view reads the next page when scrolled to the last
    // row read, every row shows its own record's texts (pages that end inside a batch of
    // fetched rows included), and the last page ends the reading. What needs every row
    // (fetchAll) reads the rest in one go.
    void pagesAreReadAsTheListIsScrolled_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pageRows");
        QTest::addColumn<bool>("all");
        QTest::newRow("pages end inside a batch") << 250 << 100 << false;
        QTest::newRow("pages of whole batches")
            << 3 * ListModel::batchRows << ListModel::batchRows << false;
        QTest::newRow("a page of one row") << 5 << 1 << false;
        QTest::newRow("exactly one full page") << 100 << 100 << false;
        QTest::newRow("one page, not full") << 99 << 100 << false;
        QTest::newRow("every row at once") << 250 << 100 << true;
        QTest::newRow("every row of one page") << 99 << 100 << true;
    }
    void pagesAreReadAsTheListIsScrolled() {
        QFETCH(int, total);
        QFETCH(int, pageRows);
        QFETCH(bool, all);
        // Record i is named "D<i>"; ids 1..total in order.
        int pagesRead = 0;
        oid_t last = 0;
        const auto next = [&](int rows) {
            ++pagesRead;
            std::vector<oid_t> ids;
            for (oid_t id = last + 1;
                 id <= oid_t(total) && (rows == 0 || ids.size() < std::size_t(rows)); ++id)
                ids.push_back(id);
            if (!ids.empty())
                last = ids.back();
            return ids;
        };
        ListModel model({QStringLiteral("ID"), QStringLiteral("名稱")},
                        [](const std::vector<oid_t>& ids) {
                            std::vector<QStringList> texts;
                            for (oid_t id : ids)
                                texts.push_back({QStringLiteral("D%1").arg(id)});
                            return texts;
                        });
        QTableView view;
        view.setModel(&model);
        view.resize(200, 120);
        view.show();
        model.setPages(next, pageRows);
        QCOMPARE(pagesRead, 1);
        QCOMPARE(model.rowCount(), std::min(total, pageRows));
        // The first page's rows are read before any more is asked for.
        QCOMPARE(model.text(0, 1), QStringLiteral("D1"));
        if (all) {
            model.fetchAll();
            // One more read for the rest, none when the first page held everything.
            QCOMPARE(pagesRead, total < pageRows ? 1 : 2);
        }
        for (int guard = 0; model.canFetchMore() && guard < total + 2; ++guard) {
            // The last row read is shown before the next page comes.
            QCOMPARE(model.text(model.rowCount() - 1, 1),
                     QStringLiteral("D%1").arg(model.rowCount()));
            view.scrollToBottom();
            QCoreApplication::processEvents();
            if (model.canFetchMore())
                model.fetchMore();
        }
        QVERIFY(!model.canFetchMore());
        QCOMPARE(model.rowCount(), total);
        for (int row = 0; row < total; ++row) {
            QCOMPARE(model.id(row), oid_t(row + 1));
            QCOMPARE(model.text(row, 1), QStringLiteral("D%1").arg(row + 1));
        }
        // Page by page: every page read once, and a short or empty one that ended the list.
        if (!all)
            QCOMPARE(pagesRead, total / pageRows + 1);
        // A new search starts again from its own first page.
        last = 0;
        model.setIds({1, 2});
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(!model.canFetchMore());
    }
};

DOSARIX_TEST_MAIN(TestListForm)
#include "test_listform.moc"
