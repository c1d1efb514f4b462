// The office plugin: the program's spreadsheet calls carried out over UNO on a running
// LibreOffice that accepts connections on a named pipe.

#include "office/officeplugin.h"

#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/IllegalArgumentException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XCellRangesQuery.hpp>
#include <com/sun/star/sheet/XPrintAreas.hpp>
#include <com/sun/star/sheet/XSheetCellRanges.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/sheet/XUniqueCellFormatRangesSupplier.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/table/BorderLine2.hpp>
#include <com/sun/star/table/BorderLineStyle.hpp>
#include <com/sun/star/table/CellRangeAddress.hpp>
#include <com/sun/star/table/TableBorder2.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/table/XColumnRowRange.hpp>
#include <com/sun/star/table/XTableColumns.hpp>
#include <com/sun/star/table/XTableRows.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/CloseVetoException.hpp>
#include <com/sun/star/util/Date.hpp>
#include <com/sun/star/util/NumberFormat.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XMergeable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/view/PaperFormat.hpp>
#include <com/sun/star/view/PaperOrientation.hpp>
#include <com/sun/star/view/XPrintable.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

using namespace com::sun::star;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

namespace {

// Both QString and OUString hold UTF-16 code units, so the units are handed over as they are, with
// no conversion; the length counts code units, not characters.
OUString toOU(const QString& s) {
    return OUString(reinterpret_cast<const sal_Unicode*>(s.utf16()), s.size());
}

// The reverse of toOU: the same UTF-16 units, copied into a QString.
QString toQ(const OUString& s) {
    return QString(reinterpret_cast<const QChar*>(s.getStr()), s.getLength());
}

OUString fileUrl(const QString& path) {
    return toOU(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

// The name must be plain ASCII; every property name passed here is a literal.
beans::PropertyValue prop(const char* name, const Any& value) {
    beans::PropertyValue p;
    p.Name = OUString::createFromAscii(name);
    p.Value = value;
    return p;
}

// Copies the listed items into a UNO sequence, so the argument lists below can be written inline.
template <class E> Sequence<E> seq(std::initializer_list<E> items) {
    return Sequence<E>(items.begin(), static_cast<sal_Int32>(items.size()));
}

// Callers outside the plugin see only std::runtime_error and never UNO types. An exception without
// a message still gets a text, so the user is never shown an empty error.
[[noreturn]] void rethrow(const uno::Exception& e) {
    QString message = toQ(e.Message);
    if (message.isEmpty())
        message = QStringLiteral("office error");
    throw std::runtime_error(message.toStdString());
}

// Runs one office call and turns its UNO errors into the plugin's plain errors.
template <class F> auto guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const uno::Exception& e) {
        // rethrow never returns, so no value is needed after the catch.
        rethrow(e);
    }
}

// Only these value types reach the office. Anything else, such as a qint64 or a colour type,
// throws a std::runtime_error that guarded lets through unchanged, because guarded catches UNO
// exceptions only.
Any toAny(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Any(v.toBool());
    case QMetaType::Short:
        return Any(static_cast<sal_Int16>(v.value<short>()));
    case QMetaType::Int:
        return Any(static_cast<sal_Int32>(v.toInt()));
    case QMetaType::Float:
        return Any(v.toFloat());
    case QMetaType::Double:
        return Any(v.toDouble());
    case QMetaType::QString:
        return Any(toOU(v.toString()));
    default:
        throw std::runtime_error("unsupported property value type");
    }
}

// Properties are set one at a time, in key order. When one fails, the ones set before it stay set.
void applyProperties(const Reference<beans::XPropertySet>& set, const QVariantMap& props) {
    for (auto it = props.begin(); it != props.end(); ++it)
        set->setPropertyValue(toOU(it.key()), toAny(it.value()));
}

