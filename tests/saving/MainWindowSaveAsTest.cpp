// Save As in the main window over the formats the modules write (STL, SCAD, glTF): the real
// file dialog, driven as a user does, and each saved file told by its own bytes.
#include <gtest/gtest.h>

#include <assimp/scene.h>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Filegate/IOFactory.h"
#include "GltfPort/GLTFFactory.h"
#include "Kavro/LogPanel.h"
#include "Kavro/MainWindow.h"
#include "MainWindowFixture.h"
#include "ScadEngine/OpenSCADFactory.h"
#include "SceneFixtures.h"
#include "TestSupport/EventPump.h"
#include "TestSupport/SaveAsDialog.h"
#include "TestSupport/TestEnvironment.h"

namespace Kavro {
namespace {

namespace fs = std::filesystem;

using Test::PumpUntil;
using Test::ReplaceQuestions;
using Test::TakeErrorBoxes;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes `code` to `file` and opens it in the window; true once it is open and its jobs are done.
bool OpenScad(MainWindow& window, const fs::path& file, const std::string& code) {
    std::ofstream(file) << code;
    bool opened = false;
    window.openFiles({QString::fromStdString(file.string())},
                     [&](u32, Buffer<UUID>) { opened = true; });
    PumpUntil([&] { return opened && window.pendingJobs() == 0; });
    return opened;
}

// What a saved file holds, told by its own bytes: "binary stl" (80-byte header, count, 50 bytes
// a triangle), "ascii stl", "glb" (the container's header and a JSON chunk of glTF 2.0),
// "gltf" (glTF 2.0 JSON), "scad:" followed by the text, "" when missing, else "other".
std::string KindOf(const fs::path& path) {
    if (!fs::exists(path)) {
        return "";
    }
    const std::string bytes = ReadBytes(path);
    auto u32_at = [&](size_t at) {
        u32 value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    auto glTF2 = [](const QByteArray& json) {
        const QJsonObject root = QJsonDocument::fromJson(json).object();
        return root.value("asset").toObject().value("version").toString() == "2.0" &&
               !root.value("meshes").toArray().isEmpty();
    };
    if (bytes.size() >= 20 && bytes.compare(0, 4, "glTF") == 0 && u32_at(4) == 2 &&
        u32_at(8) == bytes.size() && u32_at(16) == 0x4E4F534Au) {
        return glTF2(QByteArray(bytes.data() + 20, int(u32_at(12)))) ? "glb" : "other";
    }
    if (bytes.compare(0, 6, "solid ") == 0) {
        return "ascii stl";
    }
    if (bytes.size() >= 84 && bytes.size() == 84 + u64(u32_at(80)) * 50) {
        return "binary stl";
    }
    if (glTF2(QByteArray::fromStdString(bytes))) {
        return "gltf";
    }
    if (path.extension() == ".scad" || path.extension() == ".SCAD") {
        return "scad:" + bytes;
    }
    return "other";
}

// Each file of a folder by name, with its bytes.
std::map<std::string, std::string> FolderBytes(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files[entry.path().filename().string()] = ReadBytes(entry.path());
    }
    return files;
}

// Save As as a user goes: the ribbon's button, the file type chosen in the type box with the
// arrow keys, the name typed, Return, and Yes (or as `questions` says) when asked to replace a
// file. Whether the log says it was saved.
bool SaveAsThroughTheDialog(MainWindow& window, const fs::path& path, const QString& type,
                            ReplaceQuestions* questions = nullptr) {
    const std::optional<QStringList> lines = Test::SaveAsThroughFileDialog(
        window, path,
        [&](QComboBox& types) {
            // Chosen with the arrow keys, as a keyboard user goes through the list.
            QTest::keyClick(&types, Qt::Key_Home);
            for (int i = 0; i < types.count() && !types.currentText().startsWith(type + " (*");
                 ++i) {
                QTest::keyClick(&types, Qt::Key_Down);
            }
            if (!types.currentText().startsWith(type + " (*")) {
                ADD_FAILURE() << "no file type " << type.toStdString();
            }
        },
        questions);
    return lines && std::any_of(lines->begin(), lines->end(),
                                [](const QString& l) { return l.contains(" Saved "); });
}

using MainWindowSaveAsTest = Test::MainWindowFixture;

// The typed extension decides what Save As writes; the chosen type stands where it names that
// extension (the ASCII STL entry for ".stl") or the name has none; an extension nothing writes
// is refused, naming it, and nothing is written.
TEST_F(MainWindowSaveAsTest, SaveAsWritesTheTypeOfTheTypedExtension) {
    IOFactory::EnableFactory(GLTFFactory::DefaultFactory());
    Fixture::AddBox(models.lookup(), "mesh");
    const fs::path dir = Kavro::Test::MakeTempDir("typed");
    struct Case {
        const char* type;
        const char* typed;
        const char* saved;  // the file written
        std::string kind;
    };
    const Case cases[] = {
        {"STL File (ASCII)", "ascii.stl", "ascii.stl", "ascii stl"},
        {"glTF 2.0 (Binary)", "binary.stl", "binary.stl", "binary stl"},
        {"STL File", "upper.GLB", "upper.GLB", "glb"},
        {"STL File", "json.gltf", "json.gltf", "gltf"},
        {"glTF 2.0 (Binary)", "noext", "noext.glb", "glb"},
        {"STL File (ASCII)", "part.v2.stl", "part.v2.stl", "ascii stl"},
        {"STL File", "part.v2", "part.v2", ""},
        {"glTF 2.0 (JSON)", "model.xyz", "model.xyz", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const bool saved = SaveAsThroughTheDialog(*window, dir / c.typed, c.type);
        EXPECT_EQ(saved, !c.kind.empty());
        EXPECT_EQ(KindOf(dir / c.saved), c.kind);
        const QStringList boxes = TakeErrorBoxes(*window);
        if (c.kind.empty()) {
            const QString extension =
                QString::fromStdString(fs::path(c.typed).extension().string());
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].contains("\"" + extension +
                                          "\" is not an extension this program writes; it writes "))
                << boxes[0].toStdString();
            for (const char* listed : {".stl", ".scad", ".gltf", ".glb"}) {
                EXPECT_TRUE(boxes[0].contains(listed)) << listed;
            }
        } else {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        }
    }
    EXPECT_EQ(Kavro::Test::FileNames(dir),
              (std::vector<std::string>{"ascii.stl", "binary.stl", "json.bin", "json.gltf",
                                        "noext.glb", "part.v2.stl", "upper.GLB"}));
    IOFactory::DisableFactory(GLTFFactory::DefaultFactory());
}

// Open a .scad, Save As over it with the STL type still chosen: the source stays SCAD code, in
// any case of its extension and with more dots in the name.
TEST_F(MainWindowSaveAsTest, SaveAsKeepsScadSourceUnderItsExtension) {
    ASSERT_TRUE(OpenSCADFactory::DefaultFactory().isFactoryEnabled());
    const fs::path dir = Kavro::Test::MakeTempDir("typedscad");
    const std::string code = "cube(10); // Block\n";
    ASSERT_TRUE(OpenScad(*window, dir / "model.scad", code));
    TakeErrorBoxes(*window);
    for (const char* typed : {"model.scad", "UPPER.SCAD", "part.v2.scad"}) {
        SCOPED_TRACE(typed);
        EXPECT_TRUE(SaveAsThroughTheDialog(*window, dir / typed, "STL File"))
            << window->logPanel()->toPlainText().toStdString();
        EXPECT_EQ(KindOf(dir / typed), "scad:" + code);
        EXPECT_TRUE(TakeErrorBoxes(*window).isEmpty());
    }
}

// Save As asks before it replaces a file, about the file it writes: a name typed without an
// extension has the chosen type's before the question, also where the dialog adds none (".keep").
// No keeps the user's file byte for byte and writes nothing; Yes writes it, and the same Save As
// again asks again; each time once.
TEST_F(MainWindowSaveAsTest, SaveAsAsksBeforeReplacingTheFileItWrites) {
    IOFactory::EnableFactory(GLTFFactory::DefaultFactory());
    const fs::path dir = Kavro::Test::MakeTempDir("replace");
    // One SCAD model, so that every type can be written.
    const std::string code = "cube(10); // the model\n";
    ASSERT_TRUE(OpenScad(*window, dir / "model.scad", code));
    ASSERT_TRUE(TakeErrorBoxes(*window).isEmpty());
    struct Case {
        const char* type;
        const char* typed;
        const char* written;
        std::string kind;
    };
    const Case cases[] = {
        {"STL File", "keep", "keep.stl", "binary stl"},
        {"STL File (ASCII)", "keep", "keep.stl", "ascii stl"},
        {"glTF 2.0 (JSON)", "keep", "keep.gltf", "gltf"},
        {"glTF 2.0 (Binary)", "keep", "keep.glb", "glb"},
        {"OpenSCAD File", "keep", "keep.scad", "scad:" + code},
        {"glTF 2.0 (Binary)", "typed.glb", "typed.glb", "glb"},
        {"STL File (ASCII)", ".keep", ".keep.stl", "ascii stl"},
    };
    const std::string own = "the user's own file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.typed);
        std::ofstream(dir / c.written, std::ios::binary) << own;
        const auto asked_once = [&](const ReplaceQuestions& questions) {
            ASSERT_EQ(questions.asked.size(), 1) << questions.asked.join('\n').toStdString();
            EXPECT_TRUE(questions.asked[0].contains(QString(c.written) + " already exists"))
                << questions.asked[0].toStdString();
        };

        const auto before = FolderBytes(dir);
        ReplaceQuestions no;
        no.replace = false;
        EXPECT_FALSE(SaveAsThroughTheDialog(*window, dir / c.typed, c.type, &no));
        asked_once(no);
        EXPECT_EQ(ReadBytes(dir / c.written), own);
        EXPECT_TRUE(FolderBytes(dir) == before) << "a file was written";
        EXPECT_TRUE(TakeErrorBoxes(*window).isEmpty());

        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(time);
            ReplaceQuestions yes;
            EXPECT_TRUE(SaveAsThroughTheDialog(*window, dir / c.typed, c.type, &yes))
                << window->logPanel()->toPlainText().toStdString();
            asked_once(yes);
            EXPECT_EQ(KindOf(dir / c.written), c.kind);
            EXPECT_TRUE(TakeErrorBoxes(*window).isEmpty());
        }
    }
    IOFactory::DisableFactory(GLTFFactory::DefaultFactory());
}

