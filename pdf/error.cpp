#include "pdf/error.h"

namespace pdf {

Error::Error(Failure failure, QString path, std::string detail)
    : failure_(failure), path_(std::move(path)), detail_(std::move(detail)) {
    what_ = path_.toStdString();
    if (!detail_.empty())
        what_ += ": " + detail_;
}

bool Error::isInputFailure() const {
    switch (failure_) {
        case Failure::NotPdf:
        case Failure::Damaged:
        case Failure::NeedsPassword:
        case Failure::PasswordCancelled:
        case Failure::Unsupported:
        case Failure::InputMissing:
        case Failure::InputNoAccess:
        case Failure::InputUnreadable:
            return true;
        default:
            return false;
    }
}

}  // namespace pdf
