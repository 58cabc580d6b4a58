/*
 * Turns refresh calls for an object id into the refreshRequested signal and keeps no state of its
 * own.
 */
#include "Kavro/QTWindowManager.h"

namespace Kavro {

QTWindowManager::QTWindowManager(QObject* parent) : QObject(parent) {}

QTWindowManager::~QTWindowManager() = default;

void QTWindowManager::refresh(const UUID& id) {
    emit refreshRequested(id);
}

}  // namespace Kavro