// Save As b.gltf beside a b.bin of the user's: b.bin keeps its bytes and the buffer goes to a
// free name; a second Save As over b.gltf (Yes to replace it) writes that same buffer again and
// leaves no other. Each time assimp reads the box back through the file's own buffer URI.
TEST_F(MainWindowSaveAsTest, SaveAsGltfKeepsTheUsersBinBesideIt) {
    IOFactory::EnableFactory(GLTFFactory::DefaultFactory());
    Fixture::AddBox(models.lookup(), "mesh");
    const fs::path dir = Kavro::Test::MakeTempDir("gltfbuffer");
    std::ofstream(dir / "b.bin", std::ios::binary) << "user data";
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        EXPECT_TRUE(SaveAsThroughTheDialog(*window, dir / "b.gltf", "glTF 2.0 (JSON)"));
        EXPECT_TRUE(TakeErrorBoxes(*window).isEmpty());
        EXPECT_EQ(ReadBytes(dir / "b.bin"), "user data");
        EXPECT_EQ(Kavro::Test::FileNames(dir),
                  (std::vector<std::string>{"b.bin", "b.gltf", "b_1.bin"}));
        const QJsonObject json =
            QJsonDocument::fromJson(QByteArray::fromStdString(ReadBytes(dir / "b.gltf"))).object();
        EXPECT_EQ(json["buffers"].toArray()[0].toObject()["uri"].toString(), "b_1.bin");
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile((dir / "b.gltf").string(), 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh* mesh = scene->mMeshes[0];
        EXPECT_EQ(mesh->mNumFaces, 12u);
        aiVector3D low(1e9f), high(-1e9f);
        for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
            for (unsigned k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], mesh->mVertices[i][k]);
                high[k] = std::max(high[k], mesh->mVertices[i][k]);
            }
        }
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(high[k] - low[k], 0.02f, 1e-6f) << "axis " << k;
        }
    }
    IOFactory::DisableFactory(GLTFFactory::DefaultFactory());
}

