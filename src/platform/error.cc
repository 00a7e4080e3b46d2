#include "platform/error.h"

#include <utility>

namespace pic2bmp {

RuntimeError::RuntimeError(int number, Text source, Text description, std::string detail)
    : number_(number),
      source_(std::move(source)),
      description_(std::move(description)),
      detail_(std::move(detail)),
      what_(BytesFromText(description_)) {
  if (!detail_.empty()) what_ += " (" + detail_ + ")";
}

}  // namespace pic2bmp