// The local UNO environment the bridge needs; made once per process.
Reference<uno::XComponentContext> localContext() {
    static std::once_flag once;
    static Reference<uno::XComponentContext> context;
    static std::string failure;
    // call_once runs the bootstrap only once. After a failed bootstrap, every later call throws
    // again with the same text, and no second attempt is made.
    std::call_once(once, [] {
        // Without this the local context cannot find the office's type library.
        setenv("URE_BOOTSTRAP", "vnd.sun.star.pathname:/usr/lib/libreoffice/program/fundamentalrc",
               0);
        // setenv is called with overwrite 0, so a URE_BOOTSTRAP already in the environment is
        // kept.
        try {
            context = cppu::defaultBootstrap_InitialComponentContext();
        } catch (const uno::Exception& e) {
            failure = toQ(e.Message).toStdString();
        }
    });
    if (!context.is())
        throw std::runtime_error("UNO bootstrap failed: " + failure);
    return context;
}

// Wraps one loaded office component. doc_ and model_ are two views of that same component, and the
// constructor throws when it is not both a spreadsheet document and a model. Sheet sizes and
// date-format answers are cached per object, to save round trips to the office.
class UnoDocument final : public office::Document {
public:
    explicit UnoDocument(Reference<lang::XComponent> component)
        : component_(std::move(component)), doc_(component_, UNO_QUERY_THROW),
          model_(component_, UNO_QUERY_THROW) {}

    // A destructor must not throw, so any failure to close is dropped here.
    ~UnoDocument() override {
        try {
            close();
        } catch (...) {
        }
    }

    int sheetCount() override {
        return guarded([&] { return static_cast<int>(sheets()->getCount()); });
    }

    // With a view, the active sheet is found by comparing its name with each sheet in turn; a name
    // that matches none gives 0. Without a view, the answer is the index last passed to
    // activateSheet.
    int activeSheet() override {
        return guarded([&] {
            Reference<sheet::XSpreadsheetView> view(model_->getCurrentController(), UNO_QUERY);
            if (!view.is())
                return activeWithoutView_;
            Reference<container::XNamed> named(view->getActiveSheet(), UNO_QUERY_THROW);
            OUString name = named->getName();
            Reference<container::XIndexAccess> all = sheets();
            for (sal_Int32 i = 0; i < all->getCount(); ++i) {
                Reference<container::XNamed> n(all->getByIndex(i), UNO_QUERY_THROW);
                if (n->getName() == name)
                    return static_cast<int>(i);
            }
            return 0;
        });
    }

    void activateSheet(int index) override {
        guarded([&] {
            Reference<sheet::XSpreadsheetView> view(model_->getCurrentController(), UNO_QUERY);
            if (view.is())
                view->setActiveSheet(sheetAt(index));
            // The index is recorded even when a view exists, so activeSheet stays consistent if
            // the view is later gone. Without a view, the index is only remembered, not checked
            // against the sheet count.
            activeWithoutView_ = index;
        });
    }

