/*
 * Exercises File path arithmetic, directory listing, reading, and the replacing write paths
 * (writeData, streamed open and close, copyTo, FileReplacement), plus the folders FileResource
 * picks from the environment. The helpers read and write raw bytes with standard streams, so test
 * setup and checks never depend on the File code under test. TempLeftovers counts names containing
 * ".tmp-" to catch temporaries that a failed or abandoned write left behind. FileSizeLimit lowers
 * the process's file size limit for one scope to force write failures even under root. Each test
 * works in its own temporary folder from TestSupport.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>

#include "Plintor/Exception.h"
#include "Plintor/File.h"
#include "Plintor/FileReplacement.h"
#include "Plintor/FileResource.h"
#include "TestSupport/OtherUser.h"
#include "TestSupport/TestEnvironment.h"

using namespace Kavro;

namespace {

// Adds a trailing slash, which File uses to mark a folder; getParentDirectory, for example,
// returns "/a/b/" with the slash kept.
String Folder(const std::filesystem::path& path) {
    return String(path.string() + "/");
}

// Truncates any existing file, and creates none if its folder is missing.
void WriteRaw(const File& file, const std::string& text) {
    std::ofstream out(file.path().c_str(), std::ios::binary);
    out << text;
}

// A missing or unreadable file gives an empty string, because the failed stream makes the iterator
// range empty.
std::string ReadRaw(const File& file) {
    std::ifstream in(file.path().c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Files left beside a target by an interrupted atomic write.
int TempLeftovers(const File& folder) {
    int count = 0;
    // Looks at direct children only; a temporary inside a nested folder is not counted.
    for (const File& child : folder.getChildren()) {
        if (child.path().hasSubString(".tmp-")) {
            ++count;
        }
    }
    return count;
}

// Limits the size of files this process may write, for provoking a failed write even when
// the tests run as root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of terminating the
        // test process.
        m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        // Only the soft limit is lowered and the hard limit is kept, so the destructor may raise
        // the soft limit back to its old value.
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_old_handler);
    }

private:
    // The limit in force before construction. Scope the object tightly around the write that must
    // fail, because every file write by the process is limited meanwhile.
    rlimit m_old{};
    void (*m_old_handler)(int) = nullptr;
};

}  // namespace

TEST(FileTest, PathParts) {
    struct Case {
        const char* path;
        // Holds the OR of PathPart flags, for example e_root | e_directory, which yields "/a/b/".
        u8 parts;
        const char* expected;
    };
    // Only the last dot starts an extension: archive.tar.gz gives name archive.tar and extension
    // .gz. A trailing slash makes the whole last segment, dots included, the name of a folder with
    // no extension. A leading dot alone, as in .hidden, is part of the name.
    const Case cases[] = {
        {"/a/b/name.ext", PathPart::e_full, "/a/b/name.ext"},
        {"/a/b/name.ext", PathPart::e_name, "name"},
        {"/a/b/name.ext", PathPart::e_extension, ".ext"},
        {"/a/b/name.ext", PathPart::e_name_and_extension, "name.ext"},
        {"/a/b/name.ext", PathPart::e_root | PathPart::e_directory, "/a/b/"},
        {"/a/b/archive.tar.gz", PathPart::e_name, "archive.tar"},
        {"/a/b/archive.tar.gz", PathPart::e_extension, ".gz"},
        {"/a/vendor/", PathPart::e_name, "vendor"},
        {"/a/vendor.v2/", PathPart::e_name, "vendor.v2"},
        {"/a/vendor/", PathPart::e_extension, ""},
        {"/a/.hidden", PathPart::e_name, ".hidden"},
        {"/a/.hidden", PathPart::e_extension, ""},
        {"relative/x.ini", PathPart::e_root, ""},
        {"relative/x.ini", PathPart::e_directory, "relative/"},
        {"x.ini", PathPart::e_name_and_extension, "x.ini"},
        {"", PathPart::e_full, ""},
        {"", PathPart::e_name, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(File(c.path).getPath(c.parts), String(c.expected))
            << c.path << " parts " << int(c.parts);
    }
}

TEST(FileTest, AppendAndParent) {
    File root("/base/");
    EXPECT_EQ(File(root).appendPath("orca_profiles/").path(), "/base/orca_profiles/");
    EXPECT_EQ(File("/base").appendPath("x.ini").path(), "/base/x.ini");
    // appendPath joins with exactly one slash whether either side has one or not, and an empty
    // File gives just the appended text.
    EXPECT_EQ(File("/base/").appendPath("/x.ini").path(), "/base/x.ini");
    EXPECT_EQ(File().appendPath("x.ini").path(), "x.ini");
    EXPECT_EQ(File("/base/").append("v/machine/a.json").path(), "/base/v/machine/a.json");
    // append concatenates text without adding a separator, so "/base" plus ".bak" becomes
    // "/base.bak".
    EXPECT_EQ(File("/base").append(".bak").path(), "/base.bak");

    EXPECT_EQ(File("/a/b/c.txt").getParentDirectory().path(), "/a/b/");
    EXPECT_EQ(File("/a/b/").getParentDirectory().path(), "/a/");
    // The parent keeps its trailing slash; a bare relative name and the root itself have no parent
    // and give an empty File.
    EXPECT_EQ(File("/a").getParentDirectory().path(), "/");
    EXPECT_TRUE(File("c.txt").getParentDirectory().empty());
    EXPECT_TRUE(File("/").getParentDirectory().empty());

    EXPECT_TRUE(File("/x").hasDriveOrRoot());
    EXPECT_FALSE(File("x/y").hasDriveOrRoot());

    // Copies are separate values.
    File a("/one/");
    File b = a;
    // b changes in place; a must still read "/one/".
    b.appendPath("two");
    EXPECT_EQ(a.path(), "/one/");
}

TEST(FileTest, EmptyFileDoesNotExist) {
    File empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.exists());
    EXPECT_FALSE(empty.isDirectory());
    EXPECT_TRUE(empty.getChildren().empty());
    // Reading an empty File throws, while writing to it only returns false.
    EXPECT_THROW(empty.getData(), FileException);
    EXPECT_FALSE(empty.writeData("x"));
}

TEST(FileTest, ChildrenSortedAndMatching) {
    const File dir(Folder(Kavro::Test::MakeTempDir("children")));
    // z.INI is not matched by *.ini below, so patterns are case sensitive.
    for (const char* name : {"b.ini", "a.ini", "c.json", "z.INI", "notes.txt"}) {
        WriteRaw(File(dir).appendPath(name), "x");
    }
    File(dir).appendPath("sub/").createDirectory();
    WriteRaw(File(dir).appendPath("sub/deep.ini"), "x");

    // Six entries: five files and sub/, but not sub/deep.ini, because getChildren lists one level
    // only.
    const Buffer<File> all = dir.getChildren();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].getPath(PathPart::e_name_and_extension), "a.ini");
    EXPECT_EQ(all[5].getPath(PathPart::e_name_and_extension), "z.INI");
    EXPECT_TRUE(all[4].isDirectory());
    EXPECT_TRUE(all[4].path().endsWith("/sub/"));
    // A folder child keeps its trailing slash in the path, yet its name has none.
    EXPECT_EQ(all[4].getPath(PathPart::e_name), "sub");

    // Arguments are the patterns, recursion off, and kFileListAll as the count limit; the result
    // is sorted, so a comes before b.
    const Buffer<File> ini = dir.getChildrenMatching({"*.ini"}, false, kFileListAll);
    ASSERT_EQ(ini.size(), 2u);
    EXPECT_EQ(ini[0].getPath(PathPart::e_name), "a");
    EXPECT_EQ(ini[1].getPath(PathPart::e_name), "b");

    EXPECT_EQ(dir.getChildrenMatching({"*.ini", "*.json"}).size(), 3u);
    // Recursion adds sub/deep.ini: 2 + 1 = 3.
    EXPECT_EQ(dir.getChildrenMatching({"*.ini"}, true).size(), 3u);
    // The third argument caps the number returned: six candidates, two kept.
    EXPECT_EQ(dir.getChildrenMatching({"*"}, false, 2).size(), 2u);
    // A missing folder gives an empty list, not an exception.
    EXPECT_TRUE(File(dir).appendPath("missing/").getChildrenMatching({"*"}).empty());
}

TEST(FileTest, ReadBytesAndLines) {
    const File dir(Folder(Kavro::Test::MakeTempDir("read")));
    const File file = File(dir).appendPath("lines.txt");
    // The length 20 keeps the embedded NUL, which a constructor taking only the literal would stop
    // at. The bytes are "one\r\n" (5) + "two\n" (4) + "\n" (1) + "three\0four" (10) = 20.
    WriteRaw(file, std::string("one\r\ntwo\n\nthree\0four", 20));
    const Buffer<u8> data = file.getData();
    EXPECT_EQ(data.size(), 20u);
    const Buffer<String> lines = file.getLines();
    // CR LF and LF both end a line and are dropped; the empty line counts; the last line has no
    // terminator and keeps its NUL, so its size is 10.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].size(), 10u);
    // An argument of 10 on this 20-byte file throws, so a read is refused rather than cut short.
    EXPECT_THROW(file.getData(10), FileException);
    EXPECT_THROW(File(dir).appendPath("missing").getData(), FileException);
    EXPECT_THROW(dir.getData(), FileException);
    const File fifo = File(dir).appendPath("pipe");
    // Opening a FIFO with no writer for reading would block, so getData must reject anything that
    // is not a regular file before opening it.
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    EXPECT_THROW(fifo.getData(), FileException);  // refused, not a hang
    try {
        // The message must name the missing path.
        File(dir).appendPath("missing").getData();
    } catch (const FileException& e) {
        EXPECT_EQ(e.type(), ExceptionType::e_file_error);
        EXPECT_TRUE(e.message().text().hasSubString("missing"));
    }
}

TEST(FileTest, AtomicWriteCreatesFoldersAndLeavesNoTemporary) {
    const File dir(Folder(Kavro::Test::MakeTempDir("write")));
    // Two folder levels are missing; writeData with its default second argument creates them.
    const File target = File(dir).appendPath("new/deeper/out.txt");
    ASSERT_TRUE(target.writeData("hello"));
    EXPECT_EQ(ReadRaw(target), "hello");
    ASSERT_TRUE(target.writeData("replaced"));
    EXPECT_EQ(ReadRaw(target), "replaced");
    EXPECT_EQ(TempLeftovers(target.getParentDirectory()), 0);
    // false turns off folder creation, so writing into the missing other/ fails.
    EXPECT_FALSE(File(dir).appendPath("other/x.txt").writeData("x", false));
}

TEST(FileTest, FailedWriteKeepsOldFile) {
    const File dir(Folder(Kavro::Test::MakeTempDir("fail")));
    const File target = File(dir).appendPath("keep.txt");
    ASSERT_TRUE(target.writeData("old"));
    {
        // A 16-byte limit makes the 4096-byte write fail; the old content must survive and no
        // temporary may remain.
        FileSizeLimit limit(16);
        EXPECT_FALSE(target.writeData(std::string(4096, 'x')));
    }
    EXPECT_EQ(ReadRaw(target), "old");
    EXPECT_EQ(TempLeftovers(dir), 0);

    // A folder in the way is not replaced.
    const File folder = File(dir).appendPath("folder");
    folder.createDirectory();
    WriteRaw(File(dir).appendPath("folder/inside"), "x");
    // The folder has content and must not be swapped for a file; writeData only reports false.
    EXPECT_FALSE(folder.writeData("x"));
    EXPECT_TRUE(folder.isDirectory());
}

// Every replacing write path: a link stays a link and its target changes; a file keeps its
// mode; a file the writer may not write is refused and kept as it is, with the system's reason;
// a missing folder is refused, not made, in words that name it.
TEST(FileTest, ReplacingWritesFollowLinksAndRespectPermissions) {
    namespace fs = std::filesystem;
    // Adapts one write path to a common shape: return success, and on failure fill reason.
    struct Writer {
        const char* name;
        std::function<bool(const File& target, const std::string& text, String& reason)> write;
    };
    const Writer writers[] = {
        {"writeData", [](const File& target, const std::string& text,
                         String& reason) { return target.writeData(text, false, &reason); }},
        {"stream",
         [](const File& target, const std::string& text, String& reason) {
             File stream = target;
             if (!stream.open(FileMode::e_write, false, &reason)) {
                 return false;
             }
             stream << text;
             return stream.close();
         }},
        {"copyTo",
         [](const File& target, const std::string& text, String& reason) {
             // One shared folder for the whole run, with a static counter giving each call a new
             // file name, so calls from different writers never reuse a source.
             static const fs::path sources = Kavro::Test::MakeSharedTempDir("sources");
             static int count = 0;
             const File source(String((sources / std::to_string(++count)).string()));
             WriteRaw(source, text);
             auto [log, sink] = LogCollector::Create();
             const bool ok = source.copyTo(target, true, log);
             source.deleteFile();
             // copyTo reports failures through the log rather than a reason argument, so the last
             // logged message is taken as the reason.
             if (!ok && !sink->messages().empty()) {
                 reason = sink->messages().back();
             }
             return ok;
         }},
        // As an outside program writes: a file of its own, with a mode of its own, renamed over
        // the one it was given.
        {"FileReplacement",
         [](const File& target, const std::string& text, String& reason) {
             FileReplacement replacement(target);
             // When valid() is false, problem() holds the words that the checks below look for,
             // such as a missing folder or a file that is not plain.
             if (!replacement.valid()) {
                 reason = replacement.problem();
                 return false;
             }
             // The content goes to a separate ".own" file with mode 0644 and is renamed over the
             // replacement's file. commit therefore meets a file it did not create and must still
             // give the target its old mode, keep links, and replace only the target.
             const String own = replacement.file().path() + ".own";
             WriteRaw(File(own), text);
             ::chmod(own.c_str(), 0644);
             if (::rename(own.c_str(), replacement.file().path().c_str()) != 0) {
                 return false;
             }
             return replacement.commit(&reason);
         }},
    };
    for (const Writer& writer : writers) {
        SCOPED_TRACE(writer.name);
        const fs::path dir = Kavro::Test::MakeSharedTempDir("links");
        // A private file stays private.
        const File secret(String((dir / "secret.txt").string()));
        WriteRaw(secret, "old");
        // Mode 0600; after the write the file must still have exactly this mode, not 0644 or the
        // writer's default.
        fs::permissions(secret.path().c_str(), fs::perms::owner_read | fs::perms::owner_write);
        String reason;
        ASSERT_TRUE(writer.write(secret, "new", reason)) << reason.c_str();
        EXPECT_EQ(ReadRaw(secret), "new");
        EXPECT_EQ(fs::status(secret.path().c_str()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        // A missing folder is named, not made.
        EXPECT_FALSE(writer.write(File(String((dir / "nf/sub/x.txt").string())), "x", reason));
        EXPECT_TRUE(
            reason.hasSubString("the folder " + (dir / "nf/sub").string() + " does not exist"))
            << reason.c_str();
        EXPECT_FALSE(fs::exists(dir / "nf"));
        // Only a plain file is replaced: a pipe stays a pipe.
        const fs::path pipe = dir / "pipe.txt";
        // A FIFO named like a text file; a replacing write would swap the pipe for a plain file,
        // so every writer must refuse it.
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
        EXPECT_FALSE(writer.write(File(String(pipe.string())), "x", reason));
        EXPECT_TRUE(reason.hasSubString("it is not a plain file")) << reason.c_str();
        EXPECT_TRUE(fs::is_fifo(pipe));
        const File real(String((dir / "real.txt").string()));
        WriteRaw(real, "old");
        // Link targets are relative to dir. dangling.txt points at fresh.txt, which does not exist
        // yet; writing through it must create fresh.txt and leave the link in place.
        fs::create_symlink("real.txt", dir / "link.txt");
        fs::create_symlink("fresh.txt", dir / "dangling.txt");
        ASSERT_TRUE(writer.write(File(String((dir / "link.txt").string())), "new", reason));
        EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
        EXPECT_EQ(ReadRaw(real), "new");
        ASSERT_TRUE(writer.write(File(String((dir / "dangling.txt").string())), "fresh", reason));
        EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
        EXPECT_EQ(ReadRaw(File(String((dir / "fresh.txt").string()))), "fresh");
        // A new file gets the mode open() would give it under the process's mask.
        const mode_t mask = ::umask(027);
        const bool masked = writer.write(File(String((dir / "masked.txt").string())), "m", reason);
        ::umask(mask);
        ASSERT_TRUE(masked);
        EXPECT_EQ(fs::status(dir / "masked.txt").permissions() & fs::perms::all, fs::perms(0640));
        // A name as long as the file system allows, of characters of two bytes after the first.
        const long longest = ::pathconf(dir.c_str(), _PC_NAME_MAX);
        ASSERT_GT(longest, 64);
        std::string name = "x";
        // Starting from one byte and adding two per step stops at the odd size not above the
        // limit: a limit of 255 gives 1 + 2 × 127 = 255 bytes, and 256 also gives 255.
        while (name.size() + 2 <= std::size_t(longest)) {
            name += "\xC3\xA9";
        }
        const File named(String((dir / name).string()));
        EXPECT_TRUE(writer.write(named, "long", reason)) << reason.c_str();
        EXPECT_EQ(ReadRaw(named), "long");
        // Removed so the next writer starts without it.
        fs::remove(dir / name);

        const File locked(String((dir / "locked.txt").string()));
        WriteRaw(locked, "keep");
        fs::permissions(locked.path().c_str(),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        fs::create_symlink("locked.txt", dir / "locked-link.txt");
        // The file is tried directly and through a link, each time as a user who may only read it.
        // Both must fail with the system's permission text, and the file must keep its content and
        // mode.
        for (const char* name : {"locked.txt", "locked-link.txt"}) {
            // Scoped to one attempt, so the reads that follow run as the original user again.
            Kavro::Test::AsOtherUser other;
            reason.clear();
            EXPECT_FALSE(writer.write(File(String((dir / name).string())), "replaced", reason))
                << name;
            EXPECT_TRUE(reason.hasSubString(std::strerror(EACCES))) << name << reason.c_str();
        }
        EXPECT_EQ(ReadRaw(locked), "keep");
        EXPECT_EQ(fs::status(locked.path().c_str()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // After successes, refusals and the long name, no temporary is left in dir.
        EXPECT_EQ(TempLeftovers(File(Folder(dir))), 0);
    }
    // The reason is the system's.
    const fs::path dir = Kavro::Test::MakeSharedTempDir("reason");
    const File locked(String((dir / "locked.txt").string()));
    WriteRaw(locked, "keep");
    fs::permissions(locked.path().c_str(), fs::perms::owner_read);
    String reason;
    {
        Kavro::Test::AsOtherUser other;
        EXPECT_FALSE(locked.writeData("x", true, &reason));
    }
    EXPECT_EQ(reason, String(std::strerror(EACCES)));
    // The trailing slash names a folder that does not exist; the write fails and some reason is
    // given.
    EXPECT_FALSE(File(Folder(dir)).appendPath("sub/").writeData("x", true, &reason));
    EXPECT_FALSE(reason.empty());
}

TEST(FileTest, StreamWriteCommitsOnClose) {
    const File dir(Folder(Kavro::Test::MakeTempDir("stream")));
    File file = File(dir).appendPath("s.txt");
    WriteRaw(file, "previous");
    // open writes to a temporary; the target is replaced only when close succeeds.
    ASSERT_TRUE(file.open(FileMode::e_write));
    file << "part one, "
         << "part two";
    // Until close the old content stays.
    EXPECT_EQ(ReadRaw(file), "previous");
    EXPECT_TRUE(file.close());
    EXPECT_EQ(ReadRaw(file), "part one, part two");

    // e_append starts from the current content, and the added text likewise appears only after
    // close.
    ASSERT_TRUE(file.open(FileMode::e_append));
    file << "!";
    EXPECT_TRUE(file.close());
    EXPECT_EQ(ReadRaw(file), "part one, part two!");

    ASSERT_TRUE(file.open(FileMode::e_write));
    file << "dropped";
    // discard drops the pending text and any temporary, leaving the target as it was.
    file.discard();
    EXPECT_EQ(ReadRaw(file), "part one, part two!");
    EXPECT_EQ(TempLeftovers(dir), 0);

    {
        // An 8-byte limit: close reports the failed write with false and leaves the old text.
        FileSizeLimit limit(8);
        ASSERT_TRUE(file.open(FileMode::e_write));
        file << std::string(100000, 'y');
        EXPECT_FALSE(file.close());
    }
    EXPECT_EQ(ReadRaw(file), "part one, part two!");
    EXPECT_EQ(TempLeftovers(dir), 0);

    // Without close() nothing is committed.
    {
        // unfinished goes out of scope without close; its destruction must neither commit the
        // half-written text nor leave a temporary.
        File unfinished = file;
        ASSERT_TRUE(unfinished.open(FileMode::e_write));
        unfinished << "half of it";
    }
    EXPECT_EQ(ReadRaw(file), "part one, part two!");
    EXPECT_EQ(TempLeftovers(dir), 0);

    File nowhere = File(dir).appendPath("no/such/folder/x.txt");
    // Without the second argument, open does not create missing folders; true creates all three
    // levels, and close then writes an empty file.
    EXPECT_FALSE(nowhere.open(FileMode::e_write));
    EXPECT_TRUE(nowhere.open(FileMode::e_write, true));
    EXPECT_TRUE(nowhere.close());
    EXPECT_TRUE(nowhere.exists());
}

TEST(FileTest, CopyAndDelete) {
    const File dir(Folder(Kavro::Test::MakeTempDir("copy")));
    const File source = File(dir).appendPath("source.gcode");
    const File dest = File(dir).appendPath("dest.gcode");
    WriteRaw(source, std::string(300000, 'g'));
    auto [log, sink] = LogCollector::Create();

    EXPECT_TRUE(source.copyTo(dest, false, log));
    EXPECT_EQ(ReadRaw(dest), ReadRaw(source));
    WriteRaw(dest, "mine");
    // With overwrite false, an existing destination stays as it is and copyTo returns false.
    EXPECT_FALSE(source.copyTo(dest, false, log));
    EXPECT_EQ(ReadRaw(dest), "mine");
    EXPECT_TRUE(source.copyTo(dest, true, log));
    EXPECT_EQ(ReadRaw(dest).size(), 300000u);
    // A missing source fails, logs to sink, and must not truncate the existing destination.
    EXPECT_FALSE(File(dir).appendPath("missing").copyTo(dest, true, log));
    EXPECT_EQ(ReadRaw(dest).size(), 300000u);
    EXPECT_FALSE(sink->entries().empty());

    // LogPtr() passes no log; deleting still reports its outcome.
    EXPECT_TRUE(dest.deleteFile(LogPtr()));
    EXPECT_FALSE(dest.exists());
    EXPECT_TRUE(dest.deleteFile(LogPtr()));  // already gone
    // A folder with content is not removed.
    EXPECT_FALSE(dir.deleteFile(log));
    EXPECT_TRUE(dir.exists());
}

// The system reads a path only up to a NUL byte: such a path must not act on the file named
// by the text before it.
TEST(FileTest, PathWithNulNamesNoFile) {
    const File dir(Folder(Kavro::Test::MakeTempDir("nul")));
    const File real = File(dir).appendPath("real.txt");
    WriteRaw(real, "keep");
    const File sub = File(dir).appendPath("sub/");
    ASSERT_TRUE(sub.createDirectory());
    // Five bytes, a NUL and ".png"; the explicit length keeps the NUL inside the path.
    const std::string tail("\0.png", 5);
    const File fake(String(real.path()) + StringView(tail.data(), u32(tail.size())));
    const File fake_dir(String(sub.path()) + StringView(tail.data(), u32(tail.size())));
    // Confirms that the NUL reached the path, so every check below is on the full text, which is 5
    // bytes longer.
    ASSERT_EQ(fake.path().size(), real.path().size() + 5);

    EXPECT_FALSE(fake.exists());
    EXPECT_FALSE(fake.isFile());
    EXPECT_FALSE(fake_dir.isDirectory());
    EXPECT_EQ(fake.fileSize(), 0u);
    EXPECT_TRUE(fake_dir.getChildren().empty());
    EXPECT_THROW(fake.getText(), FileException);
    EXPECT_FALSE(fake.writeData("changed"));
    EXPECT_FALSE(File(fake).open(FileMode::e_append));
    EXPECT_FALSE(File(fake).open(FileMode::e_write));
    EXPECT_FALSE(real.copyTo(fake, true));
    EXPECT_FALSE(fake.copyTo(File(dir).appendPath("copy.txt"), true));
    EXPECT_FALSE(fake.renameTo(File(dir).appendPath("moved.txt")));
    EXPECT_FALSE(real.renameTo(fake));
    EXPECT_TRUE(fake.deleteFile(LogPtr()));  // names no file, so none is left
    // Creating "new\0dir/" must fail and must not create "new", which is checked below.
    EXPECT_FALSE(File(String(dir.path()) + StringView("new\0dir/", 8)).createDirectory());

    EXPECT_EQ(ReadRaw(real), "keep");
    EXPECT_TRUE(real.isFile());
    EXPECT_FALSE(File(dir).appendPath("new").exists());
}

TEST(FileTest, ResourceFoldersFollowEnvironment) {
    const File settings = FileResource::PathToUserSettings();
    EXPECT_TRUE(settings.path().endsWith("/"));
    // These expectations rely on KAVRO_USER_SETTINGS, KAVRO_RESOURCES and TMPDIR being set by the
    // test environment.
    EXPECT_TRUE(settings.path().startsWith(std::getenv("KAVRO_USER_SETTINGS")));
    EXPECT_TRUE(FileResource::PathToProgramDynamicResources().path().startsWith(
        std::getenv("KAVRO_RESOURCES")));
    const File temp = FileResource::ProgramTempPath();
    EXPECT_TRUE(temp.path().startsWith(std::getenv("TMPDIR")));
    EXPECT_TRUE(temp.path().endsWith("KavroOrlix/"));
    // ProgramTempPath creates its folder, since it must already exist here.
    EXPECT_TRUE(temp.isDirectory());
}

TEST(FileTest, UserSettingsFallbacks) {
    // Saves one variable on construction and, on destruction, puts back its value or removes it,
    // so later tests see the environment as before.
    struct Restore {
        std::string name;
        std::string value;
        bool had;
        explicit Restore(const char* n) : name(n) {
            const char* v = std::getenv(n);
            had = v != nullptr;
            value = v ? v : "";
        }
        ~Restore() {
            if (had) {
                setenv(name.c_str(), value.c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    };
    Restore a("KAVRO_USER_SETTINGS"), b("XDG_CONFIG_HOME"), c("HOME");
    unsetenv("KAVRO_USER_SETTINGS");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(FileResource::PathToUserSettings().path(), "/cfg/KavroOrlix/");
    // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config, the same result as when it
    // is unset.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(FileResource::PathToUserSettings().path(), "/home/someone/.config/KavroOrlix/");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(FileResource::PathToUserSettings().path(), "/home/someone/.config/KavroOrlix/");
}

TEST(FileTest, RecursiveListingDoesNotFollowFolderLinks) {
    const File dir(Folder(Kavro::Test::MakeTempDir("links")));
    File(dir).appendPath("a/").createDirectory();
    WriteRaw(File(dir).appendPath("a/x.json"), "{}");
    // Both links in a/ point back to dir, forming cycles; a recursive listing that followed them
    // would loop or find x.json again through each link.
    ASSERT_EQ(::symlink(dir.path().c_str(), File(dir).appendPath("a/loop").path().c_str()), 0);
    ASSERT_EQ(::symlink(dir.path().c_str(), File(dir).appendPath("a/loop2").path().c_str()), 0);
    const Buffer<File> found = dir.getChildrenMatching({"*.json"}, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].path().endsWith("a/x.json"));
    // The link itself is listed, as a folder.
    const Buffer<File> children = File(dir).appendPath("a/").getChildren();
    // The two links and x.json; sorted, loop comes first, and isDirectory reports true for it
    // because the link leads to a folder.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_TRUE(children[0].isDirectory());
}

TEST(FileTest, TempFolderIsNotTakenFromALink) {
    const std::string original = std::getenv("TMPDIR");
    const std::filesystem::path base = Kavro::Test::MakeTempDir("shared_tmp");
    const std::filesystem::path elsewhere = Kavro::Test::MakeTempDir("elsewhere");
    // A folder link placed at the name the program would use under a fresh TMPDIR. ProgramTempPath
    // must not take it and uses a name with the user id appended instead.
    std::filesystem::create_directory_symlink(elsewhere, base / "KavroOrlix");
    setenv("TMPDIR", base.c_str(), 1);
    const File temp = FileResource::ProgramTempPath();
    setenv("TMPDIR", original.c_str(), 1);
    EXPECT_FALSE(temp.path().hasSubString("elsewhere"));
    EXPECT_TRUE(temp.path().endsWith("KavroOrlix-" + std::to_string(::getuid()) + "/"));
    EXPECT_TRUE(temp.isDirectory());
}
