#pragma once

#include <QPointer>
#include <functional>
#include <memory>

namespace Kavro {

class BasicThread;
class QTModelManager;

// Takes a running build whose page is closing: it runs on to its end (the model gets its
// geometry), and is stopped only when the model manager goes. Finished builds are freed when the
// next one is kept or with the manager.
void KeepSCADBuild(QTModelManager* manager, std::unique_ptr<BasicThread> build);

// From a build's thread: runs `function` on the user-interface thread while `page` (made on that
// thread) still exists. The page may go while its build runs, so it cannot be the post's target.
void PostToSCADPage(const QPointer<QObject>& page, std::function<void()>&& function);

}  // namespace Kavro