    // The rectangle is clipped to the sheet. With 1024 columns, r.col 1020 and r.cols 16 give
    // lastCol 1023. A start that is negative or lies outside the sheet gives an empty result with
    // no office call.
    office::CellRows readCells(int index, const office::CellRect& r) override {
        return guarded([&] {
            office::CellRows cells;
            const Reference<sheet::XSpreadsheet> s = sheetAt(index);
            const std::pair<int, int> size = sheetSize(index, s);
            const int lastCol = std::min(r.col + r.cols, size.first) - 1;
            const int lastRow = std::min(r.row + r.rows, size.second) - 1;
            if (r.col < 0 || r.row < 0 || lastCol < r.col || lastRow < r.row)
                return cells;
            const Reference<table::XCellRange> range =
                s->getCellRangeByPosition(r.col, r.row, lastCol, lastRow);
            const Sequence<Sequence<Any>> rows =
                Reference<sheet::XCellRangeData>(range, UNO_QUERY_THROW)->getDataArray();
            // Remembers whether any number was seen, so the format query below can be skipped for
            // a block of text only.
            bool numbers = false;
            cells.reserve(static_cast<std::size_t>(rows.getLength()));
            for (const Sequence<Any>& row : rows) {
                std::vector<office::CellValue> line(static_cast<std::size_t>(row.getLength()));
                for (sal_Int32 c = 0; c < row.getLength(); ++c) {
                    office::CellValue& cell = line[static_cast<std::size_t>(c)];
                    OUString text;
                    // A cell whose Any holds neither a string nor a double keeps CellValue's
                    // default kind.
                    if (row[c] >>= text) {
                        cell.kind = office::CellValue::Text;
                        cell.text = toQ(text);
                    } else if (row[c] >>= cell.number) {
                        cell.kind = office::CellValue::Number;
                        numbers = true;
                    }
                }
                cells.push_back(std::move(line));
            }
            // Maps sheet coordinates to the result's indices. A coordinate before the rectangle
            // becomes a huge unsigned value, so it also yields nullptr.
            auto cellAt = [&](sal_Int32 col, sal_Int32 row) -> office::CellValue* {
                const auto y = static_cast<std::size_t>(row - r.row);
                const auto x = static_cast<std::size_t>(col - r.col);
                if (y >= cells.size() || x >= cells[y].size())
                    return nullptr;
                return &cells[y][x];
            };
            // The data array leaves error cells empty: find them and take what they show.
            const Reference<sheet::XCellRangesQuery> query(range, UNO_QUERY_THROW);
            const Sequence<table::CellRangeAddress> errors =
                query->queryFormulaCells(sheet::FormulaResult::ERROR)->getRangeAddresses();
            // Each error cell is marked Error and given its displayed text, such as "#DIV/0!".
            // That text is read with one office call per cell.
            for (const table::CellRangeAddress& a : errors) {
                for (sal_Int32 y = a.StartRow; y <= a.EndRow; ++y) {
                    for (sal_Int32 x = a.StartColumn; x <= a.EndColumn; ++x) {
                        if (office::CellValue* cell = cellAt(x, y)) {
                            cell->kind = office::CellValue::Error;
                            cell->text = toQ(Reference<text::XTextRange>(s->getCellByPosition(x, y),
                                                                         UNO_QUERY_THROW)
                                                 ->getString());
                        }
                    }
                }
            }
            // Without numbers there is nothing that could be a date, so the format groups are not
            // asked for.
            if (!numbers)
                return cells;
            // Which numbers are shown as dates: one question per group of equally formatted
            // cells, not per cell.
            const Reference<sheet::XUniqueCellFormatRangesSupplier> formats(range, UNO_QUERY_THROW);
            const Reference<container::XIndexAccess> groups = formats->getUniqueCellFormatRanges();
            for (sal_Int32 g = 0; g < groups->getCount(); ++g) {
                const Reference<beans::XPropertySet> props(groups->getByIndex(g), UNO_QUERY_THROW);
                // Stays key 0 when the property cannot be read as an integer.
                sal_Int32 key = 0;
                props->getPropertyValue("NumberFormat") >>= key;
                if (!isDateFormat(key))
                    continue;
                const Reference<sheet::XSheetCellRanges> where(props, UNO_QUERY_THROW);
                for (const table::CellRangeAddress& a : where->getRangeAddresses()) {
                    for (sal_Int32 y = a.StartRow; y <= a.EndRow; ++y) {
                        for (sal_Int32 x = a.StartColumn; x <= a.EndColumn; ++x) {
                            office::CellValue* cell = cellAt(x, y);
                            // Only numbers become dates. A text cell formatted as a date stays
                            // text.
                            if (cell && cell->kind == office::CellValue::Number)
                                cell->kind = office::CellValue::Date;
                        }
                    }
                }
            }
            return cells;
        });
    }

    // The string as the sheet shows it, with number formatting applied; this is one office call
    // per cell.
    QString displayedText(int index, int col, int row) override {
        return guarded([&] {
            Reference<text::XTextRange> text(sheetAt(index)->getCellByPosition(col, row),
                                             UNO_QUERY_THROW);
            return toQ(text->getString());
        });
    }

