#include "pdf/error.h"

namespace pdf {

Error::Error(Failure failure, QString path, std::string detail)
    : failure_(failure), path_(std::move(path)), detail_(std::move(detail)) {
    what_ = path_.toStdString();
    if (!detail_.empty())
        what_ += ": " + detail_;
}

}  // namespace pdf
