#include <gtest/gtest.h>

#include "CatalogTestSupport.h"
#include "TestSupport/OtherUser.h"

using namespace Kavro;
using namespace Kavro::Test;

namespace {

class UserProfileStoreTest : public CatalogFixture {
protected:
    fs::path Prints() const { return root / "settings/print_profiles"; }
    fs::path Printers() const { return root / "settings/printer_profiles"; }
};

}  // namespace

TEST_F(UserProfileStoreTest, PrintProfilesRoundTrip) {
    EXPECT_TRUE(PrintProfileCatalog::Prints().empty());  // no folder yet
    PrintProfile fine("Fine");
    fine.layer_height = 0.0001;
    fine.wall_line_count = 5;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(fine));
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 1u);
    EXPECT_EQ(PrintProfileCatalog::Prints()[0].title, "Fine");

    PrintProfile loaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrint("Fine", loaded));
    EXPECT_EQ(loaded.layer_height, 0.0001);
    EXPECT_EQ(loaded.wall_line_count, 5u);
    EXPECT_FALSE(PrintProfileCatalog::LoadPrint("Missing", loaded));

    ASSERT_TRUE(PrintProfileCatalog::DeletePrint("Fine"));
    EXPECT_TRUE(PrintProfileCatalog::Prints().empty());
    EXPECT_FALSE(PrintProfileCatalog::DeletePrint("Fine"));
    EXPECT_EQ(log->count(LogLevel::Error, "Fine.ini"), 1);

    PrintProfile untitled;
    EXPECT_FALSE(PrintProfileCatalog::SavePrint(untitled));
    EXPECT_EQ(log->count(LogLevel::Error, "no title"), 1);
}

TEST_F(UserProfileStoreTest, TitlesSharingAFileDoNotOverwriteEachOther) {
    PrintProfile first("a b");
    first.layer_height = 0.0001;
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(first));
    for (const char* other : {"a/b", "a_b"}) {
        PrintProfile second(other);
        second.layer_height = 0.0003;
        EXPECT_FALSE(PrintProfileCatalog::SavePrint(second)) << other;
        PrintProfile loaded;
        EXPECT_FALSE(PrintProfileCatalog::LoadPrint(other, loaded)) << other;
        EXPECT_FALSE(PrintProfileCatalog::DeletePrint(other)) << other;
    }
    EXPECT_EQ(log->count(LogLevel::Error, "holds another profile"), 4);
    PrintProfile loaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrint("a b", loaded));
    EXPECT_EQ(loaded.layer_height, 0.0001);

    // An untitled file is listed under its file name and belongs to any title.
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 1u);
    WriteText(Prints() / "untitled.ini", "layer_height=0.25\n");
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 1u);  // the list is read once
    PrintProfile changed("a b");
    ASSERT_TRUE(PrintProfileCatalog::SavePrint(changed));
    ASSERT_EQ(PrintProfileCatalog::Prints().size(), 2u);
    EXPECT_EQ(PrintProfileCatalog::Prints()[1].title, "untitled");
    EXPECT_TRUE(PrintProfileCatalog::LoadPrint("untitled", loaded));
}

TEST_F(UserProfileStoreTest, PrinterProfilesRoundTrip) {
    PrinterProfile mine("My Printer");
    mine.machine_width = 0.3;
    ASSERT_TRUE(PrintProfileCatalog::SavePrinter(mine));
    PrinterProfile loaded;
    ASSERT_TRUE(PrintProfileCatalog::LoadPrinter(StringView("My Printer"), loaded));
    EXPECT_EQ(loaded.machine_width, 0.3);
    PrinterProfile untitled;
    EXPECT_FALSE(PrintProfileCatalog::SavePrinter(untitled));
    EXPECT_TRUE(PrintProfileCatalog::DeletePrinter("My Printer"));
    EXPECT_FALSE(PrintProfileCatalog::LoadPrinter(StringView("My Printer"), loaded));

    // An unreadable file is skipped with a warning, as a user without root's rights finds it.
    WriteText(Printers() / "broken.ini", "title=Broken\n");
    fs::permissions(Printers() / "broken.ini", fs::perms::none);
    OpenToOtherUser(Printers());
    {
        AsOtherUser other;
        EXPECT_TRUE(PrintProfileCatalog::Printers().empty());
    }
    EXPECT_EQ(log->count(LogLevel::Warning, "broken.ini"), 1);
}