    // The day that serial number 0 stands for, so a cell value n is that day plus n days. A
    // workbook that uses the 1904 system reports its own day here.
    QDate nullDate() override {
        return guarded([&] {
            const Reference<beans::XPropertySet> settings(component_, UNO_QUERY_THROW);
            util::Date day;
            if (!(settings->getPropertyValue("NullDate") >>= day))
                throw std::runtime_error("the workbook has no null date");
            return QDate(day.Year, day.Month, day.Day);
        });
    }

    // The import filter the workbook was loaded with, taken from the model's load arguments. It is
    // empty when none was given, as for a new workbook.
    QString filterName() override {
        return guarded([&] {
            for (const beans::PropertyValue& arg : model_->getArgs()) {
                OUString name;
                if (arg.Name == "FilterName" && (arg.Value >>= name))
                    return toQ(name);
            }
            return QString();
        });
    }

    // An empty list, or an empty first row, writes nothing and makes no office call.
    void writeTexts(int index, int col, int row, const std::vector<QStringList>& rows) override {
        if (rows.empty() || rows.front().isEmpty())
            return;
        guarded([&] {
            // The first row sets the width. A shorter row is padded, because QStringList::value
            // gives an empty string past its end, and a longer row is cut. Rows {"a","b","c"} and
            // {"d"} write "d","","" in the second row.
            const int width = static_cast<int>(rows.front().size());
            Sequence<Sequence<Any>> data(static_cast<sal_Int32>(rows.size()));
            auto* out = data.getArray();
            for (std::size_t r = 0; r < rows.size(); ++r) {
                Sequence<Any> line(width);
                auto* cells = line.getArray();
                for (int c = 0; c < width; ++c)
                    cells[c] <<= toOU(rows[r].value(c));
                out[r] = line;
            }
            // The target is exactly width by rows.size() cells from (col, row); setDataArray needs
            // the array and the range to have the same shape.
            Reference<sheet::XCellRangeData> range(
                sheetAt(index)->getCellRangeByPosition(col, row, col + width - 1,
                                                       row + static_cast<int>(rows.size()) - 1),
                UNO_QUERY_THROW);
            range->setDataArray(data);
        });
    }

    // Overwrite replaces an existing file. storeAsURL also makes that file the document's
    // location, so a later store() writes there.
    void storeAs(const QString& path, bool excel97) override {
        guarded([&] {
            Reference<frame::XStorable> storable(component_, UNO_QUERY_THROW);
            Sequence<beans::PropertyValue> args =
                seq({prop("FilterName", Any(excel97 ? OUString("MS Excel 97")
                                                    : OUString("Calc MS Excel 2007 XML"))),
                     prop("Overwrite", Any(true))});
            storable->storeAsURL(fileUrl(path), args);
        });
    }

    // Writes back to the document's current location, with its current filter.
    void store() override {
        guarded([&] {
            Reference<frame::XStorable> storable(component_, UNO_QUERY_THROW);
            storable->store();
        });
    }

    // storeToURL exports without changing the document's location. Selection limits the PDF to the
    // given sheet.
    void exportSheetPdf(int index, const QString& path) override {
        guarded([&] {
            Reference<frame::XStorable> storable(component_, UNO_QUERY_THROW);
            Sequence<beans::PropertyValue> filterData =
                seq({prop("Selection", Any(sheetAt(index)))});
            Sequence<beans::PropertyValue> args =
                seq({prop("FilterName", Any(OUString("calc_pdf_Export"))),
                     prop("FilterData", Any(filterData)), prop("Overwrite", Any(true))});
            storable->storeToURL(fileUrl(path), args);
        });
    }

    // Wait makes print return only once the job has been handed over, so the sheet is not changed
    // or closed while it prints.
    void printSheet(int index, const QString& printer) override {
        guarded([&] {
            // The office prints only from the sheet its view shows.
            activateSheet(index);
            Reference<view::XPrintable> printable(component_, UNO_QUERY_THROW);
            printable->setPrinter(printerFor(printer, index));
            printable->print(
                seq({prop("Wait", Any(true)), prop("Selection", Any(sheetAt(index)))}));
        });
    }

