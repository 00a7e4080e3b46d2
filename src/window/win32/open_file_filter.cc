#include "window/win32/open_file_filter.h"

#include <algorithm>

namespace pic2bmp {

Text FilterListOf(const Text& filter) {
  if (filter.empty()) return Text();
  Text list = filter;
  std::replace(list.begin(), list.end(), u'|', u'\0');
  list.push_back(u'\0');
  list.push_back(u'\0');
  return list;
}

}  // namespace pic2bmp
