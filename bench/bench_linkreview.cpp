// The review of the catalogue's ingredient links: what the first start with the allergy
// dictionary counts for its notice, and what the review window (F7 in the drug list) lists,
// over catalogues of 500, 50,000 and 500,000 drugs without links of their own. One drug in
// ten bears an ingredient's or a brand's name (AMOXICILLIN 500MG CAP, PANADOL 500MG TAB). Up to
// 50,000 drugs it also opens the review window (shown offscreen) and times F4 on its first row.
//
// Usage: bench_linkreview [LARGEST]   (default 500000)
#include "benchutil.h"
#include "drugs/linkreview.h"
#include "medication/dictionary.h"
#include "storage/storage.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::max(500, atoi(argv[1])) : 500000;
    const char* const named[] = {"AMOXICILLIN 500MG CAP", "PANADOL 500MG TAB",   "ASPIRIN 80MG TAB",
                                 "AUGMENTIN 375MG TAB",   "METFORMIN 500MG TAB", "必理痛 500毫克"};
    std::printf("%10s %14s %12s %12s\n", "drugs", "to review", "ms", "us a drug");
    for (int drugs : {500, 50000, 500000}) {
        if (drugs > largest)
            break;
        QTemporaryDir dir;
        const auto db = openBenchData(dir.path(), [&] {
            updateStoredDictionary();
            for (int i = 0; i < drugs; ++i) {
                const QByteArray name =
                    i % 10 == 0 ? QByteArray(named[(i / 10) % 6]) + ' ' + QByteArray::number(i)
                                : benchDrugName(i);
                insert(benchCatalogueDrug(i, name));
            }
        });
        const AllergyDictionary dictionary = AllergyDictionary::stored();
        std::size_t rows = 0;
        const double us =
            medianMicros(drugs > 50000 ? 1 : 5, [&] { rows = linksToReview(dictionary).size(); });
        std::printf("%10d %14zu %12.1f %12.2f\n", drugs, rows, us / 1000, us / drugs);
        if (drugs <= 50000) {
            const double openUs = medianMicros(3, [&] {
                TLinkReviewForm review(nullptr);
                review.show();
                QApplication::processEvents();
            });
            TLinkReviewForm review(nullptr);
            review.show();
            QApplication::processEvents();
            const double f4Us = medianMicros(3, [&] {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
                QApplication::sendEvent(&review, &press);
                QApplication::processEvents();
            });
            std::printf("%10s review window open %.1f ms, F4 on a row %.1f ms\n", "", openUs / 1000,
                        f4Us / 1000);
        }
    }
    return 0;
}
