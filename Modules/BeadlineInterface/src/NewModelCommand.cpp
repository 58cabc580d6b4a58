/*
 * Creates a model under the lookup's write lock, either as a new root scene or as a child of the
 * model with the stored parent id, and records its id as the command's target. The first perform
 * creates and records it, later performs bring back each recorded id, and reverse removes every
 * recorded id.
 */
#include "NewModelCommand.h"

#include "Scenia/DesignObject.h"
#include "Scenia/DesignObjectLookup.h"
#include "Scenia/Scene.h"

namespace Kavro {

NewModelCommand::NewModelCommand(const TranslatedString& name, const UUID& parent,
                                 SetupCallback setup)
    : DesignCommand(TR("New"), "new"), m_setup(std::move(setup)), m_name(name), m_parent(parent) {}

Model NewModelCommand::create(DesignObjectLookup& lookup, const UUID& id) {
    if (m_parent.isNull()) {
        Scene scene(StringView(m_name.text()));
        Model model = scene;
        model.setName(m_name);
        // The first run passes the null id and keeps the scene's own; a redo passes the recorded
        // id so the recreated scene matches the command's target.
        if (id.isValid()) {
            model.object()->_setID(id);
        }
        if (m_setup) {
            m_setup(model);
        }
        // A failed addModel yields an invalid Model, which perform reports as failure.
        return lookup.addModel(model) ? model : Model();
    }
    Model parent = lookup.model(m_parent);
    if (!parent.valid()) {
        return Model();
    }
    Model child = parent.createChild();
    child.setName(m_name);
    if (m_setup) {
        m_setup(child);
    }
    parent.updateModifiedTime();
    return child;
}

bool NewModelCommand::perform(DesignObjectLookup& lookup) {
    WLock lock = lookup.writeLock();
    // createdIDs is the target list, empty until addTarget, so an empty list tells the first run
    // from a redo.
    if (createdIDs().empty()) {
        const Model model = create(lookup, UUID::Null());
        if (!model.valid()) {
            return false;
        }
        addTarget(model.id());
        return true;
    }
    // Redo: the same models again.
    bool any = false;
    for (const UUID& id : createdIDs()) {
        // A child that can be neither restored nor found is not recreated; redo succeeds if at
        // least one id is back.
        if (lookup.restoreModel(id) || lookup.hasModelID(id)) {
            any = true;
        } else if (m_parent.isNull()) {
            any = create(lookup, id).valid() || any;
        }
    }
    return any;
}

void NewModelCommand::reverse(DesignObjectLookup& lookup) {
    WLock lock = lookup.writeLock();
    for (const UUID& id : createdIDs()) {
        lookup.removeModel(id);
    }
}

}  // namespace Kavro