    void copySheet(int index, int position) override {
        guarded([&] {
            Reference<sheet::XSpreadsheets> all = doc_->getSheets();
            const OUString source =
                Reference<container::XNamed>(sheetAt(index), UNO_QUERY_THROW)->getName();
            OUString name;
            // The new name is the source name, a space and a number, starting just past the sheet
            // count and counting up until it is free. With three sheets, copying "Sheet1" tries
            // "Sheet1 4", then "Sheet1 5".
            for (sal_Int32 n = all->getElementNames().getLength() + 1;; ++n) {
                name = source + " " + OUString::number(n);
                if (!all->hasByName(name))
                    break;
            }
            // position is the index at which the copy is inserted; it is narrowed to the 16-bit
            // type the office takes.
            all->copyByName(source, name, static_cast<sal_Int16>(position));
        });
    }

    // A page range across several pages goes to the office as text, such as "2-5". A single page
    // is taken as sheet firstPage - 1, which holds only while each sheet is one page.
    void exportPagesPdf(const QString& path, int firstPage, int lastPage) override {
        guarded([&] {
            Reference<frame::XStorable> storable(component_, UNO_QUERY_THROW);
            // A single page by its sheet: the office then lays out that sheet alone instead of
            // the whole workbook.
            Sequence<beans::PropertyValue> filterData =
                firstPage == lastPage
                    ? seq({prop("Selection", Any(sheetAt(firstPage - 1)))})
                    : seq({prop("PageRange", Any(pageRange(firstPage, lastPage)))});
            Sequence<beans::PropertyValue> args =
                seq({prop("FilterName", Any(OUString("calc_pdf_Export"))),
                     prop("FilterData", Any(filterData)), prop("Overwrite", Any(true))});
            storable->storeToURL(fileUrl(path), args);
        });
    }

