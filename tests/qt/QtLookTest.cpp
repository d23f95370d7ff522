#include <QBuffer>
#include <QGroupBox>
#include <QHeaderView>
#include <QImageReader>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ui/Resources.h"
#include "platform/ui/qt/DialogStyle.h"
#include "platform/ui/qt/ListTable.h"
#include "platform/ui/qt/PngImage.h"
#include "res/Resource.h"
#include "tests/qt/QtFixture.h"
#include "tests/support/Mapped.h"

namespace {
using QtLookTest = QtFixture;

bool ImagePluginMapped() {
    return Mapped("/imageformats/");
}

QImage QtDecoded(std::span<const unsigned char> png) {
    QByteArray bytes(reinterpret_cast<const char*>(png.data()), static_cast<qsizetype>(png.size()));
    QBuffer buffer(&bytes);
    return QImageReader(&buffer, "png").read().convertToFormat(QImage::Format_ARGB32);
}

TEST(PngImageTest, DecodesEveryIconImageAsQtsOwnReaderDoes) {
    const ui::IconResource* icon = nullptr;
    for (const ui::IconResource& r : QuillonResources().icons)
        if (r.id == IDR_MAINFRAME) icon = &r;
    ASSERT_NE(icon, nullptr);
    ASSERT_FALSE(icon->images.empty());
    for (const ui::IconImage& image : icon->images) {
        const QImage ours = DecodePng(image.png);
        ASSERT_FALSE(ours.isNull()) << image.size;
        EXPECT_EQ(ours.width(), image.size);
        // Pixel for pixel, alpha included: a swapped channel or alpha taken
        // as premultiplied shows here.
        EXPECT_EQ(ours, QtDecoded(image.png)) << image.size;
    }
}

TEST(PngImageTest, BytesThatAreNoPngGiveANullImage) {
    const unsigned char text[] = "not a picture at all";
    const unsigned char header[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    EXPECT_TRUE(DecodePng({}).isNull());
    EXPECT_TRUE(DecodePng(text).isNull());
    EXPECT_TRUE(DecodePng(header).isNull()) << "a signature with the header cut short";
}

// The dialogs' style draws a group box as Fusion does, byte for byte, with
// and without a title, checkable or not.
TEST_F(QtLookTest, AGroupBoxLooksAsFusionDrawsIt) {
    DialogStyle ours;
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    ASSERT_NE(fusion, nullptr);
    struct Case {
        const char* title;
        bool checkable;
    };
    for (const Case& c : {Case{"Apple iPod's mode:", false}, Case{"", false}, Case{"Mode", true}}) {
        QGroupBox box(QString::fromUtf8(c.title));
        box.setCheckable(c.checkable);
        box.resize(220, 90);
        box.setStyle(fusion.get());
        const QImage expected = box.grab().toImage();
        box.setStyle(&ours);
        EXPECT_EQ(box.grab().toImage(), expected) << c.title;
    }
}

// Showing the window loads no image format plugin (each costs a library and
// what it links at start): its icon and its group box's frame are decoded
// without Qt's image reader.
TEST_F(QtLookTest, ShowingTheWindowLoadsNoImagePlugin) {
    if (ImagePluginMapped()) GTEST_SKIP() << "an earlier test in this process loaded one";
    Open();
    ASSERT_FALSE(Window().windowIcon().isNull());
    ASSERT_FALSE(Window().grab().isNull());  // paints every control, the group box too
    EXPECT_FALSE(ImagePluginMapped());
}
// A list's titles are measured in the list's own font, never drawn bold
// here: the header is as tall as Qt's own, and one title is as wide as its
// text.
TEST_F(QtLookTest, AListsHeaderIsAsTallAsQtsOwn) {
    const QStringList titles{"Mobile device's name", "Connection", "Status"};
    QWidget parent;
    ListTable ours(&parent);
    QTableWidget qts(&parent);
    for (QTableWidget* table : {static_cast<QTableWidget*>(&ours), &qts}) {
        table->setColumnCount(static_cast<int>(titles.size()));
        table->setHorizontalHeaderLabels(titles);
    }
    EXPECT_EQ(ours.horizontalHeader()->sizeHint().height(),
              qts.horizontalHeader()->sizeHint().height());
    EXPECT_GE(ours.horizontalHeader()->sectionSizeHint(0),
              ours.fontMetrics().horizontalAdvance(titles[0]));
    EXPECT_TRUE(ours.horizontalHeader()->sectionsClickable()) << "as the table's own header is";
}

// The window with its lists' columns set up loads one face of its font.
TEST_F(QtLookTest, ShowingTheWindowLoadsNoBoldFace) {
    if (Mapped("Bold.ttf")) GTEST_SKIP() << "an earlier test in this process loaded one";
    Open();
    ASSERT_GT(dlg->m_listDevices.GetColumnCount(), 0);
    ASSERT_FALSE(Window().grab().isNull());
    EXPECT_FALSE(Mapped("Bold.ttf"));
}
// The window shows the big icon, decoded once: the same icon set again, big
// or small (as every dialog sets the small one right after the big), leaves
// it as it is, and another big icon replaces it.
TEST_F(QtLookTest, TheWindowsIconIsSetOnceAndFollowsAnotherBigIcon) {
    Open();
    const HICON big = dlg->GetIcon(TRUE);
    ASSERT_NE(big, nullptr);
    ASSERT_GT(big->images.size(), 1u);
    const qint64 shown = Window().windowIcon().cacheKey();
    dlg->SetIcon(big, FALSE);
    dlg->SetIcon(big, TRUE);
    EXPECT_EQ(Window().windowIcon().cacheKey(), shown) << "decoded again";

    const int first = big->images.front().size;
    const ui::IconResource other{big->id, big->images.first(1)};
    dlg->SetIcon(&other, TRUE);
    EXPECT_EQ(Window().windowIcon().availableSizes(), QList<QSize>{QSize(first, first)});
    dlg->SetIcon(big, TRUE);  // the dialog keeps no icon of this test's
    EXPECT_EQ(Window().windowIcon().availableSizes().size(),
              static_cast<qsizetype>(big->images.size()));
}

// Double-clicking a column's divider fits the column to its title as the
// list draws it, in its own font: no wider, as a bold measure would make it.
TEST_F(QtLookTest, DoubleClickingADividerFitsTheColumnToItsTitleInTheListsFont) {
    const QString title = QStringLiteral("Mobile device's name");
    QWidget parent;
    parent.resize(400, 200);
    ListTable list(&parent);
    list.resize(400, 200);
    list.setColumnCount(2);
    list.setHorizontalHeaderLabels({title, QStringLiteral("Status")});
    list.setColumnWidth(0, 40);
    parent.show();
    QHeaderView* header = list.horizontalHeader();
    ASSERT_TRUE(SpinUntil([&] { return header->isVisible() && header->height() > 0; }));

    const QPoint divider(header->sectionViewportPosition(0) + header->sectionSize(0) - 1,
                         header->height() / 2);
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, divider);
    const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    QFont bold = header->font();
    bold.setBold(true);
    const int regularWidth = header->fontMetrics().horizontalAdvance(title) + margins;
    const int boldWidth = QFontMetrics(bold).horizontalAdvance(title) + margins;
    ASSERT_LT(regularWidth, boldWidth) << "the title must tell the two measures apart";
    EXPECT_GE(list.columnWidth(0), regularWidth) << "the title is cut";
    EXPECT_LT(list.columnWidth(0), boldWidth) << "measured bold";
    EXPECT_EQ(list.columnWidth(1), header->defaultSectionSize()) << "its neighbour is left alone";
}
}  // namespace
