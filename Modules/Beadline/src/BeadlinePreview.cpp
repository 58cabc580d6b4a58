/*
 * Maintains a print-preview model made of a root with three children: child 0 holds the print
 * volume visuals, child 1 the toolpath and child 2 the slice inputs. Child 0 carries a unit box
 * geometry scaled to the printer size; its own child 0 is the bed texture quad and its child 1 is
 * the bed model. Print settings and the backend id live as JSON metadata on the root, so
 * engineSettings reads back whatever setEngineSettings last stored. The root's transform maps
 * print space into the scene; zoomTo, offsetToSceneCenter and setEffectiveScale change only that
 * transform. Most mutators finish with updateModel, which stamps the root's modified time.
 */
#include "Beadline/BeadlinePreview.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "Beadline/PrintToolpath.h"
#include "Filegate/ModelFactory.h"
#include "Plintor/JSONNode.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Geometry.h"
#include "Scenia/Material.h"
#include "UnitBoxGeometry.h"

namespace Kavro {
namespace {

// Type names for the bed model and bed texture children. The path key records the loaded bed file,
// so that setBedModel skips reloading the same file.
constexpr StringView kBedModelType = "print_bed_model";
constexpr StringView kBedTextureType = "print_bed_texture";
constexpr StringView kBedPathKey = "print_bed_model_path";
// Returned by the estimate getters when there is no toolpath child, so that callers can tell "not
// sliced" apart from a real zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Function-local statics, so the provider and its mutex exist on first use. The provider is read
// and written only under this mutex.
std::mutex& ProviderMutex() {
    static std::mutex mutex;
    return mutex;
}

BeadlinePreview::DefaultSettingsProvider& Provider() {
    static BeadlinePreview::DefaultSettingsProvider provider;
    return provider;
}

// Marks a part the printing core made (and everything below it).
void FlagPart(Model model) {
    // Recurses through every descendant. IsFramed rejects flagged models, so no preview part ever
    // counts toward the framing bounds.
    model.setFlag(ModelFlag::e_print_preview, true);
    for (const Model& child : model.children()) {
        FlagPart(child);
    }
}

// The lookup's write lock when the model belongs to one (nested when the caller holds it).
WLock LockModel(const Model& model) {
    // A model without a lookup gets a default-constructed lock instead of a write lock.
    DesignObjectLookup* lookup = model.lookup();
    return lookup ? lookup->writeLock() : WLock();
}

bool Positive(double v) {
    // Rejects zero, negatives, NaN and infinities. For example, a printer width of 0 or NaN fails
    // here.
    return std::isfinite(v) && v > 0;
}

void SetTransformIfChanged(Model& model, const Matrix4d& transform) {
    // The transform is written only when it differs.
    if (!(model.getTransform() == transform)) {
        model.setTransform(transform);
    }
}

// A quad over the unit square, just above the bed, with texture coordinates.
void MakeBedTextureQuad(Geometry& geometry) {
    geometry.setGeometryType(GeometryType::e_triangles);
    geometry.setupVertexTable(4, 5, 0, 0, 5, 0, 0, 0);
    const double corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    TableColumnBuffer<double>& uv = geometry.textureCoordinates();
    for (u32 i = 0; i < 4; ++i) {
        // The quad lies in unit-square coordinates and is later scaled by the printer size. Its z
        // of 0.00005 therefore becomes, for a 250 mm tall printer, 0.0125 mm above the floor.
        geometry.setPosition(i, Vector3d(corners[i][0], corners[i][1], 0.00005));
        uv.row(i)[0] = corners[i][0];
        uv.row(i)[1] = corners[i][1];
    }
    // Two triangles, 0-1-2 and 0-2-3, split the square along its diagonal from corner 0 to corner
    // 2.
    const u32 indices[6] = {0, 1, 2, 0, 2, 3};
    geometry.setPrimitives(PrimitiveProperty::e_definition, PrimitiveMode::e_triangles, indices, 6);
    geometry.autoCalculateIndices(PrimitiveProperty::e_render);
    geometry.updateVertexColumns(true, true);
    geometry.updatePrimitiveColumns(true);
    geometry.updateModifiedTime();
}

void SetTextureImage(Material& material, StringView image) {
    for (UVType slot : {UVType::e_diffuse, UVType::e_occlusion}) {
        material.setUVImage(slot, image);
        // The diffuse and occlusion slots both switch together: an empty image puts them in colour
        // mode, and any other text puts them in image mode.
        material.setUVMode(slot, image.empty() ? UVMode::e_color : UVMode::e_image);
    }
    // The diffuse colour is set in both modes, so it is what shows whenever no image is used.
    material.setColor(UVType::e_diffuse, RGBColor{225, 225, 225, 255});
    material.updateModifiedTime();
}

// The preview-model test of framing: the models that a print is made of.
bool IsFramed(const Model& model, const Model& preview) {
    // Invalid or hidden models, the preview itself and anything flagged as a preview part are
    // never framed.
    if (!model.valid() || model == preview || !model.isVisible() ||
        model.hasFlag(ModelFlag::e_print_preview)) {
        return false;
    }
    const String type = model.typeName();
    // Other previews and toolpaths are excluded by type even when they carry no flag.
    return type != BeadlinePreview::TypeName() && type != PrintToolpath::TypeName();
}

// Bounds of the framed models (of the lookup's roots when the list is empty); empty when none
// qualifies or the box is flat or not finite on some axis.
Bounds3d FramedBounds(const Buffer<Model>& models, DesignObjectLookup* lookup,
                      const Model& preview) {
    Bounds3d box;
    // The read lock covers both listing the roots and reading their bounds.
    RLock lock = lookup ? lookup->readLock() : RLock();
    // An empty list with a lookup means all root objects. An empty list without a lookup frames
    // nothing.
    const Buffer<Model> chosen =
        models.empty() && lookup ? lookup->getRootObjects(true) : Buffer<Model>(models);
    for (const Model& model : chosen) {
        if (IsFramed(model, preview)) {
            box.addBounds(model.getGlobalBounds());
        }
    }
    const Vector3d size = box.size();
    for (u32 axis = 0; axis < 3; ++axis) {
        // A flat box also counts as no box. For example, a single plate of zero height gives size
        // z = 0, so zoomTo and offsetToSceneCenter then leave the transform alone.
        if (box.isEmpty() || !Positive(size[axis]) || !std::isfinite(box.min[axis])) {
            return Bounds3d();
        }
    }
    return box;
}

}  // namespace

BeadlinePreview::BeadlinePreview(const Model& model) : m_model(model) {
    if (!m_model.valid()) {
        return;
    }
    // A model that already has the preview type and at least three children is taken as it stands.
    // Any other valid model is retyped and rebuilt by initialize.
    if (m_model.typeName() == TypeName() && m_model.childCount() >= 3) {
        return;
    }
    m_model.setTypeName(TypeName());
    initialize();
}

// Creates only what is missing (children, geometry, materials), so calling it again on a built
// preview keeps what is already there.
void BeadlinePreview::initialize() {
    if (!m_model.valid()) {
        return;
    }
    m_model.setFlag(ModelFlag::e_print_preview, true);
    m_model.setFlag(ModelFlag::e_application_owned, true);
    m_model.setIcon("3d_printer");
    while (m_model.childCount() < 3) {
        m_model.createChild();
    }

    Model volume = m_model.child(0);
    volume.setName(TR("Print Volume Visuals"));
    if (!volume.getGeometry()) {
        // The box is a unit geometry; setEngineSettings scales it to the printer's width, depth
        // and height.
        MakeUnitBoxGeometry(*volume.createChildGeometry());
    }
    while (volume.childCount() < 2) {
        volume.createChild();
    }
    // The bed sits at volume child 1 because volume child 0 is taken by the texture quad.
    Model bed = volume.child(1);
    // The name is set only when the type is first assigned, so a bed that already has this type
    // keeps its name.
    if (bed.typeName() != kBedModelType) {
        bed.setTypeName(kBedModelType);
        bed.setName(TR("Print Bed"));
    }
    if (!bed.getMaterial()) {
        DynamicPointer<Material> material = bed.createChildMaterial(false);
        material->setupAsDefault();
        material->setName(TR("Print Bed Material"));
    }

    // The root's own material is a translucent, double-sided, unlit blue with opacity 0.12.
    if (!m_model.getMaterial()) {
        DynamicPointer<Material> material = m_model.createChildMaterial(false);
        material->setupAsDefault();
        material->setName(TR("Print Volume Material"));
        material->setColor(UVType::e_diffuse, RGBColor{120, 160, 220, 255});
        material->setOpacity(0.12);
        material->setDoubleSided(true);
        material->setLighting(0);
    }

    // As in toolpathModel, a PrintToolpath is built over child 1 only for what it does to that
    // child.
    PrintToolpath toolpath(m_model.child(1));
    Model inputs = m_model.child(2);
    if (inputs.name().empty()) {
        inputs.setName(TR("Slice Inputs"));
    }
    // Each of the three parts is made visible and flagged, down to its deepest child.
    for (u32 i = 0; i < 3; ++i) {
        m_model.child(i).setDesignVisible(true);
        FlagPart(m_model.child(i));
    }

    // The texture quad is built only when volume child 0 still lacks geometry. setBedTexture with
    // an empty image creates it in colour mode.
    if (!volume.child(0).getGeometry()) {
        setBedTexture(StringView());
    }
    // Stored settings are re-applied so that the box takes the stored printer's size. Otherwise
    // the provider's defaults are used, or default-constructed settings when no provider is set.
    if (m_model.hasMetaData(EngineSettingsMetaDataKey())) {
        setEngineSettings(engineSettings());  // sizes the volume; the settings stay as stored
    } else {
        setEngineSettings(DefaultSettings());
    }
    updateModel();
}

PrintSettings BeadlinePreview::engineSettings() const {
    PrintSettings settings;
    // Without the metadata, the result is default-constructed settings.
    if (m_model.valid() && m_model.hasMetaData(EngineSettingsMetaDataKey())) {
        settings.fromJSONNode(m_model.getMetaDataJSON(EngineSettingsMetaDataKey()));
    }
    return settings;
}

void BeadlinePreview::setEngineSettings(const PrintSettings& settings) {
    if (!m_model.valid()) {
        return;
    }
    // The settings are stored first, so that later calls reading engineSettings (setBedModel,
    // setBedTexture, zoomTo) see the new printer.
    m_model.setMetaData(EngineSettingsMetaDataKey(), settings.toJSONNode());
    const PrinterProfile& printer = settings.printer;
    // For example, a 220 x 220 x 250 printer turns the unit box into a box spanning 0 to 220, 0 to
    // 220 and 0 to 250 in print space.
    const Matrix4d size = Matrix4d::Scale(
        Vector3d(printer.machine_width, printer.machine_depth, printer.machine_height));
    Model volume = m_model.child(0);
    if (volume.valid()) {
        if (DynamicPointer<Geometry> box = volume.getGeometry();
            box && !(box->transform() == size)) {
            box->setTransform(size);
            box->updateModifiedTime();
        }
        Model texture = volume.child(0);
        if (texture.valid()) {
            // The texture quad gets the same scale, so the unit quad covers the whole bed.
            SetTransformIfChanged(texture, size);
        }
    }
    updateModel();
    // updateGridSpacing calls updateModel itself as well.
    updateGridSpacing();
}

String BeadlinePreview::backendID() const {
    if (!m_model.valid() || !m_model.hasMetaData(BackendIDMetaDataKey())) {
        return String();
    }
    const JSONNode node = m_model.getMetaDataJSON(BackendIDMetaDataKey());
    // A non-string node gives an empty id, which makes ChooseBackend fall back to the registry's
    // default backend.
    return node.isString() ? node.value() : String();
}

void BeadlinePreview::setBackendID(StringView id) {
    if (!m_model.valid()) {
        return;
    }
    JSONNode node;
    node.setString(id);
    m_model.setMetaData(BackendIDMetaDataKey(), node);
}

void BeadlinePreview::SetDefaultSettingsProvider(DefaultSettingsProvider provider) {
    std::lock_guard lock(ProviderMutex());
    // The new provider replaces the old one under the mutex.
    Provider() = std::move(provider);
}

PrintSettings BeadlinePreview::DefaultSettings() {
    DefaultSettingsProvider provider;
    {
        std::lock_guard lock(ProviderMutex());
        // The provider is copied under the lock and called outside it, so the provider may call
        // SetDefaultSettingsProvider without deadlocking. An empty provider gives default
        // settings.
        provider = Provider();
    }
    return provider ? provider() : PrintSettings();
}

Model BeadlinePreview::toolpathModel() {
    if (!m_model.valid()) {
        return Model();
    }
    // When the root has fewer than two children, this also creates an empty child 0.
    while (m_model.childCount() < 2) {
        m_model.createChild();
    }
    Model child = m_model.child(1);
    if (child.valid() && child.typeName() != PrintToolpath::TypeName()) {
        PrintToolpath wrap(child);
    }
    return child;
}

double BeadlinePreview::estimatedPrintTimeSeconds() const {
    if (m_model.childCount() < 2 || m_model.child(1).typeName() != PrintToolpath::TypeName()) {
        return kNaN;
    }
    return PrintToolpath(m_model.child(1)).estimatedPrintTimeSeconds();
}

double BeadlinePreview::estimatedFilamentUsedMillimeters() const {
    if (m_model.childCount() < 2 || m_model.child(1).typeName() != PrintToolpath::TypeName()) {
        return kNaN;
    }
    return PrintToolpath(m_model.child(1)).estimatedFilamentUsedMillimeters();
}

Bounds3d BeadlinePreview::globalBuildBounds() const {
    // Bit 0 of i picks x, bit 1 picks y, and i > 3 picks the top. For example, i = 5 (binary 101)
    // gives the unit corner (1, 0, 1), which is then mapped through the volume geometry's complete
    // transform.
    const Matrix4d m = printToBox();
    Bounds3d bounds;
    for (u32 i = 0; i < 8; ++i) {
        bounds.addPoint(
            m.transformPoint(Vector3d((i & 1) ? 1 : 0, (i & 2) ? 1 : 0, i > 3 ? 1 : 0)));
    }
    return bounds;
}

Matrix4d BeadlinePreview::printToScene() const {
    // The root's transform is the print-to-scene mapping.
    return m_model.valid() ? m_model.getTransform() : Matrix4d();
}

Matrix4d BeadlinePreview::sceneToPrint() const {
    return printToScene().inverse();
}

Matrix4d BeadlinePreview::printToBox() const {
    const Model volume = m_model.valid() ? m_model.child(0) : Model();
    // The complete transform of the volume's unit box geometry maps box units into the scene.
    return volume.valid() ? volume.getGeometryCompleteTransform() : Matrix4d();
}

double BeadlinePreview::effectiveScale() const {
    if (!m_model.valid()) {
        return 1.0;
    }
    // The inverse's basis lengths are the scene-to-print scale per axis, and the smallest of the
    // three is returned. For example, after setEffectiveScale(4) with identity parents, the basis
    // lengths are 0.25, so the inverse gives 4.
    const Vector3d lengths = m_model.getCompleteTransform().inverse().basisLengths();
    return std::min(lengths[0], std::min(lengths[1], lengths[2]));
}

void BeadlinePreview::setEffectiveScale(double scale) {
    // Also rejects scales whose reciprocal overflows: for example, 1e-320 gives an infinite
    // 1/scale.
    if (!m_model.valid() || !Positive(scale) || !Positive(1.0 / scale)) {
        return;
    }
    const Matrix4d current = m_model.getTransform();
    Matrix4d next;
    // Each basis row is normalised to unit length, which keeps the rotation and drops the old
    // scale, and is then divided by scale. A zero-length row becomes the identity row.
    for (u32 row = 0; row < 3; ++row) {
        const Vector3d basis(current(row, 0), current(row, 1), current(row, 2));
        const double length = basis.magnitude();
        for (u32 col = 0; col < 3; ++col) {
            const double unit = Positive(length) ? basis[col] / length : (row == col ? 1.0 : 0.0);
            next(row, col) = unit / scale;
        }
    }
    for (u32 col = 0; col < 3; ++col) {
        // Row 3 holds the translation and is copied unchanged.
        next(3, col) = current(3, col);
    }
    SetTransformIfChanged(m_model, next);
    updateGridSpacing();
    updateModel();
}

void BeadlinePreview::setBedModel(const File& file) {
    Model volume = m_model.valid() ? m_model.child(0) : Model();
    if (!volume.valid()) {
        return;
    }
    while (volume.childCount() < 2) {
        volume.createChild();
    }
    Model bed = volume.child(1);
    // A bed of the right type already loaded from this path is left as it is.
    if (bed.typeName() == kBedModelType && bed.getMetaData(kBedPathKey) == file.path()) {
        return;
    }
    {
        // The old parts and path are removed first, so a failed load leaves an empty bed rather
        // than the old model.
        WLock lock = LockModel(m_model);
        bed.deleteChildren();
        bed.setTypeName(kBedModelType);
        bed.setMetaData(kBedPathKey, StringView());
    }
    if (file.empty() || !file.isFile()) {
        updateModel();
        return;
    }

    DesignObjectLookup read;
    Buffer<UUID> ids;
    // The file is read into a separate lookup, and the ids of the models read are collected.
    ModelFactory::DefaultFactory().readFileWithDefaultSettings(file, read, ids);
    Buffer<Model> parts;
    Bounds3d box;
    {
        RLock lock = read.readLock();
        for (const Model& model : read.getModelsByID(ids)) {
            if (model.valid()) {
                parts.push_back(model);
                box.addBounds(model.getGlobalBounds());
            }
        }
    }
    // Nothing readable or nothing with bounds leaves the bed empty.
    if (box.isEmpty()) {
        updateModel();
        return;
    }
    const PrinterProfile printer = engineSettings().printer;
    const Vector3d centre = box.center();
    // The parts are centred horizontally on the bed, with z left unchanged. For example, on a 220
    // x 220 printer, a model centred at x = 10 moves by 100.
    const Vector3d placement(0.5 * printer.machine_width - centre[0],
                             0.5 * printer.machine_depth - centre[1], 0.0);

    WLock lock = LockModel(m_model);
    // Each part is copied under the bed and flagged, so it never counts toward framing.
    for (const Model& part : parts) {
        Model child = bed.createChild();
        child.copyFrom(part);
        FlagPart(child);
    }
    bed.setName(TR("Print Bed"));
    bed.setTransform(Matrix4d::Translation(placement));
    bed.setMetaData(kBedPathKey, file.path());
    DynamicPointer<Material> material = bed.getMaterial();
    if (!material) {
        material = bed.createChildMaterial(false);
        material->setupAsDefault();
    }
    // Three slots are set to colour mode with a dark grey diffuse, replacing whatever material the
    // file carried.
    for (UVType slot : {UVType::e_diffuse, UVType::e_specular, UVType::e_occlusion}) {
        material->setUVMode(slot, UVMode::e_color);
    }
    material->setColor(UVType::e_diffuse, RGBColor{90, 90, 96, 255});
    material->setShininess(16);
    material->updateModifiedTime();
    // The lock is released before updateGridSpacing, which takes its own lock.
    lock.unlock();
    updateGridSpacing();
    updateModel();
}

void BeadlinePreview::setBedTexture(StringView image) {
    Model volume = m_model.valid() ? m_model.child(0) : Model();
    if (!volume.valid()) {
        return;
    }
    while (volume.childCount() < 1) {
        volume.createChild();
    }
    Model texture = volume.child(0);
    // When the quad already exists, only the image and mode change; its transform is kept.
    if (texture.getGeometry()) {
        DynamicPointer<Material> material = texture.getMaterial();
        if (!material) {
            material = texture.createChildMaterial(false);
            material->setupAsDefault();
        }
        SetTextureImage(*material, image);
        return;
    }
    texture.setTypeName(kBedTextureType);
    texture.setName(TR("Print Bed Texture"));
    texture.setFlag(ModelFlag::e_print_preview, true);
    texture.setFlag(ModelFlag::e_not_selectable, true);
    MakeBedTextureQuad(*texture.createChildGeometry());
    DynamicPointer<Material> material = texture.createChildMaterial(false);
    material->setupAsDefault();
    material->setTileTextureMode(TileTextureMode::e_repeat, TileTextureMode::e_repeat,
                                 TileTextureMode::e_repeat);
    material->setName(TR("Print Bed Texture Material"));
    SetTextureImage(*material, image);
    const PrinterProfile printer = engineSettings().printer;
    // The quad is sized like the box only at creation. Later size changes reach it through
    // setEngineSettings.
    texture.setTransform(Matrix4d::Scale(
        Vector3d(printer.machine_width, printer.machine_depth, printer.machine_height)));
}

void BeadlinePreview::updateGridSpacing() {
    if (!m_model.valid()) {
        return;
    }
    // The modified time is stamped even when the grid values end up unchanged.
    updateModel();
    const Model bed = m_model.child(0).child(1);
    const DynamicPointer<Material> material = bed.valid() ? bed.getMaterial() : nullptr;
    if (!material) {
        return;
    }
    const Matrix4d p = bed.getParentTransform();
    Vector<4, double> values;
    for (u32 c = 0; c < 3; ++c) {
        // Each of the first three values combines column c of the bed's parent transform rows 0, 1
        // and 2. The fourth is fixed, and the material is rewritten only when some value differs.
        values[c] = 0.01 * p(0, c) + 0.01 * p(1, c) - 1.0 * p(2, c);
    }
    values[3] = 5.0;
    const Vector<4, double>& current = material->gridProperty();
    bool same = true;
    for (u32 c = 0; c < 4; ++c) {
        // A NaN component therefore forces a write on every call.
        same = same && current[c] == values[c];  // NaN is never the same
    }
    if (same) {
        return;
    }
    WLock lock = LockModel(m_model);
    material->setGridProperty(values);
    material->updateDesignModifiedTime();
}

void BeadlinePreview::updateModel() {
    if (m_model.valid()) {
        m_model.updateModifiedTime(Time::SystemTime());
    }
}

void BeadlinePreview::zoomTo(const Buffer<Model>& models, DesignObjectLookup* lookup) {
    if (!m_model.valid()) {
        return;
    }
    const Bounds3d box = FramedBounds(models, lookup, m_model);
    if (box.isEmpty()) {
        return;
    }
    // The framed bounds get a 10% margin before the printer size is fitted to them.
    const Vector3d size = box.size() * 1.1;
    const PrinterProfile printer = engineSettings().printer;
    const double w = printer.machine_width, d = printer.machine_depth, h = printer.machine_height;
    if (!Positive(w) || !Positive(d) || !Positive(h)) {
        return;
    }
    // The largest per-axis ratio wins, so every axis fits. For example, bounds of 100 x 50 x 30
    // grow to 110 x 55 x 33, and on a 220 x 220 x 250 printer the ratios are 0.5, 0.25 and 0.132,
    // so the factor is 0.5.
    const double factor = std::max(size[0] / w, std::max(size[1] / d, size[2] / h));
    if (!Positive(factor)) {
        return;
    }
    const Vector3d centre = box.center();
    Matrix4d transform = Matrix4d::Scale(factor);
    // The scaled volume is centred on the bounds in x and y, and its floor is set at their lowest
    // z.
    transform(3, 0) = centre[0] - w * factor * 0.5;
    transform(3, 1) = centre[1] - d * factor * 0.5;
    transform(3, 2) = box.min[2];
    // The lookup's write lock is used when a lookup is given, and the model's own lock otherwise.
    WLock lock = lookup ? lookup->writeLock() : LockModel(m_model);
    SetTransformIfChanged(m_model, transform);
    updateGridSpacing();
    updateModel();
}

void BeadlinePreview::offsetToSceneCenter(const Buffer<Model>& models, DesignObjectLookup* lookup) {
    if (!m_model.valid()) {
        return;
    }
    const Bounds3d box = FramedBounds(models, lookup, m_model);
    if (box.isEmpty()) {
        return;
    }
    const PrinterProfile printer = engineSettings().printer;
    // The current rotation and scale are kept, and only the translation is recomputed from the
    // per-axis basis lengths.
    Matrix4d transform = m_model.getTransform();
    const Vector3d scales = transform.basisLengths();
    const Vector3d centre = box.center();
    transform(3, 0) = centre[0] - scales[0] * printer.machine_width * 0.5;
    transform(3, 1) = centre[1] - scales[1] * printer.machine_depth * 0.5;
    // The floor is placed 0.001 below the lowest framed point.
    transform(3, 2) = box.min[2] - 0.001;
    WLock lock = lookup ? lookup->writeLock() : LockModel(m_model);
    SetTransformIfChanged(m_model, transform);
    updateModel();
}

}  // namespace Kavro
