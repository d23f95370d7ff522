// The local name proposed for an item read from the device.
#include "tests/transfer/TransferFixture.h"
#include "transfer/FileNames.h"

namespace {
struct CleanCase {
    std::string name;
    std::string cleaned;
};

// Of the spaces in front, the first alone is replaced: "  two.txt" starts with two and becomes "_
// two.txt". Control characters, trailing dots and trailing spaces stay as they are, and multi-byte
// characters pass through whole.
TEST(CleanFileName, ReplacesALeadingSpaceAndTheNineCharactersOnly) {
    const CleanCase cases[] = {
        {" a:b*c.txt", "_a_b_c.txt"},
        {"  two.txt", "_ two.txt"},
        {"a\\b/c:d?e*f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"|lead", "_lead"},
        {"tab\there\x01.", "tab\there\x01."},
        {"dots...", "dots..."},
        {"trailing  ", "trailing  "},
        {"inner space", "inner space"},
        {"Müsik 𝄞:1", "Müsik 𝄞_1"},
        {"", ""},
        {" ", "_"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        transfer::CleanFileName(name);
        EXPECT_EQ(name, c.cleaned) << "for \"" << c.name << "\"";
    }
}

struct ExtensionCase {
    std::string name;
    std::string extension;
    std::string expected;
};

TEST(AppendExtension, KeepsTheExtensionAndShortensTheNameAtACharacterBoundary) {
    // The lengths sit around a 259-byte result: 255 bytes of name plus a four-byte extension. A
    // 256-byte or 259-byte name therefore loses its tail before ".mp3" is added, while 259 bytes
    // with an empty extension stay uncut.
    const std::string n255(255, 'n');
    const std::string n259(259, 'n');
    // 253 ASCII bytes and a 4-byte character: 257 bytes.
    const std::string clef = std::string(253, 'n') + "𝄞";
    // An extension keeps at most four bytes, its dot included, so ".jpeg" ends as ".jpe". ".abé"
    // has five bytes and a cut after four would split the é, which leaves ".ab"; ".aé" has exactly
    // four and fits. In the same way the clef spans bytes 254 to 257, so a cut at 255 drops it
    // whole and the result has 257 bytes.
    const ExtensionCase cases[] = {
        {"song", ".mp3", "song.mp3"},
        {"photo", ".jpeg", "photo.jpe"},
        {n255, ".mp3", n255 + ".mp3"},
        {n255 + "n", ".mp3", n255 + ".mp3"},
        {n259, ".mp3", n255 + ".mp3"},
        {n259, "", n259},
        {clef, ".mp3", std::string(253, 'n') + ".mp3"},
        {"a", ".é", "a.é"},
        {"a", ".abé", "a.ab"},
        {"a", ".aé", "a.aé"},  // the extension too is cut only between characters
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        transfer::AppendExtension(name, c.extension);
        EXPECT_EQ(name, c.expected) << "for " << c.name.size() << " bytes and " << c.extension;
        EXPECT_LE(name.size(), transfer::kSaveNameMax);
    }
}

class SaveNameTest : public TransferFixture {};

struct ProposalCase {
    LONG category;
    SHORT mode;
    std::string name;
    std::string third;
    std::string proposed;
};

TEST_F(SaveNameTest, TheSaveDialogProposesTheCleanedNameWithTheExtensionOfPlaylistsAndAlbums) {
    // The third column is appended for category 6 in modes 2 and 4, and in no other combination
    // listed. The appended part is cleaned as well: "a" with ":b*" gives "a_b_". In the last row
    // the third column holds "Phone memory", which must stay out of the name.
    const ProposalCase cases[] = {
        {6, 2, "song", ".mp3", "song.mp3"}, {6, 4, "photo", ".jpeg", "photo.jpe"},
        {6, 4, "a", ":b*", "a_b_"},         {6, 6, "song", ".mp3", "song"},
        {6, 1, "song", ".mp3", "song"},     {6, 8, "song", ".mp3", "song"},
        {1, 2, "song", ".mp3", "song"},     {18, 2, "song", ".mp3", "song"},
        {65535, 2, "song", ".mp3", "song"}, {1, 2, " a:b*c.txt", "Phone memory", "_a_b_c.txt"},
    };
    CQuillonDlg& d = OpenConnected();
    for (const auto& c : cases) {
        // One dialog serves the whole table, so the rows and their parallel type array are emptied
        // together to keep their indexes in step.
        d.m_listItems.DeleteAllItems();
        d.m_arrItemTypes.clear();
        script().answers.category = c.category;
        d.m_nLibraryMode = c.mode;
        // This row takes index 0, so the marked one is at index 1 and a handler that read the
        // first row would propose the wrong name.
        AddItem("other");
        Mark(AddItem(c.name, c.third));
        // An empty answer cancels the save dialog. The handler gets as far as proposing a name and
        // then stops, which the two counts after the loop confirm for the whole table.
        backend.ExpectFileDialog(std::nullopt);
        ASSERT_TRUE(Click(IDC_COPY_FROM));
        ASSERT_FALSE(backend.FileDialogs().empty());
        EXPECT_EQ(backend.FileDialogs().back().initialFileName, c.proposed)
            << "category " << c.category << ", mode " << c.mode << ", " << c.name;
    }
    EXPECT_EQ(Count("TransferFile"), 0u) << "a cancelled save dialog stops the copy";
    EXPECT_EQ(Count("SetOption"), 0u);
}

TEST_F(SaveNameTest, WithoutAMarkedNamedRowTheTesterIsAskedAndNothingElseHappens) {
    for (int id : {IDC_COPY_FROM, IDC_READ_FILE}) {
        // Two states lead to the same request: no row marked at all, and a marked row whose name
        // is empty.
        for (bool emptyName : {false, true}) {
            CQuillonDlg& d = OpenConnected();
            if (emptyName) Mark(AddItem(""));
            backend.ExpectBox("Please, select the copied file's name.");
            ASSERT_TRUE(Click(id));
            // The log was cleared at the end of OpenConnected, so an entry here could come only
            // from the click.
            EXPECT_TRUE(script().Calls().empty()) << "control " << id;
            EXPECT_TRUE(backend.FileDialogs().empty());
            // The mask drops the button bits of the box type and leaves the icon to compare.
            EXPECT_EQ(backend.Boxes().back().type & MB_ICONMASK, MB_ICONEXCLAMATION);
            EXPECT_FALSE(d.m_btnCancel.IsWindowEnabled());
            dlg.reset();
        }
    }
}

TEST_F(SaveNameTest, ALongNameWithAnExtensionIsShortenedToFit) {
    CQuillonDlg& d = OpenConnected();
    script().answers.category = 6;
    d.m_nLibraryMode = 2;
    // Of the 260 bytes at most 255 may stay. Two é bring the name to 254 and a third would make
    // 256, so the result is 254 bytes plus four of extension, 258 in all.
    const std::string name = std::string(250, 'x') + "ééééé";  // 260 bytes
    Mark(AddItem(name, ".mp3"));
    backend.ExpectFileDialog(std::nullopt);
    ASSERT_TRUE(Click(IDC_COPY_FROM));
    EXPECT_EQ(backend.FileDialogs().back().initialFileName, std::string(250, 'x') + "éé" + ".mp3");
}
}  // namespace

namespace {
TEST_F(SaveNameTest, ACategoryNotDeliveredAppendsNothing) {
    CQuillonDlg& d = OpenConnected();
    // Category 6 with mode 2 would append ".mp3" if it were delivered, so a plain "song" shows
    // that the handler worked from the preset.
    script().answers.category = 6;
    script().untouched.insert("GetCategory");  // the preset 65535 stays
    d.m_nLibraryMode = 2;
    Mark(AddItem("song", ".mp3"));
    backend.ExpectFileDialog(std::nullopt);
    ASSERT_TRUE(Click(IDC_COPY_FROM));
    EXPECT_EQ(backend.FileDialogs().back().initialFileName, "song");
}
}  // namespace