// Save As b.gltf, a link to a .gltf in another folder beside a b.bin of the user's, writes as
// --export does: the buffer beside the link's target under its own name, nothing beside the
// link, and saving again reuses that buffer. assimp reads the box back through the target.
TEST_F(MainWindowSaveAsTest, SaveAsGltfThroughALinkWritesBesideItsTarget) {
    IOFactory::EnableFactory(GLTFFactory::DefaultFactory());
    Fixture::AddBox(models.lookup(), "mesh");
    const fs::path dir = Kavro::Test::MakeTempDir("gltflink");
    fs::create_directory(dir / "links");
    fs::create_directory(dir / "other");
    std::ofstream(dir / "other" / "b.bin", std::ios::binary) << "mine";
    std::ofstream(dir / "other" / "real.gltf") << R"({"asset":{"version":"2.0"}})";
    fs::create_symlink("../other/real.gltf", dir / "links" / "b.gltf");
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        EXPECT_TRUE(SaveAsThroughTheDialog(*window, dir / "links" / "b.gltf", "glTF 2.0 (JSON)"))
            << window->logPanel()->toPlainText().toStdString();
        EXPECT_TRUE(TakeErrorBoxes(*window).isEmpty());
        EXPECT_TRUE(fs::is_symlink(dir / "links" / "b.gltf"));
        EXPECT_EQ(Kavro::Test::FileNames(dir / "links"), std::vector<std::string>{"b.gltf"});
        EXPECT_EQ(Kavro::Test::FileNames(dir / "other"),
                  (std::vector<std::string>{"b.bin", "real.bin", "real.gltf"}));
        EXPECT_EQ(ReadBytes(dir / "other" / "b.bin"), "mine");
        Assimp::Importer importer;
        const aiScene* scene = importer.ReadFile((dir / "other" / "real.gltf").string(), 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        EXPECT_EQ(scene->mMeshes[0]->mNumFaces, 12u);
    }
    IOFactory::DisableFactory(GLTFFactory::DefaultFactory());
}

}  // namespace
}  // namespace Kavro
