/*
 * Defines the abstract column's virtual destructor out of line.
 */
#include "Tabulo/TableColumn.h"

namespace Kavro {

TableColumn::~TableColumn() = default;

}  // namespace Kavro