    void close() override {
        if (!component_.is())
            return;
        // component_ is moved out and the views are cleared first. A second call then returns at
        // once, and the references are gone even when closing throws.
        Reference<lang::XComponent> component = std::move(component_);
        doc_.clear();
        model_.clear();
        try {
            Reference<util::XCloseable> closeable(component, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                component->dispose();
        } catch (const util::CloseVetoException&) {
            // The office takes the document down itself once it is no longer busy.
        } catch (const lang::DisposedException&) {
        } catch (const uno::Exception& e) {
            // Any other UNO error reaches the caller as a runtime_error; the destructor swallows
            // it.
            rethrow(e);
        }
    }

    // The properties apply to the whole rectangle r on the sheet.
    void setRangeProperties(int index, const office::CellRect& r,
                            const QVariantMap& props) override {
        guarded([&] {
            Reference<beans::XPropertySet> set(range(index, r), UNO_QUERY_THROW);
            applyProperties(set, props);
        });
    }

    void setColumnProperties(int index, int first, int last, const QVariantMap& props) override {
        guarded([&] {
            // A one-row range across columns first..last is taken only for its column set, and the
            // properties go to every one of those columns.
            Reference<table::XColumnRowRange> cr(
                sheetAt(index)->getCellRangeByPosition(first, 0, last, 0), UNO_QUERY_THROW);
            Reference<beans::XPropertySet> set(cr->getColumns(), UNO_QUERY_THROW);
            applyProperties(set, props);
        });
    }

    void setRowProperties(int index, int first, int last, const QVariantMap& props) override {
        guarded([&] {
            // The same as for columns: a one-column range over rows first..last gives the row set.
            Reference<table::XColumnRowRange> cr(
                sheetAt(index)->getCellRangeByPosition(0, first, 0, last), UNO_QUERY_THROW);
            Reference<beans::XPropertySet> set(cr->getRows(), UNO_QUERY_THROW);
            applyProperties(set, props);
        });
    }

    // Merges the rectangle into one cell.
    void mergeRange(int index, const office::CellRect& r) override {
        guarded([&] {
            Reference<util::XMergeable> m(range(index, r), UNO_QUERY_THROW);
            m->merge(true);
        });
    }

    void setBorders(int index, const office::CellRect& r, int outer, int inner) override {
        guarded([&] {
            // BorderLine2 widths are in hundredths of a millimetre. Every line is black and solid.
            auto line = [](int width) {
                table::BorderLine2 l;
                l.Color = 0;
                l.LineStyle = table::BorderLineStyle::SOLID;
                l.LineWidth = static_cast<sal_uInt32>(width);
                l.OuterLineWidth = static_cast<sal_Int16>(width);
                return l;
            };
            table::TableBorder2 b;
            b.TopLine = b.BottomLine = b.LeftLine = b.RightLine = line(outer);
            b.HorizontalLine = b.VerticalLine = line(inner);
            // All six lines are marked valid, so each one replaces whatever border the range had
            // before: outer for the four edges, inner for the lines between cells.
            b.IsTopLineValid = b.IsBottomLineValid = b.IsLeftLineValid = b.IsRightLineValid = true;
            b.IsHorizontalLineValid = b.IsVerticalLineValid = true;
            Reference<beans::XPropertySet> set(range(index, r), UNO_QUERY_THROW);
            set->setPropertyValue("TableBorder2", Any(b));
        });
    }

    // The properties go to the page style the sheet uses. Any other sheet sharing that style
    // changes with it.
    void setPageProperties(int index, const QVariantMap& props) override {
        guarded([&] { applyProperties(pageStyle(index), props); });
    }

    // Replaces all print areas of the sheet with this one rectangle.
    void setPrintArea(int index, const office::CellRect& r) override {
        guarded([&] {
            Reference<sheet::XPrintAreas> areas(sheetAt(index), UNO_QUERY_THROW);
            table::CellRangeAddress a;
            a.Sheet = static_cast<sal_Int16>(index);
            a.StartColumn = r.col;
            a.StartRow = r.row;
            a.EndColumn = r.col + r.cols - 1;
            a.EndRow = r.row + r.rows - 1;
            areas->setPrintAreas(seq({a}));
        });
    }

    void renameSheet(int index, const QString& name) override {
        guarded([&] {
            Reference<container::XNamed> named(sheetAt(index), UNO_QUERY_THROW);
            named->setName(toOU(name));
        });
    }

private:
    // For example, 2 and 5 give "2-5".
    static OUString pageRange(int first, int last) {
        return OUString::number(first) + "-" + OUString::number(last);
    }

    // The printer with the paper and orientation of the sheet's page style: without them a
    // print queue puts a landscape page shrunk onto its default portrait paper.
    Sequence<beans::PropertyValue> printerFor(const QString& printer, int index) {
        // Page sizes are in hundredths of a millimetre. Sorting the sides makes the paper match
        // whatever the orientation, and sizes within 1 mm count as equal, so 29700 by 21000 is A4.
        // Any other size is sent as USER, with its exact dimensions.
        Reference<beans::XPropertySet> style = pageStyle(index);
        bool landscape = false;
        sal_Int32 width = 0, height = 0;
        style->getPropertyValue("IsLandscape") >>= landscape;
        style->getPropertyValue("Width") >>= width;
        style->getPropertyValue("Height") >>= height;
        const sal_Int32 shortSide = std::min(width, height), longSide = std::max(width, height);
        auto near = [](sal_Int32 a, sal_Int32 b) { return std::abs(a - b) <= 100; };
        view::PaperFormat format = view::PaperFormat_USER;
        if (near(shortSide, 21000) && near(longSide, 29700))
            format = view::PaperFormat_A4;
        else if (near(shortSide, 29700) && near(longSide, 42000))
            format = view::PaperFormat_A3;
        else if (near(shortSide, 21590) && near(longSide, 27940))
            format = view::PaperFormat_LETTER;
        return seq({prop("Name", Any(toOU(printer))),
                    prop("PaperOrientation", Any(landscape ? view::PaperOrientation_LANDSCAPE
                                                           : view::PaperOrientation_PORTRAIT)),
                    prop("PaperFormat", Any(format)),
                    prop("PaperSize", Any(awt::Size(width, height)))});
    }

    // Looks up, by name, the style the sheet's PageStyle property names in the document's
    // PageStyles family.
    Reference<beans::XPropertySet> pageStyle(int index) {
        Reference<beans::XPropertySet> sheetProps(sheetAt(index), UNO_QUERY_THROW);
        OUString styleName;
        sheetProps->getPropertyValue("PageStyle") >>= styleName;
        Reference<style::XStyleFamiliesSupplier> families(component_, UNO_QUERY_THROW);
        Reference<container::XNameAccess> pageStyles(
            families->getStyleFamilies()->getByName("PageStyles"), UNO_QUERY_THROW);
        return Reference<beans::XPropertySet>(pageStyles->getByName(styleName), UNO_QUERY_THROW);
    }

    // Columns and rows of a sheet, asked once.
    std::pair<int, int> sheetSize(int index, const Reference<sheet::XSpreadsheet>& s) {
        // The size is asked once per sheet index and then reused for the life of this object.
        auto known = sizes_.find(index);
        if (known != sizes_.end())
            return known->second;
        const Reference<table::XColumnRowRange> cr(s, UNO_QUERY_THROW);
        const std::pair<int, int> size{static_cast<int>(cr->getColumns()->getCount()),
                                       static_cast<int>(cr->getRows()->getCount())};
        sizes_.emplace(index, size);
        return size;
    }

    // Type is a set of bits. A date-time format also has the DATE bit and counts as a date, while
    // a time-only format does not. Each key's answer is cached.
    bool isDateFormat(sal_Int32 key) {
        auto known = dateFormats_.find(key);
        if (known != dateFormats_.end())
            return known->second;
        const Reference<util::XNumberFormatsSupplier> formats(component_, UNO_QUERY_THROW);
        const Reference<beans::XPropertySet> format = formats->getNumberFormats()->getByKey(key);
        sal_Int16 type = 0;
        format->getPropertyValue("Type") >>= type;
        const bool date = (type & util::NumberFormat::DATE) != 0;
        dateFormats_.emplace(key, date);
        return date;
    }

    // After close() has cleared doc_, every sheet access throws here.
    Reference<container::XIndexAccess> sheets() {
        if (!doc_.is())
            throw std::runtime_error("document closed");
        return Reference<container::XIndexAccess>(doc_->getSheets(), UNO_QUERY_THROW);
    }

    // An index outside the workbook makes the office throw, and guarded turns that into a
    // runtime_error.
    Reference<sheet::XSpreadsheet> sheetAt(int index) {
        return Reference<sheet::XSpreadsheet>(sheets()->getByIndex(index), UNO_QUERY_THROW);
    }

    // The rectangle must be at least one cell wide and one cell high.
    Reference<table::XCellRange> range(int index, const office::CellRect& r) {
        return sheetAt(index)->getCellRangeByPosition(r.col, r.row, r.col + r.cols - 1,
                                                      r.row + r.rows - 1);
    }

    // Owns the document's lifetime: close() closes it, and the two references below are queried
    // views of it.
    Reference<lang::XComponent> component_;
    Reference<sheet::XSpreadsheetDocument> doc_;
    Reference<frame::XModel> model_;
    // The active index used when the document has no view.
    int activeWithoutView_ = 0;
    // Sheet index -> (columns, rows).
    std::map<int, std::pair<int, int>> sizes_;
    // Number format key -> whether it shows a date.
    std::map<sal_Int32, bool> dateFormats_;
};

// One connection to the office's desktop. It loads documents, counts the open ones and asks the
// office to quit.
class UnoConnection final : public office::Connection {
public:
    explicit UnoConnection(Reference<frame::XDesktop2> desktop) : desktop_(std::move(desktop)) {}

