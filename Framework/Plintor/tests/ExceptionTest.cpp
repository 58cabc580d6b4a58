/*
 * Checks that exceptions carry their type, translated message and, for FileException, the file. It
 * also checks that what() returns the same text when the exception is caught as Exception or as
 * std::exception, and that each kind can be recovered with dynamic_cast.
 */
#include <gtest/gtest.h>

#include "Plintor/Exception.h"

using namespace Kavro;

TEST(ExceptionTest, CarriesMessageTypeAndFile) {
    const File file("/data/model.gltf");
    try {
        throw FileException(file, ExceptionType::e_file_error,
                            TR("Could not parse glTF file [file]: [error]")
                                .replace("[file]", file.path())
                                .replace("[error]", "bad"));
    } catch (const Exception& e) {
        EXPECT_EQ(e.type(), ExceptionType::e_file_error);
        // Pins the underlying integer of e_file_error, so any renumbering of ExceptionType fails
        // here even when the enumerator comparison above still passes.
        EXPECT_EQ(static_cast<int>(e.type()), 5);
        EXPECT_EQ(e.message().text(), "Could not parse glTF file /data/model.gltf: bad");
        EXPECT_STREQ(e.what(), "Could not parse glTF file /data/model.gltf: bad");
        const auto* file_error = dynamic_cast<const FileException*>(&e);
        ASSERT_NE(file_error, nullptr);
        EXPECT_EQ(file_error->file(), file);
    }
    // Without a message of its own the file names itself.
    const FileException plain(file, ExceptionType::e_file_error);
    EXPECT_TRUE(plain.message().text().hasSubString("/data/model.gltf"));
}

TEST(ExceptionTest, CancelAndStandardCatch) {
    try {
        throw CancelException(TR("Import Request Canceled"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Import Request Canceled");
        const auto* cancel = dynamic_cast<const CancelException*>(&e);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->type(), ExceptionType::e_cancelled);
    }
    // A copy keeps its own text.
    Exception original(TR("first"));
    // The copy is taken first and the original is then assigned new text. The copy must still read
    // first, so the copy and the original must not share the storage that the assignment
    // overwrites.
    Exception copy = original;
    original = Exception(TR("second"));
    EXPECT_STREQ(copy.what(), "first");
}
