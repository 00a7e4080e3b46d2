#pragma once

#include <QStringList>

#include "platform/text.h"

namespace pic2bmp {

// The common dialog's filter, pairs of description and pattern list
// separated by "|" with patterns separated by ";", as Qt's file dialog takes
// it: one name filter a pair, "description (pattern pattern)", its white
// space simplified. A description left without a pattern list, or with no
// pattern in it, is dropped.
//   "ALL |*.jpg;*.png|JPEG (*.jpg)|*.jpg" -> {"ALL (*.jpg *.png)", "JPEG (*.jpg) (*.jpg)"}
QStringList NameFiltersOf(const Text& filter);

// The name filter that a 1-based filter index selects; 0 and any index past
// the end select the first. Empty when there are none.
QString SelectedNameFilter(const QStringList& name_filters, int filter_index);

}  // namespace pic2bmp