    // A file the office cannot load at all gives nullptr, leaving the caller to choose between a
    // new workbook and an error. Other UNO errors are thrown as runtime_error.
    std::unique_ptr<office::Document> open(const QString& path) override {
        Reference<lang::XComponent> component;
        try {
            component = load(fileUrl(path));
        } catch (const lang::IllegalArgumentException&) {
            return nullptr;
        } catch (const io::IOException&) {
            return nullptr;
        } catch (const uno::Exception& e) {
            rethrow(e);
        }
        if (!component.is())
            return nullptr;
        Reference<sheet::XSpreadsheetDocument> spreadsheet(component, UNO_QUERY);
        // A file that loads as a document of another kind is closed again at once, so it does not
        // stay open in the office and keep it running.
        if (!spreadsheet.is()) {
            // Opened as some other kind of document: not a workbook.
            try {
                Reference<util::XCloseable>(component, UNO_QUERY_THROW)->close(true);
            } catch (const uno::Exception&) {
            }
            return nullptr;
        }
        return std::make_unique<UnoDocument>(component);
    }

    // private:factory/scalc loads a new, empty Calc workbook. An empty reference throws, so the
    // result is never null.
    std::unique_ptr<office::Document> create() override {
        return guarded([&] {
            Reference<lang::XComponent> component = load("private:factory/scalc");
            if (!component.is())
                throw std::runtime_error("the office could not start a new workbook");
            return std::unique_ptr<office::Document>(std::make_unique<UnoDocument>(component));
        });
    }

    // Counts every component the desktop holds, of any kind, not only workbooks.
    int documentCount() override {
        return guarded([&] {
            int count = 0;
            Reference<container::XEnumeration> e = desktop_->getComponents()->createEnumeration();
            while (e->hasMoreElements()) {
                e->nextElement();
                ++count;
            }
            return count;
        });
    }

    bool terminate() override {
        try {
            // The desktop answers false when something it asks vetoes the shutdown.
            return desktop_->terminate();
        } catch (const lang::DisposedException&) {
            // The bridge breaks as the office exits, so these errors count as a completed
            // shutdown.
            return true; // the office went down while answering
        } catch (const uno::RuntimeException&) {
            return true;
        }
    }

private:
    // Every load is hidden and gets a new frame. MacroExecutionMode 0 never runs the document's
    // macros, and UpdateDocMode 0 does not update its links.
    Reference<lang::XComponent> load(const OUString& url) {
        Sequence<beans::PropertyValue> args =
            seq({prop("Hidden", Any(true)), prop("MacroExecutionMode", Any(sal_Int16(0))),
                 prop("UpdateDocMode", Any(sal_Int16(0)))});
        Reference<frame::XComponentLoader> loader(desktop_, UNO_QUERY_THROW);
        return loader->loadComponentFromURL(url, "_blank", 0, args);
    }

    Reference<frame::XDesktop2> desktop_;
};

} // namespace

// Exported with C linkage, so the program can find the plugin by this name. It returns a
// connection the caller owns, or nullptr with error set to the office's message.
extern "C" SAL_DLLPUBLIC_EXPORT office::Connection* dosarixOfficeConnect(const QString& pipeName,
                                                                         QString& error) {
    try {
        Reference<uno::XComponentContext> local = localContext();
        Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
        // The office must already accept connections on the named pipe. Before that, the resolver
        // throws NoConnectException.
        Reference<uno::XComponentContext> remote(
            resolver->resolve("uno:pipe,name=" + toOU(pipeName) +
                              ";urp;StarOffice.ComponentContext"),
            UNO_QUERY_THROW);
        Reference<frame::XDesktop2> desktop = frame::Desktop::create(remote);
        return new UnoConnection(desktop);
    } catch (const connection::NoConnectException& e) {
        error = toQ(e.Message);
    } catch (const uno::Exception& e) {
        error = toQ(e.Message);
    } catch (const std::exception& e) {
        // Covers the bootstrap failure that localContext reports as a std::runtime_error.
        error = QString::fromUtf8(e.what());
    }
    return nullptr;
}
